// The list navigator over a callback: filling, moving, paging, type-ahead,
// horizontal scrolling, range mode, copying and printing a list.
#include "shell/navlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "shellstubs.h"

namespace {

// Zero padding to seven digits makes string order equal numeric order, so the map in MapList keeps
// the items in index order: Key(9) is "0000009" and sorts before Key(10). No key is empty, which
// leaves the empty string free to mean the position before the first item.
std::string Key(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%07d", i);
  return b;
}

// A list kept in an ordered map, counting the callback's calls per operation.
struct MapList {
  // The map's key order is the order of the list. A test may change an item between two runs, and
  // the callback sees the change on its next call.
  std::map<std::string, std::string> items;
  bool canSeek = false;
  // Indexed by the operation code. The callback counts through at(), so a code outside 0 to 5
  // throws instead of writing past the array.
  std::array<int, 6> calls{};
  std::string lastSeek;

  explicit MapList(std::vector<std::string> texts = {}) {
    for (size_t i = 0; i < texts.size(); ++i) items[Key(static_cast<int>(i))] = texts[i];
  }
  // The keys are made in ascending order, so the hint at end() is right each time and no insertion
  // has to search the tree. That keeps the list of 100000 items cheap to build.
  static MapList Numbered(int n) {
    MapList l;
    for (int i = 0; i < n; ++i) {
      char b[16];
      std::snprintf(b, sizeof b, "Item %02d", i);
      l.items.emplace_hint(l.items.end(), Key(i), b);
    }
    return l;
  }
  int Total() const { return calls[0] + calls[1] + calls[2] + calls[3] + calls[4] + calls[5]; }
  void Reset() { calls = {}; }

  // The callback holds a pointer to this MapList, not a copy, so the list must outlive it. Run()
  // makes a new callback for each call, and the counts go on adding up until Reset().
  ListCallback Cb() {
    return [this](int op, std::string& key, std::string& text) -> bool {
      ++calls.at(op);
      switch (op) {
        case kListBeforeFirst:
          // The empty string sorts before all keys, so a following kListNext finds the first item
          // through upper_bound.
          key.clear();
          return true;
        case kListAfterLast:
          // Strings compare their bytes as unsigned, so 0xFF sorts after the digits and a
          // following kListPrev finds the last item.
          key = "\xFF";
          return true;
        case kListPrev: {
          // lower_bound and one step back give the greatest key below the given one, even if that
          // key is not in the map. With 15 erased, Prev from 15 lands on 14. At the start it fails
          // and leaves key and text unchanged.
          auto it = items.lower_bound(key);
          if (it == items.begin()) return false;
          --it;
          key = it->first;
          text = it->second;
          return true;
        }
        case kListNext: {
          // The first key strictly greater than the given one, so a key that has been erased still
          // works as a position: with 15 erased, Next from 15 gives 16.
          auto it = items.upper_bound(key);
          if (it == items.end()) return false;
          key = it->first;
          text = it->second;
          return true;
        }
        case kListFetch: {
          auto it = items.find(key);
          if (it == items.end()) return false;
          text = it->second;
          return true;
        }
        case kListSeek: {
          // A list that cannot seek refuses here, but the call has been counted already. TypeAhead
          // relies on that to see that the seek was asked for in both kinds of list.
          if (!canSeek) return false;
          lastSeek = key;
          for (const auto& [k, t] : items)
            if (!t.empty() && FoldUpper(static_cast<uint8_t>(t[0])) == static_cast<uint8_t>(key[0])) {
              key = k;
              text = t;
              return true;
            }
          // No match: positioned on the last item.
          if (items.empty()) return false;
          // Success is reported although the text does not match, so the navigator has to compare
          // the item itself before it moves. The "q" and "dq" cases of TypeAhead check that it
          // stays where it was.
          key = items.rbegin()->first;
          text = items.rbegin()->second;
          return true;
        }
      }
      return false;
    };
  }
};

struct NavSnapshot {
  scr::Cell cells[scr::kRows][scr::kCols];
  int cursorRow, cursorCol;
};

// Takes a picture of the screen each time a key is asked for. snaps[n] therefore shows the screen
// after the first n keys have been handled and before key n is delivered; snaps[0] is the screen
// before any key, and snaps.back() the one before the last key.
class NavSource : public ScriptKeySource {
 public:
  using ScriptKeySource::ScriptKeySource;
  KeyCode ReadKey(int idleMs) override {
    // The reference is good only until the next emplace_back, which may move the vector's storage;
    // it is not kept beyond this call.
    auto& s = snaps.emplace_back();
    std::memcpy(s.cells, scr::gCells, sizeof s.cells);
    scr::GetCursorPos(s.cursorRow, s.cursorCol);
    return ScriptKeySource::ReadKey(idleMs);
  }
  void Bell() override { ++bells; }
  std::vector<NavSnapshot> snaps;
  int bells = 0;
};

// The count n is in screen cells, not bytes. Each cell is turned from code page 437 into UTF-8, so
// the result can be compared with the literals in this source but may be longer than n bytes.
std::string Text(const scr::Cell (&cells)[scr::kRows][scr::kCols], int row, int col, int n) {
  std::string out;
  for (int c = col; c < col + n; ++c) cp437::AppendUtf8(out, cp437::ToUnicode(cells[row][c].ch));
  return out;
}

// Works on bytes, so it suits plain ASCII items only. A string longer than n is cut to n.
std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// Ten rows, 3 to 12. Column 5 holds the marker, column 6 a blank, and the text fills columns 7 to
// 44, which makes kWidth 44 - 5 - 1 = 38.
constexpr int kTop = 3, kBottom = 12, kLeft = 5, kRight = 44, kWidth = kRight - kLeft - 1;

class NavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::ResetScreen();
    InsertMode = false;
    SetShellServices(nullptr);
    SetKeyboardMacros(&macros_);
    // A background that shows any write outside the window.
    for (int r = 2; r <= 22; ++r) scr::WriteText(7, r, 0, std::string(80, '#'));
    NewList();
  }
  // The key source and the macros belong to the fixture, so the global pointers to them are
  // cleared before the members are destroyed.
  void TearDown() override {
    SetKeySource(nullptr);
    SetKeyboardMacros(nullptr);
  }
  StubMacros macros_;
  // Starts over with a fresh window and no remembered key. The source of the last run is left
  // alone, so its snapshots and bell count can still be read until the next Run().
  void NewList() {
    win = ListWindow{kTop, kBottom, kLeft, kRight, kTop - 1, kTop};
    rows = ListRows{};
  }
  // Each script gets a new source, so snaps and bells start from nothing. References into the
  // snapshots of the run before are dead after this call.
  void Keys(std::string_view script) {
    src = std::make_unique<NavSource>(script, &out);
    SetKeySource(src.get());
  }
  // win and rows are kept from one call to the next, so a test can go on from where the last run
  // stopped. The script must be used up exactly: a navigator that returns too early leaves keys
  // over and fails here, with the script in the message.
  KeyCode Run(int mode, MapList& list, std::string_view script) {
    Keys(script);
    KeyCode k = NavigateList(mode, win, rows, list.Cb());
    EXPECT_EQ(src->Remaining(), 0u) << script;
    return k;
  }
  // The text shown in the window row (without the marker).
  static std::string RowItem(const NavSnapshot& s, int row) { return Text(s.cells, row, kLeft + 2, kWidth); }
  static std::string ScreenItem(int row) { return Text(scr::gCells, row, kLeft + 2, kWidth); }

  ListWindow win;
  ListRows rows;
  std::ostringstream out;
  std::unique_ptr<NavSource> src;
};

