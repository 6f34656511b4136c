// The current record through the current layout: view, cursor and drawing.
#include "records/navform.h"

#include <algorithm>
#include <string>

#include "dictionary/fields.h"
#include "dictionary/format.h"
#include "output/forms.h"
#include "output/laydraw.h"
#include "output/layoutset.h"
#include "records/browse.h"
#include "records/calchooks.h"
#include "records/linkhooks.h"
#include "records/navrecs.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Work area: rows 2..22, 21 lines of 80 columns.
constexpr int kFirstRow = 2;
constexpr int kLastRow = 22;
constexpr int kViewLines = 21;
constexpr int kViewColumns = 80;
constexpr int kBigScroll = 20;
constexpr int kHorizontalStep = 20;

constexpr uint8_t kLineBreak = 17;
constexpr char kEntryPad = static_cast<char>(250);   // ·
constexpr char kLinkedPad = static_cast<char>(249);  // ∙

const LayoutRef& Lay(RecordScreens& rs) { return rs.shown.opened.ref; }

bool HaveRecord(RecordScreens& rs) { return rs.current != kNoRecord && !rs.current.empty(); }

// The dictionary type of a field item's field; false when the field is gone
// from the dictionary (the item then shows nothing and cannot be typed into).
bool FieldTypeOf(RecordScreens& rs, const LayoutItem& item, int& type) {
  std::string id = item.FieldId();
  FieldInfo info;
  if (id.empty() || !ShownForm(rs).Field(rs.db, id, info) || !info.hasType ||
      !IsKnownType(info.type))
    return false;
  type = info.type;
  return true;
}

// Whether the item is a field of this file that can be typed into now.
bool Typeable(RecordScreens& rs, const LayoutItem& item) {
  if (!item.IsField() || item.IsLinked()) return false;
  int type = 0;
  return FieldTypeOf(rs, item, type) && CanTypeInto(rs, type);
}

// Where a field's value of the current record is: a plain text, or a group of
// lines (path), or nothing.
struct Value {
  bool lines = false;
  std::string text;   // plain value
  std::string group;  // path of the group of lines
  int linkedType = 0; // a linked field's type in its lookup file
};

Value StoredValue(RecordScreens& rs, std::string_view fieldId) {
  Value out;
  if (!HaveRecord(rs) || fieldId.empty()) return out;
  std::string path = rs.recordsGroup + rs.current + std::string(fieldId);
  uint8_t kind = 0;
  std::string v;
  if (!hbGet(rs.db, path, 255, v, &kind)) return out;
  if (kind == kKindGroup) {
    out.lines = true;
    out.group = path;
  } else if (kind == kKindValue) {
    out.text = v;
  }
  return out;
}

// Line j (from 1) of a value; empty when it has none.
std::string LineOf(RecordScreens& rs, const Value& v, int j) {
  if (!v.lines) return j == 1 ? v.text : std::string();
  std::string text;
  uint8_t kind = 0;
  if (hbGet(rs.db, v.group + kp::LineKey(j), 255, text, &kind) && kind == kKindValue) return text;
  return {};
}

// The value an item shows in the current mode.
Value ItemValue(RecordScreens& rs, const LayoutItem& item, bool known, int type) {
  Value out;
  if (!HaveRecord(rs)) return out;
  if (item.IsLinked()) {
    bool shows = rs.mode == kModeBrowse || rs.mode == kModeAdd || rs.mode == kModeModify;
    int linkedType = 0;
    if (shows && rs.values &&
        rs.values->LinkedValue(rs, item.link, item.FieldId(), out.text, linkedType))
      out.linkedType = linkedType;
    return out;
  }
  if (!known) return out;
  if (type == Code(FieldType::Summary)) {
    if (rs.mode == kModeBrowse && rs.values) {
      // The wait message took the message line.
      rs.menuStale = true;
      bool done = rs.values->SummaryAt(rs, item.FieldId(), item.line, out.text);
      if (!done) {
        out.text = "?";
        rs.shown.summaryStopped = true;
      }
    }
    return out;
  }
  return StoredValue(rs, item.FieldId());
}

bool InFind(RecordScreens& rs) { return rs.mode == kModeFind; }

