// The list navigator and list printing.
#include "shell/navlist.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/files.h"
#include "shell/editing.h"
#include "shell/errors.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shellservices.h"


namespace {

// Lets the user move through a list in a window and prints the same list to a device or file. A
// callback supplies the items one by one, given an operation, a key and a text. Navigator keeps
// just the keys of the visible rows and fetches a text again when it needs it. Run fills or
// repaints the window by mode, Loop acts on keys until one ends it, and Finish writes the cursor
// row and current key back, so that the caller's next call can go on from there.
constexpr uint8_t kMarkerOff = '_';
constexpr uint8_t kMarkerOn = 254;  // ■

// Code page 437 0x80..0xA7 in upper case; accented vowels without a capital
// of their own become the plain vowel.
constexpr uint8_t kUpper80[0x28] = {
    0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80,  // Ç ü é â ä à å ç
    'E',  'E',  'E',  'I',  'I',  'I',  0x8E, 0x8F,  // ê ë è ï î ì Ä Å
    0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',   // É æ Æ ô ö ò û ù
    'Y',  0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    'A',  'I',  'O',  'U',  0xA5, 0xA5, 0xA6, 0xA7,  // á í ó ú ñ Ñ ª º
};

// Blank is left out because it moves the cursor down. The range 0x80 to 0xA7 is the one that
// FoldUpper has capitals for.
bool TypeAheadChar(KeyCode k) {
  return (k >= 0x21 && k <= 0x7E) || (k >= 0x80 && k <= 0xA7) || k == 0xE1;
}

struct Item {
  std::string key, text;
};

// Puts the page marks of the screen beneath back, also on an abort.
struct MarksScope {
  scr::PageMarks saved = scr::SavePageMarks();
  ~MarksScope() { scr::RestorePageMarks(saved); }
};

// Works directly on the caller's window and rows through references. The key r_.keys[i] belongs to
// screen row w_.top + i, and cur_ is a screen row, not an index; drawing, scrolling and key
// changes have to keep these in step.
class Navigator {
 public:
  Navigator(ListWindow& w, ListRows& r, const ListCallback& cb) : w_(w), r_(r), cb_(cb) {
    w_.top = std::clamp(w_.top, 0, scr::kRows - 1);
    w_.bottom = std::clamp(w_.bottom, w_.top, scr::kRows - 1);
    // Leaves room for the marker, a blank and at least one column of text.
    w_.left = std::clamp(w_.left, 0, scr::kCols - 3);
    w_.right = std::clamp(w_.right, w_.left + 2, scr::kCols - 1);
    height_ = w_.bottom - w_.top + 1;
    // The marker and the blank take the first two columns: a window from column 0 to 39 shows 38
    // characters of text.
    width_ = w_.right - w_.left - 1;
    // Keys kept from a taller window are cut, so that LastRow() cannot lie below the bottom row.
    if (static_cast<int>(r_.keys.size()) > height_) r_.keys.resize(height_);
    cur_ = std::clamp(w_.currentRow, w_.top, w_.bottom);
  }

  KeyCode Run(int mode) {
    MarksScope marks;
    // The modes that only draw, kListAddRow and kListSetAnchor, return this value without reading
    // a key.
    KeyCode result = key::Up;
    // These two modes start from the rows as they stand, so the cursor may be at most one row past
    // the last item. The other modes refill the window and place the cursor through Show.
    if (mode == kListNavigate || mode == kListAddRow)
      cur_ = std::min({cur_, LastRow() + 1, w_.bottom});
    switch (mode) {
      case kListNavigate:
        // Repaints markers and colours only; the texts must still be on the screen from an earlier
        // call.
        PaintAll();
        result = Loop(false, false);
        break;
      case kListStart:
        FromFirst();
        result = Loop(false, false);
        break;
      case kListAddRow:
        AddRow();
        break;
      case kListOneKey:
        Around();
        result = Loop(false, true);
        break;
      case kListSetAnchor:
        // Takes the key that the last Finish left; a later call with kListRange marks from here to
        // the cursor.
        r_.anchor = r_.key;
        Around();
        break;
      case kListRange:
        // Must be set before Around, whose drawing already shows the range colours.
        range_ = true;
        Around();
        result = Loop(true, false);
        break;
      case kListRedisplay:
      default:
        Around();
        result = Loop(false, false);
        break;
    }
    Finish();
    return result;
  }

