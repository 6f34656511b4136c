// The record screens in sort order: paging through the sorted found set with
// slot 0 of the sorted record cursor, the Browse menu's Sort, and taking a
// record out of the order when it is removed.
//
// Valid while the record screens run (RunRecordScreens).
#pragma once
#include <string>
#include <string_view>

// Installs the sort-order paging (gSortedPaging) and forgets every cursor
// position; called once when the record screens start on a file.
void InstallSortedPaging();

// Browse menu "Sort": the Sort screen on the record set shown, then Browse
// redrawn from the first record of the order it leaves (sorted, or ID order
// after Unsort and a cancelled sort) with the screen's message.
void RunSort();

// Takes the record out of the sort order when the records are sorted
// (nothing otherwise); call before the record group is deleted. Paging then
// goes on from where the record was.
void RemoveFromSortedOrder(std::string_view recordId);

// Forgets the positions kept for paging (after the tree changed).
void ResetSortedPaging();

// The sort-order position of the record shown (gRec.current), for Zoom to
// keep while another file is shown; empty when not sorted or the record is
// not in the order. Valid until the tree of the file changes.
std::string SaveSortedPosition();
// Places the paging slot again on gRec.current from a SaveSortedPosition
// text of the same file and forgets the positions kept meanwhile (they may
// be another file's). An empty text leaves the record to be sought when
// paging. False when the saved place is gone from the tree.
bool RestoreSortedPosition(const std::string& saved);
