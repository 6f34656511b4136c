// The rules beneath the screens: which values pass List, Range, Unique and
// Must enter, the marks of (20) through checks, overrides, changes and
// removals, the full re-check against a check of every record from scratch,
// and damaged rules.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dictionary/defsubs.h"
#include "fixture/dbfixture.h"
#include "rules/recheck.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/reccheck.h"
#include "storage/keypath.h"

namespace {

using namespace fixture::types;

using Marks = std::map<std::string, std::map<std::string, int>>;

std::vector<std::string> Members(const std::string& path) {
  std::vector<std::string> keys;
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(kDbHandle, path, 255, v, &kind) || kind != kKindGroup) return keys;
  GroupHandle h;
  fpOpenGroup(kDbHandle, path, h.id());
  std::string key;
  while (hbNextKey(h, 64, key)) keys.push_back(key);
  return keys;
}

Marks StoredMarks() {
  Marks out;
  for (const std::string& rec : Members(kp::InvalidIndex()))
    for (const std::string& f : Members(kp::InvalidFields(rec)))
      out[rec][f] = InvalidFlags(kDbHandle, rec, f);
  return out;
}

// What a check of every record from scratch gives: each rule field's
// failing rules.
Marks FromScratch() {
  Marks out;
  std::vector<FieldRules> fields = FieldsWithRules(kDbHandle);
  for (const std::string& rec : Members(kp::Top(kp::kRecords)))
    for (const FieldRules& f : fields)
      if (uint8_t failed = FailingRules(kDbHandle, f, kp::Record(rec), rec)) out[rec][f.id] = failed;
  return out;
}

// One field with a rule, one record per value; whether each value passes.
struct Case {
  std::string value;
  bool passes;
};

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {}
  fixture::Built Build(std::vector<fixture::Field> fields, std::vector<fixture::Values> records = {}) {
    return fixture::Build(path_, {.fields = fields, .records = records, .leaveOpen = true});
  }
  // Stores the value in a fresh unindexed record (as Add holds it) and runs
  // the field's rules on it.
  uint8_t FailuresOf(const std::string& fieldId, const std::string& value) {
    std::string path = kp::ScratchUnder(kp::Top(kp::kRecords));
    hbPutEmpty(kDbHandle, Afresh(path));
    if (!value.empty()) hbPut(kDbHandle, path + fieldId, value);
    uint8_t failed = FailingRules(kDbHandle, path, Comp(200), fieldId);
    hbDelete(kDbHandle, path);
    return failed;
  }
  void ExpectCases(const std::string& fieldId, uint8_t rule, const std::vector<Case>& cases) {
    for (const Case& c : cases)
      EXPECT_EQ((FailuresOf(fieldId, c.value) & rule) == 0, c.passes) << "value \"" << c.value << "\"";
  }
  fixture::StorageScope storage_;
  fixture::TempDbPath path_;
};

TEST_F(RulesTest, ListItemsCompareInTheirIndexKeyForm) {
  auto b = Build({{"City", kText}, {"Amount", kNumber}, {"Due", kDate}, {"At", kTime}});
  std::string city = b.field["City"], amount = b.field["Amount"], due = b.field["Due"], at = b.field["At"];
  for (const auto& [f, type, items] :
       std::vector<std::tuple<std::string, int, std::vector<std::string>>>{
           {city, kText, {"New York", "ann arbor", "NEW  YORK"}},
           {amount, kNumber, {"1,000", "5"}},
           {due, kDate, {"2/28/90"}},
           {at, kTime, {"1:30 pm"}}}) {
    WriteRuleFlags(kDbHandle, f, kRuleList);
    for (const std::string& item : items) EXPECT_TRUE(PutListItem(kDbHandle, f, type, item));
  }
  // "NEW  YORK" indexes as "New York": one item, keeping the later typing.
  ASSERT_EQ(ReadList(kDbHandle, city).size(), 2u);
  EXPECT_EQ(ItemText(kText, ReadList(kDbHandle, city)[1]), "NEW  YORK");
  // An item that gives no index word is not stored.
  EXPECT_FALSE(PutListItem(kDbHandle, city, kText, "--"));
  ExpectCases(city, kRuleList,
              {{"new york", true}, {"New  York!", true}, {"York New", false}, {"New", false},
               {"", true}, {"   ", true}, {"Boston", false}, {"ANN ARBOR", true}});
  ExpectCases(amount, kRuleList, {{"1000", true}, {"$1,000", true}, {"5", true}, {"5.5", false},
                                  {"50", false}});
  ExpectCases(due, kRuleList, {{"02/28/1990", true}, {"2/28/90", true}, {"2/27/90", false}});
  ExpectCases(at, kRuleList, {{"13:30", true}, {"1:30pm", true}, {"1:31 pm", false}});
}

