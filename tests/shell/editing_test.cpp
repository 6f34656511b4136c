// The line editor: keys, scrolling, insert and overwrite, digits only.
#include "shell/editing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "shell/shellservices.h"

namespace {

struct EditSnapshot {
  std::string row;            // row 5 as text
  std::vector<uint8_t> attrs; // row 5 attributes
  int cursorCol;
};

class EditSource : public ScriptKeySource {
 public:
  using ScriptKeySource::ScriptKeySource;
  KeyCode ReadKey(int idleMs) override {
    EditSnapshot s;
    s.row = scr::RowText(5);
    for (int c = 0; c < scr::kCols; ++c) s.attrs.push_back(scr::gCells[5][c].attr);
    int r;
    scr::GetCursorPos(r, s.cursorCol);
    snaps.push_back(s);
    return ScriptKeySource::ReadKey(idleMs);
  }
  void Bell() override { ++bells; }
  std::vector<EditSnapshot> snaps;
  int bells = 0;
};

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::ResetScreen();
    InsertMode = false;
    SetShellServices(nullptr);
    SetKeyboardMacros(nullptr);
  }
  void TearDown() override {
    SetKeySource(nullptr);
    InsertMode = false;
  }
  void Keys(std::string_view script) {
    src = std::make_unique<EditSource>(script, &out);
    SetKeySource(src.get());
  }
  std::ostringstream out;
  std::unique_ptr<EditSource> src;
};

std::string Dots(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "·";
  return s;
}

TEST_F(EditTest, KeysOfTheEditor) {
  struct Case {
    int maxlen, width;
    bool insert;
    const char* text;
    const char* keys;
    const char* result;
  } cases[] = {
      {10, 10, false, "", "abc<Enter>", "abc"},
      {10, 10, false, "abcd", "xy<Enter>", "xycd"},                       // overwrite
      {10, 10, true, "abcd", "xy<Enter>", "xyabcd"},                      // insert
      {10, 10, false, "ab", "<End><Right><Right>x<Enter>", "ab  x"},      // past the end: blanks
      {10, 10, true, "ab", "<Right><Right><Right><Right>x<Enter>", "ab  x"},
      {5, 5, true, "abcde", "<Home>X<Enter>", "Xabcd"},                   // full text loses its last
      {5, 5, true, "abcde", "<End>X<Enter>", "abcdX"},
      {5, 5, false, "abcde", "<End><BkSpc>X<Enter>", "abcdX"},           // BkSpc on the last column
      {5, 5, false, "abcde", "<End><BkSpc><BkSpc><Enter>", "abc"},
      {10, 10, false, "abcd", "<Right><Right><BkSpc><Enter>", "a cd"},    // overwrite: a blank
      {10, 10, true, "abcd", "<Right><Right><BkSpc><Enter>", "acd"},      // insert: deleted
      {10, 10, false, "abcd", "<End><BkSpc><Enter>", "abc"},              // at the end: deleted
      {10, 10, false, "abcd", "<BkSpc><Enter>", "abcd"},                  // first column: nothing
      {10, 10, false, "ab", "<End><Right><Right><BkSpc><Enter>", "ab"},   // beyond the end: nothing
      {10, 10, false, "abcd", "<Del><Enter>", "bcd"},
      {10, 10, false, "abcd", "<End><Del><Enter>", "abcd"},
      {10, 10, false, "abcd", "<Right><Ctrl-Del><Enter>", "a"},
      {10, 10, false, "abcd", "<End>x<Home>y<Enter>", "ybcdx"},
      {10, 10, false, "abcd", "<End>x<BkTab>y<Enter>", "ybcdx"},
      {10, 10, false, "abcd", "<Tab>x<Enter>", "xbcd"},                   // Tab ignored
      {10, 10, false, "abcd", "<Right><Left><Left>x<Enter>", "xbcd"},
      // Scrolling: maxlen 20 in a window of 5.
      {20, 5, false, "abcdefghijklmnop", "<Ctrl-Right>X<Enter>", "abcdXfghijklmnop"},
      {20, 5, false, "abcdefghijklmnop", "<Ctrl-Right><Ctrl-Right>X<Enter>", "abcdefghiXklmnop"},
      {20, 5, false, "abcdefghijklmnop", "<Ctrl-Right><Ctrl-Right><Ctrl-Left>X<Enter>", "abcdeXghijklmnop"},
      {20, 5, false, "abcdefghijklmnop",
       "<Ctrl-Right><Ctrl-Right><Ctrl-Left><Ctrl-Left>X<Enter>", "Xbcdefghijklmnop"},
      {20, 5, false, "abcdefghijklmnop", "<End>X<Enter>", "abcdefghijklmnopX"},
      {20, 5, false, "abcdefghijklmnop", "<End><Left><Left><Left><Left><Left>X<Enter>",
       "abcdefghijkXmnop"},
      {20, 5, false, "abcdefghijklmnop", "<Right><Right><Right><Right><Right><Right>X<Enter>",
       "abcdefXhijklmnop"},
      {20, 5, false, "abcdefghijklmnopqrst", "<End>X<Enter>", "abcdefghijklmnopqrsX"},
      // A window wider than the text can be: the cursor stops at the last position.
      {3, 10, false, "", "<Right><Right><Right><Right><Right>xy<Enter>", "  y"},
      // A text longer than its maximum is cut to it.
      {3, 3, false, "abcdef", "<Enter>", "abc"},
  };
  for (const auto& c : cases) {
    InsertMode = c.insert;
    Keys(c.keys);
    std::string text = T(c.text);
    EditState st;
    EXPECT_TRUE(EditLine(c.maxlen, text, false, 5, 10, c.width, 3, false, st)) << c.keys;
    EXPECT_EQ(text, c.result) << c.text << " " << c.keys;
    EXPECT_LE(static_cast<int>(text.size()), c.maxlen);
    EXPECT_EQ(src->bells, 0) << c.keys;
  }
}

