// The Define screen end to end: key scripts on the real binary, on files built
// by the shared fixture, read back afterwards through the storage engine.
// They live beside the layout model's tests: the files they build and read
// carry layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "values/num.h"
#include "fixture/dbfixture.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "shell/run_binary.h"
#include "storage/hbcheck.h"
#include "storage/reccheck.h"

using namespace std::string_literals;
using testutil::At;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;

// Tests the Define screen by running the real program on a key script and then opening the
// resulting file in this process. Each <dump> in a script adds one picture to r.screens, in which
// row 0 holds the title, row 4 the first field of the list and row 24 the prompt or menu line.
// Files needed beforehand are built in an inner block, so that the storage scope ends and the file
// is closed before the program opens it. Reading back takes a fresh StorageScope with an Opened
// after it, and the integrity check runs once the Opened has closed the file.
const std::string kNamePrompt =
    "Type a field name, then press ◄──┘.  To stop creating fields, press Esc.";
const std::string kTaken = "This field name is taken.  Type a different name or press Esc to cancel.";

// The file opened in-process for reading back; closed again at the end.
class Opened {
 public:
  // A failed open is reported through ok and does not throw, so the caller has to assert ok before
  // reading.
  explicit Opened(const std::string& path) : path_(path) { ok = fixture::Reopen(path); }
  ~Opened() {
    // The test may have closed the file itself, to run the integrity check; then there is nothing
    // left to close. An Opened must be declared after its StorageScope, so that this close still
    // happens inside the scope.
    if (hbInUse(kDbHandle)) hbClose(kDbHandle);
  }
  bool ok = false;
  std::string Value(const std::string& rid, const std::string& fid) {
    std::string v;
    uint8_t kind = kKindValue;
    if (!hbGet(kDbHandle, kp::Record(rid) + fid, 255, v, &kind)) return "<none>";
    return ValueText(kDbHandle, v, kind);
  }
  std::vector<LayoutItem> Items() {
    std::vector<LayoutItem> all;
    // Items are gathered in the order of the walk. The tests index the result by position,
    // counting on a label at column 1 coming before the field on the same line.
    ForEachItem(LayoutRef{kDbHandle, CurrentLayoutId(kDbHandle)}, [&](const LayoutItem& it) {
      all.push_back(it);
      return true;
    });
    return all;
  }

 private:
  std::string path_;
};

std::vector<std::string> Keys(const std::string& path) {
  std::vector<std::string> keys;
  // A missing group gives an empty list, the same as a group with no members; a test that must
  // tell them apart has to ask hbExists.
  if (!hbExists(kDbHandle, path)) return keys;
  GroupHandle g;
  fpOpenGroup(kDbHandle, path, g.id());
  std::string k;
  while (hbNextKey(g, 255, k)) keys.push_back(k);
  return keys;
}

