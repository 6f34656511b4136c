// Change tracking, the work around the field editor and the menu functions of Add, Modify and
// Preset.
#include "records/famrsubs.h"

#include <algorithm>
#include <set>
#include <vector>

#include "dictionary/fields.h"
#include "records/browse.h"
#include "records/calchooks.h"
#include "records/fldedit.h"
#include "records/linkhooks.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/validhooks.h"
#include "records/wwrap.h"
#include "records/zoom.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

const char* const kPositionMessage =
    "Position the cursor within a modifiable field before selecting ";

// The note line (ShowNote).
constexpr int kNoteRow = 23;

std::string RecordPath(RecordScreens& rs) { return rs.recordsGroup + rs.current; }

bool HaveRecord(RecordScreens& rs) { return !rs.current.empty() && rs.current != kNoRecord; }

}  // namespace

void BeforeFirstChange(RecordScreens& rs, std::string_view fieldId) {
  switch (rs.mode) {
    case kModeAdd: rs.typing.typed = true; break;
    case kModeModify:
    case kModePreset: TrackChange(rs, fieldId); break;
    default: break;
  }
}

// Redraws the items of the current layout that show the field of this file
// (in the invalid attribute when it is marked so).
void RedrawFieldItems(RecordScreens& rs, std::string_view fieldId) {
  if (fieldId.empty() || rs.layoutId.empty()) return;
  std::vector<LayoutItem> items;
  ForEachShownItem(rs, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked() && item.lineIndex == 1 && item.FieldId() == fieldId)
      items.push_back(item);
    return true;
  });
  for (const LayoutItem& item : items) RedrawItem(rs, item);
}

// After a value of the record changed: calculations, validation, lookups.
// Only what the field touches is repainted: the calculations it changed and
// the items it triggers (the item-refresh index), then the field itself; a
// validation message stays on the note line over the lookup messages that
// painting the triggered items may show.
void AfterChange(RecordScreens& rs, std::string_view fieldId) {
  if (rs.mode != kModeAdd && rs.mode != kModeModify && rs.mode != kModePreset) return;
  const std::string path = RecordPath(rs);
  ValueChanged(rs, rs.db, path, rs.current, fieldId);
  bool valid = CheckLeftField(rs, rs.db, path, rs.current, fieldId);
  if (!valid) {
    rs.overridePending = true;
    DrawModeMenu(rs);
  }
  const scr::SavedRect note = scr::SaveRect(kNoteRow, 0, kNoteRow, scr::kCols - 1);
  RefreshDependents(rs, rs.db, path, rs.current, fieldId);
  RedrawFieldItems(rs, fieldId);
  if (!valid) scr::RestoreRect(note);
}

void AfterFieldLeft(RecordScreens& rs, std::string_view fieldId) { AfterChange(rs, fieldId); }

namespace {

// The field at the cursor for a menu function: a data field of this file
// with a record shown, else the message naming the function.
bool ModifiableAtCursor(RecordScreens& rs, LayoutItem& item, const char* function) {
  int type = 0;
  if (HaveRecord(rs) && FieldAtCursor(rs, item, type) && IsModifiableField(item, type)) return true;
  Chime();
  SetStatus(rs, std::string(kPositionMessage) + function + ".");
  return false;
}

// Stores a new value into the field at the cursor as a change of the user.
void ChangeField(RecordScreens& rs, const LayoutItem& item, const std::string& from) {
  std::string fieldId = item.FieldId();
  BeforeFirstChange(rs, fieldId);
  CopyValue(rs.db, from, RecordPath(rs) + fieldId);
  ReflowText(rs);
  RedrawItem(rs, item);
  AfterChange(rs, fieldId);
}

}  // namespace

void BeginTracking(RecordScreens& rs) {
  hbPutEmpty(rs.db, Afresh(kp::Setting(kp::kOldValues)));
  hbPutEmpty(rs.db, Afresh(kp::Setting(kp::kChangedFields)));
  rs.typing.modified = false;
}

void EndTracking(RecordScreens& rs) {
  hbDelete(rs.db, kp::Setting(kp::kOldValues));
  hbDelete(rs.db, kp::Setting(kp::kChangedFields));
  rs.typing.modified = false;
}

void TrackChange(RecordScreens& rs, std::string_view fieldId) {
  if (!HaveRecord(rs) || fieldId.empty()) return;
  std::string oldValues = kp::Setting(kp::kOldValues);
  if (!hbIsGroup(rs.db, oldValues)) hbPutEmpty(rs.db, Afresh(oldValues));
  if (rs.mode == kModeModify) hbPut(rs.db, kp::Setting(kp::kUnposted), rs.current);
  std::string saved = oldValues + std::string(fieldId);
  if (!hbExists(rs.db, saved)) {
    std::string value = RecordPath(rs) + std::string(fieldId);
    if (hbExists(rs.db, value)) CopyValue(rs.db, value, saved);
    // No value: an empty one stands for it.
    if (!hbExists(rs.db, saved)) hbPut(rs.db, saved, "");
  }
  rs.typing.modified = true;
  hbDelete(rs.db, kp::Setting(kp::kChangedFields) + std::string(fieldId));
}

