// Export benchmark: N records of five fields (two texts, two numbers, a
// date) sorted on two levels (City, then Name), exported in sort order
// through the output layout to ASCII and to dBASE III/IV, against SQLite
// writing the same rows in the same order (ORDER BY on the two columns, a
// prepared statement and fprintf) to a CSV file.
//
//   build-bench/bench/export_bench [--count N] [--buffers N] [--dir DIR]
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "bench_util.h"
#include "peak_mem.h"
#include "dictionary/fields.h"
#include "dictionary/sortorder.h"
#include "exchange/exportjob.h"
#include "output/fieldlayouts.h"
#include "output/layoutset.h"
#include "platform/catchpoint.h"
#include "records/navrecs.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"

namespace {

using bench::Fail;
using bench::Millis;
using bench::Options;

// Builds a sorted engine file and times two exports from it, then loads the same rows into SQLite
// and times a CSV written in the same order. BuildEngine leaves the file open on kDbHandle, and
// both calls of RunExportTo work through that handle until main closes it. Each side makes its own
// Rows from the same options, which is what makes the data equal. Loading and ordering stay
// outside the timed part on both sides, and a PhasePeak brackets each timed part to give its
// memory use.
void Usage() {
  std::fputs("usage: export_bench [--count N] [--buffers N] [--dir DIR] [--engine-only|--sqlite-only]\n",
             stderr);
}

// Stands in for the keyboard so that the run needs nobody at it. Polling finds no key waiting, and
// a read that would block gets Enter at once.
class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Enter; }
  KeyCode Peek() override { return key::None; }
};

struct Row {
  std::string name, city, amount, qty, date;
};

// The rows made again from the seed on each side, so that the process holds
// none of them while the exports run.
class Rows {
 public:
  explicit Rows(const Options& o) : rng(o.seed), left_(o.count) {}
  // Returns false once the count is used up and then leaves out as it was. The draws follow one
  // sequence, so the calls must keep their order for both sides to see equal rows.
  bool Next(Row& out) {
    if (left_ <= 0) return false;
    --left_;
    Row r;
    r.name = "Name" + std::to_string(rng() % 1000000);
    r.city = "City" + std::to_string(rng() % 500);
    // The part after the point has no leading zero: draws of 123 and 7 give "123.7", which the CSV
    // writes as 123.70.
    r.amount = std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100);
    r.qty = std::to_string(rng() % 1000);
    // Days stop at 28, so the date is valid in every month. The years run from 1950 to 2019.
    r.date = std::to_string(1 + rng() % 12) + "/" + std::to_string(1 + rng() % 28) + "/" +
             std::to_string(1950 + rng() % 70);
    out = std::move(r);
    return true;
  }

 private:
  std::mt19937 rng;
  int left_;
};

void BuildEngine(const Options& o, const std::string& file) {
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  bool built = WithCatchPoint([&] {
    std::string name = CreateField(kDbHandle, "Name", 1);
    std::string city = CreateField(kDbHandle, "City", 1);
    std::string amount = CreateField(kDbHandle, "Amount", 2);
    std::string qty = CreateField(kDbHandle, "Qty", 2);
    std::string date = CreateField(kDbHandle, "When", 3);
    PlaceNewFields(kDbHandle, {name, city, amount, qty, date});
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    uint32_t n = 0;
    Rows rows(o);
    for (Row row; rows.Next(row);) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      hbPut(records, rid + name, row.name);
      hbPut(records, rid + city, row.city);
      hbPut(records, rid + amount, row.amount);
      hbPut(records, rid + qty, row.qty);
      hbPut(records, rid + date, row.date);
      IndexRecord(kDbHandle, rid);
      // n is raised before the test, so a commit follows each full batch and not the first record.
      // The same n is the record count stored after the loop.
      if (++n % kRecordsPerCommit == 0) hbCommit();
    }
    StoreRecordCount(kDbHandle, n);
    // The order of these two calls sets the order of the levels, City before Name, to match ORDER
    // BY city, name on the SQLite side.
    AppendSortLevel(kDbHandle, {.type = 1, .fieldId = city});
    AppendSortLevel(kDbHandle, {.type = 1, .fieldId = name});
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortTree)));
    // The group of all records is handed to the sort in place of a found set, since the export
    // covers every record.
    GroupHandle all;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), all.id());
    if (SortFoundSet(kDbHandle, all) != 1) Fail("the sort did not finish");
  });
  if (!built) Fail("cannot build the records");
  // Flushing here keeps writes left over from the build out of the first export's time.
  hbFlushAll();
}

double RunExportTo(ExchangeFormat format, const std::string& out, bench::PhasePeak& mem) {
  std::string layout = CurrentLayoutId(kDbHandle);
  // The format and destination are stored in the file under the current layout, so they must be
  // written before RunExport is called with that layout. The second export replaces the settings
  // of the first.
  WriteExportType(kDbHandle, layout, format);
  WriteExportDestination(kDbHandle, layout, out);
  unlink(out.c_str());
  ReportHost host;
  // Declared outside the lambdas so that the outcome can be tested after the timing. A failure
  // inside the catch point does not leave this function by itself; the test of completed below
  // reports it.
  ExportOutcome r;
  mem.Begin();
  double ms = Millis([&] {
    WithCatchPoint([&] {
      r = RunExport(false, LayoutRef{kDbHandle, layout},
                    ReportSet{kDbHandle, kp::Top(kp::kRecords), "", true}, host);
    });
  });
  mem.End();
  if (!r.completed) Fail(("the export did not finish: " + r.note).c_str());
  return ms;
}

