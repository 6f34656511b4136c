// Validation hooks of the record screens and the Define screen.
#include "records/validhooks.h"

#include <vector>

#include "dictionary/validhook.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/navform.h"
#include "rules/defvalid.h"
#include "rules/pickvalid.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "shell/messages.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

bool CheckLeftField(Handle db, std::string_view recordPath, std::string_view recordId,
                    std::string_view fieldId) {
  return CheckField(db, recordPath, recordId, fieldId, true);
}

// The whole record; on a failure the cursor goes to the first line of the
// failing field and the marked fields are drawn inverted.
bool CheckWholeRecord(Handle db, std::string_view recordPath, std::string_view recordId) {
  std::string failed;
  LayoutRef layout{db, gRec.layoutId};
  if (CheckRecord(db, recordPath, recordId, layout, true, &failed)) return true;
  ForEachItem(layout, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked() && item.lineIndex == 1 && item.FieldId() == failed) {
      gRec.line = item.line;
      gRec.column = item.column;
      return false;
    }
    return true;
  });
  RedrawRecord(2, 22);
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

bool ValidationValue(Handle db, std::string_view fieldId, std::string& value) {
  return PickFromList(db, fieldId, gRec.recordsGroup + gRec.current, gRec.current, value);
}

void OverrideField(Handle db, std::string_view recordId, std::string_view fieldId) {
  OverrideRecord(db, recordId);
  RedrawRecord(2, 22);
}

void ReportOnStatusLine(std::string_view message) {
  Chime();
  SetStatus(message);
}

}  // namespace

void InstallValidationHooks() {
  gDefineValidationHooks.edit = &EditValidation;
  gValidationReport.show = &ReportOnStatusLine;
  gRecordRules.checkField = &CheckLeftField;
  gRecordRules.checkRecord = &CheckWholeRecord;
  gRecordRules.uniquePosted = &UniquePosted;
  gRecordRules.uniqueRemoved = &UniqueRemoved;
  gRecordRules.uniqueCleared = &UniqueCleared;
  gRecordRules.validationValue = &ValidationValue;
  gRecordRules.overrideField = &OverrideField;
}