TEST_F(NavTest, StartShowsTheFirstPageWithMarkersAndPageMarks) {
  MapList list = MapList::Numbered(30);
  // Gives the screen beneath a mark that differs from the one the list shows, so that the check
  // after the run can tell whether the old mark was put back.
  scr::ShowPageMarks(true, false);
  EXPECT_EQ(Run(kListStart, list, "<Esc>"), key::Esc);
  const NavSnapshot& s = src->snaps[0];
  EXPECT_EQ(Text(s.cells, kTop, 0, 16), "#####■ Item 00  ");
  EXPECT_EQ(Text(s.cells, kTop + 1, 0, 16), "#####_ Item 01  ");
  EXPECT_EQ(Text(s.cells, kBottom, 0, 16), "#####_ Item 09  ");
  EXPECT_EQ(Text(s.cells, kBottom + 1, 0, 8), "########");
  // The attribute covers the row from the marker column to the right edge, while the columns on
  // either side keep the background's attribute 7.
  for (int c = kLeft; c <= kRight; ++c) {
    EXPECT_EQ(s.cells[kTop][c].attr, scr::kAttrCurrent) << c;
    EXPECT_EQ(s.cells[kTop + 1][c].attr, scr::kAttrWork) << c;
  }
  EXPECT_EQ(s.cells[kTop][kLeft - 1].attr, 7);
  EXPECT_EQ(s.cells[kTop][kRight + 1].attr, 7);
  EXPECT_EQ(s.cells[kTop][kRight + 1].ch, '#');
  EXPECT_EQ(Text(s.cells, 0, 72, 7), "  Pg ↓ ");
  EXPECT_EQ(s.cursorRow, kTop);
  EXPECT_EQ(s.cursorCol, kLeft);
  // The marks of the screen beneath come back.
  EXPECT_EQ(Text(scr::gCells, 0, 72, 7), "  Pg ↑ ");
  EXPECT_EQ(rows.key, Key(0));
  EXPECT_EQ(win.lastRow, kBottom);
  EXPECT_EQ(win.currentRow, kTop);
  // Only the rows shown were fetched, plus one look beyond the last.
  EXPECT_EQ(list.calls[kListBeforeFirst], 1);
  // Ten calls fill rows 3 to 12, and the eleventh only finds out whether more follows. Together
  // with the one kListBeforeFirst this gives the total of 12.
  EXPECT_EQ(list.calls[kListNext], 11);
  EXPECT_EQ(list.Total(), 12);
}

