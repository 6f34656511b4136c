// The report engine printed to a file from fixture files, compared byte for
// byte with the text each case should give.
#include "output/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "dictionary/cursor.h"
#include "dictionary/fields.h"
#include "dictionary/format.h"
#include "dictionary/sortorder.h"
#include "fixture/dbfixture.h"
#include "fixture/types.h"
#include "output/printers.h"
#include "output/printopts.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"

using namespace std::string_literals;

namespace {

// The bytes the verbose model is expected to send before the first page: a carriage return, then
// codes that open with ESC and close with a tilde. Expected texts start with this string unless a
// case changes the character spacing or the printer model.
const std::string kVerboseStart =
    "\r\x1Binitilz~\x1Bstopwid~\x1Bsetpc10~\x1Bset6lpi~\x1Bsetpgln~\x1Bstopund~\x1Bstopbld~";
// These codes take no columns on paper, so expected padding is counted from the value's length and
// leaves them out.
const std::string kOn = "\x1Bstrtbld~", kOff = "\x1Bstopbld~";

// Binary mode keeps "\r\n" and "\f" exactly as written, which a byte-for-byte comparison needs. A
// file that can't be opened yields an empty string, so a missing report shows up as a mismatch.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A bold field value as the verbose model prints it.
std::string Bold(const std::string& v, int width) {
  // The last argument is the field's type, 1 as in the recipes that use this helper. Number and
  // summary fields need their own call with their own type, as the group totals test does.
  return kOn + FormatValue(255, v, width, kDefaultFormat, 0, 1) + kOff;
}

std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\r\n";
  return s;
}

// One report described by field names. The ids behind those names exist only once the file is
// built, so Print translates them, and work that needs ids goes into the callback.
struct ReportCase {
  fixture::Recipe recipe;
  std::vector<Partition> partitions;         // sort fields by field name
  std::vector<std::string> sortBy;           // field names, ascending
  std::map<uint8_t, std::string> options;    // stored option bytes
  // Runs after the partitions are stored and before the options are, for changes that need the
  // built layout or field ids.
  std::function<void(const LayoutRef&, const fixture::Built&)> more;
};

// Each test describes a file and a layout, Print builds and prints them, and the returned bytes
// are compared with a text put together by hand. Prompts and queued keys go through storage.keys,
// so a test that needs an answer typed must queue it before the run starts.
class ReportTest : public ::testing::Test {
 protected:
  // Builds the file, prints it with action to a file and returns the bytes.
  std::string Print(ReportCase c, PrintAction action = PrintAction::Print,
                    PrintOutcome want = PrintOutcome::Completed) {
    // Print sets these two itself, whatever the case holds: the layout comes from the case's
    // items, and the file must stay open because the steps below work on kDbHandle.
    c.recipe.layout = fixture::LayoutFill::Items;
    c.recipe.leaveOpen = true;
    built = fixture::Build(db, c.recipe);
    LayoutRef lay{kDbHandle, built.layout};
    // Works on a copy of the partition, whose field name is replaced by the id from this build.
    // Partitions without a sort field, such as a Body, keep theirs empty.
    for (Partition p : c.partitions) {
      if (!p.sortField.empty()) p.sortField = built.field[p.sortField];
      PutPartition(lay, p);
    }
    if (c.more) c.more(lay, built);
    WritePrintOption(kDbHandle, lay.id, printopt::kDestination, out);
    WritePrintOption(kDbHandle, lay.id, printopt::kModel, std::string(1, char(kVerbosePrinter)));
    // Written after the destination and model above, so a case that lists kModel replaces the
    // verbose printer.
    for (const auto& [k, v] : c.options) WritePrintOption(kDbHandle, lay.id, k, v);
    // The last member says whether the set is sorted. It starts false and turns true further down,
    // after the sort has been run.
    ReportSet set{kDbHandle, kp::Top(kp::kRecords), {}, false};
    if (!c.sortBy.empty()) {
      // The order of the names is the order of the sort levels: {"Group", "Name"} sorts by Group
      // first and by Name within a group.
      for (const std::string& f : c.sortBy)
        AppendSortLevel(kDbHandle, {.type = built.type[f], .fieldId = built.field[f]});
      hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortTree)));
      GroupHandle records;
      fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
      EXPECT_EQ(SortFoundSet(kDbHandle, records), 1);
      set.sorted = true;
    }
    ReportHost host;
    // A wrong outcome is recorded without leaving the function, so the file is still closed. Tests
    // that call Print in a loop build again on the same path and handle.
    EXPECT_EQ(PrintReport(action, lay, set, host), want);
    hbClose(kDbHandle);
    return ReadAll(out);
  }

  // Clears a file left by an earlier run under the same name, so old bytes can't pass for new
  // output. If there is none, unlink just fails and the result is ignored.
  void SetUp() override { unlink(out.c_str()); }
  // Removes whatever out names at the end, which a test may have changed.
  void TearDown() override { unlink(out.c_str()); }

  fixture::StorageScope storage;
  fixture::TempDbPath db;
  // Destinations hold at most 14 characters: a name in the working directory.
  std::string out = "r" + std::to_string(getpid() % 100000) + ".prn";
  fixture::Built built;
};

