// Change tracking, the rule hooks and the menu functions of Add, Modify and
// Preset.
#include "records/famrsubs.h"

#include <algorithm>
#include <set>
#include <vector>

#include "dictionary/fields.h"
#include "records/browse.h"
#include "records/fldedit.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

RecordRuleHooks gRecordRules;
TypingState gTyping;

namespace {

const char* const kPositionMessage =
    "Position the cursor within a modifiable field before selecting ";

// The note line (ShowNote).
constexpr int kNoteRow = 23;

std::string RecordPath() { return gRec.recordsGroup + gRec.current; }

bool HaveRecord() { return !gRec.current.empty() && gRec.current != kNoRecord; }

void BeforeFirstChange(std::string_view fieldId) {
  switch (gRec.mode) {
    case kModeAdd: gTyping.typed = true; break;
    case kModeModify:
    case kModePreset: TrackChange(fieldId); break;
    default: break;
  }
}

// Redraws the items of the current layout that show the field of this file
// (in the invalid attribute when it is marked so).
void RedrawFieldItems(std::string_view fieldId) {
  if (fieldId.empty() || gRec.layoutId.empty()) return;
  std::vector<LayoutItem> items;
  ForEachItem(LayoutRef{gRec.db, gRec.layoutId}, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked() && item.lineIndex == 1 && item.FieldId() == fieldId)
      items.push_back(item);
    return true;
  });
  for (const LayoutItem& item : items) RedrawItem(item);
}

// After a value of the record changed: calculations, validation, lookups.
// Only what the field touches is repainted: the calculations it changed and
// the items it triggers (the item-refresh index), then the field itself; a
// validation message stays on the note line over the lookup messages that
// painting the triggered items may show.
void AfterChange(std::string_view fieldId) {
  if (gRec.mode != kModeAdd && gRec.mode != kModeModify && gRec.mode != kModePreset) return;
  const std::string path = RecordPath();
  if (gRecordRules.onValueChanged) gRecordRules.onValueChanged(gRec.db, path, gRec.current, fieldId);
  bool valid = !gRecordRules.checkField ||
               gRecordRules.checkField(gRec.db, path, gRec.current, fieldId);
  if (!valid) {
    gRec.overridePending = true;
    DrawModeMenu();
  }
  const scr::SavedRect note = scr::SaveRect(kNoteRow, 0, kNoteRow, scr::kCols - 1);
  if (gRecordRules.refreshDependents)
    gRecordRules.refreshDependents(gRec.db, path, gRec.current, fieldId);
  RedrawFieldItems(fieldId);
  if (!valid) scr::RestoreRect(note);
}

void AfterLeave(std::string_view fieldId) { AfterChange(fieldId); }

// The field at the cursor for a menu function: a data field of this file
// with a record shown, else the message naming the function.
bool ModifiableAtCursor(LayoutItem& item, const char* function) {
  int type = 0;
  if (HaveRecord() && FieldAtCursor(item, type) && IsModifiableField(item, type)) return true;
  Chime();
  SetStatus(std::string(kPositionMessage) + function + ".");
  return false;
}

// Stores a new value into the field at the cursor as a change of the user.
void ChangeField(const LayoutItem& item, const std::string& from) {
  std::string fieldId = item.FieldId();
  BeforeFirstChange(fieldId);
  CopyValue(gRec.db, from, RecordPath() + fieldId);
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawItem(item);
  AfterChange(fieldId);
}

}  // namespace

void InstallRecordEditing() {
  gFieldEditHooks.beforeFirstChange = BeforeFirstChange;
  gFieldEditHooks.afterLeave = AfterLeave;
}

void BeginTracking() {
  hbPutEmpty(gRec.db, Afresh(kp::Setting(kp::kOldValues)));
  hbPutEmpty(gRec.db, Afresh(kp::Setting(kp::kChangedFields)));
  gTyping.modified = false;
}

void EndTracking() {
  hbDelete(gRec.db, kp::Setting(kp::kOldValues));
  hbDelete(gRec.db, kp::Setting(kp::kChangedFields));
  gTyping.modified = false;
}

void TrackChange(std::string_view fieldId) {
  if (!HaveRecord() || fieldId.empty()) return;
  std::string oldValues = kp::Setting(kp::kOldValues);
  if (!hbIsGroup(gRec.db, oldValues)) hbPutEmpty(gRec.db, Afresh(oldValues));
  if (gRec.mode == kModeModify) hbPut(gRec.db, kp::Setting(kp::kUnposted), gRec.current);
  std::string saved = oldValues + std::string(fieldId);
  if (!hbExists(gRec.db, saved)) {
    std::string value = RecordPath() + std::string(fieldId);
    if (hbExists(gRec.db, value)) CopyValue(gRec.db, value, saved);
    // No value: an empty one stands for it.
    if (!hbExists(gRec.db, saved)) hbPut(gRec.db, saved, "");
  }
  gTyping.modified = true;
  hbDelete(gRec.db, kp::Setting(kp::kChangedFields) + std::string(fieldId));
}

void CopyValue(Handle db, const std::string& from, const std::string& to) {
  std::string v;
  uint8_t kind = 0;
  bool have = hbGet(db, from, 255, v, &kind);
  hbDelete(db, to);
  if (!have) return;
  if (kind == kKindValue) {
    if (!v.empty()) hbPut(db, to, v);
    return;
  }
  if (kind != kKindGroup) return;
  std::vector<std::pair<std::string, std::string>> lines;
  {
    GroupHandle h;
    fpOpenGroup(db, from, h.id());
    std::string key, line;
    uint8_t k = 0;
    while (hbNext(h, 64, key, 255, line, &k))
      if (k == kKindValue && !line.empty()) lines.emplace_back(key, line);
  }
  if (lines.empty()) return;
  hbPutEmpty(db, Afresh(to));
  for (const auto& [key, line] : lines) hbPut(db, to + key, line);
}

