// The record and index store on real database files: a new database byte for
// byte, the opening checks, object IDs, handle numbers, indexing and
// re-indexing of records, the sort tree, damaged input, and a randomized run
// that checks the indexes against the current values after every step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/reccheck.h"
#include "test_ui.h"
#include "values/num.h"

using namespace std::string_literals;
using Event = TestStorageUi::Event;

namespace {

constexpr int kText = 1, kNumber = 2, kDate = 3, kTime = 10;

std::string C(std::string_view bytes) { return char(bytes.size()) + std::string(bytes); }
std::string P(std::initializer_list<int> parts) {
  std::string s;
  for (int b : parts) s += C(std::string(1, char(b)));
  return s;
}
std::string Id(int n) { return C(std::string(1, char(n))); }  // one-byte IDs 01h..7Fh

std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Index contents: field ID -> token -> record IDs.
using IndexMap = std::map<std::string, std::map<std::string, std::set<std::string>>>;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVELLA_BUFFERS", "64", 1);
    SetStorageUi(&ui_);
    hbInit();
    fpResetIds();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = "/tmp/records_test_" + std::to_string(getpid()) + "_" + name + ".db";
    unlink(path_.c_str());
  }
  void TearDown() override {
    if (hbInUse(kDbHandle)) hbClose(kDbHandle);
    unlink(path_.c_str());
    SetStorageUi(nullptr);
  }

  void Create() { ASSERT_TRUE(dbCreate(kDbHandle, path_)); }

  // A field as the dictionary and the indexes need it: its type byte and its
  // (empty) index group.
  void AddField(const std::string& fid, int type) {
    hbPut(kDbHandle, P({3, 5}) + fid + P({2}), std::string(1, char(type)));
    hbPutEmpty(kDbHandle, P({1}) + fid + '\0');
  }

  // Stores a record with plain values (an empty value leaves the field out)
  // and indexes it.
  std::string AddRecord(const std::map<std::string, std::string>& values) {
    std::string rid;
    dbNextId(kDbHandle, 10, rid);
    hbPutEmpty(kDbHandle, P({5}) + rid + '\0');
    for (const auto& [fid, v] : values)
      if (!v.empty()) hbPut(kDbHandle, P({5}) + rid + fid, v);
    IndexRecord(kDbHandle, rid);
    StoreCount(++records_);
    return rid;
  }

  // The record count (2)(4): 32 bits, low byte first.
  void StoreCount(uint32_t n) {
    std::string count(4, '\0');
    for (int i = 0; i < 4; ++i) count[i] = char((n >> (8 * i)) & 0xFF);
    hbPut(kDbHandle, P({2, 4}), count);
  }

  // The tree under path as field -> token -> record IDs (three levels).
  IndexMap ReadIndexes() {
    IndexMap m;
    GroupHandle root;
    fpOpenGroup(kDbHandle, P({1}), root.id());
    std::string fid, token, rid, v;
    uint8_t kind = 0;
    while (hbNext(root, 255, fid, 255, v, &kind)) {
      EXPECT_EQ(kind, kKindGroup);
      auto& tokens = m[fid];
      GroupHandle f;
      fpOpenGroupAtCurrent(root, f.id());
      while (hbNext(f, 255, token, 255, v, &kind)) {
        EXPECT_EQ(kind, kKindGroup);
        GroupHandle t;
        fpOpenGroupAtCurrent(f, t.id());
        auto& ids = tokens[token];
        while (hbNext(t, 255, rid, 255, v, &kind)) {
          EXPECT_EQ(kind, kKindBareKey);
          ids.insert(rid);
        }
        EXPECT_FALSE(ids.empty()) << "empty token group left behind";
      }
    }
    return m;
  }

  // Problems of the tree: most cases here leave records and indexes apart
  // on purpose.
  std::vector<std::string> Problems() {
    hbFlushAll();
    return CheckFile(path_);
  }

  TestStorageUi ui_;
  std::string path_;
  uint32_t records_ = 0;  // records added
};

// ---------------------------------------------------------------------------
// Databases

