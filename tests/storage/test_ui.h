// The storage engine's user interface for its tests: every report is kept,
// a file error is carried on or abandoned as the test says, keys can be made
// "waiting" for the polls of long runs, and reports flush first as the
// screen's do.
#pragma once
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/hbam.h"
#include "storage/storageui.h"

class TestStorageUi : public StorageUi {
 public:
  enum class Event { FileError, Damaged, TooManyFiles, OutOfMemory, InternalError, DiskFull, NotCompressed };

  void FileError() override {
    Report(Event::FileError);
    if (!carryOn) AbortToCatchPoint();
  }
  [[noreturn]] void Stop(StorageStop what) override {
    switch (what) {
      case StorageStop::Damaged: Report(Event::Damaged); break;
      case StorageStop::TooManyFiles: Report(Event::TooManyFiles); break;
      case StorageStop::OutOfMemory: Report(Event::OutOfMemory); break;
      case StorageStop::InternalError: Report(Event::InternalError); break;
    }
    AbortToCatchPoint();
  }
  void DiskFull(const std::function<bool()>& compress) override {
    events.push_back(Event::DiskFull);
    if (compress()) return;
    Report(Event::NotCompressed);
    AbortToCatchPoint();
  }
  void Busy(bool on) override { busy = on; }
  void Progress(std::string_view text, bool) override {
    progress = std::string(text);
    if (!text.empty()) lastProgress = progress;
  }
  bool KeyWaiting() override { return keyWaiting || !waiting.empty(); }
  // A waiting Esc stops the run; any other waiting key is refused.
  bool StopRequested() override {
    if (waiting.empty()) return false;
    bool esc = waiting.front();
    waiting.pop_front();
    return esc;
  }

  bool Saw(Event e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  int Count(Event e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
  static const char* Name(Event e) {
    static const char* const kNames[] = {"file error", "damaged", "too many files", "out of memory",
                                         "internal error", "disk full", "not compressed"};
    return kNames[static_cast<int>(e)];
  }

  std::vector<Event> events;
  bool carryOn = true;          // a file error: carry on (true) or abandon
  bool keyWaiting = false;      // a key typed ahead, for the flushes that stop at one
  std::deque<bool> waiting;     // keys for StopRequested: true is Esc
  bool busy = false;
  std::string progress;         // what the status field shows now
  std::string lastProgress;     // the last progress text that was not empty

 private:
  void Report(Event e) {
    events.push_back(e);
    if (inFlush_) return;
    inFlush_ = true;
    try {
      hbFlushAll();
    } catch (const AbortSignal&) {
    }
    inFlush_ = false;
  }
  bool inFlush_ = false;
};