TEST_F(NavTest, MovingAndPaging) {
  struct Case {
    int items;
    const char* keys;
    KeyCode end;
    // Item numbers, not screen rows: the item the cursor ends on and the item in the top row. The
    // expected row follows as kTop + current - top, so for 21 and 20 the cursor is in the second
    // row.
    int current, top;
  } cases[] = {
      {30, "<Down><Down><Enter>", key::Enter, 2, 0},
      {30, "<Down><Down><F10>", key::F10, 2, 0},
      {30, "<Space><Tab><BkSpc><Enter>", key::Enter, 1, 0},
      {30, "<Up><BkTab><Enter>", key::Enter, 0, 0},  // nothing above
      {30, "<End><Enter>", key::Enter, 9, 0},
      {30, "<End><Down><Enter>", key::Enter, 10, 1},
      {30, "<End><Down><Down><Up><Up><Up><Enter>", key::Enter, 8, 2},
      {30, "<End><Home><Enter>", key::Enter, 0, 0},
      {30, "<PgDn><Enter>", key::Enter, 10, 10},
      {30, "<PgDn><Up><Enter>", key::Enter, 9, 9},
      {30, "<PgDn><PgUp><Enter>", key::Enter, 0, 0},
      {30, "<PgDn><PgDn><PgDn><Enter>", key::Enter, 20, 20},
      {30, "<Down><Down><PgDn><PgDn><PgUp><Enter>", key::Enter, 12, 10},
      {30, "<End><Down><Down><Down><PgUp><Enter>", key::Enter, 9, 0},  // short page at the start
      {25, "<Down><PgDn><PgDn><Enter>", key::Enter, 21, 20},           // short page at the end
      {25, "<PgDn><PgDn><End><Down><Enter>", key::Enter, 24, 20},
      {30, "<Ctrl-End><Enter>", key::Enter, 29, 20},
      {30, "<Ctrl-PgDn><Ctrl-Home><Enter>", key::Enter, 0, 0},
      {30, "<Ctrl-End><Ctrl-PgUp><Enter>", key::Enter, 0, 0},
      {5, "<Ctrl-End><Enter>", key::Enter, 4, 0},
      {30, "<Ctrl-Down><Enter>", key::Enter, 9, 0},
      {30, "<Ctrl-Down><Ctrl-Down><Enter>", key::Enter, 19, 10},
      {30, "<Ctrl-End><Ctrl-Up><Enter>", key::Enter, 20, 20},
      {30, "<Ctrl-End><Ctrl-Up><Ctrl-Up><Enter>", key::Enter, 10, 10},
      {30, "<Down><Esc>", key::Esc, 1, 0},
      // Keys the navigator does not handle end it and go to the caller.
      {30, "<Down><F2>", key::F2, 1, 0},
      {30, "<Del>", key::Del, 0, 0},
      {30, "<Ctrl-A>", key::CtrlA, 0, 0},
  };
  for (const auto& c : cases) {
    MapList list = MapList::Numbered(c.items);
    NewList();
    // Paging keeps the cursor's row where it can. With 25 items, Down and two PgDn go from item 1
    // to 11 to 21, with 20 at the top, although that last page holds only five items.
    EXPECT_EQ(Run(kListStart, list, c.keys), c.end) << c.keys;
    EXPECT_EQ(rows.key, Key(c.current)) << c.keys;
    // This has to be an ASSERT, because front() on an empty vector in the next check would be
    // undefined.
    ASSERT_FALSE(rows.keys.empty());
    EXPECT_EQ(rows.keys.front(), Key(c.top)) << c.keys;
    EXPECT_EQ(win.currentRow, kTop + c.current - c.top) << c.keys;
    // The screen agrees with the keys.
    EXPECT_EQ(ScreenItem(win.currentRow), Pad(list.items[rows.key], kWidth)) << c.keys;
    EXPECT_EQ(ScreenItem(kTop), Pad(list.items[rows.keys.front()], kWidth)) << c.keys;
    EXPECT_EQ(src->bells, 0) << c.keys;
  }
}

