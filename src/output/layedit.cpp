// The layout editor: entering and leaving, the window and its scrolling,
// the cursor keys, typing layout text and the menu bar.
#include "output/layedit.h"

#include <algorithm>

#include "output/formclip.h"
#include "output/layarea.h"
#include "output/layeditor.h"
#include "output/layoutset.h"
#include "output/laypart.h"
#include "output/layshape.h"
#include "platform/catchpoint.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {

// Runs the editor as a key loop over one stored layout. Each pass brings the cursor into view,
// reads a key, lets HandleKey work inside a catch point and commits. Cursor keys change just the
// line and column in LayoutEditor and leave scrolling to ShowCursor on the next pass, while typing
// stores the changed item and redraws the window. Switching layouts goes through OpenEdited, after
// which the frame and window must be redrawn. The routines after the anonymous namespace are
// shared, and partition mode runs its own loop on them with the same state.
constexpr int kEditorMenu = 24;
constexpr int kCreateMenu = 30;
// The editor's own keys are the Copy and Paste keys, so its screen shows
// the copy topic; each operation of the menu shows its own.
constexpr int kEditorHelp = 30;
constexpr int kHelpNewLayout = 39, kHelpDeleteLayout = 40;
constexpr int kSideStep = 20;
// The window has 21 lines, so a scroll of 20 still keeps one line already on the screen; anything
// longer is a full redraw.
constexpr int kLongestScroll = 20;

const char* const kNoInsert =
    "Characters cannot be inserted here.  First make more room, then try again.";

int ClampLine(int l) { return std::clamp(l, 1, kLastLayoutLine); }
int ClampColumn(int c) { return std::clamp(c, 1, kLastLayoutColumn); }

// --- Typing --------------------------------------------------------------

// Stores a text item again with its new text; an emptied text goes.
void StoreText(const LayoutEditor& ed, LayoutItem it, const std::string& text) {
  if (text.empty()) {
    RemoveItem(ed.Lay(), it.line, it.column);
    return;
  }
  it.body = text;
  // The width must follow the text length, because drawing gives each byte of the body one column.
  it.width = static_cast<int>(text.size());
  PutItem(ed.Lay(), it);
}

// Whether the column right after the text is free for it to grow into.
bool RoomAfter(const LayoutEditor& ed, const LayoutItem& it) {
  // A text of 5 characters at column 10 needs column 15. Only a hit inside an item blocks it;
  // being just right of an item, as this column is of the text itself, does not.
  int next = it.column + static_cast<int>(it.body.size());
  if (next > kLastLayoutColumn) return false;
  return ItemAt(ed.Lay(), it.line, next) != ItemHit::Inside;
}

// On free grid, or just right of a field, the character starts a new one-character text; just
// right of a text it is appended to that text. Typing has already turned away a cursor inside a
// field.
void TypeChar(LayoutEditor& ed, uint8_t ch, ItemHit hit, LayoutItem it) {
  if (hit == ItemHit::None || (hit == ItemHit::JustRight && it.IsField())) {
    PutItem(ed.Lay(), TextItem(ed.line, ed.column, std::string(1, static_cast<char>(ch))));
    ed.column = std::min(ed.column + 1, kLastLayoutColumn);
    return;
  }
  std::string text = it.body;
  size_t p = static_cast<size_t>(ed.column - it.column);  // 0-based
  if (p >= text.size()) {
    text += static_cast<char>(ch);
  } else if (InsertMode) {
    // When the next column is taken, a trailing blank is given up so the text keeps its length: x
    // typed at index 1 of "ab " gives "axb". The index was below the old size, so it is still a
    // valid insert position after the blank is dropped.
    if (!RoomAfter(ed, it)) {
      if (text.back() != ' ') {
        Refuse(ed, kNoInsert);
        return;
      }
      text.pop_back();
    }
    text.insert(text.begin() + static_cast<long>(p), static_cast<char>(ch));
  } else {
    text[p] = static_cast<char>(ch);
  }
  StoreText(ed, it, text);
  ed.column = std::min(ed.column + 1, kLastLayoutColumn);
}

