// The record screens in Browse mode, driven through key scripts on the real
// binary with files built by the test fixture.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "dictionary/format.h"
#include "dictionary/sortorder.h"
#include "storage/dbsubs.h"
#include "fixture/dbfixture.h"
#include "records/navrecs.h"
#include "shell/run_binary.h"
#include "shell/tmux_session.h"

using testutil::At;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;

const char* kNoRecords = "There are no records.  To add records, select Add.";
const char* kClose = "To close this file, press ◄──┘.  To continue, press Esc.";

using fixture::Make;

// Sorts the found set (7), or all records when there is none, by Name: a
// file closed while sorted.
void SortByName(const fixture::Built& b) {
  EnsureSortOrder(kDbHandle);
  SortLevelEntry level;
  level.type = kText;
  level.fieldId = b.field.at("Name");
  AppendSortLevel(kDbHandle, level);
  std::string set = hbExists(kDbHandle, kp::Top(kp::kFoundSet)) ? kp::Top(kp::kFoundSet)
                                                                 : kp::Top(kp::kRecords);
  GroupHandle g;
  fpOpenGroup(kDbHandle, set, g.id());
  ASSERT_EQ(SortFoundSet(kDbHandle, g), 1);
}

// Runs the key script on dir/t.db, opened from the command line.
testutil::RunResult Browse(const ScratchDir& dir, const std::string& keys) {
  return RunKeys(dir, keys, "t.db");
}

using fixture::Inspect;

std::vector<fixture::Values> Names(std::initializer_list<const char*> names) {
  std::vector<fixture::Values> v;
  for (const char* n : names) v.push_back({{"Name", n}});
  return v;
}

// The heading of the help topic F1 shows (row 2 of the help panel).
::testing::AssertionResult HelpShows(const std::vector<std::string>& s, const std::string& heading) {
  return testutil::ShowsAnywhere(s, heading);
}

TEST(BrowseStart, BlockMessagesAndTheirHelpTopics) {
  struct Case {
    const char* name;
    fixture::Recipe recipe;
    const char* note;
    const char* help;
  } cases[] = {
      {"no fields", {}, "To define fields for this file, press F2, then select Define.",
       "NO FIELDS DEFINED"},
      {"empty layout",
       {.fields = {{"Name", kText}}, .layout = fixture::LayoutFill::Empty, .records = Names({"Ann"})},
       "The layout is empty.  To include fields and text, press F2, then select Layout.", "BROWSE"},
      {"no records", {.fields = {{"Name", kText}}}, kNoRecords, "BROWSE"},
      {"empty found set", {.fields = {{"Name", kText}}, .records = Names({"Ann"})},
       "There are no found records.  To browse all the records, first select Find.",
       "BROWSE FOUND RECORDS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Make(dir, c.recipe, [&](const fixture::Built&) {
      if (std::string(c.name) == "empty found set")
        hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
    });
    auto r = Browse(dir, "<dump><F1><dump><Esc>");
    ASSERT_EQ(r.screens.size(), 2u);
    EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
    EXPECT_TRUE(Contains(r.screens[0], 23, c.note)) << r.screens[0][23];
    EXPECT_TRUE(Contains(r.screens[0], 24, "Find _ Add _ Modify"));
    EXPECT_TRUE(HelpShows(r.screens[1], c.help));
  }
}

TEST(BrowseStart, RowZeroCountsAndFoundSet) {
  struct Case {
    const char* name;
    int records;
    std::vector<int> found;  // members of (7); none: no found set
    bool sorted;
    const char* count;
    int column;
    const char* note;
  } cases[] = {
      {"one record", 1, {}, false, "1 Record", 57, ""},
      {"three records", 3, {}, false, "3 Records", 56, ""},
      {"one found", 3, {2}, false, "1 Record found", 51, "Now browsing the found record."},
      {"two found, sorted", 3, {1, 3}, true, "2 Records found", 50, "Now browsing the found records."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<fixture::Values> recs(c.records, fixture::Values{{"Name", "x"}});
    Make(dir, {.fields = {{"Name", kText}}, .records = recs}, [&](const fixture::Built& b) {
      if (!c.found.empty()) {
        hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
        for (int i : c.found) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + b.records[i - 1]);
      }
      if (c.sorted) SortByName(b);
    });
    auto r = Browse(dir, "<dump><Esc><Enter>");
    ASSERT_EQ(r.screens.size(), 1u);
    const auto& s = r.screens[0];
    EXPECT_EQ(s[0].find(c.count), static_cast<size_t>(c.column)) << s[0];
    EXPECT_EQ(s[0].find("sorted") != std::string::npos, c.sorted) << s[0];
    if (c.sorted) {
      EXPECT_EQ(s[0].find("sorted"), 66u);
    }
    if (*c.note) {
      EXPECT_TRUE(Contains(s, 23, c.note)) << s[23];
    }
  }
}

