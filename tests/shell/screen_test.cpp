// Screen buffer, message layout, clipped writes, inverse rule and panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {

// Calls the scr drawing routines and the message functions directly, then reads the result back
// from the shared cell grid scr::gCells or, as UTF-8 text without trailing blanks, from
// scr::RowText. The tests share the grid, the view origin and the monochrome flag as globals, so
// the fixture resets them before each test. Where a routine looks at the keyboard, the test
// installs a local key script and takes it out again before the script is destroyed. The last test
// watches the writes themselves through an observer and compares the announced cells with those
// that really changed.
class ScreenTest : public ::testing::Test {
 protected:
  // Several tests leave the origin or the monochrome flag changed. Without this reset an origin of
  // {10, 20} would shift the clipped writes of the next test in the same process.
  void SetUp() override {
    scr::ResetScreen();
    scr::ViewOrigin = {};
    scr::gMonochrome = false;
  }
};

// A message gets one blank on each side and starts at column 3, but moves left when it would pass
// column 79. For 77 characters the text is 79 wide, so it starts at 80 - 79 = 1. From 79
// characters on there is no room for both blanks, and column 0 is the limit.
TEST_F(ScreenTest, MessageLayout) {
  struct Case {
    int length;
    int col;
    int written;
  } cases[] = {
      {70, 3, 72},  // both blanks added, starts at column 3
      {77, 1, 79},  // 77 + 2 = 79 would end in 81 from column 3
      {78, 0, 80},  // both added blanks, column 0
      {79, 0, 80},  // one blank added only
      {80, 0, 80},
      {95, 0, 80},  // cut to 80
  };
  for (const auto& c : cases) {
    std::string s(c.length, 'x');
    MessageLayout m = LayoutMessage(s);
    EXPECT_EQ(m.col, c.col) << c.length;
    EXPECT_EQ(static_cast<int>(m.text.size()), c.written) << c.length;
    EXPECT_EQ(m.col + static_cast<int>(m.text.size()) <= 80, true);
  }
  // Leading and trailing blanks are stripped before the layout.
  MessageLayout m = LayoutMessage("   abc  ");
  EXPECT_EQ(m.text, " abc ");
  EXPECT_EQ(m.col, 3);
}

TEST_F(ScreenTest, ShowMessageAndEmptyMessageClear) {
  ShowMessage("Hello");
  // Four blanks come before the text: three from the start column 3 and one added by the layout.
  // The added blank already has the message attribute 14, while the rest of the row stays 6.
  EXPECT_EQ(scr::RowText(24), "    Hello");
  EXPECT_EQ(scr::gCells[24][4].attr, 14);
  EXPECT_EQ(scr::gCells[24][0].attr, 6);
  ShowMessage("");
  EXPECT_EQ(scr::RowText(24), "");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(scr::gCells[24][c].attr, 6);
  ShowNote("Note");
  // The rfind from position 0 is a test for the start of the string: a note is set into the rule,
  // which still shows at the left edge.
  EXPECT_EQ(scr::RowText(23).rfind("───", 0), 0u);
  EXPECT_NE(scr::RowText(23).find("Note"), std::string::npos);
  ShowNote("");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(scr::gCells[23][c].ch, 196);
}

// A clipped write maps a layout position to screen row = row - origin row + 1 and screen column =
// column - origin column - 1. Only the part that lands on rows 2 to 22 and columns 0 to 79 is
// drawn.
TEST_F(ScreenTest, ClippedWrites) {
  // With origin (0, 0) layout row 1 is screen row 2 and layout column 1 is column 0.
  scr::WriteTextClipped(3, 1, 1, "abc");
  EXPECT_EQ(scr::RowText(2), "abc");
  // First character left of column 0: only the visible tail.
  scr::WriteTextClipped(3, 2, -1, "wxyz");
  // Layout column -1 is screen column -2, so w and x are dropped and y lands on column 0.
  EXPECT_EQ(scr::RowText(3), "yz");
  // Entirely left of column 0: nothing.
  scr::WriteTextClipped(3, 4, -5, "abc");
  EXPECT_EQ(scr::RowText(5), "");
  // Beyond column 79 is cut.
  scr::WriteTextClipped(3, 5, 79, "abcd");
  EXPECT_EQ(scr::RowText(6), std::string(78, ' ') + "ab");
  // Rows that land on 1 or 23 draw nothing.
  scr::ViewOrigin = {1, 0};
  scr::WriteTextClipped(3, 1, 1, "top");  // screen row 1
  EXPECT_EQ(scr::gCells[1][0].ch, ' ');
  scr::WriteTextClipped(3, 23, 1, "bottom");  // screen row 23
  EXPECT_EQ(scr::gCells[23][0].ch, ' ');
  scr::PaintAttrClipped(0x70, 2, 1, 3);  // screen row 2
  // The origin row is 1 now, so layout row 2 is screen row 2. The three painted cells are columns
  // 0 to 2, and column 3 keeps its attribute.
  EXPECT_EQ(scr::gCells[2][0].attr, 0x70);
  EXPECT_EQ(scr::gCells[2][3].attr, 3);
}

