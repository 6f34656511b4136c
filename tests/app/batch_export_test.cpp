// corvella export: csv and json against golden files and Python's readers,
// Find and Sort on the command line, and every refusal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/batch_test.h"
#include "storage/keypath.h"

using batchtest::MakePeople;
using batchtest::Corvella;
using batchtest::Shell;
using testutil::ScratchDir;

namespace {

// Runs the command-line program in scratch directories and checks its exit status, its two output
// streams and the files it leaves against fixed expectations. A test builds a small database
// first, often keeps its bytes, runs the program as a separate process and then compares, so a run
// that should only read is caught if it changes the source. The four people in the golden texts
// are also the data that the Find, Sort and layout tests count on: a change to them has to be
// carried into those expectations. Status 1 stands for a refusal over files or their contents,
// status 2 for a malformed command line.
const char* kPython = "/usr/bin/python3";

// Quotes appear only where a value holds a quote, a comma or a line break, and a quote inside is
// doubled. Rows end in CR LF while the break inside Cy's note stays a bare LF, which the row
// splitting in the Find and Sort test relies on.
const std::string kGoldenCsv =
    "Name,Amount,Born,Start,Notes\r\n"
    "Ann,12.50,1990-03-04,09:30:00,\"likes \"\"tea\"\", and cake\"\r\n"
    "Bob,-3,2005-12-25,13:05:09,\r\n"
    "Cy \xC3\xA9t\xC3\xA9,1200,,,\"two\nlines\"\r\n"
    "Dee,0.5,1931-01-02,,\r\n";

// Numbers stand unquoted with their digits as stored, so 12.50 keeps its zero, and 0.5 needs the
// leading zero because JSON does not allow .5. Empty values become null, not empty strings.
const std::string kGoldenJson =
    "[\n"
    "{\"Name\": \"Ann\", \"Amount\": 12.50, \"Born\": \"1990-03-04\", \"Start\": \"09:30:00\", "
    "\"Notes\": \"likes \\\"tea\\\", and cake\"},\n"
    "{\"Name\": \"Bob\", \"Amount\": -3, \"Born\": \"2005-12-25\", \"Start\": \"13:05:09\", "
    "\"Notes\": null},\n"
    "{\"Name\": \"Cy \xC3\xA9t\xC3\xA9\", \"Amount\": 1200, \"Born\": null, \"Start\": null, "
    "\"Notes\": \"two\\nlines\"},\n"
    "{\"Name\": \"Dee\", \"Amount\": 0.5, \"Born\": \"1931-01-02\", \"Start\": null, "
    "\"Notes\": null}\n"
    "]\n";

// Every name in dir but the database file, its working files and the
// test's own.
std::vector<std::string> Leftovers(const ScratchDir& dir) {
  // Directory iteration has no defined order, so callers compare this list only when one name is
  // expected, and otherwise just its size.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string n = e.path().filename();
    // A journal is not exempt here: people.db-journal would be reported as a leftover.
    if (n != "people.db" && n != ".stderr" && n != ".keys") names.push_back(n);
  }
  return names;
}

TEST(BatchExport, CsvAndJsonMatchTheGoldenFiles) {
  ScratchDir dir;
  MakePeople(dir);
  std::string before = dir.Read("people.db");
  // The first element fixes the pair type and the second pair of braces converts to it. Both
  // rounds write to the same name, so the json run also has to replace an existing output.
  for (const auto& [format, golden] : {std::pair{"csv", kGoldenCsv}, {"json", kGoldenJson}}) {
    SCOPED_TRACE(format);
    auto r = Corvella(dir, std::string("export people.db --format ") + format + " -o out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Read("out"), golden);
  }
  // Read under the shared lock, never changed; no working file left.
  EXPECT_EQ(dir.Read("people.db"), before);
  EXPECT_FALSE(dir.Exists("people.db-journal"));
  // Exactly one name may remain after two exports, so a temporary file left by either run fails
  // here.
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{"out"});
}