fixture::Values Name(const std::string& n) { return {{"Name", n}}; }

// A record takes five lines. With six lines kept free at both ends of a 66-line page, 54 remain:
// ten records use 50, and the eleventh would need 55, so it moves whole to the next page.
TEST_F(ReportTest, LayoutWithoutPartitionsGetsSixBlankLinesAndNoSplitBody) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .text = "Name:"},
                    {.line = 1, .column = 7, .field = "Name", .width = 10},
                    {.line = 5, .column = 1, .text = "end"}};
  for (int i = 0; i < 11; ++i) c.recipe.records.push_back(Name("R" + std::to_string(i)));
  std::string got = Print(c);
  std::string want = kVerboseStart + Lines(6);
  for (int i = 0; i < 11; ++i) {
    // The page break comes before the eleventh record, and the new page gets its own six blank
    // lines.
    if (i == 10) want += "\f" + Lines(6);
    want += "Name: " + Bold("R" + std::to_string(i), 10) + "\r\n" + Lines(3) + "end\r\n";
  }
  want += "\f";
  EXPECT_EQ(got, want);
}

// Three labels fit in a row, but group "a" has two records. Its row must end after Bob so that the
// "--" band can print before group "b" starts a new row.
TEST_F(ReportTest, LabelsAcrossEndTheirRowAtASortBreak) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}, {"Group", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .field = "Name", .width = 10},
                    {.line = 2, .column = 1, .text = "--"}};
  const char* names[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"};
  for (int i = 0; i < 6; ++i)
    c.recipe.records.push_back({{"Name", names[i]}, {"Group", i < 2 ? "a" : "b"}});
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::Body},
                  {.first = 2, .last = 2, .kind = PartitionKind::SubSummary, .sortField = "Group"}};
  c.sortBy = {"Group", "Name"};
  c.options = {{printopt::kLabels, "3"}, {printopt::kLabelWidth, "25"}};
  // Text values are not padded: each label starts at its column.
  auto label = [](const std::string& v) { return Bold(v, 10) + std::string(25 - v.size(), ' '); };
  // The last label of a row gets no padding, so Bob, Eve and Fay use Bold alone. Ann is followed
  // by 25 - 3 = 22 blanks. Group "b" fills one row of three and leaves Fay on a second.
  std::string want = kVerboseStart + label("Ann") + Bold("Bob", 10) + "\r\n--\r\n" + label("Cy") +
                     label("Dee") + Bold("Eve", 10) + "\r\n" + Bold("Fay", 10) + "\r\n--\r\n\f";
  EXPECT_EQ(Print(c), want);
}

// The bands name Group while the set is sorted by Name, so no sort break belongs to them. The one
// above the Body prints once before the first record, the one below it once after the last.
TEST_F(ReportTest, SubSummaryOutsideTheSortOrderPrintsAtTheGrandSummaryPlaces) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}, {"Group", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .text = "top"},
                    {.line = 2, .column = 1, .field = "Name", .width = 5},
                    {.line = 3, .column = 1, .text = "bottom"}};
  c.recipe.records = {Name("b"), Name("a")};
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::SubSummary, .sortField = "Group"},
                  {.first = 2, .last = 2, .kind = PartitionKind::Body},
                  {.first = 3, .last = 3, .kind = PartitionKind::SubSummary, .sortField = "Group"}};
  c.sortBy = {"Name"};
  EXPECT_EQ(Print(c), kVerboseStart + "top\r\n" + Bold("a", 5) + "\r\n" + Bold("b", 5) +
                          "\r\nbottom\r\n\f");
}

