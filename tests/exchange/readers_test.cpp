// The format readers against small sources: each case reads its bytes into a
// fresh file of three text fields A, B, C (on the layout in that order) and
// compares the records stored.
#include <gtest/gtest.h>

#include <random>

#include "dictionary/defsubs.h"
#include "dictionary/fields.h"
#include "dictionary/formula.h"
#include "dictionary/recalc.h"
#include "exchange/import_fixture.h"

using namespace importtest;

namespace {

// One source and what reading it must give. With accepted false the rows are empty, so a refused
// source must also leave no record behind. The name becomes the test's suffix, and GoogleTest
// needs those to be unique and made of letters, digits and underscores.
struct Case {
  std::string name;
  ExchangeFormat format;
  std::string bytes;
  Rows rows;
  bool accepted = true;
};

// Stands in an expected row for a field that got no value. The layout has three fields, so a
// source with one value per record expects two of these.
const std::string N = "<none>";

// Each record is written out by hand: a delete flag (blank or "*"), then 6 + 8 + 8 characters with
// no separators, 23 bytes in all. Values have to be padded to those widths or the later fields
// shift.
std::string D3(const std::vector<std::string>& records) {
  return Dbase3({{"NAME", 'C', 6}, {"DUE", 'D', 8}, {"AMOUNT", 'N', 8}}, records);
}

// Dbase3TruncatedRecordDropped relies on the sizes of D3: 32 bytes of header, 3 * 32 of field
// descriptors, 1 terminator and one record of 23 are kept, then " de" starts a second record of
// only 3 bytes, which must not be stored. The UTF-8 cases expect one code page byte per character,
// or "?" for a character such as the euro sign, while bytes that are not valid UTF-8 stay as they
// are.
std::vector<Case> Cases() {
  return {
      {"AsciiQuotedComma", ExchangeFormat::kAscii, "\"Smith, John\" , 42\r\n",
       {{"Smith, John", "42", N}}},
      {"AsciiApostropheThenJunk", ExchangeFormat::kAscii, "'a'x,b\r\n", {{"a", "b", N}}},
      {"AsciiBlankLineSkipped", ExchangeFormat::kAscii, "x\r\n    \r\n\r\ny\n", {{"x", N, N}, {"y", N, N}}},
      {"AsciiExtraValuesDropped", ExchangeFormat::kAscii, "1,2,3,4,5\r\n", {{"1", "2", "3"}}},
      {"AsciiLineEndsInsideQuotesKept", ExchangeFormat::kAscii, "\"a\r\nb\",c\r\n",
       {{"a\r\nb", "c", N}}},
      {"AsciiNoDoubling", ExchangeFormat::kAscii, "\"say \"\"hi\"\"\",x\r\n", {{"say", "x", N}}},
      {"AsciiUnclosedQuoteRunsToTheEnd", ExchangeFormat::kAscii, "\"abc,def\r\nghi  ",
       {{"abc,def\r\nghi", N, N}}},
      {"AsciiTrailingBlanks", ExchangeFormat::kAscii, "a   ,\t b  ,  \r\n", {{"a", "b", N}}},
      {"AsciiCtrlZEndsTheData", ExchangeFormat::kAscii, "a\x1a,b\r\nc\r\n", {{"a", N, N}}},
      {"AsciiEmptyFile", ExchangeFormat::kAscii, "", {}},
      {"AsciiUtf8Converted", ExchangeFormat::kAscii, "Zo\xc3\xab,\xe2\x82\xac\r\n", {{"Zo\x89", "?", N}}},
      {"AsciiUtf8WithMark", ExchangeFormat::kAscii, "\xef\xbb\xbf\xc3\xa9t\xc3\xa9\r\n", {{"\x82t\x82", N, N}}},
      {"AsciiCodePageKept", ExchangeFormat::kAscii, "Zo\x89,\x82\r\n", {{"Zo\x89", "\x82", N}}},
      {"AsciiArrowIsNoControl", ExchangeFormat::kAscii, "a\xe2\x86\x92" "b,c\r\n", {{"a?b", "c", N}}},
      {"MergeContinuation", ExchangeFormat::kMerge, "ab&\r\ncd\\ef\r\n", {{"abcd", "ef", N}}},
      {"MergeAmpersandKept", ExchangeFormat::kMerge, "a&b\r\n", {{"a&b", N, N}}},
      {"MergeLeadingBlanksKept", ExchangeFormat::kMerge, "\r\n  x \\y\r\n", {{"  x", "y", N}}},
      {"MergeContinuationAtTheEnd", ExchangeFormat::kMerge, "ab&", {{"ab", N, N}}},
      {"Tabwright", ExchangeFormat::kTabwright, "a\tb\tc\r\n d\te \r\n", {{"a", "b", "c"}, {"d", "e", N}}},
      {"TabwrightEmptyField", ExchangeFormat::kTabwright, "a\t\tc\n", {{"a", N, "c"}}},
      {"Dbase3Fields", ExchangeFormat::kDbase3, D3({" abc   19900304   12.50", " x     " + std::string(8, ' ') + "       7"}),
       {{"abc", "03/04/1990", "12.50"}, {"x", N, "7"}}},
      {"Dbase3DeletedSkipped", ExchangeFormat::kDbase3, D3({"*gone  19900101       1", " kept  19901231       2"}),
       {{"kept", "12/31/1990", "2"}}},
      {"Dbase3Version4Refused", ExchangeFormat::kDbase3,
       Dbase3({{"NAME", 'C', 4}}, {" abcd"}, 4), {}, false},
      {"Dbase3BadTypeRefused", ExchangeFormat::kDbase3, Dbase3({{"NAME", 'X', 4}}, {" abcd"}), {}, false},
      {"Dbase3BadNameRefused", ExchangeFormat::kDbase3, Dbase3({{"NA~E", 'C', 4}}, {" abcd"}), {}, false},
      {"Dbase3TruncatedRecordDropped", ExchangeFormat::kDbase3,
       D3({" abc   19900304   12.50"}).substr(0, 32 + 96 + 1 + 23) + " de", {{"abc", "03/04/1990", "12.50"}}},
      {"Dbase3TruncatedHeaderRefused", ExchangeFormat::kDbase3, D3({}).substr(0, 50), {}, false},
      {"Dbase3ThreeHundredFieldsRefused", ExchangeFormat::kDbase3,
       Dbase3(std::vector<DbfColumn>(300, {"F", 'C', 1}), {std::string(301, ' ')}), {}, false},
      {"Dbase3RecordLengthDisagreesRefused", ExchangeFormat::kDbase3,
       [] {
         std::string t = Dbase3({{"NAME", 'C', 4}}, {" abcd"});
         // Byte 10 is the low byte of the record length in a dBASE III header. The one field gives
         // 1 + 4 = 5, so a 9 contradicts the field descriptors.
         t[10] = 9;
         return t;
       }(),
       {}, false},
      {"Dbase3Dbase4Version", ExchangeFormat::kDbase3,
       Dbase3({{"NAME", 'C', 4}}, {" abcd"}, 131), {{"abcd", N, N}}},
      {"DifValues", ExchangeFormat::kDif,
       Dif("-1,0\r\nBOT\r\n0,1.5E3\r\nV\r\n1,0\r\n\"abc\"\r\n0,2.50E-2\r\nV\r\n"
           "-1,0\r\nBOT\r\n0,1E300\r\nV\r\n2,0\r\n\"x\"\r\n1,0\r\n  \"q\"r\"s\" \r\n-1,0\r\nEOD\r\n"),
       {{"1500.", "abc", ".025"}, {"??????????", N, "q\"r\"s"}}},
      {"DifTuplesZero", ExchangeFormat::kDif, Dif("-1,0\r\nBOT\r\n1,0\r\n\"a\"\r\n-1,0\r\nEOD\r\n", 0), {}},
      {"DifWithoutTuples", ExchangeFormat::kDif,
       "TABLE\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"a\"\r\n-1,0\r\nEOD\r\n",
       {{"a", N, N}}},
      {"DifBadStartRefused", ExchangeFormat::kDif, "TABLE\r0,1\r\"\"\r", {}, false},
      {"DifOtherStartRefused", ExchangeFormat::kDif, "TABLE\r\n1,0\r\n\"\"\r\n", {}, false},
      {"DifHeaderWithoutDataRefused", ExchangeFormat::kDif, "TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n", {}, false},
      {"DifTruncatedInAPair", ExchangeFormat::kDif,
       Dif("-1,0\r\nBOT\r\n1,0\r\n\"a\"\r\n-1,0\r\nBOT\r\n1,0\r\n\"b\"\r\n0,"), {{"a", N, N}}},
      {"DifLineFeedsOnly", ExchangeFormat::kDif,
       "TABLE\n0,1\n\"\"\nDATA\n0,0\n\"\"\n-1,0\nBOT\n1,0\n\"a\"\n-1,0\nEOD\n", {{"a", N, N}}},
  };
}

class Readers : public ::testing::TestWithParam<Case> {};

TEST_P(Readers, StoreTheExpectedValues) {
  const Case& c = GetParam();
  fixture::StorageScope storage;
  fixture::TempDbPath path("imp");
  auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kText}, {"C", kText}}, .leaveOpen = true});
  // An EXPECT and not an ASSERT, so a refused source still goes through the checks below, which
  // then show that the file was left empty and sound.
  EXPECT_EQ(ReadInto(c.format, c.bytes, b.layout), c.accepted);
  EXPECT_EQ(StoredRows(b, {"A", "B", "C"}), c.rows);
  EXPECT_EQ(StoredCount(), c.rows.size());
  ExpectIndexesRebuilt(b, c.name);
  // The fixture left the file open for the reader, so the test closes it itself before the check
  // goes over the file by its path.
  hbClose(kDbHandle);
  std::vector<std::string> problems = CheckDatabaseFile(path);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(Sources, Readers, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The exponent is worked into the decimal point: 2.50E-2 moves it two places left and gives .025,
// without a leading zero or the trailing one. 1.5E3 keeps a bare point at the end, an E without
// digits counts as zero, and a number without an exponent stays as it is. 1E300 comes back as
// question marks, yet 4E-250 is written out in full.
TEST(DifNumbers, ExponentsNormalised) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.5E3", "1500."}, {"2.50E-2", ".025"}, {"1E300", "??????????"}, {"12", "12"},
      {"-5E-1", "-.5"},  {"3E", "3."},       {"1.25E+1", "12.5"},     {"4E-250", "." + std::string(249, '0') + "4"},
      {"-.5E-1", "-.05"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseDifNumber(in), out) << in;
}