TEST_F(NavTest, OneRowScrollMovesTheWindowAndFetchesOneItem) {
  MapList list = MapList::Numbered(30);
  // End puts the cursor on item 9 in the bottom row without scrolling, so the next Down must
  // scroll by one. The counts are cleared afterwards to leave the first fill out.
  Run(kListStart, list, "<End><Esc>");
  list.Reset();
  Run(kListNavigate, list, "<Down><Esc>");
  // The new item and one look beyond it; nothing redrawn from the callback.
  EXPECT_EQ(list.calls[kListNext], 2);
  EXPECT_EQ(list.Total(), 2);
  // The screen after Down and before Esc. Items 1 to 10 are in the window, so row r shows item r -
  // kTop + 1.
  const NavSnapshot& s = src->snaps[1];
  for (int r = kTop; r <= kBottom; ++r) {
    char want[16];
    std::snprintf(want, sizeof want, " Item %02d", r - kTop + 1);
    EXPECT_EQ(Text(s.cells, r, kLeft, 9), (r == kBottom ? "■" : "_") + std::string(want)) << r;
  }
  // The row that was current has moved up by one and must have lost its highlight on the way.
  EXPECT_EQ(s.cells[kBottom - 1][kLeft + 2].attr, scr::kAttrWork);
  EXPECT_EQ(s.cells[kBottom][kLeft + 2].attr, scr::kAttrCurrent);
  EXPECT_EQ(Text(s.cells, 0, 72, 7), "  Pg ↕ ");
  EXPECT_EQ(Text(s.cells, kTop, 0, 5), "#####");

  list.Reset();
  // Home only moves the cursor to item 1 in the top row and needs no call. Up fetches item 0, and
  // the second kListPrev fails, which is how moreAbove becomes false.
  Run(kListNavigate, list, "<Home><Up><Esc>");
  EXPECT_EQ(list.calls[kListPrev], 2);
  EXPECT_EQ(list.Total(), 2);
  EXPECT_EQ(rows.key, Key(0));
  EXPECT_EQ(ScreenItem(kTop), Pad("Item 00", kWidth));
  EXPECT_EQ(ScreenItem(kBottom), Pad("Item 09", kWidth));
  EXPECT_TRUE(rows.moreBelow);
  EXPECT_FALSE(rows.moreAbove);
}

TEST_F(NavTest, LongListCostsOnlyTheRowsShown) {
  MapList list = MapList::Numbered(100000);
  // The first fill, two pages down and the jump to the end make four fills. The jump must fill
  // backwards from the end, because stepping there would cost about 100000 calls.
  EXPECT_EQ(Run(kListStart, list, "<PgDn><PgDn><Ctrl-End><Enter>"), key::Enter);
  EXPECT_EQ(rows.key, Key(99999));
  EXPECT_EQ(rows.keys.front(), Key(99990));
  EXPECT_EQ(win.currentRow, kBottom);
  // Four fills of ten rows, each with a look beyond.
  EXPECT_LE(list.Total(), 4 * 12);
  EXPECT_EQ(Text(src->snaps.back().cells, 0, 72, 7), "  Pg ↑ ");
  list.Reset();
  Run(kListNavigate, list, "<Ctrl-Home><Enter>");
  EXPECT_EQ(rows.key, Key(0));
  EXPECT_LE(list.Total(), 12);
}

TEST_F(NavTest, EmptyList) {
  MapList list;
  for (int mode : {kListStart, kListRedisplay, kListRange}) {
    NewList();
    // Each movement, the typed letter and the horizontal scroll must do nothing on an empty list.
    // Only Esc ends the run, since Enter and F10 have no item to return.
    EXPECT_EQ(Run(mode, list, "<Enter><Down><Up><PgDn><PgUp><Ctrl-End><Ctrl-Home><Right>x<F10><Esc>"), key::Esc);
    EXPECT_EQ(src->bells, 2) << mode;  // Enter and F10 on no item
    EXPECT_TRUE(rows.key.empty());
    EXPECT_TRUE(rows.keys.empty());
    EXPECT_EQ(win.lastRow, kTop - 1);
    // The 38 text columns and the two marker columns are blank, so the background has been cleared
    // although there was nothing to show.
    for (int r = kTop; r <= kBottom; ++r) EXPECT_EQ(Text(scr::gCells, r, kLeft, kWidth + 2), Pad("", kWidth + 2));
  }
  // Adding a row reads no key, hence the empty script, and returns key::Up. On an empty list the
  // blank row is the top one.
  EXPECT_EQ(Run(kListAddRow, list, ""), key::Up);
  EXPECT_EQ(win.currentRow, kTop);
  // In one-key mode a refused Enter cannot wait for another key, so the call returns key::None
  // after the chime.
  EXPECT_EQ(Run(kListOneKey, list, "<Enter>"), key::None);
  EXPECT_EQ(src->bells, 1);
}