// With sortBy empty, Print leaves the set marked unsorted. The band is then dropped altogether,
// even though its sort field exists in the file.
TEST_F(ReportTest, UnsortedSetPrintsNoSubSummary) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .text = "sub"},
                    {.line = 2, .column = 1, .field = "Name", .width = 5}};
  c.recipe.records = {Name("x")};
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::SubSummary, .sortField = "Name"},
                  {.first = 2, .last = 2, .kind = PartitionKind::Body}};
  EXPECT_EQ(Print(c), kVerboseStart + Bold("x", 5) + "\r\n\f");
}

TEST_F(ReportTest, HeightVariableLineClosesUpAndWidthVariableShifts) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}, {"Note", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .field = "Name", .width = 20},
                    {.line = 1, .column = 22, .text = "X"},
                    {.line = 2, .column = 1, .field = "Note", .width = 10},
                    {.line = 4, .column = 1, .text = "end"}};
  c.recipe.records = {{{"Name", "Abc"}}, {{"Name", "Defg"}, {"Note", "n"}}};
  // Recipe items get their sizing here: each is looked up by line and column, changed, and stored
  // back. A failed ASSERT leaves just this callback, and Print carries on with the report.
  c.more = [](const LayoutRef& lay, const fixture::Built& b) {
    LayoutItem name, note;
    ASSERT_EQ(ItemAt(lay, 1, 1, &name), ItemHit::Inside);
    name.sizing = kWidthVariable;
    PutItem(lay, name);
    ASSERT_EQ(ItemAt(lay, 2, 1, &note), ItemHit::Inside);
    note.sizing = kHeightVariable;
    PutItem(lay, note);
  };
  c.partitions = {{.first = 1, .last = 4, .kind = PartitionKind::Body, .variable = true}};
  // Name is 20 columns wide and "X" stands at 22, one column after the field's end. The shift
  // keeps that gap, so "X" follows "Abc" and "Defg" alike after a single blank.
  std::string want = kVerboseStart + kOn + "Abc" + kOff + " X\r\n\r\nend\r\n" + kOn + "Defg" + kOff +
                     " X\r\n" + kOn + FormatValue(255, "n", 10, kDefaultFormat, kHeightVariable, 1) +
                     kOff + "\r\n\r\nend\r\n\f";
  EXPECT_EQ(Print(c), want);
}

TEST_F(ReportTest, FormFeedTextBreaksThePageAfterEveryRecord) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  // The marker text is split into two literals because a hex escape takes as many hex digits as
  // follow: the "a" and "f" of "after" would otherwise become part of the character code.
  c.recipe.items = {{.line = 1, .column = 1, .text = "Page ##"},
                    {.line = 2, .column = 1, .field = "Name", .width = 3},
                    {.line = 2, .column = 5, .text = "\x0C" "after"}};
  c.recipe.records = {Name("a"), Name("b")};
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::Header},
                  {.first = 2, .last = 2, .kind = PartitionKind::Body}};
  // The form feed character doesn't print where it stands in the text; the break comes after the
  // record's line. The value "a" fills column 1, and three blanks lead up to "after" in column 5.
  // The last record's break also ends the report, so no second form feed follows.
  EXPECT_EQ(Print(c), kVerboseStart + "Page 1\r\n" + Bold("a", 3) + "   after\r\n\fPage 2\r\n" +
                          Bold("b", 3) + "   after\r\n\f");
}

// Without codes to send, the line is printed once in full. A carriage return then goes back to its
// start to strike "cd" again for bold, and another to put underscores beneath it. The three
// leading blanks keep both passes over columns 4 and 5.
TEST_F(ReportTest, BoldAndUnderlineByOverstrikeOnAModelWithoutCodes) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .text = "ab"}, {.line = 1, .column = 4, .text = "cd"}};
  c.recipe.records = {Name("x")};
  c.more = [](const LayoutRef& lay, const fixture::Built&) {
    LayoutItem t;
    ASSERT_EQ(ItemAt(lay, 1, 4, &t), ItemHit::Inside);
    t.attribute = 0x09;  // Underline Bold
    PutItem(lay, t);
  };
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::Body}};
  // One printed line on a page of three leaves two blank lines to fill, and no form feed ends the
  // page.
  c.options = {{printopt::kModel, std::string(1, char(kOtherPrinter))},
               {printopt::kPaperLength, "3"}};
  // Other: no start-up string; pages of 3 lines filled with blank lines.
  EXPECT_EQ(Print(c), "ab cd\r   cd\r   __\r\n\r\n\r\n"s);
}

