// Record paging over the record set of the record screens.
#include "records/navrecs.h"

#include "records/browse.h"
#include "records/navform.h"
#include "records/sortpage.h"
#include "records/wwrap.h"
#include "shell/help.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Longest key read back from a group: one component.
constexpr int kMaxKey = 64;

bool UseSortOrder(RecordScreens& rs) { return rs.sorted; }

// Whether a member of the record set (key, kind) names a record. When the set
// is the records group itself, its member must be a group; otherwise the
// record group must exist in the records group.
bool IsRecord(RecordScreens& rs, std::string_view key, uint8_t kind) {
  // A usable ID is between 2 and kMaxRecordId bytes long, so a shorter or longer key in the set is
  // stepped over.
  if (key.size() < 2 || key.size() > kMaxRecordId) return false;
  if (rs.recordSet == rs.recordsGroup) return kind == kKindGroup;
  std::string v;
  uint8_t k = 0;
  // For a separate set the kind of its own member is ignored. Only a group of that ID under
  // rs.recordsGroup counts, which drops IDs whose record has been deleted.
  return hbGet(rs.db, rs.recordsGroup + std::string(key), 255, v, &k) && k == kKindGroup;
}

enum class From { Start, End, Record };

// Steps through the set in ID order from the start, the end or the record
// `id`; the first member that is a record lands in id.

bool StepById(RecordScreens& rs, From from, bool forward, std::string& id) {
  // A set that does not exist as a group answers like an empty one, before any handle is opened on
  // it.
  if (!hbIsGroup(rs.db, rs.recordSet)) return false;
  GroupHandle h;
  fpOpenGroup(rs.db, rs.recordSet, h.id());
  if (from == From::End) {
    hbSeekEnd(h);
  } else if (from == From::Record) {
    // Stands on the record or, when it is gone, where it would be.
    std::string v;
    // The read is made only to position the handle, so its result and value are ignored. The loop
    // then moves on from there, and the starting record itself is not returned.
    hbGet(h, id, 255, v);
  }
  std::string key;
  for (;;) {
    uint8_t kind = 0;
    bool more = forward ? hbNextKey(h, kMaxKey, key, &kind) : hbPrevKey(h, kMaxKey, key, &kind);
    if (!more) return false;
    if (IsRecord(rs, key, kind)) {
      id = key;
      return true;
    }
  }
}

// Both orders keep one contract: id is the starting point for From::Record and receives the record
// found. For Start and End the sorted branch ignores forward, while StepById needs it to agree:
// Start with true, End with false.
bool Step(RecordScreens& rs, From from, bool forward, std::string& id) {
  if (UseSortOrder(rs)) {
    if (from == From::Start) return SortedFirst(rs, id);
    if (from == From::End) return SortedLast(rs, id);
    return SortedNeighbour(rs, id, forward);
  }
  return StepById(rs, from, forward, id);
}

bool Move(RecordScreens& rs, From from, bool forward) {
  // The step works on a copy, so rs.current stays as it was when nothing is found.
  std::string id = rs.current;
  if (!Step(rs, from, forward, id)) return false;
  rs.current = id;
  return true;
}

bool HaveCurrent(RecordScreens& rs) { return rs.current != kNoRecord && !rs.current.empty(); }

}  // namespace

bool FirstRecord(RecordScreens& rs) { return Move(rs, From::Start, true); }
bool LastRecord(RecordScreens& rs) { return Move(rs, From::End, false); }
bool NextRecord(RecordScreens& rs) {
  return HaveCurrent(rs) ? Move(rs, From::Record, true) : FirstRecord(rs);
}
bool PreviousRecord(RecordScreens& rs) {
  return HaveCurrent(rs) ? Move(rs, From::Record, false) : false;
}

bool HasRecordBefore(RecordScreens& rs) {
  if (!HaveCurrent(rs)) return false;
  // The neighbour found lands in a local copy and is dropped, so asking does not move the current
  // record.
  std::string id = rs.current;
  return Step(rs, From::Record, false, id);
}