TEST_F(EditTest, EndingKeys) {
  struct Case {
    const char* keys;
    bool allowF2;
    bool result;
    KeyCode last;
    int bells;
  } cases[] = {
      {"x<Enter>", false, true, key::Enter, 0},
      {"x<F10>", false, true, key::F10, 0},
      {"x<Esc>", false, false, key::Esc, 0},
      {"x<F2>", true, false, key::F2, 0},
      {"x<F2><Esc>", false, false, key::Esc, 1},          // F2 refused: chime, still editing
      {"<F3><Ctrl-A><PgDn><Esc>", false, false, key::Esc, 3},  // keys above 255 chime
  };
  for (const auto& c : cases) {
    Keys(c.keys);
    std::string text = "ab";
    EditState st;
    EXPECT_EQ(EditLine(10, text, false, 5, 10, 10, 3, c.allowF2, st), c.result) << c.keys;
    EXPECT_EQ(gLastEditKey, c.last) << c.keys;
    EXPECT_EQ(src->bells, c.bells) << c.keys;
    EXPECT_EQ(src->Remaining(), 0u);
  }
  // The text is changed in place even when Esc ends the edit.
  Keys("z<Esc>");
  std::string text = "ab";
  EXPECT_FALSE(EditText(10, text, 5, 10, 10));
  EXPECT_EQ(text, "zb");
}

TEST_F(EditTest, WindowWhileEditingAndAfter) {
  scr::WriteText(3, 5, 0, std::string(80, '#'));
  Keys("abcdefgh<Enter>");
  std::string text;
  EditState st;
  EXPECT_TRUE(EditLine(20, text, false, 5, 10, 5, 3, false, st));
  ASSERT_EQ(src->snaps.size(), 9u);
  // Fresh: the window is all padding, bright, cursor on the first column.
  EXPECT_EQ(src->snaps[0].row, std::string(10, '#') + Dots(5) + std::string(65, '#'));
  EXPECT_EQ(src->snaps[0].cursorCol, 10);
  for (int c = 10; c < 15; ++c) EXPECT_EQ(src->snaps[0].attrs[c], 11) << c;
  EXPECT_EQ(src->snaps[0].attrs[9], 3);
  EXPECT_EQ(src->snaps[0].attrs[15], 3);
  // After five characters the window scrolls one to the right.
  EXPECT_EQ(src->snaps[5].row.substr(10, 6), "bcde" + Dots(1));
  EXPECT_EQ(src->snaps[5].cursorCol, 14);
  EXPECT_EQ(src->snaps[8].row.substr(10, 6), "efgh" + Dots(1));
  // Ended: unscrolled, in the base attribute, no padding.
  EXPECT_EQ(scr::RowText(5), std::string(10, '#') + "abcde" + std::string(65, '#'));
  for (int c = 10; c < 15; ++c) EXPECT_EQ(scr::gCells[5][c].attr, 3);
  EXPECT_EQ(st.scroll, 0);
  EXPECT_EQ(text, "abcdefgh");

  // F2 leaves the window as drawn and the state for resuming.
  Keys("<End><F2>");
  st = {};
  EXPECT_FALSE(EditLine(20, text, false, 5, 10, 5, 3, true, st));
  EXPECT_EQ(scr::RowText(5).substr(10, 6), "efgh" + Dots(1));
  EXPECT_EQ(st.scroll, 4);
  EXPECT_EQ(st.cursor, 14);
  Keys("X<Enter>");
  EXPECT_TRUE(EditLine(20, text, false, 5, 10, 5, 3, true, st));
  EXPECT_EQ(text, "abcdefghX");
}

TEST_F(EditTest, DigitsOnly) {
  Keys("1a-2 +3.x<Enter>");
  std::string text;
  EXPECT_TRUE(EditDigits(6, text, 5, 10));
  EXPECT_EQ(text, "12 3");
  EXPECT_EQ(src->bells, 0);
  // The window is maxlen wide.
  Keys("123456789<Enter>");
  text.clear();
  EXPECT_TRUE(EditDigits(4, text, 5, 10));
  EXPECT_EQ(text, "1239");
}

TEST_F(EditTest, LongestText) {
  const std::string full(255, 'a');
  for (bool insert : {false, true}) {
    InsertMode = insert;
    Keys("<End>x<Ctrl-Right><Ctrl-Right>y<End><BkSpc><Home><Ctrl-Left>z<Enter>");
    std::string text = full;
    EditState st;
    EXPECT_TRUE(EditLine(255, text, false, 5, 0, 80, 3, false, st));
    EXPECT_EQ(text.size(), insert ? 255u : 254u);
    EXPECT_EQ(text[0], 'z');
  }
}

}  // namespace