// Expects a text item with the cursor in it or just after it. Insert mode closes the gap and
// overtype leaves a blank: with the cursor on the c of "abc", the result is "ac" or "a c". Just
// after the last character both modes shorten the text.
void Backspace(LayoutEditor& ed, LayoutItem it) {
  if (ed.column - it.column == 0) {
    // At the first character: only a text directly to the left is touched.
    LayoutItem left;
    // Column 1 has nothing to its left. When a text does end there, the index below is counted
    // from that text's start and its last character is removed.
    if (ed.column <= 1 || ItemAt(ed.Lay(), ed.line, ed.column - 1, &left) != ItemHit::Inside ||
        !left.IsText())
      return;
    it = left;
  }
  std::string text = it.body;
  size_t p = static_cast<size_t>(ed.column - it.column);  // cursor index, 1..size
  // Decided from the old cursor index, before the cursor moves left.
  bool atEnd = p >= text.size();
  ed.column -= 1;
  if (InsertMode || atEnd) text.erase(std::min(p, text.size()) - 1, 1);
  else text[p - 1] = ' ';
  StoreText(ed, it, text);
}

// Characters are accepted on free grid too, but the deleting keys need a text at the cursor or
// directly to its left. A cursor inside a field refuses them all.
void Typing(LayoutEditor& ed, KeyCode k) {
  LayoutItem it;
  ItemHit hit = ItemAt(ed.Lay(), ed.line, ed.column, &it);
  bool inText = (hit == ItemHit::Inside || hit == ItemHit::JustRight) && it.IsText();
  if (hit == ItemHit::Inside && it.IsField()) {
    Chime();
    return;
  }
  if (key::IsChar(k)) {
    TypeChar(ed, static_cast<uint8_t>(k), hit, it);
    return;
  }
  if (!inText) {
    Chime();
    return;
  }
  size_t p = static_cast<size_t>(ed.column - it.column);
  std::string text = it.body;
  if (k == key::Del) {
    if (p >= text.size()) return;
    text.erase(p, 1);
  } else if (k == key::CtrlDel) {
    if (p >= text.size()) return;
    // Cuts everything from the cursor on. At the first character nothing is left, and StoreText
    // then removes the item.
    text.erase(p);
  } else {
    Backspace(ed, it);
    return;
  }
  StoreText(ed, it, text);
}

bool IsTypingKey(KeyCode k) {
  return key::IsChar(k) || k == key::BkSpc || k == key::Del || k == key::CtrlDel;
}

// --- Layouts --------------------------------------------------------------

void PageLayout(LayoutEditor& ed, KeyCode k) {
  std::string id;
  bool ok = false;
  const char* none = "This is the first layout.";
  if (k == key::PgUp) ok = PreviousLayout(ed.db, ed.Lay().id, id);
  if (k == key::PgDn) {
    ok = NextLayout(ed.db, ed.Lay().id, id);
    none = "This is the last layout.";
  }
  // Arriving at the layout already shown counts as a failure, so Ctrl+PgUp on the first layout
  // gets the same refusal as PgUp.
  if (k == key::CtrlPgUp) ok = FirstLayout(ed.db, id) && id != ed.Lay().id;
  if (k == key::CtrlPgDn) {
    ok = LastLayout(ed.db, id) && id != ed.Lay().id;
    none = "This is the last layout.";
  }
  if (!ok) {
    Refuse(ed, none);
    return;
  }
  OpenEdited(ed, id);
  DrawEditorFrame(ed);
  RedrawWindow(ed);
}

void CreateNew(LayoutEditor& ed) {
  SetHelpTopic(kHelpNewLayout);
  int choice = Menu(kCreateMenu);
  // The menu numbers are cast straight to NewLayoutKind, whose values are 1 to 3, so anything else
  // must return first.
  if (choice < 1 || choice > 3) return;
  LayoutRef made = CreateLayout(ed.Lay(), static_cast<NewLayoutKind>(choice));
  // CreateLayout leaves its own message on the message line, and the flag keeps the main loop from
  // drawing the menu line over it.
  ed.messageShown = true;
  OpenEdited(ed, made.id);
  DrawEditorFrame(ed);
  RedrawWindow(ed);
}

void DeleteEdited(LayoutEditor& ed) {
  SetHelpTopic(kHelpDeleteLayout);
  // DeleteLayout changes the reference it is given into the neighbouring layout, so it works on a
  // copy. The editor's state follows only through OpenEdited below.
  LayoutRef lay = ed.Lay();
  bool deleted = DeleteLayout(lay);
  // Set before the result is tested, because the refusal to delete the only layout leaves a
  // message as well.
  ed.messageShown = true;
  if (!deleted) return;
  OpenEdited(ed, lay.id);
  DrawEditorFrame(ed);
  RedrawWindow(ed);
}

