// The progress bar of the command-line commands on standard error: shown
// only when standard error is a terminal and the work has run for more than
// a second; one line redrawn in place (records done, total, rate), erased
// when the work ends. Nothing is written otherwise.
#pragma once
#include <chrono>
#include <cstdint>

#include "exchange/batchexport.h"

class TerminalProgress : public BatchProgress {
 public:
  // what: the unit counted ("records").
  explicit TerminalProgress(const char* what = "records");
  ~TerminalProgress() override { Finish(); }
  void Step(uint64_t done, uint64_t total) override;
  // Erases the bar when it was shown.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  const char* what_;
  bool terminal_ = false;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};