 private:
  // For an empty list this is w_.top - 1, which makes OnItem false for every row.
  int LastRow() const { return w_.top + static_cast<int>(r_.keys.size()) - 1; }
  bool OnItem() const { return cur_ >= w_.top && cur_ <= LastRow(); }
  bool Full() const { return static_cast<int>(r_.keys.size()) >= height_; }

  bool Call(int op, std::string& key, std::string& text) { return cb_(op, key, text); }
  // Whether an item lies beyond key in the direction of op, keeping key.
  bool Probe(int op, const std::string& key) {
    // The callback may change the key it is given, so it works on a copy.
    std::string k = key, t;
    return Call(op, k, t);
  }

  // Row drawing ----------------------------------------------------------

  bool InRange(int row) const {
    if (!range_ || r_.anchor.empty() || !OnItem() || row < w_.top || row > LastRow()) return false;
    const std::string& c = r_.keys[cur_ - w_.top];
    // Keys are compared as strings, so the marked block is right when the list itself is in
    // ascending string order. With the anchor at "C" and the cursor on "F", "D" is marked and "G"
    // is not; a cursor above the anchor just swaps the ends.
    const std::string& lo = std::min(c, r_.anchor);
    const std::string& hi = std::max(c, r_.anchor);
    const std::string& k = r_.keys[row - w_.top];
    return k >= lo && k <= hi;
  }

  uint8_t TextAttr(int row) const {
    if (row > LastRow()) return scr::kAttrWork;
    // The range colour goes before the current-row colour; inside a range the marker alone shows
    // the cursor.
    if (InRange(row)) return scr::kAttrRange;
    return row == cur_ ? scr::kAttrCurrent : scr::kAttrWork;
  }

  void PaintMarker(int row) {
    if (row > LastRow()) scr::WriteChar(scr::kAttrWork, row, w_.left, ' ');
    else if (row == cur_) scr::WriteChar(scr::kAttrCurrent, row, w_.left, kMarkerOn);
    else scr::WriteChar(scr::kAttrWork, row, w_.left, kMarkerOff);
  }

  // Draws a row with its text (the current row from the horizontal offset).
  void DrawRow(int row, const std::string& text) {
    PaintMarker(row);
    std::string shown = " ";
    if (row <= LastRow()) {
      int from = row == cur_ ? r_.offset : 0;
      // The test above this keeps substr from throwing when the offset is past the end. With width
      // 10 and offset 3, "Customers list" shows as "tomers lis".
      if (from < static_cast<int>(text.size())) shown += text.substr(from, width_);
    }
    // Pads to the full width so that nothing of the row's earlier text remains.
    shown.resize(width_ + 1, ' ');
    scr::WriteText(TextAttr(row), row, w_.left + 1, shown);
  }

  // Changes marker and attributes only; the text stays as drawn.
  void PaintRow(int row) {
    PaintMarker(row);
    scr::PaintAttr(TextAttr(row), row, w_.left + 1, width_ + 1);
  }

  void PaintAll() {
    for (int row = w_.top; row <= w_.bottom; ++row) PaintRow(row);
  }

  // Shows items from the top row with the cursor on item index cur.
  void Show(const std::vector<Item>& items, int cur) {
    // The keys and cur_ must be set before the rows are drawn, because DrawRow takes marker,
    // colour and offset from them. With no items the cursor rests on the top row.
    r_.keys.clear();
    for (const auto& it : items) r_.keys.push_back(it.key);
    r_.offset = 0;
    cur_ = w_.top + std::clamp(cur, 0, std::max(0, static_cast<int>(items.size()) - 1));
    for (int row = w_.top; row <= w_.bottom; ++row) {
      size_t i = row - w_.top;
      DrawRow(row, i < items.size() ? items[i].text : std::string());
    }
  }

  // Fills ---------------------------------------------------------------

