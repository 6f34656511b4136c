// CORVELLA_FAULT: injected failures of file writes (test build only).
#include "platform/faulthook.h"

#ifdef CORVELLA_FAULT_HOOK
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#endif

#ifdef CORVELLA_FAULT_HOOK
namespace {

struct Rule {
  bool loaded = false;
  int err = 0;
  bool grow = false;
  long after = 0;
  std::string suffix;
};
Rule gRule;

int ErrorNamed(const std::string& w) {
  static const struct {
    const char* name;
    int err;
  } kNames[] = {{"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"EPERM", EPERM},
                {"EROFS", EROFS},   {"EACCES", EACCES}, {"EIO", EIO}};
  for (const auto& n : kNames)
    if (w == n.name) return n.err;
  return 0;
}

// Starts from a fresh Rule, so a reload drops the old words and count; loaded is set before the
// early return, so an unset variable is not looked up on every call.
void Load() {
  gRule = Rule{};
  gRule.loaded = true;
  const char* v = std::getenv("CORVELLA_FAULT");
  if (!v) return;
  std::istringstream in(v);
  std::string w;
  while (in >> w) {
    if (int e = ErrorNamed(w)) gRule.err = e;
    else if (w == "grow") gRule.grow = true;
    else if (w.rfind("after=", 0) == 0) gRule.after = std::strtol(w.c_str() + 6, nullptr, 10);
    else gRule.suffix = w;
  }
}

}  // namespace

int InjectedFault(const PlatformFile& f, uint64_t off, uint64_t n, bool truncation) {
  if (!gRule.loaded) Load();
  if (!gRule.err || f.isDevice) return 0;
  const std::string& s = gRule.suffix;
  // The size check comes first because the unsigned subtraction would wrap for a name shorter than
  // the suffix.
  if (!s.empty() && (f.name.size() < s.size() || f.name.compare(f.name.size() - s.size(), s.size(), s) != 0))
    return 0;
  struct stat st;
  uint64_t len = f.fd >= 0 && ::fstat(f.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // A truncation to the length the file has changes nothing.
  if (truncation && off == len) return 0;
  // With grow and a 512-byte file, a block written at 0 ends at 512 and passes, while one at 512
  // ends at 1024 and goes on; a sync passes.
  if (gRule.grow && (truncation ? off <= len : n == 0 || off + n <= len)) return 0;
  // Reached only past the filters above, so calls they let through use up nothing; at 0 the
  // failure persists and a retry meets it again.
  if (gRule.after > 0) {
    --gRule.after;
    return 0;
  }
  return gRule.err;
}

void ReloadInjectedFaults() { Load(); }

#else

int InjectedFault(const PlatformFile&, uint64_t, uint64_t, bool) { return 0; }
void ReloadInjectedFaults() {}

#endif