void EditorMenu(LayoutEditor& ed) {
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(kEditorMenu);
  // The page marks are put back before the chosen operation runs, since that may itself page to
  // another layout and draw new ones.
  scr::RestorePageMarks(marks);
  switch (item) {
    case 1: MoveArea(ed); break;
    case 2: IncludeField(ed); break;
    case 3: EraseArea(ed); break;
    case 4: ReshapeField(ed); break;
    case 5: HighlightArea(ed); break;
    case 6: FormatField(ed); break;
    case 7: RunPartitionMode(ed); break;
    case 8: CreateNew(ed); break;
    case 9: DeleteEdited(ed); break;
    default: break;
  }
  SetHelpTopic(kEditorHelp);
}

// Cursor keys are tried before typing. They return without drawing, because ShowCursor scrolls and
// places the cursor at the start of the next pass.
void HandleKey(LayoutEditor& ed, KeyCode k) {
  switch (k) {
    case key::F2: EditorMenu(ed); return;
    case key::Copy: CopyArea(ed); return;
    case key::Paste: PasteClipboard(ed); return;
    case key::PgUp:
    case key::PgDn:
    case key::CtrlPgUp:
    case key::CtrlPgDn: PageLayout(ed, k); return;
    default: break;
  }
  if (MoveCursorKey(ed, k)) return;
  if (IsTypingKey(k)) {
    Typing(ed, k);
    RedrawWindow(ed);
    return;
  }
  Chime();
}

// After an abort: the layout edited (or the current one when it is gone)
// drawn again from what is stored.
void Recover(LayoutEditor& ed) {
  ed.view.marked.clear();
  ShowNote("");
  // CurrentLayoutId creates a layout when the file has none, so the fallback has an ID to open.
  if (!OpenEdited(ed, ed.Lay().id)) OpenEdited(ed, CurrentLayoutId(ed.db));
  DrawEditorFrame(ed);
  RedrawWindow(ed);
  ShowMessage("Operation cancelled.");
  ed.messageShown = true;
}

void Leave(LayoutEditor& ed) {
  SetCurrentLayoutId(ed.db, ed.Lay().id);
  // Items of linked files are left out, since their IDs name fields of another file. A layout
  // without fields of its own gives an empty set, which drops the criteria of every field.
  std::set<std::string> keep;
  for (const LayoutItem& it : AllItems(ed.Lay()))
    if (it.IsField() && !it.IsLinked() && !it.FieldId().empty()) keep.insert(it.FieldId());
  ed.host->DropFindCriteria(ed.db, keep);
  hbCommit();
}

}  // namespace

// --- Shared routines ---------------------------------------------------------

void Refuse(LayoutEditor& ed, std::string_view text) {
  ShowMessage(text);
  Chime();
  // Holds the message until the next key: the main loop clears the flag before handling a key and
  // draws the menu line only while it is clear.
  ed.messageShown = true;
}

std::vector<LayoutItem> AllItems(const LayoutRef& lay) {
  std::vector<LayoutItem> out;
  ForEachItem(lay, [&](const LayoutItem& it) {
    out.push_back(it);
    return true;
  });
  return out;
}

bool OpenEdited(LayoutEditor& ed, const std::string& id) {
  // Opened into a local first, so a failure leaves the edited layout and its marks as they were.
  OpenedLayout open;
  if (!OpenLayout(ed.db, id, open)) return false;
  ed.open = open;
  // Marks are (line, column) keys and would invert unrelated items at the same places in the new
  // layout.
  ed.view.marked.clear();
  return true;
}

void DrawPosition(const LayoutEditor& ed) {
  std::string l = std::to_string(ed.line), c = std::to_string(ed.column);
  std::string text = "line " + l + std::string(l.size() < 5 ? 5 - l.size() : 0, ' ') +
                     "position " + c + std::string(c.size() < 3 ? 3 - c.size() : 0, ' ');
  scr::WriteText(scr::kAttrFrame, 0, 50, text);
}

