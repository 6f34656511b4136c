// Test implementations of the shell's interfaces: each call goes to the
// function a test sets, and an unset one behaves as the default.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "shell/shellservices.h"

// Forwards the virtual calls of the two interfaces to std::function members that a test assigns,
// so a test sets just the hooks it needs. The hook is looked up when the call arrives, so a test
// can set or replace it after handing the stub over. Without a hook, void calls do nothing, bool
// calls return false and output references stay untouched.
struct StubShell : ShellServices {
  std::function<void()> showHelp;
  std::function<bool()> idleFlush;  // set: the key reader waits for idle time
  std::function<void(uint16_t&, uint16_t&)> location;
  std::function<void()> flushAll;

  void ShowHelp() override {
    if (showHelp) showHelp();
  }
  // Tells whether a hook is set without running it, so assigning idleFlush changes this answer and
  // IdleFlush's together.
  bool FlushWhenIdle() const override { return static_cast<bool>(idleFlush); }
  bool IdleFlush() override { return idleFlush && idleFlush(); }
  void Location(uint16_t& a, uint16_t& b) override {
    if (location) location(a, b);
  }
  void FlushAll() override {
    if (flushAll) flushAll();
  }
};

struct StubMacros : KeyboardMacros {
  std::function<bool(KeyCode&)> playbackKey, macroKey;
  std::function<bool()> macroCommandsAllowed;
  std::function<void(KeyCode)> recordKey;
  std::function<int()> macroState;
  std::function<void()> stopMacros;
  std::function<bool(int, int&)> playbackChoice;
  std::function<void(int, int)> recordChoice;
  std::function<void(std::string_view)> copyToClipboard;

  // The hook is tested before it is called, because calling an empty std::function throws
  // std::bad_function_call.
  bool PlaybackKey(KeyCode& k) override { return playbackKey && playbackKey(k); }
  bool MacroKey(KeyCode& k) override { return macroKey && macroKey(k); }
  bool MacroCommandsAllowed() override { return macroCommandsAllowed && macroCommandsAllowed(); }
  void RecordKey(KeyCode k) override {
    if (recordKey) recordKey(k);
  }
  // Without a hook the state reads as 0.
  int MacroState() override { return macroState ? macroState() : 0; }
  void StopMacros() override {
    if (stopMacros) stopMacros();
  }
  bool PlaybackChoice(int menu, int& choice) override {
    return playbackChoice && playbackChoice(menu, choice);
  }
  void RecordChoice(int menu, int choice) override {
    if (recordChoice) recordChoice(menu, choice);
  }
  void CopyToClipboard(std::string_view text) override {
    if (copyToClipboard) copyToClipboard(text);
  }
};
