// The three error reports and the device-error prompt; catch points are in
// platform/catchpoint.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/catchpoint.h"
#include "platform/device.h"

// "xxxx:xxxx" of the place that made the failing call.
std::string LocationText();

// The reports take the call location and the flush of every modified block
// from the installed shell services (shell/shellservices.h).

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
// Shows the report that clean-up met while the stack was unwinding (see
// TakeDeferredReport in shell/keyboard.h) until Esc; nothing when there was
// none. Called where the unwinding ended, at a catch point.
void ShowDeferredReport();

// The device-error prompt (platform/device.h has the flags and the call scope).
// code -1 is a character device (printer), 0..15 disk errors.
DeviceAnswer DeviceErrorPrompt(int code);
// Makes DeviceErrorPrompt the prompt of the platform's file calls.
void InstallDeviceErrorPrompt();
// The 40-character text of a device-error code.
std::string DeviceErrorText(int code);