TEST_F(RulesTest, RangesWithOneBoundOrTwoEqualBounds) {
  auto b = Build({{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}, {"Code", kNumber}});
  std::string name = b.field["Name"], amount = b.field["Amount"], due = b.field["Due"], code = b.field["Code"];
  WriteRuleFlags(kDbHandle, amount, kRuleRange);
  PutBound(kDbHandle, amount, kNumber, true, "10");  // smallest only
  ExpectCases(amount, kRuleRange, {{"10", true}, {"9.99", false}, {"100000", true}, {"-10", false},
                                   {"", true}});
  WriteRuleFlags(kDbHandle, code, kRuleRange);
  PutBound(kDbHandle, code, kNumber, true, "5");
  PutBound(kDbHandle, code, kNumber, false, "5.0");
  ExpectCases(code, kRuleRange, {{"5", true}, {"4", false}, {"6", false}, {"5.01", false}});
  WriteRuleFlags(kDbHandle, due, kRuleRange);
  PutBound(kDbHandle, due, kDate, false, "12/31/89");  // largest only
  ExpectCases(due, kRuleRange, {{"12/31/1989", true}, {"1/1/90", false}, {"1/1/1900", true}});
  // Text by collation, first word only.
  WriteRuleFlags(kDbHandle, name, kRuleRange);
  PutBound(kDbHandle, name, kText, true, "b");
  PutBound(kDbHandle, name, kText, false, "M");
  ExpectCases(name, kRuleRange, {{"apple", false}, {"Banana", true}, {"m", true}, {"Mz", false},
                                 {"Cat Zebra", true}, {"Zebra Cat", false}, {"Ölm", false}});
  EXPECT_FALSE(ReadRange(kDbHandle, name).Inverted());
}

TEST_F(RulesTest, UniqueFindsTheOtherRecordThroughTheIndex) {
  auto b = Build({{"Name", kText}}, {{{"Name", "Ann Lee"}}, {{"Name", "Ann"}}, {{"Name", "Bob"}}});
  std::string name = b.field["Name"];
  WriteRuleFlags(kDbHandle, name, kRuleUnique);
  ExpectCases(name, kRuleUnique, {{"ann  LEE", false}, {"Ann", false}, {"Ann Lee Jr", true},
                                  {"Lee Ann", true}, {"", true}, {"Cy", true}});
  // A record does not collide with itself.
  EXPECT_EQ(FailingRules(kDbHandle, kp::Record(b.records[0]), b.records[0], name), 0);
  std::string other;
  hbPut(kDbHandle, kp::Record(b.records[2]) + name, "ann lee");
  EXPECT_EQ(FailingRules(kDbHandle, kp::Record(b.records[2]), b.records[2], name, &other), kRuleUnique);
  EXPECT_EQ(other, b.records[0]);
}

// Values are compared word by word: "a bc d" and "a b cd", or "x 12 3" and
// "x 1 23", have the same first word and the same characters in a row, yet
// are different values, both when one record is checked and when every
// record is checked again.
TEST_F(RulesTest, UniqueComparesWholeWordsNotTheirCharacters) {
  auto b = Build({{"Name", kText}},
                 {{{"Name", "a bc d"}}, {{"Name", "a b cd"}}, {{"Name", "x 12 3"}}, {{"Name", "x 1 23"}}});
  std::string name = b.field["Name"];
  WriteRuleFlags(kDbHandle, name, kRuleUnique);
  ExpectCases(name, kRuleUnique, {{"A BC D", false}, {"a b cd", false}, {"a bcd", true}, {"a b c d", true},
                                  {"x 12 3", false}, {"x 123", true}, {"x 1 2 3", true}});
  for (size_t i : {1u, 3u})
    EXPECT_EQ(FailingRules(kDbHandle, kp::Record(b.records[i]), b.records[i], name), 0) << i;
  EXPECT_TRUE(RecheckAll(kDbHandle));
  EXPECT_EQ(StoredMarks(), Marks{});
}

