// The Validate screen, the checks of Add and Modify, Override, Remove and
// Find's Invalid records through key scripts on the real binary.
#include <gtest/gtest.h>

#include "records/add_fixture.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"

using namespace addtest;

namespace {

// The (20) entries: record ID -> field ID -> flags.
std::map<std::string, std::map<std::string, int>> Marks() {
  // Reads through kDbHandle, so the tests call it inside Inspect. An entry is kept even if its
  // flags are 0, so the size of the result counts the records listed in the index, not the rules
  // they failed.
  std::map<std::string, std::map<std::string, int>> out;
  for (const std::string& rec : Members(kp::InvalidIndex()))
    for (const std::string& f : Members(kp::InvalidFields(rec)))
      out[rec][f] = InvalidFlags(kDbHandle, rec, f);
  return out;
}

// A key script on t.db; VALID_PRINT=1 prints the screens it dumped.
testutil::RunResult Keys(const ScratchDir& dir, const std::string& keys) {
  auto r = Browse(dir, keys);
  if (getenv("VALID_PRINT")) Print(r);
  return r;
}

// A record may leave out fields, and the tests use that to start with empty values. Tests index
// b.field by these names, so a rename here has to be carried through them.
fixture::Recipe NameAmount(std::vector<fixture::Values> records) {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}}, .records = records};
}

// Follows one bad value through refusal, a second refusal, override and posting. With the range 10
// to 20, Ann's 15 passes and Bob's 50 fails, so just one record may end up marked.
TEST(ValidScreen, RangeRefusesOverrideListsTheRecordAsInvalid) {
  ScratchDir dir;
  // The lambda's b hides the outer b, which has no value until Make returns. Setup code must
  // therefore use its own parameter.
  auto b = Make(dir, NameAmount({{{"Name", "Ann"}, {"Amount", "15"}}}), [](const fixture::Built& b) {
    WriteRuleFlags(kDbHandle, b.field.at("Amount"), kRuleRange);
    // The bool picks the end of the range: true sets the minimum of 10, false the maximum of 20.
    PutBound(kDbHandle, b.field.at("Amount"), kNumber, true, "10");
    PutBound(kDbHandle, b.field.at("Amount"), kNumber, false, "20");
  });
  // Tab out of Amount triggers the check for screen 0, and F10 without an override gives screen 1.
  // Alt-O gives screen 2, then F10 posts and Esc leaves Add. The last keys ask Find for the
  // invalid records, giving screen 3.
  auto r = Keys(dir,
                  "<Alt-A>Bob<Tab>50<Tab><dump><F10><dump><Alt-O><dump><F10><Esc>"
                  "<Alt-F><F2>I<Enter><dump>");
  // An ASSERT, since the lines below index the screens and would read past the end if the script
  // stopped early.
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 23,
                       "This field is invalid.  Its value should be in the validation range."));
  EXPECT_TRUE(Contains(r.screens[0], 24, "_ Override"));
  // F10 without Override: refused again, the record stays.
  EXPECT_TRUE(Contains(r.screens[1], 0, "Add"));
  EXPECT_TRUE(Contains(r.screens[1], 24, "_ Override"));
  EXPECT_TRUE(Contains(r.screens[2], 23, "Validation overridden."));
  EXPECT_FALSE(Contains(r.screens[2], 24, "Override"));
  EXPECT_TRUE(Contains(r.screens[3], 0, "1 Record found"));
  EXPECT_TRUE(Contains(r.screens[3], 3, "Bob"));
  EXPECT_TRUE(Contains(r.screens[3], 23, "Now browsing the invalid records."));
  Inspect(dir, [&] {
    auto marks = Marks();
    // Checked before any lookup, because operator[] on the map inserts missing keys and would
    // change the size.
    ASSERT_EQ(marks.size(), 1u);
    // Bob was added after Ann, so his is the last ID.
    std::string bob = Members(kp::Top(kp::kRecords)).back();
    EXPECT_EQ(marks[bob][b.field["Amount"]], kRuleRange);
    EXPECT_EQ(ValueOf(bob, b.field["Amount"]), "50");
  });
}

