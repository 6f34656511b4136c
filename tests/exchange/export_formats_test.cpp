// Every format written from one fixture file, byte for byte: the records
// with their header and trailer, the header alone for an empty record set,
// a value of 64 KB held as lines, fields of a linked file (the first match,
// empty without one, left out of a Corvella export), and what a Corvella
// export copies.
#include <gtest/gtest.h>

#include "dictionary/summary.h"
#include "exchange/export_helpers.h"
#include "fixture/types.h"
#include "rules/links_fixture.h"
#include "storage/reccheck.h"

using namespace fixture::types;
using testutil::ScratchDir;

namespace {

// Name (text, 50 wide), Unit price (number, 2 decimals, 15 wide), When
// (date, 20 wide).
void MakeGoods(const ScratchDir& dir) {
  // The gaps are deliberate: the second record has no date and the third no price, so each format
  // must show how it writes an empty value. The quotes and the backslash in the second name are
  // characters that some formats have to replace.
  fixture::Make(dir,
                {.fields = {{"Name", kText}, {"Unit price", kNumber}, {"When", kDate}},
                 .records = {{{"Name", "M\x81ller"}, {"Unit price", "3.14159"}, {"When", "3/4/1990"}},
                             {{"Name", "Say \"hi\"\\"}, {"Unit price", "-12"}},
                             {{"Name", "Zed"}, {"When", "12/25/2005"}}}},
                [](const fixture::Built& b) { export_test::SetFormat(b, "Unit price", 208 + 2); });
}

// Also cuts: a string longer than n loses its end, as resize works both ways.
std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}
// Needs s to be no longer than n, because the subtraction is unsigned and would wrap.
// Right("3.14", 15) gives 11 spaces and then the 4 characters.
std::string Right(const std::string& s, size_t n) { return std::string(n - s.size(), ' ') + s; }

// VECTORS is fixed at 3, the number of fields in MakeGoods. With an empty body the text stops
// after the DATA header, without an EOD line, which is what an export of no records is expected to
// write.
std::string Dif(const std::string& body, int records) {
  return "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,3\r\n\"\"\r\nTUPLES\r\n0," + std::to_string(records) +
         "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n" + body;
}

// The bytes after the version are year, month and day: 0x5a is 90, so 1990-03-04 from the clock
// that the fixture sets. The count fills four bytes, low first, and only the lowest is set here,
// so records must stay below 256. The literals with zero bytes carry an explicit length, or they
// would end at the first zero.
std::string Dbase3Header(uint32_t records) {
  std::string h = std::string("\x03\x5a\x03\x04", 4) + std::string(1, char(records)) + std::string(3, '\0') +
                  std::string("\x82\x00\x4a\x00", 4) + std::string(20, '\0');  // 32 * 3 + 34; 1 + 50 + 15 + 8
  // One field descriptor of 32 bytes: 11 for the zero-filled name, 1 type, 4 zeros, length,
  // decimals and 14 zeros.
  auto d = [](std::string name, char type, int len, int dec) {
    name.resize(11, '\0');
    return name + type + std::string(4, '\0') + char(len) + char(dec) + std::string(14, '\0');
  };
  return h + d("NAME", 'C', 50, 0) + d("UNIT_PRICE", 'N', 15, 2) + d("WHEN", 'D', 8, 0) + "\r0";
}

// Differs from the dBASE III header in more than size: the count has two bytes, the date runs
// month, day, year, and the record length 0x56 is 86 because the date is held as 20 characters of
// text. Names keep their case, and a colon replaces the space.
std::string Dbase2Header(uint32_t records) {
  std::string h = std::string("\x02", 1) + char(records) + std::string("\0\x03\x04\x5a\x56\x00", 6);  // 1 + 50 + 15 + 20
  // A descriptor has 16 bytes here. The 3 used ones and the 29 zero-filled slots after the "\r"
  // make room for 32 fields.
  auto d = [](std::string name, char type, int len, int dec) {
    name.resize(11, '\0');
    return name + type + char(len) + std::string(2, '\0') + char(dec);
  };
  return h + d("Name", 'C', 50, 0) + d("Unit:price", 'N', 15, 2) + d("When", 'C', 20, 0) + "\r" +
         std::string(29 * 16, '\0');
}

// Fixes the program's clock, since both dBASE headers contain the date of the export and could not
// be compared byte for byte otherwise. The variable belongs to the whole process, so it is removed
// after each test.
class ExportFormats : public ::testing::Test {
 protected:
  void SetUp() override { setenv("CORVELLA_CLOCK", "1990-03-04 13:30:00", 1); }
  void TearDown() override { unsetenv("CORVELLA_CLOCK"); }
};

