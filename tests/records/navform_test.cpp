// Drawing the record through the layout in each mode, and the view's
// scrolling, in process on the screen buffer.
#include <gtest/gtest.h>

#include <set>

#include "dictionary/format.h"
#include "fixture/dbfixture.h"
#include "records/browse.h"
#include "records/navform.h"
#include "shell/screen.h"

namespace {

// Characters of a screen row from a column on (code page 437 bytes).
std::string Cells(int row, int col, int count) {
  std::string s;
  for (int c = col; c < col + count; ++c) s += static_cast<char>(scr::gCells[row][c].ch);
  return s;
}
uint8_t Attr(int row, int col) { return scr::gCells[row][col].attr; }

// The text must not be longer than width: the count is computed unsigned, so a longer text would
// wrap to a huge number and make the string constructor throw. Pad("12", 8, ' ') gives the two
// digits and six blanks.
std::string Pad(const std::string& s, int width, char pad) {
  return s + std::string(width - s.size(), pad);
}
const char kDot = static_cast<char>(250);     // ·
const char kLinked = static_cast<char>(249);  // ∙

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    built = fixture::Build(
        path, {.fields = {{"Name", 1}, {"Total", 7}, {"Sum", 5}, {"Notes", 1}},
               .layout = fixture::LayoutFill::Items,
               .items = {{.line = 1, .column = 1, .field = "Name", .width = 10},
                         {.line = 2, .column = 1, .field = "Total", .width = 8},
                         {.line = 3, .column = 1, .field = "Sum", .width = 6},
                         {.line = 4, .column = 1, .field = "Notes", .width = 10, .height = 3}},
               .records = {{{"Name", "Ann"}, {"Total", "12"}}},
               .leaveOpen = true});
    // A Number field of a linked file (link 1) on line 7, shown with two
    // decimals, and Notes as a group of two lines.
    LayoutItem linked = FieldItem(7, 1, 8, 2, built.field["Name"], Comp(uint8_t{1}));
    FormatSettings twoDecimals;
    twoDecimals.digits = 2;
    PackFormat(twoDecimals, 2, linked.format, linked.sizing);
    PutItem(LayoutRef{kDbHandle, built.layout}, linked);
    std::string notes = kp::Record(built.records[0]) + built.field["Notes"];
    hbPut(kDbHandle, notes + kp::LineKey(1), "one");
    hbPut(kDbHandle, notes + kp::LineKey(2), "two");
    rs.recordsGroup = rs.recordSet = kp::Top(kp::kRecords);
    rs.current = built.records[0];
    rs.layoutId = built.layout;
    rs.values = &values;
    scr::ViewOrigin = {0, 0};
  }
  void TearDown() override { scr::gMonochrome = false; }
  // Summaries show 42 (or are stopped), a linked field is the Number 12.
  struct TestValues : FieldValues {
    bool SummaryAt(RecordScreens&, std::string_view, int, std::string& text) override {
      if (stopSummary) return false;
      text = "42";
      return true;
    }
    bool LinkedValue(RecordScreens&, std::string_view, std::string_view, std::string& text,
                     int& type) override {
      text = "12";
      type = 2;
      return true;
    }
    bool stopSummary = false;
  } values;
  RecordScreens rs;
  void Draw(RecordMode mode) {
    rs.mode = mode;
    ASSERT_TRUE(OpenCurrentLayout(rs));
    RedrawRecord(rs, 2, 22);
  }
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built built;
};

// With the view at the origin, layout line n lands on screen row n + 1: Name on row 2, Total on 3,
// Sum on 4, the three Notes lines on 5 to 7 and the linked field on 8.
TEST_F(Drawing, EachModeFormatsAndPadsItsWay) {
  struct Case {
    RecordMode mode;
    std::string name, total, sum, note1, note3, linked;
  } cases[] = {
      // The linked value is formatted as the Number it is in its own file
      // (a number's text ends in a blank).
      {kModeBrowse, Pad("Ann", 10, ' '), Pad("12", 8, ' '), Pad("42", 6, ' '), Pad("one", 10, ' '),
       std::string(10, ' '), Pad("12.00 ", 8, ' ')},
      {kModeModify, Pad("Ann", 10, kDot), Pad("12", 8, ' '), std::string(6, ' '), Pad("one", 10, kDot),
       std::string(10, kDot), Pad("12.00 ", 8, kLinked)},
      {kModeFind, Pad("Ann", 10, kDot), Pad("12", 8, kDot), std::string(6, ' '), Pad("one", 10, kDot),
       std::string(10, kDot), std::string(8, kLinked)},
  };
  // Nothing here clears the screen between cases, so each draw must also replace the padding that
  // the mode before it left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    Draw(c.mode);
    EXPECT_EQ(Cells(2, 0, 10), c.name);
    EXPECT_EQ(Cells(3, 0, 8), c.total);
    EXPECT_EQ(Cells(4, 0, 6), c.sum);
    EXPECT_EQ(Cells(5, 0, 10), c.note1);
    EXPECT_EQ(Cells(6, 0, 3), "two");
    EXPECT_EQ(Cells(7, 0, 10), c.note3);
    EXPECT_EQ(Cells(8, 0, 8), c.linked);
    EXPECT_EQ(Attr(2, 0), 0x0B);
  }
}

