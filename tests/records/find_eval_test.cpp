// The search over the field indexes: every kind of pattern against a file of
// known records, each answer compared with a scan of the values; pages and
// fields combined; exact matching for lookups; bad patterns and a damaged
// found set; Esc during the search; what a search touches; and a randomized
// run against the scan, the file passing the whole check after every round.
#include <gtest/gtest.h>

#include <random>

#include "find_fixture.h"
#include "storage/reccheck.h"

using namespace findtest;

namespace {

const std::string kName = Id(1), kAmount = Id(2), kWhen = Id(3), kAt = Id(4), kNotes = Id(5),
                  kLost = Id(6), kUndefined = Id(7);

class FindEval : public ::testing::Test {
 protected:
  FindEval() : db_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  void SetUp() override {
    db_.AddField(kName, kText);
    db_.AddField(kAmount, kNumber);
    db_.AddField(kWhen, kDate);
    db_.AddField(kAt, kTime);
    db_.AddField(kNotes, kText);
    db_.AddField(kLost, kText, false);
    struct Row {
      const char *name, *amount, *when, *at, *notes;
    };
    const Row rows[] = {
        {"Smith", "12", "3/4/90", "13:30", "first"},
        {"Smithers", "12.0", "12/31/1989", "9:00 am", ""},
        {"Blacksmith", "120", "1/1/2000", "23:59:59", "bz"},
        {"John Smith", "15", "", "", "alpha beta"},
        {"Bz Co", "-5", "3/5/90", "13:30:01", "b"},
        {"Able Baker", "0", "2/29/1992", "", "ab"},
        {"", "11.99", "", "0:00", "a"},
        {"O'Neil's", "1,234", "7/31/1990", "12:00 pm", "beta"},
        {"Anna-Maria", "", "8/1/1990", "", ""},
        {"Smi", "15.5", "", "1:00am", "Alpha"},
    };
    for (const Row& r : rows) {
      std::map<std::string, Value> v{{kName, {r.name}},
                                     {kAmount, {r.amount}},
                                     {kWhen, {r.when}},
                                     {kAt, {r.at}},
                                     {kNotes, {r.notes}}};
      ids_[r.name] = db_.AddRecord(v);
    }
    // A text spread over two lines: "gam" and "ma ray" read as "gamma ray".
    Value lines;
    lines.lines = {"gam", "", "ma ray"};
    ids_["lines"] = db_.AddRecord({{kName, {"Zed"}}, {kNotes, lines}});
  }

  // Evaluates and compares with the scan; returns the names found.
  std::set<std::string> Check(const std::vector<Page>& pages, int expectResult = kEvalDone,
                              MatchMode mode = MatchMode::AsTyped) {
    db_.SetPages(pages);
    EXPECT_EQ(db_.Evaluate(mode), expectResult);
    bool bare = false;
    std::set<std::string> found = db_.Found(&bare);
    EXPECT_TRUE(bare) << "(7) holds something other than record IDs";
    EXPECT_EQ(found, db_.Scan(pages, mode));
    std::set<std::string> names;
    for (const auto& [name, id] : ids_)
      if (found.count(id)) names.insert(name);
    return names;
  }

