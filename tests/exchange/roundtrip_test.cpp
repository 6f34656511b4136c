// Round trips through both screens on the real binary: records exported from
// a fixture file through Output, Export records, then read into an empty file
// with the same layout through Add, Import from file. Each format keeps some
// things and not others; the expected rows say which, and both files must
// pass the command-line check afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "exchange/import_fixture.h"
#include "exchange/export_helpers.h"

using namespace importtest;

namespace {

const std::vector<std::string> kNames = {"Name", "Amount", "Due", "At", "Notes"};

// A value over one line of storage: three lines joined when read.
std::string LongLine(char c, size_t n) { return std::string(n, c); }

const std::string kLong1 = LongLine('x', 200) + " \"quoted\", and, commas " + LongLine('y', 30);
const std::string kLong2 = LongLine('z', 255);
const std::string kLong3 = "end of the note";
const std::string kLong = kLong1 + kLong2 + kLong3;

fixture::Recipe Goods(bool withRecords) {
  fixture::Recipe r{.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}, {"At", kTime},
                               {"Notes", kText}}};
  if (withRecords)
    r.records = {{{"Name", "Cy \"the\" Kid, Jr."}, {"Amount", "3.14"}, {"Due", "3/4/1990"}, {"At", "13:30"},
                  {"Notes", "short, with a comma \\ a backslash"}},
                 {{"Name", "Ann"}, {"Amount", "-1234.50"}, {"At", "9:05 am"}},
                 {{"Name", "Bob"}, {"Due", "12/25/2005"}},
                 {{"Amount", "0.07"}}};
  return r;
}

// The source file: the fixture records, the third one's note held as three
// lines (indexed afterwards, as Add would).
fixture::Built MakeSource(const ScratchDir& dir) {
  return fixture::BuildClosed(dir / "src.db", Goods(true), [](const fixture::Built& b) {
    export_test::SetFormat(b, "Amount", 208 + 2);
    const std::string value = kp::Record(b.records[2]) + b.field.at("Notes");
    hbPutEmpty(kDbHandle, Afresh(value));
    hbPut(kDbHandle, value + kp::LineKey(1), kLong1);
    hbPut(kDbHandle, value + kp::LineKey(2), kLong2);
    hbPut(kDbHandle, value + kp::LineKey(3), kLong3);
    IndexRecord(kDbHandle, b.records[2]);
  });
}

// The rows of dir/name (records in key order, fields by kNames), and the
// lines of the third record's note.
struct Stored {
  Rows rows;
  std::vector<std::string> noteLines;
};
Stored StoredIn(const ScratchDir& dir, const std::string& name, const fixture::Built& b) {
  fixture::StorageScope storage;
  Stored s;
  if (!fixture::Reopen(dir / name)) {
    ADD_FAILURE() << "cannot open " << name;
    return s;
  }
  s.rows = StoredRows(b, kNames);
  std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
  if (ids.size() > 2) s.noteLines = LinesOf(ids[2], b.field.at("Notes"));
  return s;
}

