// Reshape and Format of a field item.
#include "output/layshape.h"

#include <algorithm>

#include "dictionary/fields.h"
#include "dictionary/format.h"
#include "dictionary/linkuse.h"
#include "dictionary/pickfld.h"
#include "platform/catchpoint.h"
#include "platform/cp437.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {

// Changes the shape, the sizing code or the format of the field item under the editor's cursor. An
// item more than one line high is held as one entry per line, so both operations gather its
// entries with ItemLines, build a changed copy of that list and hand both lists to Rewrite, which
// puts the old entries back on an abort. ReshapeField loops on keys and writes nothing until a
// corner has passed its tests or a sizing has been picked; FormatField first lets the settings
// screen edit copies of the values.
constexpr int kSizingMenu = 26;
constexpr int kHelpReshape = 34, kHelpFormat = 36;
constexpr int kNameRow = 13;

bool SameField(const LayoutItem& a, const LayoutItem& b) {
  return b.IsField() && b.column == a.column && b.FieldId() == a.FieldId() && b.link == a.link;
}

bool FieldAtCursor(const LayoutEditor& ed, LayoutItem& it) {
  return ItemAt(ed.Lay(), ed.line, ed.column, &it) == ItemHit::Inside && it.IsField();
}

// Writes the new lines of an item; on an abort the old ones go back and the
// abort goes on.
void Rewrite(const LayoutRef& lay, const std::vector<LayoutItem>& old,
             const std::vector<LayoutItem>& now) {
  bool done = WithCatchPoint([&] {
    for (const LayoutItem& n : now) PutItem(lay, n);
    for (const LayoutItem& o : old) {
      bool kept = std::any_of(now.begin(), now.end(),
                              [&](const LayoutItem& n) { return n.line == o.line; });
      if (!kept) RemoveItem(lay, o.line, o.column);
    }
  });
  if (done) return;
  // The new entries go before the old return, as both may sit on the same lines; the other order
  // would take restored entries out again.
  for (const LayoutItem& n : now) RemoveItem(lay, n.line, n.column);
  for (const LayoutItem& o : old) PutItem(lay, o);
  AbortToCatchPoint();
}

void SetSizing(LayoutEditor& ed, const std::vector<LayoutItem>& lines, uint8_t sizing) {
  std::vector<LayoutItem> now = lines;
  // Only the bits under kSizingMask change; the rest of the byte is kept.
  for (LayoutItem& n : now) n.sizing = static_cast<uint8_t>((n.sizing & ~kSizingMask) | sizing);
  Rewrite(ed.Lay(), lines, now);
}

void HighlightShape(const LayoutEditor& ed, int top, int left) {
  int rowTop = kLayoutFirstRow + (top - ed.view.top);
  int rowBottom = kLayoutFirstRow + (ed.line - ed.view.top);
  int colLeft = left - ed.view.left, colRight = ed.column - ed.view.left;
  // A corner above or left of the item's start, or a shape scrolled out of view, gets an empty
  // rectangle in place of a reversed one.
  if (rowBottom < rowTop || colRight < colLeft || rowBottom < kLayoutFirstRow ||
      colRight < 0) {
    scr::HighlightRect(0, 0, -1, -1);
    return;
  }
  scr::HighlightRect(std::max(rowTop, kLayoutFirstRow), std::max(colLeft, 0),
                     std::min(rowBottom, kLayoutLastRow), std::min(colRight, ed.view.rightEdge));
}

}  // namespace

// An empty link reads the field from db itself; otherwise the link path is opened and the field
// read in the file it leads to. The qualifier is set only when the link opens, so the caller
// starts with it empty. A field that can't be read gives an empty name.
std::string FieldName(Handle db, std::string_view link, std::string_view fieldId,
                      std::string* qualifier) {
  FieldInfo f;
  if (link.empty()) return ReadField(db, std::string(fieldId), f) ? f.name : std::string();
  Handle file = 0;
  std::string display;
  DictionaryLinks* links = DictionaryLinksInUse();
  if (!links || !links->OpenPath(db, link, file, display)) return {};
  std::string name = ReadField(file, std::string(fieldId), f) ? f.name : std::string();
  if (qualifier) *qualifier = display;
  return name;
}

std::vector<LayoutItem> ItemLines(const LayoutRef& lay, const LayoutItem& entry) {
  std::vector<LayoutItem> out;
  for (const LayoutItem& it : ItemsInArea(lay, entry.line, entry.line, entry.column, entry.column))
    if (it.line == entry.line ? it.column == entry.column : SameField(entry, it))
      out.push_back(it);
  return out;
}