// The integrity check, in-process for its report and through the binary's
// --check as a user runs it.
void ExpectChecked(const std::string& path) {
  std::vector<std::string> problems = CheckDatabaseFile(path);
  // front() is evaluated only when the expectation fails, that is, when there is at least one
  // problem.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // The command goes through a shell, hence the quoting of both paths. Its output is thrown away
  // and the exit status alone decides.
  std::string cmd = testutil::Quote(CORVELLA_BINARY) + " --check " + testutil::Quote(path) +
                    " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST(DefineScreen, NewFileGoesToCreateAndLeavingPlacesTheFields) {
  ScratchDir dir;
  auto r = RunKeys(dir,
                   "<Enter><Alt-D><dump>Name<Enter><Enter>Amount<Enter>N<Enter><dump>"
                   "Due<Enter>D<Enter><Esc><dump><Esc><dump>",
                   "new.db");
  ASSERT_EQ(r.status, 0) << r.out;
  // Asserted rather than expected, because the pictures are indexed below.
  ASSERT_EQ(r.screens.size(), 4u);
  // Straight into Create: the prompt, the editor on the first list line.
  const auto& first = r.screens[0];
  // An empty file has no field to list, so Alt-D leads to the name prompt without the menu being
  // opened.
  EXPECT_TRUE(Contains(first, 0, "Define"));
  EXPECT_EQ(At(first, 3, 0), "          Name                Type");
  EXPECT_TRUE(Contains(first, 24, kNamePrompt));
  EXPECT_EQ(first[4].substr(0, 10), std::string(10, ' '));
  // Amount was the second field, so it stands on row 5. Name took its type from a bare Enter,
  // which chose Text.
  EXPECT_EQ(At(r.screens[1], 5, 0), "        _ Amount              Number");
  const auto& list = r.screens[2];
  EXPECT_EQ(At(list, 4, 0), "        _ Name                Text");
  EXPECT_EQ(At(list, 6, 0), "        ■ Due                 Date");
  EXPECT_TRUE(Contains(list, 24, "_ Create  _ Modify  _ Delete  _ Validate  _ Link files"));
  // Back in Browse the labels stand from layout line 2 down.
  EXPECT_TRUE(Contains(r.screens[3], 0, "Browse"));

  fixture::StorageScope storage;
  Opened db(dir / "new.db");
  ASSERT_TRUE(db.ok);
  std::vector<FieldInfo> fields = ListFields(kDbHandle);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].type, kNumber);
  EXPECT_EQ(fields[2].type, kDate);
  std::vector<LayoutItem> items = db.Items();
  ASSERT_EQ(items.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    const LayoutItem& label = items[2 * i];
    const LayoutItem& field = items[2 * i + 1];
    EXPECT_TRUE(label.IsText());
    EXPECT_EQ(label.body, fields[i].name);
    EXPECT_EQ(label.line, int(i) + 2);
    EXPECT_EQ(label.column, 1);
    EXPECT_EQ(field.FieldId(), fields[i].id);
    EXPECT_EQ(field.line, int(i) + 2);
    EXPECT_EQ(field.column, 21);
  }
  // ExpectChecked opens the file by itself and also starts the program on it, so it is closed here
  // first. The destructor of db then finds the handle no longer in use.
  hbClose(kDbHandle);
  ExpectChecked(dir / "new.db");
}

TEST(DefineScreen, BrowseShowsTheNewFieldBelowTheOldOnes) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    fixture::Build(dir / "t.db", {.fields = {{"Name", kText}}, .records = {{{"Name", "Ann"}}}});
  }
  // The first Esc ends Create, the second leaves Define; only then is the new field expected on
  // the layout.
  auto r = RunKeys(dir, "<Alt-D><F2>C<Enter>Amount<Enter>N<Enter><Esc><Esc><dump>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 1u);
  const auto& browse = r.screens[0];
  EXPECT_TRUE(Contains(browse, 0, "Browse"));
  // Layout line 2 is screen row 3: the label at column 1, the field at 21.
  EXPECT_EQ(At(browse, 3, 0).substr(0, 23), "Name                Ann");
  // The new field has no value in this record, so the label is the whole of the row.
  EXPECT_EQ(At(browse, 4, 0), "Amount");
}

TEST(DefineScreen, TheRecordPageMarksOfBrowseStayBehind) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    // Two records give Browse a following page to mark, while the single field gives Define none,
    // so a mark seen in Define can only be left over from Browse.
    fixture::Build(dir / "t.db", {.fields = {{"Name", kText}},
                                  .records = {{{"Name", "Ann"}}, {{"Name", "Bob"}}}});
  }
  auto r = RunKeys(dir, "<dump><Alt-D><dump><F2><dump><Esc><Esc><dump>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Pg ↓"));
  // One field: the Define list has nothing above or below, in the list and
  // with its menu open.
  EXPECT_FALSE(Contains(r.screens[1], 0, "Pg"));
  EXPECT_FALSE(Contains(r.screens[2], 0, "Pg")) << r.screens[2][0];
  // The mark has to come back when Browse is drawn again.
  EXPECT_TRUE(Contains(r.screens[3], 0, "Pg ↓"));
}

