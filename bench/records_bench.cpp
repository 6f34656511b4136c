// The record and index store against SQLite on one workload: N records of five
// fields (a text of 3 to 8 words, a number, a date, a time, a short text),
// each stored and indexed; then the found set of all records sorted on two
// levels (the text ascending, the number descending) and walked once in
// sort order with the sorted record cursor. SQLite gets the same rows in a
// table with an index on each column, then writes the rowids ordered by the
// two columns into a table of their own, so that both sides produce the
// order. Both times are printed with their ratio, the size of both files,
// the blocks the sort tree takes per record, the process's peak memory and
// the engine's own heap during the sort apart from the bench's rows. Last the
// short text field is deleted (SQLite: its index and column dropped). When
// the database file reaches its largest size (65,535 blocks) the run says
// how many records were stored and sorted.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "dictionary/cursor.h"
#include "values/num.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"

#include "bench_rows.h"
#include "bench_util.h"

// Live heap bytes of the process and their peak since the last reset, so
// that the engine's own memory during the sort can be told apart from the
// bench's rows.
namespace heap {
long long gLive = 0, gPeak = 0;
inline void Add(void* p) {
  if (!p) return;
  gLive += static_cast<long long>(malloc_usable_size(p));
  if (gLive > gPeak) gPeak = gLive;
}
inline void Sub(void* p) {
  if (p) gLive -= static_cast<long long>(malloc_usable_size(p));
}
inline void ResetPeak() { gPeak = gLive; }
}  // namespace heap

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  heap::Add(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  heap::Sub(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using bench::Exec;
using bench::Fail;
using bench::FileBytes;
using bench::Millis;
using bench::PeakKiB;

using bench::Options;

// The engine runs headless: a full disk is compressed at once and every
// report abandons the operation.

struct Row {
  std::string text, number, date, time, code;
  double value = 0;
};

std::vector<Row> MakeRows(const Options& o) {
  bench::RowDraw draw(o.seed);
  std::vector<Row> rows(size_t(o.count));
  for (Row& r : rows) {
    r.text = draw.Text(3, 6);
    r.number = draw.Amount(r.value);
    r.date = draw.Date();
    r.time = draw.Time();
    r.code = draw.Code();
  }
  return rows;
}

struct Result {
  double storeMs = 0, sortMs = 0, deleteMs = 0;
  double walkMs = 0;  // of sortMs: the walk in sort order
  long long heapBefore = 0, heapPeak = 0;  // engine: live heap before the sort, peak during it
  long stored = 0;   // records stored and indexed
  long sorted = 0;   // records found in the sort tree / rows returned
  long long bytes = 0;
  long long storedBytes = 0;  // after storing and indexing, before the sort
  bool full = false;  // the database file reached its largest size
  bool ok = true;
  std::string note;
};

// ---- the record store -------------------------------------------------------

std::string C1(int b) { return std::string{'\x01', char(b)}; }

// Records in sort order, walked with slot 0 of the sorted record cursor.
long WalkSorted(Handle db) {
  std::string rid;
  long n = 0;
  int breakLevel = 0;
  for (bool more = CursorFirst(db, 0, rid); more; more = CursorNext(0, 0, breakLevel, rid)) ++n;
  CursorClose(0);
  return n;
}

Result RunEngine(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  Result r;
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  const int types[5] = {1, 2, 3, 10, 1};
  std::string fids[5];
  bool setUp = WithCatchPoint([&] {
    GroupHandle dict;
    fpOpenGroup(kDbHandle, C1(3), dict.id());
    for (int f = 0; f < 5; ++f) {
      dbNextId(dict, 10, fids[f]);
      hbPut(kDbHandle, C1(3) + C1(5) + fids[f] + C1(2), std::string(1, char(types[f])));
      hbPutEmpty(kDbHandle, C1(1) + fids[f] + '\0');
    }
    hbPutEmpty(kDbHandle, C1(7) + '\0');
    hbPut(kDbHandle, C1(14) + C1(1), std::string{1, 1} + fids[0] + std::string(5 - fids[0].size(), '\0') + '\0');
    hbPut(kDbHandle, C1(14) + C1(2), std::string{2, 2} + fids[1] + std::string(5 - fids[1].size(), '\0') + '\0');
  });
  if (!setUp) Fail("cannot set up the fields");

  std::vector<std::string> rids;
  r.storeMs = Millis([&] {
    GroupHandle records, found;
    bool done = WithCatchPoint([&] {
      fpOpenGroup(kDbHandle, C1(5), records.id());
      fpOpenGroup(kDbHandle, C1(7), found.id());
      for (const Row& row : rows) {
        std::string rid;
        dbNextId(kDbHandle, 10, rid);
        rids.push_back(rid);
        const std::string* values[5] = {&row.text, &row.number, &row.date, &row.time, &row.code};
        for (int f = 0; f < 5; ++f) hbPut(records, rid + fids[f], *values[f]);
        IndexRecord(kDbHandle, rid);
        hbPutEmpty(found, rid);
        ++r.stored;
        if (o.commitEvery && r.stored % o.commitEvery == 0) hbCommit();
      }
    });
    if (!done) r.full = true;
  });
  if (r.full) {
    // The last record may be stored in part; it stays out of the found set.
    r.note = "the file reached its largest size after " + std::to_string(r.stored) + " records";
  }

  hbFlushAll();
  r.storedBytes = FileBytes(file);

  bool sortedOk = false;
  r.heapBefore = heap::gLive;
  heap::ResetPeak();
  r.sortMs = Millis([&] {
    sortedOk = WithCatchPoint([&] {
      GroupHandle found;
      fpOpenGroup(kDbHandle, C1(7), found.id());
      if (SortFoundSet(kDbHandle, found) != 1) {
        r.ok = false;
        r.note = "the sort did not finish";
      }
      found.Close();
      r.walkMs = Millis([&] { r.sorted = WalkSorted(kDbHandle); });
    });
  });
  r.heapPeak = heap::gPeak;
  if (!sortedOk) WithCatchPoint([&] { r.sorted = WalkSorted(kDbHandle); });
  if (!sortedOk) {
    r.ok = false;
    r.note += r.note.empty() ? "" : "; ";
    r.note += "the file reached its largest size while sorting, with " +
              std::to_string(r.sorted) + " records placed in the sort tree";
  }

  // A field deleted: its value goes from every record, then its index.
  r.deleteMs = Millis([&] {
    bool done = WithCatchPoint([&] {
      GroupHandle records;
      fpOpenGroup(kDbHandle, C1(5), records.id());
      for (const std::string& rid : rids) hbDelete(records, rid + fids[4]);
      hbDelete(kDbHandle, C1(1) + fids[4]);
      hbCommit();
    });
    if (!done) {
      r.ok = false;
      r.note += r.note.empty() ? "" : "; ";
      r.note += "the field delete did not finish";
    }
  });
  hbClose(kDbHandle);
  r.bytes = FileBytes(file);
  if (o.check) {
    std::vector<std::string> problems = CheckFile(file);
    if (!problems.empty()) {
      r.ok = false;
      r.note += "; integrity check: " + problems.front();
    }
  }
  bench::DoneWithFile(o, file);
  return r;
}

// ---- SQLite -----------------------------------------------------------------

Result RunSqlite(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  Result r;
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  bench::SqliteSync(db, o);
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  Exec(db, "CREATE TABLE t(txt TEXT, num REAL, dt TEXT, tm TEXT, code TEXT)");
  for (const char* col : {"txt", "num", "dt", "tm", "code"})
    Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?)", -1, &ins, nullptr) != SQLITE_OK)
    Fail(sqlite3_errmsg(db));
  r.storeMs = Millis([&] {
    Exec(db, "BEGIN");
    for (const Row& row : rows) {
      sqlite3_bind_text(ins, 1, row.text.data(), int(row.text.size()), SQLITE_STATIC);
      sqlite3_bind_double(ins, 2, row.value);
      sqlite3_bind_text(ins, 3, row.date.data(), int(row.date.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, row.time.data(), int(row.time.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 5, row.code.data(), int(row.code.size()), SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(ins);
      ++r.stored;
      if (o.commitEvery && r.stored % o.commitEvery == 0) {
        Exec(db, "COMMIT");
        Exec(db, "BEGIN");
      }
    }
    Exec(db, "COMMIT");
  });
  sqlite3_finalize(ins);
  // The order is written, as the engine writes its sort tree, then read
  // back once in order, as the engine's cursor walks it.
  sqlite3_stmt* sel = nullptr;
  r.sortMs = Millis([&] {
    Exec(db, "BEGIN");
    Exec(db, "CREATE TABLE ord(r INTEGER)");
    Exec(db, "INSERT INTO ord SELECT rowid FROM t ORDER BY txt ASC, num DESC");
    Exec(db, "COMMIT");
    if (sqlite3_prepare_v2(db, "SELECT r FROM ord ORDER BY rowid", -1, &sel, nullptr) != SQLITE_OK)
      Fail(sqlite3_errmsg(db));
    while (sqlite3_step(sel) == SQLITE_ROW) {
      (void)sqlite3_column_int64(sel, 0);
      ++r.sorted;
    }
  });
  sqlite3_finalize(sel);
  r.deleteMs = Millis([&] {
    Exec(db, "DROP INDEX t_code");
    Exec(db, "ALTER TABLE t DROP COLUMN code");
  });
  sqlite3_close(db);
  r.bytes = FileBytes(file);
  unlink(file.c_str());
  return r;
}

void Usage() {
  std::puts(
      "records_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--engine-only]\n"
      "              [--sqlite-only] [--no-check] [--sync off|normal|full]\n"
      "              [--commit-every N] [--keep]\n"
      "  N records of five fields (default 100000), stored, indexed and sorted on two\n"
      "  levels; the engine's cache has --buffers blocks of 512 bytes (default 4096)\n"
      "  and SQLite a cache of the same size. Both keep a rollback journal; --sync\n"
      "  (default normal) sets how often a commit waits for the disk, and with\n"
      "  --commit-every both commit after every N records stored (hbCommit, as a\n"
      "  posted record does; COMMIT for SQLite), else once after the last. Then the\n"
      "  short text field is deleted (its value from every record, then its index;\n"
      "  SQLite drops its index and column). --keep leaves the engine's file in DIR.");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "records_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  if (o.engine) hbInit();
  std::vector<Row> rows = MakeRows(o);

  const std::string base = o.dir + "/records_bench_" + std::to_string(getpid());
  std::printf("%d records of five fields, cache %d x 512 bytes (%d KiB), sync %s, commit %s, %ld cores\n",
              o.count, o.buffers, o.buffers / 2, o.sync.c_str(),
              o.commitEvery ? ("every " + std::to_string(o.commitEvery) + " records").c_str() : "at the end",
              sysconf(_SC_NPROCESSORS_ONLN));
  Result e, s;
  if (o.engine) e = RunEngine(o, rows, base + ".db");
  long peakAfterEngine = PeakKiB();
  if (o.sqlite) s = RunSqlite(o, rows, base + ".sqlite");

  std::printf("%-26s %12s %12s %8s\n", "step", "engine ms", "sqlite ms", "ratio");
  auto line = [&](const char* step, double em, double sm) {
    char ratio[16] = "-";
    if (o.engine && o.sqlite && sm > 0) std::snprintf(ratio, sizeof ratio, "%.2f", em / sm);
    std::printf("%-26s %12.1f %12.1f %8s\n", step, em, sm, ratio);
  };
  line("store and index", e.storeMs, s.storeMs);
  line("sort on two levels + walk", e.sortMs, s.sortMs);
  line("both", e.storeMs + e.sortMs, s.storeMs + s.sortMs);
  if (o.engine) std::printf("engine sort %.1f ms, walk %.1f ms\n", e.sortMs - e.walkMs, e.walkMs);
  line("delete a field", e.deleteMs, s.deleteMs);
  std::printf("records stored: engine %ld, sqlite %ld; sorted: engine %ld, sqlite %ld\n", e.stored,
              s.stored, e.sorted, s.sorted);
  std::printf("file size: engine %lld bytes (%lld blocks; %lld blocks before the sort), sqlite %lld bytes\n",
              e.bytes, e.bytes / 512, e.storedBytes / 512, s.bytes);
  std::printf("peak memory: %ld KiB after the engine run, %ld KiB at the end\n", peakAfterEngine,
              PeakKiB());
  if (o.engine && e.stored > 0) {
    long long treeBlocks = (e.bytes - e.storedBytes) / 512;
    std::printf("sort tree: %lld blocks, %.3f blocks per record\n", treeBlocks,
                double(treeBlocks) / double(e.stored));
    std::printf("engine heap during sort and walk: peak %lld KiB above the %lld KiB before it "
                "(cache %d KiB, allocated before)\n",
                (e.heapPeak - e.heapBefore) / 1024, e.heapBefore / 1024, o.buffers / 2);
  }
  bool ok = e.ok && s.ok;
  if (!e.note.empty()) std::printf("engine: %s\n", e.note.c_str());
  if (o.engine && e.ok && !e.full && e.sorted != e.stored) {
    std::printf("engine: the sort tree holds %ld records, not %ld\n", e.sorted, e.stored);
    ok = false;
  }
  if (!ok) std::printf("FAILED\n");
  return ok ? 0 : 1;
}