bool CheckMustEnter() {
  std::string list = kp::RuleList(kp::kMustEnterFields);
  if (!hbIsGroup(gRec.db, list)) return true;
  std::set<std::string> must;
  {
    GroupHandle h;
    fpOpenGroup(gRec.db, list, h.id());
    std::string id;
    while (hbNextKey(h, 64, id)) must.insert(id);
  }
  if (must.empty()) return true;
  ForEachItem(LayoutRef{gRec.db, gRec.layoutId}, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked()) must.erase(item.FieldId());
    return !must.empty();
  });
  if (must.empty()) return true;
  SetStatus("To add or modify, every field defined as \"Must Enter\" must be on the layout.");
  return false;
}

bool FieldAtCursor(LayoutItem& item, int& type) {
  type = 0;
  if (gRec.layoutId.empty()) return false;
  if (ItemAt(LayoutRef{gRec.db, gRec.layoutId}, gRec.line, gRec.column, &item) != ItemHit::Inside)
    return false;
  if (!item.IsField()) return false;
  if (!item.IsLinked()) {
    FieldInfo info;
    if (ReadField(gRec.db, item.FieldId(), info) && info.hasType && IsKnownType(info.type))
      type = info.type;
  }
  return true;
}

bool IsModifiableField(const LayoutItem& item, int type) {
  return item.IsField() && !item.IsLinked() && IsEntryType(type);
}

void RedrawItem(const LayoutItem& item) {
  int first = item.line - (item.lineIndex - 1);
  int top = scr::ViewOrigin.top;
  int r1 = std::max(2, first - top + 1);
  int r2 = std::min(22, first + item.height - 1 - top + 1);
  if (r1 <= r2) RedrawRecord(r1, r2);
}

void Ditto() {
  FieldEditorAbandon();
  LayoutItem item;
  bool havePrevious = gRec.previousRecord.size() >= 2 && gRec.previousRecord != kNoRecord &&
                      hbIsGroup(gRec.db, kp::Record(gRec.previousRecord));
  if (!havePrevious || !ModifiableAtCursor(item, "Ditto")) {
    if (!havePrevious) {
      Chime();
      SetStatus(std::string(kPositionMessage) + "Ditto.");
    }
    return;
  }
  ChangeField(item, kp::Record(gRec.previousRecord) + item.FieldId());
}

void FillFromValidation() {
  FieldEditorAbandon();
  LayoutItem item;
  if (!ModifiableAtCursor(item, "Validation")) return;
  if (!gRecordRules.validationValue) {
    NotAvailableYet("Validation");
    return;
  }
  std::string value;
  if (!gRecordRules.validationValue(gRec.db, item.FieldId(), value)) return;
  std::string scratch = kp::Top(kp::kScratch);
  hbPut(gRec.db, scratch, value);
  ChangeField(item, scratch);
  hbDelete(gRec.db, scratch);
}

void UndoField() {
  FieldEditorAbandon();
  LayoutItem item;
  if (!ModifiableAtCursor(item, "Undo")) return;
  // On a lower line of a tall field the cursor goes to its first line.
  gRec.line = item.line - (item.lineIndex - 1);
  std::string fieldId = item.FieldId();
  std::string value = RecordPath() + fieldId;
  std::string redone = kp::Setting(kp::kChangedFields) + fieldId;
  std::string earlier = kp::Setting(kp::kOldValues) + fieldId;
  std::string scratch = kp::Top(kp::kScratch);
  if (hbExists(gRec.db, redone)) {
    // Swap: the value Undo took back returns, the one shown goes to (2)(8).
    CopyValue(gRec.db, value, scratch);
    CopyValue(gRec.db, redone, value);
    CopyValue(gRec.db, scratch, redone);
    if (!hbExists(gRec.db, redone)) hbPut(gRec.db, redone, "");
    hbDelete(gRec.db, scratch);
  } else if (hbExists(gRec.db, earlier)) {
    if (!hbIsGroup(gRec.db, kp::Setting(kp::kChangedFields)))
      hbPutEmpty(gRec.db, Afresh(kp::Setting(kp::kChangedFields)));
    CopyValue(gRec.db, value, redone);
    if (!hbExists(gRec.db, redone)) hbPut(gRec.db, redone, "");
    CopyValue(gRec.db, earlier, value);
  } else {
    Chime();
    SetStatus("There is nothing to Undo.");
    return;
  }
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawItem(item);
  AfterChange(fieldId);
}

void OverrideValue() {
  FieldEditorAbandon();
  LayoutItem item;
  int type = 0;
  std::string fieldId = FieldAtCursor(item, type) ? item.FieldId() : std::string();
  if (gRecordRules.overrideField) gRecordRules.overrideField(gRec.db, gRec.current, fieldId);
  if (gRecordRules.refreshDependents && !fieldId.empty())
    gRecordRules.refreshDependents(gRec.db, RecordPath(), gRec.current, fieldId);
  gRec.overridePending = false;
  DrawModeMenu();
  SetStatus("Validation overridden.");
}

void Zoom() {
  FieldEditorAbandon();
  if (gRecordRules.lookupInto) gRecordRules.lookupInto();
  else NotAvailableYet("Zoom");
}

void NotAvailableYet(const char* what) {
  Chime();
  SetStatus(std::string(what) + " is not available in this version.");
}