TEST_F(StoreTest, NewDatabaseIsTheImageByHand) {
  Create();
  hbClose(kDbHandle);
  std::string block1(512, '\0'), block2(512, '\0');
  block1[0] = 1;  // level 1, freeHead 0, lastBlock 2, firstPos 1, usedLen 5
  block1[4] = 2;
  block1[6] = 1;
  block1.replace(8, 1, "\x05");
  block1.replace(10, 5, "\x00\x02\x02\x00\xC0"s);
  std::string area =
      "\x00\x0D" "HBAM1205DEC84"s                                // signature
      "\xC1\x01\xC0"s                                             // (1)
      "\xC1\x02" "\x41\x02\x01\x01" "\x42\x02\x01\x01"s           // (2)(1), (2)(2): layout 01h
      "\x45\x05" "2.00 " "\x46\x01" "0" "\x49\x05" "2.00 " "\xC0"s  // (2)(5), (2)(6), (2)(9)
      "\xC1\x03\xC1\x05\xC0\xC0"s                                 // (3)(5)
      "\xC1\x04" "\x40\x02\x01\x01"s                              // (4)(0) counter 01h
      "\xC1\x05\xC1\x01\xC1\x05\xC0\xC0\xC0\xC0"s                 // (4)(5)(01h)(5)
      "\xC1\x05\xC0"s                                             // (5)
      "\xC1\x06\xC1\x05\xC0\xC0"s                                 // (6)(5)
      "\xC0"s;                                                    // end of the top level
  block2[6] = 1;
  block2[8] = char(area.size());
  block2.replace(10, area.size(), area);
  std::string image = ReadWholeFile(path_);
  ASSERT_EQ(image.size(), 1024u);
  EXPECT_EQ(image.substr(0, 512), block1);
  EXPECT_EQ(image.substr(512), block2);
  EXPECT_TRUE(CheckDatabaseFile(path_).empty());

  // It opens as it is.
  EXPECT_TRUE(dbOpen(kDbHandle, path_));
  std::string v;
  EXPECT_TRUE(hbGet(kDbHandle, P({2, 1}), 255, v));
  EXPECT_EQ(v, Id(1));
}

TEST_F(StoreTest, OpeningChecksAndFileStatus) {
  // Not found.
  EXPECT_FALSE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(FileStatus, 4);
  EXPECT_FALSE(hbInUse(kDbHandle));

  // The two creation blocks alone: no version stamp, code 7, left open.
  ASSERT_TRUE(hbCreate(path_, kDbHandle));
  hbClose(kDbHandle);
  EXPECT_FALSE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(FileStatus, 7);
  EXPECT_TRUE(hbInUse(kDbHandle));

  // Version texts: 0, 1, 2 and X are readable, anything else is code 7.
  for (const char* version : {"2.00 ", "1.10", "0", "X-test", "3.00 ", "?", "abc"}) {
    hbPut(kDbHandle, P({2, 5}), version);
    hbClose(kDbHandle);
    bool readable = std::string("012X").find(version[0]) != std::string::npos;
    EXPECT_EQ(dbOpen(kDbHandle, path_), readable) << version;
    if (!readable) {
      EXPECT_EQ(FileStatus, 7) << version;
    }
    EXPECT_TRUE(hbInUse(kDbHandle));
  }
  // A bare key at (2)(5) is no version text.
  hbPutEmpty(kDbHandle, P({2, 5}));
  hbClose(kDbHandle);
  EXPECT_FALSE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(FileStatus, 7);
  hbClose(kDbHandle);

  // Not a database file at all, and an old signature.
  std::string image = ReadWholeFile(path_);
  ASSERT_EQ(image.size(), 1024u);
  std::string bad = image;
  bad[512 + 15] = 'X';  // "HBAX..."
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bad;
  EXPECT_FALSE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(FileStatus, 5);
  EXPECT_FALSE(hbInUse(kDbHandle));
  bad = image;
  bad[512 + 16] = '0';  // "HBAM0..."
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bad;
  EXPECT_FALSE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(FileStatus, 6);
  EXPECT_FALSE(hbInUse(kDbHandle));

  // The first blocks pass, but the root names a block beyond the file: the
  // damage is reported, the open fails and the file is closed unchanged.
  bad = image;
  bad[12] = 9;
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bad;
  ui_.carryOn = false;
  EXPECT_FALSE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(FileStatus, 5);
  EXPECT_FALSE(hbInUse(kDbHandle));
  EXPECT_TRUE(ui_.Saw(Event::Damaged));
  EXPECT_EQ(ReadWholeFile(path_), bad);
}