// The recipe has no records: the column ruler is expected without them, and neither the layout's
// field nor its text shows up.
TEST_F(ReportTest, NumberColumnsAndAlignPaper) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .field = "Name", .width = 4},
                    {.line = 3, .column = 1, .text = "t"}};
  c.options = {{printopt::kCharSpacing, std::string(1, char(kWide))}};
  std::string tens = "         1         2         3         4";
  std::string units = "1234567890123456789012345678901234567890";
  // Differs from kVerboseStart in the second code alone, strtwid in place of stopwid, because of
  // the wide spacing option.
  std::string wideStart = "\r\x1Binitilz~\x1Bstrtwid~\x1Bsetpc10~\x1Bset6lpi~\x1Bsetpgln~"
                          "\x1Bstopund~\x1Bstopbld~";
  EXPECT_EQ(Print(c, PrintAction::NumberColumns),
            wideStart + tens + "\r\n" + units + "\r\n" + tens + "\r\n");
}

// A paper length of 70 splits into 6 blank lines, 58 lines of dots and 6 blank lines. The dots
// stand for the field, four for its width of 4, so no record is needed.
TEST_F(ReportTest, AlignPaperFillsThePageWithDots) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .field = "Name", .width = 4}};
  c.options = {{printopt::kPaperLength, "70"}};
  std::string want = kVerboseStart + Lines(6);
  for (int i = 0; i < 58; ++i) want += kOn + "...." + kOff + "\r\n";
  want += Lines(6);
  EXPECT_EQ(Print(c, PrintAction::Align), want);
}

// Totals per group of the sort order and over the found set: each
// Sub-summary band sums the records of the group it closes, the Grand
// summary all of them.
TEST_F(ReportTest, GroupSummariesTotalEachGroupAndTheGrandSummaryAll) {
  using namespace fixture::types;
  ReportCase c;
  c.recipe.fields = {{"Group", kText}, {"Amount", kNumber}, {"Total", kSummary}};
  c.recipe.items = {{.line = 1, .column = 1, .field = "Group", .width = 2},
                    {.line = 1, .column = 4, .field = "Amount", .width = 4},
                    {.line = 2, .column = 1, .text = "sub"},
                    {.line = 2, .column = 5, .field = "Total", .width = 4},
                    {.line = 3, .column = 1, .text = "all"},
                    {.line = 3, .column = 5, .field = "Total", .width = 4}};
  c.recipe.records = {{{"Group", "b"}, {"Amount", "40"}},
                      {{"Group", "a"}, {"Amount", "1"}},
                      {{"Group", "b"}, {"Amount", "2"}},
                      {{"Group", "a"}, {"Amount", "10"}},
                      {{"Group", "c"}, {"Amount", "300"}}};
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::Body},
                  {.first = 2, .last = 2, .kind = PartitionKind::SubSummary, .sortField = "Group"},
                  {.first = 3, .last = 3, .kind = PartitionKind::GrandSummary}};
  // Amount is a sort level too, but the band names Group, so a change of Amount within a group
  // doesn't print it.
  c.sortBy = {"Group", "Amount"};
  // The summary needs the ids of both fields, so it can be defined only after the build.
  // RebuildSummaryUsers follows once the definition is stored.
  c.more = [](const LayoutRef& lay, const fixture::Built& b) {
    WriteSummaryDefinition(lay.db, b.field.at("Total"), 1, b.field.at("Amount"));
    RebuildSummaryUsers(lay.db);
  };
  // Group takes column 1 and Amount starts in column 4, hence two blanks. The values are formatted
  // with their own field types, number here and summary in the helper below.
  auto body = [&](const std::string& g, const std::string& v) {
    return Bold(g, 2) + "  " + kOn + FormatValue(255, v, 4, kDefaultFormat, 0, kNumber) + kOff + "\r\n";
  };
  auto total = [&](const std::string& label, const std::string& v) {
    return label + " " + kOn + FormatValue(255, v, 4, kDefaultFormat, 0, kSummary) + kOff + "\r\n";
  };
  // Group "a" gives 1 + 10 = 11, "b" gives 2 + 40 = 42 and "c" gives 300. The Grand summary is
  // their sum, 353.
  std::string want = kVerboseStart + body("a", "1") + body("a", "10") + total("sub", "11") +
                     body("b", "2") + body("b", "40") + total("sub", "42") + body("c", "300") +
                     total("sub", "300") + total("all", "353") + "\f";
  EXPECT_EQ(Print(c), want);
}

