// Add mode and Preset through key scripts on the real binary, from files
// built by the test fixture; what the run left is read back from the file.
#include <gtest/gtest.h>

#include "records/add_fixture.h"

using namespace addtest;

namespace {

fixture::Recipe ThreeFields(std::vector<fixture::Values> records = {}) {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}}, .records = records};
}

TEST(AddScreen, ThreeRecordsAreStoredIndexedAndCounted) {
  ScratchDir dir;
  auto b = Make(dir, ThreeFields({{{"Name", "Ann"}, {"Amount", "1"}}}));
  auto r = Browse(dir,
                  "<Alt-A><dump>Bob Stone<Tab>12.50<Tab>3/4/90<F10><dump>"
                  "Cy<Tab>-5<PgDn>Di Lane<Tab><Tab>12/25/1988<F10><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Add"));
  EXPECT_TRUE(Contains(r.screens[0], 0, "2 Records"));
  EXPECT_TRUE(Contains(r.screens[0], 24, "Show index  _ Import from file  _ Ditto"));
  EXPECT_TRUE(Contains(r.screens[1], 23, "Record added."));
  EXPECT_TRUE(Contains(r.screens[1], 0, "3 Records"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "5 Records"));
  // Esc drops the fresh record the last F10 started: four records, the last
  // one added shown.
  EXPECT_TRUE(Contains(r.screens[3], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[3], 0, "4 Records"));
  EXPECT_TRUE(Contains(r.screens[3], 3, "Di Lane"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 4u);
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ValueOf(ids[1], b.field["Name"]), "Bob Stone");
    EXPECT_EQ(ValueOf(ids[1], b.field["Amount"]), "12.50");
    EXPECT_EQ(ValueOf(ids[1], b.field["Due"]), "3/4/90");
    EXPECT_EQ(ValueOf(ids[2], b.field["Amount"]), "-5");
    EXPECT_EQ(ValueOf(ids[3], b.field["Due"]), "12/25/1988");
    // On disk with their tokens: the words, 12.5 and the date.
    TokenSet names = IndexNow(b.field["Name"]);
    EXPECT_TRUE(names.count({"Stone", ids[1]}));
    EXPECT_TRUE(names.count({"Lane", ids[3]}));
    ExpectIndexesRebuilt(b);
    EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(kp::kUnposted)));
  });
}

TEST(AddScreen, EscWithoutTypingAndF10OnAnEmptyRecord) {
  ScratchDir dir;
  auto b = Make(dir, ThreeFields({{{"Name", "Ann"}}, {{"Name", "Bob"}}}));
  auto r = Browse(dir, "<PgDn><Alt-A><dump><F10><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "3 Records"));
  EXPECT_TRUE(Contains(r.screens[1], 23,
                       "Empty records cannot be added.  To stop adding records, press Esc."));
  EXPECT_TRUE(Contains(r.screens[1], 0, "Add"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "3 Records"));
  // Back to the record shown before Add, the count as it was.
  EXPECT_TRUE(Contains(r.screens[2], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "2 Records"));
  EXPECT_TRUE(Contains(r.screens[2], 3, "Bob"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 2u);
    EXPECT_EQ(Members(kp::Top(kp::kRecords)), b.records);
    EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(kp::kUnposted)));
  });
}

TEST(AddScreen, EscAfterTypingPostsAndAnEmptyFileShowsTheBlockMessageAgain) {
  ScratchDir dir;
  auto b = Make(dir, ThreeFields());
  auto r = Browse(dir, "<Alt-A><Esc><dump><Alt-A>Eve<Esc><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "There are no records.  To add records, select Add."));
  EXPECT_TRUE(Contains(r.screens[0], 0, "0 Records"));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Eve"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "1 Record"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 1u);
    ExpectIndexesRebuilt(b);
  });
}