TEST_F(StoreTest, NextIdFromTheStoredCounter) {
  Create();
  GroupHandle g;
  fpMakeGroup(kDbHandle, P({30}) + '\0', g.id());
  std::string id, v;
  dbNextId(g, 10, id);
  EXPECT_EQ(id, Id(1));
  dbNextId(g, 10, id);
  EXPECT_EQ(id, Id(2));
  ASSERT_TRUE(hbGet(g, P({0}), 255, v));
  EXPECT_EQ(v, Id(2));
  // The step past 7Fh is stored as the two-byte ID.
  hbPut(g, P({0}), Id(0x7F));
  dbNextId(g, 10, id);
  EXPECT_EQ(id, "\x02\x80\x80"s);
  ASSERT_TRUE(hbGet(g, P({0}), 255, v));
  EXPECT_EQ(v, "\x02\x80\x80"s);
  hbPut(g, P({0}), "\x02\xBF\xFF"s);
  dbNextId(g, 10, id);
  EXPECT_EQ(id, "\x03\xC0\x40\x00"s);
  // A counter stored as plain text is taken as one component.
  hbPut(g, P({0}), "A");
  dbNextId(g, 10, id);
  EXPECT_EQ(id, "\x01" "B"s);
  // A counter that cannot be stepped is a file error, whether the user
  // carries on or not; nothing is handed out and the counter stays.
  struct Bad {
    const char* what;
    std::string counter;
    int max;
  };
  const std::vector<Bad> bad = {
      {"too long to be an ID", std::string(20, 'x'), 10},
      {"the last one-byte value", "\x01\xFF"s, 10},
      {"the last ID of all", "\x08"s + std::string(8, '\xFF'), 10},
      {"nine bytes", "\x09"s + std::string(9, '\x01'), 10},
      {"a step onto the reserved key (255)", "\x01\xFE"s, 10},
      {"a next ID longer than the room for it", "\x02\xBF\xFF"s, 3},
  };
  for (bool carryOn : {false, true}) {
    ui_.carryOn = carryOn;
    for (const Bad& b : bad) {
      SCOPED_TRACE(b.what);
      hbPut(g, P({0}), b.counter);
      ui_.events.clear();
      id = "unchanged";
      EXPECT_FALSE(WithCatchPoint([&] { dbNextId(g, b.max, id); }));
      EXPECT_EQ(id, "unchanged");
      EXPECT_TRUE(ui_.Saw(Event::FileError));
      EXPECT_FALSE(ui_.Saw(Event::InternalError));
      ASSERT_TRUE(hbGet(g, P({0}), 255, v));
      EXPECT_EQ(v, b.counter);
    }
  }
  // A group where the counter belongs is not replaced by one.
  ui_.carryOn = false;
  hbPut(g, P({0, 1}), "member");
  EXPECT_FALSE(WithCatchPoint([&] { dbNextId(g, 10, id); }));
  ASSERT_TRUE(hbGet(g, P({0, 1}), 255, v));
  EXPECT_EQ(v, "member");
}

TEST_F(StoreTest, HandleNumbers) {
  Create();
  std::vector<Handle> ids;
  for (int i = 0; i < 80; ++i) {
    Handle h = 0;
    fpOpenGroup(kDbHandle, P({5}), h);
    ids.push_back(h);
  }
  EXPECT_EQ(ids.front(), 21);
  EXPECT_EQ(ids.back(), 100);
  EXPECT_EQ(fpIdsInUse(), 80);
  // Handle 40 freed and allocated again is 40.
  fpClose(40);
  Handle again = 0;
  fpOpenGroup(kDbHandle, P({5}), again);
  EXPECT_EQ(again, 40);
  // None left: the repeated report and an abort; the count is unchanged.
  ui_.carryOn = false;
  Handle none = 0;
  EXPECT_FALSE(WithCatchPoint([&] { fpOpenGroup(kDbHandle, P({5}), none); }));
  EXPECT_EQ(none, 0);
  EXPECT_TRUE(ui_.Saw(Event::TooManyFiles));
  EXPECT_EQ(fpIdsInUse(), 80);
  // A number outside 21..100 cannot be freed.
  EXPECT_FALSE(WithCatchPoint([] { fpFreeId(20); }));
  EXPECT_TRUE(ui_.Saw(Event::InternalError));
  for (Handle h : ids) fpClose(h);
  EXPECT_EQ(fpIdsInUse(), 0);
  // Opening a group that does not exist gives the number back.
  ui_.carryOn = false;
  EXPECT_FALSE(WithCatchPoint([&] { fpOpenGroup(kDbHandle, P({99}), none); }));
  EXPECT_EQ(fpIdsInUse(), 0);
  fpResetIds();
  Handle first = 0;
  fpAllocId(first);
  EXPECT_EQ(first, 21);
  fpFreeId(first);
}

TEST_F(StoreTest, DeleteMemberRemovesTheEmptiedGroup) {
  Create();
  hbPutEmpty(kDbHandle, P({30, 7, 1}));
  hbPutEmpty(kDbHandle, P({30, 7, 2}));
  fpDeleteMember(kDbHandle, P({30, 7}), P({1}));
  EXPECT_TRUE(hbExists(kDbHandle, P({30, 7, 2})));
  EXPECT_FALSE(hbExists(kDbHandle, P({30, 7, 1})));
  fpDeleteMember(kDbHandle, P({30, 7}), P({2}));
  EXPECT_FALSE(hbExists(kDbHandle, P({30, 7})));
  EXPECT_TRUE(hbExists(kDbHandle, P({30})));
  fpDeleteMember(kDbHandle, P({30, 7}), P({2}));  // no group: nothing happens
  EXPECT_TRUE(Problems().empty());
}

// ---------------------------------------------------------------------------
// Indexes

