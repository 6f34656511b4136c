// The resident memory of one phase of a benchmark: the kernel's high-water
// mark reset before the phase and read after it (Linux /proc/self).
#pragma once
#include <cstdio>
#include <cstring>

namespace bench {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unknown.
inline long StatusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      std::sscanf(line + n + 1, "%ld", &kib);
      break;
    }
  std::fclose(f);
  return kib;
}

// Sets the high-water mark to the present resident size; false when the
// kernel refuses.
inline bool ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The peak of a phase: resident size before it and the high-water mark after.
struct PhasePeak {
  long beforeKiB = -1, peakKiB = -1;
  bool reset = false;
  void Begin() {
    reset = ResetPeak();
    beforeKiB = StatusKiB("VmRSS");
  }
  void End() { peakKiB = StatusKiB("VmHWM"); }
};

}  // namespace bench
