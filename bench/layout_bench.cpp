// Layout editor benchmark: per key, on a layout of 2,000 items over 500
// lines, the Move of a 200-item area (marking, confirming, placing), paging
// through the layout with Ctrl-Down, and the draw of the visible window;
// then the window's draw on a 65,000-line layout against a 21-line one with
// the same items in view, which must cost the same; last the record
// screens' keys that draw the window (Down scrolling one line, Ctrl-Down
// and Ctrl-Up a whole window) with a record shown through the 500-line and
// the 65,000-line layout. Target: every key under 5 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/corvella.h"
#include "app/storescreen.h"
#include "app/wiring.h"
#include "bench_util.h"
#include "dictionary/fields.h"
#include "output/laydraw.h"
#include "output/layedit.h"
#include "output/layoutset.h"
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

using Clock = std::chrono::steady_clock;

// Keys from a list, each read stamped; Esc once the list is done.
class TimedKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override {
    stamps.push_back(Clock::now());
    if (keys.empty()) return key::Esc;
    KeyCode k = keys.front();
    keys.pop_front();
    return k;
  }
  KeyCode Peek() override { return key::None; }
  std::deque<KeyCode> keys;
  std::vector<Clock::time_point> stamps;
};

class Host : public LayoutEditorHost {
 public:
  void CursorPosition(int& line, int& column) override { line = column = 1; }
  void DropFindCriteria(Handle, const std::set<std::string>&) override {}
};

// Per-key times (ms) of the keys from..to-1 of the last run.
struct Stats {
  double mean = 0, worst = 0;
};
Stats KeyTimes(const TimedKeys& t, size_t from, size_t to) {
  Stats s;
  size_t n = 0;
  for (size_t i = from; i < to && i + 1 < t.stamps.size(); ++i, ++n) {
    double ms = std::chrono::duration<double, std::milli>(t.stamps[i + 1] - t.stamps[i]).count();
    s.mean += ms;
    s.worst = std::max(s.worst, ms);
  }
  if (n) s.mean /= static_cast<double>(n);
  return s;
}

void Report(const char* what, Stats s) {
  std::printf("%-44s mean %7.3f ms  worst %7.3f ms  %s\n", what, s.mean, s.worst,
              s.worst < 5.0 ? "ok" : "OVER 5 ms");
}

// Four items a line (two texts, two fields) on lines first..last.
void Fill(const LayoutRef& lay, const std::string& field, int first, int last, int step) {
  for (int l = first; l <= last; l += step) {
    PutItem(lay, TextItem(l, 1, "Label " + std::to_string(l % 1000)));
    PutItem(lay, FieldItem(l, 21, 15, 1, field));
    PutItem(lay, TextItem(l, 41, "Other"));
    PutItem(lay, FieldItem(l, 61, 15, 1, field));
  }
}

