// Dynamic handle numbers.
#include "storage/fpids.h"

#include "platform/cp437.h"
#include "shell/errors.h"
#include "storage/callframe.h"

namespace {
bool gUsed[kLastDynamicHandle + 1];
Handle gHint = kFirstDynamicHandle;
int gInUse = 0;
int gHighest = 0;
}  // namespace

void fpAllocId(Handle& id) {
  for (int i = 0; i < kLastDynamicHandle - kFirstDynamicHandle + 1; ++i) {
    Handle n = gHint + i;
    if (n > kLastDynamicHandle) n -= kLastDynamicHandle - kFirstDynamicHandle + 1;
    if (!gUsed[n]) {
      gUsed[n] = true;
      gHint = n == kLastDynamicHandle ? kFirstDynamicHandle : n + 1;
      ++gInUse;
      if (n > gHighest) gHighest = n;
      id = n;
      return;
    }
  }
  ReportRepeated("Too many files are open.  Press Esc.");
}

void fpFreeId(Handle id) {
  if (id < kFirstDynamicHandle || id > kLastDynamicHandle) RaiseInternalError();
  if (gUsed[id]) {
    gUsed[id] = false;
    --gInUse;
  }
  gHint = id;
}

void fpResetIds() {
  for (bool& u : gUsed) u = false;
  gHint = kFirstDynamicHandle;
  gInUse = 0;
  gHighest = 0;
}

int fpIdsInUse() { return gInUse; }

void fpOpenGroup(Handle h, std::string_view path, Handle& id) {
  fpAllocId(id);
  hbOpenGroup(h, path, id);
}

void fpMakeGroup(Handle h, std::string_view path, Handle& id) {
  fpAllocId(id);
  hbMakeGroup(h, path, id);
}

void fpOpenGroupAtCurrent(Handle h, Handle& id) {
  fpAllocId(id);
  hbOpenGroupAtCurrent(h, id);
}

void fpDupHandle(Handle h, Handle& id) {
  fpAllocId(id);
  hbDupHandle(h, id);
}

void fpClose(Handle id) {
  hbClose(id);
  fpFreeId(id);
}

void fpDeleteMember(Handle h, std::string_view path, std::string_view member) {
  if (!hbExists(h, path)) return;
  Handle g;
  fpOpenGroup(h, path, g);
  hbDelete(g, member);
  hbRewind(g);
  std::string k;
  bool empty = !hbNextKey(g, 255, k);
  fpClose(g);
  if (empty) hbDelete(h, path);
}
