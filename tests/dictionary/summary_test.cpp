// Summaries: Total, Average and Count over the record set, the found set and
// a group; the cache (9) with its invalidation; Esc giving "?", kept by the
// record screens and computed again for a report; Sub-summary items.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixture/database.h"
#include "dictionary/fields.h"
#include "dictionary/recalc.h"
#include "dictionary/summary.h"
#include "dictionary/formeval.h"
#include "values/num.h"

namespace {

using namespace fixture::types;

class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b = fixture::Build(path, {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Total", kSummary},
                                         {"Mean", kSummary}, {"Names", kSummary}},
                              .records = {{{"Name", "a"}, {"Amount", "10"}},
                                          {{"Name", "b"}, {"Amount", "$1,000.50"}},
                                          {{"Name", "c"}, {"Amount", "abc"}},
                                          {{"Name", "d"}},
                                          {{"Amount", "-2.5"}}},
                              .leaveOpen = true});
    WriteSummaryDefinition(kDbHandle, b.field["Total"], 1, b.field["Amount"]);
    WriteSummaryDefinition(kDbHandle, b.field["Mean"], 2, b.field["Amount"]);
    WriteSummaryDefinition(kDbHandle, b.field["Names"], 3, b.field["Name"]);
    RebuildSummaryUsers(kDbHandle);
    scope.recordSet = kp::Top(kp::kRecords);
  }
  std::string Value(const char* name, const SummaryScope& s) {
    std::string text;
    EXPECT_TRUE(SummaryValue(kDbHandle, b.field[name], {}, s, text));
    return text;
  }
  std::string Cached(const std::string& group, const char* name) {
    std::string v;
    return hbGet(kDbHandle, kp::Top(kp::kSummaryCache) + group + b.field[name], 255, v) ? v
                                                                                       : "<none>";
  }
  fixture::StorageScope storage;
  fixture::TempDbPath path{"summary"};
  fixture::Built b;
  SummaryScope scope;
};

TEST_F(SummaryTest, KindsOverAllAndFoundRecords) {
  bool cancelled = true;
  auto all = [&] { return WalkRecordSet(kDbHandle, kp::Top(kp::kRecords)); };
  const std::string amount = b.field["Amount"];
  EXPECT_EQ(ComputeSummary(kDbHandle, 1, amount, all(), cancelled), "1008");
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(ComputeSummary(kDbHandle, 2, amount, all(), cancelled), "336");
  // Count counts every record with a value, numeric or not.
  EXPECT_EQ(ComputeSummary(kDbHandle, 3, amount, all(), cancelled), "4");
  EXPECT_EQ(ComputeSummary(kDbHandle, 3, b.field["Name"], all(), cancelled), "4");
  // Nothing counted: Count 0, Total and Average empty.
  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
  auto none = [&] { return WalkRecordSet(kDbHandle, kp::Top(kp::kFoundSet)); };
  EXPECT_EQ(ComputeSummary(kDbHandle, 3, amount, none(), cancelled), "0");
  EXPECT_EQ(ComputeSummary(kDbHandle, 1, amount, none(), cancelled), "");
  EXPECT_EQ(ComputeSummary(kDbHandle, 2, amount, none(), cancelled), "");
  // The found set: records 1 and 5.
  hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + b.records[0]);
  hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + b.records[4]);
  scope.recordSet = kp::Top(kp::kFoundSet);
  EXPECT_EQ(Value("Total", scope), "7.5");
  EXPECT_EQ(Value("Mean", scope), "3.75");
  EXPECT_EQ(Value("Names", scope), "1");
  EXPECT_EQ(Cached(Comp(uint8_t{0}), "Total"), "7.5");
}

