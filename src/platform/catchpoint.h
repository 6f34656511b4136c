// Catch points: the abort that unwinds to the innermost one, and the try
// block that guards work with one. Every layer aborts through these.
#pragma once
#include <exception>
#include <utility>

// The abort that unwinds to the innermost catch point.
struct AbortSignal : std::exception {
  const char* what() const noexcept override { return "abort to catch point"; }
};

// Number of live catch points.
int CatchPointDepth();

// Runs work inside a catch point. Returns true when it finished, false when an
// abort unwound to this catch point.
template <class F>
bool WithCatchPoint(F&& work);

// Unwinds to the innermost catch point; with none live it is a fatal fault.
[[noreturn]] void AbortToCatchPoint();

namespace detail {
void PushCatchPoint();
void PopCatchPoint();
}  // namespace detail

template <class F>
bool WithCatchPoint(F&& work) {
  detail::PushCatchPoint();
  try {
    std::forward<F>(work)();
  } catch (const AbortSignal&) {
    detail::PopCatchPoint();
    return false;
  } catch (...) {
    detail::PopCatchPoint();
    throw;
  }
  detail::PopCatchPoint();
  return true;
}
