// How the record store walks a record and the found set: the sort on a found
// set with gaps, IDs without a record and a field named by two levels; and
// indexing against a file whose field table or index root is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "test_ui.h"

namespace {

constexpr int kText = 1, kNumber = 2;

std::string C(std::string_view bytes) { return char(bytes.size()) + std::string(bytes); }
std::string P(std::initializer_list<int> parts) {
  std::string s;
  for (int b : parts) s += C(std::string(1, char(b)));
  return s;
}

class RecordWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVELLA_BUFFERS", "64", 1);
    SetStorageUi(&ui_);
    hbInit();
    fpResetIds();
    path_ = "/tmp/record_walk_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    unlink(path_.c_str());
    ASSERT_TRUE(dbCreate(kDbHandle, path_));
  }
  void TearDown() override {
    if (hbInUse(kDbHandle)) hbClose(kDbHandle);
    unlink(path_.c_str());
    SetStorageUi(nullptr);
  }
  std::string NewId() {
    std::string id;
    dbNextId(kDbHandle, 10, id);
    return id;
  }
  void AddField(const std::string& fid, int type) {
    hbPut(kDbHandle, P({3, 5}) + fid + P({2}), std::string(1, char(type)));
    hbPutEmpty(kDbHandle, P({1}) + fid + '\0');
  }
  void Level(int n, int direction, int type, const std::string& fid) {
    std::string v{char(direction), char(type)};
    std::string idField = fid;
    idField.resize(5, '\0');
    v += idField;
    v += '\0';
    hbPut(kDbHandle, P({14, n}), v);
  }
  // The value under (8)(node)(key), and the bare keys of the group there.
  std::string Child(const std::string& node, const std::string& key) {
    std::string v;
    uint8_t kind = 0;
    EXPECT_TRUE(hbGet(kDbHandle, P({8}) + node + key, 255, v, &kind)) << "no node key";
    return v;
  }
  std::vector<std::string> Members(const std::string& path) {
    std::vector<std::string> out;
    std::string v;
    uint8_t kind = 0;
    if (!hbGet(kDbHandle, path, 255, v, &kind) || kind != kKindGroup) return out;
    GroupHandle g;
    fpOpenGroup(kDbHandle, path, g.id());
    std::string k;
    while (hbNextKey(g, 255, k)) out.push_back(k);
    return out;
  }
  int IndexMembers() {
    int n = 0;
    GroupHandle root;
    fpOpenGroup(kDbHandle, P({1}), root.id());
    std::string fid, v;
    uint8_t kind = 0;
    while (hbNext(root, 255, fid, 255, v, &kind)) n += int(Members(P({1}) + fid).size());
    return n;
  }

  TestStorageUi ui_;
  std::string path_;
};