// One line of an item prepared for the screen: exactly the item's width.
// type is the field's type in its own file: the dictionary's for a field of
// this file (known), the lookup file's for a linked one.
std::string PrepareLine(RecordScreens& rs, const LayoutItem& item, std::string_view text,
                        bool known, int type) {
  const size_t width = static_cast<size_t>(std::max(item.width, 0));
  std::string s;
  char pad = ' ';
  bool own = !item.IsLinked();
  bool raw = false;
  if (rs.mode != kModeBrowse && own && known) {
    raw = IsEntryType(type) || (InFind(rs) && IsRecomputedType(type));
  }
  if (raw) {
    s = std::string(text.substr(0, std::min(text.size(), width)));
    pad = kEntryPad;
  } else {
    int formatType = known || (item.IsLinked() && IsKnownType(type)) ? type : 1;
    s = FormatValue(kMaxString, text, item.width, item.format, item.sizing, formatType);
    if (!s.empty() && static_cast<uint8_t>(s.back()) == kLineBreak) s.pop_back();
    if (s.size() > width) s.resize(width);
    if (rs.mode != kModeBrowse && item.IsLinked()) pad = kLinkedPad;
  }
  s.append(width - s.size(), pad);
  return s;
}

uint8_t InvalidAttribute(uint8_t a) {
  if (scr::gMonochrome) return static_cast<uint8_t>((a & 8) | 0x70);
  return static_cast<uint8_t>(((a & 0x0F) << 4) | (a >> 4));
}

// Draws a field item from entry e (its first line, or the first line drawn
// when the item begins above it) down to its height or lastLine.
void DrawFieldItem(RecordScreens& rs, const LayoutItem& e, int lastLine, bool markInvalid) {
  int type = 0;
  bool known = !e.IsLinked() && FieldTypeOf(rs, e, type);
  Value v = ItemValue(rs, e, known, type);
  // A linked value is formatted by the type of its field in the lookup file
  // (the item's type code when the lookup does not give it).
  if (e.IsLinked()) type = v.linkedType ? v.linkedType : e.fieldType;
  uint8_t attr = e.attribute;
  if (markInvalid && known && HaveRecord(rs) &&
      hbExists(rs.db, kp::InvalidMark(rs.current, e.FieldId())))
    attr = InvalidAttribute(attr);
  for (int j = e.lineIndex; j <= e.height; ++j) {
    int line = e.line + (j - e.lineIndex);
    if (line > lastLine) break;
    scr::WriteTextClipped(attr, line, e.column, PrepareLine(rs, e, LineOf(rs, v, j), known, type));
  }
}

// The fields of the layout drawn with the current record's values.
class RecordFieldPainter : public LayoutFieldPainter {
 public:
  RecordFieldPainter(RecordScreens& rs, bool markInvalid) : rs_(rs), markInvalid_(markInvalid) {}
  void DrawField(const LayoutItem& e, int lastLine) override {
    DrawFieldItem(rs_, e, lastLine, markInvalid_);
  }

 private:
  RecordScreens& rs_;
  bool markInvalid_;
};

// The item entry covering the cursor; false when the cursor is on none.
bool ItemAtCursor(RecordScreens& rs, LayoutItem& item) {
  if (!rs.shown.anyItem) return false;
  return ShownForm(rs).Items().At(rs.line, rs.column, &item) == ItemHit::Inside;
}

// The first line of an item, from one of its entries.
int ItemFirstLine(const LayoutItem& item) { return item.line - (item.lineIndex - 1); }

// Walks the starts of the typeable items in key order.
template <class F>
void ForEachField(RecordScreens& rs, F&& visit) {
  if (!rs.shown.anyItem) return;
  FormCache& form = ShownForm(rs);
  for (const LayoutItem& item : form.Items().Entries()) {
    if (item.lineIndex != 1 || !Typeable(rs, item)) continue;
    if (!visit(item)) return;
  }
}