  Db db_;
  std::map<std::string, std::string> ids_;  // name -> record ID
};

using Names = std::set<std::string>;

TEST_F(FindEval, EveryPatternKindMatchesTheScan) {
  struct Case {
    std::string field;
    const char* pattern;
    Names expect;
  };
  const Case cases[] = {
      // Words and prefixes.
      {kName, "smi", {"Smith", "Smithers", "John Smith", "Smi"}},
      {kName, "smith", {"Smith", "Smithers", "John Smith"}},
      {kName, "=smith", {"Smith", "John Smith"}},
      {kName, "SMITH john", {"John Smith"}},
      {kName, "o'neil's", {"O'Neil's"}},
      {kName, "anna-m", {"Anna-Maria"}},
      {kName, "a..b", {"Able Baker", "Anna-Maria", "Blacksmith", "Bz Co"}},
      {kName, "c...j", {"Bz Co", "John Smith"}},
      {kName, ">smith", {"Smithers", "lines"}},
      {kName, ">=smith", {"Smith", "Smithers", "John Smith", "lines"}},
      {kName, "<b", {"Able Baker", "Anna-Maria"}},
      {kName, "<=baker", {"Able Baker", "Anna-Maria"}},
      {kName, "<>smith", {"Blacksmith", "Bz Co", "Able Baker", "", "O'Neil's", "Anna-Maria", "Smi", "lines"}},
      {kName, "<>=smith", {"Smithers", "Blacksmith", "Bz Co", "Able Baker", "", "O'Neil's", "Anna-Maria", "Smi", "lines"}},
      {kName, "<>a..b", {"Smith", "Smithers", "John Smith", "", "O'Neil's", "Smi", "lines"}},
      {kName, "=", {""}},
      {kName, "<>=", {"Smith", "Smithers", "Blacksmith", "John Smith", "Bz Co", "Able Baker", "O'Neil's", "Anna-Maria", "Smi", "lines"}},
      {kNotes, "gamma", {"lines"}},
      {kNotes, "alpha beta", {"John Smith"}},
      {kNotes, "b..b", {"Blacksmith", "John Smith", "Bz Co", "O'Neil's"}},
      // Numbers: the digits of the whole pattern, up to a range mark, are one number.
      {kAmount, "12", {"Smith", "Smithers"}},
      {kAmount, "12.00", {"Smith", "Smithers"}},
      {kAmount, ">12", {"Blacksmith", "John Smith", "O'Neil's", "Smi"}},
      {kAmount, ">=12", {"Smith", "Smithers", "Blacksmith", "John Smith", "O'Neil's", "Smi"}},
      {kAmount, "<12", {"Bz Co", "Able Baker", ""}},
      {kAmount, "<=0", {"Bz Co", "Able Baker"}},
      {kAmount, "12..15", {"Smith", "Smithers", "John Smith"}},
      {kAmount, "-10..0", {"Bz Co", "Able Baker"}},
      {kAmount, ">5 <10", {"O'Neil's"}},  // greater than 510
      {kAmount, "1234", {"O'Neil's"}},
      {kAmount, "$1,234", {"O'Neil's"}},
      {kAmount, "<>12", {"Blacksmith", "John Smith", "Bz Co", "Able Baker", "", "O'Neil's", "Anna-Maria", "Smi", "lines"}},
      {kAmount, "15..", {"Blacksmith", "John Smith", "O'Neil's", "Smi"}},
      {kAmount, "=", {"Anna-Maria", "lines"}},
      // Dates and times compare in calendar and clock order.
      {kWhen, "3/4/90", {"Smith"}},
      {kWhen, "03/04/1990", {"Smith"}},
      {kWhen, "1/1/90..12/31/90", {"Smith", "Bz Co", "O'Neil's", "Anna-Maria"}},
      {kWhen, "<1/1/1990", {"Smithers"}},
      {kWhen, ">7/31/90", {"Blacksmith", "Able Baker", "Anna-Maria"}},
      {kWhen, "<>=", {"Smith", "Smithers", "Blacksmith", "Bz Co", "Able Baker", "O'Neil's", "Anna-Maria"}},
      {kAt, "13:30", {"Smith"}},
      {kAt, "1:30 pm", {"Smith"}},
      {kAt, ">=13:30", {"Smith", "Blacksmith", "Bz Co"}},
      {kAt, "<9:00am", {"", "Smi"}},
      {kAt, "9:00", {}},  // hours 1 to 12 need am or pm: matches bad times only
      {kAt, "9:00am..13:30", {"Smithers", "Smith", "O'Neil's"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pattern ") + c.pattern);
    EXPECT_EQ(Check({{{c.field, {c.pattern}}}}), c.expect);
  }
}

TEST_F(FindEval, FieldsOnOnePageAndSeveralPages) {
  // Two fields on a page must both hold; pages add up.
  EXPECT_EQ(Check({{{kName, {"smith"}}, {kAmount, {"12"}}}}), (Names{"Smith", "Smithers"}));
  EXPECT_EQ(Check({{{kName, {"smith"}}, {kWhen, {"="}}}}), (Names{"John Smith"}));
  EXPECT_EQ(Check({{{kName, {"<>smith"}}, {kAmount, {"<>="}}, {kAt, {"="}}}}),
            (Names{"Able Baker"}));
  EXPECT_EQ(Check({{{kName, {"smith"}}, {kAmount, {"120"}}}}), Names{});
  EXPECT_EQ(Check({{{kName, {"bz"}}}, {{kAmount, {"12"}}}, {{kNotes, {"gam"}}}}),
            (Names{"Bz Co", "Smith", "Smithers", "lines"}));
  // A page with nothing in it contributes nothing; a page of lines is read
  // as one text.
  Value lines;
  lines.lines = {"ra", "y"};
  EXPECT_EQ(Check({{}, {{kNotes, lines}}}), Names{"lines"});
}

TEST_F(FindEval, ExactMatchingForLookups) {
  // Every token is exact: no prefixes, no ranges, no negation.
  EXPECT_EQ(Check({{{kName, {"smi"}}}}, kEvalDone, MatchMode::Exact), Names{"Smi"});
  EXPECT_EQ(Check({{{kName, {"<>smith"}}}}, kEvalDone, MatchMode::Exact),
            (Names{"Smith", "John Smith"}));
  EXPECT_EQ(Check({{{kAmount, {"12..15"}}}}, kEvalDone, MatchMode::Exact), Names{});
  EXPECT_EQ(Check({{{kName, {"a..b"}}}}, kEvalDone, MatchMode::Exact), Names{});
}

TEST_F(FindEval, PatternsWithoutConditionAndBadPatterns) {
  const std::string records = db_.Contents(kp::Top(kp::kRecords));
  const std::string indexes = db_.Contents(kp::Top(kp::kIndexes));
  // Nothing that sets a condition: result 0 and an empty found set.
  for (const char* p : {"", "   ", ",;!", "..", "....", "== ", "<>"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Check({{{kName, {p}}}, {}}, kEvalNoCondition), Names{});
  }
  EXPECT_EQ(Check({{{kAmount, {"...."}}}}, kEvalNoCondition), Names{});
  EXPECT_EQ(Check({{{kAmount, {"abc"}}}}, kEvalNoCondition), Names{});

  struct Case {
    std::string field;
    std::string pattern;
    Names expect;
  };
  const Case cases[] = {
      {kName, std::string(255, 's'), {}},                        // one long word, cut to 20
      {kName, std::string(127, 'x') + " " + std::string(127, 'y'), {}},
      {kAmount, "..15", {"John Smith"}},                         // a leading mark is passed over
      {kAmount, "12..15..20", {}},                               // 12..15 and 20
      {kAmount, "=12..15", {}},                                  // "=" ends the token: 12 and 15
      {kAmount, "15..12", {}},
      {kWhen, "13/1/90", {}},                                    // not a date: matches bad dates only
      {kLost, "smith", {}},                                      // no index group: nothing
      {kUndefined, "smith", {}},                                 // not in the dictionary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Check({{{c.field, {c.pattern}}}}), c.expect);
  }
  // A field without its index group empties its page, not the others.
  EXPECT_EQ(Check({{{kLost, {"x"}}, {kName, {"smi"}}}, {{kAmount, {"0"}}}}), Names{"Able Baker"});
  // The records and their indexes are as they were.
  EXPECT_EQ(db_.Contents(kp::Top(kp::kRecords)), records);
  EXPECT_EQ(db_.Contents(kp::Top(kp::kIndexes)), indexes);
}

TEST_F(FindEval, TheTargetIsEmptiedAndADamagedFoundSetIsRebuilt) {
  // Leftovers of an old search, a stray scratch group and a value inside
  // (7): all gone, (7) holds exactly the found records.
  hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + ids_["Smith"]);
  hbPut(kDbHandle, kp::Top(kp::kFoundSet) + ids_["Zed"], "junk");
  hbPutEmpty(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet)) + Id(9) + ids_["Smi"]);
  db_.SetPages({{{kAmount, {"0"}}}});
  GroupHandle pages, target;
  fpOpenGroup(kDbHandle, kp::RequestTable(), pages.id());
  fpMakeGroup(kDbHandle, kp::Top(kp::kFoundSet), target.id());  // opened as it is
  EXPECT_EQ(EvaluateRequests(pages, MatchMode::AsTyped, kDbHandle, target), kEvalDone);
  bool bare = false;
  EXPECT_EQ(db_.Found(&bare), std::set<std::string>{ids_["Able Baker"]});
  EXPECT_TRUE(bare);
}

