// Posting new records through the Add path against SQLite. The engine makes
// the calls the Add screen makes for each record (CreateNewRecord: count,
// ID, record group, preset values, (2)(3); the typed values stored; then
// PostNewRecord: indexed, (2)(3) removed, the commit point), first into an
// empty file, then into a file that already holds --base records (default
// 100,000). SQLite inserts the same rows into a table with an index on each
// column, one transaction each, synchronous=OFF (and, for the durable
// comparisons, synchronous=NORMAL and FULL), into an empty table and one of --base rows.
//
// With --keys the records are typed instead: the whole program runs in
// key-script mode on a file of --base records with the five fields on its
// Standard layout, Add is entered and each record typed field by field (Tab
// between them, F10 after the last), as a user would; timed from Add's first
// key to its Esc, in wall and processor time, against SQLite inserting the
// same rows one transaction each at the --sync level of both sides.
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/corvella.h"
#include "app/wiring.h"
#include "dictionary/fields.h"
#include "output/fieldlayouts.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "values/num.h"
#include "records/navrecs.h"
#include "records/postrec.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"

#include "bench_util.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;

struct Row {
  std::string v[5];
};

std::vector<Row> MakeRows(int n, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int k) { return int(rng() % unsigned(k)); };
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w(3 + pick(7), 'a');
    for (char& c : w) c = char('a' + pick(26));
    words.push_back(w);
  }
  std::vector<Row> rows(static_cast<size_t>(n));
  for (Row& r : rows) {
    for (int i = 0, k = 2 + pick(3); i < k; ++i) r.v[0] += (i ? " " : "") + words[size_t(pick(5000))];
    r.v[1] = std::to_string(pick(1000000) - 100000) + "." + std::to_string(10 + pick(90));
    int year = 1950 + pick(80), month = 1 + pick(12);
    r.v[2] = DateText(year, month, 1 + pick(DaysInMonth(year, month)));
    r.v[3] = TimeText(pick(24), pick(60), pick(60));
    r.v[4] = words[size_t(pick(5000))];
  }
  return rows;
}

class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

const int kTypes[5] = {1, 2, 3, 10, 1};

// Processor time of the whole process, milliseconds.
double CpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Posts rows[from, to) as the Add screen does; false when the file stopped
// it (full).
bool PostRows(const std::vector<Row>& rows, size_t from, size_t to, const std::string* fids,
              bool commit) {
  return WithCatchPoint([&] {
    for (size_t i = from; i < to; ++i) {
      uint32_t count = 0;
      std::string id = CreateNewRecord(kDbHandle, count);
      std::string rec = kp::Record(id);
      for (int f = 0; f < 5; ++f) hbPut(kDbHandle, rec + fids[f], rows[i].v[f]);
      if (commit) {
        PostNewRecord(kDbHandle, id);
      } else {
        IndexRecord(kDbHandle, id);
        hbDelete(kDbHandle, kp::Setting(kp::kUnposted));
      }
    }
  });
}

// Milliseconds for `count` records posted after `base` already in the file.
double RunEngine(const std::vector<Row>& rows, int base, int count, const std::string& file,
                 bool commit, bool check) {
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  std::string fids[5];
  const char* names[5] = {"Name", "Amount", "Due", "At", "Code"};
  for (int f = 0; f < 5; ++f) fids[f] = CreateField(kDbHandle, names[f], kTypes[f]);
  hbPutEmpty(kDbHandle, Afresh(Comp(kp::kPreset)));
  hbPutEmpty(kDbHandle, Afresh(kp::PresetRecord()));
  // The base records go in by the same calls, committed in batches.
  if (!PostRows(rows, 0, size_t(base), fids, false)) Fail("the file is full before the measured posts");
  hbCommit();
  double ms = Millis([&] {
    if (!PostRows(rows, size_t(base), size_t(base + count), fids, commit)) Fail("the file became full");
    hbCommit();
  });
  hbClose(kDbHandle);
  if (check) {
    std::vector<std::string> problems = CheckFile(file);
    if (!problems.empty()) Fail(problems.front().c_str());
  }
  return ms;
}

