// Record paging over the record set, in process: gaps, records that are
// gone and a current record that no longer exists.
#include <gtest/gtest.h>

#include "fixture/dbfixture.h"
#include "records/browse.h"
#include "records/navrecs.h"

namespace {

class Paging : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<fixture::Values> recs(5, fixture::Values{{"Name", "x"}});
    built = fixture::Build(path, {.fields = {{"Name", 1}}, .records = recs, .leaveOpen = true});
    // Record 3 goes from the records group; the found set names 1, 3 and 5.
    hbDelete(kDbHandle, kp::Record(built.records[2]));
    for (int i : {0, 2, 4}) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + built.records[i]);
    gRec = RecordScreenState{};
    gRec.recordsGroup = gRec.recordSet = kp::Top(kp::kRecords);
  }
  const std::string& Id(int n) { return built.records[n - 1]; }
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built built;
};

TEST_F(Paging, StepsOverGapsFromARecordThatIsGone) {
  struct Case {
    bool found;  // page the found set
    int from;
    bool forward;
    int expect;  // 0: no record
  } cases[] = {
      {false, 3, true, 4}, {false, 3, false, 2}, {false, 2, true, 4}, {false, 5, true, 0},
      {false, 1, false, 0}, {true, 1, true, 5},  {true, 5, false, 1}, {true, 3, true, 5},
      {true, 3, false, 1},  {true, 5, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.found ? "found " : "all ") << c.from << (c.forward ? " +" : " -"));
    gRec.recordSet = kp::Top(c.found ? kp::kFoundSet : kp::kRecords);
    gRec.current = Id(c.from);
    bool moved = c.forward ? NextRecord() : PreviousRecord();
    EXPECT_EQ(moved, c.expect != 0);
    EXPECT_EQ(gRec.current, Id(c.expect != 0 ? c.expect : c.from));
  }
}

TEST_F(Paging, EndsNeighboursAndMembership) {
  gRec.recordSet = kp::Top(kp::kFoundSet);
  ASSERT_TRUE(LastRecord());
  EXPECT_EQ(gRec.current, Id(5));
  EXPECT_TRUE(HasRecordBefore());
  EXPECT_FALSE(HasRecordAfter());
  ASSERT_TRUE(FirstRecord());
  EXPECT_EQ(gRec.current, Id(1));
  EXPECT_FALSE(HasRecordBefore());
  EXPECT_TRUE(RecordInSet(Id(5)));
  EXPECT_FALSE(RecordInSet(Id(3)));  // named by the found set, but gone
  EXPECT_FALSE(RecordInSet(Id(2)));  // a record, not in the found set
  EXPECT_FALSE(RecordInSet(kNoRecord));
  gRec.current = kNoRecord;
  EXPECT_FALSE(HasRecordAfter());
  EXPECT_FALSE(PreviousRecord());
  EXPECT_TRUE(NextRecord());  // from no record: the first one
  EXPECT_EQ(gRec.current, Id(1));
}

TEST_F(Paging, RecordCountReadsWhatIsStored) {
  EXPECT_EQ(ReadRecordCount(kDbHandle), 5u);
  StoreRecordCount(kDbHandle, 70000);
  EXPECT_EQ(ReadRecordCount(kDbHandle), 70000u);
  bool present = true;
  hbPut(kDbHandle, kp::Setting(kp::kRecordCount), "xy");
  EXPECT_EQ(ReadRecordCount(kDbHandle, &present), 0u);
  EXPECT_FALSE(present);
}

}  // namespace
