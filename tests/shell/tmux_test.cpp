// End to end: the real binary in a real terminal (tmux), typed at and read back.
#include <gtest/gtest.h>

#include "tmux_session.h"

using testutil::HaveTmux;
using testutil::Quote;
using testutil::Shell;
using testutil::Tmux;
using testutil::ScratchDir;

namespace {

// Keys go out only after WaitFor has seen the screen they are meant for; sent sooner, they could
// reach the screen before it. The waits are ASSERTs because the later keys make sense only from
// there.
TEST(Terminal, TypeNameCreateFileAndExit) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  Tmux t(dir, 80, 25);
  ASSERT_TRUE(t.WaitFor("Filename:")) << t.Screen();
  std::string s = t.Screen();
  EXPECT_NE(s.find("CORVELLA"), std::string::npos);
  EXPECT_NE(s.find("┌─────────────────┐"), std::string::npos);
  t.Send("demo Enter");
  ASSERT_TRUE(t.WaitFor("To create this file, press ◄──┘.")) << t.Screen();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To define fields for this file")) << t.Screen();
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("To close this file")) << t.Screen();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To use or create a file")) << t.Screen();
  t.Send("Escape");
  EXPECT_EQ(t.ExitStatus(), "0\n");
  EXPECT_TRUE(dir.Exists("demo.db"));
}

// A test that leaves a terminal still running the program ends the program
// first (it closes its file on SIGTERM and exits by itself, status written),
// then the terminal: nothing is left running, whatever the sanitizer build
// does at exit.
TEST(Terminal, TheProgramEndsBeforeItsTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  int pid = 0;
  {
    Tmux t(dir, 80, 25, "demo.db");
    ASSERT_TRUE(t.WaitFor("To create this file")) << t.Screen();
    pid = t.ProgramPid();
    ASSERT_GT(pid, 0);
  }
  EXPECT_NE(::kill(pid, 0), 0) << "the program is still running";
  EXPECT_TRUE(dir.Exists(".status")) << "the program did not end before its terminal";
}

TEST(Terminal, SmallTerminalGetsNoticeAndLargerOneWorks) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  {
    Tmux t(dir, 60, 20);
    EXPECT_TRUE(t.WaitFor("at least 80 x 25")) << t.Screen();
    // Keys typed under the notice would act unseen: refused with the chime.
    t.Send("Escape");
    // Ten polls, 100 ms apart, without a status line show that the program still runs and that the
    // Escape did not end it.
    EXPECT_EQ(t.ExitStatus(1000), "");
    EXPECT_TRUE(t.Rang());
    t.Resize(80, 25);
    EXPECT_TRUE(t.WaitFor("Filename:")) << t.Screen();
    t.Send("Escape");
    EXPECT_EQ(t.ExitStatus(), "0\n");
  }
  // ExitStatus takes the first line it finds in .status, so the 0 left by the session above would
  // pass for the second program's status.
  std::filesystem::remove(dir / ".status");
  {
    Tmux t(dir, 120, 40);
    EXPECT_TRUE(t.WaitFor("Filename:")) << t.Screen();
    t.Send("Escape");
    EXPECT_EQ(t.ExitStatus(), "0\n");
  }
}

// Shrunk below 80 x 25 while a name is typed: the keys typed then are not
// typed blind into the name once the terminal is large enough again.
TEST(Terminal, KeysUnderTheSmallTerminalNoticeAreRefused) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  Tmux t(dir, 80, 25);
  ASSERT_TRUE(t.WaitFor("Filename:")) << t.Screen();
  t.Literal("demo");
  ASSERT_TRUE(t.WaitFor("Filename: demo", 21)) << t.Screen();
  // The bell must be silent up to here, or the check after the refused keys would prove nothing.
  EXPECT_FALSE(t.Rang());
  t.Resize(70, 22);
  ASSERT_TRUE(t.WaitFor("at least 80 x 25")) << t.Screen();
  t.Literal("abc");
  t.Send("BSpace Enter");
  // Refused keys change nothing on the screen that WaitFor could look for, hence a fixed pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(t.Rang());
  t.Resize(80, 25);
  ASSERT_TRUE(t.WaitFor("Filename:")) << t.Screen();
  auto rows = t.Rows();
  ASSERT_GT(rows.size(), 21u);
  // Row 21, counted from 0, holds the prompt. Had only the BSpace acted, it would read "Filename:
  // dem" and this search would fail.
  EXPECT_NE(rows[21].find("Filename: demo"), std::string::npos) << rows[21];
  EXPECT_EQ(rows[21].find("abc"), std::string::npos) << rows[21];
  EXPECT_EQ(rows[21].find("dema"), std::string::npos) << rows[21];
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To create this file, press ◄──┘.")) << t.Screen();
  t.Send("Escape Escape");
  EXPECT_EQ(t.ExitStatus(), "0\n");
  EXPECT_FALSE(dir.Exists("demo.db"));
}

TEST(Terminal, SigtermWhileFileOpenClosesItAndRestoresTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  Tmux t(dir, 80, 25, "held");
  ASSERT_TRUE(t.WaitFor("To create this file")) << t.Screen();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To define fields")) << t.Screen();
  Shell("pkill -TERM -f " + Quote(std::string(CORVELLA_BINARY) + " held"));
  // A process killed by SIGTERM would give the shell status 143 (128 + 15); 0 means that the
  // program caught the signal and ended by itself.
  EXPECT_EQ(t.ExitStatus(), "0\n");
  std::string check = "cd " + Quote(dir.path()) + " && " + Quote(CORVELLA_BINARY) + " --check held.db";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
