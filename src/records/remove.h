// Removing records: one record, the found records or all records, with the
// record count (2)(4), the found set (7) and the sort tree (8) kept in step.
//
// The screen routine runs inside the record screens (records/browse.h); the
// storage routines work on any open database handle.
#pragma once
#include <cstdint>
#include <string_view>

#include "records/screens.h"
#include "storage/hbam.h"

// Browse menu "Remove": row 0 titled "Remove", then menu 12 ("One record",
// "ALL records") or, while the found set is shown, menu 13 ("One record",
// "All found records"), each with its confirmations. The mode stays Browse.
void EnterRemove(RecordScreens& rs);

// Removes one record from the file: its index tokens, its place in the sort
// tree (8) and the found set (7), its invalid marks and the record itself.
// The record count is not touched. False when the record does not exist.
bool RemoveRecordData(Handle db, std::string_view recordId);

// Removes every record: the field indexes in (1) and the records (5) made
// afresh and empty, the record counter (0) and the invalid marks (20)
// removed (new records start again at the first ID), the count stored as 0,
// the found set and the sort tree made empty.
void RemoveAllRecordData(Handle db);