TEST_F(StoreTest, IndexAndUnindexRecords) {
  Create();
  const std::string name = Id(1), amount = Id(2), when = Id(3), at = Id(4), notes = "\x02\x80\x81"s;
  AddField(name, kText);
  AddField(amount, kNumber);
  AddField(when, kDate);
  AddField(at, kTime);
  AddField(notes, kText);
  std::string r1 = AddRecord({{name, "Rock-and-Roll, O'Neil's 3.5 1,000 mm."},
                              {amount, "12.50"},
                              {when, "3/4/90"},
                              {at, "13:30"}});
  std::string r2 = AddRecord({{name, "rock"}, {amount, "0012.5"}, {when, "03/04/1990"}});
  EXPECT_EQ(r1, Id(1));
  EXPECT_EQ(r2, Id(2));
  // A text spread over lines: the lines run together, empty lines skipped.
  hbPut(kDbHandle, P({5}) + r2 + notes + P({1}), "first li");
  hbPutEmpty(kDbHandle, P({5}) + r2 + notes + P({2}));
  hbPut(kDbHandle, P({5}) + r2 + notes + P({3}), "ne second");
  UnindexRecord(kDbHandle, r2);
  IndexRecord(kDbHandle, r2);

  IndexMap m = ReadIndexes();
  std::set<std::string> one{r1}, both{r1, r2}, two{r2};
  EXPECT_EQ(m[name], (std::map<std::string, std::set<std::string>>{{C("Rock-and-roll"), one},
                                                                   {C("O'neil's"), one},
                                                                   {C("3.5"), one},
                                                                   {C("1000"), one},
                                                                   {C("Mm"), one},
                                                                   {C("Rock"), two}}));
  EXPECT_EQ(m[amount], (std::map<std::string, std::set<std::string>>{{C("\x82\x23\x60"), both}}));
  EXPECT_EQ(m[when], (std::map<std::string, std::set<std::string>>{{C("\x13\xB4\x64"), both}}));
  EXPECT_EQ(m[at], (std::map<std::string, std::set<std::string>>{{C("\x6B\xC0\x00"s), one}}));
  EXPECT_EQ(m[notes], (std::map<std::string, std::set<std::string>>{{C("First"), two},
                                                                    {C("Line"), two},
                                                                    {C("Second"), two}}));

  // Unindexing removes the record everywhere and the token groups it alone had.
  UnindexRecord(kDbHandle, r1);
  m = ReadIndexes();
  EXPECT_EQ(m[name].size(), 1u);
  EXPECT_EQ(m[amount][C("\x82\x23\x60")], two);
  EXPECT_TRUE(m[at].empty());
  EXPECT_TRUE(hbExists(kDbHandle, P({1}) + at));  // the field's own group stays
  EXPECT_TRUE(Problems().empty());
}

TEST_F(StoreTest, ReindexMovesOnlyChangedTokens) {
  Create();
  const std::string name = Id(1), amount = Id(2);
  AddField(name, kText);
  AddField(amount, kNumber);
  std::string r1 = AddRecord({{name, "alpha beta gamma"}, {amount, "5"}});
  std::string r2 = AddRecord({{name, "beta"}, {amount, "7"}});
  // Old values kept as change tracking keeps them, then the record changes.
  hbPut(kDbHandle, P({2, 7}) + name, "alpha beta gamma");
  hbPut(kDbHandle, P({2, 7}) + amount, "5");
  hbPut(kDbHandle, P({5}) + r1 + name, "gamma delta Beta");
  hbDelete(kDbHandle, P({5}) + r1 + amount);
  {
    GroupHandle old;
    fpOpenGroup(kDbHandle, P({2, 7}), old.id());
    ReindexRecord(kDbHandle, old, r1);
  }
  IndexMap m = ReadIndexes();
  std::set<std::string> one{r1}, both{r1, r2}, two{r2};
  EXPECT_EQ(m[name], (std::map<std::string, std::set<std::string>>{
                         {C("Beta"), both}, {C("Delta"), one}, {C("Gamma"), one}}));
  EXPECT_EQ(m[amount], (std::map<std::string, std::set<std::string>>{{C("\x81\x80"), two}}));
  EXPECT_FALSE(hbExists(kDbHandle, P({1, 254})));

  // Tokens of different lengths merge by their bytes: Zz before Abc would
  // be the order of the length bytes.
  hbPut(kDbHandle, P({2, 7}) + name, "gamma delta Beta");
  hbPut(kDbHandle, P({5}) + r1 + name, "zz abc gamma");
  {
    GroupHandle old;
    fpOpenGroup(kDbHandle, P({2, 7}), old.id());
    ReindexRecord(kDbHandle, old, r1);
  }
  m = ReadIndexes();
  EXPECT_EQ(m[name], (std::map<std::string, std::set<std::string>>{
                         {C("Abc"), one}, {C("Beta"), two}, {C("Gamma"), one}, {C("Zz"), one}}));
  // A token common to both sets that comes after a longer one in the old set.
  hbPut(kDbHandle, P({2, 7}) + name, "zz abc gamma");
  hbPut(kDbHandle, P({5}) + r1 + name, "zz");
  {
    GroupHandle old;
    fpOpenGroup(kDbHandle, P({2, 7}), old.id());
    ReindexRecord(kDbHandle, old, r1);
  }
  m = ReadIndexes();
  EXPECT_EQ(m[name], (std::map<std::string, std::set<std::string>>{{C("Beta"), two}, {C("Zz"), one}}));
  EXPECT_TRUE(Problems().empty());
}