TEST(BrowsePaging, IdOrderWithFirstAndLastPage) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob", "Cy", "Di"})});
  auto r = Browse(dir,
                  "<dump><PgDn><dump><Ctrl-PgDn><dump><PgDn><dump><Ctrl-PgUp><dump><PgUp><dump>"
                  "<Ctrl-PgUp><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 7u);
  // Name's label is on row 3 at column 0, its field at column 20.
  auto name = [&](int i) { return At(r.screens[i], 3, 20); };
  auto marks = [&](int i) { return At(r.screens[i], 0, 72); };
  EXPECT_EQ(name(0), "Ann");
  EXPECT_EQ(marks(0), "  Pg ↓");
  EXPECT_EQ(name(1), "Bob");
  EXPECT_EQ(marks(1), "  Pg ↕");
  EXPECT_EQ(name(2), "Di");
  EXPECT_EQ(marks(2), "  Pg ↑");
  EXPECT_EQ(name(3), "Di");
  EXPECT_TRUE(Contains(r.screens[3], 23, "This is the last page."));
  EXPECT_EQ(name(4), "Ann");
  EXPECT_EQ(name(5), "Ann");
  EXPECT_TRUE(Contains(r.screens[5], 23, "This is the first page."));
  EXPECT_TRUE(Contains(r.screens[6], 23, "This is the first page."));
  EXPECT_TRUE(Contains(r.screens[0], 0, "4 Records"));
}

TEST(BrowsePaging, EmptySetShowsTheBlockMessageWithHelpTopic3) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}});
  auto r = Browse(dir, "<PgDn><dump><F1><dump><Esc><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 23, kNoRecords));
  EXPECT_TRUE(HelpShows(r.screens[1], "NO RECORDS TO SHOW"));
}

// Layout text on lines 1, 2, 21, 22, 42 and a field on line 1, so that the
// cursor starts on line 1.
fixture::Recipe TallLayout() {
  return {.fields = {{"Name", kText}},
          .layout = fixture::LayoutFill::Items,
          .items = {{.line = 1, .column = 40, .field = "Name", .width = 10},
                    {.line = 1, .column = 1, .text = "L1"},
                    {.line = 2, .column = 1, .text = "L2"},
                    {.line = 21, .column = 1, .text = "L21"},
                    {.line = 22, .column = 1, .text = "L22"},
                    {.line = 42, .column = 1, .text = "L42"},
                    {.line = 1, .column = 161, .text = "Y"},
                    {.line = 1, .column = 240, .text = "X"}},
          .records = Names({"Ann"})};
}

