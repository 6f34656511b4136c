// Sources written by other programs, made in the test: LibreOffice turns a
// CSV the test writes into DIF (and dBASE III when its dBase driver is
// there), python3-dbf writes a dBASE III table with C, N, D, L and M fields
// and a deleted record. Each is read by the reader of its format and the
// records compared with the values the test gave. A peer that is missing
// skips its test, saying why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "exchange/import_fixture.h"

using namespace importtest;

namespace {

bool Runs(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

const char* const kCsv = "NAME,AMOUNT,DUE\nAnn,12.5,1990-03-04\nBob Stone,-3,1988-12-25\nCy,,\n";

// Converts dir/people.csv to the extension with LibreOffice in a profile of
// its own; the file made, or empty.
std::string Convert(const ScratchDir& dir, const std::string& to) {
  dir.Write("people.csv", kCsv);
  std::string cmd = "cd " + testutil::Quote(dir.path()) +
                    " && timeout 180 libreoffice -env:UserInstallation=file://" + dir.path() +
                    "/lo-profile --headless --convert-to " + to + " --outdir out people.csv";
  Runs(cmd);
  std::string ext = to.substr(0, to.find(':'));
  return dir.Read("out/people." + ext);
}

TEST(Peers, LibreOfficeDifAndDbase) {
  if (!Runs("command -v libreoffice")) GTEST_SKIP() << "libreoffice is not installed";
  ScratchDir dir;
  std::string dif = Convert(dir, "dif");
  ASSERT_FALSE(dif.empty()) << "libreoffice made no DIF file";
  {
    fixture::StorageScope storage;
    fixture::TempDbPath path("peer");
    auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kText}, {"C", kText}}, .leaveOpen = true});
    ASSERT_TRUE(ReadInto(ExchangeFormat::kDif, dif, b.layout));
    // Every row of the CSV, its header too; numbers and dates as numeric
    // parts, as LibreOffice writes them.
    EXPECT_EQ(StoredRows(b, {"A", "B", "C"}),
              (Rows{{"NAME", "AMOUNT", "DUE"},
                    {"Ann", "12.5", "1990-03-04"},
                    {"Bob Stone", "-3", "1988-12-25"},
                    {"Cy", "<none>", "<none>"}}));
    ExpectIndexesRebuilt(b);
  }
  std::string dbf = Convert(dir, "dbf");
  if (dbf.empty()) GTEST_SKIP() << "libreoffice could not write dBASE (its dBase driver is missing)";
  fixture::StorageScope storage;
  fixture::TempDbPath path("peer");
  auto b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kNumber}, {"C", kText}}, .leaveOpen = true});
  ASSERT_TRUE(ReadInto(ExchangeFormat::kDbase3, dbf, b.layout));
  Rows rows = StoredRows(b, {"A", "B", "C"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "Ann");
  EXPECT_DOUBLE_EQ(std::atof(rows[0][1].c_str()), 12.5);
  EXPECT_EQ(rows[1][0], "Bob Stone");
  EXPECT_DOUBLE_EQ(std::atof(rows[1][1].c_str()), -3);
}

TEST(Peers, PythonDbfTable) {
  if (!Runs("/usr/bin/python3 -c 'import dbf'")) GTEST_SKIP() << "python3-dbf is not installed";
  ScratchDir dir;
  dir.Write("make.py",
            "import dbf, datetime\n"
            "t = dbf.Table('p3.dbf', 'NAME C(12); AMOUNT N(8,2); DUE D; OK L; NOTE M', dbf_type='db3')\n"
            "t.open(mode=dbf.READ_WRITE)\n"
            "t.append(('Ann', 12.5, datetime.date(1990, 3, 4), True, 'a memo'))\n"
            "t.append(('Gone', 1, None, False, ''))\n"
            "t.append(('Bob Stone', -3, datetime.date(1988, 12, 25), False, 'x'))\n"
            "t.append(('Cy', 0, None, None, ''))\n"
            "dbf.delete(t[1])\n"
            "t.close()\n");
  ASSERT_TRUE(Runs("cd " + testutil::Quote(dir.path()) + " && /usr/bin/python3 make.py"));
  std::string table = dir.Read("p3.dbf");
  ASSERT_FALSE(table.empty());
  fixture::StorageScope storage;
  fixture::TempDbPath path("peer");
  auto b = fixture::Build(path, {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate},
                                            {"Ok", kText}, {"Note", kText}},
                                 .leaveOpen = true});
  ASSERT_TRUE(ReadInto(ExchangeFormat::kDbase3, table, b.layout));
  Rows rows = StoredRows(b, {"Name", "Amount", "Due", "Ok"});
  ASSERT_EQ(rows.size(), 3u) << "the deleted record is skipped";
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Ann", "12.50", "03/04/1990", "T"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Bob Stone", "-3.00", "12/25/1988", "F"}));
  EXPECT_EQ(rows[2][0], "Cy");
  EXPECT_EQ(rows[2][2], "<none>");
  // A memo field gives its reference into the memo file, not the memo.
  std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
  EXPECT_NE(ValueOf(ids[0], b.field["Note"]), "a memo");
  ExpectIndexesRebuilt(b);
}

}  // namespace