// The indexer of a run of records keeps the types it found, indexes as
// IndexRecord does, and still reports a damaged field at every record.
TEST_F(StoreTest, RecordIndexerIndexesAsIndexRecordAndReportsDamageEachTime) {
  Create();
  const std::string name = Id(1), amount = Id(2), noType = Id(3), noIndex = Id(4);
  AddField(name, kText);
  AddField(amount, kNumber);
  hbPutEmpty(kDbHandle, P({1}) + noType + '\0');
  hbPut(kDbHandle, P({3, 5}) + noIndex + P({2}), std::string(1, char(kText)));
  auto store = [&](const std::map<std::string, std::string>& values) {
    std::string rid;
    dbNextId(kDbHandle, 10, rid);
    hbPutEmpty(kDbHandle, P({5}) + rid + '\0');
    for (const auto& [fid, v] : values) hbPut(kDbHandle, P({5}) + rid + fid, v);
    return rid;
  };
  const std::vector<std::map<std::string, std::string>> rows = {
      {{name, "alpha beta"}, {amount, "12.5"}, {noType, "lost"}, {noIndex, "lost too"}},
      {{name, "beta"}, {noType, "again"}},
      {{amount, "-3"}, {noIndex, "and again"}},
      {{name, "gamma alpha alpha"}, {amount, "12.50"}}};
  // Expected: the same records indexed one by one.
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(store(r));
  for (const std::string& rid : ids) IndexRecord(kDbHandle, rid);
  const IndexMap want = ReadIndexes();
  for (const std::string& rid : ids) UnindexRecord(kDbHandle, rid);

  RecordIndexer indexer(kDbHandle);
  const int reports[] = {2, 1, 1, 0};  // file error reports per record
  for (size_t i = 0; i < ids.size(); ++i) {
    ui_.events.clear();
    indexer.Index(ids[i]);
    EXPECT_EQ(ui_.Count(Event::FileError), reports[i]) << "record " << i;
  }
  EXPECT_EQ(ReadIndexes(), want);
  EXPECT_EQ(want.at(name).size(), 3u);
  // A record that is not there is a file error, and nothing changes.
  ui_.events.clear();
  indexer.Index(Id(99));
  EXPECT_TRUE(ui_.Saw(Event::FileError));
  EXPECT_EQ(ReadIndexes(), want);
  EXPECT_EQ(fpIdsInUse(), 0);
}

TEST_F(StoreTest, IndexValueAndGroupHelpers) {
  Create();
  AddField(Id(1), kNumber);
  GroupHandle g;
  fpOpenGroup(kDbHandle, P({1}) + Id(1), g.id());
  EXPECT_TRUE(IsGroupEmpty(g));
  IndexValue(kNumber, g, "1..5", Id(9));
  EXPECT_FALSE(IsGroupEmpty(g));
  EXPECT_TRUE(hbExists(g, C("\x81\x20") + Id(9)));
  EXPECT_FALSE(hbExists(g, C("\x81\x60")));
  IndexValue(kText, g, "two words", Id(9));
  ClearGroup(g);
  EXPECT_TRUE(IsGroupEmpty(g));
  g.Close();
  EXPECT_TRUE(Problems().empty());
}

TEST_F(StoreTest, DamagedRecordsAreReportedAndSkipped) {
  Create();
  const std::string good = Id(1), noType = Id(2), noIndex = Id(3), digits = Id(4), blanks = Id(5);
  AddField(good, kText);
  AddField(digits, kNumber);
  AddField(blanks, kText);
  hbPutEmpty(kDbHandle, P({1}) + noType + '\0');                       // index, no type byte
  hbPut(kDbHandle, P({3, 5}) + noIndex + P({2}), std::string(1, char(kText)));  // type, no index
  std::string rid = AddRecord({{good, "kept"},
                               {noType, "lost"},
                               {noIndex, "lost too"},
                               {digits, std::string(255, '7')},
                               {blanks, std::string(255, '-')}});
  EXPECT_TRUE(ui_.Saw(Event::FileError));
  IndexMap m = ReadIndexes();
  EXPECT_EQ(m[good].size(), 1u);
  EXPECT_TRUE(m[noType].empty());
  ASSERT_EQ(m[digits].size(), 1u);
  EXPECT_EQ(uint8_t(m[digits].begin()->first[1]), 128 + 99);
  EXPECT_TRUE(m[blanks].empty());
  // Unindexing meets the same damage and still removes what it can.
  UnindexRecord(kDbHandle, rid);
  m = ReadIndexes();
  EXPECT_TRUE(m[good].empty());
  EXPECT_TRUE(m[digits].empty());
  // A record that is not there is a file error too, and nothing changes.
  ui_.events.clear();
  IndexRecord(kDbHandle, Id(99));
  EXPECT_TRUE(ui_.Saw(Event::FileError));
  // Esc at the report abandons the operation.
  ui_.carryOn = false;
  EXPECT_FALSE(WithCatchPoint([&] { IndexRecord(kDbHandle, rid); }));
  EXPECT_EQ(fpIdsInUse(), 0);
  EXPECT_TRUE(Problems().empty());
}