TEST(BrowseCursor, ViewScrollsByOneLineAndJumpsAtCtrlDown) {
  ScratchDir dir;
  Make(dir, TallLayout());
  std::string downs;
  for (int i = 0; i < 21; ++i) downs += "<Down>";
  auto r = Browse(dir, "<dump>" + downs + "<dump><Ctrl-Home><Ctrl-Down><dump><Ctrl-Down><dump>"
                       "<Ctrl-Up><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_EQ(At(r.screens[0], 2, 0), "L1                                     Ann");
  EXPECT_EQ(At(r.screens[0], 22, 0), "L21");
  // Line 22: one line up, line 2 on row 2 and line 22 on row 22.
  EXPECT_EQ(At(r.screens[1], 2, 0), "L2");
  EXPECT_EQ(At(r.screens[1], 21, 0), "L21");
  EXPECT_EQ(At(r.screens[1], 22, 0), "L22");
  // Ctrl-Down from line 1 goes to line 21: the view stays.
  EXPECT_EQ(At(r.screens[2], 2, 0), "L1                                     Ann");
  // A second one to line 42, shown on row 22 after a full redraw.
  EXPECT_EQ(At(r.screens[3], 22, 0), "L42");
  EXPECT_EQ(At(r.screens[3], 2, 0), "L22");
  // Ctrl-Up goes to the top line of the work area first: no move.
  EXPECT_EQ(At(r.screens[4], 2, 0), "L22");
}

TEST(BrowseCursor, RightStopsAtColumn240) {
  ScratchDir dir;
  Make(dir, TallLayout());
  // Ctrl-Right: to column 80, 160, then 240; Right stays there; the copy
  // finds the item at column 240 only when the cursor is on it.
  auto r = Browse(dir, "<Ctrl-Home><Ctrl-Right><Ctrl-Right><Ctrl-Right><dump><Right><Right>"
                       "<0x105><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(At(r.screens[0], 2, 0), "Y" + std::string(78, ' ') + "X");
  EXPECT_EQ(At(r.screens[1], 2, 0), "Y" + std::string(78, ' ') + "X");
  EXPECT_TRUE(Contains(r.screens[1], 23, "Field copied.")) << r.screens[1][23];
  Inspect(dir, [] {
    std::string v;
    EXPECT_TRUE(hbGet(kDbHandle, kp::ClipboardValue(), 255, v));
    EXPECT_EQ(v, "X");
  });
}

TEST(BrowseCursor, FieldKeysMoveBetweenFields) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}, {"City", kText}, {"Total", kNumber}},
             .records = {{{"Name", "Ann"}, {"City", "Oslo"}, {"Total", "7"}}}});
  // Tab to City, End after its text, copy; Enter at the last field chimes
  // with the hint; Ctrl-Home back to Name and copy it.
  auto r = Browse(dir, "<Tab><End><0x105><dump><Tab><Enter><dump><Ctrl-Home><0x105><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "Field copied."));
  EXPECT_TRUE(Contains(r.screens[1], 23, "This is the last line."));
  Inspect(dir, [] {
    std::string v;
    EXPECT_TRUE(hbGet(kDbHandle, kp::ClipboardValue(), 255, v));
    EXPECT_EQ(v, "Ann");
  });
}

TEST(BrowseDrawing, ValuesThroughTheirDisplayFormats) {
  ScratchDir dir;
  struct Shown {
    const char* name;
    int type;
    const char* stored;
    FormatSettings format;
    const char* shown;  // from column 20 of its row
  } shown[] = {
      {"Amount", kNumber, "1234.5",
       {.justification = kJustifyRight, .separators = true, .digits = 2}, "      1,234.50"},
      {"Born", kDate, "3/04/90", {.style = 4}, "March 4, 1990"},
      {"At", kTime, "13:30:00", {.style = 5}, "01:30pm"},
      {"Note", kText, "plain text", {}, "plain text"},
  };
  fixture::Recipe recipe;
  fixture::Values values;
  for (const Shown& s : shown) {
    recipe.fields.push_back({s.name, s.type});
    values[s.name] = s.stored;
  }
  recipe.records = {values};
  Make(dir, recipe, [&](const fixture::Built& b) {
    LayoutRef lay{kDbHandle, b.layout};
    for (const Shown& s : shown) {
      ForEachItem(lay, [&](const LayoutItem& item) {
        if (item.FieldId() != b.field.at(s.name)) return true;
        LayoutItem changed = item;
        PackFormat(s.format, s.type, changed.format, changed.sizing);
        PutItem(lay, changed);
        return false;
      });
    }
  });
  auto r = Browse(dir, "<dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 1u);
  for (size_t i = 0; i < std::size(shown); ++i) {
    SCOPED_TRACE(shown[i].name);
    EXPECT_EQ(At(r.screens[0], 3 + static_cast<int>(i), 20), shown[i].shown);
  }
}

TEST(BrowseClose, QuestionAnsweredBothWays) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob"})});
  auto r = Browse(dir, "<PgDn><Esc><dump><Esc><dump><Esc><Enter><dump>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 24, kClose));
  // Esc keeps the file open on the same record with the menu line back.
  EXPECT_EQ(At(r.screens[1], 3, 20), "Bob");
  EXPECT_TRUE(Contains(r.screens[1], 24, "Find _ Add _ Modify"));
  EXPECT_FALSE(Contains(r.screens[1], 23, "(Please wait)"));
  // Enter closes it: the opening screen with the file prompt.
  EXPECT_TRUE(Contains(r.screens[2], 21, "Filename:"));
  // Browsing all records unsorted leaves no found set and no sort tree.
  Inspect(dir, [] {
    EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kFoundSet)));
    EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kSortTree)));
    EXPECT_TRUE(hbExists(kDbHandle, kp::ClipboardTexts()));
  });
}

