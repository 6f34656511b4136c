// The integrity check on a file of N records of five indexed fields (a text
// of 1 to 4 words, a number, a date, a time, a short text), with its record
// count, a found set of every record and the sort tree on two levels: the
// check of the tree alone, the whole check with the record layer, and, as
// the measure the record layer is held to, one full walk of the records and
// the indexes through the engine (every member of (5) and every index entry
// of (1) read with hbNext). SQLite runs PRAGMA integrity_check on the same
// rows in a table with an index on each column. Each time is the best of
// --runs runs; the core count and the peak memory are printed with them.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"
#include "storage/reccheck.h"
#include "storage/storageui.h"
#include "values/num.h"

#include "bench_rows.h"
#include "bench_util.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;

// Makes rows from a seed, writes them through the engine into a closed file, and then times passes
// that each take the file by its path. The rows drawn in main feed both BuildFile and SqliteCheck,
// so both sides hold the same data. WalkRecordsAndIndexes opens and closes the shared handle
// kDbHandle on each run, which is why BuildFile must have closed it first. Best reduces the runs
// of a pass to one time, and main sets these times against each other.
struct Options {
  int records = 100000;
  int runs = 3;
  unsigned seed = 1;
  std::string dir = "/tmp";
  bool sqlite = true;
  bool keep = false;
  std::string file;  // a file kept by an earlier run (same --records and --seed)
};

void Usage() {
  std::fputs(
      "usage: check_bench [--records N] [--runs R] [--seed S] [--dir DIR] [--engine-only] [--keep]\n"
      "  --records N    records in the file (default 100000)\n"
      "  --runs R       runs of each timing; the best is shown (default 3)\n"
      "  --engine-only  leave SQLite out\n"
      "  --keep         keep the database file\n"
      "  --file PATH    check PATH, kept by an earlier run, instead of building a file\n",
      stderr);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the value that follows an option and moves i past it, so that the loop does not read
    // the value as an option. A missing value prints the usage and exits with 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    // atoi gives 0 for text that is not a number, and max lifts that to 1, so "--records abc"
    // means one record. The same floor on --runs means Best has at least one time to return.
    if (a == "--records") o.records = std::max(1, std::atoi(next().c_str()));
    else if (a == "--runs") o.runs = std::max(1, std::atoi(next().c_str()));
    else if (a == "--seed") o.seed = unsigned(std::strtoul(next().c_str(), nullptr, 10));
    else if (a == "--dir") o.dir = next();
    else if (a == "--engine-only") o.sqlite = false;
    else if (a == "--keep") o.keep = true;
    else if (a == "--file") o.file = next();
    else {
      Usage();
      std::exit(a == "--help" ? 0 : 2);
    }
  }
  return o;
}

// The number is held twice: as text for the engine and as a double in value, which SqliteCheck
// binds to its REAL column.
struct Row {
  std::string text, number, date, time, code;
  double value = 0;
};

std::vector<Row> MakeRows(const Options& o) {
  bench::RowDraw draw(o.seed);
  std::vector<Row> rows(size_t(o.records));
  for (Row& r : rows) {
    // The order of these draws is part of what a seed means. Moving one changes the rows, and a
    // file kept by an earlier run would no longer match the rows given to SQLite.
    r.text = draw.Text(1, 4);
    r.number = draw.Amount(r.value);
    r.date = draw.Date();
    r.time = draw.Time();
    r.code = draw.Code();
  }
  return rows;
}

std::string C1(int b) { return Comp(uint8_t(b)); }

