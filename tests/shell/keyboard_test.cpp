// The key reader, prompts, catch points and the error reports.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {

struct Keys {
  explicit Keys(std::string_view script) : src(script, &out) { SetKeySource(&src); }
  ~Keys() { SetKeySource(nullptr); }
  std::ostringstream out;
  ScriptKeySource src;
};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::ResetScreen();
    InsertMode = false;
    InsideMenu = false;
    gKeyHooks = {};
  }
};

TEST_F(KeyboardTest, AltLetterExpandsToF2AndLetterInsideMenus) {
  Keys k("<Alt-D>x");
  EXPECT_EQ(ReadKey(), key::F2);
  InsideMenu = true;
  EXPECT_EQ(ReadKey(), 'D');
  InsideMenu = false;
  EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(KeyboardTest, PendingAltLetterDiscardedOutsideMenu) {
  Keys k("<Alt-Q>z");
  EXPECT_EQ(ReadKey(), key::F2);
  EXPECT_EQ(ReadKey(), 'z');
}

TEST_F(KeyboardTest, InsToggledAndCursorShape) {
  Keys k("<Ins>a<Ins>b");
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_TRUE(InsertMode);
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_FALSE(InsertMode);
}

TEST_F(KeyboardTest, F1ShowsHelpOnceAndIsNotDelivered) {
  static int calls;
  calls = 0;
  gKeyHooks.showHelp = [] {
    ++calls;
    EXPECT_TRUE(HelpShowing);
    // F1 inside help does not open a second help screen.
    EXPECT_EQ(ReadKey(), key::Esc);
  };
  Keys k("<F1><F1><Esc>q");
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(HelpShowing);
}

TEST_F(KeyboardTest, CtrlLetterBecomesCharacterWhenMacrosAllowed) {
  Keys k("<Ctrl-B><Ctrl-B>");
  EXPECT_EQ(ReadKey(), 0x202);
  gKeyHooks.macroCommandsAllowed = [] { return true; };
  EXPECT_EQ(ReadKey(), 2);
}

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

TEST_F(KeyboardTest, CheckEscapeOnlyForWaitingKeys) {
  Keys k("<+x><+Esc>");
  EXPECT_FALSE(CheckEscape());  // x: chime, discarded
  EXPECT_TRUE(CheckEscape());
  EXPECT_EQ(scr::RowText(24), "    (Please wait)");
  EXPECT_FALSE(CheckEscape());
}

TEST_F(KeyboardTest, StatusText) {
  Keys k("a");
  ReadKey();
  EXPECT_EQ(scr::RowText(0), "F1: Help  F2: Menu");
  gKeyHooks.macroState = [] { return 2; };
  StatusText();
  EXPECT_EQ(scr::RowText(0), "Macro paused (F10: Resume)");
  EXPECT_EQ(scr::gCells[0][0].attr, 14);
}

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
  gErrorHooks.location = [](uint16_t& a, uint16_t& b) {
    a = 0x12;
    b = 0xAB;
    return true;
  };
  {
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
    EXPECT_NE(scr::RowText(24).find("Internal error (0012:00AB).             Press Esc.  Call Customer Service."),
              std::string::npos);
  }
  gErrorHooks = {};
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
    Keys k("");
    EXPECT_EQ(DeviceErrorPrompt(2), DeviceAnswer::Fail);
  }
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
  EXPECT_EQ(DeviceErrorText(2).size(), 40u);
  EXPECT_EQ(DeviceErrorText(13), std::string(40, ' '));
}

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
  EXPECT_EQ(kKeyNames[0].code, 0x144);
  EXPECT_EQ(kKeyNames[26].code, 0x152);
}

}  // namespace
