// Command-line export and import benchmark: `corvella export --format csv`
// of a file of N records (a text of 1 to 4 words, a number, a date, a time,
// a short text, all on the layout) against `sqlite3 -csv` of the same rows;
// `corvella import --format csv --header` of that same CSV into an empty
// file with the same fields (each field indexed) against `sqlite3 .import`
// of it into an empty table followed by CREATE INDEX on every column, both
// with a rollback journal at synchronous NORMAL; and `corvella sqlite` of
// the file. Both programs run as subprocesses, so that start-up, reading
// and writing the files count for both. Each time is min / median / max of
// --runs runs.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "output/fieldlayouts.h"
#include "output/layoutset.h"
#include "platform/catchpoint.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"
#include "values/num.h"

#include "bench_util.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;

struct Options {
  int records = 100000;
  int runs = 5;
  unsigned seed = 1;
  std::string dir = "/tmp";
  bool keep = false;  // keep the files (to look at them or time parts by hand)
};

void Usage() {
  std::fputs(
      "usage: batch_bench [--records N] [--runs R] [--seed S] [--dir DIR]\n"
      "  --records N  records in the file (default 100000)\n"
      "  --runs R     runs of each timing: min / median / max (default 5)\n"
      "  --dir DIR    where the files are made (default /tmp)\n"
      "  --keep       keep the files\n",
      stderr);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--records") o.records = std::max(1, std::atoi(next().c_str()));
    else if (a == "--runs") o.runs = std::max(1, std::atoi(next().c_str()));
    else if (a == "--seed") o.seed = unsigned(std::strtoul(next().c_str(), nullptr, 10));
    else if (a == "--dir") o.dir = next();
    else if (a == "--keep") o.keep = true;
    else {
      Usage();
      std::exit(a == "--help" ? 0 : 2);
    }
  }
  return o;
}

struct Row {
  std::string text, number, date, time, code;
};

std::vector<Row> MakeRows(const Options& o) {
  std::mt19937 rng(o.seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w(3 + pick(7), 'a');
    for (char& c : w) c = char('a' + pick(26));
    words.push_back(w);
  }
  std::vector<Row> rows(size_t(o.records));
  for (Row& r : rows) {
    for (int i = 0, n = 1 + pick(4); i < n; ++i) r.text += (i ? " " : "") + words[size_t(pick(5000))];
    long cents = long(rng() % 10000000) - 1000000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                  std::labs(cents) % 100);
    r.number = buf;
    int year = 1950 + pick(80), month = 1 + pick(12), day = 1 + pick(DaysInMonth(year, month));
    r.date = DateText(year, month, day);
    r.time = TimeText(pick(24), pick(60), pick(60));
    r.code.resize(4 + pick(5));
    for (char& c : r.code) c = char('A' + pick(26));
  }
  return rows;
}

void BuildFile(const std::vector<Row>& rows, const std::string& file) {
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  bool ok = WithCatchPoint([&] {
    const char* names[5] = {"Name", "Amount", "Born", "Start", "Code"};
    const int types[5] = {1, 2, 3, 10, 1};
    std::vector<std::string> fids;
    for (int f = 0; f < 5; ++f) fids.push_back(CreateField(kDbHandle, names[f], types[f]));
    CurrentLayoutId(kDbHandle);
    PlaceNewFields(kDbHandle, fids);
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    long n = 0;
    for (const Row& row : rows) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      const std::string* values[5] = {&row.text, &row.number, &row.date, &row.time, &row.code};
      for (int f = 0; f < 5; ++f) hbPut(records, rid + fids[f], *values[f]);
      IndexRecord(kDbHandle, rid);
      if (++n % kRecordsPerCommit == 0) hbCommit();
    }
    std::string count(4, '\0');
    for (int i = 0; i < 4; ++i) count[i] = char((rows.size() >> (8 * i)) & 0xFF);
    hbPut(kDbHandle, kp::Setting(kp::kRecordCount), count);
  });
  if (!ok) Fail("the file could not be built");
  hbClose(kDbHandle);
}

