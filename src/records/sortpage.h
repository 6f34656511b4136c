// The record screens in sort order: paging through the sorted found set with
// slot 0 of the sorted record cursor, the Browse menu's Sort, and taking a
// record out of the order when it is removed.
//
// Valid while the record screens run (RunRecordScreens).
#pragma once
#include <string>
#include <string_view>

#include "records/screens.h"

// Paging in sort order through slot 0 of the sorted cursor: the first and
// last record of the order, the record after or before id (forward). False
// when there is none; id is then unchanged.
bool SortedFirst(RecordScreens& rs, std::string& id);
bool SortedLast(RecordScreens& rs, std::string& id);
bool SortedNeighbour(RecordScreens& rs, std::string& id, bool forward);

// Browse menu "Sort": the Sort screen on the record set shown, then Browse
// redrawn from the first record of the order it leaves (sorted, or ID order
// after Unsort and a cancelled sort) with the screen's message.
void RunSort(RecordScreens& rs);

// Takes the record out of the sort order when the records are sorted
// (nothing otherwise); call before the record group is deleted. Paging then
// goes on from where the record was.
void RemoveFromSortedOrder(RecordScreens& rs, std::string_view recordId);

// Forgets the positions kept for paging (after the tree changed).
void ResetSortedPaging(RecordScreens& rs);

// The sort-order position of the record shown (rs.current), for Zoom to
// keep while another file is shown; empty when not sorted or the record is
// not in the order. Valid until the tree of the file changes.
std::string SaveSortedPosition(RecordScreens& rs);
// Places the paging slot again on rs.current from a SaveSortedPosition
// text of the same file and forgets the positions kept meanwhile (they may
// be another file's). An empty text leaves the record to be sought when
// paging. False when the saved place is gone from the tree.
bool RestoreSortedPosition(RecordScreens& rs, const std::string& saved);
