// The key reader, prompts, catch points and the error reports.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shellstubs.h"

namespace {

// Installs a key script for the length of a scope and removes it at the end. Tests put each script
// in its own block because the destructor clears the global source: a second object made while the
// first still lives would leave no source behind once it ended.
struct Keys {
  explicit Keys(std::string_view script) : src(script, &out) { SetKeySource(&src); }
  ~Keys() { SetKeySource(nullptr); }
  // Must stay declared before src, since members are built in this order and src is given the
  // address of this stream.
  std::ostringstream out;
  ScriptKeySource src;
};

class KeyboardTest : public ::testing::Test {
 protected:
  // The screen, the modes and the hooks are globals shared by the tests of this program. The
  // device-error flags, gHelpShowing and the status path are not reset here, so a test that
  // changes them has to put them back itself.
  void SetUp() override {
    scr::ResetScreen();
    InsertMode = false;
    gInsideMenu = false;
    SetShellServices(&shell_);
    SetKeyboardMacros(&macros_);
  }
  // shell_ and macros_ die with the fixture, so the global pointers to them are cleared first.
  void TearDown() override {
    SetShellServices(nullptr);
    SetKeyboardMacros(nullptr);
  }
  StubShell shell_;
  StubMacros macros_;
};

// One Alt-letter press yields two reads: F2 at once, which makes a screen open its menu, then the
// letter once gInsideMenu is set. The test sets that flag by hand in place of a menu.
TEST_F(KeyboardTest, AltLetterExpandsToF2AndLetterInsideMenus) {
  Keys k("<Alt-D>x");
  EXPECT_EQ(ReadKey(), key::F2);
  gInsideMenu = true;
  EXPECT_EQ(ReadKey(), 'D');
  gInsideMenu = false;
  EXPECT_EQ(ReadKey(), 'x');
}

// gInsideMenu is still false at the second read, so the held Q is dropped instead of turning up as
// a typed letter.
TEST_F(KeyboardTest, PendingAltLetterDiscardedOutsideMenu) {
  Keys k("<Alt-Q>z");
  EXPECT_EQ(ReadKey(), key::F2);
  EXPECT_EQ(ReadKey(), 'z');
}

// Ins is consumed inside ReadKey, which goes on to the next key, so two reads use up four keys of
// the script.
TEST_F(KeyboardTest, InsToggledAndCursorShape) {
  Keys k("<Ins>a<Ins>b");
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_TRUE(InsertMode);
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_FALSE(InsertMode);
}

TEST_F(KeyboardTest, F1ShowsHelpOnceAndIsNotDelivered) {
  // Static so that the hook below can count without a capture, and set to 0 separately because a
  // static keeps its value if the test is repeated in one process.
  static int calls;
  calls = 0;
  shell_.showHelp = [] {
    ++calls;
    EXPECT_TRUE(gHelpShowing);
    // F1 inside help does not open a second help screen.
    EXPECT_EQ(ReadKey(), key::Esc);
  };
  // The outer read takes the first F1 and runs the hook. The hook's own read passes over the
  // second F1 and gets Esc, after which the outer read goes on to q.
  Keys k("<F1><F1><Esc>q");
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(gHelpShowing);
}

// Ctrl-B arrives as 0x202 and is delivered so by default. With macro commands allowed it is
// reduced to the plain control character, 0x202 to 2.
TEST_F(KeyboardTest, CtrlLetterBecomesCharacterWhenMacrosAllowed) {
  Keys k("<Ctrl-B><Ctrl-B>");
  EXPECT_EQ(ReadKey(), 0x202);
  macros_.macroCommandsAllowed = [] { return true; };
  EXPECT_EQ(ReadKey(), 2);
}

// Enter and the keypad plus both mean yes, Esc means no, and a key that is no answer, such as x,
// is passed over.
TEST_F(KeyboardTest, AskContinueAnswers) {
  {
    Keys k("x<Enter>");
    EXPECT_TRUE(AskContinue("Go on?"));
  }
  {
    Keys k("<Keypad+>");
    EXPECT_TRUE(AskContinue("Go on?"));
  }
  {
    Keys k("<Esc>");
    EXPECT_FALSE(AskContinue("Go on?"));
  }
}

// A plus sign in the script marks a key as already waiting, the only kind CheckEscape consumes.
// The third call finds nothing left and returns false without waiting for a key.
TEST_F(KeyboardTest, CheckEscapeOnlyForWaitingKeys) {
  Keys k("<+x><+Esc>");
  EXPECT_FALSE(CheckEscape());  // x: chime, discarded
  EXPECT_TRUE(CheckEscape());
  EXPECT_EQ(scr::RowText(24), "    (Please wait)");
  EXPECT_FALSE(CheckEscape());
}

TEST_F(KeyboardTest, StatusText) {
  Keys k("a");
  // Reading a key draws the status text on row 0, so no call to StatusText is needed before the
  // first check.
  ReadKey();
  EXPECT_EQ(scr::RowText(0), "F1: Help  F2: Menu");
  macros_.macroState = [] { return 2; };
  StatusText();
  EXPECT_EQ(scr::RowText(0), "Macro paused (F10: Resume)");
  EXPECT_EQ(scr::gCells[0][0].attr, 14);
}

// The abort ends only the inner call, which returns false. The outer body then runs to its end, so
// the outer call returns true and the depth is back to 0.
TEST_F(KeyboardTest, CatchPointsNestAndAbortUnwindsInnermost) {
  int depthInside = 0;
  bool outer = WithCatchPoint([&] {
    bool inner = WithCatchPoint([&] {
      depthInside = CatchPointDepth();
      AbortToCatchPoint();
    });
    EXPECT_FALSE(inner);
  });
  EXPECT_TRUE(outer);
  EXPECT_EQ(depthInside, 2);
  EXPECT_EQ(CatchPointDepth(), 0);
}

TEST_F(KeyboardTest, FileErrorReportContinuesOrAborts) {
  // The two values become the halves of the error code in the messages, as four hex digits each:
  // 0x12 and 0xAB give 0012:00AB.
  shell_.location = [](uint16_t& a, uint16_t& b) {
    a = 0x12;
    b = 0xAB;
    return true;
  };
  {
    // The dump copies the screen to out while the prompt is up. It is needed because Enter puts
    // the old row 24 back, and the message could not be found there afterwards.
    Keys k("<dump><Enter>");
    scr::WriteText(6, 24, 0, "kept");
    bool finished = WithCatchPoint([] { ReportFileError(false); });
    EXPECT_TRUE(finished);
    EXPECT_NE(k.out.str().find(cp437::ToUtf8(T("Error in file (Error code 0012:00AB).  To continue, press ◄──┘."))),
              std::string::npos);
    EXPECT_EQ(scr::RowText(24), "kept");
  }
  {
    Keys k("<Esc>");
    EXPECT_FALSE(WithCatchPoint([] { ReportFileError(false); }));
  }
  {
    Keys k("<Enter><Esc>");  // only Esc leaves the internal-error report
    EXPECT_FALSE(WithCatchPoint([] { ReportFatal(FatalKind::InternalError); }));
    // An abort leaves the message on row 24, so it can be read from the screen without a dump.
    EXPECT_NE(scr::RowText(24).find("Internal error (0012:00AB).             Press Esc.  Call Customer Service."),
              std::string::npos);
  }
  shell_.location = nullptr;
}

TEST_F(KeyboardTest, DeviceErrorPromptModes) {
  SoftDeviceErrors = true;
  DeviceErrorFlag = false;
  {
    Keys k("<Esc>");
    EXPECT_EQ(DeviceErrorPrompt(2), DeviceAnswer::Fail);
    EXPECT_TRUE(DeviceErrorFlag);
  }
  // A second error in the same call fails without asking.
  {
    // An empty script makes any attempt to read a key fail with ScriptExhausted, which proves that
    // no question is asked.
    Keys k("");
    EXPECT_EQ(DeviceErrorPrompt(2), DeviceAnswer::Fail);
  }
  // With soft errors off, Esc does not return Fail to the caller but unwinds to the catch point.
  SoftDeviceErrors = false;
  DeviceErrorFlag = false;
  {
    Keys k("q<Enter>");
    EXPECT_EQ(DeviceErrorPrompt(-1), DeviceAnswer::Retry);
  }
  {
    Keys k("<Esc>");
    EXPECT_FALSE(WithCatchPoint([] { DeviceErrorPrompt(9); }));
  }
  // The texts are padded to 40 columns so that the instruction after them starts at a fixed place.
  // A code without a text gives 40 blanks, not an empty string.
  EXPECT_EQ(DeviceErrorText(2).size(), 40u);
  EXPECT_EQ(DeviceErrorText(13), std::string(40, ' '));
}

// The scope begins with the flag clear, so a failure the caller already had is not taken for one
// of the new call. Failed reports what was set since then.
TEST_F(KeyboardTest, DeviceCallScopeRestoresCallersFlag) {
  DeviceErrorFlag = true;
  {
    DeviceCallScope scope;
    EXPECT_FALSE(DeviceErrorFlag);
    DeviceErrorFlag = true;
    EXPECT_TRUE(scope.Failed());
  }
  EXPECT_TRUE(DeviceErrorFlag);
  DeviceErrorFlag = false;
}

TEST_F(KeyboardTest, KeyNames) {
  EXPECT_EQ(KeyName(key::Enter), T("◄──┘"));
  EXPECT_EQ(KeyName(key::CtrlPrtSc), "Ctrl-PrtSc");
  EXPECT_EQ(KeyName('a'), "");
  // Pins the order of the table at two places; an entry added or removed between them moves index
  // 26.
  EXPECT_EQ(kKeyNames[0].code, 0x144);
  EXPECT_EQ(kKeyNames[26].code, 0x152);
}

// A keyboard whose waits can run idle: kIdle in the queue is a pause longer
// than the idle time before the next key.
constexpr KeyCode kIdle = 0xFFF0;
struct IdleKeys : KeySource {
  std::deque<KeyCode> q;
  bool KeyWaiting() override { return false; }
  KeyCode Peek() override { return key::None; }
  // A wait with a limit uses up one kIdle and returns None, as a timeout does. A wait without a
  // limit skips the whole run of pauses. An empty queue gives Esc, so a reader that asks for too
  // much gets a wrong key and does not hang.
  KeyCode ReadKey(int idleMs) override {
    if (!q.empty() && q.front() == kIdle) {
      q.pop_front();
      if (idleMs > 0) return key::None;
      while (!q.empty() && q.front() == kIdle) q.pop_front();  // no limit: wait on
    }
    if (q.empty()) return key::Esc;
    KeyCode k = q.front();
    q.pop_front();
    return k;
  }
};

TEST_F(KeyboardTest, IdleFlushOncePerWait) {
  static int flushes;
  flushes = 0;
  shell_.idleFlush = [] {
    ++flushes;
    return false;
  };
  IdleKeys src;
  // Three pauses in a row stand before a, none before b and one before c, which gives flush counts
  // of 1, 1 and 2.
  src.q = {kIdle, kIdle, kIdle, 'a', 'b', kIdle, 'c'};
  SetKeySource(&src);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(flushes, 1);  // a long wait flushes once only
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_EQ(flushes, 1);  // no idle time: no flush
  EXPECT_EQ(ReadKey(), 'c');
  EXPECT_EQ(flushes, 2);
  SetKeySource(nullptr);
}

// Records the cursor shape at each wait for a key.
struct ShapeProbe : KeySource {
  std::deque<KeyCode> q;
  std::vector<int> shapes;
  bool KeyWaiting() override { return false; }
  KeyCode Peek() override { return key::None; }
  KeyCode ReadKey(int) override {
    // Taken before the key is returned, because the reader hides the cursor as soon as it has the
    // key.
    shapes.push_back(scr::GetCursorShape());
    if (q.empty()) return key::Esc;
    KeyCode k = q.front();
    q.pop_front();
    return k;
  }
};

TEST_F(KeyboardTest, CursorShapeFollowsInsertModeExceptWhileHelpShows) {
  ShapeProbe probe;
  SetKeySource(&probe);
  probe.q = {key::Ins, 'a', 'b'};
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'b');
  // Two calls make three waits: underline before Ins, then the half block for a and for b, as
  // insert mode is now on.
  EXPECT_EQ(probe.shapes, std::vector<int>({scr::kCursorUnderline, scr::kCursorHalf, scr::kCursorHalf}));
  EXPECT_EQ(scr::GetCursorShape(), scr::kCursorHidden);  // hidden once read