TEST_F(ScreenTest, InverseRule) {
  EXPECT_EQ(scr::Invert(0x03), 0x30);
  // In colour the whole low half moves up and bit 3 also stays below: 0xE0 + 0x08 = 0xE8.
  EXPECT_EQ(scr::Invert(0x0E), 0xE8);  // bit 3 stays in the foreground
  EXPECT_EQ(scr::Uninvert(0x30), 0x03);
  EXPECT_EQ(scr::Uninvert(0xE8), 0x0E);
  EXPECT_TRUE(scr::IsInverted(0x30));
  EXPECT_FALSE(scr::IsInverted(0x03));
  scr::gMonochrome = true;
  // On monochrome only the three low bits move up, so 0x0F gives 0x70 + 0x08 = 0x78 and not 0xF8.
  EXPECT_EQ(scr::Invert(0x0F), 0x78);
  EXPECT_EQ(scr::Invert(0x07), 0x70);
}

TEST_F(ScreenTest, HighlightRectInvertsInsideRestoresOutside) {
  scr::ClearRows(2, 22, 3);
  scr::HighlightRect(5, 10, 3, 2);  // corners in any order
  EXPECT_EQ(scr::gCells[3][2].attr, 0x30);
  EXPECT_EQ(scr::gCells[5][10].attr, 0x30);
  EXPECT_EQ(scr::gCells[6][10].attr, 3);
  // Each call states the whole highlight. The cell at (3, 2) is now outside and gets its old
  // attribute back, while (4, 4) lies in both rectangles and must not be inverted a second time.
  scr::HighlightRect(4, 4, 4, 4);
  EXPECT_EQ(scr::gCells[3][2].attr, 3);
  EXPECT_EQ(scr::gCells[4][4].attr, 0x30);
}

TEST_F(ScreenTest, HighlightRectSkippedWhileArrowWaits) {
  scr::ClearRows(2, 22, 3);
  ScriptKeySource keys("<+Down>");
  SetKeySource(&keys);
  // The script's key is still unread at this point, so the call returns with row 2 at attribute 3
  // instead of 0x30.
  scr::HighlightRect(2, 0, 2, 5);
  EXPECT_EQ(scr::gCells[2][0].attr, 3);
  SetKeySource(nullptr);
}

// Panels nest like a stack: each close brings back what the latest open covered, so the first
// close shows the outer panel's text and the second the original row.
TEST_F(ScreenTest, PanelSavesAndRestores) {
  scr::WriteText(3, 15, 0, "underneath");
  scr::OpenPanel();
  EXPECT_EQ(scr::gCells[12][0].ch, 196);
  EXPECT_EQ(scr::RowText(15), "");
  scr::WriteText(3, 15, 0, "panel");
  scr::OpenPanel();  // a panel over a panel
  scr::WriteText(3, 15, 0, "inner");
  scr::ClosePanel();
  EXPECT_EQ(scr::RowText(15), "panel");
  scr::ClosePanel();
  EXPECT_EQ(scr::RowText(15), "underneath");
  EXPECT_EQ(scr::RowText(12), "");
  scr::ClosePanel();  // none open: nothing
  EXPECT_EQ(scr::RowText(15), "underneath");
}

TEST_F(ScreenTest, ScrollUpAndDown) {
  // Rows 2 to 5 hold a to d. Scrolling up by one leaves b, c, d and a blank row; scrolling down by
  // two then puts b and c on rows 4 and 5. A count of 0 clears the whole window.
  for (int r = 2; r <= 5; ++r) scr::WriteText(3, r, 0, std::string(1, static_cast<char>('a' + r - 2)));
  scr::ClearWindow(1, 2, 0, 5, 79, 3);
  EXPECT_EQ(scr::RowText(2), "b");
  EXPECT_EQ(scr::RowText(4), "d");
  EXPECT_EQ(scr::RowText(5), "");
  scr::ClearWindowDown(2, 2, 0, 5, 79, 3);
  EXPECT_EQ(scr::RowText(2), "");
  EXPECT_EQ(scr::RowText(4), "b");
  scr::ClearWindow(0, 2, 0, 5, 79, 3);
  EXPECT_EQ(scr::RowText(4), "");
}

