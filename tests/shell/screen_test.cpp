// Screen buffer, message layout, clipped writes, inverse rule and panels.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::ResetScreen();
    scr::ViewOrigin = {};
    scr::gMonochrome = false;
  }
};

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
  EXPECT_EQ(scr::RowText(24), "    Hello");
  EXPECT_EQ(scr::gCells[24][4].attr, 14);
  EXPECT_EQ(scr::gCells[24][0].attr, 6);
  ShowMessage("");
  EXPECT_EQ(scr::RowText(24), "");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(scr::gCells[24][c].attr, 6);
  ShowNote("Note");
  EXPECT_EQ(scr::RowText(23).rfind("───", 0), 0u);
  EXPECT_NE(scr::RowText(23).find("Note"), std::string::npos);
  ShowNote("");
  for (int c = 0; c < 80; ++c) EXPECT_EQ(scr::gCells[23][c].ch, 196);
}

TEST_F(ScreenTest, ClippedWrites) {
  // With origin (0, 0) layout row 1 is screen row 2 and layout column 1 is column 0.
  scr::WriteTextClipped(3, 1, 1, "abc");
  EXPECT_EQ(scr::RowText(2), "abc");
  // First character left of column 0: only the visible tail.
  scr::WriteTextClipped(3, 2, -1, "wxyz");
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
  EXPECT_EQ(scr::gCells[2][0].attr, 0x70);
  EXPECT_EQ(scr::gCells[2][3].attr, 3);
}

TEST_F(ScreenTest, InverseRule) {
  EXPECT_EQ(scr::Invert(0x03), 0x30);
  EXPECT_EQ(scr::Invert(0x0E), 0xE8);  // bit 3 stays in the foreground
  EXPECT_EQ(scr::Uninvert(0x30), 0x03);
  EXPECT_EQ(scr::Uninvert(0xE8), 0x0E);
  EXPECT_TRUE(scr::IsInverted(0x30));
  EXPECT_FALSE(scr::IsInverted(0x03));
  scr::gMonochrome = true;
  EXPECT_EQ(scr::Invert(0x0F), 0x78);
  EXPECT_EQ(scr::Invert(0x07), 0x70);
}

TEST_F(ScreenTest, HighlightRectInvertsInsideRestoresOutside) {
  scr::ClearRows(2, 22, 3);
  scr::HighlightRect(5, 10, 3, 2);  // corners in any order
  EXPECT_EQ(scr::gCells[3][2].attr, 0x30);
  EXPECT_EQ(scr::gCells[5][10].attr, 0x30);
  EXPECT_EQ(scr::gCells[6][10].attr, 3);
  scr::HighlightRect(4, 4, 4, 4);
  EXPECT_EQ(scr::gCells[3][2].attr, 3);
  EXPECT_EQ(scr::gCells[4][4].attr, 0x30);
}

TEST_F(ScreenTest, HighlightRectSkippedWhileArrowWaits) {
  scr::ClearRows(2, 22, 3);
  ScriptKeySource keys("<+Down>");
  SetKeySource(&keys);
  scr::HighlightRect(2, 0, 2, 5);
  EXPECT_EQ(scr::gCells[2][0].attr, 3);
  SetKeySource(nullptr);
}

TEST_F(ScreenTest, PanelSavesAndRestores) {
  scr::WriteText(3, 15, 0, "underneath");
  scr::OpenPanel();
  EXPECT_EQ(scr::gCells[12][0].ch, 196);
  EXPECT_EQ(scr::RowText(15), "");
  scr::WriteText(3, 15, 0, "panel");
  scr::ClosePanel();
  EXPECT_EQ(scr::RowText(15), "underneath");
}

TEST_F(ScreenTest, ScrollUpAndDown) {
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

}  // namespace
