// The sorted record cursor.
#include "dictionary/cursor.h"

#include <utility>
#include <vector>

#include "shell/errors.h"
#include "storage/dbam.h"
#include "storage/dbsubs.h"
#include "storage/keypath.h"

namespace {

// Deepest node a sound tree has: one per sort level.
constexpr int kMaxDepth = kMaxSortLevels;
// Longest node ID a save text holds (length byte excluded).
constexpr size_t kMaxSavedNodeId = 5;

// A node above the current one, with the node handle's place on the entry
// that leads down, so that the walk comes back to it without a search.
struct Above {
  std::string node, entry;
  HandleMark mark;
};

struct Slot {
  bool placed = false;
  Handle db = 0;
  int depth = 0;        // level of the current node (1: the top)
  int levels = 0;       // N, known once the slot stood on a record
  std::string node;     // current node ID, one component
  std::string entry;    // current entry key of the node, one component
  std::string record;   // current record ID; empty when on none
  // The nodes above the current one and their entries that lead down, top
  // first, as far as the slot came down itself (a restored slot knows none:
  // it goes up through the (255) links): above[0 .. aboveN). Entries past
  // aboveN are kept for their storage.
  std::vector<Above> above;
  size_t aboveN = 0;
};

Slot gSlot[kCursorSlots];

Handle TreeH(int s) { return 2 + 3 * s; }
Handle NodeH(int s) { return 3 + 3 * s; }
Handle RecH(int s) { return 4 + 3 * s; }

const std::string& ParentKey() {
  static const std::string k = kp::ParentLink();
  return k;
}

bool ValidSlot(int s) { return s >= 0 && s < kCursorSlots; }

void CloseHandle(Handle h) {
  if (hbInUse(h)) hbClose(h);
}

void CloseAll(int s) {
  CloseHandle(RecH(s));
  CloseHandle(NodeH(s));
  CloseHandle(TreeH(s));
  gSlot[s] = Slot{};
}

// Whether the slot is placed and its tree handle still open (a closed file
// takes its group handles with it).
bool Ready(int s) {
  if (!ValidSlot(s) || !gSlot[s].placed) return false;
  if (!hbInUse(TreeH(s))) {
    CloseAll(s);
    return false;
  }
  return true;
}

bool IsComponent(std::string_view c) {
  return c.size() >= 2 && c.size() <= 64 && static_cast<uint8_t>(c[0]) == c.size() - 1;
}

// A damaged tree: the slot is given up and the file error is reported.
bool Damaged(int s) {
  CloseAll(s);
  ReportFileError(false);
  return false;
}

// Splits a (255) value into the parent node ID and the entry key.
bool SplitLink(std::string_view link, std::string& parent, std::string& key) {
  if (link.empty()) return false;
  size_t n = 1 + static_cast<uint8_t>(link[0]);
  if (n > link.size()) return false;
  parent.assign(link.substr(0, n));
  key.assign(link.substr(n));
  return IsComponent(parent) && IsComponent(key);
}

// Opens the node handle on (8)(id), before its first entry; a node that is
// not there is damage (reported by the open itself, which then leaves the
// handle closed).
bool EnterNode(int s, const std::string& id) {
  if (!IsComponent(id)) return Damaged(s);
  CloseHandle(RecH(s));
  CloseHandle(NodeH(s));
  hbOpenGroup(TreeH(s), id, NodeH(s));
  if (!hbInUse(NodeH(s))) {
    CloseAll(s);
    return false;
  }
  gSlot[s].node = id;
  return true;
}

// Stands the handle on (255), or where it would be: the previous member is
// then the last one before it. (hbSeekEnd refuses a group that holds (255).)
void SeekParentKey(Handle h) {
  std::string v;
  hbGet(h, ParentKey(), 255, v);
}

// The first entry of the node, or its last entry before (255).
bool TakeEnd(int s, bool forward, std::string& value, uint8_t& kind, bool justOpened = false) {
  Handle h = NodeH(s);
  std::string key;
  if (forward) {
    if (!justOpened) hbRewind(h);
    if (!hbNext(h, 255, key, 255, value, &kind) || key == ParentKey()) return false;
  } else {
    SeekParentKey(h);
    if (!hbPrev(h, 255, key, 255, value, &kind)) return false;
  }
  gSlot[s].entry = key;
  return true;
}

// Opens the record handle on the current entry's member group and takes its
// first or last record.
bool EnterRecords(int s, bool forward) {
  Slot& sl = gSlot[s];
  CloseHandle(RecH(s));
  hbOpenGroupAtCurrent(NodeH(s), RecH(s));
  sl.levels = sl.depth;
  std::string rid;
  bool got = false;
  if (forward) {
    got = hbNextKey(RecH(s), 255, rid);
  } else {
    SeekParentKey(RecH(s));
    got = hbPrevKey(RecH(s), 255, rid);
  }
  if (!got) return Damaged(s);  // a member group without records
  sl.record = rid;
  return true;
}

// Keeps the current node, its entry and the node handle's place on that
// entry as the next node above (above[aboveN], not yet counted), before the
// slot goes down from it.
Above& KeepWayDown(int s) {
  Slot& sl = gSlot[s];
  if (sl.above.size() <= sl.aboveN) sl.above.emplace_back();
  Above& a = sl.above[sl.aboveN];
  a.node = sl.node;
  a.entry = sl.entry;
  hbMarkHandle(NodeH(s), a.mark);
  return a;
}

// From the current entry (value, kind as read) down to a record: child nodes
// are entered one level at a time, each checked to lead back up here.
bool Descend(int s, bool forward, std::string value, uint8_t kind) {
  Slot& sl = gSlot[s];
  Above unkept;
  for (;;) {
    if (kind == kKindGroup) return EnterRecords(s, forward);
    if (kind != kKindValue || sl.depth >= kMaxDepth) return Damaged(s);
    // The way back up is kept when the slot knows it from the top.
    const bool known = sl.aboveN + 1 == static_cast<size_t>(sl.depth);
    Above* from = &unkept;
    if (known) {
      from = &KeepWayDown(s);
    } else {
      unkept.node = sl.node;
      unkept.entry = sl.entry;
    }
    if (!EnterNode(s, value)) return false;
    ++sl.depth;
    // The child must lead back here: a node reached from two places would
    // be walked twice.
    std::string link;
    uint8_t k = kKindValue;
    // (Read through the tree handle, which stands on the node's begin, so
    // that the node handle stays before its first entry.)
    if (!hbGetAhead(TreeH(s), sl.node + ParentKey(), 255, link, &k) || k != kKindValue ||
        link.size() != from->node.size() + from->entry.size() ||
        link.compare(0, from->node.size(), from->node) != 0 ||
        link.compare(from->node.size(), std::string::npos, from->entry) != 0)
      return Damaged(s);
    if (known) ++sl.aboveN;
    else sl.aboveN = 0;
    // Forward, the handle just opened stands before the first entry.
    if (!TakeEnd(s, forward, value, kind, true)) return Damaged(s);  // an empty node
  }
}

// From the current node to its parent, standing on the entry that leads to
// it there.
bool Up(int s) {
  Slot& sl = gSlot[s];
  if (sl.depth <= 1) return Damaged(s);
  std::string link, parent, key, v;
  uint8_t kind = kKindValue;
  const std::string child = sl.node;
  if (sl.aboveN + 1 == static_cast<size_t>(sl.depth)) {
    // The way the slot came down: the node handle goes back to its place on
    // the entry, found again from its path only when the tree has changed.
    Above& a = sl.above[--sl.aboveN];
    CloseHandle(RecH(s));
    CloseHandle(NodeH(s));
    if (hbOpenAtMark(TreeH(s), a.mark, NodeH(s))) {
      sl.node = a.node;
    } else {
      if (!EnterNode(s, a.node)) return false;
      hbGet(NodeH(s), a.entry, 255, v);
    }
    if (!hbCurrent(NodeH(s), 255, key, 255, v, &kind) || key != a.entry || kind != kKindValue ||
        v != child)
      return Damaged(s);
    sl.entry = std::move(key);
    --sl.depth;
    return true;
  }
  sl.aboveN = 0;
  if (!hbGet(NodeH(s), ParentKey(), 255, link, &kind) || kind != kKindValue ||
      !SplitLink(link, parent, key))
    return Damaged(s);
  if (!EnterNode(s, parent)) return false;
  if (!hbGet(NodeH(s), key, 255, v, &kind) || kind != kKindValue || v != child) return Damaged(s);
  sl.entry = key;
  --sl.depth;
  return true;
}

struct Position {
  int depth = 0, levels = 0;
  std::string node, entry, record;
};

Position Where(int s) {
  const Slot& sl = gSlot[s];
  return {sl.depth, sl.levels, sl.node, sl.entry, sl.record};
}

// Opens the node and entry of a position again and seeks its record. False
// when the node or the entry is gone (the slot then stands on no record).
bool Reopen(int s, const Position& p) {
  Slot& sl = gSlot[s];
  std::string v;
  uint8_t kind = kKindValue;
  sl.record.clear();
  if (!IsComponent(p.node) || !IsComponent(p.entry) || !hbGet(TreeH(s), p.node, 255, v, &kind) ||
      kind != kKindGroup)
    return false;
  CloseHandle(RecH(s));
  CloseHandle(NodeH(s));
  hbOpenGroup(TreeH(s), p.node, NodeH(s));
  sl.node = p.node;
  if (!hbGet(NodeH(s), p.entry, 255, v, &kind) || kind != kKindGroup) return false;
  sl.entry = p.entry;
  sl.depth = p.depth;
  sl.aboveN = 0;
  sl.levels = p.levels ? p.levels : p.depth;
  hbOpenGroupAtCurrent(NodeH(s), RecH(s));
  if (!p.record.empty()) hbGet(RecH(s), p.record, 255, v);
  sl.record = p.record;
  return true;
}

// The top node: the first member of (8).
bool EnterTop(int s) {
  Slot& sl = gSlot[s];
  std::string top;
  uint8_t kind = kKindValue;
  hbRewind(TreeH(s));
  sl.record.clear();
  if (!hbNextKey(TreeH(s), 255, top, &kind)) return false;
  if (kind != kKindGroup) return Damaged(s);
  if (!EnterNode(s, top)) return false;
  sl.depth = 1;
  sl.aboveN = 0;
  return true;
}

bool FromEnd(int s, bool forward, std::string& recordId) {
  if (!EnterTop(s)) return false;
  std::string value;
  uint8_t kind = kKindValue;
  if (!TakeEnd(s, forward, value, kind)) return false;  // the order is empty
  if (!Descend(s, forward, value, kind)) return false;
  recordId = gSlot[s].record;
  return true;
}

bool Step(int s, bool forward, int lowest, int& breakLevel, std::string& recordId) {
  if (!Ready(s) || gSlot[s].record.empty()) return false;
  Slot& sl = gSlot[s];
  const Position before = Where(s);
  const int n = sl.levels;
  std::string key, value;
  uint8_t kind = kKindValue;
  if (forward ? hbNextKey(RecH(s), 255, key) : hbPrevKey(RecH(s), 255, key)) {
    sl.record = key;
    breakLevel = n + 1;
    recordId = key;
    return true;
  }
  if (lowest < n) {
    // The next key of the last level under the same node.
    bool more = forward ? hbNext(NodeH(s), 255, key, 255, value, &kind)
                        : hbPrev(NodeH(s), 255, key, 255, value, &kind);
    if (more && key != ParentKey()) {
      if (kind != kKindGroup) return Damaged(s);
      sl.entry = key;
      if (!EnterRecords(s, forward)) return false;
      breakLevel = n;
      recordId = sl.record;
      return true;
    }
    for (int level = n - 1; level >= lowest + 1; --level) {
      if (!Up(s)) return false;
      more = forward ? hbNext(NodeH(s), 255, key, 255, value, &kind)
                     : hbPrev(NodeH(s), 255, key, 255, value, &kind);
      if (more && key != ParentKey()) {
        sl.entry = key;
        if (!Descend(s, forward, value, kind)) return false;
        breakLevel = level;
        recordId = sl.record;
        return true;
      }
    }
  }
  // The end of the scope: back where the move started.
  if (!Reopen(s, before)) return Damaged(s);
  return false;
}

}  // namespace

