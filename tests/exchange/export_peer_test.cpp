// What Export writes, read back by other programs: dbfread reads both dBASE
// files (names, types, widths, values), LibreOffice converts the dBASE III,
// DIF and ASCII files to CSV cells, gnumeric's ssconvert reads the DIF file.
// A Corvella export opens as a database and passes the whole check. A peer
// that is not installed skips its test with the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "exchange/export_helpers.h"
#include "exchange/exportjob.h"
#include "fixture/dbfixture.h"
#include "fixture/types.h"
#include "shell/run_binary.h"
#include "storage/reccheck.h"

using namespace fixture::types;
using testutil::ScratchDir;

namespace {

const char* const kPython = "/usr/bin/python3";

bool Export(const ScratchDir& dir, ExchangeFormat format, const std::string& name) {
  ExportOutcome r = export_test::Export(dir, format, name);
  EXPECT_EQ(r.note, "");
  return r.completed;
}

// Name (text), Unit price (number, 2 decimals), When (date).
void MakeGoods(const ScratchDir& dir) {
  fixture::Make(dir,
                {.fields = {{"Name", kText}, {"Unit price", kNumber}, {"When", kDate}},
                 .records = {{{"Name", "M\x81ller"}, {"Unit price", "3.14159"}, {"When", "3/4/1990"}},
                             {{"Name", "Say \"hi\""}, {"Unit price", "-12"}},
                             {{"Name", "Zed"}, {"When", "12/25/2005"}}}},
                [](const fixture::Built& b) { export_test::SetFormat(b, "Unit price", 208 + 2); });
}

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HasPython(const std::string& module) {
  return access(kPython, X_OK) == 0 &&
         std::system((std::string(kPython) + " -c 'import " + module + "' 2>/dev/null").c_str()) == 0;
}

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// dbfread's view of a file: one line per field (name, type, length,
// decimals), then one line per record of repr() values.
std::string ReadDbf(const std::string& path) {
  std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
      "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
      "for r in t: print([r[f.name] for f in t.fields])\n";
  return Output(std::string(kPython) + " -c " + testutil::Quote(script) + " " + testutil::Quote(path));
}

TEST(ExportPeers, DbfreadReadsTheDbase3File) {
  if (!HasPython("dbfread")) GTEST_SKIP() << "no python3-dbfread for " << kPython;
  ScratchDir dir;
  MakeGoods(dir);
  ASSERT_TRUE(Export(dir, ExchangeFormat::kDbase3, "goods.dbf"));
  EXPECT_EQ(ReadDbf(dir / "goods.dbf"),
            "NAME C 50 0\n"
            "UNIT_PRICE N 15 2\n"
            "WHEN D 8 0\n"
            "['Müller', 3.14, datetime.date(1990, 3, 4)]\n"
            "['Say \"hi\"', -12.0, None]\n"
            "['Zed', None, datetime.date(2005, 12, 25)]\n");
}

TEST(ExportPeers, PythonDbfReadsTheDbase2File) {
  if (!HasPython("dbf")) GTEST_SKIP() << "no python3-dbf for " << kPython;
  ScratchDir dir;
  MakeGoods(dir);
  ASSERT_TRUE(Export(dir, ExchangeFormat::kDbase2, "goods.dbf"));
  std::string script =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1], codepage='cp437')\n"
      "t.open()\n"
      "print(t.structure())\n"
      "for r in t: print([str(v).rstrip() for v in r])\n";
  std::string out = Output(std::string(kPython) + " -c " + testutil::Quote(script) + " " +
                           testutil::Quote(dir / "goods.dbf"));
  // Neither python3-dbf nor dbfread reads version 2 tables; the unit tests
  // of the writer hold its bytes instead.
  if (out.find("not supported") != std::string::npos || out.find("Unsupported") != std::string::npos)
    GTEST_SKIP() << "the installed python3-dbf reads no dBASE II tables: " << out;
  EXPECT_NE(out.find("Müller"), std::string::npos) << out;
}