  // Appends items after the last one (or after `from` when empty) until the
  // window is full; sets more-below.
  void ExtendDown(std::vector<Item>& items, const std::string& from = {}) {
    std::string k = items.empty() ? from : items.back().key, t;
    while (static_cast<int>(items.size()) < height_) {
      if (!Call(kListNext, k, t)) {
        r_.moreBelow = false;
        return;
      }
      items.push_back({k, t});
    }
    // The window has at least one row, so items cannot be empty once the loop has ended by filling
    // it.
    r_.moreBelow = Probe(kListNext, items.back().key);
  }

  // Prepends items before the first one until the window is full or the
  // start is reached; returns how many were added; sets more-above.
  int ExtendUp(std::vector<Item>& items) {
    std::vector<Item> above;
    // Needs at least one item to start from.
    std::string k = items.front().key, t;
    bool start = false;
    while (static_cast<int>(items.size() + above.size()) < height_) {
      if (!Call(kListPrev, k, t)) {
        start = true;
        break;
      }
      above.push_back({k, t});
    }
    // The items were collected going backward, nearest first: before "D" come C, B, A, and the
    // reversed insert gives A, B, C, D.
    items.insert(items.begin(), above.rbegin(), above.rend());
    r_.moreAbove = start ? false : Probe(kListPrev, items.front().key);
    return static_cast<int>(above.size());
  }

  void FromFirst() {
    std::string k, t;
    Call(kListBeforeFirst, k, t);
    std::vector<Item> items;
    r_.moreAbove = false;
    ExtendDown(items, k);
    Show(items, 0);
  }

  // Backward from the last item; with room left, `emptyRows` rows stay free
  // after it.
  void FromLast(int emptyRows = 0) {
    std::string k, t;
    Call(kListAfterLast, k, t);
    // The loop below moves k. With a one-row window and one row kept free nothing is loaded, and
    // the check for items above needs this position.
    const std::string end = k;
    std::vector<Item> items;
    bool start = false;
    while (static_cast<int>(items.size()) < height_ - emptyRows) {
      if (!Call(kListPrev, k, t)) {
        start = true;
        break;
      }
      items.push_back({k, t});
    }
    std::reverse(items.begin(), items.end());
    r_.moreBelow = false;
    r_.moreAbove = !start && Probe(kListPrev, items.empty() ? end : items.front().key);
    Show(items, static_cast<int>(items.size()) - 1);
  }

  // The page after the last row.
  void PageDown() {
    std::vector<Item> items;
    ExtendDown(items, r_.keys.back());
    // Nothing follows: the page stays as it is, and ExtendDown has already cleared moreBelow.
    if (items.empty()) return;
    r_.moreAbove = true;
    int row = cur_ - w_.top;
    // The cursor keeps its row if it can. With 12 items in 5 rows, the third page holds only two,
    // so a cursor on the fourth row moves up to the second.
    Show(items, std::min(row, static_cast<int>(items.size()) - 1));
  }

  // The page ending just before the first row; near the start the window
  // begins with the first item instead.
  void PageUp() {
    std::vector<Item> items;
    std::string k = r_.keys.front(), t;
    bool start = false;
    while (static_cast<int>(items.size()) < height_) {
      if (!Call(kListPrev, k, t)) {
        start = true;
        break;
      }
      items.push_back({k, t});
    }
    if (items.empty()) {
      r_.moreAbove = false;
      return;
    }
    std::reverse(items.begin(), items.end());
    // The start was reached before the page was full, so it is filled downward. With 5 rows and
    // item 4 on top, items 1 to 3 are found and 4 and 5 are added.
    if (start) {
      r_.moreAbove = false;
      ExtendDown(items);
    } else {
      r_.moreAbove = Probe(kListPrev, items.front().key);
      // The old first row lies below the new page, so no probe is needed.
      r_.moreBelow = true;
    }
    int row = cur_ - w_.top;
    Show(items, std::min(row, static_cast<int>(items.size()) - 1));
  }

  // The window starting at an item.
  void StartingAt(const Item& it) {
    std::vector<Item> items{it};
    r_.moreAbove = Probe(kListPrev, it.key);
    ExtendDown(items);
    Show(items, 0);
  }