// Values longer than a line become groups of lines; a vertical tab of
// Tabwright and a 17 of ASCII close a line.
TEST(ImportValues, LongValuesAndLineBreaksAreStoredAsLines) {
  fixture::StorageScope storage;
  fixture::TempDbPath path("imp");
  auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kText}}, .leaveOpen = true});
  // The two lengths lie on either side of the limit: 300 has to be split, while 240 just fills one
  // line.
  std::string a300(300, 'a'), b240(240, 'b');
  ASSERT_TRUE(ReadInto(ExchangeFormat::kAscii, a300 + "," + b240 + "\r\nx\x11y,z\x11\r\n", b.layout));
  // The literal is in two pieces because a hex escape takes every hex digit that follows, and "c"
  // and "d" are hex digits. This second import adds to the same file, so its record comes third.
  ASSERT_TRUE(ReadInto(ExchangeFormat::kTabwright, "ab\x0b" "cd\te\n", b.layout));
  std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(LinesOf(ids[0], b.field["A"]), (std::vector<std::string>{std::string(240, 'a'), std::string(60, 'a')}));
  // A value of exactly 240 characters is stored as a plain value, so it has no lines and is read
  // with ValueOf.
  EXPECT_TRUE(LinesOf(ids[0], b.field["B"]).empty());
  EXPECT_EQ(ValueOf(ids[0], b.field["B"]), b240);
  // The 17 stays as the last character of the line it closes. A value is therefore stored as lines
  // even when it is far shorter than 240.
  EXPECT_EQ(LinesOf(ids[1], b.field["A"]), (std::vector<std::string>{"x\x11", "y"}));
  // A 17 at the very end closes its line without starting an empty one after it.
  EXPECT_EQ(LinesOf(ids[1], b.field["B"]), (std::vector<std::string>{"z\x11"}));
  EXPECT_EQ(LinesOf(ids[2], b.field["A"]), (std::vector<std::string>{"ab\x11", "cd"}));
  ExpectIndexesRebuilt(b);
}