void CursorResetAll() {
  for (int s = 0; s < kCursorSlots; ++s) CloseAll(s);
}

bool CursorFirst(Handle db, int slot, std::string& recordId) {
  if (!ValidSlot(slot)) return false;
  CloseAll(slot);
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::SortTree(), 255, v, &kind) || kind != kKindGroup) return false;
  hbOpenGroup(db, kp::SortTree(), TreeH(slot));
  gSlot[slot].placed = true;
  gSlot[slot].db = db;
  return FromEnd(slot, true, recordId);
}

bool CursorLast(int slot, std::string& recordId) {
  if (!Ready(slot)) return false;
  return FromEnd(slot, false, recordId);
}

bool CursorNext(int slot, int lowestLevel, int& breakLevel, std::string& recordId) {
  return Step(slot, true, lowestLevel, breakLevel, recordId);
}

bool CursorPrevious(int slot, int lowestLevel, int& breakLevel, std::string& recordId) {
  return Step(slot, false, lowestLevel, breakLevel, recordId);
}

void CursorCopy(int from, int to) {
  if (!ValidSlot(from) || !ValidSlot(to) || from == to) return;
  CloseAll(to);
  if (!Ready(from)) return;
  hbDupHandle(TreeH(from), TreeH(to));
  if (hbInUse(NodeH(from))) hbDupHandle(NodeH(from), NodeH(to));
  if (hbInUse(RecH(from))) hbDupHandle(RecH(from), RecH(to));
  gSlot[to] = gSlot[from];
}