TEST_F(ExportFormats, EveryFormatByteForByteAndTheHeaderAloneForNoRecords) {
  struct Case {
    ExchangeFormat format;
    std::string records;  // the whole file
    std::string empty;    // the file for an empty record set
  };
  // Each record begins with a space, and dates become eight digits, year first, or eight spaces
  // when empty. The closing 0x1a follows records only: the expected file for an empty set is the
  // bare header.
  const std::string dbf3 =
      " " + Pad("M\x81ller", 50) + Right("3.14", 15) + "19900304" +
      " " + Pad("Say \"hi\"\\", 50) + Right("-12.00", 15) + "        " +
      " " + Pad("Zed", 50) + std::string(15, ' ') + "20051225" + "\x1a";
  const std::string dbf2 =
      " " + Pad("M\x81ller", 50) + Right("3.14", 15) + Pad("3/4/1990", 20) +
      " " + Pad("Say \"hi\"\\", 50) + Right("-12.00", 15) + std::string(20, ' ') +
      " " + Pad("Zed", 50) + std::string(15, ' ') + Pad("12/25/2005", 20) + "\x1a";
  // The price format rounds 3.14159 to 3.14 and fills -12 up to -12.00. ASCII and DIF turn a
  // double quote inside a value into a single one, while Merge keeps it and turns the backslash,
  // its own separator, into a slash. An empty price is nothing between two commas in ASCII, but an
  // empty string cell in DIF.
  const Case cases[] = {
      {ExchangeFormat::kAscii,
       "\"M\x81ller\",3.14,\"3/4/1990\"\r\n\"Say 'hi'\\\",-12.00,\"\"\r\n\"Zed\",,\"12/25/2005\"\r\n", ""},
      {ExchangeFormat::kTabwright, "M\x81ller\t3.14\t3/4/1990\rSay \"hi\"\\\t-12.00\t\rZed\t\t12/25/2005\r", ""},
      {ExchangeFormat::kMerge,
       "M\x81ller\\3.14\\3/4/1990\\\\\r\nSay \"hi\"/\\-12.00\\\\\\\r\nZed\\\\12/25/2005\\\\\r\n", ""},
      {ExchangeFormat::kDif,
       Dif("-1,0\r\nBOT\r\n1,0\r\n\"M\x81ller\"\r\n0,3.14\r\nV\r\n1,0\r\n\"3/4/1990\"\r\n"
           "-1,0\r\nBOT\r\n1,0\r\n\"Say 'hi'\\\"\r\n0,-12.00\r\nV\r\n1,0\r\n\"\"\r\n"
           "-1,0\r\nBOT\r\n1,0\r\n\"Zed\"\r\n1,0\r\n\"\"\r\n1,0\r\n\"12/25/2005\"\r\n"
           "-1,0\r\nEOD\r\n", 3),
       Dif("", 0)},
      {ExchangeFormat::kDbase3, Dbase3Header(3) + dbf3, Dbase3Header(0)},
      {ExchangeFormat::kDbase2, Dbase2Header(3) + dbf2, Dbase2Header(0)},
  };
  ScratchDir dir;
  MakeGoods(dir);
  // An empty found set.
  {
    // This scope has to end before the loop, where each Export opens t.db under a StorageScope of
    // its own. The found set stays in the file for those runs.
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ExchangeMenuText(c.format)));
    ExportOutcome all = export_test::Export(dir, c.format, "all.out");
    EXPECT_TRUE(all.completed) << all.note;
    EXPECT_EQ(dir.Read("all.out"), c.records);
    ExportOutcome none = export_test::Export(dir, c.format, "none.out", kp::Top(kp::kFoundSet));
    EXPECT_TRUE(none.completed) << none.note;
    EXPECT_EQ(dir.Read("none.out"), c.empty);
  }
  // Each run stored its type and destination in t.db, so the source file is checked as well as the
  // output.
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