// A 10 MB line without a line end: one value of 240-character lines, read
// in blocks; the file stays sound.
TEST(ImportValues, TenMegabyteLine) {
  fixture::StorageScope storage;
  fixture::TempDbPath path("imp");
  auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kText}}, .leaveOpen = true});
  std::string big(10 << 20, 'w');
  // A blank at every eighth place puts one at the end of each full line, since 240 is a multiple
  // of 8. The cut must fall at 240 and keep that blank.
  for (size_t i = 7; i < big.size(); i += 8) big[i] = ' ';
  ASSERT_TRUE(ReadInto(ExchangeFormat::kAscii, big + ",tail", b.layout));
  std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
  ASSERT_EQ(ids.size(), 1u);
  std::vector<std::string> lines = LinesOf(ids[0], b.field["A"]);
  // Rounded up: 10,485,760 characters make 43,690 full lines and one of at most 160. Losing the
  // blank at the end of the value would not change the count.
  ASSERT_EQ(lines.size(), (big.size() + 239) / 240);
  EXPECT_EQ(lines[0], big.substr(0, 240));
  // The comma after the long value must still be seen as a separator, and the record be stored
  // though no line end follows it.
  EXPECT_EQ(ValueOf(ids[0], b.field["B"]), "tail");
  hbClose(kDbHandle);
  std::vector<std::string> problems = CheckDatabaseFile(path);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// A field placed twice takes two values, the later kept; a layout of more
