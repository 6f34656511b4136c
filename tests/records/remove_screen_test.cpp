// Remove through key scripts on the real binary: one record, the found
// records and all records, each confirmation answered both ways; the record
// count, the found set, the sort tree and the indexes kept in step.
#include <gtest/gtest.h>

#include "records/add_fixture.h"
#include "records/remove.h"
#include "storage/dbsubs.h"

using namespace addtest;

namespace {

// One record is confirmed by a single prompt, all records by two in a row. The second prompt for
// found records is not among these constants, because its wording depends on how many were found.
const char* kOne = "To remove this record, press ◄──┘.  To cancel, press Esc.";
const char* kAll1 = "To remove ALL RECORDS IN THIS FILE, press ◄──┘.  To cancel, press Esc.";
const char* kAll2 = "To confirm the removal of ALL RECORDS, press ◄──┘.  To cancel, press Esc.";
const char* kFound1 = "To remove the found records, press ◄──┘.  To cancel, press Esc.";

// Names and amounts all differ, so the name on row 3 of a screen tells which record is current. ID
// order is Ann, Bob, Cy, Di.
fixture::Recipe Four() {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}},
          .records = {{{"Name", "Ann"}, {"Amount", "1"}},
                      {{"Name", "Bob"}, {"Amount", "2"}},
                      {{"Name", "Cy"}, {"Amount", "3"}},
                      {{"Name", "Di"}, {"Amount", "4"}}}};
}

// The found set (7) made of the records numbered (from 1).
std::function<void(const fixture::Built&)> Found(std::vector<int> which) {
  // The list is captured by value because the returned function runs later, from Make, when the
  // parameter no longer exists. Numbers start at 1: Found({2}) names b.records[1], which is Bob in
  // Four().
  return [which](const fixture::Built& b) {
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
    for (int i : which) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + b.records[i - 1]);
  };
}

TEST(RemoveScreen, OneRecordWithBothAnswers) {
  ScratchDir dir;
  auto b = Make(dir, Four());
  // Each <dump> adds one entry to r.screens. PgDn goes to Bob; the dumps then show the menu, the
  // prompt, the screen after Esc, and the screen after a second attempt confirmed with Enter.
  auto r = Browse(dir, "<PgDn><Alt-R><dump><Enter><dump><Esc><dump><Alt-R><Enter><Enter><dump>");
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Remove"));
  EXPECT_TRUE(Contains(r.screens[0], 24, "One record"));
  EXPECT_TRUE(Contains(r.screens[0], 24, "ALL records"));
  EXPECT_TRUE(Contains(r.screens[1], 24, kOne));
  // Esc must leave both the current record and the count as they were.
  EXPECT_TRUE(Contains(r.screens[2], 3, "Bob"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "4 Records"));
  // The next record in ID order is shown.
  EXPECT_TRUE(Contains(r.screens[3], 23, "Record removed."));
  EXPECT_TRUE(Contains(r.screens[3], 3, "Cy"));
  EXPECT_TRUE(Contains(r.screens[3], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[3], 0, "3 Records"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 3u);
    // The remaining records keep their IDs; only the second is missing from the group.
    EXPECT_EQ(Members(kp::Top(kp::kRecords)),
              (std::vector<std::string>{b.records[0], b.records[2], b.records[3]}));
    ExpectIndexesRebuilt(b);
  });
}

