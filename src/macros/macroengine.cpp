// Recording and playback of macros through the key reader and menu driver.
#include "macros/macroengine.h"

#include "macros/macroscreen.h"
#include "output/forms.h"
#include "output/stamptext.h"
#include "platform/cp437.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/keypath.h"

namespace macro {

// Records keys, menu choices and other steps into a macro, and plays macros back as a source of
// keys and menu choices. Keys gather in keys_ until FlushKeys makes one step of them; RecordStep
// flushes first, so steps are stored in the order they happened. Playback keeps a stack of frames:
// Settle runs the steps that need no taker, then PlaybackKey, PlaybackChoice or RestoreAt takes
// the step it stopped at. A step that does not suit the one asking pauses playback through
// PlaybackError. While inScreen_ is set, neither keys nor choices are recorded or played.
const char* const kNotValidHere = "This step is not valid on this screen.  To resume, first press Esc.";
const char* const kLayoutGone = "The recorded layout no longer exists.  To resume, first press Esc.";

namespace {
const char* const kDamaged = "This macro is damaged and cannot be played.  Macro stopped.";
const char* const kTooDeep = "Macros call each other too deeply.  Macro stopped.";
const char* const kNicknameGone = "The macro of this nickname no longer exists.";
const char* const kFull = "This macro cannot hold more steps.  Recording stopped.";

// Where each restore kind keeps its object in the file.
std::string ObjectPath(int kind) {
  switch (kind) {
    case kRestoreFind: return kp::Top(kp::kRequests);
    case kRestoreSort: return kp::SortOrder();
    default: return kp::Setting(kp::kCurrentLayout);
  }
}
}  // namespace

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// Switching off can still write a step, because StopMacros stores the keys gathered so far; the
// file must still be open at that moment.
void Engine::SetSwitch(bool on) {
  if (!on) StopMacros();
  switch_ = on;
}

bool Engine::MacroCommandsAllowed() { return switch_ && !inScreen_ && !gHelpShowing; }

// Playback outranks recording, so a macro played while another is being recorded gives 3, not 4. A
// paused one gives 2 where macro commands are allowed and 1 where they are not.
int Engine::MacroState() {
  if (playing_ && paused_) return MacroCommandsAllowed() ? 2 : 1;
  if (playing_) return 3;
  if (recording_) return 4;
  return 0;
}

// ---- Recording ----

void Engine::StartRecording(std::string_view id, uint16_t before) {
  recId_ = std::string(id);
  keys_.clear();
  std::vector<uint16_t> numbers = StepNumbers(kDbHandle, id);
  if (before == 0) {
    // Before the "<end of macro>" step, which is the last.
    before = numbers.empty() ? 0 : numbers.back();
  }
  before_ = before;
  level_ = 0;
  Step s;
  // New steps take the level of the step they go before. In front of the kNextPage that closes a
  // loop they are still inside the loop, one level deeper: a kNextPage at level 0 gives level 1.
  if (before_ != 0 && ReadStep(kDbHandle, id, before_, s)) level_ = s.level;
  if (s.kind == Step::kFunction && s.Function() == kNextPage) level_ = s.level + 1;
  recording_ = true;
}

// Does not test inScreen_, unlike RecordKey and RecordChoice, because the macro screen itself adds
// steps through it. Returns the number of the stored step, or 0 when nothing was stored.
uint16_t Engine::RecordStep(const Step& s, std::string_view objectPath) {
  if (!recording_) return 0;
  FlushKeys();
  // FlushKeys ends the recording itself when the macro is full.
  if (!recording_) return 0;
  std::string object;
  if (s.kind == Step::kRestore) object = objectPath.empty() ? ObjectPath(s.restoreKind) : std::string(objectPath);
  uint16_t n = InsertStep(kDbHandle, recId_, before_, s, object);
  if (n == 0) {
    recording_ = false;
    keys_.clear();
    Chime();
    Note(T(kFull));
    return 0;
  }
  // Getting before_ back means the new step took that number and the old one moved up: inserting
  // before 7 and getting 7 puts the insertion point at 8. With a smaller number the old step has
  // not moved.
  if (n == before_) before_ = static_cast<uint16_t>(n + 1);
  return n;
}

void Engine::FlushKeys() {
  if (keys_.empty()) return;
  // Emptied before the insert, so that keys of a failed step are not stored again later.
  std::vector<uint16_t> keys;
  keys.swap(keys_);
  Step s = KeysStep(level_, keys);
  uint16_t n = InsertStep(kDbHandle, recId_, before_, s);
  if (n == 0) {
    recording_ = false;
    Chime();
    Note(T(kFull));
    return;
  }
  if (n == before_) before_ = static_cast<uint16_t>(n + 1);
}

void Engine::StopRecording() {
  if (!recording_) return;
  FlushKeys();
  recording_ = false;
}

// F2 is left out because a menu choice is recorded as a step of its own, and playing that step
// supplies the F2. Enter or a full step closes the step being filled.
void Engine::RecordKey(KeyCode k) {
  if (!recording_ || inScreen_ || playing_) return;
  if (k == key::F2 || k == kFunctionWord) return;
  keys_.push_back(k);
  if (keys_.size() >= static_cast<size_t>(kMaxKeysPerStep) || k == key::Enter) FlushKeys();
}

void Engine::RecordChoice(int menu, int item) {
  if (!recording_ || inScreen_ || playing_) return;
  RecordStep(MenuStep(level_, menu, item));
}

// ---- Playback ----

bool Engine::Push(std::string_view id) {
  // A frame is popped only when Settle finds it finished, so a call counts against the limit even
  // if it is the last thing its macro does.
  if (static_cast<int>(stack_.size()) >= kMaxDepth) {
    StopMacros();
    Chime();
    Note(T(kTooDeep));
    return false;
  }
  Frame f;
  f.id = std::string(id);
  if (!LoadSteps(kDbHandle, id, f.steps)) {
    Damaged();
    return false;
  }
  // A loop must name a partner that exists before anything plays.
  for (const Step& s : f.steps) {
    // Checked both ways: a kRepeat must name a kNextPage and a kNextPage a kRepeat. PlaybackKey
    // jumps to the partner's number and relies on finding it.
    if (s.kind != Step::kFunction || (s.Function() != kRepeat && s.Function() != kNextPage)) continue;
    bool found = false;
    for (const Step& p : f.steps)
      if (p.number == s.Partner() && p.kind == Step::kFunction &&
          p.Function() == (s.Function() == kRepeat ? kNextPage : kRepeat))
        found = true;
    if (!found) {
      Damaged();
      return false;
    }
  }
  stack_.push_back(std::move(f));
  playing_ = true;
  return true;
}

// A macro started during another's playback goes on top of it and keeps the paused state; only a
// fresh playback is sure to start running.
bool Engine::Play(std::string_view id) {
  bool wasPlaying = playing_;
  if (!Push(id)) return false;
  if (!wasPlaying) paused_ = false;
  return true;
}

void Engine::Damaged() {
  StopMacros();
  Chime();
  Note(T(kDamaged));
}

// Drops the playback state but leaves recording alone. note_ stays too, so a message about the end
// can still be shown at the next key read.
void Engine::Ended() {
  errorScreen_ = false;
  playing_ = false;
  paused_ = false;
  stack_.clear();
  pending_.clear();
}

void Engine::Resume() {
  if (playing_) paused_ = false;
}

void Engine::Pause() {
  if (playing_) paused_ = true;
}

void Engine::StopPlayback() {
  if (!playing_) return;
  Ended();
  Note("Macro stopped.");
}

// Ends recording as well as playback, so a damaged or too deeply nested macro also ends the
// recording during which it was played.
void Engine::StopMacros() {
  Ended();
  if (recording_) {
    recording_ = false;
    // The step being filled is kept.
    if (!keys_.empty()) {
      recording_ = true;
      std::vector<uint16_t> keys;
      keys.swap(keys_);
      recording_ = false;
      InsertStep(kDbHandle, recId_, before_, KeysStep(level_, keys));
    }
  }
  keys_.clear();
}

// The current step is not passed, so resuming tries it again on whatever screen is then shown.
// Characters of a date or time still waiting are dropped.
void Engine::PlaybackError(std::string_view message) {
  pending_.clear();
  paused_ = true;
  Chime();
  Note(T(message));
  errorScreen_ = true;
  // Inside a menu the flag stays set, and PlaybackKey opens the screen at the first key read after
  // the menu has closed.
  if (!gInsideMenu && !inScreen_) {
    errorScreen_ = false;
    RunMacroScreen(*this, true);
  }
}

void Engine::Note(std::string_view message) {
  note_ = std::string(message);
  ShowNote(note_);
}

// True leaves either characters in pending_ or a step at the top of stack_ that needs a taker, so
// callers look at pending_ before they use the step.
bool Engine::Settle() {
  for (;;) {
    if (!playing_ || paused_) return false;
    if (!pending_.empty()) return true;
    if (stack_.empty()) {
      Ended();
      return false;
    }
    Frame& f = stack_.back();
    if (f.index >= f.steps.size()) {
      // The macro beneath was already moved past its call, so it goes on with its next step.
      stack_.pop_back();
      if (stack_.empty()) {
        Ended();
        return false;
      }
      continue;
    }
    const Step& s = f.steps[f.index];
    if (s.kind == Step::kKeys) {
      if (f.pos < s.words.size()) return true;
      Advance(f);
      continue;
    }
    if (s.kind != Step::kFunction) return true;
    switch (s.Function()) {
      case kPlayback: {
        // The ID is copied and the frame advanced before Push, which may move the frames in stack_
        // and leave f dangling.
        std::string callee = s.text;
        Advance(f);
        Header h;
        // A call of a macro that no longer exists is skipped.
        if (!callee.empty() && ReadHeader(kDbHandle, callee, h)) {
          if (!Push(callee)) return false;
        }
        continue;
      }
      case kMessage:
        ShowNote(s.text);
        Advance(f);
        continue;
      case kUserKeys:
        // Passed before pausing, so that resuming goes on behind this step instead of pausing
        // again.
        Advance(f);
        paused_ = true;
        return false;
      case kBeep:
        Chime();
        Advance(f);
        continue;
      case kDate:
      case kTime: {
        std::string t = s.Function() == kDate ? TodayText() : NowText();
        // Converted through uint8_t, because a char above 127 may be negative and would widen to a
        // different key code.
        for (char c : t) pending_.push_back(static_cast<uint8_t>(c));
        Advance(f);
        continue;
      }
      // The jump back is made by kNextPage, so the step that opens the loop has nothing to do.
      case kRepeat:
      case kEndOfMacro:
        Advance(f);
        continue;
      default:
        return true;  // a function that delivers a key
    }
  }
}

bool Engine::PlaybackKey(KeyCode& k) {
  if (errorScreen_ && !gInsideMenu && !inScreen_) {
    errorScreen_ = false;
    // Playback may have been stopped or resumed since the error, and then the error screen is no
    // longer due.
    if (playing_ && paused_) RunMacroScreen(*this, true);
  }
  // Done before the playing test, since a message such as the one for a damaged macro comes when
  // nothing plays any more.
  if (!note_.empty() && !inScreen_) {
    ShowNote(note_);
    note_.clear();
  }
  if (!playing_ || paused_ || inScreen_) return false;
  // Keys typed during playback are refused; F9 opens the macro screen.
  while (KeyWaiting()) {
    KeyCode typed = ReadRawKey();
    if (typed == key::F9) {
      RunMacroScreen(*this, false);
      if (!playing_ || paused_) return false;
    } else {
      Chime();
    }
  }
  if (!Settle()) return false;
  if (!pending_.empty()) {
    k = pending_.front();
    pending_.pop_front();
    return true;
  }
  Frame& f = stack_.back();
  const Step& s = f.steps[f.index];
  switch (s.kind) {
    case Step::kKeys:
      k = s.words[f.pos++];
      return true;
    case Step::kMenu:
      if (f.pos == 0) {
        // The key that opens the menu; the menu takes the choice.
        f.pos = 1;
        k = key::F2;
        return true;
      }
      // With pos at 1 the F2 has been delivered, so another request for a key means that no menu
      // took the choice.
      PlaybackError(kNotValidHere);
      return false;
    case Step::kRestore:
      PlaybackError(kNotValidHere);
      return false;
    case Step::kFunction:
      break;
  }
  uint16_t fn = s.Function();
  if (fn == kNextPage) {
    uint16_t partner = s.Partner();
    // With steps 1 kRepeat, 2 keys and 3 kNextPage, a page below sets index to 1, just behind the
    // kRepeat, and delivers PgDn, so the keys of step 2 play on the next page. On the last page
    // the loop is left and the step after it supplies the key.
    if (scr::SavePageMarks().below) {
      for (size_t i = 0; i < f.steps.size(); ++i)
        if (f.steps[i].number == partner) {
          f.index = i + 1;
          f.pos = 0;
        }
      k = key::PgDn;
      return true;
    }
    Advance(f);
    return PlaybackKey(k);
  }
  Advance(f);
  switch (fn) {
    case kCopy: k = key::Copy; return true;
    case kPaste: k = key::Paste; return true;
    case kEscapeKey: k = 27; return true;
    case kFieldStart: k = key::FieldDataBegin; return true;
    case kFieldEnd: k = key::FieldDataEnd; return true;
  }
  return PlaybackKey(k);
}

bool Engine::PlaybackChoice(int menu, int& choice) {
  if (!playing_ || paused_ || inScreen_) return false;
  if (!pending_.empty() || !Settle()) {
    // Playback that ended or paused inside Settle is no error; the macro only fails if it still
    // runs and has something else to deliver.
    if (playing_ && !paused_) PlaybackError(kNotValidHere);
    return false;
  }
  Frame& f = stack_.back();
  const Step& s = f.steps[f.index];
  if (s.kind != Step::kMenu || s.words[1] != menu) {
    PlaybackError(kNotValidHere);
    return false;
  }
  choice = s.words[2];
  Advance(f);
  return true;
}

void Engine::RestorePoint(Kind kind) {
  if (kind == kLayout) {
    LayoutRestorePoint(LayoutChoice::kCurrent);
    return;
  }
  RestoreAt(kind, ObjectPath(kind));
}

void Engine::LayoutRestorePoint(LayoutChoice choice) {
  RestoreAt(kRestoreLayout, kp::Setting(choice == LayoutChoice::kOutput ? kp::kOutputLayout : kp::kCurrentLayout));
}

// One point serves both directions: playback must stand at a restore step of this kind and puts
// its object back, while recording saves the object found at objectPath. The step is passed only
// when applied, so one that paused with an error is tried again on resuming.
void Engine::RestoreAt(int kind, const std::string& objectPath) {
  if (inScreen_ || !switch_) return;
  if (playing_ && !paused_) {
    if (!Settle()) {
      if (playing_ && !paused_) PlaybackError(kNotValidHere);
      return;
    }
    Frame& f = stack_.back();
    const Step& s = f.steps[f.index];
    if (!pending_.empty() || s.kind != Step::kRestore || s.restoreKind != kind) {
      PlaybackError(kNotValidHere);
      return;
    }
    if (ApplyRestore(f, s, objectPath)) Advance(f);
    return;
  }
  if (recording_ && !playing_) {
    Step s;
    s.kind = Step::kRestore;
    s.restoreKind = kind;
    RecordStep(s, objectPath);
  }
}

bool Engine::ApplyRestore(const Frame& f, const Step& s, const std::string& to) {
  std::string from = kp::RestorePart(f.id, s.number, kp::kRestoreObject);
  if (s.restoreKind == kRestoreLayout) {
    // The saved object is one layout ID component; anything else is damage.
    std::string id;
    uint8_t kind = 0;
    // The first byte must give the length of the rest: an ID of 4 bytes starts with 3. A lone
    // length byte is refused too.
    if (!hbGet(kDbHandle, from, 255, id, &kind) || kind != kKindValue || id.size() < 2 ||
        static_cast<uint8_t>(id[0]) + 1u != id.size() || id.size() > 1u + kMaxLayoutId) {
      Damaged();
      return false;
    }
    if (!LayoutExists(kDbHandle, id)) {
      PlaybackError(kLayoutGone);
      return false;
    }
    hbPut(kDbHandle, to, id);
    return true;
  }
  // The saved object must be a group; anything else is damage and leaves
  // the file's own object as it is.
  if (!hbIsGroup(kDbHandle, from)) {
    Damaged();
    return false;
  }
  CopyEntry(kDbHandle, from, to);
  return true;
}

void Engine::CopyToClipboard(std::string_view text) {
  if (!switch_) return;
  const std::string clip = kp::ClipboardValue();
  if (!hbIsGroup(kDbHandle, kp::ClipboardTexts())) hbPutEmpty(kDbHandle, Afresh(kp::ClipboardTexts()));
  // The previous text may be in the other form, a single value or a group, so it is removed before
  // the new one is written.
  hbDelete(kDbHandle, clip);
  if (text.size() <= 255) {
    hbPut(kDbHandle, clip, text);
    return;
  }
  // A text longer than one value is kept as a group of lines, as a long
  // field's value is; pasting runs them together again.
  hbPutEmpty(kDbHandle, Afresh(clip));
  for (size_t at = 0, line = 1; at < text.size(); at += 255, ++line)
    hbPut(kDbHandle, clip + kp::LineKey(static_cast<int>(line)), text.substr(at, 255));
}

// True means the key was used up as a macro command, even if the macro could not be played; false
// leaves it to the caller.
bool Engine::MacroKey(KeyCode& k) {
  if (!MacroCommandsAllowed()) return false;
  if (playing_ && paused_ && k == key::F10) {
    Resume();
    return true;
  }
  if (k == key::F9) {
    EnsureMacroGroup(kDbHandle);
    RunMacroScreen(*this, false);
    return true;
  }
  if (!IsNicknameKey(k)) return false;
  EnsureMacroGroup(kDbHandle);
  std::string id;
  if (!NicknameOwner(kDbHandle, k, id)) return false;
  Header h;
  if (!ReadHeader(kDbHandle, id, h)) {
    Chime();
    Note(T(kNicknameGone));
    return true;
  }
  // While recording, the nickname is kept as one call. The keys the called macro delivers are not
  // recorded, because RecordKey ignores keys during playback.
  if (recording_ && !playing_) RecordStep(FunctionStep(level_, kPlayback, id));
  Play(id);
  return true;
}

}  // namespace macro