TEST(AddScreen, DittoCopiesTheFieldOfThePreviousRecord) {
  ScratchDir dir;
  auto b = Make(dir, ThreeFields({{{"Name", "Ann"}, {"Amount", "7"}}}));
  // The first new record remembers Ann; the second remembers the first.
  auto r = Browse(dir, "<Alt-A><Alt-D><dump><Tab>5<F10><Tab><Alt-D><dump><F10><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(At(r.screens[0], 3, 20).substr(0, 3), "Ann");
  EXPECT_EQ(At(r.screens[1], 4, 20).substr(0, 1), "5");
  Inspect(dir, [&] {
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ValueOf(ids[1], b.field["Name"]), "Ann");
    EXPECT_EQ(ValueOf(ids[1], b.field["Amount"]), "5");
    EXPECT_EQ(ValueOf(ids[2], b.field["Name"]), "<none>");
    EXPECT_EQ(ValueOf(ids[2], b.field["Amount"]), "5");
    ExpectIndexesRebuilt(b);
  });
}

TEST(AddScreen, PresetValuesStartEveryNewRecordAndClearEmptiesThem) {
  ScratchDir dir;
  auto b = Make(dir, ThreeFields());
  auto r = Browse(dir,
                  "<Alt-A><Alt-P><dump>Acme<Esc><dump><F10><dump><Esc><Alt-A><dump><F10>"
                  "<Alt-P><Alt-C><Esc><Esc><Alt-A><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Preset"));
  EXPECT_TRUE(Contains(r.screens[0], 23,
                       "Type the data you want entered in each new record.  To resume Adding, press Esc."));
  EXPECT_TRUE(Contains(r.screens[0], 24, "Show index  _ Clear  _ Ditto  _ Validation  _ Undo"));
  // Back in Add on the record that was started before Preset: still empty.
  EXPECT_TRUE(Contains(r.screens[1], 0, "Add"));
  EXPECT_EQ(At(r.screens[1], 3, 20).substr(0, 4), "\xC2\xB7\xC2\xB7");
  EXPECT_TRUE(Contains(r.screens[2], 23, "Empty records cannot be added."));
  // A record started after Preset holds the preset value, one started after
  // Clear nothing.
  EXPECT_TRUE(Contains(r.screens[3], 3, "Acme"));
  EXPECT_FALSE(Contains(r.screens[4], 3, "Acme"));
  Inspect(dir, [&] {
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    // Untouched records are dropped, preset values or not.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ValueOf(ids[0], b.field["Name"]), "Acme");
    EXPECT_EQ(StoredCount(), 1u);
    EXPECT_EQ(Members(kp::PresetRecord()), std::vector<std::string>{});
    EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(kp::kOldValues)));
    ExpectIndexesRebuilt(b);
  });
}

}  // namespace

namespace {

// Killed while adding, after the idle write-back: a typed-into record is
// posted at the next start, an untouched one is dropped and the count goes
// back; either way the indexes equal a rebuild.
TEST(AddScreen, KilledWhileAddingIsPostedOrDroppedWhenBrowsedAgain) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed into" : "untouched");
    ScratchDir dir;
    auto b = Make(dir, ThreeFields({{{"Name", "Ann"}}}));
    {
      KillableRun run(dir);
      ASSERT_TRUE(run.WaitFor("Browse"));
      run.Tmux("send-keys -t k M-a");
      ASSERT_TRUE(run.WaitFor("2 Records"));
      if (typed) {
        run.Tmux("send-keys -t k -l 'Zoe Park'");
        ASSERT_TRUE(run.WaitFor("Zoe Park"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
      run.Kill();
    }
    EXPECT_EQ(CheckDatabaseFile(dir / "t.db"), std::vector<std::string>{});
    auto r = Browse(dir, "<dump><Esc><Enter>");
    ASSERT_EQ(r.screens.size(), 1u);
    Inspect(dir, [&] {
      std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
      ASSERT_EQ(ids.size(), typed ? 2u : 1u);
      EXPECT_EQ(StoredCount(), ids.size());
      if (typed) {
        EXPECT_EQ(ValueOf(ids[1], b.field["Name"]), "Zoe Park");
        EXPECT_TRUE(IndexNow(b.field["Name"]).count({"Park", ids[1]}));
      }
      ExpectIndexesRebuilt(b);
      EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(kp::kUnposted)));
    });
  }
}

}  // namespace
