// The storage engine's reports and dialogues on the screen.
#include "shell/storereports.h"

#include <cerrno>
#include <string>

#include "platform/cp437.h"
#include "platform/files.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shellservices.h"

// Puts storage failures on the screen and waits for the key that answers them. The two dialogues
// that offer compression differ only in their warning and share CompressDialogue, which saves what
// it covers, runs the caller's compress function and puts the screen back. Reports that end in
// ReportRepeated do not come back to their caller, whereas AskRetryWrite returns the user's
// choice.
void ReportDamagedFile() {
  SetHelpTopic(43);
  ReportRepeated(T("Warning: The file is damaged.        Press F1 for Help, or Esc to cancel."));
}

void ReportTooManyFiles() { ReportRepeated("Too many files are open.  Press Esc."); }

namespace {

// The compress dialogue: the warning until ◄──┘, then the compression.
void CompressDialogue(std::string_view warning, const std::function<bool()>& compress) {
  scr::SavedRect rows = scr::SaveRect(23, 0, 24, scr::kCols - 1);
  // Columns 0..26 are the field ShowStorageProgress writes, so progress shown during the
  // compression is undone too.
  scr::SavedRect status = scr::SaveRect(0, 0, 0, 26);
  int topic = HelpTopic();
  SetHelpTopic(41);
  // Esc does not leave this loop; it only sounds the chime and asks again.
  do {
    Chime3();
  } while (!AskContinue(warning));
  ShowMessage("(Please wait)");
  if (!compress()) {
    SetHelpTopic(42);
    // This call does not return, so the restores below run only after a successful compression.
    ReportRepeated(T("The file could not be compressed.    Press F1 for Help, or Esc to cancel."));
  }
  scr::RestoreRect(rows);
  scr::RestoreRect(status);
  SetHelpTopic(topic);
}

}  // namespace

void DiskFullDialogue(const std::function<bool()>& compress) {
  CompressDialogue(T("Warning: The disk is full.  Press F1 for Help, or ◄──┘ to compress the file."),
                   compress);
}

// Past the greatest block number the disk may well have room: the file
// itself can grow no more.
void FileAtLimitDialogue(const std::function<bool()>& compress) {
  CompressDialogue(T("The file has reached the largest size its format allows.  ◄──┘ compresses it."),
                   compress);
}

// The closing case is tested first, so a full disk met while closing still gets the closing text.
// After Esc the question stays on row 24; only a retry restores the row.
bool AskRetryWrite(int error, bool closing) {
  Macros().StopMacros();
  scr::SavedRect row = scr::SaveRect(24, 0, 24, scr::kCols - 1);
  std::string msg;
  if (closing)
    msg = T("The last changes could not be saved.  To retry, press ◄──┘.  Esc gives them up.");
  else if (IsFullError(error))
    msg = T("The disk is full; the changes are not saved.  To retry, press ◄──┘; Esc cancels.");
  else
    msg = DeviceErrorText(error == EIO || error == 0 ? 12 : 0) + T("Press ◄──┘.  To cancel, press Esc.");
  Chime3();
  bool retry = AskContinue(msg);
  if (retry) scr::RestoreRect(row);
  return retry;
}

void ShowStorageProgress(std::string_view text, bool refresh) {
  // WriteChars keeps the colours of the row. A text covers only its own length; the empty text is
  // what clears all 27 columns.
  if (text.empty()) scr::WriteChars(0, 0, std::string(27, ' '));
  else scr::WriteChars(0, 0, text);
  if (refresh) PresentScreen();
}