void ReshapeField(LayoutEditor& ed) {
  SetHelpTopic(kHelpReshape);
  LayoutItem it;
  if (!FieldAtCursor(ed, it)) {
    Refuse(ed, "Position the cursor within a field before selecting Reshape.");
    return;
  }
  const LayoutRef& lay = ed.Lay();
  std::vector<LayoutItem> old = ItemLines(lay, it);
  const int top = std::max(1, it.line - (it.lineIndex - 1)), left = it.column;
  const int oldBottom = std::min(kLastLayoutLine, top + it.height - 1);
  const bool textual = it.fieldType == Code(FieldType::Text) ||
                       it.fieldType == Code(FieldType::CalcText);
  auto finish = [&] {
    ShowNote("");
    RedrawWindow(ed);
  };
  ShowNote(T("To reshape, move the cursor to the new lower right corner, then press ◄──┘."));
  DrawMenuLine(kSizingMenu);
  ed.messageShown = true;
  for (;;) {
    ShowCursor(ed);
    HighlightShape(ed, top, left);
    KeyCode k = ReadKey();
    if (k == key::Esc) {
      finish();
      ShowMessage("");
      return;
    }
    if (k == key::F2) {
      int choice = Menu(kSizingMenu);
      static constexpr uint8_t kSizings[] = {kHeightVariable, kWidthVariable, kFixedSize};
      // Any other menu result leaves without writing.
      if (choice >= 1 && choice <= 3) SetSizing(ed, old, kSizings[choice - 1]);
      finish();
      ShowMessage("");
      return;
    }
    if (!IsConfirmKey(k)) {
      if (!MoveCursorKey(ed, k)) Chime();
      continue;
    }
    const int bottom = ed.line, right = ed.column;
    // Equality passes, so a shape of one character is allowed.
    if (bottom < top || right < left) {
      Refuse(ed, "The new corner must be below and to the right of the upper left corner.");
      continue;
    }
    // Lines added below and columns added right must be empty; testing the
    // whole new shape against everything but the item's own entries also
    // keeps a damaged item (a line missing) from being written over another.
    bool overlaps = false;
    for (const LayoutItem& o : ItemsInArea(lay, top, bottom, left, right)) {
      bool own = std::any_of(old.begin(), old.end(), [&](const LayoutItem& e) {
        return e.line == o.line && e.column == o.column;
      });
      // The lines are tested again because the area query can return entries of an item that lie
      // outside the lines asked for.
      if (!own && o.line >= top && o.line <= bottom) overlaps = true;
    }
    if (overlaps) {
      Refuse(ed, "The new shape cannot overlap existing fields or layout text.  Please try again.");
      continue;
    }
    const int height = bottom - top + 1;
    std::string id = it.FieldId();
    // A taller item needs an indexed reference on each line, so a missing field ID or a reference
    // longer than kMaxFieldRef is refused with the same message.
    if (height > 1 && (!textual || id.empty() ||
                       FieldReference(id, 1, height).size() > static_cast<size_t>(kMaxFieldRef))) {
      Refuse(ed, "Only text fields can be reshaped to be more than one line long.");
      ed.line = oldBottom;
      continue;
    }
    std::vector<LayoutItem> now;
    for (int j = 1; j <= height; ++j) {
      LayoutItem n = it;
      n.line = top + j - 1;
      n.width = right - left + 1;
      n.height = height;
      n.lineIndex = j;
      n.body = height > 1 ? FieldReference(id, j, height) : (id.empty() ? it.body : id);
      now.push_back(n);
    }
    Rewrite(lay, old, now);
    finish();
    ShowMessage("");
    return;
  }
}

void FormatField(LayoutEditor& ed) {
  SetHelpTopic(kHelpFormat);
  LayoutItem it;
  if (!FieldAtCursor(ed, it)) {
    Refuse(ed, "Position the cursor within a field before selecting Format.");
    return;
  }
  std::string qualifier;
  std::string name = FieldName(ed.db, it.link, it.FieldId(), &qualifier);
  if (!qualifier.empty()) name = qualifier + ":" + name;
  uint8_t format = it.format, sizing = it.sizing;
  scr::OpenPanel();
  scr::WriteText(scr::kAttrWork, kNameRow, 1, name);
  EditFormat(it.fieldType, format, sizing);
  scr::ClosePanel();
  // The settings go to all lines of the item, so that its entries can't disagree.
  std::vector<LayoutItem> old = ItemLines(ed.Lay(), it), now = old;
  for (LayoutItem& n : now) {
    n.format = format;
    n.sizing = sizing;
  }
  Rewrite(ed.Lay(), old, now);
  RedrawWindow(ed);
}
