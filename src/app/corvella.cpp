// The main line and its file cycle.
#include "app/corvella.h"

#include <string>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/syncfile.h"
#include "records/browse.h"
#include "rules/lookfile.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shellservices.h"
#include "shell/showfile.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"

namespace {

// The filing cabinet of the opening screen.
constexpr uint8_t kAttrCabinet = 0x30;

// Goes through T() at each use. The file cycle also shows it as the note after a failed or
// declined open whose status is below kStatusInvalidName.
const char* const kPrompt = "To use or create a file, type its name and press ◄──┘. To exit, press Esc.";


// Set once a file is taken into use, cleared at the start of CloseDatabaseSafely, which does
// nothing while it is false.
bool gFileOpen = false;

// First word of a text: leading blanks skipped, cut at the next blank.
std::string FirstWord(std::string_view s, size_t max) {
  // Example: "  my file.db" gives b = 2 and e = 4, so the word is "my"; a name cannot hold a
  // blank. Text of blanks alone gives an empty string.
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find(' ', b);
  std::string w(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
  if (w.size() > max) w.resize(max);
  return w;
}

// Covers 19 rows, 3 to 21: the top edge, then three drawers of five inside rows and one closing
// edge each. The drawers' upper edges so fall on rows 3, 9 and 15, which the positions in
// AnimateDrawer rely on.
void DrawCabinet(int col) {
  const char* top = "┌─────────────────┐";
  const char* bottom = "└─────────────────┘";
  const char* between = "├─────────────────┤";
  const char* inside[5] = {"│                 │", "│      ┌───┐      │", "│      └───┘      │",
                           "│      ═════      │", "│                 │"};
  int row = 3;
  scr::WriteText(kAttrCabinet, row++, col, T(top));
  for (int drawer = 0; drawer < 3; ++drawer) {
    for (const char* line : inside) scr::WriteText(kAttrCabinet, row++, col, T(line));
    scr::WriteText(kAttrCabinet, row++, col, T(drawer < 2 ? between : bottom));
  }
}

// Draws a whole closed box of 7 rows by 19 columns, the size of one cabinet drawer with both its
// edges.
void DrawDrawer(uint8_t attr, int row, int col) {
  const char* lines[7] = {"┌─────────────────┐", "│                 │", "│      ┌───┐      │",
                          "│      └───┘      │", "│      ═════      │", "│                 │",
                          "└─────────────────┘"};
  for (int i = 0; i < 7; ++i) scr::WriteText(attr, row + i, col, T(lines[i]));
}

// Stamps the file with this program's version keys.
void StampFile() {
  Handle g;
  fpOpenGroup(kDbHandle, kp::Top(kp::kSettings), g);
  std::string v;
  // Must come before kVersion is overwritten below: a file without a creator version takes over
  // the version it holds now, or "?" when it holds none.
  if (!hbExists(g, kp::Comp(kp::kCreatorVersion))) {
    if (!hbGet(g, kp::Comp(kp::kVersion), 255, v)) v = "?";
    hbPut(g, kp::Comp(kp::kCreatorVersion), v);
  }
  hbPut(g, kp::Comp(kp::kVersion), kVersionText);
  // The version text is part of the key and the value is empty, so each version that stamps the
  // file leaves its own member, and stamping again with the same version adds none.
  hbPutEmpty(g, kp::Comp(kp::kVersionsSeen) + kp::Comp(kVersionText));
  fpClose(g);
}

}  // namespace

// A status without a case gives an empty text. RunCorvella asks only for codes from
// kStatusInvalidName up.
std::string FileStatusMessage(int status) {
  switch (status) {
    case kStatusInvalidName: return "This is not a valid filename.  Type another or press Esc to exit.";
    case kStatusRefused: return "This device is full.  Type another filename or press Esc to exit.";
    case kStatusNotFound: return "This file was not found.  Type another filename or press Esc to exit.";
    case kStatusNotDatabase: return "This is not a Corvella file.  Type another filename or press Esc to exit.";
    case kStatusUnreadable: return "This file was made by an old version.  Type another, or press Esc to exit.";
    case kStatusConvertible: return "This file was made by an old version.  Use another file, or press Esc to exit.";
    case kStatusNoPath: return "This path was not found.  Type another filename or press Esc to exit.";
    case kStatusReadOnly: return "This file is read-only; opening stamps it.  Type another or press Esc to exit.";
    case kStatusNoAccess: return "This file cannot be read.  Type another filename or press Esc to exit.";
    case kStatusNoCreate: return "This file cannot be created here.  Type another filename or press Esc to exit.";
    case kStatusInUse: return "This file is open in another program.  Type another or press Esc to exit.";
    case kStatusNoJournal: return "This file's journal cannot be created.  Type another or press Esc to exit.";
    case kStatusJournalDamaged: return "This file's journal is damaged.  Type another or press Esc to exit.";
    case kStatusJournalForeign: return "This file's journal is not its own.  Type another or press Esc to exit.";
    case kStatusNotRestored: return "This file cannot be restored.  Type another or press Esc to exit.";
    default: return {};
  }
}

void DrawOpeningScreen() {
  scr::SetCursorShape(scr::kCursorHidden);
  scr::DrawFrame("");
  scr::WriteText(scr::kAttrMessage, 0, (scr::kCols - 8) / 2, "CORVELLA");
  scr::WriteText(scr::kAttrFrame, 0, 61, "Ver. 2.00  11/8/90 ");
  DrawCabinet(0);
  DrawCabinet(20);
  // The label takes columns 47 to 55; the name is entered and shown from column 57, so the two
  // positions must move together.
  scr::WriteText(scr::kAttrWork, 21, 47, "Filename:");
}

void AnimateDrawer(bool pause) {
  KeySource* src = GetKeySource();
  // The pause goes through the installed key source and is skipped without one. With pause false,
  // as in a key script run, the same frames are drawn without delay.
  auto wait = [&] {
    if (pause && src) src->Pause(40);
  };
  // Row and column of each step. The right cabinet's middle drawer has its corner at (9, 20) and
  // the left cabinet's top drawer at (3, 0); each step moves one row down and two columns right,
  // so the first frames stand at (10, 22) and (4, 2).
  const int slides[2][3][2] = {{{10, 22}, {11, 24}, {12, 26}}, {{4, 2}, {5, 4}, {6, 6}}};
  for (const auto& slide : slides) {
    for (int step = 0; step < 3; ++step) {
      wait();
      // The position just left is redrawn in the work attribute first, so that the new frame,
      // which overlaps it, lies on top.
      if (step > 0) DrawDrawer(scr::kAttrWork, slide[step - 1][0], slide[step - 1][1]);
      DrawDrawer(kAttrCabinet, slide[step][0], slide[step][1]);
    }
  }
  wait();
}

void CloseDatabaseSafely() {
  if (!gFileOpen) return;
  gFileOpen = false;
  // hbClose writes every modified block and commits; a write that fails
  // asks there, and the file is released whatever the answer.
  WithCatchPoint([] { hbClose(kDbHandle); });
  DiskReset();
}

namespace {

// The lookup panel tells a file's trouble as the file cycle does.
class CycleStatusTexts : public FileStatusTexts {
 public:
  std::string Text(int status) const override { return FileStatusMessage(status); }
};
const CycleStatusTexts kCycleStatusTexts;

}  // namespace

int RunCorvella(bool animate) {
  SetFileStatusTexts(&kCycleStatusTexts);
  // Too few cache buffers end the program after the memory message.
  if (!WithCatchPoint([] { hbInit(); })) return 1;
  int startDrive = GetDrive();
  std::string startDir = GetDirectory();
  DrawOpeningScreen();

  std::string entry;
  bool fromCommandLine = false;
  std::string arg = FirstWord(CommandLine(), 64);
  if (!arg.empty()) {
    entry = arg;
    fromCommandLine = true;
  } else {
    ShowNote(T(kPrompt));
  }

  for (;;) {
    fpResetIds();
    SetHelpTopic(1);
    entry = FirstWord(entry, 64);

    bool confirmed = false;
    if (fromCommandLine) {
      scr::WriteText(scr::kAttrWork, 21, 57, entry.substr(0, 14));
      confirmed = true;
      fromCommandLine = false;
    } else {
      bool answered = false;
      if (!WithCatchPoint([&] {
            answered = EnterFileName(21, 57, T(kPrompt), ".db", false, 64, entry);
          })) {
        answered = true;  // a cancelled device error keeps the name typed so far
      }
      confirmed = answered;
    }
    if (!confirmed) break;

    std::string name = FirstWord(entry, 64);
    std::string bare;
    FileStatus = kStatusOk;
    bool open = false;
    if (!EnterNameDirectory(64, name, 64, bare)) {
      FileStatus = kStatusNoPath;
    } else {
      // Names keep their full length on this host; only the extension is added.
      if (bare.find('.') == std::string::npos && DeviceName(bare).empty()) bare += ".db";
      open = dbOpen(kDbHandle, bare);
      if (!open && FileStatus == kStatusNotFound) {
        if (AskContinue(T("To create this file, press ◄──┘.  To cancel, press Esc."))) {
          open = dbOpen(kDbHandle, bare);
          if (!open && FileStatus == kStatusNotFound) open = dbCreate(kDbHandle, bare);
        } else {
          FileStatus = kStatusOk;
        }
      }
      // Whatever the outcome, the next name is read from where the user was.
      RestoreDirectory();
    }
    if (hbReadOnly(kDbHandle)) {
      // Opening stamps the file: one that cannot be written is not taken into use.
      hbClose(kDbHandle);
      open = false;
      FileStatus = kStatusReadOnly;
    }
    if (!open && FileStatus == kStatusConvertible && hbInUse(kDbHandle)) {
      // The file stays open so that it can be taken over.
      if (AskContinue(T("To convert this into a Version 2 file, press ◄──┘.  To cancel, press Esc."))) {
        open = true;
      } else {
        hbClose(kDbHandle);
      }
    }
    if (open) {
      gFileOpen = true;
      bool keep = true;
      WithCatchPoint([&] {
        if (!hbExists(kDbHandle, kp::Setting(kp::kCreatedHere))) {
          if (AskContinue(T("To convert this into a Corvella file, press ◄──┘.  To cancel, press Esc.")))
            hbPut(kDbHandle, kp::Setting(kp::kCreatedHere), "1");
          else
            keep = false;
        }
      });
      if (!keep) {
        CloseDatabaseSafely();
        open = false;
        FileStatus = kStatusOk;
      }
    }
    if (!open) {
      std::string msg =
          FileStatus >= kStatusInvalidName ? FileStatusMessage(FileStatus) : std::string(kPrompt);
      ShowMessage("");
      ShowNote(T(msg));
      continue;
    }

    // A file rolled back from its journal says so once; either key goes on.
    if (hbTakeRestoredNote())
      WithCatchPoint([] { AskContinue(T("The file was restored as it was last saved.  To continue, press ◄──┘.")); });
    // A length that disagrees with the file's own count of blocks, and no
    // journal: the damaged-file help explains what may be missing.
    if (hbTakeLengthNote())
      WithCatchPoint([] {
        SetHelpTopic(43);
        Chime3();
        AskContinue(T("Warning: The last changes may be incomplete.  Press F1 for Help, or ◄──┘."));
        SetHelpTopic(1);
      });
    WithCatchPoint([] { StampFile(); });
    ShowNote("");
    AnimateDrawer(animate);

    Macros().MacroSwitch(true);
    WithCatchPoint([] { RunRecordScreens(); });
    // A report that clean-up met while the record screens unwound.
    WithCatchPoint(ShowDeferredReport);

    Macros().StopMacros();
    Macros().MacroSwitch(false);
    CloseDatabaseSafely();
    DrawOpeningScreen();
    ShowNote(T(kPrompt));
  }

  SelectDrive(startDrive);
  ChangeDirectory(startDir);
  scr::ClearRows(0, scr::kRows - 1, scr::kAttrWork);
  scr::SetCursorPos(0, 0);
  scr::SetCursorShape(scr::kCursorUnderline);
  PresentScreen();
  return 0;
}
