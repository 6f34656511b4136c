// Find mode on the real binary through key scripts: typing a pattern and
// browsing the found records, pages and their titles, the Find menu, Esc
// back to the state before Find, Esc during a long search, and the field
// editor's keys on a pattern.
#include <gtest/gtest.h>

#include <functional>

#include "fixture/dbfixture.h"
#include "records/fldtext.h"
#include "shell/run_binary.h"
#include "shell/tmux_session.h"
#include "storage/hbcheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;

using Screen = std::vector<std::string>;

using fixture::Make;

// Smith, Smithers and Blacksmith, as Name, Amount and When.
fixture::Built People(const ScratchDir& dir,
                      const std::function<void(const fixture::Built&)>& more = {}) {
  return Make(dir,
              {.fields = {{"Name", kText}, {"Amount", kNumber}, {"When", kDate}},
               .records = {{{"Name", "Smith"}, {"Amount", "12"}, {"When", "3/4/90"}},
                           {{"Name", "Smithers"}, {"Amount", "12.0"}},
                           {{"Name", "Blacksmith"}, {"Amount", "120"}}}},
              more);
}

testutil::RunResult Script(const ScratchDir& dir, const std::string& keys) {
  auto r = RunKeys(dir, keys, "t.db");
  EXPECT_EQ(r.status, 0) << r.out;
  return r;
}

// The note line (row 23) shows the text.
::testing::AssertionResult Note(const Screen& s, const std::string& text) { return Contains(s, 23, text); }
::testing::AssertionResult Title(const Screen& s, const std::string& text) { return Contains(s, 0, text); }
// The value shown for the field of the Standard layout on its line.
::testing::AssertionResult Shows(const Screen& s, int row, const std::string& label,
                                 const std::string& value) {
  ::testing::AssertionResult hasLabel = Contains(s, row, label);
  return hasLabel ? Contains(s, row, value) : hasLabel;
}
::testing::AssertionResult HelpShows(const Screen& s, const std::string& heading) {
  return testutil::ShowsAnywhere(s, heading);
}

const char* kFindHint = "To find records, type a pattern, then press F10.";

TEST(FindScreen, TypeAPatternSearchAndPageThroughTheFound) {
  ScratchDir dir;
  People(dir);
  auto r = Script(dir, "<Alt-F><dump><F1><dump><Esc>smi<dump><F10><dump><PgDn><dump><PgDn><dump>");
  ASSERT_EQ(r.screens.size(), 6u);
  const Screen& find = r.screens[0];
  EXPECT_EQ(find[0].substr(35), "   Find");  // "   Find  " centred, nothing else
  EXPECT_FALSE(Contains(find, 0, "Record"));
  EXPECT_TRUE(Note(find, kFindHint));
  EXPECT_TRUE(Contains(find, 24, "Show index") && Contains(find, 24, "Invalid records"));
  EXPECT_TRUE(HelpShows(r.screens[1], "FIND"));
  EXPECT_FALSE(HelpShows(r.screens[1], "ALSO FIND"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "smi·"));

  const Screen& found = r.screens[3];
  EXPECT_TRUE(Title(found, "Browse"));
  EXPECT_TRUE(Contains(found, 0, "2 Records found"));
  EXPECT_TRUE(Note(found, "Now browsing the found records."));
  EXPECT_TRUE(Shows(found, 3, "Name", "Smith"));
  EXPECT_TRUE(Shows(r.screens[4], 3, "Name", "Smithers"));
  EXPECT_TRUE(Note(r.screens[5], "This is the last page."));

  // The pages stay in the file: Find again shows the same pattern, and one
  // match reads "1 Record found".
  r = Script(dir, "<Alt-F><dump><Home><Ctrl-Del>=smith<F10><dump>");
  EXPECT_TRUE(Contains(r.screens[0], 3, "smi·"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "1 Record found"));
  EXPECT_TRUE(Note(r.screens[1], "Now browsing the found record."));
}