void DrawEditorFrame(LayoutEditor& ed) {
  scr::WriteChar(scr::kAttrFrame, 0, 0, ' ', scr::kCols);
  scr::ShowTitle(ed.view.showPartitions ? "Partition " : "  Layout  ");
  // Creating or deleting a layout can change the neighbours of this one, so the two flags are read
  // again. If the open fails, the old flags stay.
  OpenedLayout fresh;
  if (OpenLayout(ed.db, ed.Lay().id, fresh)) {
    ed.open.hasPrevious = fresh.hasPrevious;
    ed.open.hasNext = fresh.hasNext;
  }
  scr::ShowPageMarks(ed.open.hasPrevious, ed.open.hasNext);
  DrawPosition(ed);
}

void RedrawWindow(LayoutEditor& ed) {
  DrawLayoutLines(ed.Lay(), ed.view, kLayoutFirstRow, kLayoutLastRow);
}

void ShowCursor(LayoutEditor& ed) {
  ed.line = ClampLine(ed.line);
  ed.column = ClampColumn(ed.column);
  bool whole = false;
  // Sideways the window moves in steps of 20: with columns 1..80 shown, a cursor at 85 moves the
  // left edge to 21, showing 21..100. The cursor is clamped to at least 1, so this loop ends at
  // the latest with the left edge at 1.
  while (ed.column < ed.view.left) {
    ed.view.left = std::max(1, ed.view.left - kSideStep);
    whole = true;
  }
  while (ed.column > ed.LastColumn()) {
    ed.view.left += kSideStep;
    whole = true;
  }
  int shift = 0;
  if (ed.line < ed.view.top) shift = ed.line - ed.view.top;
  else if (ed.line > ed.LastLine()) shift = ed.line - ed.LastLine();
  // Must come before any drawing, since DrawLayoutLines works out the lines to show from the top.
  ed.view.top += shift;
  if (whole || shift > kLongestScroll || shift < -kLongestScroll) {
    RedrawWindow(ed);
  } else if (shift > 0) {
    // The rows still valid are moved on the screen and only the uncovered ones are drawn: a shift
    // of 4 draws rows 19..22, and a shift of -3 below draws rows 2..4.
    scr::ClearWindow(shift, kLayoutFirstRow, 0, kLayoutLastRow, scr::kCols - 1, scr::kAttrWork);
    DrawLayoutLines(ed.Lay(), ed.view, kLayoutLastRow - shift + 1, kLayoutLastRow);
  } else if (shift < 0) {
    scr::ClearWindowDown(-shift, kLayoutFirstRow, 0, kLayoutLastRow, scr::kCols - 1,
                         scr::kAttrWork);
    DrawLayoutLines(ed.Lay(), ed.view, kLayoutFirstRow, kLayoutFirstRow - shift - 1);
  }
  DrawPosition(ed);
  scr::SetCursorPos(kLayoutFirstRow + ed.line - ed.view.top, ed.column - ed.view.left);
}

bool IsConfirmKey(KeyCode k) { return k == key::Enter || k == key::F10 || k == key::KeypadPlus; }