TEST(DefineScreen, EscAtTheFirstNameLeavesNoFields) {
  ScratchDir dir;
  auto r = RunKeys(dir, "<Enter><Alt-D><Esc><dump><Esc><dump>", "new.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  // Nothing was typed before Esc, so the first list row has to be blank and not show a half-made
  // field.
  EXPECT_EQ(At(r.screens[0], 4, 0), "");
  EXPECT_TRUE(Contains(r.screens[1], 0, "Browse"));
  fixture::StorageScope storage;
  Opened db(dir / "new.db");
  ASSERT_TRUE(db.ok);
  // The file exists and opens, but neither a field nor a layout item may have been written by the
  // abandoned Create.
  EXPECT_FALSE(HasFields(kDbHandle));
  EXPECT_TRUE(db.Items().empty());
}

TEST(DefineScreen, RefusedNamesAndTheTypeMenuEsc) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    // The two names set up the comparison: "amount" clashes with Amount although the case differs,
    // and "Amount 2" with Amount-2 although a space stands for the hyphen.
    fixture::Build(dir / "t.db", {.fields = {{"Amount", kNumber}, {"Amount-2", kNumber}}});
  }
  // The six <BkSpc> remove the six letters of the refused "amount", which stays in the editor. The
  // name of hyphens alone counts as blank.
  auto r = RunKeys(dir,
                   "<Alt-D><F2>C<Enter>amount<Enter><dump><BkSpc><BkSpc><BkSpc><BkSpc><BkSpc>"
                   "<BkSpc>Amount 2<Enter><dump><Home><Ctrl-Del>---<Enter><dump><Home><Ctrl-Del>"
                   "ABCDEFGHIJKLMNOPQRSTUV<Enter><dump><Esc><dump><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  // Five pictures are the least that the checks below index.
  ASSERT_GE(r.screens.size(), 5u);
  EXPECT_TRUE(Contains(r.screens[0], 24, kTaken));
  EXPECT_TRUE(Contains(r.screens[1], 24, kTaken));
  EXPECT_TRUE(Contains(r.screens[2], 24,
                       "Field names cannot be blank.  To stop creating fields, press Esc."));
  // At most 19 characters go in (the last one typed over); the type menu
  // follows.
  EXPECT_EQ(At(r.screens[3], 6, 0), "          ABCDEFGHIJKLMNOPQRV");
  EXPECT_TRUE(Contains(r.screens[3], 24, "■ Text  _ Number"));
  // Esc on the type menu ends Create and creates nothing.
  EXPECT_EQ(At(r.screens[4], 6, 0), "");
  // The refusals were replaced long ago: the menu line is back at once.
  EXPECT_TRUE(Contains(r.screens[4], 24, "_ Create  _ Modify"));
  fixture::StorageScope storage;
  Opened db(dir / "t.db");
  ASSERT_TRUE(db.ok);
  // Three refusals and one cancelled type menu must add nothing to the two fields of the file.
  EXPECT_EQ(ListFields(kDbHandle).size(), 2u);
}

TEST(DefineScreen, AccentedLettersCountAsLetters) {
  ScratchDir dir;
  // ö (94h) and ß (E1h) are letters: Größe and GRÖßE are one name, Gr-e
  // another; ⌂ (127) is a letter too.
  auto r = RunKeys(dir,
                   "<Enter><Alt-D>Größe<Enter><Enter>GRÖßE<Enter><dump><Home><Ctrl-Del>"
                   "Gr-e<Enter><Enter>A⌂<Enter><Enter><Esc><dump><Esc>",
                   "new.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  // The second spelling differs from the first only in the case of its letters, so it is refused.
  // If ö and ß did not count as letters, Gr-e would be at risk of the same refusal, as a hyphen
  // does not set names apart from other separators.
  EXPECT_TRUE(Contains(r.screens[0], 24, kTaken));
  EXPECT_EQ(At(r.screens[1], 4, 0), "        _ Größe               Text");
  EXPECT_EQ(At(r.screens[1], 5, 0), "        _ Gr-e                Text");
  EXPECT_EQ(At(r.screens[1], 6, 0), "        ■ A⌂                  Text");
}

TEST(DefineScreen, RetypeNumberToDateKeepsTheValidDatesAndRebuildsTheIndex) {
  ScratchDir dir;
  // A mix of plain dates, numbers, a day that does not exist (February 30) and an empty value, so
  // that some values stay and others have to go.
  const std::vector<std::string> values = {"3/4/90", "17", "2/30/90", "12/25/1988", "1.5", ""};
  // Declared outside the block, because the field and record IDs are needed after the building
  // scope has ended.
  fixture::Built b;
  {
    fixture::StorageScope storage;
    fixture::Recipe recipe{.fields = {{"Name", kText}, {"When", kNumber}}};
    // One record per value in the same order, which lets b.records[i] be matched with values[i]
    // below.
    for (const std::string& v : values) recipe.records.push_back({{"Name", "n"}, {"When", v}});
    b = fixture::Build(dir / "t.db", recipe);
  }
  // Down to When; Modify, Type, Date; the one confirmation.
  auto r = RunKeys(dir, "<Alt-D><Down><F2>M<Enter>T<Enter>D<Enter><dump><Enter><dump><Esc>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 24,
                       "To change the field type, press ◄──┘.  To cancel, press Esc."));
  EXPECT_EQ(At(r.screens[1], 5, 0), "        ■ When                Date");

  fixture::StorageScope storage;
  {
    Opened db(dir / "t.db");
    ASSERT_TRUE(db.ok);
    const std::string when = b.field["When"];
    // Both sets hold pairs of index token and record ID: expected is worked out from the values
    // that remain, index is read from the file.
    std::set<std::pair<std::string, std::string>> expected, index;
    for (size_t i = 0; i < values.size(); ++i) {
      // The empty string is ruled out first, since it must count as having no value and not as a
      // date.
      bool valid = !values[i].empty() && IsValidDate(values[i], false);
      std::string v = db.Value(b.records[i], when);
      EXPECT_EQ(v, valid ? values[i] : "<none>") << values[i];
      if (v != "<none>")
        for (const std::string& t : ValueTokens(kDate, v)) expected.insert({t, b.records[i]});
    }
    // The index is a group of tokens, each of them a group of record IDs. The stored token has one
    // byte in front that ValueTokens does not give; it is dropped for the comparison but stays in
    // the path to the record IDs.
    for (const std::string& token : Keys(kp::FieldIndex(when)))
      for (const std::string& rid : Keys(kp::FieldIndex(when) + token))
        index.insert({token.substr(1), rid});
    // Equality of the sets catches both directions: tokens of removed values that were left
    // behind, and dates that were not indexed.
    EXPECT_EQ(index, expected);
    // Two empty sets would also be equal, so the index must hold something for the comparison to
    // mean anything.
    EXPECT_FALSE(index.empty());
    // A layout item carries the type of its field, so a change of type has to reach the layout as
    // well as the field's definition.
    for (const LayoutItem& it : db.Items())
      if (it.FieldId() == when) {
        EXPECT_EQ(it.fieldType, kDate);
      }
  }
  ExpectChecked(dir / "t.db");
}

