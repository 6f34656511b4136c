// Record screens benchmark: the start of Browse (open to the first record
// drawn) and the paging keys PgDn, PgUp, Ctrl-PgDn and Ctrl-PgUp, per key, in
// key-script mode, on a small and a large file. The cost must not grow with
// the number of records: the record count lives in the file and paging
// steps through the tree.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/corvella.h"
#include "app/wiring.h"
#include "bench_util.h"
#include "dictionary/fields.h"
#include "output/fieldlayouts.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "records/navrecs.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/hbam.h"
#include "storage/keypath.h"

namespace {

using Clock = std::chrono::steady_clock;

void Usage() {
  std::fputs(
      "usage: browse_bench [--count N] [--small N] [--keys N] [--buffers N] [--dir DIR]\n"
      "  files of --small (default 1000) and --count (default 100000) records;\n"
      "  --keys paging keys timed per kind (default 400)\n",
      stderr);
}

// Enter at every prompt while the files are built.
class EnterKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Enter; }
  KeyCode Peek() override { return key::None; }
};

// A key script whose reads are timed: stamps[i] is when key i was asked for,
// so stamps[i + 1] - stamps[i] is the handling of key i.
class TimedKeys : public KeySource {
 public:
  explicit TimedKeys(const std::string& script) : inner_(script) {}
  bool KeyWaiting() override { return inner_.KeyWaiting(); }
  KeyCode Peek() override { return inner_.Peek(); }
  KeyCode ReadKey(int idleMs) override {
    stamps.push_back(Clock::now());
    return inner_.ReadKey(idleMs);
  }
  void Flush() override { inner_.Flush(); }
  bool Exhausted() override { return inner_.Exhausted(); }
  std::vector<Clock::time_point> stamps;

 private:
  ScriptKeySource inner_;
};

void BuildFile(const std::string& path, int count) {
  EnterKeys keys;
  SetKeySource(&keys);
  hbInit();
  unlink(path.c_str());
  if (!dbCreate(kDbHandle, path)) bench::Fail("cannot create the database file");
  std::string name = CreateField(kDbHandle, "Name", 1);
  std::string amount = CreateField(kDbHandle, "Amount", 2);
  std::string city = CreateField(kDbHandle, "City", 1);
  PlaceNewFields(kDbHandle, {name, amount, city});
  const char* cities[] = {"Oslo", "Lima", "Perth", "Quito", "Turku"};
  for (int i = 0; i < count; ++i) {
    std::string rid;
    dbNextId(kDbHandle, 10, rid);
    hbPutEmpty(kDbHandle, Afresh(kp::Record(rid)));
    hbPut(kDbHandle, kp::Record(rid) + name, "Customer " + std::to_string(i * 7919 % count));
    hbPut(kDbHandle, kp::Record(rid) + amount, std::to_string(i % 997) + ".25");
    hbPut(kDbHandle, kp::Record(rid) + city, cities[i % 5]);
    IndexRecord(kDbHandle, rid);
  }
  StoreRecordCount(kDbHandle, static_cast<uint32_t>(count));
  hbClose(kDbHandle);
  SetKeySource(nullptr);
}

struct Run {
  double startMs = 0;
  std::vector<double> keyUs;  // handling of each key, microseconds
};

// Opens the file from the command line in key-script mode, runs the keys
// and closes the file with Esc and Enter (so that the next run starts on all
// records again); only the keys given are timed.
Run RunScript(const std::string& path, const std::string& script) {
  TimedKeys keys(script + "<Esc><Enter>");
  SetKeySource(&keys);
  SetCommandLine(path);
  auto t0 = Clock::now();
  try {
    WireLayers();
    RunCorvella(false);
  } catch (const ScriptExhausted&) {
    CloseDatabaseSafely();
  }
  SetKeySource(nullptr);
  Run r;
  if (keys.stamps.empty()) bench::Fail("the record screens asked for no key");
  r.startMs = std::chrono::duration<double, std::milli>(keys.stamps[0] - t0).count();
  // The last two stamps are the Esc and Enter that close the file.
  for (size_t i = 0; i + 3 < keys.stamps.size(); ++i)
    r.keyUs.push_back(
        std::chrono::duration<double, std::micro>(keys.stamps[i + 1] - keys.stamps[i]).count());
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Figures {
  double startMs, pgDn, pgUp, ctrlPgDn, ctrlPgUp;
};

Figures Measure(const std::string& path, int keys) {
  Figures f{};
  std::vector<double> starts;
  for (int i = 0; i < 5; ++i) starts.push_back(RunScript(path, "").startMs);
  f.startMs = Median(starts);
  // PgDn from the first record; PgUp from the last.
  f.pgDn = Median(RunScript(path, Repeat("<PgDn>", keys)).keyUs);
  Run up = RunScript(path, "<Ctrl-PgDn>" + Repeat("<PgUp>", keys));
  up.keyUs.erase(up.keyUs.begin());
  f.pgUp = Median(up.keyUs);
  Run jumps = RunScript(path, Repeat("<Ctrl-PgDn><Ctrl-PgUp>", keys / 2));
  std::vector<double> toLast, toFirst;
  for (size_t i = 0; i < jumps.keyUs.size(); ++i) (i % 2 == 0 ? toLast : toFirst).push_back(jumps.keyUs[i]);
  f.ctrlPgDn = Median(toLast);
  f.ctrlPgUp = Median(toFirst);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "browse_bench";
  int small = 1000, keys = 400;
  // The two options of this benchmark are taken out before the shared ones.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--small" || a == "--keys") && i + 1 < argc) {
      (a == "--small" ? small : keys) = std::max(2, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  bench::Options o = bench::ParseOptions(static_cast<int>(rest.size()), rest.data(), Usage);
  const std::string base = o.dir + "/browse_bench_" + std::to_string(getpid());
  const std::string smallPath = base + "_small.db", largePath = base + "_large.db";
  double buildSmall = bench::Millis([&] { BuildFile(smallPath, small); });
  double buildLarge = bench::Millis([&] { BuildFile(largePath, o.count); });
  std::printf("files of %d and %d records of three fields (built in %.0f and %.0f ms), cache %d x 512 bytes, %ld cores\n",
              small, o.count, buildSmall, buildLarge, o.buffers, sysconf(_SC_NPROCESSORS_ONLN));
  Figures s = Measure(smallPath, keys);
  Figures l = Measure(largePath, keys);
  std::printf("%-34s %12s %12s %8s\n", "median per step", "small", "large", "ratio");
  auto line = [](const char* step, double a, double b, const char* unit) {
    std::printf("%-34s %10.1f%s %10.1f%s %8.2f\n", step, a, unit, b, unit, a > 0 ? b / a : 0.0);
  };
  line("start (open to first record drawn)", s.startMs, l.startMs, "ms");
  line("PgDn", s.pgDn, l.pgDn, "us");
  line("PgUp", s.pgUp, l.pgUp, "us");
  line("Ctrl-PgDn", s.ctrlPgDn, l.ctrlPgDn, "us");
  line("Ctrl-PgUp", s.ctrlPgUp, l.ctrlPgUp, "us");
  std::printf("file size: %lld and %lld bytes; peak memory %ld KiB\n", bench::FileBytes(smallPath),
              bench::FileBytes(largePath), bench::PeakKiB());
  unlink(smallPath.c_str());
  unlink(largePath.c_str());
  return 0;
}