TEST_F(FindEval, EscStopsTheSearchAndLeavesNoScratch) {
  // Esc waiting: the search stops at its first poll, with result 2.
  db_.SetPages({{{kName, {"<>smith"}}, {kAmount, {"<>12"}}}});
  db_.keys.waiting = {key::Esc};
  EXPECT_EQ(db_.Evaluate(), kEvalCancelled);
  EXPECT_FALSE(hbExists(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet))));
  // Another key only chimes; the search goes on.
  db_.keys.waiting = {'x'};
  EXPECT_EQ(db_.Evaluate(), kEvalDone);
  EXPECT_EQ(db_.Found(), db_.Scan({{{kName, {"<>smith"}}, {kAmount, {"<>12"}}}}));
}

TEST_F(FindEval, TheSearchTouchesOnlyTheIndexEntriesItNeeds) {
  // Exact: one tree search, one group, its members only.
  Check({{{kAmount, {"12"}}}});
  EXPECT_EQ(LastEvalStats().tokenSearches, 1);
  EXPECT_EQ(LastEvalStats().tokenGroups, 1);
  EXPECT_EQ(LastEvalStats().membersRead, 2);
  // A prefix walks the groups of the words it matches: Smi, Smith, Smithers.
  Check({{{kName, {"smi"}}}});
  EXPECT_EQ(LastEvalStats().tokenGroups, 3);
  EXPECT_LE(LastEvalStats().membersRead, 5);
  // A page stops when its set is empty: the second field is not looked at.
  Check({{{kName, {"nobody"}}, {kAmount, {"<>="}}}});
  EXPECT_EQ(LastEvalStats().membersRead, 0);
  EXPECT_EQ(LastEvalStats().membersWritten, 0);
}