  // While help shows, Ins still toggles the mode but the shape stays.
  gHelpShowing = true;
  probe.shapes.clear();
  // Insert mode is still on from the first part, so this Ins turns it off. The cursor stays
  // hidden, as the last read left it.
  probe.q = {key::Ins, 'c'};
  EXPECT_EQ(ReadKey(), 'c');
  EXPECT_FALSE(InsertMode);
  EXPECT_EQ(probe.shapes, std::vector<int>({scr::kCursorHidden, scr::kCursorHidden}));
  gHelpShowing = false;
  // With help gone, the next wait shows the underline, so the mode change made during help takes
  // effect now.
  probe.shapes.clear();
  probe.q = {'d'};
  ReadKey();
  EXPECT_EQ(probe.shapes, std::vector<int>({scr::kCursorUnderline}));
  SetKeySource(nullptr);
}

TEST_F(KeyboardTest, CtrlLetterDelivery) {
  macros_.macroCommandsAllowed = [] { return true; };
  // Ctrl-N is a nickname that starts nothing here: it is swallowed.
  macros_.macroKey = [](KeyCode& k) { return k == 0x20E; };
  Keys k("<Ctrl-N><Ctrl-A><Ctrl-Z><Ctrl-C>");
  EXPECT_EQ(ReadKey(), 1);
  EXPECT_EQ(ReadKey(), 26);
  gInsideMenu = true;  // no macro handling inside a menu
  EXPECT_EQ(ReadKey(), 0x203);
}

