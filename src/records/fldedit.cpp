// The field editor on the record screens.
#include "records/fldedit.h"

#include <algorithm>
#include <string>

#include "dictionary/fields.h"
#include "values/num.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/fldtext.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/wwrap.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

FieldEditHooks gFieldEditHooks;

namespace {

const char* const kPositionMessage = "Position the cursor within a modifiable field before typing.";

// The field being typed into.
struct Session {
  bool active = false;
  int firstLine = 1;   // layout line of the item's first line
  int column = 1;      // the item's first column
  std::string fieldId;
  int type = 1;
  bool asLines = false;  // stored as a group of lines
  // Reset with each session, so beforeFirstChange runs again when the same field is entered and
  // changed a second time.
  bool tracked = false;  // beforeFirstChange was called
  bool changed = false;
  FieldText text;
};
Session gS;

// Built from gRec at every call: gRec.current must not change while a session is active, or the
// next Store would write into another record.
std::string ValuePath() { return gRec.recordsGroup + gRec.current + gS.fieldId; }

bool IsDateType(int t) { return t == Code(FieldType::Date) || t == Code(FieldType::CalcDate); }
bool IsTimeType(int t) { return t == Code(FieldType::Time) || t == Code(FieldType::CalcTime); }

// A missing value leaves the lines blank. A stored group sets asLines even for an item of one
// line; then only the first member is read and written, and the others stay in the file unseen.
void Load(int height) {
  gS.text.lines.assign(static_cast<size_t>(std::max(height, 1)), std::string());
  std::string v;
  uint8_t kind = 0;
  std::string path = ValuePath();
  gS.asLines = height > 1;
  if (!hbGet(gRec.db, path, 255, v, &kind)) return;
  // A plain value goes whole into the first line even when the item is taller; the first edit lets
  // it flow over the lines.
  if (kind == kKindValue) {
    gS.text.lines[0] = v;
    return;
  }
  if (kind != kKindGroup) return;
  gS.asLines = true;
  for (int j = 0; j < height; ++j) {
    std::string line;
    if (hbGet(gRec.db, path + kp::LineKey(j + 1), 255, line, &kind) && kind == kKindValue)
      gS.text.lines[static_cast<size_t>(j)] = line;
  }
}

void Store() {
  // The hook runs before anything is written, while the file still holds the old value.
  if (!gS.tracked) {
    gS.tracked = true;
    if (gFieldEditHooks.beforeFirstChange) gFieldEditHooks.beforeFirstChange(gS.fieldId);
  }
  gS.changed = true;
  std::string path = ValuePath();
  const std::vector<std::string>& lines = gS.text.lines;
  if (!gS.asLines) {
    if (lines[0].empty()) hbDelete(gRec.db, path);
    else hbPut(gRec.db, path, lines[0]);
    return;
  }
  bool any = false;
  for (size_t j = 0; j < lines.size(); ++j) {
    std::string member = path + kp::LineKey(static_cast<int>(j) + 1);
    // A blank line has no member of its own: the lines "a", "", "b" are kept as members 1 and 3,
    // and Load finds the gap again as an empty line.
    if (!lines[j].empty()) {
      hbPut(gRec.db, member, lines[j]);  // replaces a plain value there
      any = true;
    } else if (hbExists(gRec.db, path)) {
      hbDelete(gRec.db, member);
    }
  }
  // An empty field has no member; lines kept beyond the item stay.
  if (!any && CountMembers(gRec.db, path) == 0) hbDelete(gRec.db, path);
}

void Redraw() {
  int top = scr::ViewOrigin.top;
  int r1 = std::max(2, gS.firstLine - top + 1);
  int r2 = std::min(22, gS.firstLine + gS.text.Height() - 1 - top + 1);
  if (r1 <= r2) RedrawRecord(r1, r2);
}

void SyncCursor() {
  gRec.line = gS.firstLine + gS.text.line;
  gRec.column = std::min(kMaxColumn, gS.column + gS.text.pos);
}

void Consume() { gRec.lastKey = key::None; }

// Ends the session; false (the key consumed) when a Date or Time value does
// not read as one.
bool Leave(KeyCode k, bool check) {
  if (check && (IsDateType(gS.type) || IsTimeType(gS.type))) {
    std::string text;
    for (const std::string& l : gS.text.lines) text += l;
    bool pattern = gRec.mode == kModeFind;
    bool ok = IsDateType(gS.type) ? IsValidDate(text, pattern) : IsValidTime(text, pattern);
    if (!ok) {
      // The session ends here, yet the answer is false: this Esc is spent on clearing the entry,
      // so the record screens do not act on it, and afterLeave is not called.
      if (k == key::Esc) {
        // Esc gives the entry up.
        for (std::string& l : gS.text.lines) l.clear();
        gS.text.line = gS.text.pos = 0;
        Store();
        Redraw();
        SyncCursor();
        gS.active = false;
      } else {
        SetStatus(IsDateType(gS.type)
                      ? "The date in this field should look like 12/25/88 or 12/25/1988."
                      : "This time is invalid or you must specify AM or PM.");
      }
      Consume();
      return false;
    }
  }
  // Closed before the hook runs, so FieldEditing() already answers false inside it. A field that
  // was only visited, without a stored change, does not call the hook.
  gS.active = false;
  if (gS.changed && gFieldEditHooks.afterLeave) gFieldEditHooks.afterLeave(gS.fieldId);
  return true;
}

void Report(EditResult r) {
  if (r == EditResult::Full) {
    Chime();
    SetStatus("Characters cannot be inserted because this field is full.");
  } else if (r == EditResult::TooLong) {
    Chime();
    SetStatus("To modify this field, first select Layout, then make the field larger.");
  }
}

// After an edit: stored, drawn, the cursor placed; a cursor that left the
// item leaves the field.
void Applied(EditResult r) {
  if (r == EditResult::Done) {
    Store();
    Redraw();
  } else {
    Report(r);
  }
  // Needed after a failed or empty edit too: BkSpc beyond the end of the text moves the cursor and
  // still returns Unchanged.
  SyncCursor();
  Consume();
  // Typing in the last column brings pos to width, just right of the item. The key is already
  // consumed, so the record screens make no further move; an invalid date or time keeps the
  // session active there.
  if (gS.text.pos >= gS.text.width) Leave(key::Right, true);
}

// The clipboard value (18)(5)(5) of handle 1, its lines run together.
std::string ClipboardText() {
  std::string v;
  uint8_t kind = 0;
  std::string path = kp::ClipboardValue();
  if (!hbGet(kDbHandle, path, 255, v, &kind)) return {};
  if (kind == kKindValue) return v;
  if (kind != kKindGroup) return {};
  GroupHandle h;
  fpOpenGroup(kDbHandle, path, h.id());
  std::string key, line, text;
  while (hbNext(h, 255, key, 255, line, &kind))
    if (kind == kKindValue) text += line;
  return text;
}

// Starts typing at the cursor; false (the key consumed) when it cannot.
bool Start(KeyCode& k) {
  // Consumed first, so every early return below only has to report why typing cannot start.
  Consume();
  if (gRec.mode == kModeBrowse) {
    SetStatus("To type in this record, first select Modify.");
    return false;
  }
  if (gRec.mode == kModeRemove || gRec.current == kNoRecord || gRec.current.empty()) {
    Chime();
    return false;
  }
  LayoutRef lay{gRec.db, gRec.layoutId};
  LayoutItem item;
  ItemHit hit = ItemAt(lay, gRec.line, gRec.column, &item);
  if (hit != ItemHit::Inside && k == key::BkSpc && gRec.column > 1) {
    // Beyond a field: one column left, then as Del.
    --gRec.column;
    k = key::Del;
    hit = ItemAt(lay, gRec.line, gRec.column, &item);
    if (hit != ItemHit::Inside) return false;
  }
  if (hit != ItemHit::Inside || item.IsText()) {
    if (key::IsChar(k)) {
      SetStatus(gRec.pending.empty() ? kPositionMessage
                                     : "Part of the selected item did not fit in this field.");
      Chime();
    } else {
      Chime();
    }
    return false;
  }
  if (item.IsLinked()) {
    Chime();
    SetStatus("Characters cannot be typed in a lookup field.");
    return false;
  }
  FieldInfo info;
  if (!ReadField(gRec.db, item.FieldId(), info) || !info.hasType || !CanTypeInto(info.type)) {
    Chime();
    SetStatus(kPositionMessage);
    return false;
  }
  gS = Session{};
  gS.active = true;
  gS.firstLine = item.line - (item.lineIndex - 1);
  gS.column = item.column;
  gS.fieldId = item.FieldId();
  gS.type = info.type;
  gS.text.width = std::max(1, item.width);
  // Load reads gS.fieldId through ValuePath, so the assignments above must come first.
  Load(item.height);
  gS.text.line = gRec.line - gS.firstLine;
  gS.text.pos = gRec.column - item.column;
  return true;
}

}  // namespace

