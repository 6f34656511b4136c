// What the screen framework needs from the layers above it: the services of
// the running program (help, the storage engine's idle flush, flush and call
// location) and the macro subsystem (playback, recording, the clipboard and
// the print destination entry).
//
// The main line installs the implementations once at start (app/wiring.h).
// Until then, and after a setter is given nullptr, the defaults serve: every
// call does nothing, answers "no" or returns 0, as each method says.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/keyboard.h"

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Help for the current topic (F1); the key reader does not call it while
  // help is showing. Default: nothing.
  virtual void ShowHelp() {}
  // Whether the key reader waits for an idle pause to call IdleFlush.
  // Default: false, and IdleFlush is never called.
  virtual bool FlushWhenIdle() const { return false; }
  // Writes back modified blocks; true when it stopped because a key arrived.
  virtual bool IdleFlush() { return false; }
  // Where the outermost storage call was made; a and b stay 0 by default.
  virtual void Location(uint16_t& a, uint16_t& b) {
    (void)a;
    (void)b;
  }
  // Flushes every modified block before a report. Default: nothing.
  virtual void FlushAll() {}
};

class KeyboardMacros {
 public:
  virtual ~KeyboardMacros() = default;
  // Playback: true and sets k when a macro supplies the next key.
  virtual bool PlaybackKey(KeyCode& k) {
    (void)k;
    return false;
  }
  // Macro handling of a keyboard key (F9, nicknames, resume); true when the
  // key is consumed; may start playback.
  virtual bool MacroKey(KeyCode& k) {
    (void)k;
    return false;
  }
  // Whether the current screen allows macro commands.
  virtual bool MacroCommandsAllowed() { return false; }
  // Appends a delivered keyboard key to a recording.
  virtual void RecordKey(KeyCode) {}
  // Macro status for StatusText: 0 none, 1 paused, 2 paused and resumable,
  // 3 playing, 4 recording.
  virtual int MacroState() { return 0; }
  // Stops macro recording and playback.
  virtual void StopMacros() {}
  // The macro switch of the file cycle: on exactly while a file is in use;
  // turning it off stops every macro. Default: nothing.
  virtual void MacroSwitch(bool on) { (void)on; }
  // Menu playback: true with the recorded choice when a macro supplies it;
  // stops a macro whose step is for another menu.
  virtual bool PlaybackChoice(int menu, int& choice) {
    (void)menu;
    (void)choice;
    return false;
  }
  // Menu recording, after the menu closes; ignored when no recording runs
  // or recording is paused.
  virtual void RecordChoice(int, int) {}
  // Ctrl-Ins in a list: the item's text to the clipboard.
  virtual void CopyToClipboard(std::string_view) {}
  // Entry of the print destination; false on Esc; name holds the typed
  // text. Default: the plain entry on the message line (shell/navlist.h).
  virtual bool EnterDestination(std::string& name);
};

// Install the implementations (not owned; each must outlive its use);
// nullptr puts the default back.
void SetShellServices(ShellServices* services);
void SetKeyboardMacros(KeyboardMacros* macros);
// The installed implementations; valid until the next setter call.
ShellServices& Shell();
KeyboardMacros& Macros();