void CopyValue(Handle db, const std::string& from, const std::string& to) {
  std::string v;
  uint8_t kind = 0;
  bool have = hbGet(db, from, 255, v, &kind);
  // The source has been read by now, and the target goes even when there is no source, so copying
  // a missing value clears the target.
  hbDelete(db, to);
  if (!have) return;
  if (kind == kKindValue) {
    if (!v.empty()) hbPut(db, to, v);
    return;
  }
  if (kind != kKindGroup) return;
  // The lines are collected and the group handle closed before anything is written; subgroups and
  // empty lines are left out.
  std::vector<std::pair<std::string, std::string>> lines;
  {
    GroupHandle h;
    fpOpenGroup(db, from, h.id());
    std::string key, line;
    uint8_t k = 0;
    while (hbNext(h, 64, key, 255, line, &k))
      if (k == kKindValue && !line.empty()) lines.emplace_back(key, line);
  }
  // A group holding nothing but empty lines counts as no value, so the target stays removed.
  if (lines.empty()) return;
  hbPutEmpty(db, Afresh(to));
  for (const auto& [key, line] : lines) hbPut(db, to + key, line);
}

bool CheckMustEnter(RecordScreens& rs) {
  std::string list = kp::RuleList(kp::kMustEnterFields);
  if (!hbIsGroup(rs.db, list)) return true;
  std::set<std::string> must;
  {
    GroupHandle h;
    fpOpenGroup(rs.db, list, h.id());
    std::string id;
    while (hbNextKey(h, 64, id)) must.insert(id);
  }
  if (must.empty()) return true;
  ForEachShownItem(rs, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked()) must.erase(item.FieldId());
    return !must.empty();
  });
  if (must.empty()) return true;
  SetStatus(rs, "To add or modify, every field defined as \"Must Enter\" must be on the layout.");
  return false;
}

bool FieldAtCursor(RecordScreens& rs, LayoutItem& item, int& type) {
  type = 0;
  if (rs.layoutId.empty()) return false;
  if (ShownItemAt(rs, rs.line, rs.column, &item) != ItemHit::Inside) return false;
  if (!item.IsField()) return false;
  if (!item.IsLinked()) {
    FieldInfo info;
    if (ShownField(rs, item.FieldId(), info) && info.hasType && IsKnownType(info.type))
      type = info.type;
  }
  return true;
}

bool IsModifiableField(const LayoutItem& item, int type) {
  return item.IsField() && !item.IsLinked() && IsEntryType(type);
}

void RedrawItem(RecordScreens& rs, const LayoutItem& item) {
  int first = item.line - (item.lineIndex - 1);
  int top = scr::ViewOrigin.top;
  int r1 = std::max(2, first - top + 1);
  int r2 = std::min(22, first + item.height - 1 - top + 1);
  if (r1 <= r2) RedrawRecord(rs, r1, r2);
}

void Ditto(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  LayoutItem item;
  bool havePrevious = rs.previousRecord.size() >= 2 && rs.previousRecord != kNoRecord &&
                      hbIsGroup(rs.db, kp::Record(rs.previousRecord));
  if (!havePrevious || !ModifiableAtCursor(rs, item, "Ditto")) {
    if (!havePrevious) {
      Chime();
      SetStatus(rs, std::string(kPositionMessage) + "Ditto.");
    }
    return;
  }
  ChangeField(rs, item, kp::Record(rs.previousRecord) + item.FieldId());
}

void FillFromValidation(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  LayoutItem item;
  if (!ModifiableAtCursor(rs, item, "Validation")) return;
  std::string value;
  if (!ValidationValue(rs, rs.db, item.FieldId(), value)) return;
  std::string scratch = kp::Top(kp::kScratch);
  hbPut(rs.db, scratch, value);
  ChangeField(rs, item, scratch);
  hbDelete(rs.db, scratch);
}

void UndoField(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  LayoutItem item;
  if (!ModifiableAtCursor(rs, item, "Undo")) return;
  // On a lower line of a tall field the cursor goes to its first line.
  rs.line = item.line - (item.lineIndex - 1);
  std::string fieldId = item.FieldId();
  std::string value = RecordPath(rs) + fieldId;
  std::string redone = kp::Setting(kp::kChangedFields) + fieldId;
  std::string earlier = kp::Setting(kp::kOldValues) + fieldId;
  std::string scratch = kp::Top(kp::kScratch);
  if (hbExists(rs.db, redone)) {
    // Swap: the value Undo took back returns, the one shown goes to (2)(8).
    CopyValue(rs.db, value, scratch);
    CopyValue(rs.db, redone, value);
    CopyValue(rs.db, scratch, redone);
    if (!hbExists(rs.db, redone)) hbPut(rs.db, redone, "");
    hbDelete(rs.db, scratch);
  } else if (hbExists(rs.db, earlier)) {
    if (!hbIsGroup(rs.db, kp::Setting(kp::kChangedFields)))
      hbPutEmpty(rs.db, Afresh(kp::Setting(kp::kChangedFields)));
    CopyValue(rs.db, value, redone);
    if (!hbExists(rs.db, redone)) hbPut(rs.db, redone, "");
    CopyValue(rs.db, earlier, value);
  } else {
    Chime();
    SetStatus(rs, "There is nothing to Undo.");
    return;
  }
  ReflowText(rs);
  RedrawItem(rs, item);
  AfterChange(rs, fieldId);
}

void OverrideValue(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  LayoutItem item;
  int type = 0;
  std::string fieldId = FieldAtCursor(rs, item, type) ? item.FieldId() : std::string();
  OverrideField(rs, rs.db, rs.current, fieldId);
  if (!fieldId.empty()) RefreshDependents(rs, rs.db, RecordPath(rs), rs.current, fieldId);
  rs.overridePending = false;
  DrawModeMenu(rs);
  SetStatus(rs, "Validation overridden.");
}

void Zoom(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  LookupInto(rs);
}

void NotAvailableYet(RecordScreens& rs, const char* what) {
  Chime();
  SetStatus(rs, std::string(what) + " is not available in this version.");
}