double RunSqlite(const Options& o, const std::string& file, const std::string& out,
                 bench::PhasePeak& mem) {
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  bench::Exec(db, "CREATE TABLE t(name TEXT, city TEXT, amount REAL, qty REAL, d TEXT)");
  bench::Exec(db, "BEGIN");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?,?,?,?,?)");
  Rows rows(o);
  for (Row r; rows.Next(r);) {
    // The length -1 makes SQLite read up to the zero byte, and SQLITE_STATIC makes it use the
    // string in place. r must therefore stay unchanged until the step, and the next row is drawn
    // after the reset.
    sqlite3_bind_text(ins, 1, r.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, r.city.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(ins, 3, std::stod(r.amount));
    sqlite3_bind_double(ins, 4, std::stod(r.qty));
    sqlite3_bind_text(ins, 5, r.date.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  bench::Exec(db, "COMMIT");
  // The index has the columns of the ORDER BY, so SQLite can read the rows in order without
  // sorting them in the timed part. The engine's sort is likewise done before its exports.
  bench::Exec(db, "CREATE INDEX t_order ON t(city, name)");
  mem.Begin();
  double ms = Millis([&] {
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f) Fail("cannot write the CSV file");
    sqlite3_stmt* sel = bench::Prepare(db, "SELECT name, city, amount, qty, d FROM t ORDER BY city, name");
    while (sqlite3_step(sel) == SQLITE_ROW)
      std::fprintf(f, "\"%s\",\"%s\",%.2f,%.2f,\"%s\"\r\n", sqlite3_column_text(sel, 0),
                   sqlite3_column_text(sel, 1), sqlite3_column_double(sel, 2),
                   sqlite3_column_double(sel, 3), sqlite3_column_text(sel, 4));
    // The statement is finalized before the database is closed, because sqlite3_close refuses
    // while a statement is open.
    sqlite3_finalize(sel);
    std::fclose(f);
  });
  mem.End();
  sqlite3_close(db);
  unlink(file.c_str());
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "export_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  NoKeys keys;
  SetKeySource(&keys);
  WireLayers();
  hbInit();
  const std::string base = o.dir + "/export_bench_" + std::to_string(getpid());
  std::printf("records: %d, cores: %ld, cache buffers: %d\n", o.count, sysconf(_SC_NPROCESSORS_ONLN),
              o.buffers);
  if (o.engine) {
    BuildEngine(o, base + ".db");
    // Taken after the build, so that the growth caused by the exports can be told from what the
    // build had already used.
    long before = bench::PeakKiB();
    bench::PhasePeak asciiMem, dbfMem;
    double ascii = RunExportTo(ExchangeFormat::kAscii, base + ".asc", asciiMem);
    double dbf = RunExportTo(ExchangeFormat::kDbase3, base + ".dbf", dbfMem);
    std::printf("engine ASCII export:     %9.1f ms  %lld bytes\n", ascii, bench::FileBytes(base + ".asc"));
    std::printf("engine dBASE III export: %9.1f ms  %lld bytes\n", dbf, bench::FileBytes(base + ".dbf"));
    // Two cache blocks of 512 bytes make one KiB, so 4096 buffers are shown as 2048 KiB.
    std::printf("peak memory: %ld KiB (%ld KiB before the exports; cache %d KiB)\n", bench::PeakKiB(),
                before, o.buffers / 2);
    // The process peak covers everything run so far, so each export also has its own figures. They
    // are printed when the peak could be reset for that phase.
    for (auto [what, m] : {std::pair{"ASCII", &asciiMem}, std::pair{"dBASE III", &dbfMem}})
      if (m->reset)
        std::printf("engine %s export: resident %ld KiB before, peak %ld KiB (+%ld KiB)\n", what,
                    m->beforeKiB, m->peakKiB, m->peakKiB - m->beforeKiB);
    hbClose(kDbHandle);
    unlink((base + ".db").c_str());
    unlink((base + ".db-journal").c_str());
    unlink((base + ".asc").c_str());
    unlink((base + ".dbf").c_str());
  }
  if (o.sqlite) {
    bench::PhasePeak mem;
    double ms = RunSqlite(o, base + ".sqlite", base + ".csv", mem);
    std::printf("SQLite CSV (ORDER BY city, name): %9.1f ms  %lld bytes\n", ms, bench::FileBytes(base + ".csv"));
    if (mem.reset)
      std::printf("SQLite CSV: resident %ld KiB before, peak %ld KiB (+%ld KiB)\n", mem.beforeKiB, mem.peakKiB,
                  mem.peakKiB - mem.beforeKiB);
    unlink((base + ".csv").c_str());
  }
  return 0;
}