// Esc seen at the n-th look at the keyboard, for every n until the search
// ends first: each cancelled search leaves no scratch set behind.
class EscAtPoll : public KeySource {
 public:
  bool KeyWaiting() override { return ++polls == at; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::Esc; }
  int polls = 0, at = 0;
};

TEST(FindCancel, EscAtEveryPollLeavesNoScratch) {
  Db db("cancel");
  const std::string fText = Id(1), fNum = Id(2);
  db.AddField(fText, kText);
  db.AddField(fNum, kNumber);
  for (int i = 0; i < 300; ++i)
    db.AddRecord({{fText, {std::string(1, char('a' + i % 7)) + "x" + std::to_string(i % 13)}},
                  {fNum, {std::to_string(i % 50)}}});
  // Ranges, a prefix, a negation and "=" on two pages: scratch sets at every step.
  std::vector<Page> pages = {{{fText, {"a..c"}}, {fNum, {"<>7"}}},
                             {{fText, {"<>b"}}, {fNum, {"10..40"}}, {Id(3), {"="}}}};
  db.AddField(Id(3), kText);
  db.SetPages(pages);
  std::set<std::string> expect = db.Scan(pages);
  EscAtPoll keys;
  SetKeySource(&keys);
  int cancelled = 0;
  for (int n = 1;; ++n) {
    keys.polls = 0;
    keys.at = n;
    int r = db.Evaluate();
    ASSERT_GE(r, 0) << db.report;
    ASSERT_FALSE(hbExists(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet)))) << "poll " << n;
    if (r == kEvalDone) {
      EXPECT_EQ(db.Found(), expect);
      break;
    }
    ASSERT_EQ(r, kEvalCancelled);
    ++cancelled;
  }
  EXPECT_GT(cancelled, 20);
  SetKeySource(&db.keys);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckDatabaseFile(db.path), std::vector<std::string>{});
}