// A duplicate marks both holders of the value, not just the newcomer, so removing either one has
// to re-check the one that stays.
TEST(ValidScreen, TwoEqualUniqueValuesThenRemovingOne) {
  ScratchDir dir;
  auto b = Make(dir, NameAmount({{{"Name", "Ann Lee"}}, {{"Name", "Cy"}}}),
                [](const fixture::Built& b) { WriteRuleFlags(kDbHandle, b.field.at("Name"), kRuleUnique); });
  // "ann  LEE" indexes as "Ann Lee" does: refused, overridden, posted.
  auto r = Keys(dir,
                  "<Alt-A>ann  LEE<Tab><dump><Alt-O><F10><Esc><dump>"
                  "<Alt-F><F2>I<Enter><dump>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "This field is invalid.  Its value should be unique."));
  EXPECT_TRUE(Contains(r.screens[2], 0, "2 Records found"));
  std::string first, added;
  Inspect(dir, [&] {
    auto marks = Marks();
    auto ids = Members(kp::Top(kp::kRecords));
    // Three IDs in order of creation: Ann Lee, Cy, then the added record. Cy shares no name, so
    // two marks are expected below.
    ASSERT_EQ(ids.size(), 3u);
    first = ids[0];
    added = ids[2];
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[first][b.field["Name"]], kRuleUnique);
    EXPECT_EQ(marks[added][b.field["Name"]], kRuleUnique);
  });
  // Removing the first record clears the other's mark; (20) goes.
  r = Keys(dir, "<Alt-R><Enter><Enter><dump><Alt-F><F2>I<Enter><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "Record removed."));
  EXPECT_TRUE(Contains(r.screens[1], 23, "There are no invalid records."));
  Inspect(dir, [&] {
    // The index key itself must be gone once the last mark is cleared; an empty index left behind
    // would fail here.
    EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));
    EXPECT_EQ(Members(kp::Top(kp::kRecords)).size(), 2u);
    EXPECT_TRUE(CheckDatabaseFile((dir / "t.db")).empty());
  });
}

TEST(ValidScreen, MustEnterMissingFromTheLayoutStopsAddAndModify) {
  ScratchDir dir;
  auto b = Make(dir,
                {.fields = {{"Name", kText}, {"Code", kText}},
                 .layout = fixture::LayoutFill::Items,
                 .items = {{.line = 2, .column = 1, .text = "Name"}, {.line = 2, .column = 21, .field = "Name"}},
                 .records = {{{"Name", "Ann"}}}},
                [](const fixture::Built& b) {
                  // The rule is held twice, as a flag on the field and as membership in the
                  // must-enter list. Setup bypasses the Validate screen, so it writes both.
                  WriteRuleFlags(kDbHandle, b.field.at("Code"), kRuleMustEnter);
                  SetRuleListMember(kDbHandle, kp::kMustEnterFields, b.field.at("Code"), true);
                });
  auto r = Keys(dir, "<Alt-A><dump><Alt-M><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  const char* refusal = "To add or modify, every field defined as \"Must Enter\" must be on the layout.";
  // Both attempts are turned away before editing starts, so each screen still shows Browse.
  for (const auto& s : r.screens) {
    EXPECT_TRUE(Contains(s, 0, "Browse"));
    EXPECT_TRUE(Contains(s, 23, refusal));
  }
}

TEST(ValidScreen, MustEnterOnTheLayoutRefusesAnEmptyValueOnPosting) {
  ScratchDir dir;
  auto b = Make(dir, NameAmount({}), [](const fixture::Built& b) {
    WriteRuleFlags(kDbHandle, b.field.at("Amount"), kRuleMustEnter);
    SetRuleListMember(kDbHandle, kp::kMustEnterFields, b.field.at("Amount"), true);
  });
  // No Tab follows Eve, yet 7 lands in Amount: the refused F10 moves the cursor there. The next
  // F10 and the Esc change nothing, then 7 satisfies the rule, F10 posts and the last Esc returns
  // to Browse.
  auto r = Keys(dir, "<Alt-A>Eve<F10><dump><F10><dump><Esc><dump>7<F10><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 4u);
  // F10 and Esc are refused until a value is typed; the cursor waits on the
  // field.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Contains(r.screens[i], 23, "This field is invalid.  It should contain a value."));
    EXPECT_TRUE(Contains(r.screens[i], 0, "Add"));
  }
  EXPECT_TRUE(Contains(r.screens[3], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[3], 4, "7"));
  Inspect(dir, [&] {
    auto ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ValueOf(ids[0], b.field["Amount"]), "7");
    // The value was corrected, not overridden, so no mark may be left.
    EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));
  });
}