TEST_F(RecordWalk, SortFindsTheRecordsOfASparseFoundSet) {
  GroupHandle dict;
  fpOpenGroup(kDbHandle, P({3}), dict.id());
  std::string name, amount;
  dbNextId(dict, 10, name);
  dbNextId(dict, 10, amount);
  dict.Close();
  AddField(name, kText);
  AddField(amount, kNumber);

  // 300 records (IDs of one and two bytes); some have no amount, one holds a
  // plain value where its group belongs.
  struct Rec {
    std::string id, name, amount;
  };
  std::vector<Rec> recs;
  for (int i = 0; i < 300; ++i) {
    Rec r{NewId(), "n" + std::to_string(i % 7), i % 5 == 0 ? "" : std::to_string(i)};
    if (i == 150) {
      hbPut(kDbHandle, P({5}) + r.id, "not a record");
    } else {
      hbPutEmpty(kDbHandle, P({5}) + r.id + '\0');
      hbPut(kDbHandle, P({5}) + r.id + name, r.name);
      if (!r.amount.empty()) hbPut(kDbHandle, P({5}) + r.id + amount, r.amount);
    }
    recs.push_back(r);
  }
  // The found set: runs of neighbours, gaps of every width, IDs that name no
  // record (between records and after the last one).
  std::vector<const Rec*> expected;
  hbPutEmpty(kDbHandle, P({7}) + '\0');
  for (size_t i = 0; i < recs.size(); ++i) {
    bool take = i < 40 || i == 41 || i == 42 || (i % 3 == 0 && i < 120) || i == 150 ||
                i == 151 || i == 201 || i == 260 || i > 290;
    if (!take) continue;
    hbPutEmpty(kDbHandle, P({7}) + recs[i].id);
    if (i != 150 && i != 41) expected.push_back(&recs[i]);
  }
  std::string lastId = recs.back().id;
  std::string past = lastId;
  dbIncrementId(10, past);
  hbPutEmpty(kDbHandle, P({7}) + past);
  std::string between = recs[200].id;
  hbDelete(kDbHandle, P({5}) + between);
  hbPutEmpty(kDbHandle, P({7}) + between);
  hbDelete(kDbHandle, P({5}) + recs[41].id);  // one step short of its neighbour

  // Three levels, the name twice: every record ends up under the keys of its
  // own values.
  Level(1, 1, kText, name);
  Level(2, 2, kNumber, amount);
  Level(3, 1, kText, name);
  GroupHandle found;
  fpOpenGroup(kDbHandle, P({7}), found.id());
  ASSERT_EQ(SortFoundSet(kDbHandle, found), 1);
  found.Close();

  std::string topId;
  dbIncrementId(16, topId);
  std::map<std::string, std::vector<std::string>> leaves;
  for (const Rec* r : expected) {
    std::string nameKey = C(LevelKey(kText, r->name, false));
    std::string n2 = Child(topId, nameKey);
    std::string n3 = Child(n2, C(LevelKey(kNumber, r->amount, true)));
    leaves[P({8}) + n3 + nameKey].push_back(r->id);
  }
  size_t placed = 0;
  for (const auto& [path, ids] : leaves) {
    EXPECT_EQ(Members(path), ids);
    placed += ids.size();
  }
  EXPECT_EQ(placed, expected.size());
  EXPECT_EQ(ui_.Count(TestStorageUi::Event::FileError), 0);
  hbFlushAll();
  EXPECT_TRUE(CheckFile(path_).empty());
}

TEST_F(RecordWalk, MissingFieldTableOrIndexRootIsOneReportAndNoChange) {
  const std::string fid = C("\x01"), rid = C("\x05");
  AddField(fid, kText);
  hbPutEmpty(kDbHandle, P({5}) + rid + '\0');
  hbPut(kDbHandle, P({5}) + rid + fid, "alpha beta");
  hbPut(kDbHandle, P({5}) + rid + C("\x02"), "gamma");  // a field without definition

  // Index root gone: one report, nothing written.
  hbDelete(kDbHandle, P({1}));
  IndexRecord(kDbHandle, rid);
  EXPECT_EQ(ui_.Count(TestStorageUi::Event::FileError), 1);
  EXPECT_TRUE(Members(P({1})).empty());
  std::string v;
  EXPECT_FALSE(hbGet(kDbHandle, P({1}), 255, v));

  // Field table gone (index root back): one report, nothing indexed.
  hbPutEmpty(kDbHandle, P({1}) + fid + '\0');
  hbDelete(kDbHandle, P({3, 5}));
  ui_.events.clear();
  IndexRecord(kDbHandle, rid);
  EXPECT_EQ(ui_.Count(TestStorageUi::Event::FileError), 1);
  EXPECT_EQ(IndexMembers(), 0);

  // A record without fields still meets the missing table.
  const std::string bare = C("\x06");
  hbPutEmpty(kDbHandle, P({5}) + bare + '\0');
  ui_.events.clear();
  IndexRecord(kDbHandle, bare);
  EXPECT_EQ(ui_.Count(TestStorageUi::Event::FileError), 1);

  // Both back: the defined field is indexed, the other one is one report.
  AddField(fid, kText);
  ui_.events.clear();
  IndexRecord(kDbHandle, rid);
  EXPECT_EQ(ui_.Count(TestStorageUi::Event::FileError), 1);
  EXPECT_EQ(Members(P({1}) + fid), (std::vector<std::string>{C("Alpha"), C("Beta")}));
  ui_.events.clear();
  UnindexRecord(kDbHandle, rid);
  EXPECT_EQ(ui_.Count(TestStorageUi::Event::FileError), 1);
  EXPECT_EQ(IndexMembers(), 0);
  EXPECT_EQ(fpIdsInUse(), 0);
  hbFlushAll();
  EXPECT_TRUE(CheckFile(path_).empty());
}

}  // namespace