// Random records and random patterns, each answer against the scan.
TEST(FindRandom, FoundSetEqualsTheScan) {
  Db db("random");
  const std::string fText = Id(1), fNum = Id(2), fDate = Id(3), fTime = Id(4);
  db.AddField(fText, kText);
  db.AddField(fNum, kNumber);
  db.AddField(fDate, kDate);
  db.AddField(fTime, kTime);
  std::mt19937 rng(20261224);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"ab", "abc", "abd", "b", "ba", "bz", "c", "cab", "d", "dd", "e1", "ef"};
  auto word = [&] { return std::string(words[pick(12)]); };
  auto number = [&] { return std::to_string(pick(40) - 10) + (pick(3) ? "" : ".5"); };
  auto date = [&] {
    return std::to_string(1 + pick(12)) + "/" + std::to_string(1 + pick(28)) + "/" +
           std::to_string(88 + pick(4));
  };
  auto time = [&] { return std::to_string(pick(24)) + ":" + std::to_string(pick(60)); };
  for (int i = 0; i < 250; ++i) {
    std::map<std::string, Value> v;
    if (pick(5)) {
      std::string t;
      for (int k = 1 + pick(3); k > 0; --k) t += word() + " ";
      v[fText] = {t};
    }
    if (pick(4)) v[fNum] = {number()};
    if (pick(4)) v[fDate] = {date()};
    if (pick(4)) v[fTime] = {time()};
    db.AddRecord(v);
  }
  const char* ops[] = {"", "", "=", ">", ">=", "<", "<=", "<>", "<>="};
  auto pattern = [&](const std::string& fid) -> std::string {
    int r = pick(20);
    if (r == 0) return "=";
    if (r == 1) return "<>=";
    auto one = [&] {
      if (fid == fText) return word().substr(0, 1 + pick(2));
      if (fid == fNum) return number();
      if (fid == fDate) return date();
      return time();
    };
    std::string p = ops[pick(9)] + one();
    if (pick(4) == 0) p += ".." + one();
    if (fid == fText && pick(3) == 0) p += " " + std::string(ops[pick(9)]) + one();
    return p;
  };
  const std::string fields[] = {fText, fNum, fDate, fTime};
  int someFound = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<Page> pages(1 + pick(3));
    for (Page& page : pages)
      for (int k = pick(3) + (pages.size() == 1 ? 1 : 0); k > 0; --k) {
        const std::string& fid = fields[pick(4)];
        page[fid] = {pattern(fid)};
      }
    db.SetPages(pages);
    int r = db.Evaluate();
    std::set<std::string> expect = db.Scan(pages);
    std::string shown;
    for (const Page& page : pages) {
      shown += "|";
      for (const auto& [fid, p] : page) shown += " " + std::to_string(int(fid[1])) + ":" + p.text;
    }
    SCOPED_TRACE(shown);
    ASSERT_GE(r, 0) << db.report;
    ASSERT_NE(r, kEvalCancelled);
    bool bare = false;
    ASSERT_EQ(db.Found(&bare), expect);
    ASSERT_TRUE(bare);
    ASSERT_FALSE(hbExists(kDbHandle, kp::ScratchUnder(kp::Top(kp::kFoundSet))));
    hbFlushAll();
    ASSERT_EQ(CheckDatabaseFile(db.path), std::vector<std::string>{});
    if (!expect.empty() && expect.size() < 250) ++someFound;
  }
  EXPECT_GT(someFound, 100);  // the patterns are not all trivial
  hbClose(kDbHandle);
  EXPECT_EQ(CheckDatabaseFile(db.path), std::vector<std::string>{});
}

}  // namespace