// A key script for the record screens whose reads are stamped.
class TimedScript : public KeySource {
 public:
  explicit TimedScript(const std::string& script) : inner_(script) {}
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

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The record screens on the file from the command line: the keys of
// `lead`, then `timed` keys whose handling is measured, then Esc and Enter
// to close the file.
Stats RecordScreenKeys(const std::string& path, const std::string& lead, const std::string& timed,
                       int count) {
  ScriptKeySource count0(lead);
  TimedScript keys(lead + timed + "<Esc><Enter>");
  SetKeySource(&keys);
  SetCommandLine(path);
  try {
    RunCorvella(false);
  } catch (const ScriptExhausted&) {
    CloseDatabaseSafely();
  }
  SetKeySource(nullptr);
  Stats s;
  size_t from = 0;
  // The lead's keys come first: count them by parsing it alone.
  while (!count0.Exhausted()) {
    count0.ReadKey(0);
    ++from;
  }
  for (size_t i = from; i < from + static_cast<size_t>(count) && i + 1 < keys.stamps.size(); ++i) {
    double ms = std::chrono::duration<double, std::milli>(keys.stamps[i + 1] - keys.stamps[i]).count();
    s.mean += ms;
    s.worst = std::max(s.worst, ms);
  }
  if (count) s.mean /= count;
  return s;
}

double DrawMillis(const LayoutRef& lay, int top, int rounds) {
  LayoutView view;
  view.top = top;
  double ms = bench::Millis([&] {
    for (int i = 0; i < rounds; ++i) DrawLayoutLines(lay, view, kLayoutFirstRow, kLayoutLastRow);
  });
  return ms / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "layout_bench";
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string path = dir + "/layout_bench_" + std::to_string(getpid()) + ".db";
  TimedKeys keys;
  SetKeySource(&keys);
  InstallScreenServices();
  hbInit();
  if (!dbCreate(kDbHandle, path)) bench::Fail("cannot create the file");
  std::string field = CreateField(kDbHandle, "Name", 1);
  LayoutRef lay{kDbHandle, CurrentLayoutId(kDbHandle)};
  Fill(lay, field, 1, 500, 1);
  hbFlushAll();

  // Move: lines 1..50 (200 items) marked and moved to line 1001.
  std::vector<KeyCode> k = {key::F2, 'M', key::Enter, key::CtrlRight};
  size_t markFrom = k.size();
  for (int i = 1; i < 50; ++i) k.push_back(key::Down);
  size_t markTo = k.size();
  k.push_back(key::Enter);  // the area marked
  size_t placeFrom = k.size();
  for (int i = 0; i < 48; ++i) k.push_back(key::CtrlDown);
  k.push_back(key::Up);
  size_t placeTo = k.size();
  k.push_back(key::Enter);  // placed
  keys.keys.assign(k.begin(), k.end());
  keys.stamps.clear();
  Host host;
  RunLayoutEditor(kDbHandle, host);
  std::printf("2,000 items over 500 lines:\n");
  Report("marking a 200-item area (Down)", KeyTimes(keys, markFrom, markTo));
  Report("confirming the area", KeyTimes(keys, markTo, markTo + 1));
  Report("moving the cursor to the place (Ctrl-Down)", KeyTimes(keys, placeFrom, placeTo));
  Report("placing the 200 items", KeyTimes(keys, placeTo, placeTo + 1));

  // Paging through the layout.
  keys.keys.clear();
  for (int i = 0; i < 60; ++i) keys.keys.push_back(key::CtrlDown);
  for (int i = 0; i < 60; ++i) keys.keys.push_back(key::CtrlUp);
  keys.stamps.clear();
  RunLayoutEditor(kDbHandle, host);
  Report("paging (Ctrl-Down, Ctrl-Up)", KeyTimes(keys, 1, 121));
  std::printf("%-44s %7.3f ms\n", "draw of the window (21 lines)", DrawMillis(lay, 100, 200));

  // The window's cost does not depend on the layout's length.
  LayoutRef small = MakeEmptyLayout(kDbHandle);
  Fill(small, field, 1, 21, 1);
  LayoutRef tall = MakeEmptyLayout(kDbHandle);
  Fill(tall, field, 1, 65000, 1);
  hbFlushAll();
  std::printf("%-44s %7.3f ms\n", "window of a 21-line layout", DrawMillis(small, 1, 200));
  std::printf("%-44s %7.3f ms\n", "window at the top of a 65,000-line layout", DrawMillis(tall, 1, 200));
  std::printf("%-44s %7.3f ms\n", "window at the end of a 65,000-line layout",
              DrawMillis(tall, 64980, 200));

  // The record screens: one record, shown through the 500-line layout, then
  // through the 65,000-line one.
  std::string rid;
  dbNextId(kDbHandle, 10, rid);
  hbPutEmpty(kDbHandle, Afresh(kp::Record(rid)));
  hbPut(kDbHandle, kp::Record(rid) + field, "A name");
  IndexRecord(kDbHandle, rid);
  StoreRecordCount(kDbHandle, 1);
  SetCurrentLayoutId(kDbHandle, lay.id);
  hbClose(kDbHandle);
  WireLayers();
  std::printf("record screens, one record, through 2,000 items over 500 lines:\n");
  Report("Down, scrolling one line", RecordScreenKeys(path, Repeat("<Down>", 21), Repeat("<Down>", 200), 200));
  Report("Ctrl-Down, a window", RecordScreenKeys(path, "<Ctrl-Down>", Repeat("<Ctrl-Down>", 20), 20));
  if (!hbOpen(path, kDbHandle)) bench::Fail("cannot open the file again");
  SetCurrentLayoutId(kDbHandle, tall.id);
  hbClose(kDbHandle);
  std::printf("record screens through the 65,000-line layout:\n");
  Report("Ctrl-Down at the top", RecordScreenKeys(path, "<Ctrl-Down>", Repeat("<Ctrl-Down>", 60), 60));
  Report("Ctrl-Up at the end", RecordScreenKeys(path, "<Ctrl-End>", Repeat("<Ctrl-Up>", 60), 60));
  std::printf("%ld cores; peak memory %ld KiB\n", sysconf(_SC_NPROCESSORS_ONLN), bench::PeakKiB());
  unlink(path.c_str());
  unlink((path + "-journal").c_str());
  SetKeySource(nullptr);
  return 0;
}