  // Redisplay around the current key, keeping it on the current row where
  // the items allow.
  void Around() {
    Item it{r_.key, {}};
    bool found = !it.key.empty() && Call(kListFetch, it.key, it.text);
    if (!found && !it.key.empty()) {
      // The key is gone: its neighbour after, else before.
      std::string k = r_.key, t;
      // The key is set back before the second call, since the failed first call may have changed
      // it.
      if (Call(kListNext, k, t) || (k = r_.key, Call(kListPrev, k, t))) {
        it = {k, t};
        found = true;
      }
    }
    if (!found) {
      FromFirst();
      return;
    }
    // The number of items to load above the current one, so that it comes back on the row where
    // the cursor was.
    int want = std::clamp(cur_, w_.top, w_.bottom) - w_.top;  // rows wanted above
    std::vector<Item> items{it};
    std::string k = it.key, t;
    bool start = false;
    std::vector<Item> above;
    while (static_cast<int>(above.size()) < want) {
      if (!Call(kListPrev, k, t)) {
        start = true;
        break;
      }
      above.push_back({k, t});
    }
    items.insert(items.begin(), above.rbegin(), above.rend());
    int cur = static_cast<int>(above.size());
    ExtendDown(items);
    // The list ended before the window was full. With 5 rows, the cursor on the second and the
    // last item current, one item is above; three more are added there, so cur goes from 1 to 4.
    if (!start && static_cast<int>(items.size()) < height_) {
      // Near the end: fill the window from above.
      cur += ExtendUp(items);
    } else {
      r_.moreAbove = start ? false : Probe(kListPrev, items.front().key);
    }
    Show(items, cur);
  }

  void AddRow() {
    // With the end of the list in view and a row free, only the cursor moves; no item is loaded
    // again.
    if (!r_.moreBelow && !Full()) {
      int old = cur_;
      cur_ = LastRow() + 1;
      if (old != cur_ && old <= w_.bottom) PaintRow(old);
      PaintRow(cur_);
      return;
    }
    // Loads the end of the list with one row free. Show leaves the cursor on the last item, so
    // cur_ is moved on and the colours are painted again.
    FromLast(1);
    cur_ = LastRow() + 1;
    PaintAll();
  }

  // Moves -----------------------------------------------------------------

  void MoveTo(int row) {
    // An empty list has LastRow() above the window; the inner max then keeps the cursor on the top
    // row.
    row = std::clamp(row, w_.top, std::max(w_.top, LastRow()));
    if (row == cur_) return;
    int old = cur_;
    cur_ = row;
    // In a range a move can change the colour of several rows, not just the old and the new one.
    if (range_) {
      PaintAll();
    } else {
      PaintRow(old);
      PaintRow(cur_);
    }
  }

  // The window moves up one row and the next item enters at the bottom.
  void ScrollForward() {
    std::string k = r_.keys.back(), t;
    if (!Call(kListNext, k, t)) {
      r_.moreBelow = false;
      return;
    }
    int old = cur_;
    // With a free row left, the item is added below and nothing scrolls.
    if (!Full()) {
      r_.keys.push_back(k);
      cur_ = LastRow();
    } else {
      // The screen rows and the keys shift together. The cursor stays on the bottom row, while the
      // item it was on is now one row higher, hence --old; in a one-row window that item is gone
      // and is not repainted.
      scr::ClearWindow(1, w_.top, w_.left, w_.bottom, w_.right, scr::kAttrWork);
      r_.keys.erase(r_.keys.begin());
      r_.keys.push_back(k);
      r_.moreAbove = true;
      --old;
    }
    r_.moreBelow = Probe(kListNext, k);
    if (range_) PaintAll();
    else if (old >= w_.top) PaintRow(old);
    // Comes last because the painting above changes colours only, and the new row has no text yet.
    DrawRow(cur_, t);
  }