TEST_F(ExportFormats, AValueOf64KbHeldAsLines) {
  ScratchDir dir;
  std::string text;
  fixture::Make(dir, {.fields = {{"Notes", kText}, {"N", kNumber}}, .records = {{{"N", "1"}}}},
                [&](const fixture::Built& b) {
                  const std::string value = kp::Record(b.records[0]) + b.field.at("Notes");
                  // The value's own key becomes an empty parent, and the text goes below it in
                  // numbered lines of up to 255 bytes. The letter changes from line to line, so a
                  // lost or swapped line shows in the comparison.
                  hbPutEmpty(kDbHandle, Afresh(value));
                  for (int i = 1; i <= 257; ++i) {
                    std::string line(255, char('a' + i % 26));
                    if (i == 2) line[7] = '"';
                    if (i == 257) line.resize(1);
                    hbPut(kDbHandle, value + kp::LineKey(i), line);
                    text += line;
                  }
                });
  // 256 full lines of 255 bytes and a last line of 1 byte: 65280 + 1.
  ASSERT_EQ(text.size(), 65281u);
  std::string quoted = text;
  // The quote was put at index 7 of the second line, hence 255 + 7 in the joined text. N has no
  // number format here, so its 1 is exported in quotes like text.
  quoted[255 + 7] = '\'';
  ASSERT_TRUE(export_test::Export(dir, ExchangeFormat::kAscii, "big.asc").completed);
  EXPECT_EQ(dir.Read("big.asc"), "\"" + quoted + "\",\"1\"\r\n");
  ASSERT_TRUE(export_test::Export(dir, ExchangeFormat::kMerge, "big.mrg").completed);
  std::string merge = dir.Read("big.mrg");
  std::string joined;
  // Merge breaks a long value into lines of at most 256 characters, with "&" at the end of a line
  // that continues. Dropping that mark and joining the lines must give back the value; the test
  // text contains no "&" of its own that could be dropped by mistake.
  for (size_t start = 0, at; (at = merge.find("\r\n", start)) != std::string::npos; start = at + 2) {
    std::string line = merge.substr(start, at - start);
    EXPECT_LE(line.size(), 256u);
    if (!line.empty() && line.back() == '&') line.pop_back();
    joined += line;
  }
  EXPECT_EQ(joined, text + "\\1\\\\");
  ASSERT_TRUE(export_test::Export(dir, ExchangeFormat::kDbase3, "big.dbf").completed);
  std::string dbf = dir.Read("big.dbf");
  // A dBASE field cannot grow with its value, so only the first 50 characters remain. Two
  // descriptors make the header 32 * 2 + 34 = 98 bytes long.
  EXPECT_EQ(dbf.substr(32 * 2 + 34), " " + text.substr(0, 50) + Pad("1", 15) + "\x1a");
}

// Fields of a linked file: the value of the first matching record, nothing
// without a match; a Corvella export leaves them out and copies the rest.
TEST_F(ExportFormats, LinkedFieldsAndTheCorvellaCopy) {
  ScratchDir dir;
  links_test::Pair p;
  {
    fixture::StorageScope storage;
    p = links_test::MakePair(dir, {{{"Code", "B2"}, {"Qty", "5"}},
                                   {{"Code", "Z9"}, {"Qty", "6"}},
                                   {{"Code", "A1"}}});
  }
  // Two exports in one session, first ASCII and then Corvella. The names are typed without an
  // ending, and the files are found as linked.asc and copy.crv.
  auto r = testutil::RunKeys(dir,
                             "<Alt-O><Alt-E><Enter><Right><Enter><Down><Enter>linked<Enter><Alt-E>"
                             "<Alt-O><Alt-E><Enter><Enter><Down><Enter><Ctrl-Del>copy<Enter><Alt-E>",
                             "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  // Code and Qty, then Price (no format: text) and Maker of parts.db.
  EXPECT_EQ(dir.Read("linked.asc"),
            "\"B2\",\"5\",\"20\",\"Bolt\"\r\n"
            "\"Z9\",\"6\",\"\",\"\"\r\n"
            "\"A1\",\"\",\"10\",\"Acme\"\r\n");
  ASSERT_TRUE(dir.Exists("copy.crv")) << r.out;
  std::vector<std::string> problems = CheckDatabaseFile(dir / "copy.crv");
  EXPECT_TRUE(problems.empty()) << problems.front();
  fixture::StorageScope storage;
  ASSERT_TRUE(dbOpen(kDbHandle, dir / "copy.crv"));
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::Setting(kp::kRecordCount), 255, v));
  EXPECT_EQ(v, std::string("\x03\0\0\0", 4));
  // The link definition is copied although the linked values are not. Of the layout's export
  // settings the type goes along and the destination stays behind.
  EXPECT_TRUE(hbExists(kDbHandle, kp::LinkDefinition(p.link)));
  EXPECT_FALSE(hbExists(kDbHandle, kp::LayoutSetting(p.base.layout, kExportDestinationKey)));
  EXPECT_TRUE(hbExists(kDbHandle, kp::LayoutSetting(p.base.layout, kExportTypeKey)));
  ASSERT_TRUE(hbGet(kDbHandle, kp::Setting(kp::kOutputLayout), 255, v));
  EXPECT_EQ(v, p.base.layout);
  // Values of this file only, under new record IDs.
  std::vector<std::vector<std::string>> records;
  // Compared by value in key order, because the IDs differ from those in t.db. An empty field has
  // no entry, so the A1 record yields one value; a linked value copied by mistake would make a
  // list longer.
  RecordWalk walk = WalkRecordSet(kDbHandle, kp::Top(kp::kRecords));
  for (std::string id; walk(id);) {
    std::vector<std::string> rec;
    GroupHandle g;
    fpOpenGroup(kDbHandle, kp::Record(id), g.id());
    std::string key, value;
    while (hbNext(g, 64, key, 255, value)) rec.push_back(value);
    records.push_back(rec);
  }
  EXPECT_EQ(records, (std::vector<std::vector<std::string>>{{"B2", "5"}, {"Z9", "6"}, {"A1"}}));
}

}  // namespace