TEST(DefineScreen, RetypeToSummaryAsksTwiceAndRemovesTheValues) {
  ScratchDir dir;
  fixture::Built b;
  {
    fixture::StorageScope storage;
    // Qty is there to be totaled. Old holds a value, so the test can see that turning it into a
    // summary removes the data.
    b = fixture::Build(dir / "t.db", {.fields = {{"Qty", kNumber}, {"Old", kNumber}},
                                      .records = {{{"Qty", "2"}, {"Old", "7"}}}});
  }
  // Old: Modify, Type, Summary; both confirmations; Total of Qty.
  auto r = RunKeys(dir,
                   "<Alt-D><Down><F2>M<Enter>T<Enter>S<Enter><Enter><dump><Enter>T<Enter>"
                   "<Up><Enter><dump><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 24,
                       "Field contents will be replaced.  To confirm, press ◄──┘.  To cancel, press Esc."));
  // The choice starts on Old itself, and <Up> moves to Qty one row above.
  EXPECT_EQ(At(r.screens[1], 5, 0), "        ■ Old                 = Total of Qty");
  fixture::StorageScope storage;
  {
    Opened db(dir / "t.db");
    ASSERT_TRUE(db.ok);
    const std::string old = b.field["Old"];
    // A summary keeps no value of its own in the records, so both the stored 7 and the index of
    // the field have to be gone.
    EXPECT_EQ(db.Value(b.records[0], old), "<none>");
    EXPECT_FALSE(hbExists(kDbHandle, kp::FieldIndex(old)));
    // The new summary depends on Qty, and that has to be recorded, since deleting or retyping Qty
    // is refused on this ground.
    EXPECT_TRUE(IsFieldInUse(kDbHandle, b.field["Qty"]));
    for (const LayoutItem& it : db.Items())
      if (it.FieldId() == old) {
        EXPECT_EQ(it.fieldType, kSummary);
      }
  }
  ExpectChecked(dir / "t.db");
}

