// Catch points, the three error reports and the device-error prompt.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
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

// "xxxx:xxxx" of the place that made the failing call.
std::string LocationText();

// Hooks the storage engine fills: where the outermost storage call was made,
// and the flush of every modified block.
struct ErrorHooks {
  bool (*location)(uint16_t& a, uint16_t& b) = nullptr;
  void (*flushAll)() = nullptr;
};
extern ErrorHooks gErrorHooks;

// File error report; nothing when ok. Enter continues, Esc aborts.
void ReportFileError(bool ok);

enum class FatalKind { OutOfMemory, InternalError };
// Memory or internal-error report; waits for Esc, then aborts.
[[noreturn]] void ReportFatal(FatalKind kind);
// Whether an internal error was reported during this run (the exit status
// then says so).
bool InternalErrorReported();
// Whether the memory message was shown during this run.
bool MemoryErrorReported();

// Shows s until Esc (stopping macros, flushing, three chimes), then aborts.
[[noreturn]] void ReportRepeated(std::string_view s);

// Device errors.
extern bool SoftDeviceErrors;
extern bool DeviceErrorFlag;
enum class DeviceAnswer { Retry, Fail };
// code -1 is a character device (printer), 0..15 disk errors.
DeviceAnswer DeviceErrorPrompt(int code);
// The 40-character text of a device-error code.
std::string DeviceErrorText(int code);

// Convention of every low-level file call: clears the flag on entry and puts
// the caller's value back on exit; Failed() tells whether a device error was
// cancelled during the call.
class DeviceCallScope {
 public:
  DeviceCallScope() : saved_(DeviceErrorFlag) { DeviceErrorFlag = false; }
  ~DeviceCallScope() { DeviceErrorFlag = saved_; }
  bool Failed() const { return DeviceErrorFlag; }
  DeviceCallScope(const DeviceCallScope&) = delete;
  DeviceCallScope& operator=(const DeviceCallScope&) = delete;

 private:
  bool saved_;
};