  // The window moves down one row and the item before enters at the top.
  void ScrollBack() {
    std::string k = r_.keys.front(), t;
    if (!Call(kListPrev, k, t)) {
      r_.moreAbove = false;
      return;
    }
    scr::ClearWindowDown(1, w_.top, w_.left, w_.bottom, w_.right, scr::kAttrWork);
    // Only a full window loses its last item, which then lies below.
    if (Full()) {
      r_.keys.pop_back();
      r_.moreBelow = true;
    }
    r_.keys.insert(r_.keys.begin(), k);
    r_.moreAbove = Probe(kListPrev, k);
    if (range_) PaintAll();
    else if (cur_ < w_.bottom) PaintRow(cur_ + 1);
    DrawRow(cur_, t);
  }

  void Horizontal(KeyCode k) {
    if (!OnItem()) return;
    std::string key = r_.keys[cur_ - w_.top], text;
    if (!Call(kListFetch, key, text)) return;
    // A text of 60 characters in 38 columns can move by 22 at most, so one Ctrl-Right, a step of
    // 38, ends at 22.
    r_.maxOffset = std::max(0, static_cast<int>(text.size()) - width_);
    int step = k == key::CtrlLeft || k == key::CtrlRight ? width_ : 1;
    if (k == key::Left || k == key::CtrlLeft) step = -step;
    int off = std::clamp(r_.offset + step, 0, r_.maxOffset);
    if (off == r_.offset) return;
    r_.offset = off;
    DrawRow(cur_, text);
  }

  // Puts the current row back at offset 0.
  void ResetOffset() {
    if (r_.offset == 0) return;
    // Loop calls this before any key but the four horizontal ones: a move repaints only colours,
    // so a shifted text would otherwise stay on a row that is no longer current.
    r_.offset = 0;
    if (!OnItem()) return;
    std::string key = r_.keys[cur_ - w_.top], text;
    if (Call(kListFetch, key, text)) DrawRow(cur_, text);
  }

  void GoTo(const Item& it) {
    for (size_t i = 0; i < r_.keys.size(); ++i)
      if (r_.keys[i] == it.key) {
        MoveTo(w_.top + static_cast<int>(i));
        return;
      }
    // An item outside the window is shown on the top row, with the items after it below.
    StartingAt(it);
  }

  void TypeAhead(KeyCode c) {
    const uint8_t f = FoldUpper(static_cast<uint8_t>(c));
    auto matches = [f](const std::string& text) {
      return !text.empty() && FoldUpper(static_cast<uint8_t>(text[0])) == f;
    };
    std::string k(1, static_cast<char>(f)), t;
    // The key passed to the seek holds only the typed letter; the row under the cursor is put in
    // r_.key beforehand.
    r_.key = OnItem() ? r_.keys[cur_ - w_.top] : std::string();
    if (Call(kListSeek, k, t)) {
      // A seek may stop at an item with another first letter; the cursor then stays where it is.
      if (matches(t)) GoTo({k, t});
      return;
    }
    // The list cannot seek: step through it from the current item, once
    // around.
    const bool from = OnItem();
    const std::string start = from ? r_.keys[cur_ - w_.top] : std::string();
    k = start;
    if (!from) Call(kListBeforeFirst, k, t);
    // Without a current item the search already begins at the first one, so the end of the list
    // ends it; otherwise it goes on once from the start.
    bool wrapped = !from;
    for (;;) {
      if (!Call(kListNext, k, t)) {
        if (wrapped) return;
        wrapped = true;
        k.clear();
        Call(kListBeforeFirst, k, t);
        continue;
      }
      // Back at the starting item, so no other item begins with the letter. As the search begins
      // after that item, repeating a letter steps through its matches.
      if (from && k == start) return;
      if (matches(t)) {
        GoTo({k, t});
        return;
      }
    }
  }

  void Copy() {
    if (!OnItem()) return;
    std::string key = r_.keys[cur_ - w_.top], text;
    // Copies the whole text, not just the part the window shows.
    if (Call(kListFetch, key, text)) Macros().CopyToClipboard(text);
  }