TEST(FindScreen, AlsoFindAddsAPageAndPagesAreOred) {
  ScratchDir dir;
  People(dir);
  auto r = Script(dir, "<Alt-F>=smith<F2>A<Enter><dump><F1><dump><Esc><Down>120<PgUp><dump>"
                    "<PgDn><dump><F10><dump>");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_TRUE(Title(r.screens[0], "Also Find"));
  EXPECT_TRUE(Contains(r.screens[0], 0, "Pg ↑"));
  EXPECT_TRUE(HelpShows(r.screens[1], "ALSO FIND"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "=smith"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Pg ↓"));
  EXPECT_TRUE(Contains(r.screens[3], 4, "120·"));
  EXPECT_TRUE(Contains(r.screens[4], 0, "2 Records found"));
  EXPECT_TRUE(Shows(r.screens[4], 3, "Name", "Smith"));
  EXPECT_TRUE(Contains(r.screens[4], 0, "Pg ↓"));
}

TEST(FindScreen, ClearPagesAndTheEmptyPattern) {
  ScratchDir dir;
  People(dir);
  auto r = Script(dir, "<Alt-F>smi<F2>A<Enter>bl<F2>C<Enter>O<Enter><dump>"
                    "<F2>C<Enter>A<Enter><dump><F10><dump><F2>C<Enter>O<Enter><dump>");
  ASSERT_EQ(r.screens.size(), 4u);
  // Clearing the second page shows the first again.
  EXPECT_TRUE(Contains(r.screens[0], 3, "smi·"));
  EXPECT_TRUE(Title(r.screens[0], "Find"));
  EXPECT_TRUE(Note(r.screens[1], "All pages cleared."));
  EXPECT_FALSE(Contains(r.screens[1], 3, "smi"));
  EXPECT_TRUE(Note(r.screens[2], "This pattern is empty.  To browse all the records, select Find All."));
  EXPECT_TRUE(Title(r.screens[2], "Find"));
  EXPECT_TRUE(Note(r.screens[3], "Page cleared."));
}

TEST(FindScreen, FindAllAndInvalidRecords) {
  ScratchDir dir;
  fixture::Built b = People(dir);
  auto r = Script(dir, "<PgDn><Alt-F>smi<F2>F<Enter><dump><Alt-F><F2>I<Enter><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  // Find all: every record, on the one shown before Find.
  EXPECT_TRUE(Contains(r.screens[0], 0, "3 Records"));
  EXPECT_FALSE(Contains(r.screens[0], 0, "found"));
  EXPECT_TRUE(Shows(r.screens[0], 3, "Name", "Smithers"));
  EXPECT_TRUE(Note(r.screens[1], "There are no invalid records.  To browse records, first select Find."));
  EXPECT_TRUE(Contains(r.screens[1], 0, "0 Records found"));

  // A record with an invalid field is listed in (20).
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    hbPutEmpty(kDbHandle, kp::InvalidMark(b.records[2], b.field["Amount"]));
    hbClose(kDbHandle);
  }
  r = Script(dir, "<Alt-F><F2>I<Enter><dump>");
  EXPECT_TRUE(Note(r.screens[0], "Now browsing the invalid records.  To correct them, select Modify."));
  EXPECT_TRUE(Contains(r.screens[0], 0, "1 Record found"));
  EXPECT_TRUE(Shows(r.screens[0], 3, "Name", "Blacksmith"));
}

TEST(FindScreen, ShowIndexTypesTheChosenValueAsAPattern) {
  ScratchDir dir;
  People(dir);
  // The Amount index lists 12 and 120; the second is typed into the page.
  auto r = Script(dir, "<Alt-F><Down><F2>S<Enter><dump><Down><Enter><dump><F10><dump>");
  ASSERT_EQ(r.screens.size(), 3u);
  bool listed = false;
  for (const std::string& row : r.screens[0]) listed = listed || row.find("120") != std::string::npos;
  EXPECT_TRUE(listed);
  EXPECT_TRUE(Contains(r.screens[1], 4, "120·"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "1 Record found"));
  EXPECT_TRUE(Shows(r.screens[2], 3, "Name", "Blacksmith"));
}

TEST(FindScreen, EscLeavesFindForTheStateBefore) {
  ScratchDir dir;
  People(dir);
  // From the second of all records, typing a pattern changes no page.
  auto r = Script(dir, "<PgDn><Down><Alt-F>smi<Esc><dump><Alt-F>smi<F10><PgDn><Alt-F><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Title(r.screens[0], "Browse"));
  EXPECT_TRUE(Contains(r.screens[0], 0, "3 Records"));
  EXPECT_TRUE(Shows(r.screens[0], 3, "Name", "Smithers"));
  // The found set and its record come back too.
  EXPECT_TRUE(Contains(r.screens[1], 0, "2 Records found"));
  EXPECT_TRUE(Shows(r.screens[1], 3, "Name", "Smithers"));

  // After Also find, Esc shows all records from the first.
  r = Script(dir, "<PgDn><Alt-F><F2>A<Enter><Esc><dump>");
  EXPECT_TRUE(Contains(r.screens[0], 0, "3 Records"));
  EXPECT_FALSE(Contains(r.screens[0], 0, "found"));
  EXPECT_TRUE(Shows(r.screens[0], 3, "Name", "Smith"));
}

TEST(FindScreen, EscDuringALongSearch) {
  ScratchDir dir;
  fixture::Recipe recipe{.fields = {{"Name", kText}, {"Amount", kNumber}}};
  for (int i = 0; i < 1500; ++i)
    recipe.records.push_back({{"Name", "n" + std::to_string(i)}, {"Amount", std::to_string(i)}});
  Make(dir, recipe);
  auto r = Script(dir, "<Alt-F><<>zzz<F10><+Esc><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Note(r.screens[0], "Search cancelled."));
  EXPECT_TRUE(Title(r.screens[0], "Find"));
  EXPECT_TRUE(Contains(r.screens[0], 3, "<>zzz"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "1500 Records"));
  // Nothing of the search is left, and the file is sound.
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    EXPECT_FALSE(hbExists(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet))));
    hbClose(kDbHandle);
  }
  EXPECT_EQ(CheckFile(dir / "t.db"), std::vector<std::string>{});
  // The same search run to its end.
  r = Script(dir, "<Alt-F><F10><dump>");
  EXPECT_TRUE(Contains(r.screens[0], 0, "1500 Records found"));
}

TEST(FindScreen, TypingAPattern) {
  ScratchDir dir;
  People(dir);
  auto r = Script(dir,
               "<Alt-F>smithx<BkSpc><dump>"         // BkSpc takes the last character back
               "<Home><Del><dump>"                 // Del at the start, insert mode off: a blank
               "<Ins><Del>s<dump><Ins>"            // insert on: Del removes, s goes in
               "<Right><Right><Ctrl-Del><dump>"    // Ctrl-Del to the end of the line
               "<Down><Down>13/1/90<Tab><dump>"    // not a date: the cursor stays
               "<Esc><dump>");                     // Esc gives the entry up
  ASSERT_EQ(r.screens.size(), 6u);
  EXPECT_TRUE(Contains(r.screens[0], 3, "smith·"));
  EXPECT_TRUE(Contains(r.screens[1], 3, " mith·"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "smith·"));
  EXPECT_TRUE(Contains(r.screens[3], 3, "smi···"));
  EXPECT_TRUE(Note(r.screens[4], "The date in this field should look like 12/25/88 or 12/25/1988."));
  EXPECT_TRUE(Contains(r.screens[4], 5, "13/1/90"));
  EXPECT_FALSE(Contains(r.screens[5], 5, "13/1/90"));
  EXPECT_TRUE(Title(r.screens[5], "Find"));
  // A date pattern with a comparison mark and a range passes.
  r = Script(dir, "<Alt-F><Down><Down>>=1/1/90<F10><dump>");
  EXPECT_TRUE(Contains(r.screens[0], 0, "1 Record found"));
}

// In a real terminal: Alt-F enters Find, a pattern and F10 search, Esc goes
// back to all records.
TEST(FindTerminal, SearchInTmux) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  People(dir);
  testutil::Tmux t(dir, 80, 25, "t.db");
  ASSERT_TRUE(t.WaitFor("3 Records", 0));
  t.Send("M-f");
  ASSERT_TRUE(t.WaitFor(kFindHint, 23));
  t.Literal("smi");
  EXPECT_TRUE(t.WaitFor("smi", 3));
  t.Send("F10");
  EXPECT_TRUE(t.WaitFor("2 Records found", 0));
  EXPECT_TRUE(t.WaitFor("Now browsing the found records.", 23));
  t.Send("PageDown");
  EXPECT_TRUE(t.WaitFor("Smithers", 3));
  t.Send("M-f");
  ASSERT_TRUE(t.WaitFor(kFindHint, 23));
  t.Send("Escape");
  EXPECT_TRUE(t.WaitFor("2 Records found", 0));
  EXPECT_TRUE(t.WaitFor("Smithers", 3));
  t.Send("Escape");
  EXPECT_TRUE(t.WaitFor("To close this file", 24));
  t.Send("Enter");
  EXPECT_TRUE(t.WaitFor("Filename:"));
  t.Send("Escape");
  EXPECT_EQ(t.ExitStatus(), "0\n");
}