TEST_F(KeyboardTest, MacroKeysAreDeliveredAsRecorded) {
  static std::deque<KeyCode> macro;
  static std::vector<KeyCode> recorded;
  macro = {0x11E, key::Ins};  // Alt-A, Ins
  recorded.clear();
  // Returning false when the queue is empty sends the reader on to the keyboard.
  macros_.playbackKey = [](KeyCode& k) {
    if (macro.empty()) return false;
    k = macro.front();
    macro.pop_front();
    return true;
  };
  macros_.recordKey = [](KeyCode k) { recorded.push_back(k); };
  Keys k("<Alt-S>");
  EXPECT_EQ(ReadKey(), 0x11E);   // not expanded
  EXPECT_EQ(ReadKey(), key::F2);  // Ins from the macro toggled the mode; the keyboard's Alt-S expands
  EXPECT_TRUE(InsertMode);
  // The Alt-S press is recorded in its expanded form, F2, and the two macro keys do not appear.
  EXPECT_EQ(recorded, std::vector<KeyCode>({key::F2}));  // only keyboard keys are recorded
}

TEST_F(KeyboardTest, StatusTextOrder) {
  static int state;
  macros_.macroState = [] { return state; };
  // The rows show the precedence: a macro state other than 0 wins over the path, and the path wins
  // over the default text.
  struct Case {
    int state;
    const char* path;
    const char* text;
    uint8_t attr;
  } cases[] = {
      {1, "", "Macro paused", 14},        {2, "x", "Macro paused (F10: Resume)", 14},
      {3, "x", "Playing back macro", 14}, {4, "x", "Recording macro", 14},
      {0, "Parts > Makers", "Parts > Makers", 6}, {0, "", "F1: Help  F2: Menu", 6},
  };
  for (const auto& c : cases) {
    state = c.state;
    // The last row sets an empty path, which also leaves the global clean for tests that expect
    // the default text.
    SetStatusPath(c.path);
    scr::WriteText(3, 0, 0, std::string(40, '#'));
    StatusText();
    // The status field is 27 columns wide, one more than its longest text here, and is blanked to
    // its end. Of the 40 marks written before, the last 13 must survive.
    std::string want = std::string(c.text) + std::string(27 - std::strlen(c.text), ' ') + std::string(13, '#');
    EXPECT_EQ(scr::RowText(0), want) << c.text;
    EXPECT_EQ(scr::gCells[0][0].attr, c.attr);
    EXPECT_EQ(scr::gCells[0][26].attr, c.attr);
  }
}

