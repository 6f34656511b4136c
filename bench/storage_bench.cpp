// The tree access method against SQLite on one workload: N entries with values
// of 20 to 100 bytes in one group, inserted in key order and in shuffled
// order; then each looked up, the group walked and half of the entries
// deleted. Every step is timed on both and the ratio printed, with the peak
// memory of the process after each half.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"

#include "bench_util.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;
using bench::PeakKiB;
using bench::Prepare;

using bench::Options;

// The engine runs headless: every report abandons the operation (and the run
// is reported as failed), and a full disk (a workload past the 65,535 blocks
// of a file) is compressed at once.

struct Workload {
  std::vector<std::string> keys;    // 4-byte big-endian numbers, ascending
  std::vector<std::string> values;  // 20..100 bytes
  std::vector<int> order;           // order of the steps of one scenario
  std::vector<int> deleted;         // every second key, in that order
};

Workload MakeWorkload(const Options& o, bool shuffled) {
  Workload w;
  std::mt19937 rng(o.seed);
  for (int i = 0; i < o.count; ++i) {
    uint32_t n = uint32_t(i) * 7 + 1000;
    w.keys.push_back({char(n >> 24), char(n >> 16), char(n >> 8), char(n)});
    std::string v(20 + rng() % 81, ' ');
    for (char& c : v) c = char('!' + rng() % 90);
    w.values.push_back(std::move(v));
    w.order.push_back(i);
  }
  if (shuffled) std::shuffle(w.order.begin(), w.order.end(), rng);
  for (int i : w.order)
    if (i % 2 == 0) w.deleted.push_back(i);
  return w;
}

constexpr const char* kSteps[] = {"insert", "look up each", "walk the group", "delete half"};
constexpr int kStepCount = 4;

struct Result {
  double ms[kStepCount] = {};
  bool ok = true;
  std::string note;
};

// ---- the tree access method -------------------------------------------------

std::string Component(const std::string& key) { return char(key.size()) + key; }

Result RunEngine(const Options& o, const Workload& w, const std::string& file) {
  Result r;
  unlink(file.c_str());
  const Handle g = 21;
  bool done = WithCatchPoint([&] {
    if (!hbCreate(file, kDbHandle)) Fail("cannot create the database file");
    hbMakeGroup(kDbHandle, std::string("\x01\x05\x00", 3), g);
    r.ms[0] = Millis([&] {
      for (int i : w.order) hbPut(g, Component(w.keys[size_t(i)]), w.values[size_t(i)]);
    });
    std::string value;
    r.ms[1] = Millis([&] {
      for (int i : w.order) {
        if (!hbGet(g, Component(w.keys[size_t(i)]), 255, value) || value != w.values[size_t(i)]) {
          r.ok = false;
          r.note = "a lookup missed";
        }
      }
    });
    r.ms[2] = Millis([&] {
      std::string key;
      long n = 0;
      hbRewind(g);
      while (hbNext(g, 63, key, 255, value)) ++n;
      if (n != long(w.keys.size())) {
        r.ok = false;
        r.note = "the walk saw " + std::to_string(n) + " entries";
      }
    });
    r.ms[3] = Millis([&] {
      for (int i : w.deleted) hbDelete(g, Component(w.keys[size_t(i)]));
      hbFlushAll();
    });
    hbClose(g);
    hbClose(kDbHandle);
  });
  if (!done) {
    r.ok = false;
    r.note = "the engine abandoned an operation";
    return r;
  }
  if (o.check) {
    std::vector<std::string> problems = CheckFile(file);
    if (!problems.empty()) {
      r.ok = false;
      r.note = "integrity check: " + problems.front();
    }
  }
  bench::DoneWithFile(o, file);
  return r;
}

// ---- SQLite -----------------------------------------------------------------