// than 50 importable fields fills all of them and leaves no scratch group.
TEST(ImportFields, RepeatsAndMoreThanFifty) {
  fixture::StorageScope storage;
  fixture::TempDbPath path("imp");
  std::vector<fixture::Field> fields;
  for (int i = 1; i <= 55; ++i) fields.push_back({"F" + std::to_string(i), kText});
  auto b = fixture::Build(path, {.fields = fields, .leaveOpen = true});
  std::string line;
  // The std::string in the middle makes the first + join text; two plain literals could not be
  // added.
  for (int i = 1; i <= 55; ++i) line += (i > 1 ? "," : "") + std::string("v") + std::to_string(i);
  ASSERT_TRUE(ReadInto(ExchangeFormat::kAscii, line + "\r\n", b.layout));
  std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
  ASSERT_EQ(ids.size(), 1u);
  // Each value carries the number of its field, so one that landed in a neighbouring field would
  // show, also past the fiftieth.
  for (int i = 1; i <= 55; ++i)
    EXPECT_EQ(ValueOf(ids[0], b.field["F" + std::to_string(i)]), "v" + std::to_string(i));
  EXPECT_FALSE(hbExists(kDbHandle, kp::ImportFieldScratch()));
  ExpectIndexesRebuilt(b);
}

TEST(ImportFields, AFieldPlacedTwiceKeepsTheLaterValue) {
  fixture::StorageScope storage;
  fixture::TempDbPath path("imp");
  auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kText}},
                                 .layout = fixture::LayoutFill::Items,
                                 .items = {{.line = 2, .column = 1, .field = "A"},
                                           {.line = 3, .column = 1, .field = "B"},
                                           {.line = 4, .column = 1, .field = "A"}},
                                 .leaveOpen = true});
  ASSERT_TRUE(ReadInto(ExchangeFormat::kAscii, "first,b,second\r\n", b.layout));
  std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ValueOf(ids[0], b.field["A"]), "second");
  EXPECT_EQ(ValueOf(ids[0], b.field["B"]), "b");
  // The replaced value must be gone from the indexes too, not only from the record.
  ExpectIndexesRebuilt(b);
}