// A key script that ends in Browse (as a termination request does) closes
// the file without the close question: the working groups go as they do on
// Esc, so the next start shows all records, not an empty found set.
TEST(BrowseClose, ScriptEndingInBrowseLeavesNoEmptyFoundSet) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob"})});
  ASSERT_EQ(Browse(dir, "<PgDn>").status, 0);
  Inspect(dir, [] {
    EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kFoundSet)));
    EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kSortTree)));
  });
  auto r = Browse(dir, "<dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "2 Records")) << r.screens[0][0];
  EXPECT_FALSE(Contains(r.screens[0], 0, "found"));
  EXPECT_EQ(At(r.screens[0], 3, 20), "Ann");
}

TEST(BrowseClose, FoundSetAndSortTreeStayWhileShown) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob"})},
       [](const fixture::Built& b) {
         hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + b.records[1]);
         SortByName(b);
       });
  auto r = Browse(dir, "<dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(At(r.screens[0], 3, 20), "Bob");
  Inspect(dir, [] {
    EXPECT_TRUE(hbExists(kDbHandle, kp::Top(kp::kFoundSet)));
    EXPECT_TRUE(hbExists(kDbHandle, kp::Top(kp::kSortTree)));
  });
  // The same when the script ends in Browse without the close question.
  ASSERT_EQ(Browse(dir, "<PgUp>").status, 0);
  Inspect(dir, [] {
    EXPECT_TRUE(hbExists(kDbHandle, kp::Top(kp::kFoundSet)));
    EXPECT_TRUE(hbExists(kDbHandle, kp::Top(kp::kSortTree)));
  });
}

// Writes n records whose Name is recNNN followed by filler, without indexes,
// so that the values are found in the records group only.
void WriteRecords(const fixture::Built& b, int n) {
  for (int i = 1; i <= n; ++i) {
    std::string rid;
    dbNextId(kDbHandle, 10, rid);
    char name[16];
    std::snprintf(name, sizeof name, "rec%03d ", i);
    hbPut(kDbHandle, kp::Record(rid) + b.field.at("Name"), name + std::string(90, 'f'));
  }
  StoreRecordCount(kDbHandle, static_cast<uint32_t>(n));
}

TEST(BrowseRecovery, AbortInsideAKeyReturnsToBrowseWithOperationCancelled) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}}, [](const fixture::Built& b) { WriteRecords(b, 120); });
  // Damage the leaf block that holds record 60: a used length beyond the
  // block.
  std::string bytes = dir.Read("t.db");
  size_t at = bytes.find("rec060");
  ASSERT_NE(at, std::string::npos);
  size_t block = at / 512 * 512;
  bytes[block + 8] = static_cast<char>(0xFF);
  bytes[block + 9] = static_cast<char>(0x7F);
  dir.Write("t.db", bytes);
  // Paging forward meets the damage; the warning takes the keys typed ahead
  // until Esc abandons the key; showing the record beside the damage fails
  // once more, and the screens come back on the first record.
  std::string pages;
  for (int i = 0; i < 119; ++i) pages += "<PgDn>";
  auto r = Browse(dir, "<dump>" + pages + "<dump><Esc><dump><Esc><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_EQ(At(r.screens[0], 3, 20).substr(0, 6), "rec001");
  EXPECT_TRUE(Contains(r.screens[1], 24, "Warning: The file is damaged."));
  const auto& back = r.screens[3];
  EXPECT_TRUE(Contains(back, 23, "Operation cancelled.")) << back[23];
  EXPECT_TRUE(Contains(back, 0, "Browse"));
  EXPECT_TRUE(Contains(back, 0, "120 Records"));
  EXPECT_EQ(At(back, 3, 20).substr(0, 6), "rec001");
  EXPECT_EQ(r.status, 0);
}

