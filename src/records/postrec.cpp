// Posting an interrupted record at the start of the record screens.
#include "records/postrec.h"

#include <string>

#include "records/browse.h"
#include "shell/messages.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

void PostRecord(Handle db, std::string_view recordId) {
  std::string v;
  uint8_t kind = 0;
  std::string record = kp::Record(recordId);
  if (hbGet(db, record, 255, v, &kind) && kind == kKindGroup) {
    if (gStartHooks.recalculate) gStartHooks.recalculate(db, recordId);
    std::string old = kp::Setting(kp::kOldValues);
    if (hbGet(db, old, 255, v, &kind) && kind == kKindGroup) {
      GroupHandle h;
      fpOpenGroup(db, old, h.id());
      ReindexRecord(db, h, recordId);
    } else {
      IndexRecord(db, recordId);
    }
  }
  hbDelete(db, kp::Setting(kp::kUnposted));
  hbDelete(db, kp::Setting(kp::kOldValues));
  hbDelete(db, kp::Setting(kp::kChangedFields));
}

void PostInterruptedRecord(Handle db) {
  std::string id;
  uint8_t kind = 0;
  if (!hbGet(db, kp::Setting(kp::kUnposted), 255, id, &kind)) return;
  bool isId = kind == kKindValue && id.size() >= 2 && id.size() <= kMaxRecordId &&
              static_cast<uint8_t>(id[0]) == id.size() - 1;
  if (!isId) return;
  ShowMessage("(Please wait)");
  PostRecord(db, id);
  ShowMessage("");
}
