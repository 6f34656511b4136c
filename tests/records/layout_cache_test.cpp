// The record screens keep the current layout's items and the definitions of
// their fields in memory. Every change to them must show on the record
// screen drawn next: Define renaming or retyping a field, the layout editor,
// Zoom into the other file and back, and an operation rolled back by a
// failure. Each case draws the record screen first (so that what it holds
// is the old state), makes the change, and looks at the screen drawn after.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/add_fixture.h"
#include "rules/links_fixture.h"
#include "rules/validrules.h"
#include "storage/reccheck.h"

using namespace addtest;

namespace {

struct Expect {
  size_t screen;
  int row;
  std::string text;
  bool shown = true;
};

struct Case {
  const char* what;
  std::function<void(const ScratchDir&)> make;  // builds dir/t.db (and more)
  std::string env;
  std::string keys;
  std::vector<Expect> expect;
};

// Name (Text) on line 2 and Amount (Number) on line 3, one record.
void TwoFields(const ScratchDir& dir) {
  Make(dir, {.fields = {{"Name", kText}, {"Amount", kNumber}},
             .records = {{{"Name", "Ann"}, {"Amount", "12.5"}}}});
}

// t.db (Code, Qty, the linked Price and Maker) linked to parts.db.
void LinkedPair(const ScratchDir& dir) {
  fixture::StorageScope storage;
  links_test::MakePair(dir, {{{"Code", "A1"}, {"Qty", "3"}}});
}

TEST(LayoutCache, TheRecordScreenShowsEveryChangeOfTheLayoutAndTheFields) {
  const std::string rename = "<Alt-D><F2>M<Enter>N<Enter><Home><Ctrl-Del>Title<Enter><Esc>";
  const std::string nameToDate = "<Alt-D><F2>M<Enter>T<Enter>D<Enter><Enter><Esc>";
  const Case cases[] = {
      {"Define renames a field: its label changes on the layout",
       TwoFields, "", "<dump>" + rename + "<dump>",
       {{0, 3, "Name"}, {1, 3, "Title"}, {1, 3, "Name", false}}},
      {"Define retypes a field: typing checks the new type",
       TwoFields, "", "<dump>" + nameToDate + "<Alt-M>abc<Tab><dump>",
       {{1, 23, "The date in this field should look like 12/25/88 or 12/25/1988."}}},
      {"the layout editor places text",
       TwoFields, "",
       "<dump><F2>L<Enter><Down><Down><Down><Ctrl-Left>Note<Esc><dump>",
       {{0, 6, "Note", false}, {1, 6, "Note"}}},
      {"Zoom shows the other file's layout, and the base file's again on return",
       LinkedPair, "", "<dump><Alt-Z><dump><Esc><dump>",
       {{0, 4, "Qty"}, {1, 4, "Qty", false}, {1, 4, "Price"}, {1, 5, "Maker"}, {2, 4, "Qty"}}},
      {"text placed by the layout editor in the file zoomed into shows there only",
       LinkedPair, "",
       "<Alt-Z><F2>L<Enter><Down><Down><Down><Down><Ctrl-Left>Zoomed<Esc><dump><Esc><dump>"
       "<Alt-Z><dump>",
       {{0, 7, "Zoomed"}, {1, 4, "Qty"}, {1, 7, "Zoomed", false}, {2, 7, "Zoomed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    c.make(dir);
    auto r = RunKeys(dir, c.keys, "t.db", c.env);
    EXPECT_NE(r.status, 3) << r.out;
    size_t need = 0;
    for (const Expect& e : c.expect) need = std::max(need, e.screen + 1);
    ASSERT_GE(r.screens.size(), need) << r.out;
    for (const Expect& e : c.expect) {
      const auto& s = r.screens[e.screen];
      if (e.shown) EXPECT_TRUE(Contains(s, e.row, e.text)) << testutil::ScreenText(s);
      else EXPECT_FALSE(Contains(s, e.row, e.text)) << testutil::ScreenText(s);
    }
    EXPECT_EQ(CheckDatabaseFile(dir / "t.db"), std::vector<std::string>{});
  }
}

// A rename whose commit fails (the journal cannot be written): the session
// goes on showing it, and the next open rolls it back, showing the old name.
TEST(LayoutCache, ARenameThatCannotBeSavedIsShownUntilTheNextOpenRollsItBack) {
  ScratchDir dir;
  TwoFields(dir);
  auto r = RunKeys(dir,
                   "<dump><Alt-D><F2>M<Enter>N<Enter><Home><Ctrl-Del>Title<Enter><Esc><Esc><Esc>"
                   "<dump><Esc><Esc><Enter><dump><Esc><Esc>",
                   "t.db", "CORVELLA_FAULT='ENOSPC .db-journal'");
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(r.screens.size(), 3u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 3, "Name"));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Title")) << testutil::ScreenText(r.screens[1]);
  EXPECT_TRUE(Contains(r.screens[2], 24, "The last changes could not be saved."));
  auto again = RunKeys(dir, "<dump>", "t.db");
  EXPECT_EQ(again.status, 0) << again.out;
  ASSERT_EQ(again.screens.size(), 1u) << again.out;
  EXPECT_TRUE(Contains(again.screens[0], 3, "Name")) << testutil::ScreenText(again.screens[0]);
  EXPECT_FALSE(Contains(again.screens[0], 3, "Title"));
  EXPECT_EQ(CheckDatabaseFile(dir / "t.db"), std::vector<std::string>{});
}

// The attribute byte (two hex digits) at a row and column of an <attrs> dump.
std::string AttrAt(const std::vector<std::string>& a, int row, size_t column) {
  return row < static_cast<int>(a.size()) ? a[row].substr(column * 2, 2) : std::string();
}

// While a field is typed into, it is drawn with the invalid mark the record
// had when typing began; leaving it valid draws it plain again.
TEST(LayoutCache, AFieldTypedIntoKeepsItsInvalidMarkUntilItIsLeft) {
  ScratchDir dir;
  fixture::Built b = Make(dir, {.fields = {{"Name", kText}, {"Amount", kNumber}},
                                .records = {{{"Name", "Ann"}, {"Amount", "5"}}}},
                          [](const fixture::Built& built) {
                            const std::string amount = built.field.at("Amount");
                            WriteRuleFlags(kDbHandle, amount, kRuleRange);
                            PutBound(kDbHandle, amount, kNumber, true, "1");
                            PutBound(kDbHandle, amount, kNumber, false, "10");
                          });
  // 50 in Amount is out of range (marked); back on it, 7 typed, then left.
  auto r = RunKeys(dir,
                   "<Alt-M><Down><Ctrl-Del>50<Tab><BkTab><Ctrl-Del>7<attrs><dump><Tab><attrs>"
                   "<Esc><Esc><Enter>",
                   "t.db");
  ASSERT_EQ(r.screens.size(), 3u) << r.out;
  constexpr int kNameRow = 3, kAmountRow = 4;
  constexpr size_t kFieldColumn = 20;
  EXPECT_TRUE(Contains(r.screens[1], kAmountRow, "7")) << testutil::ScreenText(r.screens[1]);
  const std::string plain = AttrAt(r.screens[0], kNameRow, kFieldColumn);
  EXPECT_NE(AttrAt(r.screens[0], kAmountRow, kFieldColumn), plain);
  EXPECT_EQ(AttrAt(r.screens[2], kAmountRow, kFieldColumn), plain);
  EXPECT_EQ(AttrAt(r.screens[2], kNameRow, kFieldColumn), plain);
  Inspect(dir, [&] { EXPECT_EQ(ValueOf(b.records[0], b.field["Amount"]), "7"); });
}

}  // namespace
