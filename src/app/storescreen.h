// The screen's implementation of the storage engine's user interface, and the
// program's services to the screen framework (help and the engine's flushes).
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "shell/shellservices.h"
#include "storage/storageui.h"

// Reports, dialogues, the busy mark and the progress text on the screen
// (shell/storereports.h has their texts and keys), keys from the key reader.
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

// The program's services to the screen framework: help on F1, the engine's
// idle flush for the key reader, its call location and flush for the error
// reports.
class ProgramShellServices : public ShellServices {
 public:
  void ShowHelp() override;
  bool FlushWhenIdle() const override { return true; }
  bool IdleFlush() override;
  void Location(uint16_t& a, uint16_t& b) override;
  void FlushAll() override;
};

// Installs the screen's storage interface, the program's shell services and
// the device-error prompt. Called once at start, before the first storage
// call.
void InstallScreenServices();
