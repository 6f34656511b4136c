// corvella sqlite: the records, their types, the indexes and the side
// tables, read back with the sqlite3 shell.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/batch_test.h"
#include "rules/validrules.h"
#include "storage/keypath.h"

using batchtest::MakePeople;
using batchtest::Corvella;
using batchtest::Shell;
using testutil::ScratchDir;

namespace {

const char* kSqlite = "/usr/bin/sqlite3";

// Shell changes into dir first, so file is a bare name there, and it merges standard error into
// the output, so an SQL error shows in the failure text. A failing status is recorded without
// stopping, and the caller still compares what came back.
std::string Query(const ScratchDir& dir, const std::string& file, const std::string& sql) {
  int status = 0;
  std::string out = Shell(dir, std::string(kSqlite) + " " + file + " " + testutil::Quote(sql), &status);
  EXPECT_EQ(status, 0) << sql << "\n" << out;
  return out;
}

TEST(BatchSqlite, RecordsTypesIndexesAndSideTables) {
  if (access(kSqlite, X_OK) != 0) GTEST_SKIP() << "no " << kSqlite;
  ScratchDir dir;
  // The callback writes through kDbHandle, so the rules are in people.db before MakePeople
  // returns.
  MakePeople(dir, [](const fixture::Built& b) {
    const std::string amount = b.field.at("Amount"), name = b.field.at("Name");
    WriteRuleFlags(kDbHandle, amount, kRuleRange | kRuleMustEnter);
    PutBound(kDbHandle, amount, 2, true, "-10");
    PutBound(kDbHandle, amount, 2, false, "5000");
    WriteRuleFlags(kDbHandle, name, kRuleUnique);
  });
  // Read before the export runs, to show afterwards that exporting leaves the source file as it
  // was, byte for byte.
  std::string before = dir.Read("people.db");
  auto r = Corvella(dir, "sqlite people.db people.sqlite");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(dir.Read("people.db"), before);

  // Typed text arrives converted: "$1,200" as the real 1200.0, "3/04/90" as 1990-03-04, byte 82 as
  // UTF-8 é. Record 3's Notes hold a line break, which replace turns into '|' so that the record
  // stays on one output line.
  EXPECT_EQ(Query(dir, "people.sqlite",
                  "select record_id, Name, Amount, typeof(Amount), Born, Start, "
                  "replace(Notes, char(10), '|') from people order by record_id"),
            "1|Ann|12.5|real|1990-03-04|09:30:00|likes \"tea\", and cake\n"
            "2|Bob|-3.0|real|2005-12-25|13:05:09|\n"
            "3|Cy \xC3\xA9t\xC3\xA9|1200.0|real|||two|lines\n"
            "4|Dee|0.5|real|1931-01-02||\n");
  // The shell prints NULL and empty text alike, so the count is what shows that record 3, which
  // has no Born, holds NULL.
  EXPECT_EQ(Query(dir, "people.sqlite",
                  "select count(*) from people where Born is null; "
                  "select name, type from pragma_table_info('people')"),
            "1\nrecord_id|INTEGER\nName|TEXT\nAmount|REAL\nBorn|TEXT\nStart|TEXT\nNotes|TEXT\n");
  EXPECT_EQ(Query(dir, "people.sqlite",
                  "select name from sqlite_master where type = 'index' order by name"),
            "people_Amount\npeople_Born\npeople_Name\npeople_Notes\npeople_Start\n");
  // Start has position 4 but type 10, so a mix-up of the two columns would show.
  EXPECT_EQ(Query(dir, "people.sqlite",
                  "select position, column_name, name, type, type_name, indexed from fields"),
            "1|Name|Name|1|Text|1\n2|Amount|Amount|2|Number|1\n3|Born|Born|3|Date|1\n"
            "4|Start|Start|10|Time|1\n5|Notes|Notes|1|Text|1\n");
  // Four rows come from two flag words and two bounds; only the bounds carry a value.
  EXPECT_EQ(Query(dir, "people.sqlite", "select field, rule, value from validation"),
            "Name|unique|\nAmount|must enter|\nAmount|range low|-10\nAmount|range high|5000\n");
  // The layout puts the label first and its field second, hence text at items[0] and field at
  // items[1].
  EXPECT_EQ(Query(dir, "people.sqlite",
                  "select is_current, is_output, json_extract(layout, '$.items[1].field'), "
                  "json_extract(layout, '$.items[0].text'), json_valid(layout) from layouts"),
            "1|1|Name|Name|1\n");
  EXPECT_EQ(Query(dir, "people.sqlite", "pragma integrity_check"), "ok\n");
}

TEST(BatchSqlite, BadInputLeavesNoSqliteFile) {
  ScratchDir dir;
  MakePeople(dir, [](const fixture::Built&) {
    // The count now disagrees with the four records, which makes the file damaged. The length 4 is
    // needed because the string would otherwise end at the first zero byte.
    hbPut(kDbHandle, kp::Setting(kp::kRecordCount), std::string("\x07\x00\x00\x00", 4));
  });
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    const char* args;
    int status;
    const char* message;
  } kCases[] = {
      {"sqlite people.db out.sqlite", 1, "corvella: people.db: damaged: "},
      {"sqlite missing.db out.sqlite", 1, "corvella: missing.db: no such file\n"},
      {"sqlite people.db", 2, "corvella: sqlite takes a database file and the SQLite file to write"},
      {"sqlite people.db sub", 1, "corvella: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    auto r = Corvella(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    // Searching backwards from position 0 can match only at the start, so the table needs just the
    // fixed beginning of each message.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The cases share one directory, so a file left by an earlier case would fail the later ones
    // too.
    EXPECT_FALSE(dir.Exists("out.sqlite"));
  }
}

}  // namespace
