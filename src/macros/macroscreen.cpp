// The macro screen: macros, their steps and the menus 40-44, 53 and 57.
#include "macros/macroscreen.h"

#include <algorithm>

#include "macros/macroengine.h"
#include "platform/cp437.h"
#include "shell/editing.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"

namespace macro {

namespace {

// Runs one visit to the macro screen, from saving the display to putting it back. What it offers
// follows the engine's state: stopping or replacing a playback, adding steps to a recording, or,
// with neither going on, the list of macros and its editing menu. Rows reach NavigateList through
// a VectorList, and the position that comes back indexes macros_ or stepNumbers_, which are
// refilled together with the row texts for that reason. Play and StartRecording only prepare the
// engine here; keys are played or recorded once the screen has closed.
constexpr int kLeft = 12, kRight = 67;
// Both bounds are frame rows, which leaves rows 3 to 10 for macros and, in the box below, rows 13
// to 21 for steps.
constexpr int kListTop = 2, kListBottom = 11;    // the "Macros" box
constexpr int kStepsTop = 12, kStepsBottom = 22; // the "Macro steps" box
constexpr int kNameWidth = 20;

const char* const kPlayPrompt = "To play back a macro, press ◄──┘.  To cancel, press Esc.";
const char* const kNamePrompt = "Type a macro name, then press ◄──┘.  To cancel, press Esc.";
const char* const kRenamePrompt = "Type a new macro name, then press ◄──┘.  To cancel, press Esc.";
const char* const kNicknamePrompt =
    "To nickname, type an F-key or Ctrl-letter combination.  To cancel, press Esc.";
const char* const kBadNickname = "A nickname must be Ctrl-letter, F3-F8, or Shift-, Ctrl-, or Alt- F1-F10.";
const char* const kNicknameInUse = "This nickname is in use.  Try another.  To cancel, press Esc.";
const char* const kNowRecording = "Now recording.  For special features or to stop recording, first press F9.";
const char* const kConfirmDelete = "To confirm the deletion of this macro, press ◄──┘.  To cancel, press Esc.";
const char* const kReturnToList = "To return to the list of macros, press Esc.";
const char* const kPromptText = "Type a prompt, then press ◄──┘.  To cancel, press Esc.";
const char* const kPausedNote = "To resume, display the proper screen, then press F10.  To stop, press F9.";
const char* const kRepeatWhat = "Repeat what?  Indicate the steps, then press ◄──┘.  To cancel, press Esc.";

// The functions offered while recording, in their order.
const uint16_t kOffered[] = {kRepeat, kMessage, kUserKeys, kCopy, kPaste, kDate,
                             kTime,   kBeep,    kEscapeKey, kFieldStart, kFieldEnd};

void Box(int top, int bottom, const char* title) {
  scr::ClearWindow(0, top, kLeft, bottom, kRight, scr::kAttrWork);
  std::string mid(kRight - kLeft - 1, static_cast<char>(0xCD));
  scr::WriteText(scr::kAttrWork, top, kLeft, std::string(1, static_cast<char>(0xC9)) + mid +
                                                 std::string(1, static_cast<char>(0xBB)));
  scr::WriteText(scr::kAttrWork, bottom, kLeft, std::string(1, static_cast<char>(0xC8)) + mid +
                                                    std::string(1, static_cast<char>(0xBC)));
  for (int r = top + 1; r < bottom; ++r) {
    scr::WriteChar(scr::kAttrWork, r, kLeft, 0xBA);
    scr::WriteChar(scr::kAttrWork, r, kRight, 0xBA);
  }
  std::string t = std::string(" ") + title + " ";
  // The title is centred over the full width of 56 columns, frame included: " Macros " has 8
  // characters and starts at column 12 + (56 - 8) / 2 = 36.
  scr::WriteText(scr::kAttrWork, top, kLeft + (kRight - kLeft + 1 - static_cast<int>(t.size())) / 2, t);
}

// Codes from 0x20 to 0xFF stand for themselves; other codes show their key name in angle brackets,
// so that a control key cannot be taken for text.
std::string KeyText(uint16_t k) {
  if (k < 0x100 && k >= 0x20) return std::string(1, static_cast<char>(k));
  std::string name = KeyName(k);
  if (name.empty()) name = "???";
  return "<" + name + ">";
}

// Also cuts a longer text to n characters, so the column behind it stays aligned.
std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A list over a vector of rows, keyed by position (two bytes, in order).
struct VectorList {
  std::vector<std::string> texts;
  // The high byte is stored plus one: position 300 is 256 + 44 and gives the bytes 2 and 44, which
  // Index turns back into (2 - 1) * 256 + 44. Keys compare in row order. Positions must stay below
  // 65024, where the first byte would become 0xFF, the mark for the place after the last row.
  static std::string Key(size_t i) {
    return std::string{static_cast<char>(1 + (i >> 8)), static_cast<char>(i & 0xFF)};
  }
  // A key that is not two bytes long gives 0, the same as the first row, so callers must check
  // separately that the cursor is on an item.
  static size_t Index(const std::string& k) {
    return k.size() == 2 ? (static_cast<size_t>(static_cast<uint8_t>(k[0]) - 1) << 8) | static_cast<uint8_t>(k[1])
                         : 0;
  }
  bool operator()(int op, std::string& key, std::string& text) const {
    switch (op) {
      case kListBeforeFirst: key.clear(); return true;
      case kListAfterLast: key = std::string(1, static_cast<char>(0xFF)); return true;
      case kListNext: {
        // An empty key stands before the first row and 0xFF after the last. From 0xFF the position
        // becomes the number of rows, so there is no next row, and key and text stay unchanged.
        size_t i = key.empty() ? 0 : (key[0] == static_cast<char>(0xFF) ? texts.size() : Index(key) + 1);
        if (i >= texts.size()) return false;
        key = Key(i);
        text = texts[i];
        return true;
      }
      case kListPrev: {
        // From 0xFF the position is the number of rows, so the step back lands on the last one; an
        // empty list gives 0 and fails.
        size_t i = key.empty() ? 0 : (key[0] == static_cast<char>(0xFF) ? texts.size() : Index(key));
        if (i == 0) return false;
        key = Key(i - 1);
        text = texts[i - 1];
        return true;
      }
      case kListFetch: {
        size_t i = Index(key);
        if (key.empty() || i >= texts.size()) return false;
        text = texts[i];
        return true;
      }
    }
    return false;
  }
};

class MacroScreen {
 public:
  MacroScreen(Engine& e, bool afterError) : e_(e), afterError_(afterError) {}