Result RunSqlite(const Options& o, const Workload& w, const std::string& file) {
  Result r;
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  bench::SqliteSync(db, o);
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  Exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID");
  auto bind = [](sqlite3_stmt* st, int col, const std::string& s) {
    sqlite3_bind_blob(st, col, s.data(), int(s.size()), SQLITE_STATIC);
  };
  // The whole run is one transaction, committed at the end of the last step,
  // as the engine writes its modified blocks back at the end of it.
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = Prepare(db, "INSERT INTO t(k, v) VALUES(?, ?)");
  sqlite3_stmt* sel = Prepare(db, "SELECT v FROM t WHERE k = ?");
  sqlite3_stmt* all = Prepare(db, "SELECT k, v FROM t ORDER BY k");
  sqlite3_stmt* del = Prepare(db, "DELETE FROM t WHERE k = ?");
  r.ms[0] = Millis([&] {
    for (int i : w.order) {
      bind(ins, 1, w.keys[size_t(i)]);
      bind(ins, 2, w.values[size_t(i)]);
      if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(ins);
    }
  });
  r.ms[1] = Millis([&] {
    for (int i : w.order) {
      bind(sel, 1, w.keys[size_t(i)]);
      if (sqlite3_step(sel) != SQLITE_ROW ||
          size_t(sqlite3_column_bytes(sel, 0)) != w.values[size_t(i)].size()) {
        r.ok = false;
        r.note = "a lookup missed";
      }
      sqlite3_reset(sel);
    }
  });
  r.ms[2] = Millis([&] {
    long n = 0;
    while (sqlite3_step(all) == SQLITE_ROW) {
      (void)sqlite3_column_blob(all, 0);
      (void)sqlite3_column_blob(all, 1);
      ++n;
    }
    sqlite3_reset(all);
    if (n != long(w.keys.size())) {
      r.ok = false;
      r.note = "the walk saw " + std::to_string(n) + " rows";
    }
  });
  r.ms[3] = Millis([&] {
    for (int i : w.deleted) {
      bind(del, 1, w.keys[size_t(i)]);
      if (sqlite3_step(del) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(del);
    }
    Exec(db, "COMMIT");
  });
  for (sqlite3_stmt* st : {ins, sel, all, del}) sqlite3_finalize(st);
  sqlite3_close(db);
  unlink(file.c_str());
  return r;
}

void Usage() {
  std::puts(
      "storage_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--engine-only]\n"
      "              [--sqlite-only] [--no-check] [--sync off|normal|full] [--keep]\n"
      "  N entries (default 100000) in one group; the engine's cache has --buffers\n"
      "  blocks of 512 bytes (default 4096) and SQLite a cache of the same size.\n"
      "  Both keep a rollback journal; --sync (default normal) sets how often a\n"
      "  commit waits for the disk: CORVELLA_SYNC and SQLite's synchronous.\n"
      "  --keep leaves the engine's files in DIR (to compare them between builds).");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "storage_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  if (o.engine) hbInit();

  const std::string base = o.dir + "/storage_bench_" + std::to_string(getpid());
  std::printf("%d entries, values of 20 to 100 bytes, cache %d x 512 bytes (%d KiB), sync %s, %ld cores\n",
              o.count, o.buffers, o.buffers / 2, o.sync.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-12s %-16s %12s %12s %8s\n", "order", "step", "engine ms", "sqlite ms", "ratio");
  // All engine runs first, so that the first peak is the engine's alone.
  Result engine[2], sqlite[2];
  for (int k = 0; k < 2 && o.engine; ++k) engine[k] =
      RunEngine(o, MakeWorkload(o, k == 1), base + (k ? "_shuffled.db" : "_sequential.db"));
  long peakAfterEngine = PeakKiB();
  for (int k = 0; k < 2 && o.sqlite; ++k)
    sqlite[k] = RunSqlite(o, MakeWorkload(o, k == 1), base + ".sqlite");
  bool allOk = true;
  for (int k = 0; k < 2; ++k) {
    const Result& e = engine[k];
    const Result& s = sqlite[k];
    for (int step = 0; step < kStepCount; ++step) {
      char ratio[16] = "-";
      if (o.engine && o.sqlite && s.ms[step] > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", e.ms[step] / s.ms[step]);
      std::printf("%-12s %-16s %12.1f %12.1f %8s\n", k ? "shuffled" : "sequential", kSteps[step],
                  e.ms[step], s.ms[step], ratio);
    }
    for (const Result* r : {&e, &s})
      if (!r->ok) {
        std::printf("  FAILED (%s): %s\n", r == &e ? "engine" : "sqlite", r->note.c_str());
        allOk = false;
      }
  }
  std::printf("peak memory: %ld KiB after the engine runs, %ld KiB at the end\n", peakAfterEngine,
              PeakKiB());
  return allOk ? 0 : 1;
}