  // The key loop; returns the key that ends it.
  KeyCode Loop(bool range, bool oneKey) {
    for (;;) {
      scr::ShowPageMarks(r_.moreAbove, r_.moreBelow);
      scr::SetCursorPos(cur_, w_.left);
      KeyCode k = ReadKey();
      bool horizontal = k == key::Left || k == key::Right || k == key::CtrlLeft || k == key::CtrlRight;
      if (!horizontal) ResetOffset();
      switch (k) {
        case key::Up:
        case key::BkSpc:
        case key::BkTab:
          if (cur_ > w_.top) MoveTo(cur_ - 1);
          else if (r_.moreAbove) ScrollBack();
          break;
        case key::Down:
        case ' ':
        case key::Tab:
          if (cur_ < LastRow()) MoveTo(cur_ + 1);
          else if (cur_ == LastRow() && r_.moreBelow) ScrollForward();
          break;
        case key::PgUp:
          if (r_.moreAbove && !r_.keys.empty()) PageUp();
          break;
        case key::PgDn:
          if (r_.moreBelow && !r_.keys.empty()) PageDown();
          break;
        case key::CtrlUp:
          // The first press goes to the top row; a press there shows the page before. PageUp keeps
          // the cursor's row, so MoveTo has to follow it.
          if (cur_ != w_.top) {
            MoveTo(w_.top);
          } else if (r_.moreAbove && !r_.keys.empty()) {
            PageUp();
            MoveTo(w_.top);
          }
          break;
        case key::CtrlDown:
          if (cur_ != LastRow()) {
            MoveTo(LastRow());
          } else if (r_.moreBelow && !r_.keys.empty()) {
            PageDown();
            MoveTo(LastRow());
          }
          break;
        case key::Home:
          MoveTo(w_.top);
          break;
        case key::End:
          MoveTo(LastRow());
          break;
        case key::CtrlHome:
        case key::CtrlPgUp:
          FromFirst();
          break;
        case key::CtrlEnd:
        case key::CtrlPgDn:
          FromLast();
          break;
        case key::Left:
        case key::Right:
        case key::CtrlLeft:
        case key::CtrlRight:
          Horizontal(k);
          break;
        case key::Enter:
        case key::F10:
          // On an empty list or the free row there is nothing to choose. The chime has sounded by
          // then, so one-key mode returns None and the caller does not chime again.
          if (OnItem()) return k;
          Chime();
          if (oneKey) return key::None;
          break;
        case key::Esc:
          return k;
        case key::CtrlPrtSc:
          PrintList(cb_);
          break;
        case key::Copy:
          Copy();
          break;
        default:
          if (key::IsChar(k) && TypeAheadChar(k)) {
            TypeAhead(k);
            break;
          }
          // Other keys, F2 among them, go back to the caller; while a range is being marked they
          // only chime.
          if (!range) return k;
          Chime();
          break;
      }
      // One-key mode returns after a key that moved the cursor too.
      if (oneKey) return k;
    }
  }

  void Finish() {
    w_.lastRow = LastRow();
    w_.currentRow = cur_;
    // Left empty when the cursor is on no item; Around then starts from the first item.
    r_.key = OnItem() ? r_.keys[cur_ - w_.top] : std::string();
  }

  ListWindow& w_;
  ListRows& r_;
  const ListCallback& cb_;
  int height_ = 1, width_ = 1;
  int cur_ = 0;
  bool range_ = false;
};

}  // namespace

bool PlainDestinationEntry(std::string& name) {
  EditState st;
  return EditLine(14, name, false, 17, 40, 14, scr::kAttrWork, false, st);
}

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool NonEmptyFile(const std::string& name) {
  SoftDeviceScope soft;
  PlatformFile f;
  // A file that cannot be opened counts as empty, so PrintList asks nothing before creating it.
  if (!FileOpen(f, name, false)) return false;
  bool nonEmpty = FileLength(f) > 0;
  FileClose(f);
  return nonEmpty;
}

// Writes the text of every item, each ended by CR LF; false when a write
// failed. Esc stops the run.
bool WriteItems(PlatformFile& f, const ListCallback& cb) {
  SoftDeviceScope soft;
  std::string k, t;
  cb(kListBeforeFirst, k, t);
  while (cb(kListNext, k, t)) {
    t += "\r\n";
    if (!FileWrite(f, t)) return false;
    // Tested after the line is written, so Esc ends the output on a whole item. The result is
    // still true, and PrintList treats the shortened output as a success.
    if (CheckEscape()) break;
  }
  return true;
}

}  // namespace

