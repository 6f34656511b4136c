// Keeping the sort tree (8) in step with records that change or go while
// the records are sorted: a record taken out wherever it stands, and a
// changed record moved to where its new level keys put it.
//
// Both work on any open database handle and hold no handle when they
// return. The sorted paging keeps positions of its own: the record screens
// forget them (ResetSortedPaging) after either changed the tree.
#pragma once
#include <string_view>

#include "records/screens.h"
#include "storage/hbam.h"

// Takes the record ID out of every last-level group of the tree (its keys
// may have changed since the sort); nodes left with nothing but their
// parent link go, with their entries in the parent. True when it was there.
bool RemoveFromSortTree(Handle db, std::string_view recordId);

// After the record's values changed (oldValues: the group of the values
// before the change, keyed by field ID): when one of those fields is a sort
// field and the record stands in the tree, it is moved to the place of its
// new level keys (new nodes numbered after the last one). True when moved.
bool ResortRecord(Handle db, Handle oldValues, std::string_view recordId);