bool Before(int l1, int c1, int l2, int c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// Length of the stored text of the item's line under the cursor.
int StoredLength(RecordScreens& rs, const LayoutItem& item, int j) {
  return static_cast<int>(LineOf(rs, StoredValue(rs, item.FieldId()), j).size());
}

// Column after the stored text of the item's line j.
int EndColumn(RecordScreens& rs, const LayoutItem& item, int j) {
  int len = StoredLength(rs, item, j);
  return std::min(kMaxColumn, item.column + std::min(len, item.width - 1));
}

// Home, End, 0x197 and 0x19F on the field at the cursor.
bool FieldEdgeKey(RecordScreens& rs, KeyCode k) {
  LayoutItem item;
  if (!ItemAtCursor(rs, item) || !Typeable(rs, item)) {
    Chime();
    return true;
  }
  int first = ItemFirstLine(item);
  bool several = item.height > 1;
  switch (k) {
    case key::Home: rs.column = item.column; break;
    case key::End: rs.column = EndColumn(rs, item, item.lineIndex); break;
    case key::FieldDataBegin:
      if (several) rs.line = first;
      rs.column = item.column;
      break;
    case key::FieldDataEnd: {
      int j = item.lineIndex;
      if (several) {
        j = item.height;
        while (j > 1 && StoredLength(rs, item, j) == 0) --j;
        rs.line = first + j - 1;
      }
      rs.column = EndColumn(rs, item, j);
      break;
    }
    default:
      break;
  }
  return true;
}

void TabKey(RecordScreens& rs, bool forward) {
  int line = rs.line, column = rs.column;
  LayoutItem item;
  if (ItemAtCursor(rs, item) && item.lineIndex > 1) {
    line = ItemFirstLine(item);
    column = item.column;
  }
  int l = 0, c = 0;
  // Past the last field Tab comes round to the first one (BkTab likewise).
  bool found = forward ? NextField(rs, line, column, l, c) || FirstField(rs, l, c)
                       : PreviousField(rs, line, column, l, c) || LastField(rs, l, c);
  if (!found) {
    Chime();
    return;
  }
  rs.line = l;
  rs.column = c;
}

// Whether the record shown has invalid fields; while a field of it is typed
// into, as taken when typing began.
bool InvalidMarksShown(RecordScreens& rs) {
  if (rs.editor.active && !rs.editor.marksOf.empty() &&
      rs.editor.marksOf == rs.recordsGroup + rs.current)
    return rs.editor.marksShown;
  return InvalidFieldCount(rs) > 0;
}

void RedrawAll(RecordScreens& rs) {
  scr::ClearRows(kFirstRow, kLastRow, scr::kAttrWork);
  RedrawRecord(rs, kFirstRow, kLastRow);
}

}  // namespace

bool OpenCurrentLayout(RecordScreens& rs) {
  rs.shown.opened = OpenedLayout{};
  rs.shown.anyItem = false;
  rs.shown.form.Forget();
  if (!OpenLayout(rs.db, rs.layoutId, rs.shown.opened)) {
    // The layout went away: the first one becomes current.
    rs.layoutId = CurrentLayoutId(rs.db);
    if (!OpenLayout(rs.db, rs.layoutId, rs.shown.opened)) return false;
  }
  rs.shown.form.Load(Lay(rs));
  rs.shown.anyItem = rs.shown.opened.hasItems && rs.shown.form.Items().LastLine() > 0;
  return rs.shown.opened.hasItems;
}

FormCache& ShownForm(RecordScreens& rs) {
  FormCache& form = rs.shown.form;
  const LayoutRef& lay = Lay(rs);
  if (!form.Holds(lay.db, lay.id)) {
    if (lay.Valid()) form.Load(lay);
    else form.Forget();
  }
  return form;
}

namespace {
// Whether rs.layoutId of rs.db is the layout opened (and so cached).
bool CurrentIsOpened(RecordScreens& rs) {
  return !rs.layoutId.empty() && Lay(rs).db == rs.db && Lay(rs).id == rs.layoutId;
}
}  // namespace

void ForEachShownItem(RecordScreens& rs, const std::function<bool(const LayoutItem&)>& visit) {
  if (!CurrentIsOpened(rs)) {
    ForEachItem(LayoutRef{rs.db, rs.layoutId}, visit);
    return;
  }
  for (const LayoutItem& item : ShownForm(rs).Items().Entries())
    if (!visit(item)) return;
}

ItemHit ShownItemAt(RecordScreens& rs, int line, int column, LayoutItem* item) {
  if (!CurrentIsOpened(rs)) return ItemAt(LayoutRef{rs.db, rs.layoutId}, line, column, item);
  return ShownForm(rs).Items().At(line, column, item);
}

bool ShownField(RecordScreens& rs, std::string_view fieldId, FieldInfo& info) {
  if (!CurrentIsOpened(rs)) return ReadField(rs.db, fieldId, info);
  return ShownForm(rs).Field(rs.db, fieldId, info);
}

bool LayoutHasItems(RecordScreens& rs) { return rs.shown.anyItem; }

