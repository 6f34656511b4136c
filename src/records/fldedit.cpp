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

namespace {

const char* const kPositionMessage = "Position the cursor within a modifiable field before typing.";

// The path is built afresh from rs.current on each use, so rs.current and rs.recordsGroup must not
// change while a session is active, or the next Store would write this field's text into another
// record.
std::string ValuePath(RecordScreens& rs) {
  return rs.recordsGroup + rs.current + rs.editor.fieldId;
}

bool IsDateType(int t) { return t == Code(FieldType::Date) || t == Code(FieldType::CalcDate); }
bool IsTimeType(int t) { return t == Code(FieldType::Time) || t == Code(FieldType::CalcTime); }

// Fills one string per line of the item, at least one, so lines[0] exists even for an absent
// value. A plain value goes whole into the first line.
void Load(RecordScreens& rs, int height) {
  rs.editor.text.lines.assign(static_cast<size_t>(std::max(height, 1)), std::string());
  std::string v;
  uint8_t kind = 0;
  std::string path = ValuePath(rs);
  rs.editor.asLines = height > 1;
  if (!hbGet(rs.db, path, 255, v, &kind)) return;
  if (kind == kKindValue) {
    rs.editor.text.lines[0] = v;
    return;
  }
  if (kind != kKindGroup) return;
  // A value already kept as a group stays a group, even in an item of one line. Members past
  // height are not loaded, so Store leaves them untouched.
  rs.editor.asLines = true;
  for (int j = 0; j < height; ++j) {
    std::string line;
    if (hbGet(rs.db, path + kp::LineKey(j + 1), 255, line, &kind) && kind == kKindValue)
      rs.editor.text.lines[static_cast<size_t>(j)] = line;
  }
}

void Store(RecordScreens& rs) {
  // BeforeFirstChange has to run while the file still holds the old value, so it comes before the
  // writes below, and once per session.
  if (!rs.editor.tracked) {
    rs.editor.tracked = true;
    BeforeFirstChange(rs, rs.editor.fieldId);
  }
  rs.editor.changed = true;
  std::string path = ValuePath(rs);
  const std::vector<std::string>& lines = rs.editor.text.lines;
  if (!rs.editor.asLines) {
    if (lines[0].empty()) hbDelete(rs.db, path);
    else hbPut(rs.db, path, lines[0]);
    return;
  }
  bool any = false;
  for (size_t j = 0; j < lines.size(); ++j) {
    std::string member = path + kp::LineKey(static_cast<int>(j) + 1);
    if (!lines[j].empty()) {
      hbPut(rs.db, member, lines[j]);  // replaces a plain value there
      // The member is deleted only when the field exists. Line j is kept under key j + 1, so an
      // empty line between two filled ones leaves a gap in the keys and the lines after it keep
      // their places.
      any = true;
    } else if (hbExists(rs.db, path)) {
      hbDelete(rs.db, member);
    }
  }
  // An empty field has no member; lines kept beyond the item stay.
  if (!any && CountMembers(rs.db, path) == 0) hbDelete(rs.db, path);
}

// Turns the item's lines into screen rows, clipped to rows 2 to 22. With top 10, firstLine 12 and
// three lines, rows 3 to 5 are redrawn; an item scrolled out of view gives r1 > r2 and nothing is
// drawn.
void Redraw(RecordScreens& rs) {
  int top = scr::ViewOrigin.top;
  int r1 = std::max(2, rs.editor.firstLine - top + 1);
  int r2 = std::min(22, rs.editor.firstLine + rs.editor.text.Height() - 1 - top + 1);
  if (r1 <= r2) RedrawRecord(rs, r1, r2);
}

void SyncCursor(RecordScreens& rs) {
  rs.line = rs.editor.firstLine + rs.editor.text.line;
  rs.column = std::min(kMaxColumn, rs.editor.column + rs.editor.text.pos);
}

void Consume(RecordScreens& rs) { rs.lastKey = key::None; }

// Ends the session; false (the key consumed) when a Date or Time value does
// not read as one.
bool Leave(RecordScreens& rs, KeyCode k, bool check) {
  if (check && (IsDateType(rs.editor.type) || IsTimeType(rs.editor.type))) {
    std::string text;
    // The lines are joined without a separator, so a date wrapped over two lines is checked as one
    // text.
    for (const std::string& l : rs.editor.text.lines) text += l;
    bool pattern = rs.mode == kModeFind;
    bool ok = IsDateType(rs.editor.type) ? IsValidDate(text, pattern) : IsValidTime(text, pattern);
    if (!ok) {
      if (k == key::Esc) {
        // Esc gives the entry up.
        for (std::string& l : rs.editor.text.lines) l.clear();
        rs.editor.text.line = rs.editor.text.pos = 0;
        // The emptied text must be stored here, since earlier keystrokes have already put the
        // invalid entry into the file.
        Store(rs);
        Redraw(rs);
        SyncCursor(rs);
        rs.editor.active = false;
      } else {
        SetStatus(rs, IsDateType(rs.editor.type)
                          ? "The date in this field should look like 12/25/88 or 12/25/1988."
                          : "This time is invalid or you must specify AM or PM.");
      }
      Consume(rs);
      return false;
    }
  }
  // On this path rs.lastKey is left as it was, so a key not yet consumed still reaches the record
  // screens. A field that was only visited skips AfterFieldLeft.
  rs.editor.active = false;
  if (rs.editor.changed) AfterFieldLeft(rs, rs.editor.fieldId);
  return true;
}

void Report(RecordScreens& rs, EditResult r) {
  if (r == EditResult::Full) {
    Chime();
    SetStatus(rs, "Characters cannot be inserted because this field is full.");
  } else if (r == EditResult::TooLong) {
    Chime();
    SetStatus(rs, "To modify this field, first select Layout, then make the field larger.");
  }
}

// After an edit: stored, drawn, the cursor placed; a cursor that left the
// item leaves the field.
void Applied(RecordScreens& rs, EditResult r) {
  if (r == EditResult::Done) {
    Store(rs);
    Redraw(rs);
  } else {
    Report(rs, r);
  }
  // Done also when nothing changed, because Backspace past the end of the text moves only the
  // cursor.
  SyncCursor(rs);
  Consume(rs);
  // In an item of width 10, the tenth character moves pos from 9 to 10, one past the item, and the
  // field is left. The key is already consumed, so a refused date simply keeps the session active.
  if (rs.editor.text.pos >= rs.editor.text.width) Leave(rs, key::Right, true);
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
bool Start(RecordScreens& rs, KeyCode& k) {
  // Consumed before the checks, so each refusal below leaves no key for the record screens to act
  // on.
  Consume(rs);
  if (rs.mode == kModeBrowse) {
    SetStatus(rs, "To type in this record, first select Modify.");
    return false;
  }
  if (rs.mode == kModeRemove || rs.current == kNoRecord || rs.current.empty()) {
    Chime();
    return false;
  }
  FormCache& form = ShownForm(rs);
  LayoutItem item;
  ItemHit hit = form.Items().At(rs.line, rs.column, &item);
  if (hit != ItemHit::Inside && k == key::BkSpc && rs.column > 1) {
    // Beyond a field: one column left, then as Del.
    --rs.column;
    // k is the caller's variable, so FieldTypeKey goes on with Del. For an item in columns 5 to 14
    // and the cursor at 15, the cursor moves to 14 and the character there is deleted. If no item
    // is there either, the cursor has still moved left.
    k = key::Del;
    hit = form.Items().At(rs.line, rs.column, &item);
    if (hit != ItemHit::Inside) return false;
  }
  if (hit != ItemHit::Inside || item.IsText()) {
    if (key::IsChar(k)) {
      SetStatus(rs, rs.pending.empty() ? kPositionMessage
                                       : "Part of the selected item did not fit in this field.");
      Chime();
    } else {
      Chime();
    }
    return false;
  }
  if (item.IsLinked()) {
    Chime();
    SetStatus(rs, "Characters cannot be typed in a lookup field.");
    return false;
  }
  FieldInfo info;
  if (!form.Field(rs.db, item.FieldId(), info) || !info.hasType || !CanTypeInto(rs, info.type)) {
    Chime();
    SetStatus(rs, kPositionMessage);
    return false;
  }
  // A fresh session clears tracked and changed, so the first Store reports the change again.
  rs.editor = EditorSession{};
  rs.editor.active = true;
  rs.editor.firstLine = item.line - (item.lineIndex - 1);
  rs.editor.column = item.column;
  rs.editor.fieldId = item.FieldId();
  rs.editor.type = info.type;
  rs.editor.text.width = std::max(1, item.width);
  if (rs.mode == kModeAdd || rs.mode == kModeModify) {
    rs.editor.marksOf = rs.recordsGroup + rs.current;
    rs.editor.marksShown = InvalidFieldCount(rs) > 0;
  }
  Load(rs, item.height);
  rs.editor.text.line = rs.line - rs.editor.firstLine;
  // pos may lie beyond the text. With "ab" stored and pos 5, TypeChar pads with three blanks
  // before adding the character.
  rs.editor.text.pos = rs.column - item.column;
  return true;
}

}  // namespace

bool FieldEditing(RecordScreens& rs) { return rs.editor.active; }

void FieldEditorAbandon(RecordScreens& rs) { rs.editor.active = false; }

void FieldTypeKey(RecordScreens& rs, KeyCode k) {
  if (!rs.editor.active && !Start(rs, k)) return;
  FieldText& t = rs.editor.text;
  const bool multi = t.Height() > 1;
  // Tested ahead of IsChar, so a line break goes to BreakLine and not to TypeChar.
  if (k == key::Enter || k == kLineBreakChar) {
    // The key is set explicitly because k may be the line break character, and Start has already
    // cleared rs.lastKey if this key opened the session.
    if (!multi) {
      // As ◄──┘ outside a field.
      if (Leave(rs, k, true)) rs.lastKey = key::Enter;
      return;
    }
    if (rs.mode == kModeFind) SetStatus(rs, "To find the matching records, press F10.");
    Applied(rs, BreakLine(t));
    return;
  }
  if (key::IsChar(k)) {
    Applied(rs, TypeChar(t, static_cast<char>(k), InsertMode));
    return;
  }
  switch (k) {
    case key::BkSpc: {
      // Read before the edit: a Backspace from pos 1 ends at pos 0 and would otherwise chime too.
      // At the very start Backspace answers Unchanged, for which Report makes no sound.
      bool atStart = t.line == 0 && t.pos == 0;
      EditResult r = Backspace(t);
      if (atStart) Chime();
      Applied(rs, r);
      return;
    }
    case key::Del: Applied(rs, DeleteChar(t, InsertMode)); return;
    case key::CtrlDel: Applied(rs, DeleteToEnd(t)); return;
    case key::Paste: {
      bool any = false;
      EditResult r = EditResult::Unchanged;
      const std::string clip = ClipboardText();
      // Each character is edited in as if typed, but the result is stored and drawn once after the
      // loop. Characters accepted before a failure stay. With width 5 and an empty field,
      // "abcdefg" puts in "abcde" and reports Full, while "abcde" alone reports nothing.
      for (size_t i = 0; i < clip.size(); ++i) {
        char c = clip[i];
        if (c == kLineBreakChar && !multi) continue;
        r = c == kLineBreakChar ? BreakLine(t) : TypeChar(t, c, InsertMode);
        if (r != EditResult::Done) break;
        any = true;
        if (t.pos >= t.width) {
          // The field is full; what is left of the clipboard does not go in.
          if (i + 1 < clip.size()) r = EditResult::Full;
          break;
        }
      }
      if (any) {
        Store(rs);
        Redraw(rs);
      }
      Report(rs, r);
      SyncCursor(rs);
      Consume(rs);
      if (t.pos >= t.width) Leave(rs, key::Right, true);
      return;
    }
    case key::Home:
      t.pos = 0;
      SyncCursor(rs);
      Consume(rs);
      return;
    case key::End:
      // Stops at the last column when the line is full, since pos equal to width counts as having
      // left the item.
      t.pos = std::min(static_cast<int>(t.Current().size()), t.width - 1);
      SyncCursor(rs);
      Consume(rs);
      return;
    case key::Left:
    case key::Right:
    case key::Up:
    case key::Down: {
      int line = t.line + (k == key::Down) - (k == key::Up);
      int pos = t.pos + (k == key::Right) - (k == key::Left);
      // Moves are bounded by the item, not by its text, and do not wrap: Left from pos 0 leaves
      // the field even on a lower line.
      if (line >= 0 && line < t.Height() && pos >= 0 && pos < t.width) {
        t.line = line;
        t.pos = pos;
        SyncCursor(rs);
        Consume(rs);
        return;
      }
      Leave(rs, k, true);  // the record screens move the cursor out
      return;
    }
    // Skipping the check still runs AfterFieldLeft when something was changed.
    case key::F2: Leave(rs, k, false); return;
    default: Leave(rs, k, true); return;
  }
}