TEST_F(SummaryTest, CacheAndItsInvalidation) {
  EXPECT_EQ(Value("Total", scope), "1008");
  EXPECT_EQ(Value("Names", scope), "4");
  // A sub-summary group cached as well.
  const std::string group = Comp("\x01\x02") + Comp(uint8_t{254});
  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSummaryCache) + group));
  hbPut(kDbHandle, kp::Top(kp::kSummaryCache) + group + b.field["Total"], "12");
  // The cached value is used as it is while the data are unchanged.
  hbPut(kDbHandle, kp::Record(b.records[0]) + b.field["Amount"], "20");
  EXPECT_EQ(Value("Total", scope), "1008");
  // A value change of Amount: the whole-set entries over Amount and every
  // group go; Count of Name stays.
  OnValueChanged(kDbHandle, kp::Record(b.records[0]), b.field["Amount"]);
  EXPECT_EQ(Cached(Comp(uint8_t{0}), "Total"), "<none>");
  EXPECT_EQ(Cached(Comp(uint8_t{0}), "Names"), "4");
  EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kSummaryCache) + group));
  EXPECT_EQ(Value("Total", scope), "1018");
  // Deleting a value that Total summarizes discards it too.
  hbDelete(kDbHandle, kp::Record(b.records[0]) + b.field["Amount"]);
  OnValueChanged(kDbHandle, kp::Record(b.records[0]), b.field["Amount"]);
  EXPECT_EQ(Value("Total", scope), "998");
  // A change of a field no summary uses keeps the cache.
  OnValueChanged(kDbHandle, kp::Record(b.records[0]), b.field["Total"]);
  EXPECT_EQ(Cached(Comp(uint8_t{0}), "Total"), "998");
  // Without (9)(0) every member of (9) goes.
  hbDelete(kDbHandle, kp::Top(kp::kSummaryCache) + Comp(uint8_t{0}));
  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSummaryCache) + group));
  OnValueChanged(kDbHandle, kp::Record(b.records[1]), b.field["Name"]);
  EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kSummaryCache) + group));
}

TEST_F(SummaryTest, EscGivesAQuestionMarkThatTheScreensKeep) {
  for (int i = 0; i < 100; ++i) fixture::AddRecord(b, {{"Amount", "1"}});
  // Another key chimes and is ignored.
  storage.keys.waiting = {'x'};
  storage.keys.queued = {'x'};
  EXPECT_EQ(Value("Total", scope), "1108");
  ClearSummaryCache(kDbHandle);
  storage.keys.waiting = {key::Esc};
  storage.keys.queued = {key::Esc};
  std::string text;
  EXPECT_FALSE(SummaryValue(kDbHandle, b.field["Total"], {}, scope, text));
  EXPECT_EQ(text, "?");
  storage.keys.waiting.clear();
  EXPECT_TRUE(storage.keys.Saw("(Please wait)    To cancel summarization, press Esc."));
  // The record screens keep showing "?"; a report computes it again.
  EXPECT_EQ(Value("Total", scope), "?");
  SummaryScope report = scope;
  report.report = true;
  EXPECT_EQ(Value("Total", report), "1108");
  EXPECT_EQ(Value("Total", scope), "1108");
}

TEST_F(SummaryTest, SubSummaryItems) {
  SummaryScope sub = scope;
  sub.inSubSummary = true;
  // Not sorted, or the partition's field is no level: empty, nothing cached.
  EXPECT_EQ(Value("Total", sub), "");
  EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kSummaryCache)));
  sub.sortLevel = 1;
  // A group of records 2 and 5 from the sorted cursor.
  static std::vector<std::string> group;
  group = {b.records[1], b.records[4]};
  struct OneGroup : SummaryGroups {
    bool GroupOf(Handle, int level, std::string& text, RecordWalk& walk) override {
      EXPECT_EQ(level, 1);
      text = Comp("\x01\x07") + Comp(uint8_t{254});
      auto i = std::make_shared<size_t>(0);
      walk = [i](std::string& id) {
        if (*i >= group.size()) return false;
        id = group[(*i)++];
        return true;
      };
      return true;
    }
    bool LinkedRecords(std::string_view, Handle&, RecordWalk&) override { return false; }
  } groups;
  sub.groups = &groups;
  EXPECT_EQ(Value("Total", sub), "998");
  EXPECT_EQ(Cached(Comp("\x01\x07") + Comp(uint8_t{254}), "Total"), "998");
  EXPECT_EQ(Value("Total", scope), "1008");
  // A link path without the links module shows nothing.
  std::string text = "x";
  EXPECT_TRUE(SummaryValue(kDbHandle, b.field["Total"], Comp("\x01\x01"), scope, text));
  EXPECT_EQ(text, "");
}