TEST(ValidScreen, DefiningRulesOnTheValidateScreen) {
  ScratchDir dir;
  auto b = Make(dir, {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}, {"Total", 5}},
                      .records = {{{"Name", "Ann"}, {"Amount", "15"}, {"Due", "3/1/90"}},
                                  {{"Name", "Bob"}, {"Amount", "5"}}}});
  // The cursor starts on Name and each block moves on from the last: two Downs to Due, one Up to
  // Amount, two Downs to Total, three Ups back to Name. Adding or reordering a field in the recipe
  // breaks these moves.
  auto r = Keys(dir,
                  // Due: a list; 2/30/90 refused and edited again, 2/28/90 stored.
                  "<Alt-D><F2>V<Enter><Down><Down><Alt-L>2/30/90<Enter><dump>"
                  "<Home><Ctrl-Del>2/28/90<Enter><Enter><dump><Esc>"
                  // Amount: an inverted range refused, then 10..20.
                  "<Up><Alt-R><Enter>30<Enter>L<Enter>20<Enter><dump><Enter>"
                  "<Home>S<Enter><Ctrl-Del>10<Enter>L<Enter>20<Enter><Esc><dump>"
                  // Total: no rules on a summary field.
                  "<Down><Down><F2><dump>"
                  // Name: Unique and Must enter, then leaving re-checks.
                  "<Up><Up><Up><Alt-U><Alt-M><dump><Esc><dump><Esc><Esc>");
  ASSERT_EQ(r.screens.size(), 7u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "Dates should be typed as 12/25/88 or 12/25/1988."));
  EXPECT_TRUE(Contains(r.screens[0], 9, "2/30/90"));
  // At compares the text at an exact row and column, while Contains accepts it anywhere in the
  // row.
  EXPECT_EQ(At(r.screens[1], 9, 42), "■ 2/28/90");
  EXPECT_TRUE(Contains(r.screens[2], 24, "The maximum value must be greater than the minimum value."));
  EXPECT_EQ(At(r.screens[2], 6, 44), "Smallest: 30");
  // The minimum of 30 was accepted, but the maximum of 20 lies below it and is not kept.
  EXPECT_EQ(At(r.screens[2], 7, 44), "Largest : <none>");
  EXPECT_EQ(At(r.screens[3], 4, 44), "      Range");
  EXPECT_EQ(At(r.screens[3], 6, 44), "Smallest: 10");
  EXPECT_EQ(At(r.screens[3], 7, 44), "Largest : 20");
  EXPECT_TRUE(Contains(r.screens[4], 24, "Validation cannot be used for calculation or summary fields."));
  EXPECT_EQ(At(r.screens[5], 3, 44), "Validation Type:");
  EXPECT_TRUE(Contains(r.screens[5], 4, "Text" + std::string(23, ' ') + "Unique  Must Enter"));
  EXPECT_TRUE(Contains(r.screens[6], 24, "_ Create  _ Modify  _ Delete  _ Validate"));
  Inspect(dir, [&] {
    EXPECT_EQ(ReadRuleFlags(kDbHandle, b.field["Name"]), kRuleUnique | kRuleMustEnter);
    EXPECT_EQ(ReadRuleFlags(kDbHandle, b.field["Amount"]), kRuleRange);
    EXPECT_EQ(ReadRuleFlags(kDbHandle, b.field["Due"]), kRuleList);
    // Comparing the whole list also proves that no other field was entered in it, and that it
    // agrees with the flags above.
    EXPECT_EQ(RuleListMembers(kDbHandle, kp::kMustEnterFields), std::vector<std::string>{b.field["Name"]});
    EXPECT_EQ(RuleListMembers(kDbHandle, kp::kListRuleFields), std::vector<std::string>{b.field["Due"]});
    // The re-check on leaving: Bob's 5 is out of range, Ann's 3/1/90 is not
    // in the list (Bob has no date: no List failure).
    auto marks = Marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[b.records[0]][b.field["Due"]], kRuleList);
    EXPECT_EQ(marks[b.records[1]][b.field["Amount"]], kRuleRange);
    // Ann's 15 is within 10 to 20 and her name is filled in and unique, so the date is her one
    // failure.
    EXPECT_EQ(marks[b.records[0]].size(), 1u);
  });
}

// Picking a list item in the panel replaces the field's value during Modify, here Ann with Zoe.
TEST(ValidScreen, ValidationPanelFillsTheFieldFromItsList) {
  ScratchDir dir;
  auto b = Make(dir, NameAmount({{{"Name", "Ann"}}}), [](const fixture::Built& b) {
    WriteRuleFlags(kDbHandle, b.field.at("Name"), kRuleList);
    // Stored as Zoe then Bob, but the panel shows Bob first, so the single Down in the script
    // reaches Zoe.
    PutListItem(kDbHandle, b.field.at("Name"), kText, "Zoe");
    PutListItem(kDbHandle, b.field.at("Name"), kText, "Bob");
    SetRuleListMember(kDbHandle, kp::kListRuleFields, b.field.at("Name"), true);
  });
  auto r = Keys(dir, "<Alt-M><Alt-V><dump><Down><Enter><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(At(r.screens[0], 13, 1), "Field Name: Name");
  EXPECT_EQ(At(r.screens[0], 14, 1), "Validation Type: List");
  EXPECT_EQ(At(r.screens[0], 16, 0), "■ Bob");
  EXPECT_EQ(At(r.screens[0], 17, 0), "_ Zoe");
  EXPECT_TRUE(Contains(r.screens[0], 23, "To select an item from the list, press"));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Zoe"));
  Inspect(dir, [&] {
    // The script never presses F10, so this also shows that Esc out of Modify stores the changed
    // value.
    EXPECT_EQ(ValueOf(b.records[0], b.field["Name"]), "Zoe");
    EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidIndex()));
  });
}

}  // namespace