TEST_F(KeyboardTest, DeviceErrorTextsAndTheRowPutBack) {
  scr::WriteText(6, 24, 0, "beneath");
  ShowNote("the note");  // the prompt uses row 24 only
  SoftDeviceErrors = true;
  DeviceErrorFlag = false;
  {
    Keys k("<dump><F10>");
    EXPECT_EQ(DeviceErrorPrompt(9), DeviceAnswer::Retry);
    // The message has 28 characters, and 12 blanks bring it to the 40-column width of a device
    // error text.
    std::string text = std::string("The printer is out of paper.") + std::string(12, ' ') +
                       "Press ◄──┘.  To cancel, press Esc.";
    EXPECT_NE(k.out.str().find(text), std::string::npos)
        << k.out.str();
    EXPECT_EQ(scr::RowText(24), "beneath");
    EXPECT_FALSE(DeviceErrorFlag);
  }
  // Esc in soft mode: "(Please wait)", the flag set, the row put back.
  {
    Keys k("x<Esc>");
    EXPECT_EQ(DeviceErrorPrompt(-1), DeviceAnswer::Fail);
    EXPECT_TRUE(DeviceErrorFlag);
    EXPECT_EQ(scr::RowText(24), "beneath");
  }
  // Hard mode asks at every error, even with the flag set.
  SoftDeviceErrors = false;
  {
    // The flag is still set from the Esc above. Two Enters are supplied and none may remain, so
    // both errors must have asked.
    Keys k("<dump><Enter><Enter>");
    EXPECT_EQ(DeviceErrorPrompt(15), DeviceAnswer::Retry);
    EXPECT_EQ(DeviceErrorPrompt(2), DeviceAnswer::Retry);
    EXPECT_NE(k.out.str().find("Insert disk in drive and Press ◄──┘     To continue, press ◄──┘."),
              std::string::npos)
        << k.out.str();
    EXPECT_EQ(k.src.Remaining(), 0u);
  }
  EXPECT_NE(scr::RowText(23).find("the note"), std::string::npos);
  DeviceErrorFlag = false;
}