void CursorClose(int slot) {
  if (ValidSlot(slot)) CloseAll(slot);
}

bool CursorGroupStart(int source, int target, int level, std::string& groupText,
                      std::string& recordId) {
  CursorCopy(source, target);
  if (!Ready(target) || gSlot[target].record.empty()) return false;
  Slot& sl = gSlot[target];
  const int n = sl.levels;
  if (level >= n) {
    // The records sharing every key: the current entry from its start.
    groupText = sl.node + sl.entry;
    hbRewind(RecH(target));
    std::string rid;
    if (!hbNextKey(RecH(target), 255, rid)) return Damaged(target);
    sl.record = recordId = rid;
    return true;
  }
  if (level < 0) level = 0;
  // The node of level `level` + 1 holds exactly the records sharing the
  // keys of levels 1 .. level.
  for (int up = n - 1 - level; up > 0; --up)
    if (!Up(target)) return false;
  groupText = sl.node + kp::GroupTextEnd();
  std::string value;
  uint8_t kind = kKindValue;
  if (!TakeEnd(target, true, value, kind)) return Damaged(target);
  if (!Descend(target, true, value, kind)) return false;
  recordId = sl.record;
  return true;
}

bool CursorRemoveRecord(int slot, std::string& recordId, std::string_view removeId) {
  recordId.clear();
  if (!Ready(slot) || gSlot[slot].record != removeId || slot == kCursorScratchSlot) return false;
  const int scratch = kCursorScratchSlot;
  CursorCopy(slot, scratch);
  int breakLevel = 0;
  bool other = CursorNext(slot, 0, breakLevel, recordId) ||
               CursorPrevious(slot, 0, breakLevel, recordId);
  if (!Ready(scratch)) return false;

  Slot& sc = gSlot[scratch];
  hbDelete(RecH(scratch), removeId);
  if (IsGroupEmpty(RecH(scratch))) {
    CloseHandle(RecH(scratch));
    hbDelete(NodeH(scratch), sc.entry);
    // Nodes left with nothing but their way up go, and so do their entries
    // in the parents; the top node stays.
    while (sc.depth > 1) {
      std::string first;
      hbRewind(NodeH(scratch));
      if (hbNextKey(NodeH(scratch), 255, first) && first != ParentKey()) break;
      std::string link, parent, key;
      uint8_t kind = kKindValue;
      if (!hbGet(NodeH(scratch), ParentKey(), 255, link, &kind) || kind != kKindValue ||
          !SplitLink(link, parent, key)) {
        Damaged(scratch);
        break;
      }
      const std::string gone = sc.node;
      CloseHandle(NodeH(scratch));
      hbDelete(TreeH(scratch), gone);
      if (!EnterNode(scratch, parent)) break;
      --sc.depth;
      hbDelete(NodeH(scratch), key);
    }
  }
  CursorClose(scratch);
  if (!other) {
    // The only record is gone: the slot stays on the empty tree.
    CloseHandle(RecH(slot));
    CloseHandle(NodeH(slot));
    gSlot[slot].record.clear();
    recordId.clear();
    return false;
  }
  return true;
}

