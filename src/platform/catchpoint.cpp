// Catch points.
#include "platform/catchpoint.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Counts live catch points so that an abort throws only when a WithCatchPoint block is there to
// catch it.
int gCatchDepth = 0;
}  // namespace

int CatchPointDepth() { return gCatchDepth; }

namespace detail {
void PushCatchPoint() { ++gCatchDepth; }
void PopCatchPoint() { --gCatchDepth; }
}  // namespace detail

void AbortToCatchPoint() {
  if (gCatchDepth <= 0) {
    std::fputs("corvella: abort with no catch point\n", stderr);
    std::abort();
  }
  throw AbortSignal();
}
