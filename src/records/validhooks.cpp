// Validation on the record screens and the Define screen.
#include "records/validhooks.h"

#include <vector>

#include "output/forms.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/navform.h"
#include "rules/pickvalid.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "shell/messages.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// A failure is reported on the status line of the record screens, with the
// error tone.
class StatusLineReport : public ValidationReport {
 public:
  explicit StatusLineReport(RecordScreens& rs) : rs_(rs) {}
  void Show(std::string_view message) override {
    Chime();
    SetStatus(rs_, message);
  }

 private:
  RecordScreens& rs_;
};

}  // namespace

bool CheckLeftField(RecordScreens& rs, Handle db, std::string_view recordPath,
                    std::string_view recordId, std::string_view fieldId) {
  StatusLineReport report(rs);
  return CheckField(db, recordPath, recordId, fieldId, true, &report);
}

// The whole record; on a failure the cursor goes to the first line of the
// failing field and the marked fields are drawn inverted.
bool CheckWholeRecord(RecordScreens& rs, Handle db, std::string_view recordPath,
                      std::string_view recordId) {
  std::string failed;
  LayoutRef layout{db, rs.layoutId};
  StatusLineReport report(rs);
  if (CheckRecord(db, recordPath, recordId, layout, true, &failed, &report)) return true;
  ForEachItem(layout, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked() && item.lineIndex == 1 && item.FieldId() == failed) {
      rs.line = item.line;
      rs.column = item.column;
      return false;
    }
    return true;
  });
  RedrawRecord(rs, 2, 22);
  return false;
}

// Modify posts: each changed Unique field's old value (kept in (2)(7)) may
// leave a single other record that no longer has a duplicate.
void UniquePosted(Handle db, std::string_view recordId) {
  std::string oldValues = kp::Setting(kp::kOldValues);
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, oldValues, 255, v, &kind) || kind != kKindGroup) return;
  std::vector<std::string> fields;
  {
    GroupHandle h;
    fpOpenGroup(db, oldValues, h.id());
    std::string key;
    while (hbNextKey(h, 64, key)) fields.push_back(key);
  }
  for (const std::string& f : fields) {
    if (!(ReadRuleFlags(db, f) & kRuleUnique)) continue;
    RecheckUniqueAfterChange(db, recordId, f, ReadValueText(db, oldValues, f), false);
  }
}

void UniqueRemoved(Handle db, std::string_view recordId) { RecordRemoving(db, recordId); }

void UniqueCleared(Handle db) { ResetPendingChecks(); }

bool ValidationValue(RecordScreens& rs, Handle db, std::string_view fieldId, std::string& value) {
  return PickFromList(db, fieldId, rs.recordsGroup + rs.current, rs.current, value);
}

void OverrideField(RecordScreens& rs, Handle db, std::string_view recordId,
                   std::string_view fieldId) {
  OverrideRecord(db, recordId);
  RedrawRecord(rs, 2, 22);
}
