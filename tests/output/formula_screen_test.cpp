// Calculations and summaries end to end: key scripts on the real binary on
// files built by the shared fixture, read back through the storage engine.
// They live beside the layout model's tests: the files they build and read
// carry layouts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "dictionary/formula.h"
#include "dictionary/recalc.h"
#include "dictionary/sortorder.h"
#include "dictionary/summary.h"
#include "fixture/dbfixture.h"
#include "output/forms.h"
#include "shell/run_binary.h"
#include "storage/dbsubs.h"
#include "storage/reccheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;

std::string Value(const std::string& rid, const std::string& fid) {
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(kDbHandle, kp::Record(rid) + fid, 255, v, &kind)) return "<none>";
  return ValueText(kDbHandle, v, kind);
}

// Lists the keys directly under path in the order the engine walks them. The existence test comes
// first, so a missing group gives an empty list and fpOpenGroup is not reached.
std::vector<std::string> Keys(const std::string& path) {
  std::vector<std::string> keys;
  if (!hbExists(kDbHandle, path)) return keys;
  GroupHandle g;
  fpOpenGroup(kDbHandle, path, g.id());
  std::string k;
  while (hbNextKey(g, 255, k)) keys.push_back(k);
  return keys;
}

// The field's index as (token, record) pairs, and what a rebuild would give.
std::set<std::pair<std::string, std::string>> Index(const std::string& fid) {
  std::set<std::pair<std::string, std::string>> s;
  // The keys under a field's index carry one byte in front of the token. substr(1) drops it so
  // that the pairs compare equal with the bare tokens ValueTokens returns in Rebuilt.
  for (const std::string& t : Keys(kp::FieldIndex(fid)))
    for (const std::string& r : Keys(kp::FieldIndex(fid) + t)) s.insert({t.substr(1), r});
  return s;
}
// Derives the pairs from the stored values alone, without looking at the index. The caller names
// the type, because the same text may split into other tokens under another type. Records without
// a value add no pairs, so a leftover index entry for such a record shows up as a difference from
// Index.
std::set<std::pair<std::string, std::string>> Rebuilt(const std::string& fid, int type) {
  std::set<std::pair<std::string, std::string>> s;
  for (const std::string& r : Keys(kp::Top(kp::kRecords))) {
    std::string v = Value(r, fid);
    if (v != "<none>")
      for (const std::string& t : ValueTokens(type, v)) s.insert({t, r});
  }
  return s;
}

int TypeOf(const std::string& fid) {
  FieldInfo f;
  ReadField(kDbHandle, fid, f);
  return f.type;
}