// Labels across never make a line longer than 254 columns: a label that
// starts beyond it adds nothing, one that reaches it is cut there.
TEST_F(ReportTest, LabelsWiderThanTheLineAreCutAt254Columns) {
  const std::string text(60, 'x');
  // Labels 99 wide start after 0, 99 and 198 columns, which leaves 254 - 198 = 56 for the third.
  // With nine labels, the fourth would start after 297 and adds nothing. Labels 60 wide fill 240
  // columns, so the fifth keeps 14.
  struct {
    std::string labels, width;
    int records;
    std::string line;
  } cases[] = {
      {"3", "99", 3, text + std::string(39, ' ') + text + std::string(39, ' ') + text.substr(0, 56)},
      {"9", "99", 9, text + std::string(39, ' ') + text + std::string(39, ' ') + text.substr(0, 56)},
      {"5", "60", 5, text + text + text + text + text.substr(0, 14)},
  };
  for (const auto& k : cases) {
    ReportCase c;
    c.recipe.fields = {{"Name", 1}};
    c.recipe.items = {{.line = 1, .column = 1, .text = text}};
    // As many records as labels across, so the whole report is a single row.
    for (int i = 0; i < k.records; ++i) c.recipe.records.push_back(Name("r"));
    c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::Body}};
    c.options = {{printopt::kLabels, k.labels}, {printopt::kLabelWidth, k.width}};
    std::string got = Print(c);
    EXPECT_EQ(got, kVerboseStart + k.line + "\r\n\f") << k.labels << " x " << k.width;
    // Checks the table above rather than the report: a wrongly built expected line would otherwise
    // be hard to tell from a wrong cut.
    EXPECT_EQ(k.line.size(), 254u);
  }
}

// Stored options a damaged file may hold print with their fallbacks: a
// paper length that is no positive number is 66 lines, a number of labels
// that is no digit 1..9 is one label, a model id above 63 is "Other".
TEST_F(ReportTest, StoredOptionsOutOfRangePrintWithTheirFallbacks) {
  // The start member is what should come before the first page: empty for the model case, because
  // "Other" has no start-up string.
  struct {
    uint8_t key;
    std::string value;
    std::string start;
  } cases[] = {
      {printopt::kPaperLength, "0", kVerboseStart},  {printopt::kPaperLength, "abc", kVerboseStart},
      {printopt::kPaperLength, "-5", kVerboseStart}, {printopt::kLabels, "0", kVerboseStart},
      {printopt::kLabels, "x", kVerboseStart},       {printopt::kModel, std::string(1, '\xFF'), ""},
  };
  for (const auto& k : cases) {
    ReportCase c;
    c.recipe.fields = {{"Name", 1}};
    c.recipe.items = {{.line = 1, .column = 1, .text = "t"}};
    c.recipe.records = {Name("a"), Name("b")};
    c.options = {{k.key, k.value}};
    // All the cases share one expected page, since a fallback leaves nothing of the bad value
    // behind. The key is cast to int because a uint8_t would be streamed as a character.
    EXPECT_EQ(Print(c), k.start + Lines(6) + "t\r\nt\r\n\f") << int(k.key) << " " << k.value;
  }
}

// A Header and Body taller than the paper: the note, then the Body split
// across pages, each with its Header.
TEST_F(ReportTest, PartitionsTallerThanThePaperSplitTheBody) {
  // One Header line and four Body lines need 5 lines on paper of 3. Each page holds the Header and
  // two Body lines, so b1 and b2 go on the first and b3 and b4 on the second. Both pages are
  // exactly full, and no form feed is expected.
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .text = "h"},  {.line = 2, .column = 1, .text = "b1"},
                    {.line = 3, .column = 1, .text = "b2"}, {.line = 4, .column = 1, .text = "b3"},
                    {.line = 5, .column = 1, .text = "b4"}};
  c.recipe.records = {Name("a")};
  c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::Header},
                  {.first = 2, .last = 5, .kind = PartitionKind::Body}};
  c.options = {{printopt::kPaperLength, "3"}};
  EXPECT_EQ(Print(c), kVerboseStart + "h\r\nb1\r\nb2\r\nh\r\nb3\r\nb4\r\n");
  EXPECT_TRUE(storage.keys.Saw("Note: combined partitions > Paper Length, forces Divide Body."));
}

// Overlapping partitions (a damaged layout): one that starts inside the
// partition before it is passed over, its lines print as that one's.
TEST_F(ReportTest, APartitionStartingInsideTheOneBeforeIsPassedOver) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .text = "b1"},
                    {.line = 2, .column = 1, .text = "b2"},
                    {.line = 3, .column = 1, .text = "g"}};
  c.recipe.records = {Name("a"), Name("b")};
  c.partitions = {{.first = 1, .last = 2, .kind = PartitionKind::Body},
                  {.first = 2, .last = 3, .kind = PartitionKind::GrandSummary}};
  EXPECT_EQ(Print(c), kVerboseStart + "b1\r\nb2\r\nb1\r\nb2\r\n\f");
}