  // Playback is tested before recording, because a macro may be played while another is being
  // recorded, and then stopping or resuming it comes first.
  void Run() {
    // Holds the engine back until Run returns, so keys typed on this screen are neither recorded
    // nor mixed with played ones.
    Engine::ScreenScope scope(e_);
    scr::SavedRect saved = scr::SaveRect(2, 0, 24, 79);
    scr::PageMarks marks = scr::SavePageMarks();
    int topic = HelpTopic();
    if (e_.Playing() && !e_.Paused()) {
      SetHelpTopic(52);
      DrawAll();
      if (Menu(42) == 1) e_.StopPlayback();
    } else if (e_.Paused()) {
      SetHelpTopic(afterError_ ? 57 : 53);
      DrawAll();
      int c = Menu(43);
      if (c == 1) e_.StopPlayback();
      else if (c == 2) PlayOther();
      else e_.Note(T(kPausedNote));
    } else if (e_.Recording()) {
      SetHelpTopic(51);
      RecordingMenu();
    } else {
      SetHelpTopic(50);
      Idle();
    }
    scr::RestoreRect(saved);
    // The marks must be those of the screen underneath, because a kNextPage step decides by them
    // whether its loop goes round again.
    scr::RestorePageMarks(marks);
    SetHelpTopic(topic);
    // Shown after the saved rows are back, so that they cannot cover it, and only if this visit
    // started the recording.
    if (e_.Recording() && startedRecording_) ShowNote(T(kNowRecording));
  }