// Each record is completed as Add completes one: a calculation on the
// layout is computed from the imported values (over whatever the source
// gave it) and indexed.
TEST(ImportValues, CalculationsAreRecomputed) {
  fixture::StorageScope storage;
  fixture::TempDbPath path("calc");
  auto b = fixture::Build(path, {.fields = {{"Qty", kNumber}, {"Twice", kCalc}}, .leaveOpen = true});
  const std::string id = b.field["Twice"];
  // Compiled only after the file is built, because the formula names the field Qty, which has to
  // exist in the file by then.
  CompiledFormula c = CompileFormula(kDbHandle, "Qty*2", id);
  ASSERT_TRUE(c.ok) << c.message;
  hbPut(kDbHandle, kp::FieldAttr(id, kAttrCompiled), c.code);
  hbPut(kDbHandle, kp::FieldAttr(id, kAttrFormula), "Qty*2");
  // The type of a calculation follows from the kind of result its formula gives, so it is known
  // only once the formula is compiled. The fixture's own record of the type is changed along with
  // the file's.
  WriteFieldType(kDbHandle, id, TypeOfKind(c.kind));
  b.type["Twice"] = TypeOfKind(c.kind);
  // Comes after the formula is stored and before the import, which depends on it to compute Twice.
  RebuildFormulaUsers(kDbHandle);
  // The first line offers 99 for Twice and must end with 6; the second offers nothing and must
  // still get 8.
  ASSERT_TRUE(ReadInto(ExchangeFormat::kAscii, "3,99\r\n4\r\n", b.layout));
  EXPECT_EQ(StoredRows(b, {"Qty", "Twice"}), (Rows{{"3", "6"}, {"4", "8"}}));
  ExpectIndexesRebuilt(b);
}

// Random bytes through every reader: whatever is stored, the file stays
// sound and its indexes agree with its records.
TEST(ImportValues, RandomBytesLeaveASoundFile) {
  // A fixed seed, so a failure comes back with the same bytes on the next run.
  std::mt19937 rng(7);
  const ExchangeFormat formats[] = {ExchangeFormat::kAscii, ExchangeFormat::kMerge, ExchangeFormat::kTabwright,
                                    ExchangeFormat::kDif, ExchangeFormat::kDbase2, ExchangeFormat::kDbase3};
  for (ExchangeFormat f : formats) {
    fixture::StorageScope storage;
    fixture::TempDbPath path("rnd");
    auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kNumber}, {"C", kDate}}, .leaveOpen = true});
    // The rounds of one format go into the same file, so later ones read into whatever the earlier
    // ones left there.
    for (int round = 0; round < 8; ++round) {
      std::string bytes(rng() % 3000, '\0');
      // Three bytes in four come from characters that mean something to the readers, so quotes,
      // separators and line ends meet often; the rest can be any byte. The literal has 16
      // characters, and index 16 picks its closing zero byte.
      for (char& c : bytes) c = static_cast<char>(rng() % 4 ? "ab,\"'\\\t\r\n\x11\x0b 1.E-"[rng() % 17] : rng());
      if (f == ExchangeFormat::kDif) bytes = Dif(bytes, -1);
      // Random bytes would hardly ever pass for a dBASE III header, so a well-formed one with
      // three fields goes in front of them.
      if (f == ExchangeFormat::kDbase3) bytes = Dbase3({{"A", 'C', 3}, {"B", 'N', 4}, {"C", 'D', 8}}, {}) + bytes;
      // The result is ignored on purpose: a source may be taken or refused, and only the state of
      // the file counts.
      ReadInto(f, bytes, b.layout);
    }
    // No expected number exists for random input, so the stored count is held against the records
    // actually present.
    EXPECT_EQ(StoredCount(), Members(kp::Top(kp::kRecords)).size());
    ExpectIndexesRebuilt(b);
    hbClose(kDbHandle);
    std::vector<std::string> problems = CheckDatabaseFile(path);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

}  // namespace
