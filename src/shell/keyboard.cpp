// The key reader: raw keys from the installed source, then macro, Alt-letter,
// help and insert-mode handling for every screen.
#include "shell/keyboard.h"

#include <exception>

#include "platform/catchpoint.h"
#include "platform/cp437.h"
#include "shell/screen.h"
#include "shell/shellservices.h"

// Turns raw keys from one installed source into the keys that screens act on. ReadKey asks macro
// playback first, then the waiting half of an Alt-letter, then the source, and it loops while
// macros, F1 or Ins use a key up. gPendingLetter links two calls: the first returns F2, and the
// next one made inside a menu returns the letter. SetKeySource has to run before keys can arrive;
// until then a read gives Esc.
bool InsertMode = false;
KeyCode gLastKey = key::None;
bool gHelpShowing = false;
bool gInsideMenu = false;

const KeyNameEntry kKeyNames[27] = {
    {0x144, "F10"},     {0x103, "Tab"},       {0x10F, "BkTab"},     {0x102, "Esc"},
    {0x101, "◄──┘"},    {0x148, "Up"},        {0x150, "Down"},      {0x14B, "Left"},
    {0x14D, "Right"},   {0x10A, "Ctrl-Up"},   {0x10B, "Ctrl-Down"}, {0x173, "Ctrl-Left"},
    {0x174, "Ctrl-Right"}, {0x184, "Ctrl-PgUp"}, {0x176, "Ctrl-PgDn"}, {0x149, "PgUp"},
    {0x151, "PgDn"},    {0x177, "Ctrl-Home"}, {0x175, "Ctrl-End"},  {0x147, "Home"},
    {0x14F, "End"},     {0x10C, "Ctrl-Del"},  {0x153, "Del"},       {0x104, "BkSpc"},
    {0x172, "Ctrl-PrtSc"}, {0x13B, "F1"},     {0x152, "Ins"},
};

std::string KeyName(KeyCode k) {
  for (const auto& e : kKeyNames)
    if (e.code == k) return T(e.name);
  return {};
}


namespace {

// Not owned here; null until SetKeySource runs, so each use below tests it first.
KeySource* gSource = nullptr;
KeyCode gPendingLetter = key::None;  // second half of an Alt-letter expansion

}  // namespace

bool AltLetterPending() { return gPendingLetter != key::None; }

void SetKeySource(KeySource* src) { gSource = src; }
KeySource* GetKeySource() { return gSource; }

void PresentScreen() {
  if (gSource) gSource->Present();
}

bool KeyWaiting() { return gSource && gSource->KeyWaiting(); }

namespace {
std::string gDeferredReport;

KeyCode ReadFromSource(int idleMs) {
  if (std::uncaught_exceptions() > 0) {
    // A key read here would throw out of a destructor (the end of a key
    // script, a termination request) or wait in the middle of unwinding.
    std::string row;
    // The report is read back from the screen cells of row 24, so its text must be on that row
    // before the key is asked for.
    for (const scr::Cell& c : scr::gCells[24]) row += static_cast<char>(c.ch);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    size_t b = row.find_first_not_of(' ');
    // The first report wins: a later read during the same unwinding does not replace it.
    if (gDeferredReport.empty() && b != std::string::npos) gDeferredReport = row.substr(b);
    // A destructor must catch this before it returns; an exception that leaves it during unwinding
    // calls std::terminate.
    throw AbortSignal();
  }
  PresentScreen();
  if (!gSource) return key::Esc;
  return gSource->ReadKey(idleMs);
}
}  // namespace

std::string TakeDeferredReport() {
  std::string r;
  // The swap empties the store, so a second call returns nothing and a new report can be kept.
  r.swap(gDeferredReport);
  return r;
}

KeyCode ReadRawKey() {
  KeyCode k = ReadFromSource(0);
  scr::SetCursorShape(scr::kCursorHidden);
  gLastKey = k;
  return k;
}

namespace {
// The lookup path text of the status field.
std::string gStatusPath;
}  // namespace

void SetStatusPath(std::string text) { gStatusPath = std::move(text); }

void StatusText() {
  std::string text;
  uint8_t attr = scr::kAttrFrame;
  int state = Macros().MacroState();
  if (state == 2) {
    text = "Macro paused (F10: Resume)";
    attr = scr::kAttrMessage;
  } else if (state == 1) {
    text = "Macro paused";
    attr = scr::kAttrMessage;
  } else if (state == 3) {
    text = "Playing back macro";
    attr = scr::kAttrMessage;
  } else if (state == 4) {
    text = "Recording macro";
    attr = scr::kAttrMessage;
  } else if (!gStatusPath.empty()) {
    text = gStatusPath;
  } else {
    text = "F1: Help  F2: Menu";
  }
  // Pads or cuts to 27 columns so that a longer earlier text is overwritten: the 18 characters of
  // the help hint get 9 blanks.
  text.resize(27, ' ');
  scr::WriteText(attr, 0, 0, text);
}

KeyCode ReadKey() {
  for (;;) {
    KeyCode k;
    bool fromMacro = false;
    // Playback comes first and leaves a pending letter untouched.
    if (Macros().PlaybackKey(k)) {
      fromMacro = true;
    } else if (gPendingLetter != key::None && gInsideMenu) {
      k = gPendingLetter;
      gPendingLetter = key::None;
      return k;
    } else {
      // Drops a letter whose F2 opened no menu; otherwise a later menu would receive it.
      gPendingLetter = key::None;
      StatusText();
      if (!gHelpShowing) scr::SetCursorShape(InsertMode ? scr::kCursorHalf : scr::kCursorUnderline);
      // Idle wait: after a long pause without a key, let the storage engine
      // write back modified blocks once.
      if (Shell().FlushWhenIdle() && gSource && !gSource->KeyWaiting()) {
        k = ReadFromSource(kIdleMs);
        if (k == key::None) {
          Shell().IdleFlush();
          k = ReadFromSource(0);
        }
      } else {
        k = ReadFromSource(0);
      }
      scr::SetCursorShape(scr::kCursorHidden);
      // Stored before any translation, so after an Alt-letter this holds the Alt-letter and not
      // F2.
      gLastKey = k;
      bool macrosHere = Macros().MacroCommandsAllowed();
      if (macrosHere && !gInsideMenu) {
        if (Macros().MacroKey(k)) {
          if (Macros().PlaybackKey(k)) fromMacro = true;
          else continue;
        } else if (k >= key::CtrlA && k <= key::CtrlZ) {
          // A Ctrl-letter the macros do not want becomes its control code: CtrlA gives 1, CtrlC
          // gives 3.
          k = static_cast<KeyCode>(k - key::CtrlA + 1);
        }
      }
    }
    // Keys played back from a macro are delivered as recorded.
    if (!fromMacro && key::IsAltLetter(k)) {
      gPendingLetter = static_cast<KeyCode>(key::AltLetter(k));
      k = key::F2;
    }
    // Keys inside a menu are left out because Menu records the choice itself.
    if (!fromMacro && !gInsideMenu) Macros().RecordKey(k);
    if (k == key::F1) {
      if (!gHelpShowing) {
        gHelpShowing = true;
        // The destructor clears the flag even when ShowHelp ends with an exception, so F1 keeps
        // working.
        struct Clear {
          ~Clear() { gHelpShowing = false; }
        } clear;
        Shell().ShowHelp();
      }
      continue;
    }
    if (k == key::Ins) {
      InsertMode = !InsertMode;
      continue;
    }
    return k;
  }
}