 private:
  void Reload() {
    macros_ = ListMacros(kDbHandle);
    list_.texts.clear();
    // Each text has the same position as its header in macros_, which Current relies on.
    for (const Header& h : macros_) list_.texts.push_back(Pad(h.name, kNameWidth) + NicknameText(h.nickname));
  }
  void DrawAll() {
    Reload();
    Box(kListTop, kListBottom, "Macros");
    Box(kStepsTop, kStepsBottom, "Macro steps");
    listWin_ = ListWindow{kListTop + 1, kListBottom - 1, kLeft + 1, kRight - 1, kListTop, kListTop + 1};
    rows_ = ListRows{};
    NavigateList(kListSetAnchor, listWin_, rows_, Callback());
  }
  ListCallback Callback() {
    return [this](int op, std::string& key, std::string& text) { return list_(op, key, text); };
  }
  // The pointer leads into macros_ and lasts only until the next Reload. It is nullptr when the
  // cursor is on no macro, as in an empty list.
  const Header* Current() const {
    if (!ListOnItem(listWin_, rows_)) return nullptr;
    size_t i = VectorList::Index(rows_.key);
    return i < macros_.size() ? &macros_[i] : nullptr;
  }
  // nullptr empties the box. Otherwise steps_ and stepNumbers_ are filled side by side, so a row
  // position also finds the number of its step.
  void ShowSteps(const Header* h) {
    scr::ClearWindow(0, kStepsTop + 1, kLeft + 1, kStepsBottom - 1, kRight - 1, scr::kAttrWork);
    steps_.texts.clear();
    stepNumbers_.clear();
    if (!h) return;
    std::vector<Step> steps;
    for (uint16_t n : StepNumbers(kDbHandle, h->id)) {
      Step s;
      bool damaged = false;
      std::string text;
      // Each level indents by two columns, which shows the steps inside a loop. A step that cannot
      // be read still gets a row, so that it can be chosen and deleted.
      if (ReadStep(kDbHandle, h->id, n, s, &damaged)) text = std::string(2 * s.level, ' ') + StepText(kDbHandle, s);
      else text = "???";
      steps_.texts.push_back(text);
      stepNumbers_.push_back(n);
    }
    int row = kStepsTop + 1;
    // Only the rows that fit are drawn here; the remaining steps are reached when the box is
    // navigated.
    for (size_t i = 0; i < steps_.texts.size() && row < kStepsBottom; ++i, ++row)
      scr::WriteText(scr::kAttrWork, row, kLeft + 3, steps_.texts[i].substr(0, kRight - kLeft - 4));
  }

  void Idle() {
    DrawAll();
    ShowSteps(Current());
    for (;;) {
      DrawMenuLine(40);
      ShowNote(T(kPlayPrompt));
      // One key at a time, so that the steps box follows the cursor.
      KeyCode k = NavigateList(kListOneKey, listWin_, rows_, Callback());
      ShowSteps(Current());
      if (k == key::Esc) break;
      if ((k == key::Enter || k == key::F10) && Current()) {
        std::string id = Current()->id;
        // Cleared before Play, because Play may put up a message of its own that has to stay.
        ShowNote("");
        ShowMessage("");
        e_.Play(id);
        return;
      }
      if (k != key::F2) continue;
      // Set when a recording was started. The screen must then close, since nothing is recorded
      // while it is open.
      bool leave = false;
      switch (Menu(40)) {
        case 1: leave = StartRecording(); break;
        case 2: Nickname(); break;
        case 3: Rename(); break;
        case 4: leave = Modify(); break;
        case 5: Delete(); break;
        default: break;
      }
      if (leave) return;
      Redisplay();
    }
    ShowNote("");
    ShowMessage("");
  }

  void Redisplay() {
    Reload();
    NavigateList(kListSetAnchor, listWin_, rows_, Callback());
    ShowSteps(Current());
  }

  bool StartRecording() {
    NavigateList(kListAddRow, listWin_, rows_, Callback());
    ShowNote("");
    ShowMessage(T(kNamePrompt));
    std::string name;
    bool ok = EditText(kMaxName, name, listWin_.currentRow, kLeft + 3, kNameWidth);
    ShowMessage("");
    name = Trim(name);
    // A name of blanks only counts as a cancel, and no macro is created.
    if (!ok || name.empty()) {
      rows_.key.clear();
      NavigateList(kListRedisplay, listWin_, rows_, Callback());
      return false;
    }
    std::string id = CreateMacro(kDbHandle, name);
    // Without a step number the insertion point is before the closing step of the macro.
    e_.StartRecording(id);
    startedRecording_ = true;
    return true;
  }

  void Nickname() {
    const Header* h = Current();
    if (!h) {
      Chime();
      return;
    }
    // The ID is copied because h points into macros_.
    std::string id = h->id;
    ShowNote("");
    ShowMessage(T(kNicknamePrompt));
    for (;;) {
      KeyCode k = ReadKey();
      if (k == key::Esc) break;
      if (k == key::F2) {
        // Nickname 0 means none, so this choice takes the nickname away. F2 itself therefore
        // cannot be given as a nickname here.
        if (Menu(57) == 1) SetNickname(kDbHandle, id, 0);
        break;
      }
      // Control codes 1 to 26 become the matching Ctrl-letter key: code 3 gives key::CtrlA + 2.
      // Enter arrives as such a code, 13, and is taken as Ctrl-M.
      if (k >= 1 && k <= 26) k = static_cast<KeyCode>(key::CtrlA + k - 1);
      if (!IsNicknameKey(k)) {
        Chime();
        ShowMessage(T(kBadNickname));
        continue;
      }
      std::string owner;
      // The macro's own present nickname is accepted again; only one held by another macro is
      // refused.
      if (NicknameOwner(kDbHandle, k, owner) && owner != id) {
        Chime();
        ShowMessage(T(kNicknameInUse));
        continue;
      }
      SetNickname(kDbHandle, id, k);
      break;
    }
    ShowMessage("");
  }

