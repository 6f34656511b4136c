// Marked areas, Move, Erase, Highlight, Copy, Paste and Include.
#include "output/layarea.h"

#include <algorithm>
#include <map>

#include "dictionary/fields.h"
#include "dictionary/pickfld.h"
#include "platform/catchpoint.h"
#include "platform/cp437.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Runs the layout editor's commands on marked areas, the clipboard and field placement. Move,
// Erase, Highlight and Copy begin with MarkArea, which hands back copies of the items between an
// anchor and the cursor; the commands then write or delete entries by line and column. Move and
// Paste shift such copies with Shifted and test the targets with PlacesFree before putting items
// there. Copy and Paste meet in the clipboard groups under kDbHandle, where entries keep the
// positions they were copied from.
constexpr int kMonoMenu = 27;
constexpr int kHelpCopy = 30, kHelpMove = 31, kHelpInclude = 32, kHelpErase = 33,
              kHelpHighlight = 35;
constexpr int kMaxRead = 255;
constexpr char kTextEnd = 0x11;

// Attributes of the Highlight menus, in their item order.
constexpr uint8_t kColours[] = {0x07, 0x04, 0x05, 0x01, 0x03, 0x02, 0x06,
                                0x0F, 0x0C, 0x0D, 0x09, 0x0B, 0x0A, 0x0E};
// The order and length must match the menu: HighlightArea indexes with choice - 1 and accepts
// choices up to 4 here and up to 14 for kColours.
constexpr uint8_t kMonoAttributes[] = {0x03, 0x0B, 0x01, 0x09};

const char* const kNoRoomMove =
    "There is not enough room here.  Reposition the cursor or press Esc to cancel.";
const char* const kNoRoomPaste = "There is not enough room here.  Reposition the cursor and try again.";
const char* const kIncludeOccupied =
    "A field can be included only in a empty area.  Move the cursor, then try again.";
const char* const kNoFields =
    "There are no fields defined.  To create fields, press Esc then select Define.";

// The rectangle between two corners shown highlighted on the window.
void HighlightGrid(const LayoutEditor& ed, int l1, int c1, int l2, int c2) {
  // The cursor may lie on any side of the anchor, so the corners are put in order first.
  int top = std::min(l1, l2), bottom = std::max(l1, l2);
  int left = std::min(c1, c2), right = std::max(c1, c2);
  int rowTop = kLayoutFirstRow + (top - ed.view.top);
  int rowBottom = kLayoutFirstRow + (bottom - ed.view.top);
  int colLeft = std::max(left - ed.view.left, 0);
  int colRight = std::min(right - ed.view.left, ed.view.rightEdge);
  // Nothing of the rectangle is in the window. This test needs the rows before they are clipped;
  // clipped rows would show a strip at the edge for an area scrolled out of view.
  if (rowBottom < kLayoutFirstRow || rowTop > kLayoutLastRow || colRight < 0 ||
      colLeft > ed.view.rightEdge) {
    // The last row and column lie before the first, which makes this an empty rectangle.
    scr::HighlightRect(0, 0, -1, -1);
    return;
  }
  scr::HighlightRect(std::max(rowTop, kLayoutFirstRow), colLeft,
                     std::min(rowBottom, kLayoutLastRow), colRight);
}

void EndMarking(LayoutEditor& ed) {
  // Cleared before the redraw, so that the window is drawn without marks.
  ed.view.marked.clear();
  RedrawWindow(ed);
  ShowMessage("");
}

// An item moved by (dl, dc); false when it would leave the grid.
bool Shifted(const LayoutItem& it, int dl, int dc, LayoutItem& out) {
  // Only the right end needs the width, and a width of 0 counts as one column. An item of width 10
  // may start at column 231, ending at 240, but not at 232. On false, out is left untouched.
  long line = static_cast<long>(it.line) + dl, col = static_cast<long>(it.column) + dc;
  if (line < 1 || line > kLastLayoutLine || col < 1 ||
      col + std::max(it.width, 1) - 1 > kLastLayoutColumn)
    return false;
  out = it;
  out.line = static_cast<int>(line);
  out.column = static_cast<int>(col);
  return true;
}