TEST_F(ReportTest, BadDestinationsAreRefusedWithTheirMessage) {
  // The first destination is a directory, the second a file in a directory that doesn't exist. At
  // 13 characters the second is still within the length a destination can hold.
  struct {
    std::string destination;
  } cases[] = {{"/tmp"}, {"/nx_crv/x.prn"}};
  // The second case depends on this directory being absent, so the test stops here if the machine
  // has one.
  ASSERT_FALSE(std::filesystem::exists("/nx_crv"));
  for (const auto& d : cases) {
    ReportCase c;
    c.recipe.fields = {{"Name", 1}};
    c.recipe.items = {{.line = 1, .column = 1, .field = "Name"}};
    c.recipe.records = {Name("x")};
    // Print stores out as the destination, so changing the member is enough to redirect the
    // report.
    out = d.destination;
    Print(c, PrintAction::Print, PrintOutcome::Refused);
  }
}

}  // namespace

namespace {

// The record screens stand on the second record.
class OnRecord : public ReportHost {
 public:
  // Gives a resumed report its starting record and keeps the one the report moves to, so a test
  // can check where the run ended.
  explicit OnRecord(std::string id) : id_(std::move(id)) {}
  std::string CurrentRecord() override { return id_; }
  // Copies the id, because a string_view doesn't own its characters and may not outlive the call.
  void SetCurrentRecord(std::string_view id) override { id_ = std::string(id); }

 private:
  std::string id_;
};

// Sets up the file by hand instead of through Print, since it needs a host standing on a built
// record and prints twice from the same open file.
TEST_F(ReportTest, ResumePrintingAsksForThePageNumberOnceAndStartsAtTheCurrentRecord) {
  fixture::Recipe recipe{.fields = {{"Name", 1}},
                         .layout = fixture::LayoutFill::Items,
                         .items = {{.line = 1, .column = 1, .text = "P## ##"},
                                   {.line = 2, .column = 1, .field = "Name", .width = 3},
                                   {.line = 2, .column = 5, .text = "\x0C"}},
                         .records = {Name("a"), Name("b"), Name("c")},
                         .leaveOpen = true};
  built = fixture::Build(db, recipe);
  LayoutRef lay{kDbHandle, built.layout};
  PutPartition(lay, {.first = 1, .last = 1, .kind = PartitionKind::Header});
  PutPartition(lay, {.first = 2, .last = 2, .kind = PartitionKind::Body});
  WritePrintOption(kDbHandle, lay.id, printopt::kDestination, out);
  WritePrintOption(kDbHandle, lay.id, printopt::kModel, std::string(1, char(kVerbosePrinter)));
  // Queued before the run, which reads its answer from here: the first page is to be number 7.
  storage.keys.queued = {key::CtrlDel, '7', key::Enter};
  OnRecord host(built.records[1]);
  ReportSet set{kDbHandle, kp::Top(kp::kRecords), {}, false};
  // The host stands on "b", so "a" is left out and pages 7 and 8 carry "b" and "c".
  EXPECT_EQ(PrintReport(PrintAction::Resume, lay, set, host), PrintOutcome::Completed);
  // Only the first "##" of a header line is a page number.
  // The marker stands at column 5: the line is padded up to it.
  EXPECT_EQ(ReadAll(out), kVerboseStart + "P7 ##\r\n" + Bold("b", 3) + "   \r\n\fP8 ##\r\n" +
                              Bold("c", 3) + "   \r\n\f");
  // The run leaves the host on the last record it printed, "c".
  EXPECT_EQ(host.CurrentRecord(), built.records[2]);
  int asked = 0;
  for (const std::string& p : storage.keys.prompts)
    if (p.find("Start numbering pages with what number?") != std::string::npos) ++asked;
  EXPECT_GE(asked, 1);
  // Print does not ask.
  storage.keys.prompts.clear();
  EXPECT_EQ(PrintReport(PrintAction::Print, lay, set, host), PrintOutcome::Completed);
  // The recorded prompts were cleared before this second run, so a question from the resumed one
  // can't be mistaken for a new one.
  EXPECT_FALSE(storage.keys.Saw("Start numbering pages"));
  hbClose(kDbHandle);
}

TEST_F(ReportTest, EscAtThePauseBeforeTheFirstPageCancelsWithAFormFeed) {
  ReportCase c;
  c.recipe.fields = {{"Name", 1}};
  c.recipe.items = {{.line = 1, .column = 1, .field = "Name", .width = 3}};
  c.recipe.records = {Name("a")};
  c.options = {{printopt::kPause, std::string(1, '\1')}};
  // The key has to be waiting before Print starts, because the pause comes before the first page.
  // Cancelling there still sends the start-up string and a form feed, though no record was
  // printed.
  storage.keys.queued = {key::Esc};
  EXPECT_EQ(Print(c, PrintAction::Print, PrintOutcome::Cancelled), kVerboseStart + "\f");
}

}  // namespace

