// The record layer's check on database files built through the engine: a
// sound file of every field kind says ok, and each kind of damage, made
// through the engine's own calls, is reported as its own problem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"
#include "storage/reccheck.h"
#include "test_ui.h"

namespace {

constexpr int kText = 1, kNumber = 2, kDate = 3, kTime = 10;

// An empty result means an empty list, so a test can compare with "" to say that there are no
// problems.
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// Low byte first: 3 becomes 03 00 00 00.
std::string Count(uint32_t n) {
  std::string v(4, '\0');
  for (int i = 0; i < 4; ++i) v[i] = char((n >> (8 * i)) & 0xFF);
  return v;
}

// Fields 01h Name (text), 02h Amount (number), 03h Day (date), 04h At (time);
// three records, the first with its name as a group of two lines; a found set
// of all three, a sort tree of one node and an invalid mark.
class RecordCheckTest : public ::testing::Test {
 protected:
  // gtest calls this once for each test, and EachDamageIsReported calls it again for each case, so
  // it removes the old file and relies on nothing from before.
  void SetUp() override {
    setenv("CORVELLA_BUFFERS", "64", 1);
    SetStorageUi(&ui_);
    hbInit();
    fpResetIds();
    path_ = "/tmp/reccheck_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    unlink(path_.c_str());
    ASSERT_TRUE(dbCreate(kDbHandle, path_));
    for (auto [id, type] : {std::pair{1, kText}, {2, kNumber}, {3, kDate}, {4, kTime}}) {
      std::string fid = Comp(uint8_t(id));
      // A field needs both a type and an index group: take either away and the check reports the
      // records that hold a value of it, as two of the cases below do.
      hbPut(kDbHandle, kp::FieldMember(fid, kp::kFieldType), std::string(1, char(type)));
      hbPutEmpty(kDbHandle, Afresh(kp::FieldIndex(fid)));
    }
    r1_ = AddRecord({{2, "12.50"}, {3, "3/4/90"}, {4, "13:30"}});
    // AddRecord stores plain values only, so the name lines are put afterwards and the record is
    // indexed a second time. The blank ending the first line matters: lines run together into one
    // text, here Ann Lee-Smith, which gives the tokens Ann and Lee-smith.
    hbPut(kDbHandle, kp::Record(r1_) + name_ + kp::LineKey(1), "Ann ");
    hbPut(kDbHandle, kp::Record(r1_) + name_ + kp::LineKey(2), "Lee-Smith");
    IndexRecord(kDbHandle, r1_);
    r2_ = AddRecord({{1, "Bob Bob's 1,000"}, {2, "-5"}});
    r3_ = AddRecord({{1, "Cy"}});
    // AddRecord does not keep the count, so it is set by hand and must equal the number of records
    // added above.
    hbPut(kDbHandle, kp::Setting(kp::kRecordCount), Count(3));
    for (const std::string& r : {r1_, r2_, r3_}) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + r);
    // Only r2_ stands in the sort tree, while r3_ is in the found set and carries the invalid
    // mark. That decides which references are left dangling when a case removes r3_.
    hbPutEmpty(kDbHandle, kp::SortNode(Comp(uint8_t(1))) + Comp("\x01") + r2_);
    hbPut(kDbHandle, kp::InvalidMark(r3_, name_), "\x01");
  }
  void TearDown() override {
    // Check or the test itself may have closed the file already.
    if (hbInUse(kDbHandle)) hbClose(kDbHandle);
    unlink(path_.c_str());
    SetStorageUi(nullptr);
  }

  // A record with the values by field number, indexed.
  std::string AddRecord(const std::map<int, std::string>& values) {
    std::string rid;
    // IDs on a new file come out as 01h, 02h and 03h, which the expected texts show as (<01>) to
    // (<03>).
    dbNextId(kDbHandle, 10, rid);
    hbPutEmpty(kDbHandle, Afresh(kp::Record(rid)));
    for (const auto& [f, v] : values) hbPut(kDbHandle, kp::Record(rid) + Comp(uint8_t(f)), v);
    IndexRecord(kDbHandle, rid);
    return rid;
  }

