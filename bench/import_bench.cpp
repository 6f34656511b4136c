// Import benchmark: a CSV of --count lines (default 100,000) of five fields
// (text, number, date, time, long text) read by the ASCII reader into a file
// whose fields are all indexed (every field is), with the record completion
// of a real import and its commits. SQLite in the same run: the same rows
// inserted through a prepared statement in one transaction, then an index on
// each column and an FTS5 table over the two text columns. Prints both
// times, their ratio, the peak memory and the longest stretch of import work
// between two records (the row-0 count is written once per record).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "exchange/asctext.h"
#include "exchange/importchars.h"
#include "exchange/importrec.h"
#include "output/fieldlayouts.h"
#include "output/layoutset.h"
#include "platform/catchpoint.h"
#include "shell/keyboard.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/reccheck.h"
#include "values/num.h"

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
    for (int i = 0, k = 6 + pick(10); i < k; ++i) r.v[4] += (i ? " " : "") + words[size_t(pick(5000))];
  }
  return rows;
}

class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

// The source as a file; the longest work between two records in ms.
class TimedSource : public ImportSource {
 public:
  explicit TimedSource(const std::string& path) : in_(path, std::ios::binary) {}
  int Read(uint8_t* data, int n) override {
    in_.read(reinterpret_cast<char*>(data), n);
    return static_cast<int>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

double gLongestMs = 0;
// The same in processor time of the process: on a shared machine the wall
// time between two records also holds the waits for a processor.
double gLongestCpuMs = 0;
double gImportCpuMs = 0;  // processor time of the whole import

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
long gImportPeakKiB = 0;  // before the integrity check, which reads the whole file

double RunEngine(const std::string& csv, const std::string& file, bool check) {
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  const char* names[5] = {"Name", "Amount", "Due", "At", "Note"};
  const int types[5] = {1, 2, 3, 10, 1};
  std::vector<std::string> ids;
  for (int f = 0; f < 5; ++f) ids.push_back(CreateField(kDbHandle, names[f], types[f]));
  PlaceNewFields(kDbHandle, ids);
  hbCommit();
  const double cpuStart = CpuMs();
  double ms = Millis([&] {
    bool ok = WithCatchPoint([&] {
      LayoutRef lay{kDbHandle, CurrentLayoutId(kDbHandle)};
      ImportFieldList fields(lay);
      ImportWriter out(lay, fields);
      TimedSource src(csv);
      ImportChars in(src);
      auto last = std::chrono::steady_clock::now();
      double lastCpu = CpuMs();
      ReadAscii(in, out, [&] {
        auto now = std::chrono::steady_clock::now();
        gLongestMs = std::max(gLongestMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        double cpu = CpuMs();
        gLongestCpuMs = std::max(gLongestCpuMs, cpu - lastCpu);
        lastCpu = cpu;
        return false;
      });
      out.Finish();
    });
    if (!ok) Fail("the import was abandoned");
  });
  gImportCpuMs = CpuMs() - cpuStart;
  hbClose(kDbHandle);
  gImportPeakKiB = bench::PeakKiB();
  if (check) {
    std::vector<std::string> problems = CheckDatabaseFile(file);
    if (!problems.empty()) Fail(problems.front().c_str());
  }
  return ms;
}

double RunSqlite(const std::vector<Row>& rows, const std::string& file) {
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  Exec(db, "PRAGMA journal_mode=DELETE");
  Exec(db, "PRAGMA synchronous=NORMAL");
  double ms = Millis([&] {
    Exec(db, "CREATE TABLE t(name TEXT, amount REAL, due TEXT, at TEXT, note TEXT)");
    sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?)");
    Exec(db, "BEGIN");
    for (const Row& r : rows) {
      for (int f = 0; f < 5; ++f)
        sqlite3_bind_text(ins, f + 1, r.v[f].data(), int(r.v[f].size()), SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    for (const char* col : {"name", "amount", "due", "at", "note"})
      Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
    Exec(db, "CREATE VIRTUAL TABLE ft USING fts5(name, note, content='t', content_rowid='rowid')");
    Exec(db, "INSERT INTO ft(ft) VALUES('rebuild')");
    Exec(db, "COMMIT");
  });
  sqlite3_close(db);
  return ms;
}

void Usage() {
  std::fprintf(stderr,
               "usage: import_bench [--count N] [--buffers N] [--seed S] [--dir D] [--sync off|normal|full]\n"
               "                    [--engine-only] [--sqlite-only] [--no-check]\n"
               "  imports a CSV of N lines (default 100000) of five fields into a file\n"
               "  with every field indexed, against SQLite with indexes and FTS5.\n");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "import_bench";
  bench::Options o = bench::ParseOptions(argc, argv, Usage);
  setenv("CORVELLA_BUFFERS", std::to_string(o.buffers).c_str(), 1);
  setenv("CORVELLA_SYNC", o.sync.c_str(), 1);
  NoKeys keys;
  SetKeySource(&keys);
  hbInit();
  std::vector<Row> rows = MakeRows(o.count, o.seed);
  std::string base = o.dir + "/import_bench_" + std::to_string(getpid());
  {
    std::ofstream csv(base + ".csv", std::ios::binary);
    for (const Row& r : rows)
      csv << '"' << r.v[0] << "\"," << r.v[1] << ',' << r.v[2] << ',' << r.v[3] << ",\"" << r.v[4] << "\"\r\n";
  }
  std::printf("%d CSV lines of 5 fields (%lld bytes); cache %d x 512 bytes; sync %s; %ld cores\n",
              o.count, bench::FileBytes(base + ".csv"), o.buffers, o.sync.c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  double engine = 0, sqlite = 0;
  // The rows and the CSV text are the benchmark's own; the import adds the rest.
  std::printf("peak memory before import  %10ld KiB\n", bench::PeakKiB());
  if (o.engine) {
    engine = RunEngine(base + ".csv", base + ".db", o.check);
    std::printf("engine import              %10.1f ms  (file %lld bytes; longest work between records %.2f ms)\n",
                engine, bench::FileBytes(base + ".db"), gLongestMs);
    std::printf("engine processor time      %10.1f ms  (longest between records %.2f ms)\n",
                gImportCpuMs, gLongestCpuMs);
    std::printf("peak memory after import   %10ld KiB (cache %d KiB)\n", gImportPeakKiB, o.buffers / 2);
    if (!o.keep) unlink((base + ".db").c_str());
  }
  if (o.sqlite) {
    sqlite = RunSqlite(rows, base + ".sqlite");
    std::printf("sqlite insert+index+fts5   %10.1f ms  (file %lld bytes)\n", sqlite,
                bench::FileBytes(base + ".sqlite"));
    unlink((base + ".sqlite").c_str());
  }
  if (engine > 0 && sqlite > 0) std::printf("ratio engine / sqlite      %10.2f\n", engine / sqlite);
  unlink((base + ".csv").c_str());
  SetKeySource(nullptr);
  return 0;
}