TEST_F(ScreenTest, FrameTitleAndPageMarks) {
  scr::DrawFrame("Browse");
  EXPECT_EQ(scr::gCells[0][37].ch, 'B');
  EXPECT_EQ(scr::gCells[0][0].attr, 6);
  EXPECT_EQ(scr::gCells[1][0].ch, 196);
  EXPECT_EQ(scr::gCells[23][79].ch, 196);
  EXPECT_EQ(scr::gCells[24][0].attr, 6);
  EXPECT_EQ(scr::gCells[5][0].attr, 3);
  scr::ShowPageMarks(true, true);
  EXPECT_EQ(scr::gCells[0][77].ch, 0x12);
  // The saved marks are the state with both directions set, so restoring them draws 0x12 again
  // over the 0x19 of the call between.
  scr::PageMarks saved = scr::SavePageMarks();
  scr::ShowPageMarks(false, true);
  EXPECT_EQ(scr::gCells[0][77].ch, 0x19);
  scr::RestorePageMarks(saved);
  EXPECT_EQ(scr::gCells[0][77].ch, 0x12);
  scr::ShowBusy(true);
  EXPECT_EQ(scr::gCells[0][79].ch, 7);
  scr::ShowBusy(false);
  EXPECT_EQ(scr::gCells[0][79].ch, ' ');
}

// The layout rule on the screen: columns, attributes, and the other line kept.
TEST_F(ScreenTest, MessageOnTheScreen) {
  struct Case {
    int length;
    int firstChar;  // column of the message's first character
  } cases[] = {{70, 4}, {78, 1}, {80, 0}, {85, 0}};
  for (const auto& c : cases) {
    std::string s(c.length, 'x');
    ShowMessage(s);
    int shown = std::min(c.length, 80);
    for (int col = 0; col < 80; ++col) {
      bool inText = col >= c.firstChar && col < c.firstChar + shown;
      EXPECT_EQ(scr::gCells[24][col].ch, inText ? 'x' : ' ') << c.length << " col " << col;
    }
    // Attribute 14 from the layout's start (the added blank) to its end.
    int start = c.length >= 79 ? 0 : c.firstChar - 1;
    EXPECT_EQ(scr::gCells[24][start].attr, 14) << c.length;
    // With 78 or more characters the layout starts at column 0 and has no cell to its left. Only
    // the 70-character case gets here, with start 3.
    if (start > 0) {
      EXPECT_EQ(scr::gCells[24][start - 1].attr, 6) << c.length;
    }
  }
  // A shorter message leaves nothing of a longer one.
  ShowMessage("short");
  EXPECT_EQ(scr::RowText(24), "    short");
  EXPECT_EQ(scr::gCells[24][40].attr, 6);

  // The message line and the note line are cleared each on its own.
  ShowNote("note stays");
  ShowMessage("message");
  // The position is counted in bytes, and each rule glyph takes three bytes in UTF-8, so the text
  // begins at byte 9.
  EXPECT_EQ(scr::RowText(23).find(" note stays "), 3u * 3);  // after three separator glyphs
  ShowNote("new note");
  EXPECT_EQ(scr::RowText(24), "    message");
  ShowMessage("");
  EXPECT_NE(scr::RowText(23).find("new note"), std::string::npos);
  ShowNote("   ");  // blanks only: the plain separator
  EXPECT_EQ(scr::RowText(23), cp437::ToUtf8(std::string(80, '\xc4')));
}

// The cursor stands four columns past the first free one, but no further than column 79. Ten
// characters fill columns 4 to 13, which gives 14 + 4 = 18; 78 characters start at column 1 and
// would give 83, so 79 is used.
TEST_F(ScreenTest, AskContinuePutsTheCursorFourColumnsAfterTheText) {
  struct Case {
    int length;
    int col;
  } cases[] = {{10, 4 + 10 + 4}, {70, 78}, {71, 79}, {78, 79}, {90, 79}};
  for (const auto& c : cases) {
    ScriptKeySource keys("<Enter>");
    SetKeySource(&keys);
    ShowNote("a note");
    EXPECT_TRUE(AskContinue(std::string(c.length, 'q')));
    int row, col;
    scr::GetCursorPos(row, col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, c.col) << c.length;
    EXPECT_EQ(scr::RowText(23), cp437::ToUtf8(std::string(80, '\xc4')));  // note cleared
    SetKeySource(nullptr);
  }
}