// Whether the places of the items are free on the layout and do not
// overlap one another.
bool PlacesFree(const LayoutRef& lay, const std::vector<LayoutItem>& items) {
  // Column ranges already claimed by earlier items of the list, by line. IsAreaEmpty sees only
  // stored entries, so clashes within the list are found here: 10..14 and 14..20 clash at 14,
  // while 10..14 and 15..20 do not.
  std::map<int, std::vector<std::pair<int, int>>> taken;
  for (const LayoutItem& it : items) {
    int last = it.column + std::max(it.width, 1) - 1;
    if (!IsAreaEmpty(lay, it.line, it.line, it.column, last)) return false;
    for (const auto& [a, b] : taken[it.line])
      if (it.column <= b && last >= a) return false;
    taken[it.line].push_back({it.column, last});
  }
  return true;
}

// Takes the items out (into the scratch group of the items group), and puts
// them at their new places when those are free; else back where they were.
bool TryMove(LayoutEditor& ed, const std::vector<LayoutItem>& items, int dl, int dc) {
  // Every target is computed before storage is touched, so one item off the grid refuses the move
  // with the layout unchanged.
  std::vector<LayoutItem> moved;
  for (const LayoutItem& it : items) {
    LayoutItem m;
    if (!Shifted(it, dl, dc, m)) return false;
    moved.push_back(m);
  }
  const LayoutRef& lay = ed.Lay();
  const std::string scratch = kp::ScratchUnder(kp::LayoutItems(lay.id));
  size_t placed = 0;
  bool ok = false;
  bool done = WithCatchPoint([&] {
    hbPutEmpty(lay.db, Afresh(scratch));
    // The items leave the layout before the test, or they would block themselves: an item of width
    // 10 moved one column right overlaps its own old place.
    for (const LayoutItem& it : items) {
      hbPut(lay.db, scratch + ItemKey(it.line, it.column), EncodeItem(it));
      RemoveItem(lay, it.line, it.column);
    }
    ok = PlacesFree(lay, moved);
    if (ok) {
      for (const LayoutItem& m : moved) {
        // Counted only after PutItem returns, so placed tells the abort path how many new entries
        // to take away.
        PutItem(lay, m);
        ++placed;
      }
    } else {
      for (const LayoutItem& it : items) PutItem(lay, it);
    }
    hbDelete(lay.db, scratch);
  });
  // On an abort the new entries must go before the old ones return, since their keys can coincide.
  // With items at columns 10 and 20 moved right by 10, the first lands on the second's old key;
  // removing it last would delete the restored item. Putting back an item not yet taken out just
  // rewrites the same entry.
  if (done) return ok;
  // An abort in the middle: everything back where it was, then on to the
  // catch point.
  for (size_t i = 0; i < placed; ++i) RemoveItem(lay, moved[i].line, moved[i].column);
  for (const LayoutItem& it : items) PutItem(lay, it);
  hbDelete(lay.db, scratch);
  // Control does not come back from here, so no result follows.
  AbortToCatchPoint();
}

std::vector<LayoutItem> ClipboardItems() {
  std::vector<LayoutItem> out;
  // A missing clipboard group reads as an empty clipboard.
  if (!hbIsGroup(kDbHandle, kp::ClipboardItems())) return out;
  GroupHandle g;
  fpOpenGroup(kDbHandle, kp::ClipboardItems(), g.id());
  std::string key, value;
  uint8_t kind = kKindValue;
  while (hbNext(g, kMaxRead, key, kMaxRead, value, &kind)) {
    LayoutItem it;
    // Subgroups and entries DecodeItem rejects are skipped.
    if (kind == kKindValue && DecodeItem(key, value, it)) out.push_back(it);
  }
  return out;
}

}  // namespace

