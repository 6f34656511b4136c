// The Sort screen on the real binary through key scripts, from files the
// fixture builds: the dialogue of Add, Move, Remove and Change direction,
// sorting with its outcomes, Browse paging in sort order afterwards and a
// file that opens sorted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "dictionary/cursor.h"
#include "dictionary/sortorder.h"
#include "fixture/dbfixture.h"
#include "rules/links_fixture.h"
#include "shell/run_binary.h"
#include "storage/reccheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;
// Screen row of the Standard layout's first field (layout line 2).
constexpr int kNameRow = 3;

using Screen = std::vector<std::string>;

using fixture::Make;

testutil::RunResult Script(const ScratchDir& dir, const std::string& keys) {
  auto r = RunKeys(dir, keys, "t.db");
  EXPECT_EQ(r.status, 0) << r.out;
  return r;
}

// The rows of the sort-order list (5..21), as shown from column 10.
std::vector<std::string> ListRows(const Screen& s) {
  std::vector<std::string> rows;
  for (int r = 5; r <= 21 && r < static_cast<int>(s.size()); ++r) {
    std::string row = s[r].size() > 10 ? s[r].substr(10) : std::string();
    // Only the list's columns (10..39); the field picker is right of it.
    size_t cut = 0, cols = 0;
    while (cut < row.size() && cols < 30) {
      unsigned char c = static_cast<unsigned char>(row[cut]);
      cut += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++cols;
    }
    row = row.substr(0, cut);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The order as stored: the field names with ">" for Descending.
std::vector<std::string> StoredOrder(const ScratchDir& dir, const fixture::Built& b) {
  fixture::StorageScope storage;
  std::vector<std::string> out;
  if (!fixture::Reopen(dir / "t.db")) return out;
  for (const SortLevelEntry& e : ReadSortOrder(kDbHandle)) {
    std::string name = "?";
    for (const auto& [n, id] : b.field)
      if (id == e.fieldId) name = n;
    out.push_back((e.descending ? ">" : "") + name);
  }
  return out;
}

fixture::Recipe FiveFields() {
  return {.fields = {{"Name", kText},
                     {"Amount", kNumber},
                     {"Total", kSummary},
                     {"City", kText},
                     {"Code", kText}},
          .records = {{{"Name", "Smith"}, {"Amount", "12"}, {"City", "Bonn"}, {"Code", "b"}},
                      {{"Name", "Adams"}, {"Amount", "7"}, {"City", "Ulm"}, {"Code", "a"}},
                      {{"Name", "M\x81ller"}, {"Amount", "9"}, {"City", "Bonn"}, {"Code", "c"}},
                      {{"Name", "Mueller"}, {"Amount", "9"}, {"City", "Bonn"}, {"Code", "d"}}}};
}

TEST(SortScreen, BuildsTheOrderStepByStep) {
  ScratchDir dir;
  auto b = Make(dir, FiveFields());
  // An empty order goes straight to the field picker.
  auto r = Script(dir,
                  "<Alt-S><dump>"
                  "<Enter><dump><Enter>"                  // Name, Ascending
                  "<Down><Enter><Right><Enter>"           // Amount, Descending
                  "<Down><Down><Enter><dump>"             // Total: a summary field
                  "<Enter><dump>"                         // Name again
                  "<Down><Down><Down><Enter><Esc>"        // City, then Esc: back to the picker
                  "<Down><Down><Down><Enter><Enter>"      // City, Ascending
                  "<Down><Down><Down><Down><Enter><Enter>"  // Code, Ascending
                  "<Esc><dump>"
                  // Modify order: move level 4 to 1, remove level 2, direction twice.
                  "<Alt-M><Alt-M><dump><Up><Up><Up><Enter><dump>"
                  "<Down><Alt-R><dump>"
                  "<Alt-C><dump><Alt-C><dump>"
                  "<Esc><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 12u) << r.out;
  const Screen& start = r.screens[0];
  EXPECT_TRUE(Contains(start, 0, "Sort"));
  EXPECT_TRUE(Contains(start, 3, "          Sort Order"));
  EXPECT_TRUE(Contains(start, 24, "Sort by which field?  Position the cursor, then press ◄──┘."));
  EXPECT_TRUE(Contains(start, 5, "■ Name"));
  EXPECT_TRUE(ListRows(start).empty() || ListRows(start)[0].find("Name") == std::string::npos);
  // The chosen field beside the list and the direction menu.
  EXPECT_TRUE(Contains(r.screens[1], 11, "Name"));
  EXPECT_TRUE(Contains(r.screens[1], 24, "Ascending (↑)"));
  EXPECT_TRUE(Contains(r.screens[1], 24, "Descending (↓)"));
  EXPECT_TRUE(Contains(r.screens[2], 23, "Cannot sort by a summary field.  Choose another field."));
  EXPECT_TRUE(Contains(r.screens[3], 23, "This field is already in the sort order.  Choose another."));
  using Rows = std::vector<std::string>;
  EXPECT_EQ(ListRows(r.screens[4]), (Rows{"_ ↑ Name", "_ ↓ Amount", "_ ↑ City", "■ ↑ Code"}));
  EXPECT_TRUE(Contains(r.screens[4], 24, "Start sorting"));
  EXPECT_TRUE(Contains(r.screens[4], 24, "Modify order"));
  EXPECT_TRUE(Contains(r.screens[5], 24, "Move field where?  Position the cursor, then press ◄──┘."));
  EXPECT_EQ(ListRows(r.screens[6]), (Rows{"■ ↑ Code", "_ ↑ Name", "_ ↓ Amount", "_ ↑ City"}));
  EXPECT_EQ(ListRows(r.screens[7]), (Rows{"_ ↑ Code", "■ ↓ Amount", "_ ↑ City"}));
  EXPECT_EQ(ListRows(r.screens[8]), (Rows{"_ ↑ Code", "■ ↑ Amount", "_ ↑ City"}));
  EXPECT_EQ(ListRows(r.screens[9]), (Rows{"_ ↑ Code", "■ ↓ Amount", "_ ↑ City"}));
  EXPECT_TRUE(Contains(r.screens[10], 24, "Start sorting"));
  // Esc leaves unsorted, as it was.
  EXPECT_TRUE(Contains(r.screens[11], 0, "Browse"));
  EXPECT_FALSE(Contains(r.screens[11], 0, "sorted"));
  EXPECT_EQ(StoredOrder(dir, b), (std::vector<std::string>{"Code", ">Amount", "City"}));
}

// Sort inside Zoom orders the lookup file shown: the picker lists its
// fields and the level names its field.
TEST(SortScreen, InZoomThePickerListsTheFieldsOfTheFileShown) {
  ScratchDir dir;
  links_test::Pair p;
  {
    fixture::StorageScope storage;
    p = links_test::MakePair(dir, {{{"Code", "A1"}, {"Qty", "3"}}});
  }
  // From Code into parts.db; Sort; the third field, Ascending.
  auto r = Script(dir, "<Alt-Z><Alt-S><dump><Down><Down><Enter><Enter><Esc><dump><Esc><Esc>");
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  const Screen& pick = r.screens[0];
  EXPECT_TRUE(Contains(pick, 5, "■ Code")) << pick[5];
  EXPECT_TRUE(Contains(pick, 6, "_ Price")) << pick[6];
  EXPECT_TRUE(Contains(pick, 7, "_ Maker")) << pick[7];
  EXPECT_EQ(ListRows(r.screens[1]), (std::vector<std::string>{"■ ↑ Maker"}));
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
  std::vector<SortLevelEntry> order = ReadSortOrder(kDbHandle);
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].fieldId, p.parts.field["Maker"]);
  hbClose(kDbHandle);
  EXPECT_EQ(StoredOrder(dir, p.base), std::vector<std::string>{});
}

TEST(SortScreen, SortsPagesAndOpensSorted) {
  ScratchDir dir;
  auto b = Make(dir, FiveFields(), [](const fixture::Built& b) {
    // City ascending, then Name descending: Bonn's Smith, M\x81ller (its
    // word reads Muller) and Mueller, then Adams of Ulm.
    SortLevelEntry city{.type = kText, .fieldId = b.field.at("City")};
    SortLevelEntry name{.descending = true, .type = kText, .fieldId = b.field.at("Name")};
    AppendSortLevel(kDbHandle, city);
    AppendSortLevel(kDbHandle, name);
  });
  auto r = Script(dir, "<Alt-S><dump><Alt-S><dump><PgDn><dump><PgDn><dump><Ctrl-PgDn><dump>"
                       "<PgDn><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 6u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 5, "↑ City"));
  EXPECT_TRUE(Contains(r.screens[0], 6, "↓ Name"));
  const char* order[] = {"Smith", "Müller", "Mueller", "Adams"};
  const Screen& first = r.screens[1];
  EXPECT_TRUE(Contains(first, 0, "4 Records sorted"));
  EXPECT_TRUE(Contains(first, 0, "Pg ↓"));
  EXPECT_TRUE(Contains(first, kNameRow, order[0]));
  EXPECT_TRUE(Contains(r.screens[2], kNameRow, order[1]));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Pg ↕"));
  EXPECT_TRUE(Contains(r.screens[3], kNameRow, order[2]));
  EXPECT_TRUE(Contains(r.screens[4], kNameRow, order[3]));
  EXPECT_TRUE(Contains(r.screens[4], 0, "Pg ↑"));
  EXPECT_TRUE(Contains(r.screens[5], 23, "This is the last page."));

  // Closed while sorted, the file opens sorted; Unsort ends it.
  auto again = Script(dir, "<dump><Ctrl-PgDn><PgUp><dump><Alt-S><Alt-U><dump><Esc><Enter>");
  ASSERT_EQ(again.screens.size(), 3u) << again.out;
  EXPECT_TRUE(Contains(again.screens[0], 0, "sorted"));
  EXPECT_TRUE(Contains(again.screens[0], kNameRow, order[0]));
  EXPECT_TRUE(Contains(again.screens[1], kNameRow, order[2]));
  EXPECT_FALSE(Contains(again.screens[2], 0, "sorted"));
  EXPECT_TRUE(Contains(again.screens[2], kNameRow, "Smith"));  // the first in ID order
  auto unsorted = Script(dir, "<dump>");
  ASSERT_EQ(unsorted.screens.size(), 1u);
  EXPECT_FALSE(Contains(unsorted.screens[0], 0, "sorted"));
  EXPECT_TRUE(Contains(unsorted.screens[0], kNameRow, "Smith"));  // the first in ID order
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

TEST(SortScreen, EscStopsTheSortAndNewOrderStartsAgain) {
  ScratchDir dir;
  auto b = Make(dir, FiveFields(), [](const fixture::Built& b) {
    AppendSortLevel(kDbHandle, {.type = kText, .fieldId = b.field.at("Code")});
  });
  auto r = Script(dir, "<Alt-S><Alt-S><+Esc><dump><Esc><dump>"
                       "<Alt-S><Alt-N><dump><Esc><dump><Alt-S><dump><Esc><Esc>");
  ASSERT_EQ(r.screens.size(), 5u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "Sort"));
  EXPECT_TRUE(Contains(r.screens[0], 23, "Sorting cancelled.  Records are unsorted."));
  EXPECT_TRUE(Contains(r.screens[0], 24, "Start sorting"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "Browse"));
  EXPECT_FALSE(Contains(r.screens[1], 0, "sorted"));
  EXPECT_TRUE(Contains(r.screens[1], 23, "Sorting cancelled.  Records are unsorted."));
  // New order empties the list and asks for the first field.
  EXPECT_TRUE(ListRows(r.screens[2]).empty() ||
              ListRows(r.screens[2])[0].find("Code") == std::string::npos);
  EXPECT_TRUE(Contains(r.screens[2], 24, "Sort by which field?"));
  EXPECT_TRUE(Contains(r.screens[3], 24, "Start sorting"));
  // Start sorting on an empty order goes to Add.
  EXPECT_TRUE(Contains(r.screens[4], 24, "Sort by which field?"));
  EXPECT_TRUE(StoredOrder(dir, b).empty());
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

TEST(SortScreen, RemoveTakesTheRecordOutOfTheOrder) {
  ScratchDir dir;
  auto b = Make(dir, FiveFields(), [](const fixture::Built& b) {
    AppendSortLevel(kDbHandle, {.type = kText, .fieldId = b.field.at("City")});
    AppendSortLevel(kDbHandle, {.descending = true, .type = kText, .fieldId = b.field.at("Name")});
  });
  auto r = Script(dir, "<Alt-S><Alt-S><PgDn><dump><Alt-R><Enter><Enter><dump><PgUp><dump>"
                       "<Ctrl-PgDn><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 4u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], kNameRow, "Müller"));
  EXPECT_TRUE(Contains(r.screens[1], kNameRow, "Mueller"));  // the next in sort order
  EXPECT_TRUE(Contains(r.screens[1], 0, "3 Records sorted"));
  EXPECT_TRUE(Contains(r.screens[2], kNameRow, "Smith"));
  EXPECT_TRUE(Contains(r.screens[3], kNameRow, "Adams"));
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::string rid;
  int brk = 0, n = 0;
  for (bool more = CursorFirst(kDbHandle, 0, rid); more; more = CursorNext(0, 0, brk, rid)) {
    EXPECT_NE(rid, b.records[2]);
    ++n;
  }
  EXPECT_EQ(n, 3);
  CursorResetAll();
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

// Whatever the Sort screen ends with, Browse goes on from the first record
// of the order it leaves: unsorted after Unsort and after a cancelled sort.
TEST(SortScreen, BrowseGoesToTheFirstRecordAfterTheSortScreen) {
  struct Case {
    const char* name;
    bool sortedBefore;
    const char* sortKeys;  // on the Sort screen, from its main menu
    bool sortedAfter;
    const char* first;     // Browse's record afterwards, then the next one
    const char* second;
  };
  // Sorted by Code: Adams, Smith, Müller, Mueller; ID order: Smith, Adams, ...
  const Case cases[] = {
      {"Unsort", true, "<Alt-U>", false, "Smith", "Adams"},
      {"cancelled while sorted", true, "<Alt-S><+Esc><Esc>", false, "Smith", "Adams"},
      {"cancelled while unsorted", false, "<Alt-S><+Esc><Esc>", false, "Smith", "Adams"},
      {"Esc while sorted", true, "<Esc>", true, "Adams", "Smith"},
      {"Esc while unsorted", false, "<Esc>", false, "Smith", "Adams"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Make(dir, FiveFields(), [](const fixture::Built& b) {
      AppendSortLevel(kDbHandle, {.type = kText, .fieldId = b.field.at("Code")});
    });
    std::string keys = c.sortedBefore ? "<Alt-S><Alt-S>" : "";
    keys += std::string("<PgDn><PgDn><dump><Alt-S>") + c.sortKeys + "<dump><PgDn><dump><Esc><Enter>";
    auto r = Script(dir, keys);
    ASSERT_EQ(r.screens.size(), 3u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], kNameRow, "Müller"));  // third either way
    EXPECT_TRUE(Contains(r.screens[1], 0, "Browse"));
    EXPECT_EQ(Contains(r.screens[1], 0, "sorted"), c.sortedAfter)
        << r.screens[1][0];
    EXPECT_TRUE(Contains(r.screens[1], kNameRow, c.first)) << r.screens[1][kNameRow];
    EXPECT_TRUE(Contains(r.screens[2], kNameRow, c.second)) << r.screens[2][kNameRow];
    EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
  }
}

}  // namespace