void BuildSqlite(const std::vector<Row>& rows, const std::string& file) {
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot create the SQLite file");
  Exec(db, "CREATE TABLE t (Name TEXT, Amount REAL, Born TEXT, Start TEXT, Code TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)");
  for (const Row& r : rows) {
    const std::string* v[5] = {&r.text, &r.number, &r.date, &r.time, &r.code};
    for (int i = 0; i < 5; ++i)
      if (i == 1) sqlite3_bind_double(ins, 2, std::strtod(r.number.c_str(), nullptr));
      else sqlite3_bind_text(ins, i + 1, v[i]->c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

struct Times {
  double min = 0, median = 0, max = 0;
};

// Runs cmd runs times; each run first runs setup (untimed).
Times Measure(int runs, const std::string& cmd, const std::string& setup = "") {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    if (!setup.empty() && std::system(setup.c_str()) != 0) Fail(("failed: " + setup).c_str());
    int status = 0;
    ms.push_back(Millis([&] { status = std::system(cmd.c_str()); }));
    if (status != 0) Fail(("failed: " + cmd).c_str());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

void Show(const char* what, const Times& ours, const Times* theirs, const char* peer) {
  std::printf("%-12s corvella %8.1f / %8.1f / %8.1f ms", what, ours.min, ours.median, ours.max);
  if (theirs)
    std::printf("   %s %8.1f / %8.1f / %8.1f ms   ratio %.2f", peer, theirs->min, theirs->median,
                theirs->max, ours.median / theirs->median);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "batch_bench";
  Options o = Parse(argc, argv);
  hbInit();
  std::vector<Row> rows = MakeRows(o);
  std::string stem = o.dir + "/batch_bench_" + std::to_string(getpid());
  std::string file = stem + ".db", lite = stem + ".sqlite";
  BuildFile(rows, file);
  BuildSqlite(rows, lite);
  std::string bin = CORVELLA_BINARY;
  Times ours = Measure(o.runs, bin + " export " + file + " --format csv -o " + stem + ".csv");
  Times theirs = Measure(o.runs, "sqlite3 -csv -header " + lite + " 'select * from t' > " + stem + "-sqlite.csv");

  // Import of the CSV just written into an empty file, against the same CSV
  // into an empty table of SQLite with an index on every column afterwards.
  std::string empty = stem + "-empty.db", into = stem + "-into.db", intoLite = stem + "-into.sqlite";
  BuildFile({}, empty);
  std::string script = stem + "-import.sql";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) Fail("cannot write the import script");
    std::fprintf(f,
                 "PRAGMA journal_mode=DELETE;\nPRAGMA synchronous=NORMAL;\n"
                 "CREATE TABLE t (Name TEXT, Amount REAL, Born TEXT, Start TEXT, Code TEXT);\n"
                 ".import --csv --skip 1 %s.csv t\n"
                 "CREATE INDEX t_name ON t(Name);\nCREATE INDEX t_amount ON t(Amount);\n"
                 "CREATE INDEX t_born ON t(Born);\nCREATE INDEX t_start ON t(Start);\n"
                 "CREATE INDEX t_code ON t(Code);\n",
                 stem.c_str());
    std::fclose(f);
  }
  Times imported = Measure(o.runs, bin + " import " + into + " --format csv --header " + stem + ".csv > /dev/null",
                           "rm -f " + into + "-journal && cp " + empty + " " + into);
  Times importedLite = Measure(o.runs, "sqlite3 " + intoLite + " < " + script + " > /dev/null",
                               "rm -f " + intoLite + " " + intoLite + "-journal");
  Times migrate = Measure(o.runs, bin + " sqlite " + file + " " + stem + "-out.sqlite",
                          "rm -f " + stem + "-out.sqlite");
  std::printf("records %d  file %lld bytes  min / median / max of %d runs\n", o.records,
              bench::FileBytes(file), o.runs);
  Show("export csv", ours, &theirs, "sqlite3 -csv  ");
  Show("import csv", imported, &importedLite, "sqlite3 .import");
  Show("sqlite", migrate, nullptr, "");
  if (o.keep) std::printf("kept %s.*\n", stem.c_str());
  else
    for (const char* ext : {".db", ".sqlite", ".csv", "-sqlite.csv", "-out.sqlite", "-empty.db",
                            "-into.db", "-into.sqlite", "-import.sql"})
      unlink((stem + ext).c_str());
  return 0;
}
