// Modify mode through key scripts on the real binary: changes stored and
// re-indexed when the record is left, Undo, paging, and a program killed
// while a record is being modified.
#include <gtest/gtest.h>
#include "records/add_fixture.h"
#include "storage/dbsubs.h"

using namespace addtest;

namespace {

fixture::Recipe People() {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}},
          .records = {{{"Name", "Ann Lee"}, {"Amount", "10"}},
                      {{"Name", "Bob"}, {"Amount", "20"}},
                      {{"Name", "Cy"}}}};
}

TEST(ModifyScreen, UndoTwiceRestoresTheChange) {
  ScratchDir dir;
  auto b = Make(dir, People());
  auto r = Browse(dir, "<Alt-M><dump>Zed<dump><Alt-U><dump><Alt-U><dump><Tab><Alt-U><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 6u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Modify"));
  EXPECT_TRUE(Contains(r.screens[0], 24, "Show index  _ Ditto  _ Validation  _ Undo  _ Zoom"));
  EXPECT_EQ(At(r.screens[1], 3, 20).substr(0, 7), "Zed Lee");
  EXPECT_EQ(At(r.screens[2], 3, 20).substr(0, 7), "Ann Lee");
  EXPECT_EQ(At(r.screens[3], 3, 20).substr(0, 7), "Zed Lee");
  EXPECT_TRUE(Contains(r.screens[4], 23, "There is nothing to Undo."));
  EXPECT_TRUE(Contains(r.screens[5], 0, "Browse"));
  EXPECT_EQ(At(r.screens[5], 3, 20), "Zed Lee");
  Inspect(dir, [&] {
    EXPECT_EQ(ValueOf(b.records[0], b.field["Name"]), "Zed Lee");
    ExpectIndexesRebuilt(b);
    TokenSet names = IndexNow(b.field["Name"]);
    EXPECT_TRUE(names.count({"Zed", b.records[0]}));
    EXPECT_FALSE(names.count({"Ann", b.records[0]}));
    for (uint8_t k : {kp::kUnposted, kp::kOldValues, kp::kChangedFields})
      EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(k)));
  });
}

TEST(ModifyScreen, PagingPostsTheRecordLeftAndModifiesTheNext) {
  ScratchDir dir;
  auto b = Make(dir, People());
  // Ctrl-Del empties Amount of the first record; F10 goes on like PgDn; the
  // cursor keeps its place on the layout.
  auto r = Browse(dir, "<Alt-M><Tab><Ctrl-Del><PgDn><dump><BkTab>Bo<F10><dump><Home>X<Esc><dump>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Modify"));
  EXPECT_TRUE(Contains(r.screens[0], 3, "Bob"));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Cy"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "Xy"));
  Inspect(dir, [&] {
    EXPECT_EQ(ValueOf(b.records[0], b.field["Amount"]), "<none>");
    EXPECT_EQ(ValueOf(b.records[1], b.field["Name"]), "Bob");
    EXPECT_EQ(ValueOf(b.records[2], b.field["Name"]), "Xy");
    ExpectIndexesRebuilt(b);
  });
}

// Sorted by Name (the file closed while sorted): a record whose name
// changes moves to its new place in the sort order when it is posted.
TEST(ModifyScreen, APostedRecordMovesInTheSortOrder) {
  ScratchDir dir;
  auto b = Make(dir,
                {.fields = {{"Name", kText}, {"Amount", kNumber}},
                 .records = {{{"Name", "Di"}}, {{"Name", "Cy"}}, {{"Name", "Bob"}}, {{"Name", "Ann"}}}},
                [](const fixture::Built& b) {
                  std::string id5 = b.field.at("Name");
                  id5.resize(5, '\0');
                  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortOrder)));
                  hbPut(kDbHandle, kp::SortLevel(1), std::string("\x01\x01", 2) + id5 + std::string(1, '\0'));
                  GroupHandle all;
                  fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), all.id());
                  SortFoundSet(kDbHandle, all);
                });
  // Ann becomes Eve; Amount alone changes nothing in the order.
  auto r = Browse(dir,
                  "<dump><Alt-M>Eve<Esc><Ctrl-PgUp><dump><Ctrl-PgDn><dump>"
                  "<Alt-M><Tab>5<Esc><Ctrl-PgUp><PgDn><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 3, "Ann"));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Bob"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "sorted"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "Eve"));
  EXPECT_TRUE(Contains(r.screens[3], 3, "Cy"));
  Inspect(dir, [&] {
    std::string top = kp::Top(kp::kSortTree) + "\x01\x01";
    std::string eve = Comp(LevelKey(kText, "Eve", false));
    EXPECT_TRUE(hbExists(kDbHandle, top + eve + b.records[3]));
    EXPECT_FALSE(hbExists(kDbHandle, top + Comp(LevelKey(kText, "Ann", false))));
    ExpectIndexesRebuilt(b);
  });
}

TEST(ModifyScreen, RefusedWithoutARecordAndTypingInBrowse) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}});
  auto r = Browse(dir, "<Alt-M><dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[0], 23, "There are no records.  To add records, select Add."));
  ScratchDir dir2;
  Make(dir2, People());
  r = Browse(dir2, "x<dump>");
  EXPECT_TRUE(Contains(r.screens[0], 23, "To type in this record, first select Modify."));
}

}  // namespace

namespace {

// Killed while modifying, after the idle wait wrote the changed blocks back:
// the file is sound, and the next start posts the record through (2)(3), so
// that it holds its new values with indexes equal to a rebuild. Killed
// before any write-back, it holds its old values.
TEST(ModifyScreen, KilledWhileModifyingIsPostedWhenBrowsedAgain) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (bool waitForIdle : {true, false}) {
    SCOPED_TRACE(waitForIdle ? "after the idle write-back" : "before any write-back");
    ScratchDir dir;
    auto b = Make(dir, People());
    {
      KillableRun run(dir);
      ASSERT_GT(run.pid(), 0);
      ASSERT_TRUE(run.WaitFor("Browse"));
      run.Tmux("send-keys -t k M-m");
      ASSERT_TRUE(run.WaitFor("Modify"));
      run.Tmux("send-keys -t k -l Zed");
      run.Tmux("send-keys -t k Tab");
      run.Tmux("send-keys -t k -l 77");
      ASSERT_TRUE(run.WaitFor("Zed Lee"));
      // The idle write-back comes after two seconds without a key.
      std::this_thread::sleep_for(std::chrono::milliseconds(waitForIdle ? 3500 : 0));
      run.Kill();
    }
    std::vector<std::string> problems = CheckDatabaseFile(dir / "t.db");
    EXPECT_TRUE(problems.empty()) << problems.front();
    bool unposted = false;
    {
      fixture::StorageScope storage;
      ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
      unposted = hbExists(kDbHandle, kp::Setting(kp::kUnposted));
    }
    EXPECT_EQ(unposted, waitForIdle);
    auto r = Browse(dir, "<dump>");
    ASSERT_EQ(r.screens.size(), 1u);
    Inspect(dir, [&] {
      std::string name = ValueOf(b.records[0], b.field["Name"]);
      std::string amount = ValueOf(b.records[0], b.field["Amount"]);
      if (waitForIdle) {
        EXPECT_EQ(name, "Zed Lee");
        EXPECT_EQ(amount, "77");
      } else {
        EXPECT_EQ(name, "Ann Lee");
        EXPECT_EQ(amount, "10");
      }
      ExpectIndexesRebuilt(b);
      for (uint8_t k : {kp::kUnposted, kp::kOldValues, kp::kChangedFields})
        EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(k)));
    });
  }
}

}  // namespace
