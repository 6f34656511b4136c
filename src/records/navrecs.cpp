// Record paging over the record set of the record screens.
#include "records/navrecs.h"

#include "records/browse.h"
#include "records/navform.h"
#include "shell/help.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

SortedPaging gSortedPaging;

namespace {

// Longest key read back from a group: one component.
constexpr int kMaxKey = 64;

bool UseSortOrder() { return gRec.sorted && gSortedPaging.first != nullptr; }

// Whether a member of the record set (key, kind) names a record. When the set
// is the records group itself, its member must be a group; otherwise the
// record group must exist in the records group.
bool IsRecord(std::string_view key, uint8_t kind) {
  if (key.size() < 2 || key.size() > kMaxRecordId) return false;
  if (gRec.recordSet == gRec.recordsGroup) return kind == kKindGroup;
  std::string v;
  uint8_t k = 0;
  return hbGet(gRec.db, gRec.recordsGroup + std::string(key), 255, v, &k) && k == kKindGroup;
}

enum class From { Start, End, Record };

// Steps through the set in ID order from the start, the end or the record
// `id`; the first member that is a record lands in id.

bool StepById(From from, bool forward, std::string& id) {
  if (!hbIsGroup(gRec.db, gRec.recordSet)) return false;
  GroupHandle h;
  fpOpenGroup(gRec.db, gRec.recordSet, h.id());
  if (from == From::End) {
    hbSeekEnd(h);
  } else if (from == From::Record) {
    // Stands on the record or, when it is gone, where it would be.
    std::string v;
    hbGet(h, id, 255, v);
  }
  std::string key;
  for (;;) {
    uint8_t kind = 0;
    bool more = forward ? hbNextKey(h, kMaxKey, key, &kind) : hbPrevKey(h, kMaxKey, key, &kind);
    if (!more) return false;
    if (IsRecord(key, kind)) {
      id = key;
      return true;
    }
  }
}

bool Step(From from, bool forward, std::string& id) {
  if (UseSortOrder()) {
    if (from == From::Start) return gSortedPaging.first(id);
    if (from == From::End) return gSortedPaging.last(id);
    return forward ? gSortedPaging.next(id) : gSortedPaging.previous(id);
  }
  return StepById(from, forward, id);
}

bool Move(From from, bool forward) {
  std::string id = gRec.current;
  if (!Step(from, forward, id)) return false;
  gRec.current = id;
  return true;
}

bool HaveCurrent() { return gRec.current != kNoRecord && !gRec.current.empty(); }

}  // namespace

bool FirstRecord() { return Move(From::Start, true); }
bool LastRecord() { return Move(From::End, false); }
bool NextRecord() { return HaveCurrent() ? Move(From::Record, true) : FirstRecord(); }
bool PreviousRecord() { return HaveCurrent() ? Move(From::Record, false) : false; }

bool HasRecordBefore() {
  if (!HaveCurrent()) return false;
  std::string id = gRec.current;
  return Step(From::Record, false, id);
}

bool HasRecordAfter() {
  if (!HaveCurrent()) return false;
  std::string id = gRec.current;
  return Step(From::Record, true, id);
}

bool RecordInSet(std::string_view recordId) {
  if (recordId.size() < 2 || recordId == kNoRecord) return false;
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(gRec.db, gRec.recordSet + std::string(recordId), 255, v, &kind)) return false;
  return IsRecord(recordId, kind);
}

void PageRecord(KeyCode k) {
  bool forward = k == key::PgDn || k == key::CtrlPgDn;
  std::string before = gRec.current;
  bool found = false;
  switch (k) {
    case key::PgDn: found = NextRecord(); break;
    case key::PgUp: found = PreviousRecord(); break;
    case key::CtrlPgUp: found = FirstRecord(); break;
    default: found = LastRecord(); break;
  }
  if (!found) {
    std::string probe;
    if (!Step(From::Start, true, probe)) {
      SetStatus(gRec.blockMessage);
      SetHelpTopic(3);
      return;
    }
  }
  if (!found || gRec.current == before) {
    SetStatus(forward ? "This is the last page." : "This is the first page.");
    return;
  }
  if (gModeHandlers[gRec.mode].recordChanged) gModeHandlers[gRec.mode].recordChanged(before);
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  if (gRec.mode == kModeAdd || gRec.mode == kModeModify) ShowInvalidFieldCount();
  RedrawRecord(2, 22);
}

uint32_t ReadRecordCount(Handle db, bool* present) {
  std::string v;
  uint8_t kind = 0;
  bool ok = hbGet(db, kp::Setting(kp::kRecordCount), 255, v, &kind) && kind == kKindValue &&
            v.size() >= 4;
  if (present) *present = ok;
  if (!ok) return 0;
  uint32_t n = 0;
  for (size_t i = v.size(); i > v.size() - 4; --i) n = (n << 8) | static_cast<uint8_t>(v[i - 1]);
  return n;
}

void StoreRecordCount(Handle db, uint32_t count) {
  std::string v(4, '\0');
  for (int i = 0; i < 4; ++i) v[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  hbPut(db, kp::Setting(kp::kRecordCount), v);
}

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

int InvalidFieldCount() {
  if (!HaveCurrent()) return 0;
  return static_cast<int>(CountMembers(gRec.db, kp::InvalidFields(gRec.current)));
}

void ShowInvalidFieldCount() {
  int n = InvalidFieldCount();
  if (n == 1) SetStatus("There is 1 invalid field in this record.");
  else if (n > 1) SetStatus("There are " + std::to_string(n) + " invalid fields in this record.");
}
