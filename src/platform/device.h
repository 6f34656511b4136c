// Device errors of low-level file calls: the flag a cancelled prompt leaves,
// the soft mode in which a call fails instead of abandoning the operation,
// and the prompt itself, which the screen framework installs.
#pragma once

// While set, a cancelled device error fails the call (DeviceErrorFlag) instead
// of abandoning the operation.
extern bool SoftDeviceErrors;
// Set when a device error was cancelled during the current low-level call.
extern bool DeviceErrorFlag;

// Sets SoftDeviceErrors for its lifetime and puts the old setting back at
// its end (also when an abort unwinds through it).
class SoftDeviceScope {
 public:
  SoftDeviceScope() : saved_(SoftDeviceErrors) { SoftDeviceErrors = true; }
  ~SoftDeviceScope() { SoftDeviceErrors = saved_; }
  SoftDeviceScope(const SoftDeviceScope&) = delete;
  SoftDeviceScope& operator=(const SoftDeviceScope&) = delete;

 private:
  bool saved_;
};

enum class DeviceAnswer { Retry, Fail };

// The device-error prompt; code -1 is a character device (printer), 0..15
// disk errors. Without an installed prompt the error is cancelled at once: in
// the soft mode DeviceErrorFlag is set and Fail returned, otherwise the
// operation is abandoned (an abort to the innermost catch point).
DeviceAnswer AskDeviceError(int code);
// Installs the prompt (nullptr: none).
void SetDeviceErrorPrompt(DeviceAnswer (*prompt)(int code));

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