TEST_F(NavTest, TypeAhead) {
  const std::vector<std::string> texts = {
      "Banana", "cherry", "Cider", "date", "apple", T("ébène"), T("Éclair"), T("ñandu"), "zebra",
      T("äpfel"), T("Ärger")};
  // Stepping goes on from the current item; a seek finds the first match.
  struct Case {
    const char* keys;
    // Indexes into texts. For "ccc" stepping goes to 1, then 2, then wraps round to 1, while a
    // seek starts from the top each time and stays on 1. In "zA" the A passes over both words with
    // Ä and finds "apple" at 4.
    int stepped, sought;
  } cases[] = {
      {"c", 1, 1},  {"cc", 2, 1},  {"ccc", 1, 1}, {"C", 1, 1},   {"q", 0, 0},   {"dq", 3, 3},
      {"b", 0, 0},  {"é", 5, 5},   {"éé", 6, 5},  {"É", 5, 5},   {"ñ", 7, 7},   {"Ñ", 7, 7},
      {"dâ", 4, 4}, {"ä", 9, 9},   {"ää", 10, 9}, {"zA", 4, 4},  {"1", 0, 0},
  };
  for (bool seek : {false, true}) {
    for (const auto& c : cases) {
      MapList list(texts);
      list.canSeek = seek;
      NewList();
      std::string keys = std::string(c.keys) + "<Enter>";
      EXPECT_EQ(Run(kListStart, list, keys), key::Enter);
      EXPECT_EQ(rows.key, Key(seek ? c.sought : c.stepped)) << c.keys << " seek " << seek;
      // The seek is asked first for every typed character.
      EXPECT_EQ(list.calls[kListSeek], static_cast<int>(src->snaps.size()) - 1) << c.keys;
      // A character that matches nothing leaves the cursor in place without a chime.
      EXPECT_EQ(src->bells, 0);
    }
  }
  // The typed character reaches the seek in upper case, and a seeking list is
  // not stepped through.
  MapList list(texts);
  list.canSeek = true;
  NewList();
  Run(kListStart, list, "<Esc>");
  // Clears the counts of the first fill, so that the zero kListNext calls expected below speak for
  // the search alone.
  list.Reset();
  Run(kListNavigate, list, "c<Esc>");
  EXPECT_EQ(list.lastSeek, "C");
  EXPECT_EQ(list.calls[kListNext], 0);
  EXPECT_EQ(rows.key, Key(1));
}

TEST_F(NavTest, TypeAheadOutsideTheWindowRefillsFromTheItem) {
  MapList list = MapList::Numbered(40);
  list.items[Key(25)] = "Zebra";
  Run(kListStart, list, "z<Enter>");
  EXPECT_EQ(rows.key, Key(25));
  // The found item becomes the top row of a new window, with items 25 to 34 of 40 shown, so there
  // is more in both directions.
  EXPECT_EQ(rows.keys.front(), Key(25));
  EXPECT_EQ(win.currentRow, kTop);
  EXPECT_TRUE(rows.moreAbove);
  EXPECT_TRUE(rows.moreBelow);
  // Not found: nothing moves, and the search stops after one round.
  list.Reset();
  Run(kListNavigate, list, "q<Enter>");
  EXPECT_EQ(rows.key, Key(25));
  // One full round from item 25 takes 14 steps to item 39, one that fails at the end, and 26 from
  // item 0 back to 25, which makes 41.
  EXPECT_LE(list.calls[kListNext], 41);
}

TEST_F(NavTest, HorizontalScrollOfLongItems) {
  std::string longText;
  while (longText.size() < 255) longText += "0123456789";
  // The loop stops at 260 characters, and this cuts the text to the 255 the expected offsets are
  // based on.
  longText.resize(255);
  MapList list({longText, "short", longText});
  struct Case {
    const char* keys;
    // The first text column expected at the left edge. The largest is 255 - 38 = 217: five
    // Ctrl-Right reach 190, the sixth would give 228 and stops at 217, and the seventh changes
    // nothing. Ctrl-Left then goes back to 179.
    int offset;
  } cases[] = {
      {"<Right>", 1},
      {"<Right><Right><Left>", 1},
      {"<Left>", 0},
      {"<Ctrl-Right>", kWidth},
      {"<Ctrl-Right><Left>", kWidth - 1},
      {"<Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right>", 255 - kWidth},
      {"<Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Right><Ctrl-Left>",
       255 - 2 * kWidth},
  };
  for (const auto& c : cases) {
    NewList();
    Run(kListStart, list, std::string(c.keys) + "<Esc>");
    // The snapshot was taken before Esc was read, so it still shows the scrolled row. The live
    // screen, looked at next, shows it after Esc.
    EXPECT_EQ(RowItem(src->snaps.back(), kTop), longText.substr(c.offset, kWidth)) << c.keys;
    // The next key puts the row back at offset 0.
    EXPECT_EQ(ScreenItem(kTop), longText.substr(0, kWidth)) << c.keys;
    EXPECT_EQ(rows.offset, 0);
  }
  // Moving away redraws the row unscrolled; a short item does not scroll.
  NewList();
  Run(kListStart, list, "<Right><Down><Right><Esc>");
  EXPECT_EQ(RowItem(src->snaps.back(), kTop), longText.substr(0, kWidth));
  EXPECT_EQ(RowItem(src->snaps.back(), kTop + 1), Pad("short", kWidth));
}