// ---------------------------------------------------------------------------
// Sorting

class SortTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Create();
    AddField(kName, kText);
    AddField(kAmount, kNumber);
  }
  // Sort level n: direction 1 or 2, type, field ID, link reference.
  void Level(int n, int direction, int type, const std::string& fid, const std::string& link = "") {
    std::string v;
    v += char(direction);
    v += char(type);
    std::string idField = fid;
    idField.resize(5, '\0');
    v += idField;
    v += C(link);
    hbPut(kDbHandle, P({14, n}), v);
  }
  void Found(const std::vector<std::string>& rids) {
    hbPutEmpty(kDbHandle, P({7}) + '\0');
    for (const std::string& r : rids) hbPutEmpty(kDbHandle, P({7}) + r);
  }
  int Sort() {
    GroupHandle found;
    fpOpenGroup(kDbHandle, P({7}), found.id());
    return SortFoundSet(kDbHandle, found);
  }
  // Members of (8)(node) as key -> value (bare keys and groups as "").
  std::map<std::string, std::string> Node(const std::string& node) {
    std::map<std::string, std::string> m;
    GroupHandle g;
    fpOpenGroup(kDbHandle, P({8}) + node, g.id());
    std::string k, v;
    uint8_t kind = 0;
    while (hbNext(g, 255, k, 255, v, &kind)) m[k] = v;
    return m;
  }
  std::vector<std::string> Members(const std::string& path) {
    std::vector<std::string> out;
    GroupHandle g;
    fpOpenGroup(kDbHandle, path, g.id());
    std::string k;
    while (hbNextKey(g, 255, k)) out.push_back(k);
    return out;
  }
  const std::string kName = Id(1), kAmount = Id(2);
};