TEST(ExportPeers, LibreOfficeAndSsconvertReadTheCells) {
  if (!OnPath("libreoffice")) GTEST_SKIP() << "no libreoffice";
  ScratchDir dir;
  MakeGoods(dir);
  ASSERT_TRUE(Export(dir, ExchangeFormat::kDbase3, "table.dbf"));
  // The text formats in UTF-8, as today's spreadsheets read them.
  setenv("CORVELLA_EXPORT_UTF8", "1", 1);
  bool dif = Export(dir, ExchangeFormat::kDif, "cells.dif");
  bool ascii = Export(dir, ExchangeFormat::kAscii, "text.asc");
  unsetenv("CORVELLA_EXPORT_UTF8");
  ASSERT_TRUE(dif && ascii);
  EXPECT_EQ(dir.Read("text.asc").substr(0, 9), "\"M\xc3\xbcller\"");
  const std::string profile = "-env:UserInstallation=file://" + dir.path() + "/lo-profile";
  const std::string lo = "cd " + testutil::Quote(dir.path()) + " && libreoffice --headless " +
                         testutil::Quote(profile) +
                         " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir out ";
  Output(lo + "table.dbf");
  Output(lo + "--infilter=DIF:76 cells.dif");
  Output(lo + "'--infilter=Text - txt - csv (StarCalc):44,34,76' text.asc");
  // The same cells from all three; LibreOffice shows the dates it recognises
  // in its own form, and the dBASE file's first row names the fields.
  EXPECT_EQ(dir.Read("out/table.csv"),
            "\"NAME,C,50\",\"UNIT_PRICE,N,15,2\",\"WHEN,D\"\n"
            "M\xc3\xbcller,3.14,03/04/90\n\"Say \"\"hi\"\"\",-12.00,\nZed,,12/25/05\n");
  EXPECT_EQ(dir.Read("out/cells.csv"), "M\xc3\xbcller,3.14,3/4/1990\nSay 'hi',-12,\nZed,,12/25/2005\n");
  EXPECT_EQ(dir.Read("out/text.csv"), "M\xc3\xbcller,3.14,03/04/90\nSay 'hi',-12,\nZed,,12/25/05\n");
  if (!OnPath("ssconvert")) GTEST_SKIP() << "no ssconvert for the DIF file";
  Output("cd " + testutil::Quote(dir.path()) + " && ssconvert cells.dif gnumeric.csv");
  // gnumeric takes the file for Latin-1 and keeps the binary fraction.
  std::string g = dir.Read("gnumeric.csv");
  EXPECT_NE(g.find("\n\"Say 'hi'\",-12,\nZed,,2005/12/25\n"), std::string::npos) << g;
  EXPECT_EQ(g.find("3.14"), 10u) << g;
}

TEST(ExportPeers, CorvellaExportOpensAndPassesTheCheck) {
  ScratchDir dir;
  MakeGoods(dir);
  ASSERT_TRUE(Export(dir, ExchangeFormat::kCorvella, "copy.crv"));
  std::vector<std::string> problems = CheckDatabaseFile(dir / "copy.crv");
  EXPECT_TRUE(problems.empty()) << problems.front();
  auto r = testutil::RunKeys(dir, "<dump><PgDn><dump><PgDn><dump>", "copy.crv");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 3u) << r.out;
  EXPECT_NE(r.out.find("Müller"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Zed"), std::string::npos) << r.out;
  fixture::StorageScope storage;
  ASSERT_TRUE(dbOpen(kDbHandle, dir / "copy.crv"));
  std::string count;
  ASSERT_TRUE(hbGet(kDbHandle, kp::Setting(kp::kRecordCount), 255, count));
  EXPECT_EQ(count, std::string("\x03\0\0\0", 4));
}

}  // namespace
