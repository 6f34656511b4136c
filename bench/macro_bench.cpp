// Macro playback benchmark: a macro that loops over every record of the file
// ("Repeat for each page" around Modify, Home and one character typed, Esc; then
// "Next page") played by its nickname, against the same keys from a key
// script, on files of 100, 1,000 and 10,000 records. Targets: the cost per
// played step stays flat from 100 to 10,000 records, and playback costs at
// most 1.2 times the key script.
#include <algorithm>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/corvella.h"
#include "app/wiring.h"
#include "bench_util.h"
#include "dictionary/fields.h"
#include "macros/macrostore.h"
#include "output/fieldlayouts.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "records/navrecs.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"

namespace {

class EnterKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Enter; }
  KeyCode Peek() override { return key::None; }
};

// A file of `count` records with one Text field, and the macro "Mark" (F5).
void BuildFile(const std::string& path, int count) {
  EnterKeys keys;
  SetKeySource(&keys);
  hbInit();
  unlink(path.c_str());
  unlink((path + "-journal").c_str());
  if (!dbCreate(kDbHandle, path)) bench::Fail("cannot create the database file");
  std::string name = CreateField(kDbHandle, "Name", 1);
  PlaceNewFields(kDbHandle, {name});
  for (int i = 0; i < count; ++i) {
    std::string rid;
    dbNextId(kDbHandle, 10, rid);
    hbPutEmpty(kDbHandle, Afresh(kp::Record(rid)));
    hbPut(kDbHandle, kp::Record(rid) + name, "Customer " + std::to_string(i));
    IndexRecord(kDbHandle, rid);
  }
  StoreRecordCount(kDbHandle, static_cast<uint32_t>(count));
  using namespace macro;
  EnsureMacroGroup(kDbHandle);
  std::string id = CreateMacro(kDbHandle, "Mark");
  uint16_t rep = InsertStep(kDbHandle, id, 0, FunctionStep(0, kRepeat, PartnerText(0)));
  InsertStep(kDbHandle, id, 0, MenuStep(1, 5, 3));
  InsertStep(kDbHandle, id, 0, KeysStep(1, {key::Home, '!', key::Esc}));
  uint16_t next = InsertStep(kDbHandle, id, 0, FunctionStep(0, kNextPage, PartnerText(rep)));
  Step s;
  if (!ReadStep(kDbHandle, id, rep, s)) bench::Fail("the loop was not stored");
  s.text = PartnerText(next);
  RewriteStep(kDbHandle, id, s);
  SetNickname(kDbHandle, id, key::F5);
  hbClose(kDbHandle);
  SetKeySource(nullptr);
}

// Runs the program on the file with the script; milliseconds from the start
// to the end of the script (the file closed).
double RunScript(const std::string& path, const std::string& script) {
  ScriptKeySource keys(script + "<Esc><Enter>");
  SetKeySource(&keys);
  SetCommandLine(path);
  double ms = bench::Millis([&] {
    try {
      RunCorvella(false);
    } catch (const ScriptExhausted&) {
      CloseDatabaseSafely();
    }
  });
  SetKeySource(nullptr);
  return ms;
}

// Records whose Name the run marked.
int Marked(const std::string& path) {
  EnterKeys keys;
  SetKeySource(&keys);
  hbInit();
  if (!dbOpen(kDbHandle, path)) bench::Fail("cannot open the database file");
  int n = 0;
  for (const std::string& rid : GroupMemberKeys(kDbHandle, kp::Top(kp::kRecords)))
    for (const std::string& f : GroupMemberKeys(kDbHandle, kp::Record(rid))) {
      std::string v;
      if (hbGet(kDbHandle, kp::Record(rid) + f, 255, v) && v.find('!') != std::string::npos) ++n;
    }
  hbClose(kDbHandle);
  SetKeySource(nullptr);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "macro_bench";
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string path = dir + "/macro_bench.db";
  WireLayers();
  // Times are net of a run with no keys (opening and closing the file).
  std::printf("%8s %10s %10s %10s %14s %14s %7s\n", "records", "open ms", "macro ms", "keys ms",
              "macro us/rec", "keys us/rec", "ratio");
  std::vector<int> counts = {100, 1000, 10000};
  if (const char* one = std::getenv("MACRO_BENCH_ONLY")) counts = {std::atoi(one)};
  for (int count : counts) {
    BuildFile(path, count);
    // The first run of a process pays for more than the file: it is not timed.
    RunScript(path, "");
    // The least of three runs: one slow open on a loaded machine must not
    // be subtracted from the work.
    double base = RunScript(path, "");
    for (int i = 0; i < 2; ++i) base = std::min(base, RunScript(path, ""));
    double macroMs = RunScript(path, "<F5>") - base;
    int marked = Marked(path);
    BuildFile(path, count);
    std::string keys;
    for (int i = 0; i < count; ++i) keys += "<Alt-M><Home>!<Esc><PgDn>";
    double keysMs = RunScript(path, keys) - base;
    int typed = Marked(path);
    if (marked != count || typed != count) {
      std::fprintf(stderr, "macro_bench: %d records, the macro marked %d, the keys %d\n", count, marked, typed);
      if (!std::getenv("MACRO_BENCH_ONLY")) return 2;
    }
    std::printf("%8d %10.1f %10.1f %10.1f %14.1f %14.1f %7.2f\n", count, base, macroMs, keysMs,
                1000 * macroMs / count, 1000 * keysMs / count, macroMs / keysMs);
  }
  std::printf("peak memory: %ld KiB\n", bench::PeakKiB());
  unlink(path.c_str());
  unlink((path + "-journal").c_str());
  return 0;
}