// Changes the line and column without drawing, so callers must run ShowCursor afterwards. A key
// that finds no target chimes but still returns true, since it has been dealt with.
bool MoveCursorKey(LayoutEditor& ed, KeyCode k) {
  const LayoutRef& lay = ed.Lay();
  int width = ed.WindowColumns();
  LayoutItem it;
  switch (k) {
    case key::Up: ed.line = ClampLine(ed.line - 1); return true;
    case key::Down: ed.line = ClampLine(ed.line + 1); return true;
    case key::Left: ed.column = ClampColumn(ed.column - 1); return true;
    case key::Right: ed.column = ClampColumn(ed.column + 1); return true;
    case key::CtrlUp:
      ed.line = ed.line != ed.view.top ? ed.view.top : ClampLine(ed.line - kLayoutWindowLines);
      return true;
    case key::CtrlDown: {
      // The window can reach past the end of the grid, so its last line is capped before it serves
      // as the target.
      int last = std::min(ed.LastLine(), kLastLayoutLine);
      ed.line = ed.line != last ? last : ClampLine(ed.line + kLayoutWindowLines);
      return true;
    }
    case key::CtrlLeft:
      ed.column = ed.column != ed.view.left ? ed.view.left : ClampColumn(ed.column - width);
      return true;
    case key::CtrlRight: {
      int last = std::min(ed.LastColumn(), kLastLayoutColumn);
      ed.column = ed.column != last ? last : ClampColumn(ed.column + width);
      return true;
    }
    case key::Home:
      if (ItemAt(lay, ed.line, ed.column, &it) == ItemHit::None) Chime();
      else ed.column = it.column;
      return true;
    case key::End:
      // In a text the cursor goes just past the last character, where typing appends. In a field
      // it stops on the last column, because a character typed beyond a field would start a new
      // text.
      if (ItemAt(lay, ed.line, ed.column, &it) == ItemHit::None) Chime();
      else ed.column = it.IsText() ? ClampColumn(it.column + it.width) : it.LastColumn();
      return true;
    case key::Tab: {
      int l = ed.line, c = ed.column;
      if (ItemAt(lay, l, c, &it) == ItemHit::Inside) c = it.column;
      LayoutItem next;
      bool found = false;
      // Entries that are later lines of an item are passed over, so Tab stops once per item. The
      // search key moves on with each entry, and the cursor stays put unless a first line is
      // found.
      while (ItemAfter(lay, l, c, next)) {
        l = next.line;
        c = next.column;
        if (next.lineIndex == 1) {
          found = true;
          break;
        }
      }
      if (!found) {
        Chime();
        return true;
      }
      ed.line = next.line;
      ed.column = next.column;
      return true;
    }
    case key::BkTab: {
      // From within an item the first press goes to the item's start; only from there does the
      // search for an earlier item begin.
      if (ItemAt(lay, ed.line, ed.column, &it) == ItemHit::Inside && ed.column != it.column) {
        ed.column = it.column;
        return true;
      }
      int l = ed.line, c = ed.column;
      LayoutItem prev;
      bool found = false;
      while (ItemBefore(lay, l, c, prev)) {
        l = prev.line;
        c = prev.column;
        if (prev.lineIndex == 1) {
          found = true;
          break;
        }
      }
      if (!found) {
        Chime();
        return true;
      }
      ed.line = prev.line;
      ed.column = prev.column;
      return true;
    }
    case key::CtrlHome:
      if (ItemAfter(lay, 0, 0, it)) {
        ed.line = it.line;
        ed.column = it.column;
      } else {
        ed.line = ed.column = 1;
      }
      return true;
    case key::CtrlEnd:
      // One line past the grid, so the search finds the last entry, which may be a later line of a
      // tall field. An empty layout leaves the cursor alone.
      if (ItemBefore(lay, kLastLayoutLine + 1, 0, it)) {
        ed.line = it.line;
        ed.column = it.column;
      }
      return true;
    case key::Enter:
      // Returns to the start of the item at the cursor or just left of it, so lines typed one
      // after another align: after "Name" at column 10 the cursor goes from 14 to 10 on the next
      // line.
      if (ItemAt(lay, ed.line, ed.column, &it) != ItemHit::None) ed.column = it.column;
      ed.line = ClampLine(ed.line + 1);
      return true;
    default: return false;
  }
}

void RunLayoutEditor(Handle db, LayoutEditorHost& host) {
  LayoutEditor ed;
  ed.db = db;
  ed.host = &host;
  CheckClipboard(db);
  host.CursorPosition(ed.line, ed.column);
  // The host's position is clamped before the window origin is worked out from it.
  ed.line = ClampLine(ed.line);
  ed.column = ClampColumn(ed.column);
  OpenEdited(ed, CurrentLayoutId(db));
  // The window starts where the cursor is seen with the least scrolling.
  ed.view.top = std::max(1, ed.line - (kLayoutWindowLines - 1));
  ed.view.left = 1;
  while (ed.column > ed.LastColumn()) ed.view.left += kSideStep;
  SetHelpTopic(kEditorHelp);
  scr::DrawFrame("");
  DrawEditorFrame(ed);
  RedrawWindow(ed);
  DrawMenuLine(kEditorMenu);
  // CurrentLayoutId may have written a new layout or a new current ID. Committing here keeps that
  // apart from the first key's work, which an abort takes back.
  hbCommit();
  for (;;) {
    ShowCursor(ed);
    KeyCode k = ReadKey();
    if (k == key::Esc) break;
    // Cleared before the key is handled, so that any message the operation shows can set it again.
    ed.messageShown = false;
    if (!WithCatchPoint([&] { HandleKey(ed, k); })) Recover(ed);
    hbCommit();
    if (!ed.messageShown) DrawMenuLine(kEditorMenu);
  }
  Leave(ed);
}