bool CanTypeInto(RecordScreens& rs, int fieldType) {
  if (InFind(rs)) return IsKnownType(fieldType) && fieldType != 5 && fieldType != 9;
  return IsEntryType(fieldType);
}

void MoveView(RecordScreens& rs, int line, int column) {
  line = std::clamp(line, 1, kMaxLine);
  column = std::clamp(column, 1, kMaxColumn);
  scr::Origin& o = scr::ViewOrigin;
  bool full = false;
  while (column > o.left + kViewColumns) {
    o.left += kHorizontalStep;
    full = true;
  }
  while (column < o.left + 1) {
    o.left -= kHorizontalStep;
    full = true;
  }
  if (line > o.top + kViewLines) {
    int n = line - o.top - kViewLines;
    if (n > kBigScroll || full) {
      o.top = line - kViewLines;
      full = true;
    } else {
      o.top += n;
      scr::ClearWindow(n, kFirstRow, 0, kLastRow, scr::kCols - 1, scr::kAttrWork);
      RedrawRecord(rs, kLastRow - n + 1, kLastRow);
    }
  } else if (line < o.top + 1) {
    int n = o.top - line + 1;
    if (n > kBigScroll || full) {
      o.top = line - 1;
      full = true;
    } else {
      o.top -= n;
      scr::ClearWindowDown(n, kFirstRow, 0, kLastRow, scr::kCols - 1, scr::kAttrWork);
      RedrawRecord(rs, kFirstRow, kFirstRow + n - 1);
    }
  }
  if (full) RedrawAll(rs);
  scr::SetCursorPos(line - o.top + 1, column - o.left - 1);
}

void RedrawRecord(RecordScreens& rs, int firstRow, int lastRow) {
  firstRow = std::max(firstRow, kFirstRow);
  lastRow = std::min(lastRow, kLastRow);
  if (firstRow > lastRow) return;
  scr::ClearRows(firstRow, lastRow, scr::kAttrWork);
  if (!rs.shown.opened.hasItems) {
    scr::ShowPageMarks(false, false);
    scr::ClearRows(kFirstRow, kLastRow, scr::kAttrWork);
    return;
  }
  bool markInvalid = (rs.mode == kModeAdd || rs.mode == kModeModify) && InvalidMarksShown(rs);
  rs.shown.summaryStopped = false;
  if (rs.shown.anyItem) {
    // The layout's own drawing walk, the fields painted with their values.
    RecordFieldPainter painter(rs, markInvalid);
    LayoutView view;
    view.top = scr::ViewOrigin.top + 1;
    view.left = scr::ViewOrigin.left + 1;
    view.rightEdge = kViewColumns - 1;
    view.fields = &painter;
    DrawLayoutLines(ShownForm(rs).Items(), view, firstRow, lastRow);
  }
  if (firstRow == kFirstRow && lastRow == kLastRow) DrawModeFrame(rs);
  if (rs.shown.summaryStopped) {
    // Esc stopped a summary: the keys typed ahead go, the menu line (which
    // showed the wait message) comes back.
    if (KeySource* src = GetKeySource()) src->Flush();
    DrawModeMenu(rs);
  }
}

bool FirstField(RecordScreens& rs, int& line, int& column) {
  bool found = false;
  ForEachField(rs, [&](const LayoutItem& item) {
    line = item.line;
    column = item.column;
    found = true;
    return false;
  });
  return found;
}

bool LastField(RecordScreens& rs, int& line, int& column) {
  bool found = false;
  ForEachField(rs, [&](const LayoutItem& item) {
    line = item.line;
    column = item.column;
    found = true;
    return true;
  });
  return found;
}

bool NextField(RecordScreens& rs, int afterLine, int afterColumn, int& line, int& column) {
  bool found = false;
  ForEachField(rs, [&](const LayoutItem& item) {
    if (!Before(afterLine, afterColumn, item.line, item.column)) return true;
    line = item.line;
    column = item.column;
    found = true;
    return false;
  });
  return found;
}

bool PreviousField(RecordScreens& rs, int beforeLine, int beforeColumn, int& line, int& column) {
  bool found = false;
  ForEachField(rs, [&](const LayoutItem& item) {
    if (!Before(item.line, item.column, beforeLine, beforeColumn)) return false;
    line = item.line;
    column = item.column;
    found = true;
    return true;
  });
  return found;
}