// A new type drops every rule the field had under the old one: flags, the
// list and the range, its place in the Must enter and List field lists and
// its marks in the records.
TEST_F(RulesTest, RetypeDropsEveryRuleOfTheOldType) {
  auto b = Build({{"Name", kText}, {"Code", kText}}, {{{"Name", "Ann"}, {"Code", "x"}}, {{"Name", "Ann"}}});
  std::string name = b.field["Name"], code = b.field["Code"];
  for (const std::string& f : {name, code}) {
    WriteRuleFlags(kDbHandle, f, kRuleList | kRuleRange | kRuleUnique | kRuleMustEnter);
    ASSERT_TRUE(PutListItem(kDbHandle, f, kText, "Bob"));
    ASSERT_TRUE(PutBound(kDbHandle, f, kText, true, "B"));
    SetRuleListMember(kDbHandle, kp::kMustEnterFields, f, true);
    SetRuleListMember(kDbHandle, kp::kListRuleFields, f, true);
  }
  ASSERT_TRUE(RecheckAll(kDbHandle));
  ASSERT_NE(InvalidFlags(kDbHandle, b.records[0], name), 0);

  RetypeField(kDbHandle, name, kNumber, true);
  EXPECT_EQ(ReadRuleFlags(kDbHandle, name), 0);
  EXPECT_TRUE(ReadList(kDbHandle, name).empty());
  RangeRule range = ReadRange(kDbHandle, name);
  EXPECT_FALSE(range.hasLow || range.hasHigh);
  for (uint8_t which : {kp::kMustEnterFields, kp::kListRuleFields})
    EXPECT_EQ(RuleListMembers(kDbHandle, which), std::vector<std::string>{code}) << int(which);
  for (const std::string& rec : b.records) EXPECT_EQ(InvalidFlags(kDbHandle, rec, name), 0) << rec;
  EXPECT_EQ(FieldsWithRules(kDbHandle).size(), 1u);
  // The other field keeps its rules and marks.
  EXPECT_EQ(ReadRuleFlags(kDbHandle, code), kRuleList | kRuleRange | kRuleUnique | kRuleMustEnter);
  EXPECT_NE(InvalidFlags(kDbHandle, b.records[1], code), 0);
}

TEST_F(RulesTest, MustEnterNeedsAnIndexWord) {
  auto b = Build({{"Name", kText}, {"Amount", kNumber}});
  WriteRuleFlags(kDbHandle, b.field["Name"], kRuleMustEnter);
  WriteRuleFlags(kDbHandle, b.field["Amount"], kRuleMustEnter);
  ExpectCases(b.field["Name"], kRuleMustEnter, {{"", false}, {"   ", false}, {"--", false}, {"x", true}});
  ExpectCases(b.field["Amount"], kRuleMustEnter, {{"abc", false}, {"0", true}});
}

