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

// Hooks that later subsystems fill. All default to doing nothing.
struct KeyHooks {
  // Macro playback: returns true and sets k when a macro supplies the next key.
  bool (*playbackKey)(KeyCode& k) = nullptr;
  // Macro handling of a keyboard key (F9, nicknames, resume); returns true when
  // the key is consumed; may start playback.
  bool (*macroKey)(KeyCode& k) = nullptr;
  // Whether the current screen allows macro commands.
  bool (*macroCommandsAllowed)() = nullptr;
  // Appends a delivered key to a recording.
  void (*recordKey)(KeyCode k) = nullptr;
  // Shows help for the current topic.
  void (*showHelp)() = nullptr;
  // Idle flush; returns true when it stopped because a key arrived.
  bool (*idleFlush)() = nullptr;
  // Macro status for StatusText: 0 none, 1 paused, 2 paused and resumable,
  // 3 playing, 4 recording.
  int (*macroState)() = nullptr;
  // Stops macro recording and playback.
  void (*stopMacros)() = nullptr;
};
extern KeyHooks gKeyHooks;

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