void InstallFieldEditor() {
  gFieldEditor.editing = FieldEditing;
  gFieldEditor.typeKey = FieldTypeKey;
  gFieldEditor.reflow = ReflowText;
  InstallRecordEditing();
}

bool FieldEditing() { return gS.active; }

void FieldEditorAbandon() { gS.active = false; }

void FieldTypeKey(KeyCode k) {
  // Start may turn BkSpc into Del through its reference parameter; the code below acts on the
  // changed key.
  if (!gS.active && !Start(k)) return;
  FieldText& t = gS.text;
  const bool multi = t.Height() > 1;
  if (k == key::Enter || k == kLineBreakChar) {
    if (!multi) {
      // As ◄──┘ outside a field.
      if (Leave(k, true)) gRec.lastKey = key::Enter;
      return;
    }
    if (gRec.mode == kModeFind) SetStatus("To find the matching records, press F10.");
    Applied(BreakLine(t));
    return;
  }
  if (key::IsChar(k)) {
    Applied(TypeChar(t, static_cast<char>(k), InsertMode));
    return;
  }
  switch (k) {
    case key::BkSpc: {
      // Read before the edit, which may itself bring the cursor to the start; deleting the first
      // character must not chime.
      bool atStart = t.line == 0 && t.pos == 0;
      EditResult r = Backspace(t);
      if (atStart) Chime();
      Applied(r);
      return;
    }
    case key::Del: Applied(DeleteChar(t, InsertMode)); return;
    case key::CtrlDel: Applied(DeleteToEnd(t)); return;
    case key::Paste: {
      bool any = false;
      EditResult r = EditResult::Unchanged;
      const std::string clip = ClipboardText();
      for (size_t i = 0; i < clip.size(); ++i) {
        char c = clip[i];
        if (c == kLineBreakChar && !multi) continue;
        r = c == kLineBreakChar ? BreakLine(t) : TypeChar(t, c, InsertMode);
        // What went in before the failure stays and is stored once after the loop. In an empty
        // one-line item of width 5, a clipboard of 7 characters leaves 5 in the field and reports
        // Full.
        if (r != EditResult::Done) break;
        any = true;
        if (t.pos >= t.width) {
          // The field is full; what is left of the clipboard does not go in.
          if (i + 1 < clip.size()) r = EditResult::Full;
          break;
        }
      }
      if (any) {
        Store();
        Redraw();
      }
      Report(r);
      SyncCursor();
      Consume();
      if (t.pos >= t.width) Leave(key::Right, true);
      return;
    }
    case key::Home:
      t.pos = 0;
      SyncCursor();
      Consume();
      return;
    case key::End:
      // Just past the text when there is room, otherwise on the last column: in a width of 5,
      // three characters give position 3 and five give 4, because position 5 would lie outside the
      // item.
      t.pos = std::min(static_cast<int>(t.Current().size()), t.width - 1);
      SyncCursor();
      Consume();
      return;
    case key::Left:
    case key::Right:
    case key::Up:
    case key::Down: {
      int line = t.line + (k == key::Down) - (k == key::Up);
      int pos = t.pos + (k == key::Right) - (k == key::Left);
      // The cursor may go beyond the end of the text as long as it stays in the item; TypeChar
      // fills the gap with blanks.
      if (line >= 0 && line < t.Height() && pos >= 0 && pos < t.width) {
        t.line = line;
        t.pos = pos;
        SyncCursor();
        Consume();
        return;
      }
      Leave(k, true);  // the record screens move the cursor out
      return;
    }
    case key::F2: Leave(k, false); return;
    default: Leave(k, true); return;
  }
}