  // Closing comes first so that the check, which works from the path, sees a finished file.
  // kDbHandle is no longer open afterwards, so damage has to be done before the call.
  std::string Check(std::vector<std::string>* notes = nullptr) {
    hbClose(kDbHandle);
    return Joined(CheckDatabaseFile(path_, notes));
  }

  TestStorageUi ui_;
  std::string path_;
  const std::string name_ = Comp(uint8_t(1)), amount_ = Comp(uint8_t(2));
  std::string r1_, r2_, r3_;
};

TEST_F(RecordCheckTest, SoundFileIsOk) {
  // Records typed into and posted again keep their indexes in step.
  hbPut(kDbHandle, kp::Setting(kp::kOldValues) + amount_, "-5");
  hbPut(kDbHandle, kp::Record(r2_) + amount_, "7 days");
  GroupHandle old;
  fpOpenGroup(kDbHandle, kp::Setting(kp::kOldValues), old.id());
  ReindexRecord(kDbHandle, old, r2_);
  // Closed by hand before its group is deleted; left to the end of the scope, it would also
  // outlive the file handle that Check closes.
  old.Close();
  hbDelete(kDbHandle, kp::Setting(kp::kOldValues));
  EXPECT_EQ(Check(), "");
}

TEST_F(RecordCheckTest, EachDamageIsReported) {
  // 63h and 4Dh are printable, so the messages show them as (c) and (M). No record or field made
  // in SetUp has these IDs.
  const std::string missing = Comp(uint8_t(0x63));
  const std::string undefined = Comp(uint8_t(0x4D));
  // damage runs on a file just rebuilt, and captures by reference, so r1_ to r3_ are read as they
  // are then. Each expected text is a part of the output that must occur; other problems beside it
  // do not fail the case.
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"index entry for a record that is gone",
       [&] { hbPutEmpty(kDbHandle, kp::TokenGroup(name_, "Cy") + missing); },
       {"index entry (1)(<01>)(Cy)(c) names record (c), which does not exist"}},
      {"index entry whose value has not that token",
       [&] { hbPutEmpty(kDbHandle, kp::TokenGroup(name_, "Zed") + r3_); },
       {"index entry (1)(<01>)(Zed)(<03>): the value of field (<01>) in record (<03>) does not "
        "yield the token"}},
      {"token of a value missing from the index",
       [&] { fpDeleteMember(kDbHandle, kp::TokenGroup(name_, "Bob's"), r2_); },
       {"record (<02>): token (Bob's) of field (<01>) is not in the index (1)(<01>)"}},
      {"token of a group of lines missing from the index",
       [&] { fpDeleteMember(kDbHandle, kp::TokenGroup(name_, "Lee-smith"), r1_); },
       {"record (<01>): token (Lee-smith) of field (<01>) is not in the index (1)(<01>)"}},
      {"number token, shown with its reading",
       [&] { UnindexRecord(kDbHandle, r2_); },
       {"record (<02>): token (~<9F>) ~ -5 of field (<02>) is not in the index (1)(<02>)",
        "record (<02>): token (Bob) of field (<01>)"}},
      {"value changed without its index",
       [&] { hbPut(kDbHandle, kp::Record(r3_) + name_, "Dee"); },
       {"record (<03>): token (Dee) of field (<01>) is not in the index",
        "index entry (1)(<01>)(Cy)(<03>): the value of field (<01>) in record (<03>) does not yield"}},
      // What a record removed in the wrong place leaves: its index entries and
      // the count.
      {"record removed alone",
       [&] { hbDelete(kDbHandle, kp::Record(r3_)); },
       {"index entry (1)(<01>)(Cy)(<03>) names record (<03>), which does not exist",
        "the record count (2)(4) is 3 but (5) holds 2 records",
        "found set (7) names record (<03>), which does not exist",
        "invalid marks (20)(<03>) name record (<03>), which does not exist"}},
      {"record count wrong",
       [&] { hbPut(kDbHandle, kp::Setting(kp::kRecordCount), Count(4)); },
       {"the record count (2)(4) is 4 but (5) holds 3 records"}},
      {"record count missing",
       [&] { hbDelete(kDbHandle, kp::Setting(kp::kRecordCount)); },
       {"the record count (2)(4) is missing; (5) holds 3 records"}},
      {"record count cut short",
       [&] { hbPut(kDbHandle, kp::Setting(kp::kRecordCount), "\x03"); },
       {"the record count (2)(4) is shorter than four bytes; (5) holds 3 records"}},
      {"found set names a record that is not there",
       [&] { hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + missing); },
       {"found set (7) names record (c), which does not exist"}},
      {"sort tree names a record that is not there",
       [&] { hbPutEmpty(kDbHandle, kp::SortNode(Comp(uint8_t(1))) + Comp("\x01") + missing); },
       {"sort tree node (8)(<01>)(<01>) names record (c), which does not exist"}},
      {"invalid mark of a record that is not there",
       [&] { hbPut(kDbHandle, kp::InvalidMark(missing, name_), "\x01"); },
       {"invalid marks (20)(c) name record (c), which does not exist"}},
      {"invalid mark of a field that is not defined",
       [&] { hbPut(kDbHandle, kp::InvalidMark(r1_, undefined), "\x01"); },
       {"invalid mark (20)(<01>)(M) names field (M), which is not defined"}},
      {"value of a field that is not defined",
       [&] { hbPut(kDbHandle, kp::Record(r2_) + undefined, "x"); },
       {"record (<02>) holds a value of field (M), which is not defined"}},
      {"field without its index",
       [&] { hbDelete(kDbHandle, kp::FieldIndex(amount_)); },
       {"records hold values of field (<02>), which has no index (1)(<02>)"}},
      {"field without its type",
       [&] { hbDelete(kDbHandle, kp::FieldMember(amount_, kp::kFieldType)); },
       {"records hold values of field (<02>), which has no type (3)(5)(<02>)(2)"}},
      {"index of a field that is not defined",
       [&] { hbPutEmpty(kDbHandle, kp::TokenGroup(undefined, "X") + r1_); },
       {"index (1)(M) belongs to field (M), which is not defined"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damaged file is replaced by a sound one, so no case sees the damage of another; the
    // first pass discards the file from gtest's own SetUp.
    TearDown();
    SetUp();
    c.damage();
    std::vector<std::string> notes;
    std::string problems = Check(&notes);
    for (const std::string& e : c.expected)
      EXPECT_NE(problems.find(e), std::string::npos) << "expected: " << e << "\n got:\n" << problems;
    // Damage belongs among the problems; the notes must stay empty.
    EXPECT_EQ(Joined(notes), "");
  }
}

// The record whose changes are not posted is indexed when it is posted: until
// then its values and its index entries may differ.
TEST_F(RecordCheckTest, UnpostedRecordIsLeftToItsPosting) {
  // The mark is what makes the difference: the same put without it is the case "value changed
  // without its index", which gives two problems.
  hbPut(kDbHandle, kp::Setting(kp::kUnposted), r3_);
  hbPut(kDbHandle, kp::Record(r3_) + name_, "Dee");
  EXPECT_EQ(Check(), "");
}

// Damage beyond the cap is counted, not listed.
TEST_F(RecordCheckTest, ManyProblemsAreCut) {
  // r3_ has the name Cy, which yields none of W0 to W299, so each entry is one problem.
  for (int i = 0; i < 300; ++i)
    hbPutEmpty(kDbHandle, kp::TokenGroup(name_, "W" + std::to_string(i)) + r3_);
  hbClose(kDbHandle);
  std::vector<std::string> problems = CheckDatabaseFile(path_);
  // 200 problems are listed and one closing line follows, with 300 - 200 = 100 in it.
  ASSERT_EQ(problems.size(), 201u);
  EXPECT_EQ(problems.back(), "... and 100 more problems");
}

}  // namespace