// Builds the file as the record screens leave it: fields, records indexed,
// the count, the found set and the sort tree.
void BuildFile(const std::vector<Row>& rows, const std::string& file) {
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  const int types[5] = {1, 2, 3, 10, 1};
  std::string fids[5];
  bool ok = WithCatchPoint([&] {
    GroupHandle dict;
    fpOpenGroup(kDbHandle, kp::Dictionary(), dict.id());
    for (int f = 0; f < 5; ++f) {
      dbNextId(dict, 10, fids[f]);
      // The type is stored as one raw byte, so type 10 becomes the byte 0x0A and not the two
      // digits "10".
      hbPut(kDbHandle, kp::FieldMember(fids[f], kp::kFieldType), std::string(1, char(types[f])));
      hbPutEmpty(kDbHandle, Afresh(kp::FieldIndex(fids[f])));
    }
    dict.Close();
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
    // A sort level is two raw bytes, the field id padded with zero bytes to five, and one more
    // zero byte: an id of 2 bytes gives 2 + 2 + 3 + 1 = 8 bytes. An id longer than 5 would make
    // the unsigned subtraction wrap round.
    hbPut(kDbHandle, kp::SortLevel(1),
          std::string{1, 1} + fids[0] + std::string(5 - fids[0].size(), '\0') + '\0');
    hbPut(kDbHandle, kp::SortLevel(2),
          std::string{2, 2} + fids[1] + std::string(5 - fids[1].size(), '\0') + '\0');
    GroupHandle records, found;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    fpOpenGroup(kDbHandle, kp::Top(kp::kFoundSet), found.id());
    for (const Row& row : rows) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      const std::string* values[5] = {&row.text, &row.number, &row.date, &row.time, &row.code};
      for (int f = 0; f < 5; ++f) hbPut(records, rid + fids[f], *values[f]);
      IndexRecord(kDbHandle, rid);
      hbPutEmpty(found, rid);
    }
    std::string count(4, '\0');
    // The count is stored in four bytes, lowest first: 100000 is 0x186A0 and becomes A0 86 01 00.
    for (int i = 0; i < 4; ++i) count[i] = char((rows.size() >> (8 * i)) & 0xFF);
    hbPut(kDbHandle, kp::Setting(kp::kRecordCount), count);
    // The sort comes last because it works from the found set filled in the loop above and from
    // the two sort levels already written.
    if (SortFoundSet(kDbHandle, found) != 1) Fail("the sort did not finish");
  });
  if (!ok) Fail("the file could not be built (too many records for one file?)");
  hbClose(kDbHandle);
}

// Every member of the group of h, and of its groups, read once.
long WalkGroup(Handle h, int depth) {
  long n = 0;
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(h, 255, key, 255, value, &kind)) {
    ++n;
    // A group counts as one entry plus what it holds, so a group of three plain members adds 4.
    // The depth limit bounds the recursion: a group met at depth 8 is counted but not entered.
    if (kind == kKindGroup && depth < 8) {
      // The inner group gets a handle of its own, so h keeps its place and the loop goes on with
      // the next member.
      GroupHandle inner;
      fpOpenGroupAtCurrent(h, inner.id());
      n += WalkGroup(inner, depth + 1);
    }
  }
  return n;
}

long WalkRecordsAndIndexes(const std::string& file) {
  long n = 0;
  fpResetIds();
  if (!hbOpen(file, kDbHandle)) Fail("cannot open the database file");
  bool ok = WithCatchPoint([&] {
    for (uint8_t top : {kp::kIndexes, kp::kRecords}) {
      GroupHandle g;
      fpOpenGroup(kDbHandle, kp::Top(top), g.id());
      n += WalkGroup(g, 0);
    }
  });
  // The close comes before the test of ok, so the file is closed whether or not the walk was cut
  // short.
  hbClose(kDbHandle);
  if (!ok) Fail("the walk failed");
  return n;
}

double Best(int runs, const std::function<void()>& work) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    double ms = Millis(work);
    // The first run is taken whatever its time, since the starting 0 would otherwise beat every
    // real one. Times of 12, 9 and 11 ms give 9.
    if (i == 0 || ms < best) best = ms;
  }
  return best;
}