// The edits of the field editor on an item's text.
TEST(FieldText, EditsOfOneLine) {
  FieldText t{{"abc"}, 5, 0, 3};
  EXPECT_EQ(TypeChar(t, 'd', true), EditResult::Done);
  EXPECT_EQ(TypeChar(t, 'e', true), EditResult::Done);
  EXPECT_EQ(t.lines[0], "abcde");
  EXPECT_EQ(t.pos, 5);  // just right of the item
  t.pos = 1;
  EXPECT_EQ(TypeChar(t, 'x', true), EditResult::Full);
  EXPECT_EQ(TypeChar(t, 'x', false), EditResult::Done);
  EXPECT_EQ(t.lines[0], "axcde");
  // A blank at the item's width is pushed out.
  FieldText b{{"abc "}, 4, 0, 0};
  EXPECT_EQ(TypeChar(b, 'z', true), EditResult::Done);
  EXPECT_EQ(b.lines[0], "zabc");
  // A line longer than a narrowed item refuses insertion.
  FieldText l{{"abcdefg"}, 4, 0, 0};
  EXPECT_EQ(TypeChar(l, 'z', true), EditResult::TooLong);
  // Typing past the end pads with blanks.
  FieldText p{{"a"}, 6, 0, 3};
  EXPECT_EQ(TypeChar(p, 'b', false), EditResult::Done);
  EXPECT_EQ(p.lines[0], "a  b");
  // BkSpc, Del and Ctrl-Del.
  EXPECT_EQ(Backspace(p), EditResult::Done);
  EXPECT_EQ(p.lines[0], "a  ");
  p.pos = 0;
  EXPECT_EQ(Backspace(p), EditResult::Unchanged);
  EXPECT_EQ(DeleteChar(p, false), EditResult::Done);
  EXPECT_EQ(p.lines[0], "   ");
  FieldText d{{"hello"}, 9, 0, 4};
  EXPECT_EQ(DeleteChar(d, false), EditResult::Done);  // the last character goes
  EXPECT_EQ(d.lines[0], "hell");
  d.pos = 1;
  EXPECT_EQ(DeleteToEnd(d), EditResult::Done);
  EXPECT_EQ(d.lines[0], "h");
}