TEST_F(SortTest, TwoLevelsWithParentLinks) {
  std::string r1 = AddRecord({{kName, "beta"}, {kAmount, "5"}});
  std::string r2 = AddRecord({{kName, "alpha"}, {kAmount, "5"}});
  std::string r3 = AddRecord({{kName, "beta"}, {kAmount, "20"}});
  std::string r4 = AddRecord({{kName, "beta"}, {kAmount, "5"}});
  Found({r1, r2, r3, r4});
  EXPECT_EQ(Sort(), 0);  // no sort order yet
  Level(1, 1, kText, kName);
  Level(2, 2, kNumber, kAmount);
  EXPECT_EQ(Sort(), 1);

  // Top node: one member per first-level key, naming its child node; the
  // children are numbered in the order the records met them.
  const std::string alpha = C("Alpha\x01"), beta = C("Beta\x01");
  EXPECT_EQ(Node(Id(1)), (std::map<std::string, std::string>{{beta, Id(2)}, {alpha, Id(3)}}));
  // Second level descending: 20 before 5; equal keys share a group in ID order.
  const std::string d20 = C(LevelKey(kNumber, "20", true)), d5 = C(LevelKey(kNumber, "5", true));
  EXPECT_LT(d20.substr(1), d5.substr(1));
  std::map<std::string, std::string> betaNode = Node(Id(2));
  ASSERT_EQ(betaNode.size(), 3u);
  EXPECT_EQ(betaNode[P({255})], Id(1) + beta);
  EXPECT_EQ(Members(P({8}) + Id(2) + d5), (std::vector<std::string>{r1, r4}));
  EXPECT_EQ(Members(P({8}) + Id(2) + d20), (std::vector<std::string>{r3}));
  EXPECT_EQ(Node(Id(3))[P({255})], Id(1) + alpha);
  EXPECT_EQ(Members(P({8}) + Id(3) + d5), (std::vector<std::string>{r2}));
  EXPECT_EQ(Members(P({8})), (std::vector<std::string>{Id(1), Id(2), Id(3)}));

  // The progress text counted the records and is gone afterwards; a second
  // sort numbers afresh.
  EXPECT_EQ(ui_.lastProgress, "Now sorting record 4");
  EXPECT_EQ(ui_.progress, "");
  Found({r3});
  EXPECT_EQ(Sort(), 1);
  EXPECT_EQ(ui_.lastProgress, "Now sorting record 1");
  EXPECT_EQ(Members(P({8})), (std::vector<std::string>{Id(1), Id(2)}));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(SortTest, EmptyDescendingDeletedFieldAndLevelLimit) {
  std::string r1 = AddRecord({{kName, "x"}});
  std::string r2 = AddRecord({{kAmount, "1"}});
  Found({r1, r2});
  // Descending on a field r1 leaves empty: the complement FEh gets FEh in
  // front; a level naming a deleted field sorts every record as empty.
  Level(1, 2, kNumber, kAmount);
  Level(2, 1, kText, Id(77));
  EXPECT_EQ(Sort(), 1);
  std::map<std::string, std::string> top = Node(Id(1));
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top.count(C("\xFE\xFE")), 1u);
  EXPECT_EQ(top.count(C(LevelKey(kNumber, "1", true))), 1u);
  std::string emptyNode = top[C("\xFE\xFE")];
  EXPECT_EQ(Members(P({8}) + emptyNode + C("\x01")), (std::vector<std::string>{r1}));

  // Only 50 levels take part: with 60 levels the tree is 50 deep.
  hbPutEmpty(kDbHandle, P({14}) + '\0');
  for (int n = 1; n <= 60; ++n) Level(n, 1, kText, kName);
  Found({r1});
  EXPECT_EQ(Sort(), 1);
  EXPECT_EQ(Members(P({8})).size(), 50u);  // one node a level, the last one holds the record
  EXPECT_EQ(Members(P({8}) + Id(50) + C("X\x01")), (std::vector<std::string>{r1}));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(SortTest, EscStopsAfterTheCurrentRecord) {
  std::vector<std::string> rids;
  for (int i = 0; i < 5; ++i) rids.push_back(AddRecord({{kName, "n" + std::to_string(i)}}));
  Found(rids);
  Level(1, 1, kText, kName);
  ui_.waiting = {true};
  EXPECT_EQ(Sort(), 2);
  EXPECT_EQ(Node(Id(1)).size(), 1u);  // the first record was placed
  // A damaged sort order entry is reported and sorts as empty.
  hbPut(kDbHandle, P({14, 1}), "xy");
  ui_.waiting.clear();
  EXPECT_EQ(Sort(), 1);
  EXPECT_TRUE(ui_.Saw(Event::FileError));
  EXPECT_EQ(Members(P({8}) + Id(1) + C("\x01")), rids);
  EXPECT_TRUE(Problems().empty());
}

// ---------------------------------------------------------------------------
// Randomized run: random adds, changes and removals; after every step the
// indexes hold exactly the tokens of the current values and the file passes
// the whole check, the record layer included.

class RandomEdits : public StoreTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomEdits, KeepIndexesExact) {
  Create();
  struct Field {
    std::string id;
    int type;
  };
  const std::vector<Field> fields = {{Id(1), kText}, {Id(2), kNumber}, {Id(3), kDate},
                                     {Id(4), kTime}, {"\x02\x80\x80"s, kText}};
  for (const Field& f : fields) AddField(f.id, f.type);
  std::mt19937 rng(GetParam());
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* words[] = {"apple", "Apple", "pear", "o'neil", "rock-and-roll", "x", "b&b", "zz",
                         "caf\x82", "1,000", "3.5", "\x81" "ber", "pear.", "ab--"};
  auto value = [&](int type) -> std::string {
    std::string v;
    switch (type) {
      case kText:
        for (int i = 0, n = pick(5); i < n; ++i) v += std::string(words[pick(14)]) + (pick(3) ? " " : ", ");
        return v;
      case kNumber:
        return (pick(4) ? "" : "-") + std::to_string(pick(200)) + (pick(2) ? ".5" : "") +
               (pick(5) ? "" : "0");
      case kDate:
        return pick(6) ? std::to_string(1 + pick(12)) + "/" + std::to_string(1 + pick(28)) + "/" +
                             std::to_string(80 + pick(20))
                       : "31/31/99";
      default:
        return pick(6) ? std::to_string(13 + pick(11)) + ":" + std::to_string(pick(60)) : "99:99";
    }
  };
  // The model: record ID -> field ID -> value text (lines joined).
  std::map<std::string, std::map<std::string, std::string>> model;
  auto storeValue = [&](const std::string& rid, const Field& f, const std::string& v) {
    std::string path = P({5}) + rid + f.id;
    hbDelete(kDbHandle, path);
    if (v.empty()) return;
    if (f.type == kText && v.size() > 6 && pick(3) == 0) {
      // As lines, with an empty line between.
      size_t cut = v.size() / 2;
      hbPut(kDbHandle, path + P({1}), v.substr(0, cut));
      hbPutEmpty(kDbHandle, path + P({2}));
      hbPut(kDbHandle, path + P({3}), v.substr(cut));
    } else {
      hbPut(kDbHandle, path, v);
    }
  };

