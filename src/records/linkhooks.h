// Links on the record screens: the values of lookup items, the refresh of the
// items a field triggers, Show index on a linked field, the matching records
// of a lookup file for summaries.
#pragma once
#include <string>
#include <string_view>

#include "dictionary/summary.h"
#include "records/screens.h"
#include "storage/hbam.h"

// The value (lines joined) and type of a field of a linked file for the
// current record (Browse, Add, Modify); false when there is no match.
bool ItemLinkedValue(RecordScreens& rs, std::string_view linkRef, std::string_view fieldId,
                     std::string& text, int& fieldType);
// Lookups and triggers of a field (empty fieldId: the record's global pass
// when a new record starts): the items that show them redrawn.
void RefreshDependents(RecordScreens& rs, Handle db, std::string_view recordPath,
                       std::string_view recordId, std::string_view fieldId);
// The lookup file's handle and field type for a field of a linked file (Show
// index); false when it cannot be reached.
bool LinkedIndex(RecordScreens& rs, std::string_view linkPath, std::string_view fieldId,
                 Handle& file, int& fieldType);
// The lookup file's handle (not closed by the caller) and a walk over its
// records that match the record shown.
bool LinkedRecordsOfShown(RecordScreens& rs, std::string_view linkPath, Handle& file,
                          RecordWalk& walk);