TEST(RemoveScreen, TheLastRecordShowsThePreviousOne) {
  ScratchDir dir;
  Make(dir, Four());
  // Ctrl-PgDn goes to Di, the last record. Nothing follows it, so the screen falls back to Cy.
  auto r = Browse(dir, "<Ctrl-PgDn><Alt-R><Enter><Enter><dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(Contains(r.screens[0], 3, "Cy"));
}

TEST(RemoveScreen, FoundRecordsWithBothAnswersAtEachConfirmation) {
  struct Case {
    std::vector<int> found;
    // The second prompt gives a number for several records but has its own wording for a single
    // one, hence a case of each.
    const char* confirm;
  } cases[] = {
      {{2, 3, 4}, "To confirm removal of 3 records, press ◄──┘.  To cancel, press Esc."},
      {{3}, "To confirm the removal of this record, press ◄──┘.  To cancel, press Esc."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirm);
    ScratchDir dir;
    auto b = Make(dir, Four(), Found(c.found));
    // Three attempts: Esc at the first prompt, Esc at the second, then Enter through both. Right
    // moves from the one-record choice to the found records. In the first case the second prompt
    // still says 3 records, so the earlier Esc removed nothing.
    auto r = Browse(dir,
                    "<Alt-R><dump><Right><Enter><dump><Esc><Alt-R><Right><Enter><Enter><dump><Esc>"
                    "<Alt-R><Right><Enter><Enter><Enter><dump>");
    ASSERT_EQ(r.screens.size(), 4u);
    EXPECT_TRUE(Contains(r.screens[0], 24, "All found records"));
    EXPECT_TRUE(Contains(r.screens[1], 24, kFound1));
    EXPECT_TRUE(Contains(r.screens[2], 24, c.confirm)) << r.screens[2][24];
    EXPECT_TRUE(Contains(r.screens[3], 23, "Found records removed.  Now browsing all remaining records."));
    // Without a final s the text matches both results: 4 - 3 gives "1 Record" and 4 - 1 gives "3
    // Records".
    EXPECT_TRUE(Contains(r.screens[3], 0, std::to_string(4 - c.found.size()) + " Record"));
    EXPECT_FALSE(Contains(r.screens[3], 0, "found"));
    // Ann is in neither found set, so she survives both cases and is the first record left to
    // browse.
    EXPECT_TRUE(Contains(r.screens[3], 3, "Ann"));
    Inspect(dir, [&] {
      EXPECT_EQ(StoredCount(), 4 - c.found.size());
      EXPECT_EQ(Members(kp::Top(kp::kRecords)).size(), 4 - c.found.size());
      EXPECT_EQ(Members(kp::Top(kp::kFoundSet)), std::vector<std::string>{});
      ExpectIndexesRebuilt(b);
    });
  }
}

TEST(RemoveScreen, TheLastFoundRecordSwitchesToAllRecords) {
  ScratchDir dir;
  // Bob is the whole found set. Removing him through the one-record choice leaves that set empty,
  // so browsing must move to the records group.
  auto b = Make(dir, Four(), Found({2}));
  auto r = Browse(dir, "<dump><Alt-R><Enter><Enter><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "1 Record found"));
  EXPECT_TRUE(Contains(r.screens[1], 23, "Record removed.  Now browsing all records in the file."));
  EXPECT_TRUE(Contains(r.screens[1], 0, "3 Records"));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Ann"));
  Inspect(dir, [&] {
    // An entry left here would make the found set name a record that is gone.
    EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kFoundSet) + b.records[1]));
    ExpectIndexesRebuilt(b);
  });
}

TEST(RemoveScreen, AllRecordsWithBothAnswersThenTheFirstIdAgain) {
  ScratchDir dir;
  auto b = Make(dir, Four());
  // With no found set, Right reaches ALL records. The script cancels at the first prompt, then at
  // the second, and dumps the untouched count of 4 before it confirms both. Adding Eve afterwards
  // shows that an emptied file still takes records.
  auto r = Browse(dir,
                  "<Alt-R><Right><Enter><dump><Esc><Alt-R><Right><Enter><Enter><dump><Esc>"
                  "<dump><Alt-R><Right><Enter><Enter><Enter><dump><Alt-A>Eve<F10><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_TRUE(Contains(r.screens[0], 24, kAll1));
  EXPECT_TRUE(Contains(r.screens[1], 24, kAll2));
  EXPECT_TRUE(Contains(r.screens[2], 0, "4 Records"));
  EXPECT_TRUE(Contains(r.screens[3], 23, "There are no records.  To add records, select Add."));
  EXPECT_TRUE(Contains(r.screens[3], 0, "0 Records"));
  EXPECT_TRUE(Contains(r.screens[4], 3, "Eve"));
  EXPECT_TRUE(Contains(r.screens[4], 0, "1 Record"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 1u);
    // The record counter started again: the new record has the first ID.
    EXPECT_EQ(Members(kp::Top(kp::kRecords)), std::vector<std::string>{b.records[0]});
    ExpectIndexesRebuilt(b);
    // Eve is given no Amount, so an entry here could only be left over from the removed records.
    EXPECT_EQ(Members(kp::FieldIndex(b.field["Amount"])), std::vector<std::string>{});
  });
}

TEST(RemoveScreen, NoRecordShowsTheBlockMessage) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}});
  // With nothing to remove, Alt-R gives the message at once and the screen stays in Browse.
  auto r = Browse(dir, "<Alt-R><dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "There are no records.  To add records, select Add."));
  EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
}

