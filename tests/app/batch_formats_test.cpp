// corvella export in the seven formats of the Export screen, against what
// that screen writes for the same layout; corvella import of each of them
// and of csv, round trips into an empty copy, and the refusals of import.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/batch_test.h"
#include "exchange/export_helpers.h"
#include "rules/links_fixture.h"
#include "storage/keypath.h"
#include "storage/reccheck.h"
#include "rules/validrules.h"

using batchtest::Corvella;
using batchtest::MakePeople;
using testutil::ScratchDir;

namespace {

// Compares command-line exports in the Export screen's formats with what the screen code writes
// when called in this process, then imports those files and csv into empty databases and checks
// the records that arrive. Results in different formats are made comparable by exporting the
// database again as csv through CsvOf. The fixture fixes the clock for both sides, because they
// run at different moments and in different processes. The refusal tests keep the bytes of the
// file and require them unchanged after a failed import.
constexpr const char* kClock = "1990-03-04 13:30:00";

struct FormatCase {
  const char* name;
  ExchangeFormat format;
};

// The names are those of the command line, the values those the screen's export takes. csv and
// json are absent because the screen comparison does not cover them.
const FormatCase kFormats[] = {
    {"corvella", ExchangeFormat::kCorvella}, {"ascii", ExchangeFormat::kAscii},
    {"dbase2", ExchangeFormat::kDbase2},     {"dbase3", ExchangeFormat::kDbase3},
    {"dif", ExchangeFormat::kDif},           {"merge", ExchangeFormat::kMerge},
    {"tabwright", ExchangeFormat::kTabwright},
};

class BatchFormats : public ::testing::Test {
 protected:
  // The environment reaches the screen code in this process and is inherited by the program
  // started as a child. A format that records a date, as the dBASE header does, could otherwise
  // differ between the two runs.
  void SetUp() override { setenv("CORVELLA_CLOCK", kClock, 1); }
  // Removed again so that tests run later in this process do not see the fixed time.
  void TearDown() override { unsetenv("CORVELLA_CLOCK"); }
};

// An empty copy of people.db: the same fields and layouts, no records.
void MakeEmptyCopy(const ScratchDir& dir, const std::string& name) {
  using namespace fixture::types;
  // Must list the fields of MakePeople in the same order and with the same types: csv without a
  // header is matched by position, and the round trip compares the header row as well.
  fixture::Recipe r;
  r.fields = {{"Name", kText}, {"Amount", kNumber}, {"Born", kDate}, {"Start", kTime},
              {"Notes", kText}};
  fixture::BuildClosed(dir / name, r);
}

// The file's records as the command line writes them in csv.
std::string CsvOf(const ScratchDir& dir, const std::string& db) {
  // Leaves its output beside the database, as people.db.csv for people.db; the round-trip test
  // uses that file as its import source. EXPECT is used because ASSERT cannot stand in a function
  // that returns a value.
  auto r = Corvella(dir, "export " + db + " --format csv -o " + db + ".csv");
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.Read(db + ".csv");
}

TEST_F(BatchFormats, EachFormatIsWhatTheExportScreenWrites) {
  ScratchDir dir;
  MakePeople(dir);
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    // The screen's run on a copy (it stores its settings in the file).
    std::filesystem::copy_file(dir / "people.db", dir / "t.db",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(export_test::Export(dir, c.format, "screen.out").completed);
    auto r = Corvella(dir, std::string("export people.db --format ") + c.name + " -o cli.out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Database files are compared by their records and by the checker, not byte for byte; the
    // other formats must match exactly.
    if (c.format == ExchangeFormat::kCorvella) {
      // A database file: the same records, and sound.
      EXPECT_TRUE(CheckDatabaseFile(dir / "cli.out").empty());
      std::filesystem::rename(dir / "cli.out", dir / "cli.db");
      std::filesystem::rename(dir / "screen.out", dir / "screen.db");
      EXPECT_EQ(CsvOf(dir, "cli.db"), CsvOf(dir, "screen.db"));
      // Equality with the screen's file alone would also hold if both had lost the same record, so
      // the source is compared too.
      EXPECT_EQ(CsvOf(dir, "cli.db"), CsvOf(dir, "people.db"));
      EXPECT_FALSE(dir.Exists("cli.db-journal"));
    } else {
      std::string screen = dir.Read("screen.out");
      // Keeps two empty files from counting as a match.
      ASSERT_FALSE(screen.empty());
      EXPECT_EQ(dir.Read("cli.out"), screen);
    }
  }
}

TEST_F(BatchFormats, FindAndSortChooseTheRecordsOfAScreenFormat) {
  ScratchDir dir;
  MakePeople(dir);
  auto r = Corvella(dir, "export people.db --format tabwright --find 'Amount=>0' --sort Name:down -o o.tab");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string tab = dir.Read("o.tab");
  size_t dee = tab.find("Dee"), cy = tab.find("Cy"), ann = tab.find("Ann");
  // Descending names put Dee before Cy and Cy before Ann. Bob's amount is -3, so >0 leaves him
  // out, which the next check confirms.
  EXPECT_TRUE(dee < cy && cy < ann) << tab;
  EXPECT_EQ(tab.find("Bob"), std::string::npos);
  // The DIF header counts the records found, not the file's.
  r = Corvella(dir, "export people.db --format dif --find Name=Bob -o o.dif");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.Read("o.dif").find("TUPLES\r\n0,1\r\n"), std::string::npos) << dir.Read("o.dif");
}

// Fields of a linked file come from the lookup file beside the database
// file, wherever the command runs from and whether or not the run works on
// a copy (a sort needs one); neither file is written. A lookup file that is
// not there gives empty values, without a question.
TEST_F(BatchFormats, LinkedFieldsComeFromTheLookupFileBesideTheDatabase) {
  // The command runs in a directory that does not hold the lookup file, so searching the current
  // directory would not find it.
  ScratchDir dir, elsewhere;
  {
    // The scope ends before the files are read and the program starts, so the storage used to
    // build the pair is closed by then.
    fixture::StorageScope storage;
    // B2 and A1 have a match in the lookup file (20 and Bolt, 10 and Acme). Z9 has none, so its
    // two linked values must come out empty while its own quantity 6 stays.
    links_test::MakePair(dir, {{{"Code", "B2"}, {"Qty", "5"}},
                               {{"Code", "Z9"}, {"Qty", "6"}},
                               {{"Code", "A1"}}});
  }
  const std::string base = dir.Read("t.db"), parts = dir.Read("parts.db");
  const std::string db = testutil::Quote(dir / "t.db");
  struct Case {
    const char* name;
    const char* args;
    const char* expected;
  };
  // Both orders are tried because the sorted run works on a copy, which lies elsewhere; the lookup
  // file must still be found beside the original.
  const Case kCases[] = {
      {"record order", "",
       "\"B2\",\"5\",\"20\",\"Bolt\"\r\n\"Z9\",\"6\",\"\",\"\"\r\n\"A1\",\"\",\"10\",\"Acme\"\r\n"},
      {"sorted", " --sort Code",
       "\"A1\",\"\",\"10\",\"Acme\"\r\n\"B2\",\"5\",\"20\",\"Bolt\"\r\n\"Z9\",\"6\",\"\",\"\"\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = Corvella(elsewhere, "export " + db + " --format ascii" + c.args + " -o linked.asc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(elsewhere.Read("linked.asc"), c.expected);
  }
  EXPECT_EQ(dir.Read("t.db"), base);
  EXPECT_EQ(dir.Read("parts.db"), parts);
  EXPECT_FALSE(dir.Exists("t.db-journal") || dir.Exists("parts.db-journal"));

  ASSERT_EQ(unlink((dir / "parts.db").c_str()), 0);
  // Standard input is empty, so a question about the lost file would meet the end of input and
  // could not wait for an answer.
  auto r = Corvella(elsewhere, "export " + db + " --format ascii -o gone.asc", "</dev/null");
  ASSERT_EQ(r.status, 0) << r.err;
  // The fields stored in the database itself are still exported; only the two linked columns are
  // empty.
  EXPECT_EQ(elsewhere.Read("gone.asc"),
            "\"B2\",\"5\",\"\",\"\"\r\n\"Z9\",\"6\",\"\",\"\"\r\n\"A1\",\"\",\"\",\"\"\r\n");
  EXPECT_EQ(dir.Read("t.db"), base);
}

TEST_F(BatchFormats, ImportOfEachFormatTheExportWrote) {
  ScratchDir dir;
  MakePeople(dir);
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    auto r = Corvella(dir, std::string("export people.db --format ") + c.name + " -o src.out");
    ASSERT_EQ(r.status, 0) << r.err;
    // Each format gets its own empty target, so the count of 4 and the order of the rows cannot
    // come from an earlier round.
    MakeEmptyCopy(dir, "into.db");
    r = Corvella(dir, std::string("import into.db --format ") + c.name + " src.out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 records read, 0 invalid\n");
    EXPECT_TRUE(CheckDatabaseFile(dir / "into.db").empty());
    std::string csv = CsvOf(dir, "into.db");
    // Every record arrives, with its name, in order.
    size_t ann = csv.find("\r\nAnn,"), bob = csv.find("\r\nBob,"), dee = csv.find("\r\nDee,");
    // The searches include the line break before the name, so they match only at the start of a
    // row. A missing name gives npos, the largest value, so a lost Bob fails bob < dee. Cy is
    // covered by the count alone.
    EXPECT_TRUE(ann != std::string::npos && ann < bob && bob < dee && dee != std::string::npos) << csv;
    std::filesystem::remove(dir / "into.db");
  }
}

TEST_F(BatchFormats, CsvRoundTripIntoAnEmptyCopyGivesEqualRecords) {
  ScratchDir dir;
  MakePeople(dir);
  std::string original = CsvOf(dir, "people.db");
  for (const char* header : {"--header", ""}) {
    SCOPED_TRACE(header);
    MakeEmptyCopy(dir, "copy.db");
    // Written by the CsvOf call at the top of the test; its first row holds the field names that
    // --header expects.
    std::string source = "people.db.csv";
    if (*header == '\0') {
      // Without --header every row is a record: leave the names out.
      dir.Write("rows.csv", original.substr(original.find("\r\n") + 2));
      source = "rows.csv";
    }
    auto r = Corvella(dir, std::string("import copy.db --format csv ") + header + " " + source);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 records read, 0 invalid\n");
    EXPECT_EQ(r.err, "");
    // Whole-text equality shows that 12.50 keeps its zero, quotes and the line break in a note
    // survive, and empty values stay empty.
    EXPECT_EQ(CsvOf(dir, "copy.db"), original);
    std::filesystem::remove(dir / "copy.db");
  }
}

TEST_F(BatchFormats, CsvHeaderMatchesColumnsToFieldsAndCodePageTextIsRead) {
  ScratchDir dir;
  MakeEmptyCopy(dir, "copy.db");
  // Columns out of order, one the file does not have, a name in other case;
  // the second file in the code page (0x82 is e acute).
  dir.Write("h.csv", "Colour,born,Name\r\nred,2001-02-03,\"Ann \"\"A\"\", x\"\r\nblue,,Bob\r\n");
  auto r = Corvella(dir, "import copy.db --format csv --header h.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  // The header row is not counted: three lines give 2 records.
  EXPECT_EQ(r.out, "2 records read, 0 invalid\n");
  // The column read past is named once; the import goes on.
  EXPECT_EQ(r.err, "corvella: h.csv: no field of the layout is named \"Colour\": that column is "
                   "ignored\n");
  // 0x82 cannot stand alone in UTF-8, so the text has to be read in the code page and comes back
  // from the export as C3 A9. The rows end in a bare LF, and the last one has no line end at all.
  dir.Write("cp.csv", "Cy \x82t\x82,5\nDee,6");
  r = Corvella(dir, "import copy.db --format csv cp.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  // Rows of the second import follow those of the first, so importing adds records. Its two values
  // per row fill Name and Amount by position and leave the rest empty.
  EXPECT_EQ(CsvOf(dir, "copy.db"),
            "Name,Amount,Born,Start,Notes\r\n"
            "\"Ann \"\"A\"\", x\",,2001-02-03,,\r\n"
            "Bob,,,,\r\n"
            "Cy \xC3\xA9t\xC3\xA9,5,,,\r\n"
            "Dee,6,,,\r\n");
}

TEST_F(BatchFormats, CsvHeaderColumnsMatchingNoFieldAreNamedInOneWarning) {
  struct Case {
    const char* name;
    const char* header;
    const char* warning;  // standard error
  };
  // Names match without regard to case or surrounding blanks, as AMOUNT and " born " show. Unknown
  // names are gathered into one line that changes from "that column is" to "those columns are"
  // when there are two. A repeated Name brings no warning, while an empty name counts as unknown.
  const Case kCases[] = {
      {"all match", "Name,AMOUNT, born ", ""},
      {"two unknown, one not on the layout's names, UTF-8 kept",
       "Size,Name,Caf\xC3\xA9", "corvella: h.csv: no field of the layout is named \"Size\", "
       "\"Caf\xC3\xA9\": those columns are ignored\n"},
      {"an empty name and a second Name column",
       "Name,,Name", "corvella: h.csv: no field of the layout is named \"\": that column is ignored\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    MakeEmptyCopy(dir, "copy.db");
    dir.Write("h.csv", std::string(c.header) + "\r\nAnn,1,2001-02-03\r\n");
    auto r = Corvella(dir, "import copy.db --format csv --header h.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // The word is "records" even for a count of one.
    EXPECT_EQ(r.out, "1 records read, 0 invalid\n");
    EXPECT_EQ(r.err, c.warning);
  }
}

TEST_F(BatchFormats, ImportCountsTheRecordsTheValidationCheckMarks) {
  using namespace fixture::types;
  ScratchDir dir;
  fixture::Recipe r;
  r.fields = {{"Name", kText}, {"Amount", kNumber}};
  fixture::BuildClosed(dir / "copy.db", r, [](const fixture::Built& b) {
    // The flag turns on the range check for Amount and the bound gives it the limit 0.
    WriteRuleFlags(kDbHandle, b.field.at("Amount"), kRuleRange);
    PutBound(kDbHandle, b.field.at("Amount"), kNumber, true, "0");
  });
  dir.Write("in.csv", "a,1\r\nb,-1\r\nc,2\r\nd,-4\r\n");
  auto ran = Corvella(dir, "import copy.db --format csv in.csv");
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Of 1, -1, 2 and -4 the two negative amounts are below 0. Invalid records still count as read,
  // and the run still succeeds.
  EXPECT_EQ(ran.out, "4 records read, 2 invalid\n");
  EXPECT_TRUE(CheckDatabaseFile(dir / "copy.db").empty());
}

struct Refusal {
  const char* name;
  const char* args;
  int status;
  const char* message;
};

TEST_F(BatchFormats, BadImportInputIsRefusedAndTheFileUntouched) {
  // json is a known format for export but not for import. Where the source is at fault, the
  // message names the database first and then the source. A header that matches no field at all is
  // refused, whereas one with some unknown columns only brings a warning and goes on.
  const Refusal kCases[] = {
      {"unknown format", "import people.db --format xls in.csv", 2,
       "corvella: import: unknown format \"xls\" (corvella --help lists the commands)\n"},
      {"json is export only", "import people.db --format json in.csv", 2,
       "corvella: import: unknown format \"json\" (corvella --help lists the commands)\n"},
      {"no source", "import people.db --format csv", 2,
       "corvella: import needs a source file (corvella --help lists the commands)\n"},
      {"header without csv", "import people.db --format ascii --header in.csv", 2,
       "corvella: import: --header goes with --format csv (corvella --help lists the commands)\n"},
      {"missing source", "import people.db --format csv nothere.csv", 1,
       "corvella: people.db: nothere.csv: no such file\n"},
      {"source a directory", "import people.db --format csv sub", 1,
       "corvella: people.db: sub: not a regular file\n"},
      {"not a dBASE file", "import people.db --format dbase3 in.csv", 1,
       "corvella: people.db: in.csv: not a valid dBASEIII/IV file\n"},
      {"not a DIF file", "import people.db --format dif in.csv", 1,
       "corvella: people.db: in.csv: not a valid DIF file\n"},
      {"itself", "import people.db --format corvella people.db", 1,
       "corvella: people.db: people.db: is the file imported into\n"},
      {"missing layout", "import people.db --format csv --layout 4 in.csv", 1,
       "corvella: people.db: no layout 4 (the file has 1)\n"},
      {"header naming nothing", "import people.db --format csv --header in.csv", 1,
       "corvella: people.db: in.csv: the header row names no field of the layout\n"},
      {"no database", "import nothere.db --format csv in.csv", 1,
       "corvella: nothere.db: no such file\n"},
      {"not a database", "import in.csv --format csv in.csv", 1,
       "corvella: in.csv: not a database file\n"},
  };
  ScratchDir dir;
  MakePeople(dir);
  // Serves as a source that is neither dBASE nor DIF, as a header naming no field, and as the file
  // that is not a database.
  dir.Write("in.csv", "a,b\r\nc,d\r\n");
  std::filesystem::create_directory(dir / "sub");
  std::string before = dir.Read("people.db");
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = Corvella(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // Compared once after the loop, so a change made by an earlier case is still caught here. The
  // source is checked as well, because one case names it as the file imported into.
  EXPECT_EQ(dir.Read("people.db"), before);
  EXPECT_EQ(dir.Read("in.csv"), "a,b\r\nc,d\r\n");
}

TEST_F(BatchFormats, ImportRefusesADamagedFileAndOneHeldByAnother) {
  ScratchDir dir;
  MakePeople(dir, [](const fixture::Built&) {
    // Stores a count of 9 over four records; the explicit length keeps the zero bytes.
    hbPut(kDbHandle, kp::Setting(kp::kRecordCount), std::string("\x09\x00\x00\x00", 4));
  });
  dir.Write("in.csv", "Eve,1\n");
  std::vector<std::string> problems = CheckDatabaseFile(dir / "people.db");
  ASSERT_FALSE(problems.empty());
  std::string before = dir.Read("people.db");
  auto r = Corvella(dir, "import people.db --format csv in.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: people.db: damaged: " + problems.front() + "\n");
  EXPECT_EQ(dir.Read("people.db"), before);

  // A new directory is needed, because the damaged file in the first one would be refused whatever
  // the lock.
  ScratchDir other;
  MakePeople(other);
  other.Write("in.csv", "Eve,1\n");
  int fd = open((other / "people.db").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Even a shared lock stops an import, which has to write, while an export runs beside such a
  // reader. The message therefore does not say that the other program is writing.
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  r = Corvella(other, "import people.db --format csv in.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: people.db: is open in another program\n");
  close(fd);
}

}  // namespace
