// The record store side of typing records: creating a new record, posting a
// record (its calculations, its index tokens, the unposted mark (2)(3)) and
// posting a record left unposted when the program stopped.
//
// (2)(3) names the record being typed into while Add or Modify runs; it is
// stored before the first value of the record changes, so that a record
// interrupted at any point is posted the next time the file is browsed.
// Change tracking of Modify keeps the values before the change in (2)(7);
// Undo takes values back through (2)(8).
//
// Every routine works on an open database handle and holds no handle when it
// returns.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary/recalc.h"
#include "storage/hbam.h"

// Step 1 and 2 of a new record: the record count + 1 stored at (2)(4), a new
// ID from the record counter (5)(0), the empty record group, (2)(3) naming
// it, and the values of the preset record (17)(254) copied in. Returns the
// new ID; count receives the new record count.
std::string CreateNewRecord(Handle db, uint32_t& count);

// Drops a new record that was never posted: the record, its invalid marks
// and (2)(3) go, the record count - 1 is stored and returned.
uint32_t DropNewRecord(Handle db, std::string_view recordId);

// Whether the record holds at least one value (a plain value or a group of
// lines with a line in it).
bool RecordHasValue(Handle db, std::string_view recordId);

// Posts a new record (Add): calculations, then every value indexed; (2)(3)
// removed; the commit point.
void PostNewRecord(Handle db, std::string_view recordId);

// Posts the record: its calculations, then its index tokens, moved from the
// old values at (2)(7) when change tracking kept any (and its place in the
// sort tree moved when a sort field changed), else added for every value. Removes (2)(3), (2)(7)
// and (2)(8) afterwards and commits. A record that no longer exists is not touched; the keys are
// removed all the same. calc: what happens around a calculated value that changes (Modify tracks
// the old values); none when null.
void PostRecord(Handle db, std::string_view recordId, const CalcChangeHooks* calc = nullptr);

// When (2)(3) names a record, posts it with "(Please wait)" shown: its index
// entries are brought in step with its values whether it was being added or
// modified; a record left without any value (an Add that was never typed
// into) is dropped instead. A value at (2)(3) that is no ID component is
// removed.
void PostInterruptedRecord(Handle db);