// Runs that only read use the file in place: they work where no working
// copy can be made; Find and Sort, which write their sets, need one.
TEST(BatchExport, OnlyRunsThatWriteNeedAWorkingCopy) {
  ScratchDir dir;
  MakePeople(dir);
  const std::string before = dir.Read("people.db");
  // The directory does not exist, so an attempt to create a working copy there fails with "No such
  // file or directory", the text expected in the refusals below.
  const std::string noTmp = "TMPDIR=" + testutil::Quote(dir / "no/such/dir");
  auto r = Corvella(dir, "export people.db --format csv -o o.csv", noTmp);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Read("o.csv"), kGoldenCsv);
  r = Corvella(dir, "sqlite people.db o.sqlite", noTmp);
  EXPECT_EQ(r.status, 0) << r.err;
  // The last case has neither Find nor Sort and is refused as well: a format of the Export screen
  // needs the working copy by itself, unlike csv, json and sqlite.
  for (const char* args : {"export people.db --format csv --sort Name -o s.csv",
                           "export people.db --format json --find Name=Ann -o s.csv",
                           "export people.db --format ascii -o s.csv"}) {
    SCOPED_TRACE(args);
    r = Corvella(dir, args, noTmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "corvella: people.db: no room for a working copy: No such file or directory\n");
    EXPECT_FALSE(dir.Exists("s.csv"));
  }
  EXPECT_EQ(dir.Read("people.db"), before);
  EXPECT_FALSE(dir.Exists("people.db-journal"));
}