double SqliteCheck(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  Exec(db, "CREATE TABLE t(txt TEXT, num REAL, dt TEXT, tm TEXT, code TEXT)");
  for (const char* col : {"txt", "num", "dt", "tm", "code"})
    Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?)");
  // One transaction holds all the inserts. Without it each insert would commit on its own and the
  // load would take far longer.
  Exec(db, "BEGIN");
  for (const Row& row : rows) {
    // SQLITE_STATIC tells SQLite not to copy the text, so the row must stay unchanged until the
    // step is done. The rows vector outlives the whole loop.
    sqlite3_bind_text(ins, 1, row.text.data(), int(row.text.size()), SQLITE_STATIC);
    sqlite3_bind_double(ins, 2, row.value);
    sqlite3_bind_text(ins, 3, row.date.data(), int(row.date.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 4, row.time.data(), int(row.time.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 5, row.code.data(), int(row.code.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  sqlite3_close(db);
  // The load above is not timed. Each run opens a new connection, so no run starts with the page
  // cache of the one before, and the open and close are part of the time.
  double ms = Best(o.runs, [&] {
    sqlite3* d = nullptr;
    if (sqlite3_open(file.c_str(), &d) != SQLITE_OK) Fail("cannot open the SQLite file");
    sqlite3_stmt* st = bench::Prepare(d, "PRAGMA integrity_check");
    std::string first;
    // A sound database answers with the single row "ok", a damaged one with a row for each
    // problem. The loop reads to the end so that the check is timed whole, and keeps the first row
    // for the test below.
    while (sqlite3_step(st) == SQLITE_ROW)
      if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(d);
    if (first != "ok") Fail("SQLite's integrity check did not say ok");
  });
  if (!o.keep) unlink(file.c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "check_bench";
  Options o = Parse(argc, argv);
  // Both settings replace any value from the caller's environment, and they are made before hbInit
  // starts the engine.
  setenv("CORVELLA_BUFFERS", "4096", 1);
  setenv("CORVELLA_SYNC", "off", 1);
  HeadlessStorageUi ui;
  SetStorageUi(&ui);
  if (!WithCatchPoint([] { hbInit(); })) Fail("cannot start the engine");

  // The rows are drawn even when --file names a kept file, because SqliteCheck still needs them.
  // That is why the same --records and --seed must be given again.
  std::vector<Row> rows = MakeRows(o);
  const std::string file =
      o.file.empty() ? o.dir + "/check_bench_" + std::to_string(getpid()) + ".db" : o.file;
  double buildMs = o.file.empty() ? Millis([&] { BuildFile(rows, file); }) : 0;

  std::vector<std::string> treeProblems, allProblems;
  double treeMs = Best(o.runs, [&] { treeProblems = CheckFile(file); });
  double allMs = Best(o.runs, [&] { allProblems = CheckDatabaseFile(file); });
  long entries = 0;
  double walkMs = Best(o.runs, [&] { entries = WalkRecordsAndIndexes(file); });
  if (!allProblems.empty()) Fail(("the check found a problem: " + allProblems.front()).c_str());

  std::printf("check_bench: %d records of five indexed fields, %lld bytes, built in %.0f ms\n",
              o.records, bench::FileBytes(file), buildMs);
  std::printf("cores: %u; best of %d runs each\n", std::thread::hardware_concurrency(), o.runs);
  std::printf("  check, tree alone                 %9.1f ms\n", treeMs);
  std::printf("  check, tree and record layer      %9.1f ms\n", allMs);
  // The record layer's cost is a difference of two best times. With 40 ms for the tree and 100 ms
  // for the whole check it is 60 ms, and against a walk of 80 ms the ratio below is 0.75, within
  // the target.
  std::printf("  record layer added                %9.1f ms\n", allMs - treeMs);
  std::printf("  walk of (5) and (1) by hbNext      %9.1f ms  (%ld entries)\n", walkMs, entries);
  std::printf("  record layer / walk               %9.2f  (target: at most 1)\n",
              walkMs > 0 ? (allMs - treeMs) / walkMs : 0.0);
  if (o.sqlite) {
    double sq = SqliteCheck(o, rows, o.dir + "/check_bench_" + std::to_string(getpid()) + ".sqlite");
    std::printf("  SQLite PRAGMA integrity_check     %9.1f ms  (whole check / SQLite %.2f)\n", sq,
                sq > 0 ? allMs / sq : 0.0);
  }
  std::printf("  peak memory                       %9ld KiB\n", bench::PeakKiB());
  // A file named with --file is kept even without --keep, since this run did not build it.
  if (o.keep || !o.file.empty()) std::printf("kept %s\n", file.c_str());
  else unlink(file.c_str());
  return 0;
}
