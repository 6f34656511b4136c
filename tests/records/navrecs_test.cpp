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
    rs.recordsGroup = rs.recordSet = kp::Top(kp::kRecords);
  }
  const std::string& Id(int n) { return built.records[n - 1]; }
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built built;
  RecordScreens rs;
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
    rs.recordSet = kp::Top(c.found ? kp::kFoundSet : kp::kRecords);
    rs.current = Id(c.from);
    bool moved = c.forward ? NextRecord(rs) : PreviousRecord(rs);
    EXPECT_EQ(moved, c.expect != 0);
    EXPECT_EQ(rs.current, Id(c.expect != 0 ? c.expect : c.from));
  }
}

TEST_F(Paging, EndsNeighboursAndMembership) {
  rs.recordSet = kp::Top(kp::kFoundSet);
  ASSERT_TRUE(LastRecord(rs));
  EXPECT_EQ(rs.current, Id(5));
  EXPECT_TRUE(HasRecordBefore(rs));
  EXPECT_FALSE(HasRecordAfter(rs));
  ASSERT_TRUE(FirstRecord(rs));
  EXPECT_EQ(rs.current, Id(1));
  EXPECT_FALSE(HasRecordBefore(rs));
  EXPECT_TRUE(RecordInSet(rs, Id(5)));
  EXPECT_FALSE(RecordInSet(rs, Id(3)));  // named by the found set, but gone
  EXPECT_FALSE(RecordInSet(rs, Id(2)));  // a record, not in the found set
  EXPECT_FALSE(RecordInSet(rs, kNoRecord));
  rs.current = kNoRecord;
  EXPECT_FALSE(HasRecordAfter(rs));
  EXPECT_FALSE(PreviousRecord(rs));
  EXPECT_TRUE(NextRecord(rs));  // from no record: the first one
  EXPECT_EQ(rs.current, Id(1));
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

namespace {

// Many records over many blocks, every third one gone: from every ID, gone
// or not, the neighbours in both directions are the model's.
TEST(PagingLarge, NeighboursOfEveryIdAcrossBlocks) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  std::vector<fixture::Values> recs(1500, fixture::Values{{"Name", std::string(40, 'n')}});
  fixture::Built b = fixture::Build(path, {.fields = {{"Name", 1}}, .records = recs, .leaveOpen = true});
  std::vector<bool> kept(b.records.size());
  for (size_t i = 0; i < b.records.size(); ++i) {
    kept[i] = i % 3 != 1;
    if (!kept[i]) hbDelete(kDbHandle, kp::Record(b.records[i]));
  }
  RecordScreens rs;
  rs.recordsGroup = rs.recordSet = kp::Top(kp::kRecords);
  for (size_t i = 0; i < b.records.size(); ++i) {
    long next = -1, prev = -1;
    for (size_t j = i + 1; j < b.records.size() && next < 0; ++j)
      if (kept[j]) next = static_cast<long>(j);
    for (size_t j = i; j-- > 0 && prev < 0;)
      if (kept[j]) prev = static_cast<long>(j);
    rs.current = b.records[i];
    ASSERT_EQ(NextRecord(rs), next >= 0) << i;
    if (next >= 0) {
      ASSERT_EQ(rs.current, b.records[next]) << i;
    }
    rs.current = b.records[i];
    ASSERT_EQ(PreviousRecord(rs), prev >= 0) << i;
    if (prev >= 0) {
      ASSERT_EQ(rs.current, b.records[prev]) << i;
    }
  }
}

}  // namespace