// cpuMs (when given) receives the processor time of the timed part.
double RunSqlite(const std::vector<Row>& rows, int base, int count, const std::string& file,
                 const char* synchronous, double* cpuMs = nullptr) {
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  Exec(db, std::string("PRAGMA synchronous=") + synchronous);
  Exec(db, "CREATE TABLE t(name TEXT, amount REAL, due TEXT, at TEXT, code TEXT)");
  for (const char* col : {"name", "amount", "due", "at", "code"})
    Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?)");
  auto insert = [&](const Row& r) {
    for (int f = 0; f < 5; ++f) sqlite3_bind_text(ins, f + 1, r.v[f].data(), int(r.v[f].size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  };
  Exec(db, "BEGIN");
  for (int i = 0; i < base; ++i) insert(rows[size_t(i)]);
  Exec(db, "COMMIT");
  double cpu0 = CpuMillis();
  double ms = Millis([&] {
    for (int i = base; i < base + count; ++i) {
      Exec(db, "BEGIN");
      insert(rows[size_t(i)]);
      Exec(db, "COMMIT");
    }
  });
  if (cpuMs) *cpuMs = CpuMillis() - cpu0;
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return ms;
}

// A key script whose reads are stamped (wall and processor time), so that
// the work between two keys can be told from the program's start and close.
class StampedKeys : public KeySource {
 public:
  explicit StampedKeys(const std::string& script) : inner_(script) {}
  bool KeyWaiting() override { return inner_.KeyWaiting(); }
  KeyCode Peek() override { return inner_.Peek(); }
  KeyCode ReadKey(int idleMs) override {
    wall.push_back(std::chrono::steady_clock::now());
    cpu.push_back(CpuMillis());
    return inner_.ReadKey(idleMs);
  }
  void Flush() override { inner_.Flush(); }
  bool Exhausted() override { return inner_.Exhausted(); }
  std::vector<std::chrono::steady_clock::time_point> wall;
  std::vector<double> cpu;

 private:
  ScriptKeySource inner_;
};

// "<" is typed as "<<" in a key script.
std::string Typed(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '<') out += '<';
  }
  return out;
}

struct Timing {
  double wallMs = 0;
  double cpuMs = 0;
};

// The --base records posted (committed once) into a new file whose
// Standard layout shows the five fields.
void BuildTypedFile(const std::vector<Row>& rows, int base, const std::string& file) {
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  std::string fids[5];
  const char* names[5] = {"Name", "Amount", "Due", "At", "Code"};
  for (int f = 0; f < 5; ++f) fids[f] = CreateField(kDbHandle, names[f], kTypes[f]);
  PlaceNewFields(kDbHandle, {fids, fids + 5});
  if (!PostRows(rows, 0, size_t(base), fids, false)) Fail("the file is full before the typed records");
  hbClose(kDbHandle);
}

// Types rows[base, base + count) into the Add screen of the file; the time
// runs from Add's first key to the Esc that ends it.
Timing RunTyped(const std::vector<Row>& rows, int base, int count, const std::string& file) {
  std::string script = "<Alt-A>";
  for (int i = base; i < base + count; ++i) {
    for (int f = 0; f < 5; ++f) script += Typed(rows[size_t(i)].v[f]) + (f < 4 ? "<Tab>" : "<F10>");
  }
  // Esc ends Add (the empty record F10 started is dropped), Esc and Enter
  // close the file.
  script += "<Esc><Esc><Enter>";
  StampedKeys keys(script);
  SetKeySource(&keys);
  SetCommandLine(file);
  try {
    WireLayers();
    RunCorvella(false);
  } catch (const ScriptExhausted&) {
    CloseDatabaseSafely();
  }
  SetKeySource(nullptr);
  if (keys.wall.size() < 4) Fail("the record screens asked for too few keys");
  size_t first = 0, last = keys.wall.size() - 3;  // Add's first key .. the Esc ending Add
  Timing t;
  t.wallMs = std::chrono::duration<double, std::milli>(keys.wall[last] - keys.wall[first]).count();
  t.cpuMs = keys.cpu[last] - keys.cpu[first];
  return t;
}

// SQLite at one level, one transaction per row, in processor time as well.
Timing RunSqliteTimed(const std::vector<Row>& rows, int base, int count, const std::string& file,
                      const char* synchronous) {
  Timing t;
  t.wallMs = RunSqlite(rows, base, count, file, synchronous, &t.cpuMs);
  return t;
}

int gBase = 100000;
bool gKeys = false;

