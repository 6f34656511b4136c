// Menu table, menu line geometry and the menu driver's keys.
#include "shell/menudrvr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "shellstubs.h"

namespace {

// Screen state at the moment a key was read.
struct Snapshot {
  scr::Cell cells[scr::kRows][scr::kCols];
  int cursorRow, cursorCol;
  bool insideMenu;
};

class RecordingSource : public ScriptKeySource {
 public:
  using ScriptKeySource::ScriptKeySource;
  KeyCode ReadKey(int idleMs) override {
    auto& s = snaps.emplace_back();
    std::memcpy(s.cells, scr::gCells, sizeof s.cells);
    scr::GetCursorPos(s.cursorRow, s.cursorCol);
    s.insideMenu = gInsideMenu;
    return ScriptKeySource::ReadKey(idleMs);
  }
  void Bell() override { ++bells; }
  std::vector<Snapshot> snaps;
  int bells = 0;
};

std::string RowOf(const Snapshot& s, int row) {
  std::string out;
  int last = scr::kCols - 1;
  while (last >= 0 && s.cells[row][last].ch == ' ') --last;
  for (int c = 0; c <= last; ++c) cp437::AppendUtf8(out, cp437::ToUnicode(s.cells[row][c].ch));
  return out;
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::ResetScreen();
    InsertMode = false;
    gInsideMenu = false;
    SetShellServices(nullptr);
    SetKeyboardMacros(&macros_);
  }
  void TearDown() override {
    SetKeySource(nullptr);
    SetKeyboardMacros(nullptr);
  }
  StubMacros macros_;
  void Keys(std::string_view script) {
    src = std::make_unique<RecordingSource>(script, &out);
    SetKeySource(src.get());
  }
  // What a screen does on F2: opens its menu.
  int ScreenWithMenu(int n) {
    KeyCode k = ReadKey();
    EXPECT_EQ(k, key::F2);
    return Menu(n);
  }
  std::ostringstream out;
  std::unique_ptr<RecordingSource> src;
};

TEST(MenuTable, NumbersAndItemsAsStored) {
  EXPECT_EQ(kMenuCount, 59);
  struct Case {
    int menu, item;
    const char* text;
  } cases[] = {
      {0, 1, "Gray "},       {0, 9, "Red"},          {0, 14, "Yellow"},
      {5, 1, "Find"},        {5, 9, "Zoom"},         {8, 7, "Override"},
      {15, 1, "Ascending (↑)"}, {15, 2, "Descending (↓)"}, {23, 6, "dBASE III/IV"},
      {24, 9, "Delete"},     {30, 1, "Copy of this layout"}, {32, 6, "Time"},
      {41, 4, "Stop recording"}, {48, 6, "Override"}, {55, 4, "Change direction"},
      {58, 2, "Return to base file"},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuItemText(c.menu, c.item), T(c.text)) << c.menu << "/" << c.item;
  int counts[] = {14, 1, 2, 3, 1, 9, 5, 6, 7, 1, 5, 6, 2, 2, 4, 2, 2, 4, 2, 4, 2, 2, 2, 7, 9, 1, 3, 4, 2, 5,
                  3, 5, 6, 3, 4, 5, 4, 2, 3, 2, 5, 4, 1, 2, 2, 0, 0, 5, 6, 2, 3, 3, 1, 1, 0, 4, 2, 1, 2};
  for (int n = 0; n < kMenuCount; ++n) {
    EXPECT_EQ(MenuItemCount(n), counts[n]) << n;
    for (const auto& item : MenuItems(n)) EXPECT_LE(item.size(), 21u) << n;
  }
  EXPECT_EQ(MenuItemCount(59), 0);
  EXPECT_EQ(MenuItemCount(-1), 0);
  EXPECT_EQ(MenuItemText(5, 0), "");
  EXPECT_EQ(MenuItemText(5, 10), "");
}

TEST(MenuGeometry, PrefixFollowsTheWidth) {
  struct Case {
    std::vector<std::string> items;
    const char* prefix;
  } cases[] = {
      // 4 x (16 + 4) = 80: exactly fits with the four-character prefix.
      {{std::string(16, 'a'), std::string(16, 'b'), std::string(16, 'c'), std::string(16, 'd')}, "  _ "},
      // one column more
      {{std::string(17, 'a'), std::string(16, 'b'), std::string(16, 'c'), std::string(16, 'd')}, " _ "},
      // 10 x (5 + 4) - 10 = 80
      {std::vector<std::string>(10, "abcde"), " _ "},
      {{"abcdef", "abcde", "abcde", "abcde", "abcde", "abcde", "abcde", "abcde", "abcde", "abcde"}, " _"},
      {{}, "  _ "},
      // a single item of the longest text a value can have
      {{std::string(255, 'x')}, " _"},
  };
  for (const auto& c : cases) {
    MenuLineLayout l = LayoutMenuLine(c.items);
    EXPECT_EQ(l.prefix, c.prefix);
    int col = 0;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(l.itemColumns[i], col);
      EXPECT_EQ(l.markerColumns[i], col + (l.prefix == "  _ " ? 2 : 1));
      col += static_cast<int>(l.prefix.size() + c.items[i].size());
    }
  }
}