TEST_F(RulesTest, MarksFollowChecksOverridesChangesAndRemovals) {
  auto b = Build({{"Name", kText}, {"Amount", kNumber}},
                 {{{"Name", "Ann"}, {"Amount", "5"}}, {{"Name", "Bob"}, {"Amount", "5"}}});
  std::string name = b.field["Name"], amount = b.field["Amount"];
  std::string ann = b.records[0], bob = b.records[1];
  WriteRuleFlags(kDbHandle, name, kRuleUnique);
  WriteRuleFlags(kDbHandle, amount, kRuleRange | kRuleMustEnter);
  PutBound(kDbHandle, amount, kNumber, false, "10");
  LayoutRef layout{kDbHandle, b.layout};

  // Bob's amount out of range: marked at once, blocking until overridden.
  hbPut(kDbHandle, kp::Record(bob) + amount, "50");
  EXPECT_FALSE(CheckField(kDbHandle, kp::Record(bob), bob, amount, false));
  EXPECT_EQ(StoredMarks(), (Marks{{bob, {{amount, kRuleRange}}}}));
  std::string failed;
  EXPECT_FALSE(CheckRecord(kDbHandle, kp::Record(bob), bob, layout, false, &failed));
  EXPECT_EQ(failed, amount);
  OverrideRecord(kDbHandle, bob);
  EXPECT_TRUE(CheckRecord(kDbHandle, kp::Record(bob), bob, layout, false));
  // Corrected: the mark and (20) go.
  hbPut(kDbHandle, kp::Record(bob) + amount, "7");
  EXPECT_TRUE(CheckField(kDbHandle, kp::Record(bob), bob, amount, false));
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));

  // Bob renamed to "ann": Unique fails but marks nothing until Override,
  // which marks both records.
  std::string old = "Bob";
  hbPut(kDbHandle, kp::Record(bob) + name, "ann");
  EXPECT_FALSE(CheckField(kDbHandle, kp::Record(bob), bob, name, false));
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));
  OverrideRecord(kDbHandle, bob);
  EXPECT_EQ(StoredMarks(), (Marks{{ann, {{name, kRuleUnique}}}, {bob, {{name, kRuleUnique}}}}));
  // Posting the change (index moved) and renaming Bob back to "Bob":
  // Ann's mark goes with Bob's.
  {
    GroupHandle h;
    fpMakeGroup(kDbHandle, Afresh(kp::ScratchUnder(kp::Top(kp::kSettings))), h.id());
    hbPut(h, name, old);
    ReindexRecord(kDbHandle, h, bob);
  }
  hbDelete(kDbHandle, kp::ScratchUnder(kp::Top(kp::kSettings)));
  hbPut(kDbHandle, kp::Record(bob) + name, "Bob");
  EXPECT_TRUE(CheckField(kDbHandle, kp::Record(bob), bob, name, false));
  RecheckUniqueAfterChange(kDbHandle, bob, name, "ann", false);
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));

  // Must enter on an emptied amount: marked; once overridden it passes the
  // record check; the removal forgets the record.
  hbDelete(kDbHandle, kp::Record(bob) + amount);
  EXPECT_FALSE(CheckMustEnter(kDbHandle, kp::Record(bob), bob, layout) &&
               hbExists(kDbHandle, kp::InvalidMark(bob, amount)));
  SetRuleListMember(kDbHandle, kp::kMustEnterFields, amount, true);
  EXPECT_FALSE(CheckMustEnter(kDbHandle, kp::Record(bob), bob, layout));
  EXPECT_EQ(InvalidFlags(kDbHandle, bob, amount), kRuleMustEnter);
  EXPECT_TRUE(CheckMustEnter(kDbHandle, kp::Record(bob), bob, layout));
  RecordRemoving(kDbHandle, bob);
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));
}

TEST_F(RulesTest, ThreeEqualValuesStayMarkedUntilOnlyOneIsLeft) {
  auto b = Build({{"Name", kText}}, {{{"Name", "X"}}, {{"Name", "x"}}, {{"Name", "X"}}, {{"Name", "Y"}}});
  std::string name = b.field["Name"];
  WriteRuleFlags(kDbHandle, name, kRuleUnique);
  EXPECT_TRUE(RecheckAll(kDbHandle));
  EXPECT_EQ(StoredMarks().size(), 3u);
  auto remove = [&](const std::string& id) {
    RecordRemoving(kDbHandle, id);
    UnindexRecord(kDbHandle, id);
    hbDelete(kDbHandle, kp::Record(id));
  };
  remove(b.records[0]);
  EXPECT_EQ(StoredMarks(), FromScratch());
  EXPECT_EQ(StoredMarks().size(), 2u);
  remove(b.records[1]);
  EXPECT_EQ(StoredMarks(), FromScratch());
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));
}

