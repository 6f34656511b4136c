// Macro recording and playback behind the key reader and the menu driver:
// keys and menu choices are recorded into steps of the macro group (16) and
// played back as if typed, functions act as they are played, nicknames and
// F9 reach the macro screen or start playback, and the record screens'
// restore points record or put back their objects.
//
// One engine serves the program (app/wiring.cpp installs it as the shell's
// KeyboardMacros and the records' RestorePoints). It works on the file of
// handle 1 and only while the macro switch is on (SetSwitch: on exactly
// while a file is in use). The steps of a playing macro are read when it
// starts; suspended playbacks are kept on a stack of at most kMaxDepth.
#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "macros/macrostore.h"
#include "records/restorepoint.h"
#include "shell/shellservices.h"

namespace macro {

// Nested playbacks deeper than this stop every macro (a macro that calls
// itself, directly or through others).
constexpr int kMaxDepth = 16;

extern const char* const kNotValidHere;
extern const char* const kLayoutGone;

class Engine : public KeyboardMacros, public RestorePoints {
 public:
  // The macro switch: on while a file is in use; off stops every macro.
  void SetSwitch(bool on);
  void MacroSwitch(bool on) override { SetSwitch(on); }

  // KeyboardMacros
  bool PlaybackKey(KeyCode& k) override;
  bool MacroKey(KeyCode& k) override;
  bool MacroCommandsAllowed() override;
  void RecordKey(KeyCode k) override;
  int MacroState() override;
  void StopMacros() override;
  bool PlaybackChoice(int menu, int& choice) override;
  void RecordChoice(int menu, int item) override;
  // The list item's text becomes the clipboard value (18)(5)(5) of the file
  // of handle 1; nothing while no file is in use.
  void CopyToClipboard(std::string_view text) override;
  // RestorePoints
  void RestorePoint(Kind kind) override;
  void LayoutRestorePoint(LayoutChoice choice) override;

  // For the macro screen.
  bool Recording() const { return recording_; }
  bool Playing() const { return playing_; }
  bool Paused() const { return playing_ && paused_; }
  const std::string& RecordingId() const { return recId_; }
  // Starts recording into the macro before step `before` (0: before its
  // "<end of macro>" step), at the level of the step it goes before.
  void StartRecording(std::string_view id, uint16_t before = 0);
  // Writes the step being filled and ends recording.
  void StopRecording();
  // Writes the step being filled, then stores s before the insertion point;
  // a restore step copies its object from objectPath (empty: where its kind
  // keeps it, the current layout for a layout).
  uint16_t RecordStep(const Step& s, std::string_view objectPath = {});
  int RecordLevel() const { return level_; }
  // Starts playing the macro (pushing a playing one); false with a message
  // when it cannot be played.
  bool Play(std::string_view id);
  void Resume();
  void Pause();
  // Stops playback only ("Macro stopped.").
  void StopPlayback();
  // Playback error: chime, the message on the note line, paused; the macro
  // screen opens in its error mode at once, or when the open menu closes.
  void PlaybackError(std::string_view message);
  // Shows a macro message on the note line now and again at the next key
  // read, so that the screen that was being entered does not hide it.
  void Note(std::string_view message);
  // While the macro screen runs, nothing is recorded or played.
  struct ScreenScope {
    explicit ScreenScope(Engine& e) : e_(e), was_(e.inScreen_) { e.inScreen_ = true; }
    ~ScreenScope() { e_.inScreen_ = was_; }
    Engine& e_;
    bool was_;
  };

 private:
  struct Frame {
    std::string id;
    std::vector<Step> steps;
    size_t index = 0;
    size_t pos = 0;  // words delivered of the current step
  };
  void FlushKeys();
  // Runs the steps that deliver no key; false when playback ended or paused.
  bool Settle();
  void Advance(Frame& f) {
    ++f.index;
    f.pos = 0;
  }
  void Damaged();
  void Ended();
  // The restore point of a kind whose object lives at objectPath.
  void RestoreAt(int kind, const std::string& objectPath);
  bool ApplyRestore(const Frame& f, const Step& s, const std::string& objectPath);
  bool Push(std::string_view id);

  bool switch_ = false;
  bool inScreen_ = false;
  // Recording.
  bool recording_ = false;
  std::string recId_;
  uint16_t before_ = 0;
  int level_ = 0;
  std::vector<uint16_t> keys_;
  // Playback.
  bool playing_ = false;
  bool paused_ = false;
  std::vector<Frame> stack_;
  std::deque<KeyCode> pending_;
  std::string note_;
  bool errorScreen_ = false;  // the error mode of the macro screen is due
};

// The installed engine.
Engine& TheEngine();

}  // namespace macro