TEST_F(ScreenTest, PageMarkTexts) {
  struct Case {
    bool above, below;
    const char* text;
  } cases[] = {{false, false, "       "}, {false, true, "  Pg ↓ "}, {true, false, "  Pg ↑ "},
               {true, true, "  Pg ↕ "}};
  for (const auto& c : cases) {
    // The filler covers columns 70 to 79, so the checks on 71 and 79 show that the marks write
    // exactly columns 72 to 78, blanks included when there is nothing to scroll to.
    scr::WriteText(3, 0, 70, "##########");
    scr::ShowPageMarks(c.above, c.below);
    std::string shown;
    for (int col = 72; col <= 78; ++col) {
      shown += static_cast<char>(scr::gCells[0][col].ch);
      EXPECT_EQ(scr::gCells[0][col].attr, 6);
    }
    EXPECT_EQ(cp437::ToUtf8(shown), c.text);
    EXPECT_EQ(scr::gCells[0][71].ch, '#');
    EXPECT_EQ(scr::gCells[0][79].ch, '#');
    scr::PageMarks m = scr::SavePageMarks();
    EXPECT_EQ(m.above, c.above);
    EXPECT_EQ(m.below, c.below);
  }
}

TEST_F(ScreenTest, DrawFrameCoversEveryRow) {
  // Filling the screen with a foreign character and attribute makes a cell that DrawFrame skips
  // show up in the comparison.
  for (int r = 0; r < 25; ++r) scr::WriteText(0x47, r, 0, std::string(80, 'z'));
  scr::DrawFrame("Define");
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(scr::gCells[0][c].attr, 6);
    EXPECT_EQ(scr::gCells[1][c], (scr::Cell{196, 6}));
    EXPECT_EQ(scr::gCells[23][c], (scr::Cell{196, 6}));
    EXPECT_EQ(scr::gCells[24][c], (scr::Cell{' ', 6}));
    for (int r = 2; r <= 22; ++r) ASSERT_EQ(scr::gCells[r][c], (scr::Cell{' ', 3}));
  }
  EXPECT_EQ(scr::RowText(0), std::string(37, ' ') + "Define");  // (80 - 6) div 2
  scr::DrawFrame("Odd");
  // The shorter title must also wipe the longer one: Define filled columns 37 to 42, Odd only 38
  // to 40.
  EXPECT_EQ(scr::RowText(0), std::string(38, ' ') + "Odd");  // (80 - 3) div 2
}

TEST_F(ScreenTest, ClippedWritesFollowTheOrigin) {
  scr::ClearRows(2, 22, 3);
  scr::ViewOrigin = {10, 20};
  // Layout (11, 21) is screen (2, 0); (32, 21) would be row 23.
  scr::WriteTextClipped(0x1E, 11, 21, "corner");
  EXPECT_EQ(scr::RowText(2), "corner");
  scr::WriteTextClipped(0x1E, 32, 21, "below");
  scr::WriteTextClipped(0x1E, 10, 21, "above");
  EXPECT_EQ(scr::RowText(23), "");
  EXPECT_EQ(scr::RowText(1), "");
  // Starting at layout column 18 (screen -3): the first three are cut.
  scr::WriteTextClipped(0x1E, 12, 18, "abcdef");
  EXPECT_EQ(scr::RowText(3), "def");
  EXPECT_EQ(scr::gCells[3][0].attr, 0x1E);
  scr::WriteCharsClipped(12, 19, "XYZ");  // characters only, the attribute kept
  // Layout column 19 is screen column -2, so X and Y are cut and Z replaces the d, leaving ef
  // beside it.
  EXPECT_EQ(scr::RowText(3), "Zef");
  EXPECT_EQ(scr::gCells[3][0].attr, 0x1E);
  scr::PaintAttrClipped(0x70, 12, 17, 6);  // columns -4 .. 1
  EXPECT_EQ(scr::gCells[3][1].attr, 0x70);
  EXPECT_EQ(scr::gCells[3][2].attr, 0x1E);
  scr::PaintAttrClipped(0x70, 13, 10, 5);  // entirely left: nothing
  EXPECT_EQ(scr::gCells[4][0].attr, 3);
  scr::WriteTextClipped(0x1E, 13, 99, "abcdef");  // screen column 78
  EXPECT_EQ(scr::RowText(4), std::string(78, ' ') + "ab");
}