// The records sorted by Name (the file closed while sorted): removing one
// goes on to the next in sort order and takes it out of the tree.
TEST(RemoveScreen, OneRecordInSortOrder) {
  ScratchDir dir;
  // Names are stored in reverse, so sort order runs against ID order and Ann is b.records[3].
  auto b = Make(dir,
                {.fields = {{"Name", kText}},
                 .records = {{{"Name", "Di"}}, {{"Name", "Cy"}}, {{"Name", "Bob"}}, {{"Name", "Ann"}}}},
                [](const fixture::Built& b) {
                  std::string id5 = b.field.at("Name");
                  id5.resize(5, '\0');
                  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortOrder)));
                  // The level is 8 bytes: two leading bytes, the field ID padded to five, and a
                  // zero. Lengths are given explicitly because a plain literal would stop at a
                  // zero byte.
                  hbPut(kDbHandle, kp::SortLevel(1), std::string("\x01\x01", 2) + id5 + std::string(1, '\0'));
                  GroupHandle all;
                  fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), all.id());
                  // The order has to be stored before this call, which is passed no order of its
                  // own. Despite its name it sorts the group it is given, here all records.
                  SortFoundSet(kDbHandle, all);
                });
  auto r = Browse(dir, "<dump><Alt-R><Enter><Enter><dump><PgDn><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 3, "Ann"));
  EXPECT_TRUE(Contains(r.screens[0], 0, "sorted"));
  // Bob alone does not prove sort order: by ID, Ann is last and the fallback would be Bob too.
  // PgDn going on to Cy proves it, since by ID nothing would follow Bob.
  EXPECT_TRUE(Contains(r.screens[1], 3, "Bob"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "3 Records"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "sorted"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "Cy"));
  Inspect(dir, [&] {
    // The tree is walked from nodes to their keys, and under no key may Ann's ID remain.
    for (const std::string& node : Members(kp::Top(kp::kSortTree)))
      for (const std::string& key : Members(kp::Top(kp::kSortTree) + node))
        EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kSortTree) + node + key + b.records[3]));
    ExpectIndexesRebuilt(b);
  });
}

// A removed record leaves the sort tree: its last-level group goes, and
// nodes left empty go with their entries in the parent.
TEST(RemoveRecordData, TakesTheRecordOutOfTheSortTree) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  // Two records share the name Ann and differ in Amount, while Bob stands alone. Removing Bob must
  // therefore empty a node, and removing one Ann must not.
  auto b = fixture::Build(path, {.fields = {{"Name", kText}, {"Amount", kNumber}},
                                 .records = {{{"Name", "Ann"}, {"Amount", "1"}},
                                             {{"Name", "Ann"}, {"Amount", "2"}},
                                             {{"Name", "Bob"}, {"Amount", "2"}}},
                                 .leaveOpen = true});
  auto level = [&](const std::string& fid, int type) {
    std::string id5 = fid;
    id5.resize(5, '\0');
    return std::string("\x01", 1) + char(type) + id5 + std::string("\x00", 1);
  };
  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortOrder)));
  hbPut(kDbHandle, kp::SortLevel(1), level(b.field["Name"], kText));
  hbPut(kDbHandle, kp::SortLevel(2), level(b.field["Amount"], kNumber));
  {
    // The handle lives only in this block, so it is gone before records are removed.
    GroupHandle all;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), all.id());
    ASSERT_EQ(SortFoundSet(kDbHandle, all), 1);
  }
  // Every record ID in the tree, with the number of nodes.
  auto inTree = [&] {
    // IDs are gathered in a set, so a record listed twice would count once; the node count is
    // returned beside it.
    std::set<std::string> ids;
    for (const std::string& node : Members(kp::Top(kp::kSortTree)))
      for (const std::string& key : Members(kp::Top(kp::kSortTree) + node))
        for (const std::string& rid : Members(kp::Top(kp::kSortTree) + node + key)) ids.insert(rid);
    return std::make_pair(ids, Members(kp::Top(kp::kSortTree)).size());
  };
  auto [before, nodes] = inTree();
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(nodes, 3u);  // the top node, Ann's and Bob's
  // Bob's node held just his record, so it goes as well and 3 nodes become 2.
  ASSERT_TRUE(RemoveRecordData(kDbHandle, b.records[2]));
  auto [after, nodesAfter] = inTree();
  EXPECT_EQ(after, (std::set<std::string>{b.records[0], b.records[1]}));
  EXPECT_EQ(nodesAfter, 2u);
  EXPECT_EQ(Members(kp::Top(kp::kSortTree) + "\x01\x01").size(), 1u);  // Bob's entry gone
  // A second removal of the same ID returns false.
  EXPECT_FALSE(RemoveRecordData(kDbHandle, b.records[2]));
  // The other Ann keeps the shared name node in use, so her ID must still be found in the tree.
  ASSERT_TRUE(RemoveRecordData(kDbHandle, b.records[0]));
  EXPECT_EQ(inTree().first, std::set<std::string>{b.records[1]});
  ExpectIndexesRebuilt(b);
  // The screens keep the record count.
  StoreRecordCount(kDbHandle, 1);
  // The check is given the path rather than the handle, so the file is closed first. The count
  // stored above matches the one record left of three.
  hbClose(kDbHandle);
  EXPECT_EQ(CheckDatabaseFile(path), std::vector<std::string>{});
}

}  // namespace