  void Rename() {
    const Header* cur = Current();
    if (!cur) {
      Chime();
      return;
    }
    // The whole header is copied, so that writing it back changes the name and keeps the nickname.
    Header h = *cur;
    ShowNote("");
    ShowMessage(T(kRenamePrompt));
    std::string name = h.name;
    bool ok = EditText(kMaxName, name, listWin_.currentRow, kLeft + 3, kNameWidth);
    ShowMessage("");
    name = Trim(name);
    // Esc or an empty name leaves the macro as it was.
    if (ok && !name.empty()) {
      h.name = name;
      WriteHeader(kDbHandle, h);
    }
  }

  // The steps of the macro in the steps box, navigated; menu 44 on F2.
  bool Modify() {
    const Header* cur = Current();
    if (!cur) {
      Chime();
      return false;
    }
    std::string id = cur->id;
    for (;;) {
      // Read again on each pass, since deleting a step, or a loop with its partner, changes both
      // the rows and their numbers.
      ShowSteps(Current());
      ListWindow w{kStepsTop + 1, kStepsBottom - 1, kLeft + 1, kRight - 1, kStepsTop, kStepsTop + 1};
      ListRows r;
      ShowNote(T(kReturnToList));
      DrawMenuLine(44);
      auto cb = [this](int op, std::string& key, std::string& text) { return steps_(op, key, text); };
      KeyCode k = NavigateList(kListStart, w, r, cb);
      while (k != key::Esc && k != key::F2) {
        Chime();
        k = NavigateList(kListNavigate, w, r, cb);
      }
      if (k == key::Esc) return false;
      size_t at = VectorList::Index(r.key);
      // False for an empty list, where Index would still give 0; the menu choices then do nothing.
      bool on = ListOnItem(w, r) && at < stepNumbers_.size();
      int c = Menu(44);
      if (c == 1 && on) {
        ShowNote("");
        // New steps go before the chosen one, at its level, or inside the loop if it is the
        // kNextPage that closes one.
        e_.StartRecording(id, stepNumbers_[at]);
        startedRecording_ = true;
        return true;
      }
      if (c == 2 && on) DeleteStep(id, stepNumbers_[at]);
    }
  }

  void DeleteStep(const std::string& id, uint16_t number) {
    Step s;
    // A step that cannot be read has no known partner or level, so it is simply removed.
    if (!ReadStep(kDbHandle, id, number, s)) {
      RemoveStep(kDbHandle, id, number);
      return;
    }
    // The closing step has to stay, because recording without a step number inserts before the
    // last step.
    if (s.kind == Step::kFunction && s.Function() == kEndOfMacro) {
      Chime();
      return;
    }
    // Half a loop would make Push refuse the whole macro, so both ends go together. For a loop
    // from step 3 to step 7, the steps 4 to 6 drop one level, then 7 and 3 are removed. Taking the
    // smaller and larger number lets either end be the one chosen.
    if (s.kind == Step::kFunction && (s.Function() == kRepeat || s.Function() == kNextPage)) {
      uint16_t lo = std::min(number, s.Partner()), hi = std::max(number, s.Partner());
      for (uint16_t n : StepNumbers(kDbHandle, id)) {
        Step m;
        if (n > lo && n < hi && ReadStep(kDbHandle, id, n, m) && m.kind != Step::kRestore && m.level > 0) {
          --m.level;
          RewriteStep(kDbHandle, id, m);
        }
      }
      RemoveStep(kDbHandle, id, s.Partner());
    }
    RemoveStep(kDbHandle, id, number);
  }

  void Delete() {
    const Header* h = Current();
    if (!h) {
      Chime();
      return;
    }
    std::string id = h->id;
    ShowNote("");
    if (AskContinue(T(kConfirmDelete))) DeleteMacro(kDbHandle, id);
    ShowMessage("");
  }