TEST(FieldText, TextFlowsOverTheLinesOfATallItem) {
  FieldText t{{"one two", "", ""}, 8, 0, 7};
  for (char c : std::string(" three"))
    ASSERT_EQ(TypeChar(t, c, true), EditResult::Done);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"one two ", "three", ""}));
  EXPECT_EQ(t.line, 1);
  EXPECT_EQ(t.pos, 5);
  // Deleting at the start of a line takes the last character of the line
  // before, and the words come back up.
  t.line = 0;
  t.pos = 0;
  ASSERT_EQ(DeleteChar(t, true), EditResult::Done);
  ASSERT_EQ(DeleteChar(t, true), EditResult::Done);
  ASSERT_EQ(DeleteChar(t, true), EditResult::Done);
  ASSERT_EQ(DeleteChar(t, true), EditResult::Done);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"two ", "three", ""}));
  // A line break ends its line; the rest goes down.
  t.pos = 2;
  ASSERT_EQ(BreakLine(t), EditResult::Done);
  EXPECT_EQ(t.lines, (std::vector<std::string>{"tw\x11", "o three", ""}));
  EXPECT_EQ(t.line, 1);
  EXPECT_EQ(t.pos, 0);
  t.line = 1;
  t.pos = 0;
  ASSERT_EQ(Backspace(t), EditResult::Done);  // the break goes, the words come up
  EXPECT_EQ(t.lines, (std::vector<std::string>{"two ", "three", ""}));
  // Text that does not fit the last line is refused and left as it was.
  FieldText f{{"abcd", "efgh"}, 4, 0, 0};
  EXPECT_EQ(TypeChar(f, 'z', true), EditResult::Full);
  EXPECT_EQ(f.lines, (std::vector<std::string>{"abcd", "efgh"}));
}

}  // namespace