TEST_F(RulesTest, MustEnterFieldsOnTheLayout) {
  auto b = fixture::Build(path_, {.fields = {{"Name", kText}, {"Code", kText}},
                                  .layout = fixture::LayoutFill::Items,
                                  .items = {{.line = 2, .column = 21, .field = "Name"}},
                                  .leaveOpen = true});
  LayoutRef layout{kDbHandle, b.layout};
  EXPECT_TRUE(MustEnterFieldsOnLayout(kDbHandle, layout));
  WriteRuleFlags(kDbHandle, b.field["Code"], kRuleMustEnter);
  SetRuleListMember(kDbHandle, kp::kMustEnterFields, b.field["Code"], true);
  EXPECT_FALSE(MustEnterFieldsOnLayout(kDbHandle, layout));
  WriteRuleFlags(kDbHandle, b.field["Name"], kRuleMustEnter);
  SetRuleListMember(kDbHandle, kp::kMustEnterFields, b.field["Name"], true);
  EXPECT_FALSE(MustEnterFieldsOnLayout(kDbHandle, layout));
  // A listed field that no longer has the rule (or no longer exists) does
  // not stop Add.
  WriteRuleFlags(kDbHandle, b.field["Code"], 0);
  EXPECT_TRUE(MustEnterFieldsOnLayout(kDbHandle, layout));
  SetRuleListMember(kDbHandle, kp::kMustEnterFields, Comp(99), true);
  EXPECT_TRUE(MustEnterFieldsOnLayout(kDbHandle, layout));
}

// Random rules, random records typed, changed and removed; every failure is
// overridden as soon as it is reported. After each step (20) equals a check
// of every record from scratch; after a rule change RecheckAll gives it too.
TEST_F(RulesTest, RandomizedMarksEqualACheckFromScratch) {
  std::mt19937 rng(20);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto b = Build({{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}});
  const std::vector<std::pair<std::string, int>> fields = {
      {b.field["Name"], kText}, {b.field["Amount"], kNumber}, {b.field["Due"], kDate}};
  const std::vector<std::vector<std::string>> values = {
      {"", "ann", "Ann", "bob", "Bob Cy", "cy bob", "dee", "  ", "Zed"},
      {"", "1", "2", "2.0", "5", "10", "-3", "x"},
      {"", "1/1/90", "01/01/1990", "2/2/90", "12/31/89", "3/3/2001"}};
  std::vector<std::string> records;

  auto randomRules = [&] {
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto& [id, type] = fields[i];
      uint8_t flags = static_cast<uint8_t>(pick(16));
      WriteRuleFlags(kDbHandle, id, flags);
      RemoveList(kDbHandle, id);
      RemoveRange(kDbHandle, id);
      for (int n = pick(3); n > 0; --n) PutListItem(kDbHandle, id, type, values[i][pick(values[i].size())]);
      if (pick(2)) PutBound(kDbHandle, id, type, true, values[i][pick(values[i].size())]);
      if (pick(2)) PutBound(kDbHandle, id, type, false, values[i][pick(values[i].size())]);
      SetRuleListMember(kDbHandle, kp::kMustEnterFields, id, flags & kRuleMustEnter);
      SetRuleListMember(kDbHandle, kp::kListRuleFields, id, (flags & kRuleList) != 0);
    }
    EXPECT_TRUE(RecheckAll(kDbHandle));
  };
  // Types a value into a field of the record and leaves the field (the
  // record not yet posted), overriding a failure.
  auto type = [&](const std::string& rec, size_t f) {
    std::string v = values[f][pick(values[f].size())];
    std::string path = kp::Record(rec) + fields[f].first;
    if (v.empty()) hbDelete(kDbHandle, path);
    else hbPut(kDbHandle, path, v);
    if (!CheckField(kDbHandle, kp::Record(rec), rec, fields[f].first, false)) OverrideRecord(kDbHandle, rec);
  };
  // Posting checks the whole record; a refusal is overridden too.
  LayoutRef layout{kDbHandle, b.layout};
  auto post = [&](const std::string& rec) {
    if (!CheckRecord(kDbHandle, kp::Record(rec), rec, layout, false)) OverrideRecord(kDbHandle, rec);
    EXPECT_TRUE(CheckRecord(kDbHandle, kp::Record(rec), rec, layout, false));
  };

  randomRules();
  size_t most = 0;  // the most records marked at once: the run is not vacuous
  for (int step = 0; step < 400; ++step) {
    int what = pick(10);
    if (what < 4 || records.empty()) {
      std::string rec;
      dbNextId(kDbHandle, 10, rec);
      hbPutEmpty(kDbHandle, Afresh(kp::Record(rec)));
      for (size_t f = 0; f < fields.size(); ++f)
        if (pick(3)) type(rec, f);
      post(rec);
      IndexRecord(kDbHandle, rec);
      records.push_back(rec);
    } else if (what < 8) {
      // Modify: old values kept, fields typed, Unique bookkeeping, then the
      // index moved, as posting does.
      const std::string rec = records[pick(records.size())];
      GroupHandle old;
      fpMakeGroup(kDbHandle, Afresh(kp::ScratchUnder(kp::Top(kp::kSettings))), old.id());
      std::set<size_t> changed;
      for (int n = 1 + pick(2); n > 0; --n) changed.insert(pick(fields.size()));
      for (size_t f : changed) hbPut(old, fields[f].first, ReadValueText(kDbHandle, kp::Record(rec), fields[f].first));
      for (size_t f : changed) type(rec, f);
      post(rec);
      for (size_t f : changed)
        if (ReadRuleFlags(kDbHandle, fields[f].first) & kRuleUnique)
          RecheckUniqueAfterChange(kDbHandle, rec, fields[f].first,
                                   ReadValueText(kDbHandle, kp::ScratchUnder(kp::Top(kp::kSettings)),
                                                 fields[f].first),
                                   false);
      ReindexRecord(kDbHandle, old, rec);
      old.Close();
      hbDelete(kDbHandle, kp::ScratchUnder(kp::Top(kp::kSettings)));
    } else if (what < 9) {
      size_t i = pick(records.size());
      RecordRemoving(kDbHandle, records[i]);
      UnindexRecord(kDbHandle, records[i]);
      hbDelete(kDbHandle, kp::Record(records[i]));
      records.erase(records.begin() + static_cast<long>(i));
    } else {
      randomRules();
    }
    ASSERT_EQ(StoredMarks(), FromScratch()) << "step " << step << " kind " << what;
    most = std::max(most, StoredMarks().size());
    // The record screens keep the count; then the whole check holds after
    // every step.
    fixture::SetRecordCount(kDbHandle, uint32_t(records.size()));
    hbFlushAll();
    ASSERT_EQ(CheckDatabaseFile(path_), std::vector<std::string>{}) << "step " << step;
  }
  EXPECT_GT(most, 5u);
  hbFlushAll();
  EXPECT_EQ(CheckDatabaseFile(path_), std::vector<std::string>{});
}

