// The sort order of a database: the group (14), one entry per level (n),
// n = 1, 2, 3 ... without gaps, level 1 the most significant. An entry's
// value is: direction (1 Ascending, 2 Descending), the field's type when it
// was added, the field ID as a 5-byte string (length byte and at most 4
// bytes, padded), then the link reference as a length-prefixed string (empty
// for a field of this file; only its first component, the link ID, counts
// when fields are compared).
//
// Every routine works on the open database db, writes at once and keeps no
// state; results are copies.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Most levels the order can hold (level numbers are one byte).
constexpr int kMaxSortOrderLevels = 255;

struct SortLevelEntry {
  bool descending = false;
  int type = 0;
  std::string fieldId{};  // one component
  std::string linkRef{};  // components; empty for a field of this file
  bool valid = true;      // false: the stored value is not of this form
  std::string raw{};      // the stored value as read
};

// The stored value of an entry, and the entry of a stored value (valid is
// false when the bytes are not of the form above).
std::string EncodeSortLevel(const SortLevelEntry& e);
SortLevelEntry DecodeSortLevel(std::string_view value);

// The first component of a link reference: the link ID (empty for none).
std::string_view LinkIdOf(std::string_view linkRef);

// Creates (14) empty when it is missing (or is not a group).
void EnsureSortOrder(Handle db);
// The levels in order; (14) missing reads as no levels. Members that are
// not value entries read as invalid entries.
std::vector<SortLevelEntry> ReadSortOrder(Handle db);
int SortLevelCount(Handle db);
// Stores the levels afresh as 1 .. n (at most kMaxSortOrderLevels; invalid
// entries keep their stored bytes).
void WriteSortOrder(Handle db, const std::vector<SortLevelEntry>& levels);

// Appends a level; false when the order is full.
bool AppendSortLevel(Handle db, const SortLevelEntry& e);
// Moves level `from` to position `to` (both 1-based): the levels between
// move one place toward `from`. Nothing happens when they are equal or out
// of range.
void MoveSortLevel(Handle db, int from, int to);
// Deletes a level; the following ones move up one level.
void RemoveSortLevel(Handle db, int level);
// Ascending becomes Descending and Descending Ascending.
void ToggleSortDirection(Handle db, int level);
// Deletes every level ((14) stays, empty).
void ClearSortOrder(Handle db);

// Whether the field reached through the link ID of linkRef is in the order
// (same field ID and same link ID): the duplicate test of Add.
bool InSortOrder(Handle db, std::string_view fieldId, std::string_view linkRef);
// The level (1 ..) of the first entry whose field ID and whole link
// reference equal the given ones; 0 when the field is not in the order.
int SortLevelOf(Handle db, std::string_view fieldId, std::string_view linkRef);
// Removes every level whose link ID equals linkRef's (both empty for a
// field of this file) and whose field ID is fieldId (any field when fieldId
// is empty); the levels below move up. Invalid entries stay.
void RemoveFromSortOrder(Handle db, std::string_view linkRef, std::string_view fieldId);

// The text of a level as the Sort screen lists it: the arrow 18h (Ascending)
// or 19h (Descending), a blank and the field's name with its link qualifier,
// or "???" for a field that no longer exists (or an entry that cannot be
// read).
std::string SortLevelText(Handle db, const SortLevelEntry& e);
// The field's name alone (with its qualifier), "???" when it is gone.
std::string SortFieldName(Handle db, std::string_view fieldId, std::string_view linkRef);

// The level keys of a record for the sort order, one component per level,
// as sorting the found set builds them (at most kMaxSortLevels levels; a
// field that is gone or a level that cannot be read sorts as empty).
std::vector<std::string> RecordSortKeys(Handle db, std::string_view recordId);
