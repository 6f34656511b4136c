// The terminal renderer and keyboard (ncursesw): shows the screen buffer with
// code page 437 glyphs and PC colours, decodes input into key codes.
#pragma once
#include <deque>
#include <string>

#include "platform/keydecode.h"
#include "platform/keys.h"

class TerminalKeySource : public KeySource {
 public:
  // Starts the terminal; false when there is no usable terminal.
  bool Start();
  // Restores the terminal (also safe to call twice).
  void Stop();
  ~TerminalKeySource() override { Stop(); }

  bool KeyWaiting() override;
  KeyCode Peek() override;
  KeyCode ReadKey(int idleMs) override;
  void Flush() override;
  void Present() override;
  void Bell() override;
  void Pause(int ms) override;

 private:
  // Reads and decodes bytes until a key is queued or timeoutMs passes
  // (-1 waits without limit, 0 only looks).
  bool Fill(int timeoutMs);
  void CheckSignals();
  void Redraw(bool all);

  KeyDecoder decoder_;
  std::string bytes_;
  std::deque<KeyCode> keys_;
  bool started_ = false;
  bool tooSmall_ = false;
  bool colors16_ = false;
  bool pairs256_ = false;
};

// Set by SIGTERM or SIGHUP; the terminal source then throws TerminateRequest
// from its next read or poll.
struct TerminateRequest {};
void InstallTerminalSignals();
// Whether SIGTERM or SIGHUP has arrived (the key script source checks it too).
bool TerminationRequested();