TEST_F(NavTest, RangeMode) {
  MapList list = MapList::Numbered(30);
  Run(kListStart, list, "<Down><Down><Esc>");
  // Setting the anchor takes the current key, here item 2, and returns without reading a key.
  EXPECT_EQ(Run(kListSetAnchor, list, ""), key::Up);
  EXPECT_EQ(rows.anchor, Key(2));
  // Other keys chime in range mode instead of ending it.
  EXPECT_EQ(Run(kListRange, list, "<Down><Down><F2><Del><Enter>"), key::Enter);
  EXPECT_EQ(src->bells, 2);
  const NavSnapshot& s = src->snaps.back();
  for (int r = kTop; r <= kBottom; ++r) {
    // The anchor and the current item both belong to the range, so items 2 to 4 are marked. The
    // current row has the range attribute too and is told apart only by its marker.
    bool in = r >= kTop + 2 && r <= kTop + 4;
    EXPECT_EQ(s.cells[r][kLeft + 2].attr, in ? scr::kAttrRange : scr::kAttrWork) << r;
  }
  EXPECT_EQ(Text(s.cells, kTop + 4, kLeft, 1), "■");
  EXPECT_EQ(rows.key, Key(4));
  // Above the anchor, and with the anchor scrolled out of the window.
  Run(kListRange, list, "<Home><Ctrl-End><Esc>");
  const NavSnapshot& t = src->snaps.back();
  for (int r = kTop; r <= kBottom; ++r) EXPECT_EQ(t.cells[r][kLeft + 2].attr, scr::kAttrRange) << r;
  // Now the cursor is on item 0, above the anchor, and the range runs the other way, over items 0
  // to 2.
  Run(kListRange, list, "<Ctrl-Home><Esc>");
  const NavSnapshot& u = src->snaps.back();
  for (int r = kTop; r <= kBottom; ++r)
    EXPECT_EQ(u.cells[r][kLeft + 2].attr, r <= kTop + 2 ? scr::kAttrRange : scr::kAttrWork) << r;
}

TEST_F(NavTest, AddRowAndRedisplayAroundTheNewItem) {
  MapList small = MapList::Numbered(3);
  Run(kListStart, small, "<Esc>");
  EXPECT_EQ(Run(kListAddRow, small, ""), key::Up);
  EXPECT_EQ(win.currentRow, kTop + 3);
  // lastRow stays on the last real item while the cursor is one row below it. The blank row has no
  // key, which is why Enter chimes there and Up returns to item 2.
  EXPECT_EQ(win.lastRow, kTop + 2);
  EXPECT_TRUE(rows.key.empty());
  EXPECT_EQ(Run(kListNavigate, small, "<Enter><Up><Enter>"), key::Enter);
  EXPECT_EQ(src->bells, 1);
  EXPECT_EQ(rows.key, Key(2));

  MapList list = MapList::Numbered(30);
  NewList();
  Run(kListStart, list, "<Esc>");
  Run(kListAddRow, list, "");
  EXPECT_EQ(win.currentRow, kBottom);
  // The window keeps its bottom row for the new item, so only nine items, 21 to 29, fit above it.
  EXPECT_EQ(rows.keys.front(), Key(21));
  EXPECT_EQ(rows.keys.back(), Key(29));
  EXPECT_EQ(ScreenItem(kBottom), Pad("", kWidth));
  EXPECT_TRUE(rows.moreAbove);
  // The caller adds the item, then redisplays around it.
  list.items[Key(30)] = "New";
  // The cursor row is still kBottom from the call before, so redisplaying around key 30 puts the
  // nine items before it above and the new one in the row kept for it.
  rows.key = Key(30);
  Run(kListRedisplay, list, "<Esc>");
  EXPECT_EQ(win.currentRow, kBottom);
  EXPECT_EQ(rows.keys.front(), Key(21));
  EXPECT_EQ(ScreenItem(kBottom), Pad("New", kWidth));
}

TEST_F(NavTest, RedisplayAroundTheCurrentKey) {
  MapList list = MapList::Numbered(30);
  struct Case {
    // Redisplay tries to keep the item in its row: item 15 in the fourth row gives 15 - 3 = 12 at
    // the top. The other cases are those where the list has too few items on one side or the key
    // is gone.
    int key, row;  // current key and row before
    bool erase;
    int current, top;
  } cases[] = {
      {15, kTop + 3, false, 15, 12},
      {15, kTop + 3, true, 16, 12},  // gone: its neighbour
      {1, kTop + 5, false, 1, 0},    // near the start
      {28, kTop, false, 28, 20},     // near the end: the window is filled from above
  };
  for (const auto& c : cases) {
    // A copy for each case, so the item erased in one is still there for the next.
    MapList l = list;
    if (c.erase) l.items.erase(Key(c.key));
    NewList();
    rows.key = Key(c.key);
    win.currentRow = c.row;
    Run(kListRedisplay, l, "<Esc>");
    EXPECT_EQ(rows.key, Key(c.current)) << c.key;
    EXPECT_EQ(rows.keys.front(), Key(c.top)) << c.key;
    EXPECT_EQ(static_cast<int>(rows.keys.size()), kBottom - kTop + 1);
    EXPECT_EQ(ScreenItem(win.currentRow), Pad(l.items[rows.key], kWidth));
  }
}