bool CursorSeek(Handle db, int slot, const std::vector<std::string>& levelKeys,
                std::string_view recordId) {
  std::string rid;
  if (!ValidSlot(slot) || levelKeys.empty()) return false;
  CloseAll(slot);
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::SortTree(), 255, v, &kind) || kind != kKindGroup) return false;
  hbOpenGroup(db, kp::SortTree(), TreeH(slot));
  Slot& sl = gSlot[slot];
  sl.placed = true;
  sl.db = db;
  bool found = EnterTop(slot);
  for (size_t i = 0; found && i < levelKeys.size(); ++i) {
    const std::string& key = levelKeys[i];
    found = IsComponent(key) && hbGet(NodeH(slot), key, 255, v, &kind);
    if (!found) break;
    sl.entry = key;
    if (i + 1 == levelKeys.size()) {
      found = kind == kKindGroup;
    } else {
      if (kind != kKindValue) {
        found = false;
        break;
      }
      KeepWayDown(slot);
      if (!EnterNode(slot, v)) {
        found = false;
        break;
      }
      ++sl.depth;
      ++sl.aboveN;
    }
  }
  if (found) {
    hbOpenGroupAtCurrent(NodeH(slot), RecH(slot));
    sl.levels = sl.depth;
    found = hbGet(RecH(slot), recordId, 255, v, &kind) && kind == kKindBareKey;
    if (found) sl.record.assign(recordId);
  }
  if (!found && Ready(slot)) CloseAll(slot);
  return found;
}