TEST(BatchExport, PythonReadsBackTheRecordsAndTypes) {
  if (access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
  ScratchDir dir;
  MakePeople(dir);
  ASSERT_EQ(Corvella(dir, "export people.db --format csv -o p.csv").status, 0);
  ASSERT_EQ(Corvella(dir, "export people.db --format json -o p.json").status, 0);
  // newline='' leaves line breaks to the csv module, so the LF inside Cy's note survives and CR LF
  // ends a row. The explicit encoding keeps the result independent of the locale. A failed assert
  // in the script gives a nonzero exit status, which is checked before the printed values.
  dir.Write("read.py",
            "import csv, json\n"
            "rows = list(csv.reader(open('p.csv', newline='', encoding='utf-8')))\n"
            "recs = json.load(open('p.json', encoding='utf-8'))\n"
            "assert rows[0] == ['Name', 'Amount', 'Born', 'Start', 'Notes'], rows[0]\n"
            "assert len(rows) == 5 and len(recs) == 4\n"
            "for row, rec in zip(rows[1:], recs):\n"
            "    assert row[0] == rec['Name']\n"
            "    assert isinstance(rec['Amount'], (int, float)) and float(row[1]) == rec['Amount']\n"
            "print(rows[1][4]); print(rows[3][0]); print(repr(recs[2]['Notes']))\n"
            "print(recs[0]['Amount'], recs[1]['Amount'], recs[3]['Born'], recs[2]['Born'])\n");
  int status = 0;
  std::string out = Shell(dir, std::string(kPython) + " read.py", &status);
  EXPECT_EQ(status, 0) << out;
  // Row 0 is the header, so rows[3] and recs[2] are both Cy. Python prints 12.50 as 12.5 because
  // it was read as a float, while -3 stays an integer, and null comes back as None.
  EXPECT_EQ(out,
            "likes \"tea\", and cake\n"
            "Cy \xC3\xA9t\xC3\xA9\n"
            "'two\\nlines'\n"
            "12.5 -3 1931-01-02 None\n");
}

// One selection and the people it must give; names are the first words of the Name column, joined
// by single blanks.
struct SelectCase {
  const char* args;
  const char* names;  // the Name column, in order
};

TEST(BatchExport, FindAndSortSelectAndOrderAsTheScreensDo) {
  // The first = ends the field name, so Amount=>0 is the pattern >0 on Amount and Born== is the
  // pattern = on Born, which finds the empty date of Cy. Conditions combine as "and", whether they
  // follow one --find or two. The range -3..1 includes its end -3, so Bob and Dee match. Cy's
  // empty date comes last when Born is sorted downwards. A search that finds nobody still succeeds
  // and writes the header alone.
  const SelectCase kCases[] = {
      {"", "Ann Bob Cy Dee"},
      {"--sort Amount", "Bob Dee Ann Cy"},
      {"--sort Amount:down", "Cy Ann Dee Bob"},
      {"--sort Born:down Name", "Bob Ann Dee Cy"},
      {"--find 'Amount=>0'", "Ann Cy Dee"},
      {"--find 'Amount=>0' --sort Name:down", "Dee Cy Ann"},
      {"--find 'Amount=>0' 'Name=D'", "Dee"},
      {"--find Name=a --find 'Born=<1/1/2000'", "Ann"},
      {"--find 'Born=='", "Cy"},
      {"--find Name=zz", ""},
      {"--layout 1 --find 'Amount=-3..1' --sort Amount", "Bob Dee"},
  };
  ScratchDir dir;
  MakePeople(dir);
  for (const SelectCase& c : kCases) {
    SCOPED_TRACE(c.args);
    // The single quotes in the cases are for the shell: without them > and < would be taken as
    // redirections.
    auto r = Corvella(dir, std::string("export people.db --format csv -o o.csv ") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string csv = dir.Read("o.csv"), names;
    // Starts behind the header row; the loop then goes from one CR LF to the next and needs each
    // row to end in one.
    size_t pos = csv.find("\r\n") + 2;
    while (pos < csv.size()) {
      size_t end = csv.find("\r\n", pos);
      // Cuts the row at its first comma or blank, so "Cy été,1200" gives "Cy".
      std::string first = csv.substr(pos, csv.find_first_of(", ", pos) - pos);
      names += (names.empty() ? "" : " ") + first;
      pos = end + 2;
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST(BatchExport, TheLayoutChoosesTheFieldsAndTheirOrder) {
  using namespace fixture::types;
  ScratchDir dir;
  // The callback gets the freshly built database while it is still open under kDbHandle, so the
  // extra layouts are in the file before the program first sees it.
  MakePeople(dir, [](const fixture::Built& b) {
    // A second layout: Amount right of Name on line 1, Born below, Name
    // again on line 3 (a field is exported once).
    LayoutRef lay = MakeEmptyLayout(kDbHandle);
    // Amount is put first but expected second: columns follow the position on the layout, by line
    // and then by column, so Name at column 6 comes before Amount at column 30. The text item
    // gives no column.
    fixture::PutItems(lay,
                      {{.line = 1, .column = 30, .field = "Amount"},
                       {.line = 1, .column = 1, .text = "Who:"},
                       {.line = 1, .column = 6, .field = "Name", .width = 20},
                       {.line = 2, .column = 1, .field = "Born"},
                       {.line = 3, .column = 1, .field = "Name"}},
                      b);
    // A third layout with text alone.
    fixture::PutItems(MakeEmptyLayout(kDbHandle), {{.line = 1, .column = 1, .text = "Nothing"}}, b);
  });
  auto r = Corvella(dir, "export people.db --format csv --layout 2 -o two.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string csv = dir.Read("two.csv");
  // Compares the header and the first record only. The inner search finds the end of the header at
  // 16, the outer one starts at 18 and finds the next CR LF at 38, and 2 more take that in, giving
  // 40 characters.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2) + 2),
            "Name,Amount,Born\r\nAnn,12.50,1990-03-04\r\n");
  r = Corvella(dir, "export people.db --format csv --layout 3 -o three.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: people.db: layout 3 shows no field to export\n");
  EXPECT_FALSE(dir.Exists("three.csv"));
}

// One command that must fail, with its exact exit status and message.
struct Refusal {
  const char* name;
  const char* args;
  int status;
  const char* message;  // the one line on standard error
};

TEST(BatchExport, BadInputIsRefusedInOneLineAndLeavesNothing) {
  // Status 2 covers what the command line alone shows to be wrong, and those messages point to
  // --help. Status 1 covers what needs the files: 13/45/1990 is refused only because Born is a
  // date field. The ./people.db case shows that another spelling of the path is still recognised
  // as the database itself.
  const Refusal kCases[] = {
      {"no file", "export nothere.db --format csv -o o.csv", 1,
       "corvella: nothere.db: no such file\n"},
      {"not a database", "export notes.txt --format csv -o o.csv", 1,
       "corvella: notes.txt: not a database file\n"},
      {"missing layout", "export people.db --format csv --layout 7 -o o.csv", 1,
       "corvella: people.db: no layout 7 (the file has 1)\n"},
      {"unknown sort field", "export people.db --format csv --sort Colour -o o.csv", 1,
       "corvella: people.db: no field named \"Colour\"\n"},
      {"unknown find field", "export people.db --format json --find Colour=red -o o.csv", 1,
       "corvella: people.db: no field named \"Colour\"\n"},
      {"bad date pattern", "export people.db --format csv --find Born=13/45/1990 -o o.csv", 1,
       "corvella: people.db: \"13/45/1990\" is not a date pattern for \"Born\"\n"},
      {"destination is a directory", "export people.db --format csv -o sub", 1,
       "corvella: sub: is a directory\n"},
      {"destination is the database", "export people.db --format csv -o ./people.db", 1,
       "corvella: ./people.db: is the database file itself\n"},
      {"sqlite onto the database", "sqlite people.db people.db", 1,
       "corvella: people.db: is the database file itself\n"},
      {"screen format, missing layout", "export people.db --format dbase3 --layout 7 -o o.dbf", 1,
       "corvella: people.db: no layout 7 (the file has 1)\n"},
      {"unknown format", "export people.db --format xls -o o.csv", 2,
       "corvella: export: unknown format \"xls\" (corvella --help lists the commands)\n"},
      {"no output", "export people.db --format csv", 2,
       "corvella: export needs -o OUT (corvella --help lists the commands)\n"},
      {"bad sort direction", "export people.db --format csv --sort Name:sideways -o o.csv", 2,
       "corvella: --sort takes FIELD, FIELD:up or FIELD:down, not \"Name:sideways\" "
       "(corvella --help lists the commands)\n"},
      {"find without pattern", "export people.db --format csv --find Name -o o.csv", 2,
       "corvella: --find takes FIELD=PATTERN, not \"Name\" (corvella --help lists the commands)\n"},
      {"layout not a number", "export people.db --format csv --layout x -o o.csv", 2,
       "corvella: --layout needs a layout number (1 is the first layout) (corvella --help lists "
       "the commands)\n"},
  };
  ScratchDir dir;
  MakePeople(dir);
  // Four whole blocks of 512 bytes with the wrong content, so the file is neither empty nor short.
  dir.Write("notes.txt", std::string(2048, 'x'));
  std::filesystem::create_directory(dir / "sub");
  std::string before = dir.Read("people.db");
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = Corvella(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.Exists("o.csv") || dir.Exists("o.dbf"));
    std::vector<std::string> left = Leftovers(dir);
    // The two expected names are notes.txt and sub, made above; a partial output or temporary file
    // would make it three. The size is compared because the order of the names is not defined.
    EXPECT_EQ(left.size(), 2u) << "left behind: " << ::testing::PrintToString(left);
  }
  EXPECT_EQ(dir.Read("people.db"), before);
}

TEST(BatchExport, ReadsBesideReadersAndIsRefusedWhileAWriterHoldsTheFile) {
  ScratchDir dir;
  MakePeople(dir);
  // flock locks belong to the open file, so this descriptor conflicts with the one the program
  // opens for itself. Read access is enough to take either kind of lock.
  int fd = open((dir / "people.db").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  auto r = Corvella(dir, "export people.db --format csv -o o.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  // Turns the shared lock into an exclusive one. The call waits for other holders, but the first
  // run has already ended.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  r = Corvella(dir, "export people.db --format csv -o p.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: people.db: is open in another program that is writing it\n");
  EXPECT_FALSE(dir.Exists("p.csv"));
  close(fd);
}

TEST(BatchExport, AJournalLeftBehindRollsBackTheCopyNotTheFile) {
  ScratchDir dir;
  fixture::Built b = MakePeople(dir);
  // The reference is exported before the crash, since afterwards the file itself no longer shows
  // the committed state.
  auto before = Corvella(dir, "export people.db --format csv -o committed.csv");
  ASSERT_EQ(before.status, 0) << before.err;
  // A program that died while adding records: blocks of the file written
  // over, their old images in the journal.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, which runs no destructors, so the storage scope is never
  // closed in order and the additions stay unfinished. Status 3 tells a failed open apart from
  // success in the parent's check.
  if (pid == 0) {
    fixture::StorageScope storage;
    if (!fixture::Reopen(dir / "people.db")) _exit(3);
    // 400 notes of 200 characters come to 80,000 bytes.
    for (int i = 0; i < 400; ++i)
      fixture::AddRecord(b, {{"Name", "Late " + std::to_string(i)}, {"Notes", std::string(200, 'n')}});
    _exit(0);
  }
  int status = 0;
  // The child must have ended before its file and journal are read, or the images could be taken
  // in the middle of a write.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string crashed = dir.Read("people.db"), journal = dir.Read("people.db-journal");
  // Guards the setup: without a journal of some size there would be nothing to roll back and the
  // comparison below would prove little.
  ASSERT_GT(journal.size(), 512u);
  auto r = Corvella(dir, "export people.db --format csv -o o.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  // Equal to the export made before the crash, so none of the "Late" records shows. The next two
  // checks require that the rollback touched neither original.
  EXPECT_EQ(dir.Read("o.csv"), dir.Read("committed.csv"));
  EXPECT_EQ(dir.Read("people.db"), crashed);
  EXPECT_EQ(dir.Read("people.db-journal"), journal);
}

TEST(BatchExport, ADamagedFileGivesTheCheckersFirstProblem) {
  ScratchDir dir;
  // A record count that does not match the records.
  MakePeople(dir, [](const fixture::Built&) {
    // The length 4 is needed because the bytes contain zeros; built from the literal alone, the
    // string would end after the first byte. Read low byte first the count is 9, against four
    // records.
    hbPut(kDbHandle, kp::Setting(kp::kRecordCount), std::string("\x09\x00\x00\x00", 4));
  });
  std::vector<std::string> problems = CheckDatabaseFile(dir / "people.db");
  // front() on an empty vector is undefined, so the test has to stop here if the checker finds
  // nothing. Taking the expected text from the checker keeps its wording out of this test.
  ASSERT_FALSE(problems.empty());
  auto r = Corvella(dir, "export people.db --format csv -o o.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: people.db: damaged: " + problems.front() + "\n");
  EXPECT_FALSE(dir.Exists("o.csv"));

  // Block 2 written over.
  std::string image = dir.Read("people.db");
  ASSERT_GE(image.size(), 1024u);
  // Overwrites bytes 512 to 1023 and leaves the first block as it was, so the refusal expected is
  // "damaged" and not "not a database file".
  image.replace(512, 512, std::string(512, '\xFF'));
  dir.Write("people.db", image);
  problems = CheckDatabaseFile(dir / "people.db");
  ASSERT_FALSE(problems.empty());
  r = Corvella(dir, "export people.db --format json -o o.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: people.db: damaged: " + problems.front() + "\n");
  EXPECT_FALSE(dir.Exists("o.json"));
  EXPECT_EQ(dir.Read("people.db"), image);
}

TEST(BatchExport, AFailedWriteLeavesNoOutputAndKeepsAnOldOne) {
  using namespace fixture::types;
  ScratchDir dir;
  // Long field names and empty values: the JSON is far larger than the file.
  fixture::Recipe recipe;
  for (const char* n : {"A long field name 1", "A long field name 2", "A long field name 3",
                        "A long field name 4", "A long field name 5", "A long field name 6"})
    recipe.fields.push_back({n, kText});
  // Each record sets one field of six. With the 19-character names and five nulls it takes about
  // 175 bytes of JSON, so 600 records give about 105,000.
  for (int i = 0; i < 600; ++i) recipe.records.push_back({{"A long field name 1", "x"}});
  fixture::BuildClosed(dir / "people.db", recipe);
  // A run without a limit measures the real output size; its file is removed so that it does not
  // count as a leftover at the end.
  ASSERT_EQ(Corvella(dir, "export people.db --format json -o full.json").status, 0);
  size_t full = dir.Read("full.json").size(), db = dir.Read("people.db").size();
  std::filesystem::remove(dir / "full.json");
  // Room for the working copy and its journal, not for the output (either
  // size of block).
  size_t blocks = db / 512 + 16;
  // ulimit -f counts 512-byte or 1024-byte blocks depending on the shell, so the output must
  // exceed the limit under the larger unit too. For a database of 20,480 bytes the limit is 40 +
  // 16 = 56 blocks, 28,672 or 57,344 bytes, both below the 105,000 needed.
  ASSERT_GT(full, 2 * blocks * 512);
  dir.Write("o.json", "old contents\n");
  auto r = Corvella(dir, "export people.db --format json -o o.json",
               "ulimit -f " + std::to_string(blocks) + " &&");
  // Passing the limit raises SIGXFSZ, which kills a process by default. A plain status 1 with a
  // message requires that the program outlives it and sees the write fail.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: o.json: File too large\n");
  EXPECT_EQ(dir.Read("o.json"), "old contents\n");
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>{"o.json"});
}

TEST(BatchExport, AReadOnlyDestinationIsRefused) {
  // Root is not stopped by permission bits, so the run needs an ordinary user; where none can be
  // had, the test is skipped with the reason.
  testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  ScratchDir dir;
  MakePeople(dir);
  std::filesystem::create_directory(dir / "ro");
  // The other user must be able to enter the directory and read the database, so that the only
  // thing left to refuse is the write into ro, which has no write bit for anyone.
  chmod(dir.path().c_str(), 0755);
  chmod((dir / "people.db").c_str(), 0644);
  chmod((dir / "ro").c_str(), 0555);
  auto r = Corvella(dir, "export people.db --format csv -o ro/o.csv", user.prefix);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "corvella: ro/o.csv: Permission denied\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "ro"));
}

// A destination that is a pipe (or a device) is refused and left as it is:
// the finished file would be renamed over it.
TEST(BatchExport, ADestinationThatIsNoRegularFileIsRefusedAndKept) {
  ScratchDir dir;
  MakePeople(dir);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  // Opening a pipe for writing waits until a reader appears, so a program that opened it before
  // checking its type would hang here.
  for (const char* args : {"export people.db --format csv -o pipe", "sqlite people.db pipe"}) {
    SCOPED_TRACE(args);
    auto r = Corvella(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "corvella: pipe: not a regular file\n");
    struct stat st {};
    // lstat looks at the name itself. Had a finished file been renamed over the pipe, it would
    // show a regular file.
    ASSERT_EQ(lstat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::vector<std::string> left = Leftovers(dir);
    EXPECT_EQ(left, std::vector<std::string>{"pipe"});
  }
}

TEST(BatchCommands, HelpListsTheCommands) {
  ScratchDir dir;
  auto r = Corvella(dir, "--help");
  EXPECT_EQ(r.status, 0);
  // Only these fragments are fixed; the rest of the help text may change without failing the test.
  for (const char* word : {"corvella export FILE --format FORMAT", "corvella import FILE",
                           "corvella sqlite FILE OUT", "csv|json|corvella|ascii|dbase2|dbase3|dif|merge|tabwright",
                           "--check FILE", "--keys SCRIPT"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
}

}  // namespace