TEST(DefineScreen, FieldInUseIsNeitherDeletedNorRetyped) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    // Left open because the recipe does not say what Sum summarizes; the definition is written
    // below, before the file is closed.
    auto b = fixture::Build(dir / "t.db",
                            {.fields = {{"Qty", kNumber}, {"Sum", kSummary}}, .leaveOpen = true});
    // Operation 1 is the one that the list shows as "= Total of Qty".
    WriteSummaryDefinition(kDbHandle, b.field["Sum"], 1, b.field["Qty"]);
    RebuildSummaryUsers(kDbHandle);
    hbClose(kDbHandle);
  }
  // The cursor stays on Qty, the first field. No key is spent on dismissing a refusal: the <F2>
  // after it already opens the menu again.
  auto r = RunKeys(dir, "<Alt-D><dump><F2>D<Enter><dump><F2>M<Enter>T<Enter><dump><Esc>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_EQ(At(r.screens[0], 5, 0), "        _ Sum                 = Total of Qty");
  EXPECT_TRUE(Contains(r.screens[1], 24,
                       "This field cannot be deleted because it is used in a formula or link."));
  EXPECT_TRUE(Contains(r.screens[2], 24,
                       "The field type cannot be modified because it is used in a formula or link."));
  fixture::StorageScope storage;
  Opened db(dir / "t.db");
  ASSERT_TRUE(db.ok);
  // Both attempts ended in a refusal, so neither field may be missing.
  EXPECT_EQ(ListFields(kDbHandle).size(), 2u);
}

TEST(DefineScreen, SummaryChoicesAreChecked) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    fixture::Build(dir / "t.db", {.fields = {{"Due", kDate}, {"Qty", kNumber}}});
  }
  // Create a Total: Due is refused, then the new summary itself, then Qty.
  // A Count of that summary is refused too.
  auto r = RunKeys(dir,
                   "<Alt-D><F2>C<Enter>Sum<Enter>S<Enter><Enter><Home><Enter><dump>"
                   "<End><Enter><dump><Up><Enter><dump>"
                   "Cnt<Enter>S<Enter>C<Enter><Up><Enter><dump><Esc><dump><Esc><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 5u);
  // <Home> goes to Due, a date, which cannot be totaled.
  EXPECT_TRUE(Contains(r.screens[0], 24, "Only numeric values can be totaled or averaged."));
  // <End> goes to the summary being created, listed last, which must not total itself.
  EXPECT_TRUE(Contains(r.screens[1], 24, "Only numeric values can be totaled or averaged."));
  // From the last row, <Up> reaches Qty, and this choice is accepted. Create then goes on to the
  // next name, hence the prompt on row 24.
  EXPECT_EQ(At(r.screens[2], 6, 0), "        _ Sum                 = Total of Qty");
  EXPECT_TRUE(Contains(r.screens[2], 24, kNamePrompt));
  // Cnt stands below Sum in the list, so <Up> lands on Sum.
  EXPECT_TRUE(Contains(r.screens[3], 24, "Summary fields cannot be counted."));
  // Esc in the choice removes the half-made Count field.
  EXPECT_EQ(At(r.screens[4], 7, 0), "");
  // and Create ends with the menu line back, not a blank line waiting for
  // a key the refusal no longer needs.
  EXPECT_TRUE(Contains(r.screens[4], 24, "_ Create  _ Modify"));
  fixture::StorageScope storage;
  Opened db(dir / "t.db");
  ASSERT_TRUE(db.ok);
  std::vector<FieldInfo> fields = ListFields(kDbHandle);
  // Due, Qty and Sum are left: the abandoned Cnt must not remain in the file, although its row was
  // already on the screen.
  ASSERT_EQ(fields.size(), 3u);
  // fields[1] is Qty, which the finished summary Sum uses.
  EXPECT_TRUE(IsFieldInUse(kDbHandle, fields[1].id));
}