bool CursorPlaced(int slot) { return Ready(slot); }
std::string CursorRecord(int slot) { return Ready(slot) ? gSlot[slot].record : std::string(); }
int CursorLevels(int slot) { return Ready(slot) ? gSlot[slot].levels : 0; }

std::string CursorSave(int slot) {
  if (!Ready(slot) || gSlot[slot].record.empty()) return {};
  const Slot& sl = gSlot[slot];
  if (sl.node.size() > kMaxSavedNodeId + 1) return {};
  std::string out;
  out += static_cast<char>(sl.depth & 0xFF);
  out += static_cast<char>((sl.depth >> 8) & 0xFF);
  out += sl.node;
  out += sl.entry;
  return out.size() <= static_cast<size_t>(kCursorSaveBytes) ? out : std::string();
}

bool CursorRestore(Handle db, int slot, std::string_view saved, std::string_view recordId) {
  if (!ValidSlot(slot)) return false;
  CloseAll(slot);
  if (saved.size() < 4 || saved.size() > static_cast<size_t>(kCursorSaveBytes)) return false;
  Position p;
  p.depth = static_cast<uint8_t>(saved[0]) | static_cast<uint8_t>(saved[1]) << 8;
  size_t n = 1 + static_cast<uint8_t>(saved[2]);
  if (2 + n >= saved.size()) return false;
  p.node.assign(saved.substr(2, n));
  p.entry.assign(saved.substr(2 + n));
  p.record.assign(recordId);
  if (p.depth < 1 || p.depth > kMaxDepth || !IsComponent(p.node) || !IsComponent(p.entry))
    return false;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::SortTree(), 255, v, &kind) || kind != kKindGroup)
    hbPutEmpty(db, Afresh(kp::SortTree()));
  hbOpenGroup(db, kp::SortTree(), TreeH(slot));
  gSlot[slot].placed = true;
  gSlot[slot].db = db;
  return Reopen(slot, p);
}