namespace {

// The probe of the lookups against the page evaluated in exact mode, on
// random records and random trigger values: the same records in the same
// order, or -1 where only a page can answer.
TEST(FindRandom, ExactProbeEqualsThePage) {
  Db db("probe");
  const std::string fText = Id(1), fNum = Id(2), fDate = Id(3), fBare = Id(4), fGone = Id(9);
  db.AddField(fText, kText);
  db.AddField(fNum, kNumber);
  db.AddField(fDate, kDate);
  db.AddField(fBare, kText, false);  // no index (and so no values)
  std::mt19937 rng(32);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"ab", "abc", "b", "Ba", "c", "cab", "d"};
  auto word = [&] { return std::string(words[pick(7)]); };
  auto number = [&] { return std::to_string(pick(8)) + (pick(3) ? "" : ".0"); };
  auto date = [&] { return std::to_string(1 + pick(3)) + "/4/9" + std::to_string(pick(2)); };
  for (int i = 0; i < 300; ++i) {
    std::map<std::string, Value> v;
    if (pick(6)) v[fText] = {word() + (pick(3) ? "" : " " + word())};
    if (pick(4)) v[fNum] = {number()};
    if (pick(4)) v[fDate] = {date()};
    db.AddRecord(v);
  }
  const std::string fields[] = {fText, fNum, fDate, fBare, fGone};
  auto trigger = [&](const std::string& fid) -> Value {
    switch (pick(16)) {
      case 0: return {"="};
      case 1: return {"  "};
      case 2: return {"<>="};
      case 3: {
        Value lines;
        lines.lines = {word().substr(0, 1), word()};
        return lines;
      }
      default: break;
    }
    if (fid == fNum) return {number()};
    if (fid == fDate) return {date()};
    return {word() + (pick(4) ? "" : " " + word())};
  };
  int probed = 0, paged = 0, someFound = 0;
  for (int round = 0; round < 400; ++round) {
    Page page;
    std::vector<ExactPattern> patterns;
    for (int k = 1 + pick(2); k > 0; --k) {
      const std::string& fid = fields[pick(pick(4) ? 3 : 5)];
      page[fid] = trigger(fid);
    }
    for (const auto& [fid, v] : page) patterns.push_back({fid, v.Joined()});
    std::string shown;
    for (const auto& [fid, v] : page) shown += " " + std::to_string(int(fid[1])) + ":" + v.Joined();
    SCOPED_TRACE(shown);
    db.SetPages({page});
    const int r = db.Evaluate(MatchMode::Exact);
    // (7) in the tree's order.
    std::vector<std::string> expect;
    {
      GroupHandle h;
      fpOpenGroup(kDbHandle, kp::Top(kp::kFoundSet), h.id());
      std::string key;
      while (hbNextKey(h, 255, key)) expect.push_back(key);
    }
    const std::string before = db.Contents(kp::Top(kp::kFoundSet));
    std::vector<std::string> all, firstTwo;
    const int p = ProbeExact(kDbHandle, patterns, true, all);
    ASSERT_EQ(ProbeExact(kDbHandle, patterns, false, firstTwo), p);
    EXPECT_EQ(db.Contents(kp::Top(kp::kFoundSet)), before);  // nothing written
    if (p < 0) {
      ++paged;
      EXPECT_TRUE(all.empty());
      continue;
    }
    ++probed;
    ASSERT_EQ(p, r);
    ASSERT_EQ(all, expect);
    expect.resize(std::min<size_t>(expect.size(), 2));
    ASSERT_EQ(firstTwo, expect);
    if (!all.empty()) ++someFound;
  }
  EXPECT_GT(probed, 250);
  EXPECT_GT(paged, 5);
  EXPECT_GT(someFound, 100);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckDatabaseFile(db.path), std::vector<std::string>{});
}

}  // namespace
