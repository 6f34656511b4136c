// The sorted record cursor: walks the sort tree (8) that sorting the found
// set leaves behind, record by record in sort order.
//
// The tree: (8)(node ID) per node, the top node first. A node of level L
// below the last level N holds (level-L key) = child node ID; a node of level
// N holds one member group per level-N key with a bare key per record ID.
// Every node but the top holds (255) = parent node ID, entry key.
//
// Three independent slots (0, 1, 2; slot 2 is the scratch of summaries and
// record removal) each keep three handles open while they are placed: slot s
// uses the fixed handles 2 + 3s (the tree), 3 + 3s (the current node) and
// 4 + 3s (the records of the current entry). Record IDs come back as one
// component, as the records group (5) keys them. A slot that came down from
// the top node keeps the places of the nodes above it, so that its steps up
// need no search; one placed by CursorRestore goes up through the (255)
// links.
//
// A slot is placed by CursorFirst (or CursorRestore, CursorCopy) and stays
// placed until CursorClose, CursorResetAll or the close of its file. A move
// on a slot that is not placed fails. A tree found damaged (a missing node,
// a missing or wrong (255) link, an empty node) is the file error report;
// the move then fails and the slot is no longer placed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

constexpr int kCursorSlots = 3;
constexpr int kCursorScratchSlot = 2;
// Longest CursorSave text.
constexpr int kCursorSaveBytes = 75;

// Closes every slot. Called whenever a new sort is made or the sorted state
// ends, and when a file is opened.
void CursorResetAll();

// Positions the slot on the first record in sort order of the tree (8) of
// db; false when the tree holds no record (the slot stays placed on the
// empty tree, so that CursorLast works) or there is no tree.
bool CursorFirst(Handle db, int slot, std::string& recordId);
// The same for the last record; the slot must have been placed.
bool CursorLast(int slot, std::string& recordId);

// One record forward / backward without leaving the sort group of the lowest
// level (0: the whole order; k: the records sharing the keys of levels 1..k
// with the current one). On success breakLevel is the highest level whose
// key differs between the old and the new record, or N + 1 when only the
// record changed. At the end of the scope the move fails and the slot stays
// where it was (with scope 0: on the last record, or the first going back).
bool CursorNext(int slot, int lowestLevel, int& breakLevel, std::string& recordId);
bool CursorPrevious(int slot, int lowestLevel, int& breakLevel, std::string& recordId);

// Copies source into target, then moves target to the first record of the
// level-`level` sort group holding the source's record (level 0: the whole
// order). groupText identifies that group: the same for every record of it.
bool CursorGroupStart(int source, int target, int level, std::string& groupText,
                      std::string& recordId);

void CursorCopy(int from, int to);
void CursorClose(int slot);

// Takes removeId out of the tree; the slot must stand on it. The slot moves
// to the next record (the previous one at the end) and recordId receives it
// (false when the order is now empty). Groups left empty are removed up to,
// not including, the top node.
bool CursorRemoveRecord(int slot, std::string& recordId, std::string_view removeId);

// Places the slot on recordId through its level keys (one component per
// level, as sorting built them; RecordSortKeys gives them). False when the
// tree holds no such record there (the slot is then closed).
bool CursorSeek(Handle db, int slot, const std::vector<std::string>& levelKeys,
                std::string_view recordId);

// Whether the slot is placed, and its record, number of levels (N) and depth.
bool CursorPlaced(int slot);
std::string CursorRecord(int slot);
int CursorLevels(int slot);

// The slot's depth, node ID and entry key in at most kCursorSaveBytes bytes;
// empty when the slot is not placed.
std::string CursorSave(int slot);
// Places the slot again from a CursorSave text, creating (8) when it is
// missing, and seeks recordId in the saved entry (standing where it would
// be when it is gone). True when the node and the entry still exist.
bool CursorRestore(Handle db, int slot, std::string_view saved, std::string_view recordId);
