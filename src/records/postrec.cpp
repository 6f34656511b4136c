// Creating, posting and dropping records typed in on the record screens.
#include "records/postrec.h"

#include <string>

#include "dictionary/recalc.h"
#include "records/browse.h"
#include "records/navrecs.h"
#include "records/sortkeep.h"
#include "shell/messages.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

bool IsIdComponent(std::string_view id) {
  return id.size() >= 2 && id.size() <= kMaxRecordId &&
         static_cast<uint8_t>(id[0]) == id.size() - 1;
}

// Copies every member of the group at `from` (plain values and groups of
// lines) into the group at `to`, which exists.
void CopyMembers(Handle db, const std::string& from, const std::string& to) {
  if (!hbIsGroup(db, from)) return;
  GroupHandle src;
  fpOpenGroup(db, from, src.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(src, 64, key, 255, value, &kind)) {
    if (kind == kKindValue) {
      hbPut(db, to + key, value);
    } else if (kind == kKindGroup) {
      hbPutEmpty(db, Afresh(to + key));
      GroupHandle lines;
      fpOpenGroupAtCurrent(src, lines.id());
      std::string lineKey, line;
      uint8_t k = 0;
      while (hbNext(lines, 64, lineKey, 255, line, &k))
        if (k == kKindValue) hbPut(db, to + key + lineKey, line);
    }
  }
}

void RemoveTracking(Handle db) {
  hbDelete(db, kp::Setting(kp::kUnposted));
  hbDelete(db, kp::Setting(kp::kOldValues));
  hbDelete(db, kp::Setting(kp::kChangedFields));
}

// The record's calculations, computed before its index entries are made.
void Recalculate(Handle db, std::string_view recordId, const CalcChangeHooks* calc = nullptr) {
  ComputeCalculations(db, kp::Record(recordId), calc);
}

}  // namespace

std::string CreateNewRecord(Handle db, uint32_t& count) {
  count = ReadRecordCount(db) + 1;
  StoreRecordCount(db, count);
  std::string records = kp::Top(kp::kRecords);
  if (!hbIsGroup(db, records)) hbPutEmpty(db, Afresh(records));
  // Record IDs come from the counter (0) of the file's top level.
  std::string id;
  dbNextId(db, kMaxRecordId, id);
  hbPut(db, kp::Setting(kp::kUnposted), id);
  hbPutEmpty(db, Afresh(kp::Record(id)));
  CopyMembers(db, kp::PresetRecord(), kp::Record(id));
  return id;
}

uint32_t DropNewRecord(Handle db, std::string_view recordId) {
  hbDelete(db, kp::Record(recordId));
  hbDelete(db, kp::InvalidFields(recordId));
  RemoveTracking(db);
  uint32_t count = ReadRecordCount(db);
  if (count > 0) --count;
  StoreRecordCount(db, count);
  hbCommit();
  return count;
}

bool RecordHasValue(Handle db, std::string_view recordId) {
  std::string path = kp::Record(recordId);
  if (!hbIsGroup(db, path)) return false;
  GroupHandle h;
  fpOpenGroup(db, path, h.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(h, 64, key, 255, value, &kind)) {
    if (kind == kKindValue && !value.empty()) return true;
    if (kind == kKindGroup && !ValueText(h, value, kind).empty()) return true;
  }
  return false;
}

void PostNewRecord(Handle db, std::string_view recordId) {
  if (hbIsGroup(db, kp::Record(recordId))) {
    Recalculate(db, recordId);
    IndexRecord(db, recordId);
  }
  RemoveTracking(db);
  hbCommit();
}

void PostRecord(Handle db, std::string_view recordId, const CalcChangeHooks* calc) {
  if (hbIsGroup(db, kp::Record(recordId))) {
    Recalculate(db, recordId, calc);
    std::string old = kp::Setting(kp::kOldValues);
    if (hbIsGroup(db, old)) {
      GroupHandle h;
      fpOpenGroup(db, old, h.id());
      ReindexRecord(db, h, recordId);
      if (hbIsGroup(db, kp::Top(kp::kSortTree))) ResortRecord(db, h, recordId);
    } else {
      IndexRecord(db, recordId);
    }
  }
  RemoveTracking(db);
  hbCommit();
}

void PostInterruptedRecord(Handle db) {
  std::string id;
  uint8_t kind = 0;
  if (!hbGet(db, kp::Setting(kp::kUnposted), 255, id, &kind)) return;
  if (kind != kKindValue || !IsIdComponent(id)) {
    RemoveTracking(db);
    hbCommit();
    return;
  }
  ShowMessage("(Please wait)");
  std::string old = kp::Setting(kp::kOldValues);
  bool tracked = hbIsGroup(db, old);
  if (!hbIsGroup(db, kp::Record(id))) {
    RemoveTracking(db);
  } else if (!tracked && !RecordHasValue(db, id)) {
    // An Add that was never typed into.
    DropNewRecord(db, id);
  } else {
    // A record being modified is indexed under its old values, a new one
    // under none: moving the changed fields' tokens and then adding every
    // token of the record brings either in step.
    Recalculate(db, id);
    if (tracked) {
      GroupHandle h;
      fpOpenGroup(db, old, h.id());
      ReindexRecord(db, h, id);
      if (hbIsGroup(db, kp::Top(kp::kSortTree))) ResortRecord(db, h, id);
    }
    IndexRecord(db, id);
    RemoveTracking(db);
  }
  hbCommit();
  ShowMessage("");
}