TEST_F(Drawing, InvalidFieldsAreInvertedInAddAndModify) {
  // The mark is stored in the file for one record and one field, so a single put serves all the
  // cases below. What varies is whether the mode shows it.
  hbPutEmpty(kDbHandle, kp::InvalidMark(built.records[0], built.field["Name"]));
  // Colour inversion swaps the two halves of the attribute byte: 0x0B becomes 0xB0. Monochrome has
  // its own value, 0x78. Browse and Find keep 0x0B although the mark is there.
  struct Case {
    RecordMode mode;
    bool mono;
    uint8_t attr;
  } cases[] = {
      {kModeModify, false, 0xB0}, {kModeAdd, false, 0xB0}, {kModeModify, true, 0x78},
      {kModeBrowse, false, 0x0B}, {kModeFind, false, 0x0B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << (c.mono ? " mono" : " colour"));
    scr::gMonochrome = c.mono;
    Draw(c.mode);
    EXPECT_EQ(Attr(2, 0), c.attr);
    // Column 9 is the last cell of the ten-wide field, past the end of "Ann", so the padding must
    // be inverted along with the text.
    EXPECT_EQ(Attr(2, 9), c.attr);
    EXPECT_EQ(Attr(3, 0), 0x0B);  // Total has no mark
  }
}

TEST_F(Drawing, StoppedSummaryShowsAQuestionMark) {
  values.stopSummary = true;
  Draw(kModeBrowse);
  EXPECT_EQ(Cells(4, 0, 6), "??????");
}

// Text on every layout line 1..60; only the rows a scroll uncovers are
// written again.
class View : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::Recipe recipe{.fields = {{"Name", 1}}, .layout = fixture::LayoutFill::Items,
                       .records = {{{"Name", "x"}}}, .leaveOpen = true};
    for (int line = 1; line <= 60; ++line)
      recipe.items.push_back({.line = line, .column = 1, .text = "L" + std::to_string(line)});
    built = fixture::Build(path, recipe);
    rs.recordsGroup = rs.recordSet = kp::Top(kp::kRecords);
    rs.current = built.records[0];
    rs.layoutId = built.layout;
    scr::ViewOrigin = {0, 0};
    ASSERT_TRUE(OpenCurrentLayout(rs));
    RedrawRecord(rs, 2, 22);
    written.clear();
    // Text writes only: scrolls and clears pass no source.
    scr::SetWriteObserver(&rowsWritten);
  }
  void TearDown() override { scr::SetWriteObserver(nullptr); }
  struct RowsWritten : scr::ScreenWriteObserver {
    void Before(int row, int, int, uint8_t, const char* src) override {
      if (src) written.insert(row);
    }
  } rowsWritten;
  std::string RowText(int row) { return scr::RowText(row); }
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built built;
  RecordScreens rs;
  static std::set<int> written;
};
std::set<int> View::written;

TEST_F(View, ScrollsDrawOnlyTheUncoveredRows) {
  MoveView(rs, 22, 1);  // one line down: only row 22 is drawn
  EXPECT_EQ(written, std::set<int>{22});
  EXPECT_EQ(RowText(2), "L2");
  EXPECT_EQ(RowText(22), "L22");
  written.clear();
  MoveView(rs, 41, 1);  // 19 more lines: rows 4..22
  EXPECT_EQ(*written.begin(), 4);
  EXPECT_EQ(*written.rbegin(), 22);
  EXPECT_EQ(written.size(), 19u);
  EXPECT_EQ(RowText(2), "L21");
  EXPECT_EQ(RowText(3), "L22");
  written.clear();
  MoveView(rs, 18, 1);  // 3 lines up: rows 2..4
  EXPECT_EQ(written, (std::set<int>{2, 3, 4}));
  EXPECT_EQ(RowText(2), "L18");
  EXPECT_EQ(RowText(22), "L38");
  written.clear();
  MoveView(rs, 60, 1);  // 22 lines down: everything again, row 0 too
  EXPECT_TRUE(written.count(0));
  EXPECT_TRUE(written.count(2) && written.count(22));
  EXPECT_EQ(RowText(22), "L60");
  written.clear();
  MoveView(rs, 60, 81);  // a horizontal shift redraws as well
  EXPECT_EQ(scr::ViewOrigin.left, 20);
  EXPECT_TRUE(written.count(0));
  EXPECT_EQ(RowText(22), "");
  int row = 0, col = 0;
  scr::GetCursorPos(row, col);
  EXPECT_EQ(row, 22);
  EXPECT_EQ(col, 81 - 20 - 1);
}

}  // namespace