// Three records cover full, partial and absent input: 3*5 gives 15, a lone Price gives 0, and the
// empty record has no Total. The script then adds a fourth record through the screen, 2*4, to see
// that a typed record is computed like those already in the file.
TEST(FormulaScreen, DefineACalculationThenBrowseAndAdd) {
  ScratchDir dir;
  fixture::Built b;
  {
    // The inner scope ends the test's own use of the storage engine before the binary opens the
    // same file. The same pattern is used in the tests below.
    fixture::StorageScope storage;
    b = fixture::Build(dir / "t.db",
                       {.fields = {{"Qty", kNumber}, {"Price", kNumber}, {"Due", kDate}},
                        .records = {{{"Qty", "3"}, {"Price", "5"}, {"Due", "3/01/90"}},
                                    {{"Price", "5"}},
                                    {}}});
  }
  // The rejected formula leaves the cursor at the start of "Prise", so five Del keys remove just
  // that name and typing "Price" completes the formula. The seven dumps are, in order: the empty
  // editor, the error, the field list, two records in Browse, the Add screen, and Browse after F10
  // and Esc.
  auto r = RunKeys(dir,
                   "<Alt-D><F2><Enter>Total<Enter>C<Enter><dump>"
                   "Qty*Prise<Enter><dump><Del><Del><Del><Del><Del>Price<Enter>"
                   "Later<Enter>C<Enter>Due+30<Enter><Esc><dump><Esc><dump>"
                   "<PgDn><dump><Alt-A>2<Tab>4<Tab><dump><F10><Esc><dump>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 7u) << r.out;
  const auto& editor = r.screens[0];
  EXPECT_EQ(editor[16], "Formula for \"Total\":");
  EXPECT_TRUE(Contains(editor, 24,
                       "Type a formula using field names, numbers, and + - * / ^ ( ).  Then press ◄──┘."));
  // The name that does not resolve: its message and "^" under it.
  const auto& error = r.screens[1];
  EXPECT_EQ(error[17].substr(0, 9), "Qty*Prise");
  // "Qty*" takes four characters, so the mark under the first letter of "Prise" has four blanks
  // before it.
  EXPECT_EQ(error[18], "    ^");
  EXPECT_TRUE(Contains(error, 24, "\"Prise\" is not a number, calc, date, or time field above this one."));
  const auto& list = r.screens[2];
  EXPECT_TRUE(Contains(list, 7, "Total               = Qty*Price"));
  EXPECT_TRUE(Contains(list, 8, "Later               = Due+30"));
  // Browse: the new fields under the others, computed for every record.
  const auto& first = r.screens[3];
  EXPECT_TRUE(Contains(first, 0, "Browse"));
  EXPECT_TRUE(Contains(first, 6, "Total               15"));
  EXPECT_TRUE(Contains(first, 7, "Later               3/31/90"));
  const auto& second = r.screens[4];
  EXPECT_TRUE(Contains(second, 6, "Total               0"));
  // The second record has no Due, and a date calculation without its date gives nothing, unlike
  // Total, where the missing Qty still gives 0. The exact comparison proves that no value follows
  // the label.
  EXPECT_EQ(second[7], "Later");
  // Add: the calculation follows the typed values at once; Browse shows it.
  EXPECT_TRUE(Contains(r.screens[5], 0, "Add"));
  EXPECT_TRUE(Contains(r.screens[5], 6, "Total               8"));
  EXPECT_TRUE(Contains(r.screens[6], 6, "Total               8"));

  fixture::StorageScope storage;
  // The screens show what the binary displayed; reopening the file shows what it stored.
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::string total, later;
  ASSERT_TRUE(FindFieldByName(kDbHandle, "Total", total));
  ASSERT_TRUE(FindFieldByName(kDbHandle, "Later", later));
  EXPECT_EQ(TypeOf(total), kCalcNumber);
  EXPECT_EQ(TypeOf(later), kCalcDate);
  std::vector<std::string> ids = Keys(kp::Top(kp::kRecords));
  // Three built records plus the one added by the script, which comes last in key order.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(Value(ids[0], total), "15");
  EXPECT_EQ(Value(ids[1], total), "0");
  EXPECT_EQ(Value(ids[2], total), "<none>");
  EXPECT_EQ(Value(ids[3], total), "8");
  EXPECT_EQ(Value(ids[0], later), "3/31/90");
  // Due was left blank in the added record, so Later has no stored value there.
  EXPECT_EQ(Value(ids[3], later), "<none>");
  // The script computed values for existing records and for a new one. Comparing with a rebuild
  // catches both missing tokens and stale ones.
  EXPECT_EQ(Index(total), Rebuilt(total, kCalcNumber));
  EXPECT_EQ(Index(later), Rebuilt(later, kCalcDate));
  // Qty and Price are in use now.
  EXPECT_TRUE(IsFieldInUse(kDbHandle, b.field["Qty"]));
  EXPECT_TRUE(IsFieldInUse(kDbHandle, b.field["Due"]));
  // The handle is closed before the checker, which takes a path, goes through the file itself.
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

// Covers two ways out of the formula editor. For a new field, Esc must take the field away; for an
// existing one, it must bring back the old type. The last part of the script makes the same type
// change and completes it, so the earlier Esc cannot have blocked it.
TEST(FormulaScreen, EscUndoesTheHalfMadeFieldAndTheTypeChange) {
  ScratchDir dir;
  fixture::Built b;
  {
    fixture::StorageScope storage;
    b = fixture::Build(dir / "t.db", {.fields = {{"Qty", kNumber}, {"Name", kText}},
                                      .records = {{{"Qty", "3"}}, {{"Qty", "4"}}}});
  }
  // Create Calc, Esc in the editor: no field. Then Qty retyped to
  // Calculation: Esc restores it; again with a formula and rounding.
  auto r = RunKeys(dir,
                   "<Alt-D><F2><Enter>Calc<Enter>C<Enter>1+<Esc><dump>"
                   "<Up><F2>M<Enter>T<Enter>C<Enter><Enter><Enter><Esc><dump>"
                   "<F2>M<Enter>T<Enter>C<Enter><Enter><Enter>10/3<F2>R<Enter>2<Enter><dump><Enter><dump>"
                   "<Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 4u);
  // Qty and Name fill rows 4 and 5 of the list, so a leftover Calc would appear on row 6.
  EXPECT_FALSE(Contains(r.screens[0], 6, "Calc")) << r.out;
  EXPECT_TRUE(Contains(r.screens[1], 4, "Qty                 Number"));
  EXPECT_EQ(r.screens[2][19], "Store result rounded to 2 digits to the right of the decimal point");
  EXPECT_TRUE(Contains(r.screens[3], 4, "Qty                 = 10/3")) << r.out;

  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::vector<FieldInfo> fields = ListFields(kDbHandle);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].type, kCalcNumber);
  // 10/3 rounded to 2 digits is stored as 3.33. The formula uses no field, so both records get the
  // same result in place of the typed 3 and 4.
  for (const std::string& rid : b.records) EXPECT_EQ(Value(rid, b.field["Qty"]), "3.33");
  // The tokens of the old values 3 and 4 must have left the index, since a rebuild from the stored
  // values would no longer produce them.
  EXPECT_EQ(Index(b.field["Qty"]), Rebuilt(b.field["Qty"], kCalcNumber));
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

// Sum and All have the same definition over Amount and differ only in where they stand on the
// layout. In the part tied to Region, Sum gives 10+7=17 for East and 5+1=6 for West; in the grand
// summary, All gives 23 for the whole found set.
TEST(FormulaScreen, TotalOverSortGroupsAndEscDuringASummary) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    fixture::Built b = fixture::Build(
        dir / "t.db",
        {.fields = {{"Region", kText}, {"Amount", kNumber}, {"Sum", kSummary}, {"All", kSummary}},
         .layout = fixture::LayoutFill::Items,
         .items = {{.line = 2, .column = 1, .field = "Region", .width = 10},
                   {.line = 2, .column = 20, .field = "Amount", .width = 8},
                   {.line = 3, .column = 1, .text = "Group"},
                   {.line = 3, .column = 20, .field = "Sum", .width = 8},
                   {.line = 4, .column = 1, .text = "All"},
                   {.line = 4, .column = 20, .field = "All", .width = 8}},
         .records = {{{"Region", "East"}, {"Amount", "10"}},
                     {{"Region", "West"}, {"Amount", "5"}},
                     {{"Region", "East"}, {"Amount", "7"}},
                     {{"Region", "West"}, {"Amount", "1"}}},
         .leaveOpen = true});
    // The definitions need the field ids that Build hands out, so they are written afterwards, and
    // the users are rebuilt once both are in place.
    WriteSummaryDefinition(kDbHandle, b.field["Sum"], 1, b.field["Amount"]);
    WriteSummaryDefinition(kDbHandle, b.field["All"], 1, b.field["Amount"]);
    RebuildSummaryUsers(kDbHandle);
    LayoutRef lay{kDbHandle, b.layout};
    PutPartition(lay, Partition{.first = 1, .last = 2, .kind = PartitionKind::Body});
    // The sub-summary names Region, the same field the sort level below uses; the groups it totals
    // are the runs of equal Region in the sorted set.
    PutPartition(lay, Partition{.first = 3, .last = 3, .kind = PartitionKind::SubSummary,
                                .sortField = b.field["Region"]});
    PutPartition(lay, Partition{.first = 4, .last = 4, .kind = PartitionKind::GrandSummary});
    SortLevelEntry level;
    level.type = kText;
    level.fieldId = b.field["Region"];
    // The sort level and the found set must both be in the file before SortFoundSet runs, as they
    // are what it sorts by and what it sorts. The found group is closed again before the database
    // is.
    AppendSortLevel(kDbHandle, level);
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
    for (const std::string& rid : b.records) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + rid);
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortTree)));
    GroupHandle found;
    fpOpenGroup(kDbHandle, kp::Top(kp::kFoundSet), found.id());
    ASSERT_EQ(SortFoundSet(kDbHandle, found), 1);
    found.Close();
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir, "<dump><PgDn><dump><PgDn><dump><PgDn><dump>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 4u);
  // One entry per screen. Sorting puts the two East records before the two West ones, so the group
  // total changes only between the second and third screen.
  const char* groups[] = {"17", "17", "6", "6"};
  const char* regions[] = {"East", "East", "West", "West"};
  for (int i = 0; i < 4; ++i) {
    const auto& s = r.screens[i];
    EXPECT_TRUE(Contains(s, 0, "sorted")) << i;
    EXPECT_TRUE(Contains(s, 3, regions[i])) << i;
    EXPECT_EQ(s[4], std::string("Group              ") + groups[i]) << i;
    EXPECT_EQ(s[5], "All                23") << i;
  }
  // Esc while the first summary is computed: "?" stays until the cache goes.
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    // The first run has left its totals in the cache. Without clearing them, the next run would
    // have nothing to compute and Esc nothing to interrupt.
    ClearSummaryCache(kDbHandle);
    hbClose(kDbHandle);
  }
  auto esc = RunKeys(dir, "<+Esc><dump><PgDn><dump>", "t.db");
  ASSERT_EQ(esc.status, 0) << esc.out;
  ASSERT_EQ(esc.screens.size(), 2u);
  EXPECT_EQ(esc.screens[0][4], "Group              ????????") << esc.out;
  // The second record is also in East, so it shows the interrupted total again, as eight marks for
  // the field's width of 8. All is computed separately and still reaches 23.
  EXPECT_EQ(esc.screens[1][4], "Group              ????????");
  EXPECT_EQ(esc.screens[1][5], "All                23");
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