TEST_F(NavTest, NavigateWithoutRefillAndOneKey) {
  MapList list = MapList::Numbered(30);
  Run(kListStart, list, "<Esc>");
  list.Reset();
  EXPECT_EQ(Run(kListNavigate, list, "<Down><Down><Enter>"), key::Enter);
  // Moving inside the window uses the rows already read and makes no call at all.
  EXPECT_EQ(list.Total(), 0);
  EXPECT_EQ(rows.key, Key(2));
  // One-key mode carries out the key first and then returns it, so the cursor is on item 3 when
  // the caller gets key::Down.
  EXPECT_EQ(Run(kListOneKey, list, "<Down>"), key::Down);
  EXPECT_EQ(rows.key, Key(3));
  EXPECT_EQ(Run(kListOneKey, list, "<F2>"), key::F2);
  EXPECT_EQ(rows.key, Key(3));
}

// At namespace scope, so the lambda that stores the copied text needs no capture.
std::string gClipboard;

TEST_F(NavTest, CopyToClipboard) {
  std::string longText(255, 'x');
  // The last character differs, so the comparison fails if only the 38 visible columns, or one
  // character too few, are copied.
  longText[254] = 'y';
  MapList list({"first", longText});
  gClipboard.clear();
  macros_.copyToClipboard = [](std::string_view t) { gClipboard = std::string(t); };
  EXPECT_EQ(Run(kListStart, list, "<Down><0x105><Esc>"), key::Esc);
  EXPECT_EQ(gClipboard, longText);
  // Without a clipboard the key does nothing.
  macros_.copyToClipboard = nullptr;
  EXPECT_EQ(Run(kListStart, list, "<0x105><Esc>"), key::Esc);
}

// Runs each test in a temporary directory of its own, so relative names such as out.txt are made
// there and disappear with it.
class PrintTest : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    saved_ = std::filesystem::current_path();
    // mkdtemp writes the final name into this array, so it must be writable and cannot be a
    // pointer to a literal.
    char tmpl[] = "/tmp/navprintXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The directory is left before it is removed, so the process does not stay in a directory that
    // no longer exists.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
    unsetenv("CORVELLA_LPT1");
    unsetenv("CORVELLA_LPT2");
    NavTest::TearDown();
  }
  // Binary mode keeps the "\r\n" line ends visible to the comparison. A file that does not exist
  // reads as an empty string.
  static std::string Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The stream is a temporary, so the file is closed and its content written out by the end of the
  // statement, before the navigator looks at it.
  static void Write(const std::string& name, const std::string& s) {
    std::ofstream(name, std::ios::binary) << s;
  }
  std::filesystem::path saved_, dir_;
};

TEST_F(PrintTest, ToAFile) {
  MapList list = MapList::Numbered(3);
  list.items[Key(1)] = std::string(255, 'w');
  EXPECT_EQ(Run(kListStart, list, "<Down><Ctrl-PrtSc><Ctrl-Del>out.txt<Enter><Esc>"), key::Esc);
  EXPECT_EQ(Read("out.txt"), "Item 00\r\n" + std::string(255, 'w') + "\r\nItem 02\r\n");
  // The panel while entering the destination.
  const NavSnapshot& p = src->snaps[2];
  EXPECT_EQ(Text(p.cells, 12, 0, 3), "───");
  EXPECT_EQ(Text(p.cells, 17, 27, 13), "Destination: ");
  EXPECT_EQ(Text(p.cells, 17, 40, 14), "LPT1:·········");
  EXPECT_EQ(Text(p.cells, 17, 55, 24), "(LPT1:, LPT2:, filename)");
  EXPECT_NE(Text(p.cells, 24, 0, 80).find(" Type a filename or device, then press ◄──┘.  To cancel, press Esc. "),
            std::string::npos);
  EXPECT_EQ(p.cursorRow, 17);
  EXPECT_EQ(p.cursorCol, 40);
  // Afterwards the list and message rows are as before.
  const NavSnapshot& before = src->snaps[1];
  const NavSnapshot& after = src->snaps.back();
  // The panel starts at row 12, which is also the last row of the list, so both the list and the
  // rows beneath it have to be restored.
  for (int r = 12; r <= 24; ++r)
    for (int c = 0; c < 80; ++c) EXPECT_EQ(after.cells[r][c], before.cells[r][c]) << r << "," << c;
  EXPECT_EQ(rows.key, Key(1));
  EXPECT_EQ(src->bells, 0);
}