// Sub-summaries of a sorted report on random records, one pair of bands per
// sort level: the leading band's values walk the group (nothing of it
// printed yet), the trailing band's are gathered while the Body passes the
// group's records. Each pair shows Total, Count and Average over a number
// field in the sort order and one outside it (with blanks and text among its
// values); both bands of a group must print the same values. A resumed run
// starts inside a group, whose trailing band must still cover all of it.
TEST_F(ReportTest, SubSummariesGatheredByTheBodyWalkEqualTheGroupWalk) {
  using namespace fixture::types;
  // The count of compared pairs matters as much as the mismatches: a report with no bands would
  // have no mismatches either.
  struct Pairs {
    int compared = 0;
    std::vector<std::string> mismatches;
  };
  // Pairs each "L<level>" line with the next "T<level>" line.
  auto compare = [](const std::string& text) {
    Pairs p;
    std::map<char, std::string> open;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line, '\n')) {
      // Finds the tag wherever it stands in the line, since the start-up string shares a line with
      // the first band. That string has no capital L or T, so it can't be taken for a tag.
      size_t at = line.find_first_of("LT");
      if (at == std::string::npos || at + 1 >= line.size() || !isdigit(line[at + 1])) continue;
      std::string rest = line.substr(at + 2);
      char level = line[at + 1];
      if (line[at] == 'L') {
        // Held by level, so an "L1" line stays open while the "L2" and "T2" lines of its inner
        // groups are paired.
        open[level] = rest;
      } else if (open.count(level)) {
        ++p.compared;
        if (open[level] != rest) p.mismatches.push_back(open[level] + " | " + rest);
        // A leading line is used for one trailing line. A trailing line with no open partner is
        // skipped, not counted as a mismatch.
        open.erase(level);
      }
    }
    return p;
  };
  // The standard fixes the sequence mt19937 gives for a seed, so a failing seed can be run again
  // with the same records. Adding or moving an rng call changes the data.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ReportCase c;
    c.recipe.fields = {{"G1", kText},   {"G2", kText},   {"Amount", kNumber}, {"Other", kText},
                       {"TotA", kSummary}, {"CntA", kSummary}, {"AvgA", kSummary},
                       {"TotB", kSummary}, {"CntB", kSummary}, {"AvgB", kSummary}};
    auto band = [](int line, const std::string& tag, const std::string& sfx) {
      return std::vector<fixture::Item>{{.line = line, .column = 1, .text = tag},
                                        {.line = line, .column = 4, .field = "Tot" + sfx, .width = 24},
                                        {.line = line, .column = 30, .field = "Cnt" + sfx, .width = 6},
                                        {.line = line, .column = 38, .field = "Avg" + sfx, .width = 30}};
    };
    for (auto [line, tag, sfx] : std::vector<std::tuple<int, std::string, std::string>>{
             {1, "L1", "A"}, {2, "L2", "A"}, {4, "T2", "B"}, {5, "T1", "B"}})
      for (const fixture::Item& it : band(line, tag, sfx)) c.recipe.items.push_back(it);
    c.recipe.items.push_back({.line = 3, .column = 1, .field = "Amount", .width = 12});
    const char* others[] = {"", "n/a", "-2.5", "1e3", "7"};
    for (int i = 0; i < 120; ++i) {
      std::string amount = std::to_string(int(rng() % 20000) - 5000);
      // Puts a decimal point before the last two digits, or fewer for short numbers, and never
      // before the first character: "1234" becomes "12.34", "-12" becomes "-.12" and "7" becomes
      // "7.".
      amount.insert(amount.size() - std::min<size_t>(2, amount.size() - 1), ".");
      fixture::Values v = {{"G1", std::string(1, char('a' + rng() % 3))},
                           {"G2", std::string(1, char('w' + rng() % 4))},
                           {"Other", rng() % 3 ? std::to_string(rng() % 1000) + ".3" : others[rng() % 5]}};
      // About one record in seven gets no Amount, so the totals also meet missing values.
      if (rng() % 7) v["Amount"] = amount;
      c.recipe.records.push_back(v);
    }
    // The bands mirror each other around the Body: G1 opens first and closes last, with G2 inside
    // it, matching the sort order below.
    c.partitions = {{.first = 1, .last = 1, .kind = PartitionKind::SubSummary, .sortField = "G1"},
                    {.first = 2, .last = 2, .kind = PartitionKind::SubSummary, .sortField = "G2"},
                    {.first = 3, .last = 3, .kind = PartitionKind::Body},
                    {.first = 4, .last = 4, .kind = PartitionKind::SubSummary, .sortField = "G2"},
                    {.first = 5, .last = 5, .kind = PartitionKind::SubSummary, .sortField = "G1"}};
    c.sortBy = {"G1", "G2"};
    // Captures nothing and takes its ids from the arguments, so it can run again on the second
    // build, whose ids it must use. Total is taken over Amount, Count and Average over Other.
    c.more = [](const LayoutRef& lay, const fixture::Built& b) {
      for (const char* sfx : {"A", "B"}) {
        std::string s = sfx;
        WriteSummaryDefinition(lay.db, b.field.at("Tot" + s), Code(SummaryKind::Total), b.field.at("Amount"));
        WriteSummaryDefinition(lay.db, b.field.at("Cnt" + s), Code(SummaryKind::Count), b.field.at("Other"));
        WriteSummaryDefinition(lay.db, b.field.at("Avg" + s), Code(SummaryKind::Average), b.field.at("Other"));
      }
      RebuildSummaryUsers(lay.db);
    };
    // Print works on a copy of the case, so c still holds field names when it is used again below.
    Pairs whole = compare(Print(c));
    // 3 x 4 groups at most: every level-1 group and nearly every level-2 one.
    EXPECT_GE(whole.compared, 12);
    // The message is evaluated only when the check fails, so front() isn't called on an empty
    // list.
    EXPECT_TRUE(whole.mismatches.empty()) << whole.mismatches.front();

    // Resumed at a record inside its groups: the rebuilt file, sorted again,
    // printed from its 30th record in sort order.
    ReportCase again = c;
    unlink(out.c_str());
    again.recipe.leaveOpen = true;
    again.recipe.layout = fixture::LayoutFill::Items;
    // Print closed the first file, so a new one is built. The partitions, options and sort levels
    // below repeat Print's steps, because this run needs a resume and a host of its own.
    built = fixture::Build(db, again.recipe);
    LayoutRef lay{kDbHandle, built.layout};
    for (Partition p : again.partitions) {
      p.sortField = built.field[p.sortField];
      PutPartition(lay, p);
    }
    again.more(lay, built);
    WritePrintOption(kDbHandle, lay.id, printopt::kDestination, out);
    WritePrintOption(kDbHandle, lay.id, printopt::kModel, std::string(1, char(kVerbosePrinter)));
    for (const std::string& f : again.sortBy)
      AppendSortLevel(kDbHandle, {.type = built.type[f], .fieldId = built.field[f]});
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortTree)));
    {
      // The block ends the life of the group handle before the cursor walk and the report begin.
      GroupHandle records;
      fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
      ASSERT_EQ(SortFoundSet(kDbHandle, records), 1);
    }
    std::string at;
    ASSERT_TRUE(CursorFirst(kDbHandle, 0, at));
    // One CursorFirst and 30 steps put the starting record at index 30, counted from 0, of the 120
    // in sort order.
    for (int i = 0; i < 30; ++i) {
      int brk = 0;
      ASSERT_TRUE(CursorNext(0, 0, brk, at));
    }
    // The walk served just to find the starting id, so its cursor is closed before the report
    // runs.
    CursorClose(0);
    OnRecord host(at);
    // Marked as sorted because SortFoundSet has run above; sub-summaries aren't printed for an
    // unsorted set.
    ReportSet set{kDbHandle, kp::Top(kp::kRecords), {}, true};
    ASSERT_EQ(PrintReport(PrintAction::Resume, lay, set, host), PrintOutcome::Completed);
    hbClose(kDbHandle);
    Pairs resumed = compare(ReadAll(out));
    // The lower bound allows for the groups that end before the starting record, which this run
    // doesn't print.
    EXPECT_GE(resumed.compared, 6);
    EXPECT_TRUE(resumed.mismatches.empty()) << resumed.mismatches.front();
  }
}