// Total uses Price and is never edited itself, so its new type, values and index can only come
// through the change to Price. The script then renames Due, which must alter the text of Price's
// formula but not its result.
TEST(FormulaScreen, ANewResultKindRetypesTheUsersAndARenameRewritesTexts) {
  ScratchDir dir;
  fixture::Built b;
  {
    fixture::StorageScope storage;
    b = fixture::Build(dir / "t.db", {.fields = {{"Due", kDate}, {"Price", 4}, {"Total", 4}},
                                      .records = {{{"Due", "3/01/90"}}, {}},
                                      .leaveOpen = true});
    // Price comes first so that it already has its formula and type when "Price+0" is compiled.
    // Compiled code, text and result type are written together, as the three have to agree.
    for (auto [name, text] : {std::pair{"Price", "1+1"}, std::pair{"Total", "Price+0"}}) {
      const std::string id = b.field[name];
      CompiledFormula c = CompileFormula(kDbHandle, text, id);
      ASSERT_TRUE(c.ok);
      hbPut(kDbHandle, kp::FieldAttr(id, kAttrCompiled), c.code);
      hbPut(kDbHandle, kp::FieldAttr(id, kAttrFormula), text);
      WriteFieldType(kDbHandle, id, TypeOfKind(c.kind));
    }
    RebuildFormulaUsers(kDbHandle);
    hbClose(kDbHandle);
  }
  // The first line of the script replaces Price's formula 1+1 with Due+1; the second moves up to
  // Due and renames it to "Due date".
  auto r = RunKeys(dir,
                   "<Alt-D><Down><F2>M<Enter>F<Enter><Home><Ctrl-Del>Due+1<Enter><dump>"
                   "<Up><F2>M<Enter><Enter><Home><Ctrl-Del>Due date<Enter><dump><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 5, "Price               = Due+1")) << r.out;
  EXPECT_TRUE(Contains(r.screens[1], 5, "Price               = Due date+1")) << r.out;

  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  EXPECT_EQ(TypeOf(b.field["Price"]), kCalcDate);
  EXPECT_EQ(TypeOf(b.field["Total"]), kCalcDate);
  // 3/01/90 plus one day is 3/02/90, and Total adds 0 to that date.
  EXPECT_EQ(Value(b.records[0], b.field["Price"]), "3/02/90");
  EXPECT_EQ(Value(b.records[0], b.field["Total"]), "3/02/90");
  // With the old formula this record would have had a number; without a Due there is no date, so
  // no value may remain.
  EXPECT_EQ(Value(b.records[1], b.field["Total"]), "<none>");
  EXPECT_EQ(Index(b.field["Total"]), Rebuilt(b.field["Total"], kCalcDate));
  // The layout items took the new types.
  ForEachItem(LayoutRef{kDbHandle, b.layout}, [&](const LayoutItem& it) {
    // Text items have no field to compare. Returning true keeps the walk going to the next item.
    if (it.IsText()) return true;
    if (it.FieldId() == b.field["Price"] || it.FieldId() == b.field["Total"]) {
      EXPECT_EQ(it.fieldType, kCalcDate);
    }
    return true;
  });
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

// The picker lists Qty, Name and Calc. Two Down keys reach Calc itself, one reaches Name, and both
// are refused; Enter on the first line then inserts Qty, and "*2" is typed behind it.
TEST(FormulaScreen, SelectFieldInsertsANameAndRefusesTheFieldItself) {
  ScratchDir dir;
  fixture::Built b;
  {
    fixture::StorageScope storage;
    b = fixture::Build(dir / "t.db", {.fields = {{"Qty", kNumber}, {"Name", kText}},
                                      .records = {{{"Qty", "3"}}}});
  }
  auto r = RunKeys(dir,
                   "<Alt-D><F2><Enter>Calc<Enter>C<Enter><F2><Enter><Down><Down><Enter><dump>"
                   "<Down><Enter><dump><Enter>*2<Enter><Esc><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 24,
                       "Select a number, calculation, date field or time field above.\"Calc\"."))
      << r.out;
  // The picker comes back from its first line; a Text field is refused the
  // same way.
  EXPECT_TRUE(Contains(r.screens[1], 24, "field above.\"Calc\".")) << r.out;
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::string calc, text;
  ASSERT_TRUE(FindFieldByName(kDbHandle, "Calc", calc));
  hbGet(kDbHandle, kp::FieldAttr(calc, kAttrFormula), 255, text);
  // The stored text shows that the two refused picks left nothing in the formula; 3*2 then gives
  // 6.
  EXPECT_EQ(text, "Qty*2");
  EXPECT_EQ(Value(b.records[0], calc), "6");
  hbClose(kDbHandle);
}

}  // namespace
