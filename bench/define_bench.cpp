// Field changes on a file that holds records, against SQLite: N records of
// five fields (a text of 3 to 8 words, a number, a date, a time, a short
// text), then the number field retyped to Date (every value that is not a
// valid date removed, the field's index rebuilt for dates) and the first
// text field deleted (its values, its index and its definition removed).
// SQLite gets the same rows in a table with an index on each column, then an
// UPDATE that clears the values that are not dates, a rebuild of that
// column's index, and ALTER TABLE ... DROP COLUMN. Both times are printed
// with their ratio and the peak memory; the engine's file is checked.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dictionary/defsubs.h"
#include "dictionary/fields.h"
#include "values/num.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"

#include "bench_rows.h"
#include "bench_util.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;
using bench::Options;
using bench::PeakKiB;

class EnterKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

struct Row {
  std::string text, number, date, time, code;
};

// The number field holds a date in one row of four, so that the retype
// keeps a quarter of the values.
std::vector<Row> MakeRows(const Options& o) {
  bench::RowDraw draw(o.seed);
  auto pick = [&](int n) { return draw.Pick(n); };
  std::vector<Row> rows(size_t(o.count));
  for (Row& r : rows) {
    r.text = draw.Text(3, 6);
    r.date = draw.Date();
    if (pick(4) == 0) r.number = DateText(1990 + pick(20), 1 + pick(12), 1 + pick(28));
    else r.number = std::to_string(pick(1000000) - 10000) + "." + std::to_string(pick(100));
    r.time = draw.Time();
    r.code = draw.Code();
  }
  return rows;
}

struct Result {
  double retypeMs = 0, deleteMs = 0;
  long builtKiB = 0;  // peak memory once the records are built
  long kept = 0;
  bool ok = true;
  std::string note;
};

Result RunEngine(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  Result r;
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  std::string fids[5];
  bool built = WithCatchPoint([&] {
    const char* names[5] = {"Words", "Amount", "Day", "Hour", "Code"};
    const int types[5] = {1, 2, 3, 10, 1};
    for (int f = 0; f < 5; ++f) fids[f] = CreateField(kDbHandle, names[f], types[f]);
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    for (const Row& row : rows) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      const std::string* values[5] = {&row.text, &row.number, &row.date, &row.time, &row.code};
      for (int f = 0; f < 5; ++f) hbPut(records, rid + fids[f], *values[f]);
      IndexRecord(kDbHandle, rid);
    }
  });
  if (!built) Fail("cannot build the records");
  hbFlushAll();
  r.builtKiB = PeakKiB();
  bool done = false;
  r.retypeMs = Millis([&] {
    done = WithCatchPoint([&] { RetypeField(kDbHandle, fids[1], Code(FieldType::Date), true); });
    hbFlushAll();
  });
  if (!done) Fail("the retype did not finish");
  r.deleteMs = Millis([&] {
    done = WithCatchPoint([&] { DeleteField(kDbHandle, fids[0]); });
    hbFlushAll();
  });
  if (!done) Fail("the delete did not finish");
  WithCatchPoint([&] {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    std::string rid;
    while (hbNextKey(records, 255, rid)) {
      if (hbExists(kDbHandle, kp::Record(rid) + fids[1])) ++r.kept;
      if (hbExists(kDbHandle, kp::Record(rid) + fids[0])) r.ok = false;
    }
  });
  if (!r.ok) r.note = "a value of the deleted field is left";
  hbClose(kDbHandle);
  if (o.check) {
    std::vector<std::string> problems = CheckFile(file);
    if (!problems.empty()) {
      r.ok = false;
      r.note += "integrity check: " + problems.front();
    }
  }
  unlink(file.c_str());
  return r;
}

// SQLite has no date type: a value is a date when it reads as one by the
// engine's own rule, given to SQLite as a function.
void IsDateFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const unsigned char* t = sqlite3_value_text(argv[0]);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  sqlite3_result_int(ctx, !s.empty() && IsValidDate(s, false));
}

Result RunSqlite(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  Result r;
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  sqlite3_create_function(db, "isdate", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, IsDateFn,
                          nullptr, nullptr);
  Exec(db, "CREATE TABLE t(txt TEXT, num TEXT, dt TEXT, tm TEXT, code TEXT)");
  for (const char* col : {"txt", "num", "dt", "tm", "code"})
    Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?)");
  Exec(db, "BEGIN");
  for (const Row& row : rows) {
    const std::string* values[5] = {&row.text, &row.number, &row.date, &row.time, &row.code};
    for (int f = 0; f < 5; ++f)
      sqlite3_bind_text(ins, f + 1, values[f]->data(), int(values[f]->size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  r.retypeMs = Millis([&] {
    Exec(db, "BEGIN");
    Exec(db, "UPDATE t SET num = NULL WHERE num IS NOT NULL AND NOT isdate(num)");
    Exec(db, "REINDEX t_num");
    Exec(db, "COMMIT");
  });
  r.deleteMs = Millis([&] {
    Exec(db, "DROP INDEX t_txt");
    Exec(db, "ALTER TABLE t DROP COLUMN txt");
  });
  sqlite3_stmt* count = bench::Prepare(db, "SELECT count(num) FROM t");
  if (sqlite3_step(count) == SQLITE_ROW) r.kept = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(db);
  unlink(file.c_str());
  return r;
}

void Usage() {
  std::puts(
      "define_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--engine-only]\n"
      "             [--sqlite-only] [--no-check]\n"
      "  N records of five fields (default 100000); the number field retyped to Date,\n"
      "  then the text field deleted; the engine's cache has --buffers blocks of 512\n"
      "  bytes (default 4096) and SQLite a cache of the same size.");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "define_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  EnterKeys keys;
  SetKeySource(&keys);
  if (o.engine) hbInit();
  std::vector<Row> rows = MakeRows(o);
  const std::string base = o.dir + "/define_bench_" + std::to_string(getpid());
  std::printf("%d records of five fields, cache %d x 512 bytes (%d KiB), %ld cores\n", o.count,
              o.buffers, o.buffers / 2, sysconf(_SC_NPROCESSORS_ONLN));
  Result e, s;
  if (o.engine) e = RunEngine(o, rows, base + ".db");
  long peakAfterEngine = PeakKiB();
  if (o.sqlite) s = RunSqlite(o, rows, base + ".sqlite");
  std::printf("%-28s %12s %12s %8s\n", "step", "engine ms", "sqlite ms", "ratio");
  auto line = [&](const char* step, double em, double sm) {
    char ratio[16] = "-";
    if (o.engine && o.sqlite && sm > 0) std::snprintf(ratio, sizeof ratio, "%.2f", em / sm);
    std::printf("%-28s %12.1f %12.1f %8s\n", step, em, sm, ratio);
  };
  line("retype Number to Date", e.retypeMs, s.retypeMs);
  line("delete the text field", e.deleteMs, s.deleteMs);
  std::printf("values kept as dates: engine %ld, sqlite %ld\n", e.kept, s.kept);
  std::printf("peak memory: %ld KiB with the records built, %ld KiB after the engine run, %ld KiB at the end\n",
              e.builtKiB, peakAfterEngine, PeakKiB());
  bool ok = e.ok && s.ok && (!o.engine || !o.sqlite || e.kept == s.kept);
  if (!e.note.empty()) std::printf("engine: %s\n", e.note.c_str());
  if (!ok) std::printf("FAILED\n");
  return ok ? 0 : 1;
}