// The cursor position on entry becomes the fixed corner, and the cursor keys move the opposite
// one. On true, items is never empty, so callers may use front(). It can hold entries outside the
// rectangle, because ItemsInArea completes items of several lines.
bool MarkArea(LayoutEditor& ed, const std::string& prompt, std::vector<LayoutItem>& items) {
  ShowMessage(prompt);
  ed.messageShown = true;
  const int anchorLine = ed.line, anchorColumn = ed.column;
  for (;;) {
    ShowCursor(ed);
    HighlightGrid(ed, anchorLine, anchorColumn, ed.line, ed.column);
    KeyCode k = ReadKey();
    if (k == key::Esc) {
      EndMarking(ed);
      return false;
    }
    if (IsConfirmKey(k)) break;
    if (!MoveCursorKey(ed, k)) Chime();
  }
  int top = std::min(anchorLine, ed.line), bottom = std::max(anchorLine, ed.line);
  int left = std::min(anchorColumn, ed.column), right = std::max(anchorColumn, ed.column);
  items = ItemsInArea(ed.Lay(), top, bottom, left, right);
  if (items.empty()) {
    RedrawWindow(ed);
    Refuse(ed, "This area is empty.  The indicated area must contain fields or layout text.");
    return false;
  }
  ed.view.marked.clear();
  // Marks are kept as line and column pairs, one for each entry, before the redraw.
  for (const LayoutItem& it : items) ed.view.marked.insert({it.line, it.column});
  RedrawWindow(ed);
  return true;
}

void MoveArea(LayoutEditor& ed) {
  SetHelpTopic(kHelpMove);
  std::vector<LayoutItem> items;
  if (!MarkArea(ed, T("Move what?         Indicate the fields and layout text, then press ◄──┘."),
                items))
    return;
  // Items come in key order, so this is the leftmost entry of the topmost line. It is the
  // reference point of the move: from (5,10) to a cursor at (8,4), every item shifts by +3 lines
  // and -6 columns.
  const LayoutItem first = items.front();
  const std::string where =
      T("Move this where?                   Position the cursor, then press ◄──┘.");
  ShowMessage(where);
  for (;;) {
    ShowCursor(ed);
    KeyCode k = ReadKey();
    if (k == key::Esc) {
      EndMarking(ed);
      return;
    }
    if (IsConfirmKey(k)) {
      if (TryMove(ed, items, ed.line - first.line, ed.column - first.column)) {
        EndMarking(ed);
        return;
      }
      // TryMove has left the items at their old places, so the same copies serve for the next
      // attempt.
      Refuse(ed, kNoRoomMove);
      continue;
    }
    if (!MoveCursorKey(ed, k)) Chime();
  }
}

void EraseArea(LayoutEditor& ed) {
  SetHelpTopic(kHelpErase);
  std::vector<LayoutItem> items;
  if (!MarkArea(ed, T("Erase what?        Indicate the fields and layout text, then press ◄──┘."),
                items))
    return;
  if (AskContinue(T("To erase, press ◄──┘.  To cancel, press Esc.")))
    for (const LayoutItem& it : items) RemoveItem(ed.Lay(), it.line, it.column);
  EndMarking(ed);
}

void HighlightArea(LayoutEditor& ed) {
  SetHelpTopic(kHelpHighlight);
  std::vector<LayoutItem> items;
  if (!MarkArea(ed,
                T("Highlight what?    Indicate the fields and layout text, then press ◄──┘."),
                items))
    return;
  int choice = scr::gMonochrome ? Menu(kMonoMenu) : Menu(kColourMenu);
  int count = scr::gMonochrome ? 4 : 14;
  // Any other result of the menu leaves the items as they are. On a colour screen choice 8 picks
  // kColours[7], 0x0F.
  if (choice >= 1 && choice <= count) {
    uint8_t attr = scr::gMonochrome ? kMonoAttributes[choice - 1] : kColours[choice - 1];
    for (LayoutItem it : items) {
      it.attribute = attr;
      // Line and column are unchanged, so this replaces the stored entry instead of adding one.
      PutItem(ed.Lay(), it);
    }
  }
  // The colour menu takes row 23 as well.
  ShowNote("");
  EndMarking(ed);
}