  // Menu 41 while recording.
  void RecordingMenu() {
    DrawAll();
    // The box starts empty; it is used for the list of functions or for the steps to repeat.
    ShowSteps(nullptr);
    for (;;) {
      ShowNote("");
      switch (Menu(41)) {
        case 2:
          // A recorded step closes the screen, and recording goes on with the next key. A
          // cancelled choice brings menu 41 back.
          if (Functions()) return;
          continue;
        case 3:
          if (OtherMacros()) return;
          continue;
        case 4:
          e_.StopRecording();
          ShowMessage("");
          return;
        default:
          ShowMessage("");
          return;
      }
    }
  }

  // Offers the functions that can be recorded on their own. A call comes from OtherMacros instead,
  // and a kNextPage is only made by Repeat as the other half of its loop.
  bool Functions() {
    VectorList fl;
    for (uint16_t f : kOffered) fl.texts.push_back(FunctionName(f));
    int topic = HelpTopic();
    SetHelpTopic(56);
    ListWindow w{kStepsTop + 1, kStepsBottom - 1, kLeft + 1, kRight - 1, kStepsTop, kStepsTop + 1};
    ListRows r;
    auto cb = [&fl](int op, std::string& key, std::string& text) { return fl(op, key, text); };
    ShowSteps(nullptr);
    KeyCode k = NavigateList(kListStart, w, r, cb);
    while (k != key::Esc && k != key::Enter && k != key::F10) {
      Chime();
      k = NavigateList(kListNavigate, w, r, cb);
    }
    SetHelpTopic(topic);
    ShowSteps(nullptr);
    if (k == key::Esc) return false;
    // The rows were filled from kOffered in order, so the row position is also the index there;
    // the limit keeps it inside the array.
    uint16_t f = kOffered[std::min(VectorList::Index(r.key), std::size(kOffered) - 1)];
    if (f == kMessage) {
      ShowMessage(T(kPromptText));
      std::string text;
      bool ok = EditText(kMaxText, text, 23, 0, 80);
      ShowMessage("");
      if (!ok) return false;
      e_.RecordStep(FunctionStep(e_.RecordLevel(), kMessage, text));
      return true;
    }
    if (f == kRepeat) return Repeat();
    e_.RecordStep(FunctionStep(e_.RecordLevel(), f));
    return true;
  }

  // Marks a range of the recorded steps and wraps it in a loop.
  bool Repeat() {
    std::string id = e_.RecordingId();
    Header h;
    if (!ReadHeader(kDbHandle, id, h)) return false;
    // Repeat edits stored steps, so the keys still waiting must become a step before the list is
    // read.
    e_.StopRecording();  // the step being filled joins the list
    ShowSteps(&h);
    ListWindow w{kStepsTop + 1, kStepsBottom - 1, kLeft + 1, kRight - 1, kStepsTop, kStepsTop + 1};
    ListRows r;
    auto cb = [this](int op, std::string& key, std::string& text) { return steps_(op, key, text); };
    // ◄──┘ on the first step of the range, then on the last.
    ShowMessage(T(kRepeatWhat));
    KeyCode k = NavigateList(kListStart, w, r, cb);
    if (k != key::Esc) {
      // Fixes the first chosen row as the anchor; the second call then moves the other end of the
      // range.
      NavigateList(kListSetAnchor, w, r, cb);
      k = NavigateList(kListRange, w, r, cb);
    }
    ShowMessage("");
    // Started again before the tests below, so that a cancelled Repeat leaves the recording
    // running.
    e_.StartRecording(id);
    if (k == key::Esc || stepNumbers_.empty()) return false;
    size_t a = VectorList::Index(r.anchor), b = VectorList::Index(r.key);
    // The range may have been marked upwards, so the ends are put in order.
    if (a > b) std::swap(a, b);
    b = std::min(b, stepNumbers_.size() - 1);
    uint16_t first = stepNumbers_[a], last = stepNumbers_[b];
    Step end;
    // The closing step must not end up inside a loop. A range that reaches it is shortened by one
    // step, and a range of that step alone is given up.
    if (ReadStep(kDbHandle, id, last, end) && end.kind == Step::kFunction && end.Function() == kEndOfMacro) {
      if (b == a) return false;
      last = stepNumbers_[--b];
    }
    // Levels of the steps inside go up by one.
    for (size_t i = a; i <= b; ++i) {
      Step m;
      // Restore steps keep their level, and a step already at kMaxLevel stays there.
      if (ReadStep(kDbHandle, id, stepNumbers_[i], m) && m.kind != Step::kRestore && m.level < kMaxLevel) {
        ++m.level;
        RewriteStep(kDbHandle, id, m);
      }
    }
    Step firstStep;
    // The first step has just been raised, so one less is its former level, which the two loop
    // steps take. The lower limit covers a first step that was not raised.
    int level = ReadStep(kDbHandle, id, first, firstStep) ? std::max(0, firstStep.level - 1) : 0;
    // Partner 0 is a placeholder, since the number of the closing step is not known until it has
    // been inserted.
    uint16_t rep = InsertStep(kDbHandle, id, first, FunctionStep(level, kRepeat, PartnerText(0)));
    // The last step of the range may have moved up by one with the insert.
    std::vector<uint16_t> numbers = StepNumbers(kDbHandle, id);
    // Positions are used because the insert may have changed the numbers. With a = 2 and b = 4 the
    // new kRepeat is at position 2 and the range at 3 to 5, so lastAt is 2 + 2 + 1 = 5 and the
    // kNextPage goes before the step at position 6.
    size_t lastAt = 0;
    for (size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i] == rep) lastAt = i + (b - a) + 1;
    uint16_t after = lastAt + 1 < numbers.size() ? numbers[lastAt + 1] : 0;
    uint16_t next = InsertStep(kDbHandle, id, after, FunctionStep(level, kNextPage, PartnerText(rep)));
    // Completes the pair: each half must name the other, or Push treats the macro as damaged.
    Step rs;
    if (ReadStep(kDbHandle, id, rep, rs)) {
      rs.text = PartnerText(next);
      RewriteStep(kDbHandle, id, rs);
    }
    // The inserts may have renumbered the closing step, so the insertion point is worked out
    // again.
    e_.StartRecording(id);
    return true;
  }