TEST_F(MenuTest, DrawMenuLineShowsEveryItemUnselected) {
  scr::WriteText(3, 24, 0, std::string(80, 'x'));
  DrawMenuLine(5);  // 81 columns with the long prefix: " _ " is used
  EXPECT_EQ(scr::RowText(24), " _ Find _ Add _ Modify _ Remove _ Sort _ Output _ Layout _ Define _ Zoom");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(scr::gCells[24][c].attr, scr::kAttrFrame) << c;
  DrawMenuLine(24);  // too wide even for " _ "
  EXPECT_EQ(scr::RowText(24),
            " _Move _Include _Erase _Reshape _Highlight _Format _Partition _Create _Delete");
  DrawMenuLine(21);
  EXPECT_EQ(scr::RowText(24), "  _ Yes  _ No");
  for (int n : {45, 46, 54}) {
    DrawMenuLine(n);
    EXPECT_EQ(scr::RowText(24), "") << n;
  }
}

TEST_F(MenuTest, SelectedItemIsMarkedAndBright) {
  Keys("<Right><Enter>");
  EXPECT_EQ(Menu(21), 2);
  ASSERT_EQ(src->snaps.size(), 2u);
  const Snapshot& first = src->snaps[0];
  EXPECT_EQ(RowOf(first, 24), "  ■ Yes  _ No");
  EXPECT_TRUE(first.insideMenu);
  EXPECT_EQ(first.cursorRow, 24);
  EXPECT_EQ(first.cursorCol, 2);
  // Marker, blank and text of the selected item in 14, the rest in 6.
  for (int c = 0; c < 13; ++c)
    EXPECT_EQ(first.cells[24][c].attr, c >= 2 && c <= 6 ? scr::kAttrMessage : scr::kAttrFrame) << c;
  const Snapshot& second = src->snaps[1];
  EXPECT_EQ(RowOf(second, 24), "  _ Yes  ■ No");
  EXPECT_EQ(second.cursorCol, 9);
  for (int c = 0; c < 13; ++c)
    EXPECT_EQ(second.cells[24][c].attr, c >= 9 && c <= 12 ? scr::kAttrMessage : scr::kAttrFrame) << c;
  // Closed: row 24 cleared, the inside-a-menu state back.
  EXPECT_EQ(scr::RowText(24), "");
  EXPECT_FALSE(gInsideMenu);
}

TEST_F(MenuTest, SelectionKeys) {
  struct Case {
    int menu;
    const char* keys;
    int choice;
  } cases[] = {
      {5, "<Enter>", 1},
      {5, "<F10>", 1},
      {5, "<Keypad+>", 1},
      {5, "<Esc>", 0},
      {5, "<Right><Space><Tab><Enter>", 4},
      {5, "<Left><Enter>", 9},                  // wraps from the first to the last
      {5, "<End><Right><Enter>", 1},            // and back
      {5, "<End><BkSpc><BkTab><Enter>", 7},
      {5, "<End><Home><Enter>", 1},
      {5, "<F3><Up><Down><Del><Ctrl-A><Enter>", 1},  // other keys are ignored
      {5, "m<Enter>", 3},
      {5, "M<Enter>", 3},
      {5, "x<Enter>", 1},                       // no item: selection unchanged
      {5, "r<End>x<Enter>", 9},
      {32, "t<Enter>", 6},                      // from the item after the selected one
      {32, "tt<Enter>", 1},                     // same letter again: the next one, wrapping
      {27, "uuu<Enter>", 3},
      {23, "d<Enter>", 3},
      {23, "dd<Enter>", 4},                     // "DIF": upper and lower case match
      {23, "ddd<Enter>", 6},
      {45, "<Right><Left><End>x<Enter>", 0},    // empty menus choose nothing
      {54, "<Esc>", 0},
  };
  for (const auto& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(Menu(c.menu), c.choice) << c.menu << " " << c.keys;
    EXPECT_EQ(src->Remaining(), 0u) << c.keys;
  }
}

TEST_F(MenuTest, AltLetterOpensAndChooses) {
  struct Case {
    int menu;
    const char* keys;
    int choice;
    size_t keysRead;  // reads from the keyboard, F2 included
  } cases[] = {
      {5, "<Alt-M>", 3, 1},            // one item with M: chosen at once
      {5, "<Alt-F>", 1, 1},            // the first item itself
      {27, "<Alt-U><Enter>", 3, 2},    // two items with U: open on the first
      {27, "<Alt-U><Right><Enter>", 4, 3},
      {32, "<Alt-T><Enter>", 1, 2},    // first letter of item 1: the search starts there
      {5, "<Alt-Q><Right><Enter>", 2, 3},  // no item: open on item 1
  };
  for (const auto& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(ScreenWithMenu(c.menu), c.choice) << c.keys;
    EXPECT_EQ(src->snaps.size(), c.keysRead) << c.keys;
    EXPECT_FALSE(AltLetterPending());
  }
}