TEST_F(ScreenTest, HighlightOnMonochrome) {
  scr::gMonochrome = true;
  scr::ClearRows(2, 22, 7);
  scr::PaintAttr(0x0F, 2, 0, 1);
  scr::HighlightRect(2, 0, 2, 1);
  EXPECT_EQ(scr::gCells[2][0].attr, 0x78);  // bright kept
  EXPECT_EQ(scr::gCells[2][1].attr, 0x70);
  scr::HighlightRect(3, 0, 3, 0);
  // Bit 3 stayed in 0x78, which is how the bright 0x0F can be told from the plain 0x07 when the
  // highlight moves away.
  EXPECT_EQ(scr::gCells[2][0].attr, 0x0F);
  EXPECT_EQ(scr::gCells[2][1].attr, 0x07);
  EXPECT_EQ(scr::gCells[3][0].attr, 0x70);
  // Rows outside the work area are never touched.
  scr::HighlightRect(0, 0, 24, 79);
  // The rectangle spans the full screen, but the highlight is held to rows 2 to 22, so the rows of
  // the rules keep attribute 3.
  EXPECT_EQ(scr::gCells[1][0].attr, 3);
  EXPECT_EQ(scr::gCells[23][0].attr, 3);
  EXPECT_EQ(scr::gCells[22][79].attr, 0x70);
}

}  // namespace

namespace {

// Every cell a routine changes is announced to the write observer before and after.
bool gBefore[25][80], gAfter[25][80];

TEST_F(ScreenTest, WriteObserverSeesEveryChangedCell) {
  struct Marks : scr::ScreenWriteObserver {
    // Registering in the constructor and removing in the destructor also clears the observer when
    // a failed ASSERT leaves the test early; otherwise later tests would call a dead object.
    Marks() { scr::SetWriteObserver(this); }
    ~Marks() override { scr::SetWriteObserver(nullptr); }
    void Before(int row, int col, int count, uint8_t, const char*) override {
      for (int c = col; c < col + count; ++c) gBefore[row][c] = true;
    }
    void After(int row, int col, int count) override {
      for (int c = col; c < col + count; ++c) gAfter[row][c] = true;
    }
  } marks;
  const std::function<void()> ops[] = {
      [] { scr::WriteText(0x1E, 5, 3, "text"); },
      [] { scr::WriteChars(5, 70, "0123456789abc"); },
      [] { scr::PaintAttr(0x70, 6, -2, 10); },
      [] { scr::ClearWindow(1, 3, 2, 9, 40, 0x17); },
      [] { scr::ClearWindowDown(2, 3, 2, 9, 40, 0x17); },
      [] { scr::ClearRows(10, 14, 0x20); },
      [] { scr::HighlightRect(4, 4, 8, 30); },
      [] { scr::RestoreRect(scr::SaveRect(0, 0, 0, 0)); },
      [] { scr::DrawFrame("Title"); },
      [] { scr::OpenPanel(); scr::WriteText(3, 15, 0, "p"); scr::ClosePanel(); },
  };
  for (const auto& op : ops) {
    // Neighbouring cells get different letters, so a scroll by one or two rows really changes the
    // cells it moves. The grid is filled directly, and the marks are cleared afterwards, so that
    // only op() is measured.
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) scr::gCells[r][c] = {static_cast<uint8_t>('A' + (r + c) % 26), 0x07};
    scr::Cell before[25][80];
    std::copy(&scr::gCells[0][0], &scr::gCells[0][0] + 25 * 80, &before[0][0]);
    std::fill(&gBefore[0][0], &gBefore[0][0] + 25 * 80, false);
    std::fill(&gAfter[0][0], &gAfter[0][0] + 25 * 80, false);
    op();
    // The check runs one way: a changed cell must have been announced both before and after, but
    // an announced cell may keep its value.
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (!(scr::gCells[r][c] == before[r][c])) {
          ASSERT_TRUE(gBefore[r][c] && gAfter[r][c]) << "row " << r << " col " << c;
        }
  }
}

}  // namespace