TEST_F(SummaryTest, OnePassAgreesWithTheWalkOverEverySet) {
  std::mt19937 rng(9);
  const char* amounts[] = {"", "12", "-3.25", "$1,000", "abc", "0", "7e", "1.5"};
  for (int i = 0; i < 300; ++i)
    b.records.push_back(fixture::AddRecord(
        b, {{"Name", std::string(1, char('a' + i % 26))}, {"Amount", amounts[rng() % 8]}}));
  // A value of several lines is read joined: "12" then "5".
  const std::string amount = b.field["Amount"];
  const std::string lines = kp::Record(b.records[7]) + amount;
  hbDelete(kDbHandle, lines);
  hbPutEmpty(kDbHandle, Afresh(lines));
  hbPut(kDbHandle, lines + Comp(uint8_t{1}), "12");
  hbPut(kDbHandle, lines + Comp(uint8_t{2}), "5");
  // The expected text from each member's value read by its path.
  auto expected = [&](int kind, const std::string& set, const std::string& field) {
    SummaryTally t;
    GroupHandle g;
    fpOpenGroup(kDbHandle, set, g.id());
    std::string id, text;
    while (hbNextKey(g, 255, id)) {
      if (!ReadRecordValue(kDbHandle, kp::Record(id), field, text) || text.empty()) continue;
      ++t.present;
      double v = 0;
      std::string n = NormalizeNumber(text);
      if (!n.empty() && TextToReal(n, v)) t.sum += v, ++t.numbers;
    }
    return SummaryText(kind, t);
  };
  // The record count (four bytes, low first) tells a small found set.
  const uint32_t n = uint32_t(b.records.size());
  hbPut(kDbHandle, kp::Setting(kp::kRecordCount),
        std::string{char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24)});
  const std::string found = kp::Top(kp::kFoundSet);
  struct Case {
    const char* what;
    int every;  // every n-th record in the found set; 0: the record set (5)
  };
  for (const Case& c : {Case{"all records", 0}, Case{"half the records", 2}, Case{"a few", 100}}) {
    SCOPED_TRACE(c.what);
    std::string set = kp::Top(kp::kRecords);
    if (c.every) {
      set = found;
      hbPutEmpty(kDbHandle, Afresh(found));
      for (size_t i = 0; i < b.records.size(); i += size_t(c.every))
        hbPutEmpty(kDbHandle, found + b.records[i]);
    }
    for (const char* field : {"Amount", "Name"}) {
      bool cancelled = true;
      SummaryTally t = TallyRecordSet(kDbHandle, b.field[field], set, cancelled);
      EXPECT_FALSE(cancelled);
      for (int kind : {1, 2, 3}) {
        const std::string want = expected(kind, set, b.field[field]);
        EXPECT_EQ(SummaryText(kind, t), want) << field << " kind " << kind;
        EXPECT_EQ(ComputeSummary(kDbHandle, kind, b.field[field], WalkRecordSet(kDbHandle, set),
                                 cancelled),
                  want)
            << field << " kind " << kind;
      }
    }
  }
  // Esc stops the pass.
  storage.keys.waiting = {key::Esc};
  storage.keys.queued = {key::Esc};
  bool cancelled = false;
  TallyRecordSet(kDbHandle, amount, {}, cancelled);
  EXPECT_TRUE(cancelled);
}

}  // namespace