// Alt-letter pressed while a menu is already open: F2 is passed over, the
// letter searches from the item after the selected one, then the choose code.
TEST_F(MenuTest, AltLetterInsideAnOpenMenu) {
  struct Case {
    int menu;
    const char* keys;
    int choice;
  } cases[] = {
      {5, "<Right><Alt-M>", 3},        // one item with M: chosen at once
      {5, "<Alt-F>", 1},               // wraps round to the first item
      {27, "<Alt-U><Enter>", 3},       // two items with U: stays open on the first
      {27, "<End><Alt-U><Enter>", 3},  // wrapping from the last
      {27, "<Alt-U><Alt-U><Enter>", 4},
      {5, "<Alt-Q><Right><Enter>", 2},  // no item: nothing moves, the menu stays open
  };
  for (const auto& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(Menu(c.menu), c.choice) << c.menu << " " << c.keys;
    EXPECT_EQ(src->Remaining(), 0u) << c.keys;
    EXPECT_FALSE(AltLetterPending());
  }
}

TEST_F(MenuTest, ColourMenuHasTwoRows) {
  Keys("<Down><Enter>");
  EXPECT_EQ(Menu(0), 8);
  const Snapshot& s = src->snaps[0];
  EXPECT_EQ(RowOf(s, 23), "  ■ Gray   _ Red  _ Purple  _ Blue  _ Sky blue  _ Green  _ Brown");
  EXPECT_EQ(RowOf(s, 24), "  _ White  _ Red  _ Purple  _ Blue  _ Sky blue  _ Green  _ Yellow");
  EXPECT_EQ(RowOf(src->snaps[1], 24).rfind("  ■ White  _ Red", 0), 0u);
  // Closed: row 23 is the separator again, row 24 cleared.
  std::string separator;
  for (int i = 0; i < 80; ++i) separator += "─";
  EXPECT_EQ(scr::RowText(23), separator);
  EXPECT_EQ(scr::RowText(24), "");

  struct Case {
    const char* keys;
    int choice;
  } cases[] = {
      {"<Up><Enter>", 1},               // already on the first row
      {"<Down><Down><Enter>", 8},
      {"<Down><Right><Up><Enter>", 2},
      {"<End><Up><Enter>", 7},
      {"<Left><Enter>", 14},
      {"r<Enter>", 2},
      {"rr<Enter>", 9},
      {"y<Enter>", 14},
      {"<Esc>", 0},
  };
  for (const auto& c : cases) {
    Keys(c.keys);
    EXPECT_EQ(Menu(0), c.choice) << c.keys;
  }
}

std::vector<std::pair<int, int>> gRecorded;
int gPlayback = -1;

TEST_F(MenuTest, MacroPlaybackAndRecording) {
  gRecorded.clear();
  macros_.recordChoice = [](int menu, int choice) { gRecorded.push_back({menu, choice}); };
  Keys("<Right><Enter><Esc>");
  EXPECT_EQ(Menu(31), 2);
  EXPECT_EQ(Menu(12), 0);
  EXPECT_EQ(gRecorded, (std::vector<std::pair<int, int>>{{31, 2}, {12, 0}}));

  // Playback: no menu is shown and no key is read.
  gPlayback = 3;
  macros_.playbackChoice = [](int menu, int& choice) {
    choice = gPlayback;
    return true;
  };
  Keys("");
  scr::WriteText(6, 24, 0, "keep");
  EXPECT_EQ(Menu(5), 3);
  EXPECT_EQ(scr::RowText(24), "keep");
  EXPECT_TRUE(src->snaps.empty());
  // A stored choice the menu does not have is no choice.
  gPlayback = 99;
  EXPECT_EQ(Menu(21), 0);
  gPlayback = -2;
  EXPECT_EQ(Menu(21), 0);
}

TEST_F(MenuTest, InsideMenuStateNests) {
  gInsideMenu = true;
  Keys("<Enter>");
  EXPECT_EQ(Menu(1), 1);
  EXPECT_TRUE(gInsideMenu);
  gInsideMenu = false;
  Keys("<Esc>");
  EXPECT_EQ(Menu(1), 0);
  EXPECT_FALSE(gInsideMenu);
  // An abort or the end of a script inside a menu restores it too.
  Keys("");
  EXPECT_THROW(Menu(1), ScriptExhausted);
  EXPECT_FALSE(gInsideMenu);
}

}  // namespace