void CopyArea(LayoutEditor& ed) {
  SetHelpTopic(kHelpCopy);
  std::vector<LayoutItem> items;
  if (!MarkArea(ed, T("Copy what?         Indicate the fields and layout text, then press ◄──┘."),
                items))
    return;
  // Reached only once an area is marked, so a cancelled or empty marking keeps the previous
  // clipboard. The outer group is made before the two inside it.
  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kClipboard)));
  hbPutEmpty(kDbHandle, Afresh(kp::ClipboardItems()));
  hbPutEmpty(kDbHandle, Afresh(kp::ClipboardTexts()));
  for (const LayoutItem& it : items) {
    std::string key = ItemKey(it.line, it.column);
    hbPut(kDbHandle, kp::ClipboardItems() + key, EncodeItem(it));
    // Text items are stored a second time under the same key, as the bare text and its end mark;
    // fields go only into the items group.
    if (it.IsText()) hbPut(kDbHandle, kp::ClipboardTexts() + key, it.body + kTextEnd);
  }
  ed.line = items.front().line;
  ed.column = items.front().column;
  EndMarking(ed);
}

void PasteClipboard(LayoutEditor& ed) {
  std::vector<LayoutItem> clip = ClipboardItems();
  if (clip.empty()) {
    Chime();
    return;
  }
  std::vector<LayoutItem> placed;
  // The offset carries the first clipboard entry to the cursor, and the others keep their distance
  // from it.
  int dl = ed.line - clip.front().line, dc = ed.column - clip.front().column;
  for (const LayoutItem& it : clip) {
    LayoutItem m;
    if (!Shifted(it, dl, dc, m)) {
      Refuse(ed, kNoRoomPaste);
      return;
    }
    placed.push_back(m);
  }
  // Both checks cover the whole list before the first PutItem, so a refusal never leaves part of
  // the clipboard placed.
  if (!PlacesFree(ed.Lay(), placed)) {
    Refuse(ed, kNoRoomPaste);
    return;
  }
  for (const LayoutItem& m : placed) PutItem(ed.Lay(), m);
  RedrawWindow(ed);
}

void IncludeField(LayoutEditor& ed) {
  SetHelpTopic(kHelpInclude);
  // JustRight is accepted: a field may start directly after another item.
  if (ItemAt(ed.Lay(), ed.line, ed.column) == ItemHit::Inside) {
    Refuse(ed, kIncludeOccupied);
    return;
  }
  if (!HasFields(ed.db)) {
    Refuse(ed, kNoFields);
    return;
  }
  PickedField f;
  bool picked =
      PickFieldOf(ed.db, T("To select a field to include on the layout, press ◄──┘."), true, f);
  // Done whether or not a field was picked, so a cancelled choice also returns to a redrawn
  // window.
  RedrawWindow(ed);
  ShowMessage("");
  if (!picked) return;
  // Keeps to the limits EncodeItem requires. The type must fit the single type byte, and 0 would
  // turn the entry into layout text.
  if (f.fieldId.size() > static_cast<size_t>(kMaxFieldRef) ||
      f.linkPath.size() > static_cast<size_t>(kMaxItemLink) || f.type < 1 || f.type > 255) {
    Chime();
    return;
  }
  if (!PlaceField(ed.Lay(), ed.line, ed.column, f.type, f.fieldId, f.linkPath)) {
    Refuse(ed, kIncludeOccupied);
    return;
  }
  RedrawWindow(ed);
}