TEST_F(PrintTest, AnExistingFileIsReplacedOnlyWhenConfirmed) {
  MapList list = MapList::Numbered(2);
  Write("out.txt", "old");
  // Esc at the question goes back to the destination; Esc there cancels.
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>out.txt<Enter><Esc><Esc><Esc>");
  EXPECT_EQ(Read("out.txt"), "old");
  EXPECT_EQ(src->bells, 2);
  const auto& snaps = src->snaps;
  ASSERT_EQ(snaps.size(), 13u);
  EXPECT_NE(Text(snaps[10].cells, 24, 0, 80)
                .find("The file already exists.  To replace it, press ◄──┘. To cancel, press Esc."),
            std::string::npos);
  EXPECT_EQ(Text(snaps[11].cells, 17, 40, 7), "out.txt");  // back in the prompt

  NewList();
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>out.txt<Enter><Enter><Esc>");
  EXPECT_EQ(Read("out.txt"), "Item 00\r\nItem 01\r\n");
  // An empty file is replaced without asking.
  Write("empty.txt", "");
  NewList();
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>empty.txt<Enter><Esc>");
  EXPECT_EQ(Read("empty.txt"), "Item 00\r\nItem 01\r\n");
  // Counts the last run only, since each run has its own source.
  EXPECT_EQ(src->bells, 0);
}

TEST_F(PrintTest, ADestinationThatCannotBeCreatedStaysInThePrompt) {
  MapList list = MapList::Numbered(2);
  const std::string failed = "Printing to this Destination was unsuccessful.  Press Esc to cancel.";
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>nodir/x.txt<Enter><Ctrl-Del>ok.txt<Enter><Esc>");
  EXPECT_EQ(src->bells, 1);
  // Ctrl-PrtSc, Ctrl-Del, the eleven characters of the name and Enter are keys 0 to 13. The
  // refused name stays in the field to be corrected, and Ctrl-Del clears it for the second try.
  const NavSnapshot& s = src->snaps[14];  // back in the prompt after the failure
  EXPECT_NE(Text(s.cells, 24, 0, 80).find(failed), std::string::npos);
  EXPECT_EQ(Text(s.cells, 17, 40, 14), "nodir/x.txt···");
  EXPECT_EQ(Read("ok.txt"), "Item 00\r\nItem 01\r\n");
  EXPECT_FALSE(std::filesystem::exists("nodir"));

  // A write that fails (a full device) is reported the same way.
  if (std::filesystem::exists("/dev/full")) {
    NewList();
    Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>/dev/full<Enter><Esc><Esc>");
    EXPECT_EQ(src->bells, 1);
    EXPECT_NE(Text(src->snaps[12].cells, 24, 0, 80).find(failed), std::string::npos);
  }

  // A blank destination is refused the same way.
  NewList();
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del><Enter><Esc><Esc>");
  EXPECT_EQ(src->bells, 1);
  EXPECT_NE(Text(src->snaps[3].cells, 24, 0, 80).find(failed), std::string::npos);

  // Esc after the failure cancels; nothing is written.
  NewList();
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>nodir/x.txt<Enter><Esc><Esc>");
  EXPECT_EQ(src->bells, 1);
  EXPECT_EQ(ScreenItem(kTop), Pad("Item 00", kWidth));
}

TEST_F(PrintTest, PrinterPorts) {
  MapList list = MapList::Numbered(2);
  // The variable holds a shell command that gets the printout on its standard input. The relative
  // file name lands in the test's own directory.
  setenv("CORVELLA_LPT1", "cat > lpt1.out", 1);
  Run(kListStart, list, "<Ctrl-PrtSc><Enter><Esc>");
  // Read straight after the run, so the command must have finished before the navigator returns.
  EXPECT_EQ(Read("lpt1.out"), "Item 00\r\nItem 01\r\n");
  EXPECT_EQ(src->bells, 0);

  // LPT2: without a command of its own falls back to lp on PATH; with no lp
  // to be found the print is unsuccessful.
  const char* path = getenv("PATH");
  // Copied, because the pointer from getenv may not survive the setenv that follows.
  std::string oldPath = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  unsetenv("CORVELLA_LPT2");
  NewList();
  Run(kListStart, list, "<Ctrl-PrtSc><Ctrl-Del>lpt2:<Enter><Esc><Esc>");
  // Put back before the checks, since PATH belongs to the whole process and later tests share it.
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(src->bells, 1);
  EXPECT_NE(Text(src->snaps[8].cells, 24, 0, 80).find("unsuccessful"), std::string::npos);
}

TEST_F(PrintTest, APanelOfTheScreenBeneathSurvives) {
  MapList list = MapList::Numbered(2);
  // Row 15 lies inside the area the print panel covers. The text is written before OpenPanel(), so
  // only the outer panel's saved screen can bring it back.
  scr::WriteText(3, 15, 0, "beneath");
  scr::OpenPanel();
  // Opens and cancels the print panel while another one is open. If the navigator overwrote the
  // outer panel's saved rows, ClosePanel() would not restore the text.
  Run(kListStart, list, "<Ctrl-PrtSc><Esc><Esc>");
  scr::ClosePanel();
  EXPECT_EQ(Text(scr::gCells, 15, 0, 7), "beneath");
}

}  // namespace