TEST(BrowseBadInput, DamagedItemsAndValuesAreShownAsFarAsTheyGo) {
  ScratchDir dir;
  Make(dir,
       {.fields = {{"Name", kText}, {"Gone", kText}, {"Note", kText}},
        .layout = fixture::LayoutFill::Items,
        .items = {{.line = 1, .column = 1, .text = "Name"},
                  {.line = 1, .column = 21, .field = "Name", .width = 5},
                  {.line = 1, .column = 27, .text = "END"},
                  {.line = 2, .column = 1, .text = "Gone"},
                  {.line = 2, .column = 21, .field = "Gone", .width = 10},
                  {.line = 3, .column = 21, .field = "Note", .width = 10, .height = 3}},
        .records = {{{"Name", "abcdefghij"}, {"Gone", "hidden"}}}},
       [](const fixture::Built& b) {
         // The field Gone leaves the dictionary; Note's value is a group of
         // lines with line 2 missing.
         hbDelete(kDbHandle, kp::FieldDef(b.field.at("Gone")));
         std::string note = kp::Record(b.records[0]) + b.field.at("Note");
         hbPut(kDbHandle, note + kp::LineKey(1), "one");
         hbPut(kDbHandle, note + kp::LineKey(3), "three");
         hbPut(kDbHandle, note + kp::LineKey(9), "beyond");
         // A record left unposted that is gone, and a current layout that is no layout.
         hbPut(kDbHandle, kp::Setting(kp::kUnposted), std::string("\x01\x55"));
         hbPut(kDbHandle, kp::Setting(kp::kCurrentLayout), std::string("\x01\x66"));
       });
  auto r = Browse(dir, "<dump><Tab><Tab><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  const auto& s = r.screens[0];
  EXPECT_EQ(At(s, 2, 0), "Name                abcde END");
  EXPECT_EQ(At(s, 3, 0), "Gone");
  // The lines run together ("onethreebeyond") and are re-flowed to the
  // item before the record is shown: whole words come up, the gaps close.
  EXPECT_EQ(At(s, 4, 20), "onethree");
  EXPECT_EQ(At(s, 5, 20), "beyond");
  EXPECT_EQ(At(s, 6, 0), "");
  EXPECT_EQ(At(s, 7, 0), "");
  EXPECT_EQ(r.status, 0);
  Inspect(dir, [] { EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(kp::kUnposted))); });
}

TEST(BrowseBadInput, FoundSetNamingGoneRecordsSkipsThem) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob", "Cy"})},
       [](const fixture::Built& b) {
         for (const std::string& id : b.records) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + id);
         hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + std::string("\x01\x70"));
         hbDelete(kDbHandle, kp::Record(b.records[1]));
       });
  auto r = Browse(dir, "<dump><PgDn><dump><PgDn><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "2 Records found"));
  EXPECT_EQ(At(r.screens[0], 3, 20), "Ann");
  EXPECT_EQ(At(r.screens[1], 3, 20), "Cy");
  EXPECT_EQ(At(r.screens[1], 0, 72), "  Pg ↑");
  EXPECT_TRUE(Contains(r.screens[2], 23, "This is the last page."));
}

TEST(BrowseBadInput, FoundSetThatIsNoGroupShowsAllRecords) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob"})},
       [](const fixture::Built&) { hbPut(kDbHandle, kp::Top(kp::kFoundSet), "junk"); });
  auto r = Browse(dir, "<dump><PgDn><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "2 Records")) << r.screens[0][0];
  EXPECT_FALSE(Contains(r.screens[0], 0, "found"));
  EXPECT_EQ(At(r.screens[1], 3, 20), "Bob");
}

TEST(BrowseTerminal, PagesThroughRecordsInTmux) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = Names({"Ann", "Bob", "Cy"})});
  testutil::Tmux t(dir, 80, 25, "t.db");
  ASSERT_TRUE(t.WaitFor("3 Records", 0));
  EXPECT_TRUE(t.WaitFor("Ann", 3));
  t.Send("PageDown");
  EXPECT_TRUE(t.WaitFor("Bob", 3));
  t.Send("PageDown");
  EXPECT_TRUE(t.WaitFor("Cy", 3));
  t.Send("PageDown");
  EXPECT_TRUE(t.WaitFor("This is the last page.", 23));
  t.Send("PageUp");
  EXPECT_TRUE(t.WaitFor("Bob", 3));
  // The cursor stands on the Name field: row 3, column 20.
  EXPECT_EQ(t.Cursor(), "20,3\n");
  // Esc at the close question keeps the file open with the cursor back.
  t.Send("Escape");
  EXPECT_TRUE(t.WaitFor("To close this file", 24));
  t.Send("Escape");
  EXPECT_TRUE(t.WaitFor("Find _ Add", 24));
  EXPECT_EQ(t.Cursor(), "20,3\n");
  t.Send("Escape");
  EXPECT_TRUE(t.WaitFor("To close this file", 24));
  t.Send("Enter");
  EXPECT_TRUE(t.WaitFor("Filename:"));
  t.Send("Escape");
  EXPECT_EQ(t.ExitStatus(), "0\n");
}

}  // namespace