void Usage() {
  std::fprintf(stderr,
               "usage: add_bench [--count N] [--base B] [--buffers N] [--seed S] [--dir D]\n"
               "                 [--engine-only] [--sqlite-only] [--no-check] [--keys]\n"
               "  posts N new records (default 10000) through the Add path into an empty\n"
               "  file and into one of B records (default 100000), against SQLite;\n"
               "  --keys types N records (default 1000) on the Add screen of a file of B\n"
               "  records in key-script mode, at the --sync level of both sides.\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "add_bench";
  // --base is ours; the rest are the shared options.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--base" && i + 1 < argc) gBase = std::max(0, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--keys") gKeys = true;
    else rest.push_back(argv[i]);
  }
  bench::Options o = bench::ParseOptions(int(rest.size()), rest.data(), Usage);
  if (o.count == 100000) o.count = gKeys ? 1000 : 10000;  // the shared default is for whole files
  NoKeys keys;
  SetKeySource(&keys);
  hbInit();
  std::vector<Row> rows = MakeRows(gBase + o.count, o.seed);
  if (gKeys) {
    std::printf("%d records typed on the Add screen of a file of %d; sync %s; cache %d x 512 bytes; "
                "%ld cores\n",
                o.count, gBase, o.sync.c_str(), o.buffers, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-34s %10s %10s %10s\n", "run", "wall ms", "cpu ms", "cpu us/rec");
    auto row = [&](const char* what, Timing t) {
      std::printf("%-34s %10.1f %10.1f %10.1f\n", what, t.wallMs, t.cpuMs, t.cpuMs * 1000 / o.count);
    };
    std::string base = o.dir + "/add_bench_keys_" + std::to_string(getpid());
    if (o.engine) {
      BuildTypedFile(rows, gBase, base + ".db");
      row("engine, typed", RunTyped(rows, gBase, o.count, base + ".db"));
      hbInit();
      SetKeySource(&keys);
      if (o.check) {
        std::vector<std::string> problems = CheckFile(base + ".db");
        if (!problems.empty()) Fail(problems.front().c_str());
        // Every typed record was posted.
        if (!dbOpen(kDbHandle, base + ".db")) Fail("cannot reopen the database file");
        uint32_t stored = ReadRecordCount(kDbHandle, nullptr);
        hbClose(kDbHandle);
        if (stored != uint32_t(gBase + o.count)) Fail("not every typed record was posted");
      }
      unlink((base + ".db").c_str());
    }
    if (o.sqlite) {
      const char* level = o.sync == "off" ? "OFF" : o.sync == "full" ? "FULL" : "NORMAL";
      row((std::string("sqlite ") + level + ", one transaction each").c_str(),
          RunSqliteTimed(rows, gBase, o.count, base + ".sqlite", level));
      unlink((base + ".sqlite").c_str());
    }
    SetKeySource(nullptr);
    return 0;
  }
  std::printf("%d records posted one at a time, into an empty file and into one of %d; cache %d x 512 "
              "bytes; %ld cores\n",
              o.count, gBase, o.buffers, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-34s %10s %10s\n", "run", "total ms", "us/record");
  auto line = [&](const char* what, double ms) {
    std::printf("%-34s %10.1f %10.1f\n", what, ms, ms * 1000 / o.count);
  };
  std::string base = o.dir + "/add_bench_" + std::to_string(getpid());
  if (o.engine) {
    line("engine, empty file", RunEngine(rows, 0, o.count, base + ".db", true, o.check));
    line("engine, full file", RunEngine(rows, gBase, o.count, base + ".db", true, o.check));
    line("engine, empty, no commit point", RunEngine(rows, 0, o.count, base + ".db", false, false));
    line("engine, full, no commit point", RunEngine(rows, gBase, o.count, base + ".db", false, false));
    unlink((base + ".db").c_str());
  }
  if (o.sqlite) {
    line("sqlite OFF, empty table", RunSqlite(rows, 0, o.count, base + ".sqlite", "OFF"));
    line("sqlite OFF, full table", RunSqlite(rows, gBase, o.count, base + ".sqlite", "OFF"));
    // NORMAL: the engine's default level.
    line("sqlite NORMAL, empty table", RunSqlite(rows, 0, o.count, base + ".sqlite", "NORMAL"));
    line("sqlite NORMAL, full table", RunSqlite(rows, gBase, o.count, base + ".sqlite", "NORMAL"));
    line("sqlite FULL, empty table", RunSqlite(rows, 0, o.count, base + ".sqlite", "FULL"));
    line("sqlite FULL, full table", RunSqlite(rows, gBase, o.count, base + ".sqlite", "FULL"));
    unlink((base + ".sqlite").c_str());
  }
  SetKeySource(nullptr);
  return 0;
}