namespace {

// A lookup file that cannot be found asks once (when Browse first shows a
// record); after Esc its fields export as empty values and the run goes on
// to its end.
TEST_F(ExportFormats, AMissingLookupFileGivesEmptyValues) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    links_test::MakePair(dir, {{{"Code", "B2"}, {"Qty", "5"}}, {{"Code", "A1"}, {"Qty", "6"}}});
  }
  // B2 and A1 both find a match while parts.db exists, as the test above shows, so the empty
  // values below come from the missing file.
  ASSERT_EQ(unlink((dir / "parts.db").c_str()), 0);
  // The first dump is taken while the question is on the screen, before Esc answers it; the second
  // shows where the program stands after the export.
  auto r = testutil::RunKeys(dir,
                             "<dump><Esc><Alt-O><Alt-E><Enter><Right><Enter><Down><Enter>gone<Enter>"
                             "<Alt-E><dump>",
                             "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(testutil::Contains(r.screens[1], 0, "Browse")) << r.out;
  bool asked = false;
  for (const std::string& row : r.screens[0])
    asked = asked || row.find("This lookup file was not found.") != std::string::npos;
  EXPECT_TRUE(asked) << r.out;
  EXPECT_EQ(dir.Read("gone.asc"), "\"B2\",\"5\",\"\",\"\"\r\n\"A1\",\"6\",\"\",\"\"\r\n") << r.out;
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
}

}  // namespace

namespace {

// Keeps the current record in memory, so a test can choose where the export starts and read from
// id_ where it ended.
class StandsOn : public ReportHost {
 public:
  explicit StandsOn(std::string id) : id_(std::move(id)) {}
  std::string CurrentRecord() override { return id_; }
  void SetCurrentRecord(std::string_view id) override { id_ = std::string(id); }
  std::string id_;
};

// Resume exporting starts at the current record when the record set holds
// it, and writes the header alone when it does not; the current record
// follows the export to the last record written.
TEST_F(ExportFormats, ResumeStartsAtTheCurrentRecord) {
  ScratchDir dir;
  fixture::Built b = fixture::Make(dir, {.fields = {{"Name", kText}},
                                         .records = {{{"Name", "a"}}, {{"Name", "b"}}, {{"Name", "c"}}}});
  struct Case {
    std::string set;     // (5) or a found set of the first record alone
    size_t from;         // the current record
    std::string file;    // what the DIF file holds after its header
    size_t last;         // the current record afterwards
  };
  const std::string rec = "-1,0\r\nBOT\r\n1,0\r\n\"";
  // With all records and b current, b and c are written and c becomes current. The found set holds
  // only a: starting from b writes no record and leaves b current, starting from a writes a alone.
  const Case cases[] = {
      {kp::Top(kp::kRecords), 1, rec + "b\"\r\n" + rec + "c\"\r\n-1,0\r\nEOD\r\n", 2},
      {kp::Top(kp::kFoundSet), 1, "", 1},
      {kp::Top(kp::kFoundSet), 0, rec + "a\"\r\n-1,0\r\nEOD\r\n", 0},
  };
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
    hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + b.records[0]);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    // Set up by hand because export_test::Export passes false for resuming and uses a host of its
    // own, which the test could not inspect.
    WriteExportType(kDbHandle, b.layout, ExchangeFormat::kDif);
    WriteExportDestination(kDbHandle, b.layout, dir / "r.dif");
    StandsOn host(b.records[c.from]);
    ExportOutcome r = RunExport(true, LayoutRef{kDbHandle, b.layout},
                                ReportSet{kDbHandle, c.set, "", false}, host);
    EXPECT_TRUE(r.completed) << r.note;
    std::string dif = dir.Read("r.dif");
    size_t body = dif.find("DATA\r\n0,0\r\n\"\"\r\n");
    ASSERT_NE(body, std::string::npos) << dif;
    // 15 is the length of the DATA header just searched for: 6 + 5 + 4 bytes with the line ends.
    // The TUPLES count before it is not compared.
    EXPECT_EQ(dif.substr(body + 15), c.file);
    EXPECT_EQ(host.id_, b.records[c.last]);
  }
}

}  // namespace
