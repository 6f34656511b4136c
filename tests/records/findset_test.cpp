// The search's sets in memory: the sorted ID set against a plain ordered set
// on random keys; random searches at memory budgets from none to ample, each
// answer against the scan (sets spilled into scratch groups at every step);
// and a full disk met while a set is spilled.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "find_fixture.h"
#include "fixture/screenui.h"
#include "platform/faulthook.h"
#include "records/findset.h"
#include "storage/reccheck.h"

using namespace findtest;

namespace {

struct TreeOrder {
  bool operator()(const std::string& a, const std::string& b) const { return IdKeyCompare(a, b) < 0; }
};

// Random keys of one to four bytes, every byte value possible (0 and 255
// among them, so that signed compares would show).
std::string RandomKey(std::mt19937& rng) {
  std::string k(1, char(1 + rng() % 4));
  for (int i = 0; i < k[0]; ++i) k += char(rng() % 4 == 0 ? (rng() % 2 ? 0xFF : 0x00) : rng() % 256);
  return k;
}

TEST(IdSet, EqualsAnOrderedSetOnRandomKeys) {
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    IdSet s;
    std::set<std::string, TreeOrder> model;
    const int n = int(rng() % (round % 10 == 0 ? 2000 : 60));
    const bool inOrder = round % 3 == 0;
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) keys.push_back(RandomKey(rng));
    if (inOrder) std::sort(keys.begin(), keys.end(), TreeOrder{});
    for (const std::string& k : keys) {
      s.Add(k);
      model.insert(k);
      if (rng() % 8 == 0) s.Add(k);  // repeats are dropped
    }
    s.Seal();
    ASSERT_TRUE(s.Sealed());
    ASSERT_EQ(s.Size(), model.size());
    std::vector<std::string> order(model.begin(), model.end());
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(s.Key(i), order[i]) << i;
    // LowerBound from every kind of start, against the model's lower_bound.
    for (int probe = 0; probe < 50; ++probe) {
      std::string k = probe % 2 && !order.empty() ? order[rng() % order.size()] : RandomKey(rng);
      size_t expect = size_t(std::distance(model.begin(), model.lower_bound(k)));
      size_t from = order.empty() ? 0 : rng() % (order.size() + 2);
      ASSERT_EQ(s.LowerBound(k, from), std::max(expect, std::min(from, order.size())));
      ASSERT_EQ(s.Contains(k), model.count(k) > 0);
    }
    ASSERT_EQ(s.Bytes() > 0, !model.empty());
    s.Clear();
    ASSERT_TRUE(s.Empty());
  }
}

// A file of random records in four fields.
struct RandomFile {
  explicit RandomFile(const std::string& tag, int records, unsigned seed) : db(tag), rng(seed) {
    db.AddField(fText, kText);
    db.AddField(fNum, kNumber);
    db.AddField(fDate, kDate);
    for (int i = 0; i < records; ++i) {
      std::map<std::string, Value> v;
      if (Pick(6)) {
        std::string t;
        for (int k = 1 + Pick(3); k > 0; --k) t += Word() + " ";
        v[fText] = {t};
      }
      if (Pick(5)) v[fNum] = {std::to_string(Pick(60) - 10)};
      if (Pick(4)) v[fDate] = {std::to_string(1 + Pick(12)) + "/" + std::to_string(1 + Pick(28)) + "/90"};
      db.AddRecord(v);
    }
  }
  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  std::string Word() {
    static const char* words[] = {"ab", "abc", "abd", "b", "ba", "bz", "c", "cab", "d", "dd", "ef"};
    return words[Pick(11)];
  }
  std::string Pattern(const std::string& fid) {
    static const char* ops[] = {"", "", "=", ">", "<=", "<>"};
    int r = Pick(16);
    if (r == 0) return "=";
    if (r == 1) return "<>=";
    auto one = [&] {
      if (fid == fText) return Word().substr(0, 1 + Pick(2));
      if (fid == fNum) return std::to_string(Pick(60) - 10);
      return std::to_string(1 + Pick(12)) + "/" + std::to_string(1 + Pick(28)) + "/90";
    };
    std::string p = ops[Pick(6)] + one();
    if (Pick(3) == 0) p = one() + ".." + one();
    if (fid == fText && Pick(3) == 0) p += " " + std::string(ops[Pick(6)]) + one();
    return p;
  }
  std::vector<Page> Pages() {
    const std::string fields[] = {fText, fNum, fDate};
    std::vector<Page> pages(1 + Pick(2));
    for (Page& page : pages)
      for (int k = 1 + Pick(3); k > 0; --k) {
        const std::string& fid = fields[Pick(3)];
        page[fid] = {Pattern(fid)};
      }
    return pages;
  }
  int Evaluate(size_t budget) {
    int result = -1;
    bool done = WithCatchPoint([&] {
      GroupHandle pages, target;
      fpOpenGroup(kDbHandle, kp::RequestTable(), pages.id());
      fpMakeGroup(kDbHandle, Afresh(kp::Top(kp::kFoundSet)), target.id());
      result = EvaluateRequests(pages, MatchMode::AsTyped, kDbHandle, target, budget);
    });
    return done ? result : -1;
  }

