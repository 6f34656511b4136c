// Key codes and the one key reader through which every screen reads keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keys.h"

// Names of keys as recordings show them; empty when the key has no name.
std::string KeyName(KeyCode k);
// The table of 27 named keys in their order.
struct KeyNameEntry {
  KeyCode code;
  const char* name;  // UTF-8
};
extern const KeyNameEntry kKeyNames[27];

// Global interaction state.
extern bool InsertMode;
extern KeyCode gLastKey;
extern bool gHelpShowing;
extern bool gInsideMenu;

void SetKeySource(KeySource* src);
KeySource* GetKeySource();

// Pushes the screen buffer to the terminal.
void PresentScreen();

bool KeyWaiting();
// Next keyboard key, translated; hides the cursor; no macro, help or Ins handling.
KeyCode ReadRawKey();
// No key is read while an exception unwinds the stack (from a destructor or
// a scope guard): the read abandons the report or prompt that asked for it
// (an AbortSignal, which the clean-up catches), and the text of the message
// line is kept for TakeDeferredReport.
// Next key for the application, with macros, Alt-letter, F1 and Ins handled.
KeyCode ReadKey();
// The message of a report that could not wait for its key because the stack
// was unwinding, once; empty when none.
std::string TakeDeferredReport();

// Help, the idle flush and the macros reach the key reader through the
// interfaces of shell/shellservices.h.

// Rewrites the 27-column status field at row 0.
void StatusText();
// The lookup path text StatusText shows when no macro state does (Zoom sets
// it; empty when none).
void SetStatusPath(std::string text);

// Idle time before the key reader lets the storage engine flush.
constexpr int kIdleMs = 2000;

// Whether an Alt-letter expansion waits for the menu driver; the letter is
// delivered by the next ReadKey inside a menu and discarded by any other.
bool AltLetterPending();