bool HasRecordAfter(RecordScreens& rs) {
  if (!HaveCurrent(rs)) return false;
  std::string id = rs.current;
  return Step(rs, From::Record, true, id);
}

bool RecordInSet(RecordScreens& rs, std::string_view recordId) {
  if (recordId.size() < 2 || recordId == kNoRecord) return false;
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(rs.db, rs.recordSet + std::string(recordId), 255, v, &kind)) return false;
  return IsRecord(rs, recordId, kind);
}

void PageRecord(RecordScreens& rs, KeyCode k) {
  bool forward = k == key::PgDn || k == key::CtrlPgDn;
  std::string before = rs.current;
  bool found = false;
  switch (k) {
    case key::PgDn: found = NextRecord(rs); break;
    case key::PgUp: found = PreviousRecord(rs); break;
    case key::CtrlPgUp: found = FirstRecord(rs); break;
    default: found = LastRecord(rs); break;
  }
  if (!found) {
    // A failed step means either the end of the set or a set without records. Looking for a first
    // record tells them apart without touching rs.current.
    std::string probe;
    if (!Step(rs, From::Start, true, probe)) {
      SetStatus(rs, rs.blockMessage);
      SetHelpTopic(3);
      return;
    }
  }
  // Ctrl-PgDn on the last record does find a record, but the same one. Comparing with the ID from
  // before the step gives the message here and saves a redraw.
  if (!found || rs.current == before) {
    SetStatus(rs, forward ? "This is the last page." : "This is the first page.");
    return;
  }
  // By now rs.current is the new record, so the mode's hook is handed the ID of the one left. It
  // runs ahead of the reflow and the redraw, which therefore see whatever it changes.
  if (rs.modes[rs.mode].recordChanged) rs.modes[rs.mode].recordChanged(rs, before);
  ReflowText(rs);
  if (rs.mode == kModeAdd || rs.mode == kModeModify) ShowInvalidFieldCount(rs);
  RedrawRecord(rs, 2, 22);
}

uint32_t ReadRecordCount(Handle db, bool* present) {
  std::string v;
  uint8_t kind = 0;
  bool ok = hbGet(db, kp::Setting(kp::kRecordCount), 255, v, &kind) && kind == kKindValue &&
            v.size() >= 4;
  if (present) *present = ok;
  if (!ok) return 0;
  uint32_t n = 0;
  // Reads backwards from the last byte, the highest, and ignores anything before the last four.
  // Ending in 2C 01 00 00, n goes 0, 0, 1, then 256 + 44 = 300.
  for (size_t i = v.size(); i > v.size() - 4; --i) n = (n << 8) | static_cast<uint8_t>(v[i - 1]);
  return n;
}

void StoreRecordCount(Handle db, uint32_t count) {
  std::string v(4, '\0');
  for (int i = 0; i < 4; ++i) v[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  hbPut(db, kp::Setting(kp::kRecordCount), v);
}

// Counts by walking the whole group, values and subgroups alike, so the cost grows with its size.
// A plain value at path gives 0.
uint32_t CountMembers(Handle db, std::string_view path) {
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, path, 255, v, &kind) || kind != kKindGroup) return 0;
  GroupHandle h;
  fpOpenGroup(db, path, h.id());
  uint32_t n = 0;
  std::string key;
  while (hbNextKey(h, kMaxKey, key)) ++n;
  return n;
}

int InvalidFieldCount(RecordScreens& rs) {
  if (!HaveCurrent(rs)) return 0;
  return static_cast<int>(CountMembers(rs.db, kp::InvalidFields(rs.current)));
}

void ShowInvalidFieldCount(RecordScreens& rs) {
  int n = InvalidFieldCount(rs);
  if (n == 1) SetStatus(rs, "There is 1 invalid field in this record.");
  else if (n > 1)
    SetStatus(rs, "There are " + std::to_string(n) + " invalid fields in this record.");
}