TEST_F(KeyboardTest, RepeatedMessageAndMemoryReport) {
  static int stops;
  stops = 0;
  macros_.stopMacros = [] { ++stops; };
  {
    Keys k("<Enter><F10><Esc>");
    EXPECT_FALSE(WithCatchPoint([] { ReportRepeated("Too many files are open.  Press Esc."); }));
    EXPECT_EQ(k.src.Remaining(), 0u);  // asked until Esc
    EXPECT_EQ(scr::RowText(24), "    Too many files are open.  Press Esc.");
  }
  {
    Keys k("<Enter><Esc>");
    EXPECT_FALSE(WithCatchPoint([] { ReportFatal(FatalKind::OutOfMemory); }));
    EXPECT_EQ(scr::RowText(24), "    There is not enough memory in your system to run Corvella. Press Esc.");
  }
  // One stop for each of the two reports so far, however many keys were refused before Esc.
  EXPECT_EQ(stops, 2);
  // Only an internal error marks the run for a non-zero exit status.
  bool before = InternalErrorReported();  // other tests of this program may have set it
  {
    Keys k("<Esc>");
    EXPECT_FALSE(WithCatchPoint([] { ReportFatal(FatalKind::OutOfMemory); }));
  }
  EXPECT_EQ(InternalErrorReported(), before);
  {
    Keys k("<Esc>");
    EXPECT_FALSE(WithCatchPoint([] { ReportFatal(FatalKind::InternalError); }));
  }
  EXPECT_TRUE(InternalErrorReported());
}

TEST_F(KeyboardTest, CheckEscapeLeavesKeysThatAreNotWaiting) {
  // Without the plus sign the Esc is still to be typed, so it must stay in the script for the next
  // real read.
  Keys k("<Esc>");
  EXPECT_FALSE(CheckEscape());
  EXPECT_EQ(k.src.Remaining(), 1u);
}

}  // namespace