  bool OtherMacros() {
    DrawAll();
    for (;;) {
      KeyCode k = NavigateList(kListOneKey, listWin_, rows_, Callback());
      ShowSteps(Current());
      if (k == key::Esc) return false;
      if ((k == key::Enter || k == key::F10) && Current()) {
        // The call keeps the ID, not the name, so it still finds the macro after a rename.
        e_.RecordStep(FunctionStep(e_.RecordLevel(), kPlayback, Current()->id));
        return true;
      }
      if (k == key::F2 && Menu(53) == 1) ShowSteps(Current());
    }
  }

  void PlayOther() {
    DrawAll();
    for (;;) {
      ShowNote(T(kPlayPrompt));
      KeyCode k = NavigateList(kListOneKey, listWin_, rows_, Callback());
      ShowSteps(Current());
      if (k == key::Esc) break;
      if ((k == key::Enter || k == key::F10) && Current()) {
        std::string id = Current()->id;
        // The paused playback is ended first. Otherwise Play would stack the new macro on top of
        // it and leave it paused.
        e_.StopPlayback();
        e_.Play(id);
        break;
      }
    }
    ShowNote("");
  }

  Engine& e_;
  std::vector<Header> macros_;
  VectorList list_;
  VectorList steps_;
  std::vector<uint16_t> stepNumbers_;
  ListWindow listWin_;
  ListRows rows_;
  // Only selects the help topic of a paused playback.
  bool afterError_ = false;
  bool startedRecording_ = false;
};

}  // namespace

// Gives the text of one step for the steps box, without its indent. The names of menu items and
// called macros are looked up at each call, so a renamed macro shows its present name.
std::string StepText(Handle db, const Step& s) {
  switch (s.kind) {
    case Step::kKeys: {
      std::string t;
      for (uint16_t k : s.words) t += KeyText(k);
      return t;
    }
    case Step::kMenu:
      // Item 0 means the menu was left without a choice, so it is shown as the Esc key.
      if (s.words[2] == 0) return "<" + KeyName(key::Esc) + ">";
      {
        std::string item = MenuItemText(s.words[1], s.words[2]);
        return item.empty() ? "???" : item;
      }
    case Step::kRestore:
      return RestoreName(s.restoreKind);
    case Step::kFunction:
      break;
  }
  if (s.Function() == kPlayback) {
    Header h;
    // The engine skips such a call during playback, so the step is shown and does not count as
    // damage.
    if (!ReadHeader(db, s.text, h)) return "<a deleted macro>";
    return std::string(FunctionName(kPlayback)) + h.name;
  }
  return FunctionName(s.Function());
}

void RunMacroScreen(Engine& engine, bool afterError) { MacroScreen(engine, afterError).Run(); }

}  // namespace macro
