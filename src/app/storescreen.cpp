// The storage engine's reports and dialogues on the screen, and the
// program's services to the screen framework.
#include "app/storescreen.h"

#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shellservices.h"
#include "shell/storereports.h"
#include "storage/callframe.h"
#include "storage/hbam.h"

// Links the storage engine and the screen framework in both directions: the engine's reports,
// questions and key checks go to the shell's functions, and the framework's help, idle flush and
// call location requests go to the help screen and the engine. The two objects hold no state and
// take effect once InstallScreenServices has registered them.
void ScreenStorageUi::FileError() { ReportFileError(false); }

// No case breaks, so a report that returned would run on into the next one. InternalError and
// unlisted values reach the last call, which must not return because Stop is declared noreturn.
void ScreenStorageUi::Stop(StorageStop what) {
  switch (what) {
    case StorageStop::Damaged:
      ReportDamagedFile();
    case StorageStop::TooManyFiles:
      ReportTooManyFiles();
    case StorageStop::OutOfMemory:
      ReportFatal(FatalKind::OutOfMemory);
    case StorageStop::InternalError:
      break;
  }
  ReportFatal(FatalKind::InternalError);
}

void ScreenStorageUi::DiskFull(const std::function<bool()>& compress) { DiskFullDialogue(compress); }

void ScreenStorageUi::FileAtLimit(const std::function<bool()>& compress) {
  FileAtLimitDialogue(compress);
}

bool ScreenStorageUi::WriteFailed(int error, bool closing) { return AskRetryWrite(error, closing); }

void ScreenStorageUi::Busy(bool on) { scr::ShowBusy(on); }

void ScreenStorageUi::Progress(std::string_view text, bool refresh) {
  ShowStorageProgress(text, refresh);
}

// The :: selects the free function; without it the method would call itself endlessly.
bool ScreenStorageUi::KeyWaiting() { return ::KeyWaiting(); }

bool ScreenStorageUi::StopRequested() { return CheckEscape(); }

namespace {

// Static storage keeps the registered pointers valid until the program ends.
ScreenStorageUi gScreenUi;
ProgramShellServices gShellServices;

}  // namespace

void ProgramShellServices::ShowHelp() { ::ShowHelp(); }

bool ProgramShellServices::IdleFlush() {
  // Stays false unless hbIdleFlush sets it through the reference.
  bool keyWaiting = false;
  hbIdleFlush(keyWaiting);
  return keyWaiting;
}

void ProgramShellServices::Location(uint16_t& a, uint16_t& b) { CurrentStorageCall(a, b); }

void ProgramShellServices::FlushAll() { hbFlushAll(); }

void InstallScreenServices() {
  SetStorageUi(&gScreenUi);
  SetShellServices(&gShellServices);
  InstallDeviceErrorPrompt();
}
