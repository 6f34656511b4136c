// Device-error flags and the installed prompt.
#include "platform/device.h"

#include "platform/catchpoint.h"

// Holds the flags that file calls share through DeviceCallScope; an installed prompt decides
// alone, and this code sets DeviceErrorFlag only without one.
bool SoftDeviceErrors = false;
bool DeviceErrorFlag = false;

namespace {
DeviceAnswer (*gPrompt)(int code) = nullptr;
}  // namespace

void SetDeviceErrorPrompt(DeviceAnswer (*prompt)(int code)) { gPrompt = prompt; }

DeviceAnswer AskDeviceError(int code) {
  if (gPrompt) return gPrompt(code);
  if (!SoftDeviceErrors) AbortToCatchPoint();
  DeviceErrorFlag = true;
  return DeviceAnswer::Fail;
}