  const std::string fText = Id(1), fNum = Id(2), fDate = Id(3);
  Db db;
  std::mt19937 rng;
};

// Every budget gives the scan's answer; the small ones spill sets (into
// scratch groups and straight into the target), and no scratch group stays.
TEST(FindSpill, EveryBudgetGivesTheScansAnswer) {
  RandomFile f("spill", 400, 4242);
  const size_t budgets[] = {0, 40, 700, kFindSetBudget};
  int spilledSearches[4] = {0, 0, 0, 0};
  for (int round = 0; round < 120; ++round) {
    std::vector<Page> pages = f.Pages();
    f.db.SetPages(pages);
    std::set<std::string> expect = f.db.Scan(pages);
    std::string shown;
    for (const Page& page : pages) {
      shown += "|";
      for (const auto& [fid, p] : page) shown += " " + std::to_string(int(fid[1])) + ":" + p.text;
    }
    SCOPED_TRACE(shown);
    for (int b = 0; b < 4; ++b) {
      SCOPED_TRACE(budgets[b]);
      ASSERT_EQ(f.Evaluate(budgets[b]), kEvalDone) << f.db.report;
      bool bare = false;
      ASSERT_EQ(f.db.Found(&bare), expect);
      ASSERT_TRUE(bare);
      ASSERT_FALSE(hbExists(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet))));
      if (LastEvalStats().spills > 0) ++spilledSearches[b];
    }
  }
  EXPECT_GT(spilledSearches[0], 60);
  EXPECT_GT(spilledSearches[1], 30);
  EXPECT_EQ(spilledSearches[3], 0);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckDatabaseFile(f.db.path), std::vector<std::string>{});
}

// Enter at the disk-full warning (compress), Esc at every other report. Each
// message shown is kept; a dialogue that never ends stops the test program.
class DiskFullKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode Peek() override { return key::None; }
  KeyCode ReadKey(int) override {
    std::string row;
    for (int c = 0; c < scr::kCols; ++c) row += static_cast<char>(scr::gCells[24][c].ch);
    shown.push_back(row);
    if (shown.size() > 2000) {
      std::fprintf(stderr, "the reports do not end: %s\n", row.c_str());
      std::abort();
    }
    if (row.find("disk is full") != std::string::npos) return key::Enter;
    return key::Esc;
  }
  bool Saw(const std::string& text) const {
    for (const std::string& row : shown)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> shown;
};

// A full disk while a set is spilled: the disk-full report, the search
// abandoned, no scratch group left, the records and their indexes as they
// were; once there is room again the same search answers.
TEST(FindSpill, AFullDiskDuringTheSpill) {
  RandomFile f("spillfull", 1500, 99);
  f.db.SetPages({{{f.fText, {"<>a"}}, {f.fNum, {"<>5"}}}});
  std::set<std::string> expect = f.db.Scan({{{f.fText, {"<>a"}}, {f.fNum, {"<>5"}}}});
  hbFlushAll();
  const std::string records = f.db.Contents(kp::Top(kp::kRecords));
  const std::string indexes = f.db.Contents(kp::Top(kp::kIndexes));
  fixture::InstallScreenReports();
  DiskFullKeys keys;
  SetKeySource(&keys);
  setenv("CORVELLA_FAULT", "ENOSPC grow .db", 1);
  ReloadInjectedFaults();
  const int r = f.Evaluate(0);
  unsetenv("CORVELLA_FAULT");
  ReloadInjectedFaults();
  SetKeySource(&f.db.keys);
  SetStorageUi(nullptr);
  EXPECT_GT(LastEvalStats().spills, 0);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(keys.Saw("Warning: The disk is full.")) << (keys.shown.empty() ? "" : keys.shown.back());
  EXPECT_TRUE(keys.Saw("The file could not be compressed."));
  EXPECT_FALSE(hbExists(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet))));
  EXPECT_EQ(f.db.Contents(kp::Top(kp::kRecords)), records);
  EXPECT_EQ(f.db.Contents(kp::Top(kp::kIndexes)), indexes);
  EXPECT_EQ(f.Evaluate(0), kEvalDone);
  EXPECT_EQ(f.db.Found(), expect);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckDatabaseFile(f.db.path), std::vector<std::string>{});
}

}  // namespace