std::pair<int, std::string> Check(const ScratchDir& dir, const std::string& name) {
  std::string cmd = testutil::Quote(CORVELLA_BINARY) + " --check " + testutil::Quote(dir / name) + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Export keys from Browse: Output, Export records, the type (its code in
// steps to the right), the destination, Export.
std::string ExportKeys(ExchangeFormat f, const std::string& name) {
  std::string keys = "<Alt-O><Alt-E><Enter>";
  for (int i = 0; i < static_cast<int>(f); ++i) keys += "<Right>";
  return keys + "<Enter><Down><Enter><Ctrl-Del>" + name + "<Enter><Alt-E>";
}

// Import keys from Browse: Add, Import from file, the type, the source,
// Start importing.
std::string ImportKeys(ExchangeFormat f, const std::string& source) {
  std::string keys = "<Alt-A><F2>I<Enter><Enter>";
  for (int i = 0; i < static_cast<int>(f); ++i) keys += "<Right>";
  return keys + "<Enter><Down><Enter>" + source + "<Enter><F2>S<Enter>";
}

// One format's trip: the rows the imported file holds.
struct Trip {
  ExchangeFormat format;
  std::string file;  // the destination name with its extension
  Rows rows;         // what the imported file holds
};

// Rows with some cells replaced: {row, column, value}.
struct Cell {
  size_t row, column;
  std::string value;
};
Rows With(Rows rows, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) rows[c.row][c.column] = c.value;
  return rows;
}

TEST(RoundTrip, EveryFormatThroughExportAndImport) {
  enum { kName, kAmount, kDue, kAt, kNotes };
  const Rows exact = {{"Cy \"the\" Kid, Jr.", "3.14", "3/4/1990", "13:30", "short, with a comma \\ a backslash"},
                      {"Ann", "-1234.50", "<none>", "9:05 am", "<none>"},
                      {"Bob", "<none>", "12/25/2005", "<none>", kLong},
                      {"<none>", "0.07", "<none>", "<none>", "<none>"}};
  // Every format but this system's own writes numbers as the item's format
  // shows them (two decimals, no leading zero).
  const Rows formatted = With(exact, {{3, kAmount, ".07"}});
  // ASCII and DIF put an apostrophe for a double quote inside a text.
  std::string longQuoted = kLong;
  for (char& c : longQuoted)
    if (c == '"') c = '\'';
  const Rows apostrophes = With(formatted, {{0, kName, "Cy 'the' Kid, Jr."}, {2, kNotes, longQuoted}});
  // dBASE fields are as wide as the item (a text 50 columns) and a time is
  // written as blanks; dBASE III holds a date as a date, read back as
  // MM/DD/YYYY.
  const std::vector<Cell> dbase = {{0, kAt, "<none>"}, {1, kAt, "<none>"}, {2, kNotes, kLong.substr(0, 50)}};
  const Trip trips[] = {
      // This system's own file: every value as it stands, lines as lines.
      {ExchangeFormat::kCorvella, "out.crv", exact},
      {ExchangeFormat::kAscii, "out.asc", apostrophes},
      {ExchangeFormat::kDbase2, "out.dbf", With(formatted, dbase)},
      // DIF reads at most 255 characters of a string line, its opening
      // quote among them: a long text comes back as its first 254.
      {ExchangeFormat::kDif, "out.dif", With(apostrophes, {{2, kNotes, longQuoted.substr(0, 254)}})},
      // Merge writes "/" for "\", its separator.
      {ExchangeFormat::kMerge, "out.mrg", With(formatted, {{0, kNotes, "short, with a comma / a backslash"}})},
      {ExchangeFormat::kDbase3, "out.dbf", With(With(formatted, dbase), {{0, kDue, "03/04/1990"}})},
      // Tabwright keeps every text here (it would write 16 for a tab).
      {ExchangeFormat::kTabwright, "out.txt", formatted},
  };
  for (const Trip& t : trips) {
    SCOPED_TRACE(std::string(ExchangeMenuText(t.format)));
    ScratchDir dir;
    fixture::Built src = MakeSource(dir);
    fixture::Built dst = fixture::Make(dir, Goods(false), [](const fixture::Built& b) {
      export_test::SetFormat(b, "Amount", 208 + 2);
    });
    std::string stem = t.file.substr(0, t.file.find('.'));
    auto out = RunKeys(dir, ExportKeys(t.format, stem) + "<dump>", "src.db");
    ASSERT_EQ(out.status, 0) << out.out;
    ASSERT_TRUE(dir.Exists(t.file)) << out.out;
    auto in = RunKeys(dir, ImportKeys(t.format, t.file) + "<dump>", "t.db");
    ASSERT_EQ(in.status, 0) << in.out;
    ASSERT_EQ(in.screens.size(), 1u) << in.out;
    EXPECT_TRUE(testutil::Contains(in.screens[0], 0, "4 Records")) << in.out;
    Stored got = StoredIn(dir, "t.db", dst);
    EXPECT_EQ(got.rows, t.rows) << dir.Read(t.file);
    // Lines come back as lines from this system's own file; the text
    // formats deliver one long value, stored in lines of 240.
    if (t.format == ExchangeFormat::kCorvella) {
      EXPECT_EQ(got.noteLines, (std::vector<std::string>{kLong1, kLong2, kLong3}));
    }
    std::vector<std::string> checked = {"src.db", "t.db"};
    if (t.format == ExchangeFormat::kCorvella) checked.push_back(t.file);
    for (const std::string& name : checked) {
      auto [status, text] = Check(dir, name);
      EXPECT_EQ(status, 0) << name << ": " << text;
    }
    // The export changed nothing of the source's records.
    EXPECT_EQ(StoredIn(dir, "src.db", src).rows, exact);
  }
}

}  // namespace