  for (int step = 0; step < 300; ++step) {
    int op = model.empty() ? 0 : pick(3);
    if (op == 0) {  // add
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      hbPutEmpty(kDbHandle, P({5}) + rid + '\0');
      for (const Field& f : fields) {
        std::string v = pick(4) ? value(f.type) : "";
        storeValue(rid, f, v);
        if (!v.empty()) model[rid][f.id] = v;
      }
      if (!model.count(rid)) model[rid];
      IndexRecord(kDbHandle, rid);
    } else {
      auto it = model.begin();
      std::advance(it, pick(int(model.size())));
      std::string rid = it->first;
      if (op == 1) {  // change some fields, keeping the old values as (2)(7)
        hbPutEmpty(kDbHandle, P({2, 7}) + '\0');
        for (const Field& f : fields) {
          if (pick(2)) continue;
          std::string old = it->second.count(f.id) ? it->second[f.id] : "";
          if (old.empty())
            hbPutEmpty(kDbHandle, P({2, 7}) + f.id);
          else
            hbPut(kDbHandle, P({2, 7}) + f.id, old);
          std::string v = pick(5) ? value(f.type) : "";
          storeValue(rid, f, v);
          if (v.empty())
            it->second.erase(f.id);
          else
            it->second[f.id] = v;
        }
        GroupHandle old;
        fpOpenGroup(kDbHandle, P({2, 7}), old.id());
        ReindexRecord(kDbHandle, old, rid);
        old.Close();
        hbDelete(kDbHandle, P({2, 7}));
      } else {  // remove
        UnindexRecord(kDbHandle, rid);
        hbDelete(kDbHandle, P({5}) + rid);
        model.erase(it);
      }
    }
    // Rebuild the expected indexes from the model.
    IndexMap want;
    for (const Field& f : fields) want[f.id];
    for (const auto& [rid, values] : model)
      for (const auto& [fid, v] : values) {
        int type = 0;
        for (const Field& f : fields)
          if (f.id == fid) type = f.type;
        for (const std::string& t : ValueTokens(type, v)) want[fid][C(t)].insert(rid);
      }
    ASSERT_EQ(ReadIndexes(), want) << "step " << step;
    ASSERT_EQ(fpIdsInUse(), 0) << "step " << step;
    StoreCount(uint32_t(model.size()));
    if (step % 10 == 9) {
      // The whole check, the record layer included.
      hbFlushAll();
      std::vector<std::string> p = CheckDatabaseFile(path_);
      ASSERT_TRUE(p.empty()) << "step " << step << ": " << p.front();
    }
  }
  EXPECT_FALSE(ui_.Saw(Event::FileError));

  // The indexes built step by step equal the ones built afresh from the
  // records, also after the file is closed and opened again.
  IndexMap kept = ReadIndexes();
  hbClose(kDbHandle);
  ASSERT_TRUE(dbOpen(kDbHandle, path_));
  EXPECT_EQ(ReadIndexes(), kept);
  for (const Field& f : fields) hbPutEmpty(kDbHandle, P({1}) + f.id + '\0');
  for (const auto& entry : model) IndexRecord(kDbHandle, entry.first);
  EXPECT_EQ(ReadIndexes(), kept);
  EXPECT_TRUE(Problems().empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, ::testing::Values(20261223u, 7u, 99u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "seed" + std::to_string(info.param);
                         });

// ---------------------------------------------------------------------------
// Dump and clock texts

TEST_F(StoreTest, DumpShowsTokensBesideTheirBytes) {
  Create();
  AddField(Id(1), kText);
  AddField(Id(2), kNumber);
  AddField(Id(3), kDate);
  AddRecord({{Id(1), "Smith"}, {Id(2), "-12.5"}, {Id(3), "3/4/90"}});
  hbFlushAll();
  std::ostringstream out;
  ASSERT_TRUE(DumpFile(path_, out));
  const std::string d = out.str();
  EXPECT_NE(d.find("    (Smith)/\n      (<01>)\n"), std::string::npos) << d;
  EXPECT_NE(d.find("    (}<DC 9F>)/  ~ -12.5\n"), std::string::npos) << d;
  EXPECT_NE(d.find("    (<13 B4>d)/  ~ 3/04/90\n"), std::string::npos) << d;
  EXPECT_NE(d.find("  (<01>)/\n    (<01>) = Smith\n    (<02>) = -12.5\n"), std::string::npos) << d;
}

TEST(ClockTexts, FixedClock) {
  setenv("CORVELLA_CLOCK", "1990-03-04 13:30:05", 1);
  EXPECT_EQ(CurrentDateText(), "3/04/90");
  EXPECT_EQ(CurrentTimeText(), "13:30:05");
  setenv("CORVELLA_CLOCK", "2005-12-25 00:15:00", 1);
  EXPECT_EQ(CurrentDateText(), "12/25/2005");
  EXPECT_EQ(CurrentTimeText(), TimeText(0, 15, 0));
  setenv("CORVELLA_CLOCK", "2005-12-25 12:15:00", 1);
  EXPECT_EQ(CurrentTimeText(), "12:15:00pm");
  unsetenv("CORVELLA_CLOCK");
}

}  // namespace