TEST(DefineScreen, DeleteAsksTwiceAndLeavesNothingBehind) {
  ScratchDir dir;
  fixture::Built b;
  {
    fixture::StorageScope storage;
    b = fixture::Build(dir / "t.db", {.fields = {{"Name", kText}, {"Qty", kNumber}},
                                      .records = {{{"Name", "Ann"}, {"Qty", "3"}},
                                                  {{"Name", "Bob"}, {"Qty", "4"}}},
                                      .leaveOpen = true});
    // The group of request 1 is made first and then given a condition on Qty, so that deleting the
    // field has a saved request to clean up as well.
    hbPutEmpty(kDbHandle, Afresh(kp::Request(Comp(uint8_t{1}))));
    hbPut(kDbHandle, kp::Request(Comp(uint8_t{1})) + b.field["Qty"], ">2");
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir,
                   "<Alt-D><Down><F2>D<Enter><dump><Esc><dump><F2>D<Enter><Enter><dump><Enter>"
                   "<dump><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 24,
                       "To delete this field and ALL ITS DATA, press ◄──┘.  To cancel, press Esc."));
  // Esc at the first question cancels, and the cursor is still on the untouched field.
  EXPECT_EQ(At(r.screens[1], 5, 0), "        ■ Qty                 Number");
  EXPECT_TRUE(Contains(r.screens[2], 24,
                       "To confirm the deletion of this field, press ◄──┘.  To cancel, press Esc."));
  // Qty was the last row, so the cursor moves up to Name.
  EXPECT_EQ(At(r.screens[3], 4, 0), "        ■ Name                Text");
  EXPECT_EQ(At(r.screens[3], 5, 0), "");

  fixture::StorageScope storage;
  {
    Opened db(dir / "t.db");
    ASSERT_TRUE(db.ok);
    const std::string qty = b.field["Qty"];
    // The field's traces are looked up in each place that may hold one: definition, index, record
    // values, the saved request, and the layout with both the field item and its label.
    EXPECT_FALSE(hbExists(kDbHandle, kp::FieldDef(qty)));
    EXPECT_FALSE(hbExists(kDbHandle, kp::FieldIndex(qty)));
    for (const std::string& rid : b.records) EXPECT_EQ(db.Value(rid, qty), "<none>");
    EXPECT_FALSE(hbExists(kDbHandle, kp::Request(Comp(uint8_t{1})) + qty));
    for (const LayoutItem& it : db.Items()) {
      EXPECT_NE(it.FieldId(), qty);
      if (it.IsText()) {
        EXPECT_NE(it.body, "Qty");
      }
    }
  }
  ExpectChecked(dir / "t.db");
}

TEST(DefineScreen, RenameCutsALabelBeforeTheNextItem) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    // The label starts at column 1 and the field at column 5 of the same line, which leaves the
    // label columns 1 to 4.
    fixture::Build(dir / "t.db", {.fields = {{"Qty", kNumber}},
                                  .layout = fixture::LayoutFill::Items,
                                  .items = {{.line = 2, .column = 1, .text = "Qty"},
                                            {.line = 2, .column = 5, .field = "Qty"}}});
  }
  auto r = RunKeys(dir, "<Alt-D><F2>M<Enter>N<Enter><Home><Ctrl-Del>Quantity<Enter><dump><Esc>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 1u);
  // The cut affects the layout label alone; the field keeps its full new name in the list.
  EXPECT_EQ(At(r.screens[0], 4, 0), "        ■ Quantity            Number");
  fixture::StorageScope storage;
  Opened db(dir / "t.db");
  ASSERT_TRUE(db.ok);
  std::vector<LayoutItem> items = db.Items();
  ASSERT_EQ(items.size(), 2u);
  // 5 - 1 = 4 characters of "Quantity" fit before the field. The item count above shows that
  // cutting the label neither drops nor splits an item.
  EXPECT_EQ(items[0].body, "Quan");
}

TEST(DefineScreen, DamagedEntriesShowAndCanBeDeleted) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    auto b = fixture::Build(dir / "t.db", {.fields = {{"Lost", kText}, {"Odd", kNumber}},
                                           .records = {{{"Lost", "a"}, {"Odd", "1"}}},
                                           .leaveOpen = true});
    // Each field loses a different attribute: Lost its name, Odd its type. The screen has to cope
    // with either one missing.
    hbDelete(kDbHandle, kp::FieldAttr(b.field["Lost"], kAttrName));
    hbDelete(kDbHandle, kp::FieldAttr(b.field["Odd"], kAttrType));
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir, "<Alt-D><dump><F2>D<Enter><Enter><Enter><dump><Esc>", "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  // A field without a name keeps its row, with the name column blank, so it can still be selected
  // and deleted.
  EXPECT_EQ(At(r.screens[0], 4, 0), "        ■                     Text");
  EXPECT_EQ(At(r.screens[0], 5, 0), "        _ Odd                 ?");
  // With Lost deleted, Odd moves up to the first row and takes the cursor; its unknown type is
  // still shown as a question mark.
  EXPECT_EQ(At(r.screens[1], 4, 0), "        ■ Odd                 ?");
  // The tree is sound; the record with a value of the field that lost its
  // type is what --check still reports.
  EXPECT_TRUE(CheckFile(dir / "t.db").empty());
  std::vector<std::string> problems = CheckDatabaseFile(dir / "t.db");
  // Exactly one problem: deleting Lost must have left nothing to complain of, and Odd still has
  // its value without a type. ExpectChecked does not fit here, as it demands a file with no
  // problems.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("records hold values of field (<02>), which has no type (3)(5)(<02>)(2)"),
            std::string::npos)
      << problems[0];
}

}  // namespace
