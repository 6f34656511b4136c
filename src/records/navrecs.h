// Record paging: stepping the current record through the record set of the
// record screens (rs.recordSet, in ID order, or the sort order when sorted
// and a sorted cursor is installed), the paging keys, the record count kept
// in the file and the found count.
//
// A member of the record set counts as a record only when its record group
// exists in rs.recordsGroup: a found set naming records that are gone, or a
// stray value among the records, is stepped over, never shown.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "records/screens.h"
#include "shell/keyboard.h"
#include "storage/hbam.h"

// First, last, previous and next record of the set; true when one was found,
// which then becomes rs.current. On false rs.current is unchanged.
bool FirstRecord(RecordScreens& rs);
bool LastRecord(RecordScreens& rs);
bool PreviousRecord(RecordScreens& rs);
bool NextRecord(RecordScreens& rs);

// Whether the set holds a record before / after the current one in the
// paging order (for the page marks). With no current record both are false.
bool HasRecordBefore(RecordScreens& rs);
bool HasRecordAfter(RecordScreens& rs);

// Whether the ID names a record of the set.
bool RecordInSet(RecordScreens& rs, std::string_view recordId);

// The paging keys PgUp, PgDn, Ctrl-PgUp and Ctrl-PgDn: steps, shows "This is
// the first page." / "This is the last page." when there is nowhere to go,
// the block message (help topic 3) when the set is empty, and redraws the
// record when it changed.
void PageRecord(RecordScreens& rs, KeyCode k);

// The record count at (2)(4): 5 bytes, the last four the count, low byte
// first. Missing or malformed reads as 0 (present tells which).
uint32_t ReadRecordCount(Handle db, bool* present = nullptr);
void StoreRecordCount(Handle db, uint32_t count);

// Members of the group at path (0 when it does not exist).
uint32_t CountMembers(Handle db, std::string_view path);

// Number of fields of the current record marked invalid, (20)(record ID).
int InvalidFieldCount(RecordScreens& rs);
// "There is 1 invalid field in this record." / "There are n invalid fields
// in this record." with SetStatus when there is any (Add and Modify).
void ShowInvalidFieldCount(RecordScreens& rs);
