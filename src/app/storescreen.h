// The screen's implementation of the storage engine's user interface, and the
// hooks through which the screen framework reaches the engine.
#pragma once
#include <functional>
#include <string_view>

#include "storage/storageui.h"

// Reports, dialogues, the busy mark and the progress text on the screen, keys
// from the key reader; messages and help topics exactly as the engine's own.
class ScreenStorageUi : public StorageUi {
 public:
  void FileError() override;
  [[noreturn]] void Stop(StorageStop what) override;
  void DiskFull(const std::function<bool()>& compress) override;
  void FileAtLimit(const std::function<bool()>& compress) override;
  bool WriteFailed(int error, bool closing) override;
  void Busy(bool on) override;
  void Progress(std::string_view text, bool refresh) override;
  bool KeyWaiting() override;
  bool StopRequested() override;
};

// Installs the screen's storage interface; the engine's call location and
// flush for the error reports; the engine's idle flush for the key reader;
// help on F1 and the device-error prompt. Called once at start, before the
// first storage call.
void InstallScreenServices();