TEST_F(RulesTest, DamagedRulesAndMarksAreIgnoredOrMended) {
  auto b = Build({{"Name", kText}, {"Due", kDate}, {"Total", 5}},
                 {{{"Name", "Ann"}, {"Due", "3/1/90"}}, {{"Name", "Bob"}}});
  std::string name = b.field["Name"], due = b.field["Due"], total = b.field["Total"];
  // A list of 1,000 items of 255 characters: kept to 60 characters each.
  WriteRuleFlags(kDbHandle, name, kRuleList);
  for (int i = 0; i < 1000; ++i)
    PutListItem(kDbHandle, name, kText, "w" + std::to_string(i) + " " + std::string(250, 'q'));
  EXPECT_EQ(CountListItems(kDbHandle, name), 1000);
  for (const ListItem& item : ReadList(kDbHandle, name)) ASSERT_LE(item.text.size(), 60u);
  EXPECT_EQ(FailingRules(kDbHandle, kp::Record(b.records[0]), b.records[0], name), kRuleList);
  // A range bound that is no date (a damaged file) compares bytewise and
  // shows decoded; nothing breaks.
  WriteRuleFlags(kDbHandle, due, kRuleRange);
  hbPutEmpty(kDbHandle, Afresh(kp::ValidRange(due)));
  hbPut(kDbHandle, kp::ValidRangeValue(due, kp::kRangeLowKey), "\xFF\xFF\xFF\xFF\xFF");
  RangeRule r = ReadRange(kDbHandle, due);
  EXPECT_TRUE(r.hasLow);
  BoundText(kDate, r, true);
  EXPECT_EQ(BoundText(kDate, r, false), "<none>");
  EXPECT_EQ(FailingRules(kDbHandle, kp::Record(b.records[0]), b.records[0], due), kRuleRange);
  // Flags stored on a summary field, flags that are a group, a rule list
  // naming a deleted field, a (20) entry of a gone record: ignored, and the
  // re-check leaves only real marks.
  hbPut(kDbHandle, kp::RuleFlags(total), "\x0F");
  EXPECT_EQ(ReadRuleFlags(kDbHandle, total), 0);
  hbPutEmpty(kDbHandle, Afresh(kp::RuleFlags(b.field["Name"] + Comp(1))));
  SetRuleListMember(kDbHandle, kp::kListRuleFields, Comp(77), true);
  MarkInvalid(kDbHandle, Comp(99), name, kRuleList);
  hbPutEmpty(kDbHandle, Afresh(kp::RuleFlags(due)));  // flags as a group
  EXPECT_EQ(ReadRuleFlags(kDbHandle, due), 0);
  EXPECT_TRUE(RecheckAll(kDbHandle));
  EXPECT_EQ(StoredMarks(), FromScratch());
  EXPECT_EQ(StoredMarks().size(), 2u);  // Ann and Bob fail the list
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidFields(Comp(99))));
  // A failing check leaves the value as it was.
  EXPECT_EQ(ReadValueText(kDbHandle, kp::Record(b.records[0]), name), "Ann");
  hbFlushAll();
  EXPECT_EQ(CheckDatabaseFile(path_), std::vector<std::string>{});
}

