// The progress bar on standard error.
#include "app/batchprogress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

// Keeps one status line on a terminal, rewritten from its start with a carriage return. Step
// measures time from construction and returns early until a second has passed or when the last
// drawing is under 100 ms old. Finish wipes what Step drew.
TerminalProgress::TerminalProgress(const char* what)
    : what_(what), terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_(start_) {}

void TerminalProgress::Step(uint64_t done, uint64_t total) {
  if (!terminal_) return;
  Clock::time_point now = Clock::now();
  double elapsed = std::chrono::duration<double>(now - start_).count();
  if (elapsed < 1.0) return;
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  constexpr int kBar = 30;
  // Multiplies before dividing: 50 of 200 gives 1500 / 200, so 7 marks. A count beyond total is
  // cut to a full bar.
  int filled = total > 0 ? static_cast<int>(kBar * (done > total ? total : done) / total) : 0;
  std::string bar = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "]";
  double rate = done / elapsed;
  if (total > 0)
    std::fprintf(stderr, "\r%s %llu/%llu %s  %.0f/s\033[K", bar.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                 what_, rate);
  else
    std::fprintf(stderr, "\r%llu %s  %.0f/s\033[K", static_cast<unsigned long long>(done), what_,
                 rate);
  std::fflush(stderr);
}

void TerminalProgress::Finish() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  // Makes a second Finish, such as the destructor's, write nothing.
  shown_ = false;
}