void CursorToFirstField(RecordScreens& rs) {
  int line = 1, column = 1;
  if (!FirstField(rs, line, column)) line = column = 1;
  rs.line = line;
  rs.column = column;
}

bool OnMultiLineText(RecordScreens& rs) {
  LayoutItem item;
  return ItemAtCursor(rs, item) && item.IsField() && item.height > 1;
}

bool NavigateKey(RecordScreens& rs, KeyCode k) {
  const scr::Origin& o = scr::ViewOrigin;
  int& line = rs.line;
  int& column = rs.column;
  switch (k) {
    case key::Up: line = std::max(1, line - 1); break;
    case key::Down: line = std::min(kMaxLine, line + 1); break;
    case key::Left: column = std::max(1, column - 1); break;
    case key::Right: column = std::min(kMaxColumn, column + 1); break;
    case key::CtrlUp:
      if (line != o.top + 1) line = o.top + 1;
      else line = line <= kViewLines ? 1 : line - kViewLines;
      break;
    case key::CtrlDown:
      if (line != o.top + kViewLines) line = std::min(kMaxLine, o.top + kViewLines);
      else line = line >= kMaxLine - kViewLines ? kMaxLine : line + kViewLines;
      break;
    case key::CtrlLeft:
      if (column != o.left + 1) column = o.left + 1;
      else column = column <= kViewColumns ? 1 : column - kViewColumns;
      break;
    case key::CtrlRight:
      if (column != o.left + kViewColumns) column = std::min(kMaxColumn, o.left + kViewColumns);
      else column = column >= 160 ? kMaxColumn : column + kViewColumns;
      break;
    case key::Home:
    case key::End:
    case key::FieldDataBegin:
    case key::FieldDataEnd: return FieldEdgeKey(rs, k);
    case key::Tab: TabKey(rs, true); break;
    case key::BkTab: TabKey(rs, false); break;
    case key::CtrlHome:
      MoveView(rs, 1, 1);
      CursorToFirstField(rs);
      break;
    case key::CtrlEnd: {
      LayoutItem last;
      if (rs.shown.anyItem && ShownForm(rs).Items().Before(kMaxLine + 1, 0, last))
        MoveView(rs, last.line, last.column);
      int l = 1, c = 1;
      if (!LastField(rs, l, c)) l = c = 1;
      line = l;
      column = c;
      break;
    }
    default:
      return false;
  }
  return true;
}

void CopyFieldToClipboard(RecordScreens& rs) {
  LayoutItem item;
  if (!ItemAtCursor(rs, item)) {
    Chime();
    return;
  }
  const std::string clip = kp::ClipboardValue();
  if (!hbExists(kDbHandle, kp::ClipboardTexts()))
    hbPutEmpty(kDbHandle, Afresh(kp::ClipboardTexts()));
  if (item.IsText()) {
    hbDelete(kDbHandle, clip);
    hbPut(kDbHandle, clip, item.body);
    SetStatus(rs, "Field copied.");
    return;
  }
  if (!HaveRecord(rs) || !RecordInSet(rs, rs.current)) {
    Chime();
    return;
  }
  std::string text;
  int type = 0;
  bool known = !item.IsLinked() && FieldTypeOf(rs, item, type);
  Value v;
  if (item.IsLinked()) {
    int linkedType = 0;
    if (rs.values) rs.values->LinkedValue(rs, item.link, item.FieldId(), v.text, linkedType);
  } else if (known && type == Code(FieldType::Summary)) {
    std::string s;
    bool done = rs.values && rs.values->SummaryAt(rs, item.FieldId(), item.line, s);
    if (done)
      v.text = FormatValue(230, s, item.width, item.format, item.sizing, type);
  } else if (known) {
    v = StoredValue(rs, item.FieldId());
  }
  hbDelete(kDbHandle, clip);
  if (!v.lines) {
    hbPut(kDbHandle, clip, v.text);
  } else {
    // A long text goes over line by line.
    GroupHandle h;
    fpOpenGroup(rs.db, v.group, h.id());
    std::string key, value;
    uint8_t kind = 0;
    hbPutEmpty(kDbHandle, Afresh(clip));
    while (hbNext(h, 64, key, 255, value, &kind))
      if (kind == kKindValue) hbPut(kDbHandle, clip + key, value);
  }
  SetStatus(rs, "Field copied.");
}