// Unique over random values with many repeats (the same words in other
// cases, numbers and dates written two ways, blanks): RecheckAll marks the
// same records whether it groups the values in memory or, past its budget,
// walks the index; both equal a check of every record from scratch.
TEST_F(RulesTest, RecheckAllUniqueInMemoryAndFromTheIndexAgree) {
  std::mt19937 rng(32);
  auto pick = [&](size_t n) { return rng() % n; };
  const std::vector<std::string> names = {"", "  ", "ann", "Ann", "ann bob", "Ann  Bob", "bob ann",
                                          "bob", "cy-dee", "cy dee", "zed"};
  const std::vector<std::string> amounts = {"", "1", "1.0", "2", "-2", "2,000", "2000", "x"};
  const std::vector<std::string> dues = {"", "1/1/90", "01/01/1990", "2/2/90", "12/31/89"};
  std::vector<fixture::Values> records;
  for (int i = 0; i < 300; ++i)
    records.push_back({{"Name", names[pick(names.size())]},
                       {"Amount", amounts[pick(amounts.size())]},
                       {"Due", dues[pick(dues.size())]}});
  auto b = Build({{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}}, records);
  WriteRuleFlags(kDbHandle, b.field["Name"], kRuleUnique);
  WriteRuleFlags(kDbHandle, b.field["Amount"], kRuleUnique | kRuleRange);
  PutBound(kDbHandle, b.field["Amount"], kNumber, true, "0");
  WriteRuleFlags(kDbHandle, b.field["Due"], kRuleUnique | kRuleMustEnter);
  SetRuleListMember(kDbHandle, kp::kMustEnterFields, b.field["Due"], true);
  const Marks expect = FromScratch();
  for (size_t budget : {size_t{0}, size_t{200}, kRecheckUniqueBudget}) {
    SCOPED_TRACE(budget);
    EXPECT_TRUE(RecheckAll(kDbHandle, budget));
    EXPECT_EQ(StoredMarks(), expect);
  }
  EXPECT_GT(expect.size(), 250u);
  hbFlushAll();
  EXPECT_EQ(CheckDatabaseFile(path_), std::vector<std::string>{});
}

TEST_F(RulesTest, RecheckAllStopsOnEsc) {
  std::vector<fixture::Values> records;
  for (int i = 0; i < 600; ++i) records.push_back({{"Name", "n" + std::to_string(i % 7)}});
  auto b = Build({{"Name", kText}}, records);
  WriteRuleFlags(kDbHandle, b.field["Name"], kRuleUnique);
  storage_.keys.waiting.push_back(key::Esc);
  storage_.keys.queued.push_back(key::Esc);
  EXPECT_FALSE(RecheckAll(kDbHandle));
  EXPECT_TRUE(RecheckAll(kDbHandle));
  EXPECT_EQ(StoredMarks(), FromScratch());
  EXPECT_EQ(StoredMarks().size(), 600u);
}

}  // namespace
