// The file-error, fatal and repeated-message reports, and the
// device-error prompt.
#include "shell/errors.h"

#include "platform/cp437.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shellservices.h"

namespace {
// Shows a failure to the user, waits for an answer, then either returns to the caller or leaves
// through AbortToCatchPoint. Each report stops macros before it prompts, and the file, fatal and
// repeated reports also flush storage before they wait. These two flags are set by ReportFatal and
// never cleared here, so they hold for the rest of the run.
bool gInternalError = false;
bool gMemoryError = false;

void StopMacros() {
  Macros().StopMacros();
}

// Flushes the storage engine; a failure inside must not recurse into another
// report of the same kind.
void FlushStorage() {
  static bool inFlush = false;
  if (inFlush) return;
  inFlush = true;
  // A report raised inside the flush ends in AbortSignal; catching it resets inFlush and lets the
  // outer report still show its own message.
  try {
    Shell().FlushAll();
  } catch (const AbortSignal&) {
  }
  inFlush = false;
}

// Waits for Esc only (Enter, F10 and other keys keep waiting).
void WaitForEsc() {
  for (;;) {
    KeyCode k = ReadKey();
    if (k == key::Esc) return;
  }
}
}  // namespace

std::string LocationText() {
  uint16_t a = 0, b = 0;
  Shell().Location(a, b);
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  // The colon goes in only once s has text, and each word gives four digits, high first: 0x1A2F
  // and 0x0040 give "1A2F:0040".
  for (uint16_t v : {a, b}) {
    if (!s.empty()) s += ':';
    for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(v >> shift) & 0xF];
  }
  return s;
}

void ReportFileError(bool ok) {
  if (ok) return;
  StopMacros();
  FlushStorage();
  scr::SavedRect row = scr::SaveRect(24, 0, 24, 79);
  std::string msg = "Error in file (Error code " + LocationText() + T(").  To continue, press ◄──┘.");
  Chime3();
  if (AskContinue(msg)) {
    scr::RestoreRect(row);
    return;
  }
  AbortToCatchPoint();
}

bool InternalErrorReported() { return gInternalError; }
bool MemoryErrorReported() { return gMemoryError; }

void ReportFatal(FatalKind kind) {
  // Set before the flush and the wait, so the flag stands however the report ends.
  if (kind == FatalKind::InternalError) gInternalError = true;
  if (kind == FatalKind::OutOfMemory) gMemoryError = true;
  StopMacros();
  FlushStorage();
  std::string msg =
      kind == FatalKind::OutOfMemory
          ? std::string("There is not enough memory in your system to run Corvella. Press Esc.")
          : "Internal error (" + LocationText() +
                ").             Press Esc.  Call Customer Service.";
  ShowNote("");
  ShowMessage(msg);
  Chime3();
  WaitForEsc();
  AbortToCatchPoint();
}

void ReportRepeated(std::string_view s) {
  StopMacros();
  FlushStorage();
  Chime3();
  // Continuing only asks again; a false answer is the one way out of the loop.
  while (AskContinue(s)) {
  }
  AbortToCatchPoint();
}

void ShowDeferredReport() {
  std::string s = TakeDeferredReport();
  if (s.empty()) return;
  StopMacros();
  Chime3();
  while (AskContinue(s)) {
  }
  // Returns rather than aborts, because the unwinding has already ended at a catch point.
  ShowMessage("");
}

std::string DeviceErrorText(int code) {
  static const char* const kTexts[] = {
      "Remove the write protect tab.",
      "Unknown disk unit.",
      "Drive is not ready.  Close its door.",
      "PC-DOS error: Unknown command.",
      "Data Error.  The media is defective.",
      "PC-DOS error: Bad request length.",
      "PC-DOS error: Invalid Seek.",
      "Unknown media type.  Try another disk.",
      "Sector not found.  Media is defective.",
      "The printer is out of paper.",
      "PC-DOS error: Write fault.",
      "PC-DOS error: Read fault.",
      "PC-DOS error: General disk failure.",
      "",
      "",
      "Insert disk in drive and Press ◄──┘",
  };
  std::string text;
  if (code == -1) text = "The printer is not responding.";
  else if (code >= 0 && code <= 15) text = T(kTexts[code]);
  // Pads to 40 so the key instructions start in the same column for every code; an unknown code
  // gives 40 blanks. T must run first: the last text is 35 screen characters but 43 bytes in
  // UTF-8, which this would cut.
  text.resize(40, ' ');
  return text;
}

DeviceAnswer DeviceErrorPrompt(int code) {
  // Once the user has cancelled in soft mode, later errors fail without asking again while the
  // flag stays set.
  if (SoftDeviceErrors && DeviceErrorFlag) return DeviceAnswer::Fail;
  StopMacros();
  scr::SavedRect row = scr::SaveRect(24, 0, 24, 79);
  std::string msg = DeviceErrorText(code) +
                    (SoftDeviceErrors ? T("Press ◄──┘.  To cancel, press Esc.")
                                      : T("To continue, press ◄──┘."));
  ShowMessage(msg);
  Chime3();
  for (;;) {
    KeyCode k = ReadRawKey();
    if (k == key::Enter || k == key::F10) {
      scr::RestoreRect(row);
      return DeviceAnswer::Retry;
    }
    if (k == key::Esc) break;
  }
  if (SoftDeviceErrors) {
    DeviceErrorFlag = true;
    ShowMessage("(Please wait)");
    scr::RestoreRect(row);
    return DeviceAnswer::Fail;
  }
  // Restored before the abort, since control does not come back here.
  scr::RestoreRect(row);
  AbortToCatchPoint();
}

void InstallDeviceErrorPrompt() { SetDeviceErrorPrompt(DeviceErrorPrompt); }