uint8_t FoldUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  // Here é becomes É, while â, which has no capital in this code page, becomes a plain A.
  if (c >= 0x80 && c <= 0xA7) return kUpper80[c - 0x80];
  return c;
}

// The test Navigator makes with OnItem, for callers that hold only the window and the rows.
bool ListOnItem(const ListWindow& window, const ListRows& rows) {
  return window.currentRow >= window.top &&
         window.currentRow < window.top + static_cast<int>(rows.keys.size());
}

KeyCode NavigateList(int mode, ListWindow& window, ListRows& rows, const ListCallback& callback) {
  Navigator nav(window, rows, callback);
  return nav.Run(mode);
}

void PrintList(const ListCallback& callback) {
  // The panel rows and the message rows are put back as they were; a panel
  // opened by the screen beneath stays intact.
  scr::SavedRect saved = scr::SaveRect(12, 0, 24, scr::kCols - 1);
  scr::DrawSeparator(12);
  scr::ClearRows(13, 22, scr::kAttrWork);
  scr::WriteText(scr::kAttrWork, 17, 27, "Destination: ");
  scr::WriteText(scr::kAttrWork, 17, 55, "(LPT1:, LPT2:, filename)");

  const std::string prompt = T("Type a filename or device, then press ◄──┘.  To cancel, press Esc.");
  const std::string failed = T("Printing to this Destination was unsuccessful.  Press Esc to cancel.");
  const std::string exists =
      T("The file already exists.  To replace it, press ◄──┘. To cancel, press Esc.");
  std::string dest = "LPT1:";
  bool showPrompt = true;
  for (;;) {
    if (showPrompt) ShowMessage(prompt);
    // A failure clears this flag for one round, so its message stays on row 24 while the name is
    // entered again.
    showPrompt = true;
    bool entered = Macros().EnterDestination(dest);
    if (!entered) break;
    // A blank name cannot be created and is reported like any such name.
    std::string name = Trim(dest);
    // Device names are sorted out first, so the question about replacing comes up only for a file
    // that already has content.
    if (!name.empty() && DeviceName(name).empty() && NonEmptyFile(name)) {
      if (KeySource* src = GetKeySource()) src->Flush();
      Chime();
      Chime();
      if (!AskContinue(exists)) continue;
    }
    PlatformFile f;
    bool ok;
    {
      SoftDeviceScope soft;
      ok = FileCreate(f, name);
    }
    if (ok) {
      ok = WriteItems(f, callback);
      // FileClose stands first so that the file is closed even when writing failed; a failed close
      // also counts as a failure.
      ok = FileClose(f) && ok;
    }
    if (!ok) {
      ShowMessage(failed);
      Chime();
      showPrompt = false;
      continue;
    }
    break;
  }
  scr::RestoreRect(saved);
}

KeyCode NavigateMenuList(int menu, int& mode, bool& refusalShown, ListWindow& window,
                         ListRows& rows, const ListCallback& callback) {
  for (;;) {
    KeyCode k;
    if (refusalShown) {
      // Reads one key with the refusal still on row 24; the menu line replaces it only after that
      // key.
      k = NavigateList(kListOneKey, window, rows, callback);
      refusalShown = false;
      DrawMenuLine(menu);
      if (k != key::Esc && k != key::F2) {
        if (k == key::Enter || k == key::F10) Chime();
        mode = kListNavigate;
        continue;
      }
    } else {
      DrawMenuLine(menu);
      k = NavigateList(mode, window, rows, callback);
    }
    // Left for the caller's next call: after Esc or F2 other things may have been drawn, so the
    // rows are loaded and drawn again.
    mode = kListRedisplay;
    if (k == key::Esc || k == key::F2) return k;
    Chime();
    // A key that means nothing here chimes, and the list goes on from the rows already on screen.
    mode = kListNavigate;
  }
}
