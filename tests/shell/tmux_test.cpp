// End to end: the real binary in a real terminal (tmux), typed at and read back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "run_binary.h"

using testutil::Quote;
using testutil::ScratchDir;

namespace {

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class Tmux {
 public:
  Tmux(const ScratchDir& dir, int cols, int rows, const std::string& args = "") {
    name_ = "corvella-test-" + std::to_string(getpid());
    socket_ = dir / ".tmux-socket";
    status_ = dir / ".status";
    std::string cmd = "cd " + Quote(dir.path()) + " && TERM=xterm-256color " + Quote(CORVELLA_BINARY) +
                      " " + args + "; echo $? > " + Quote(status_) + "; sleep 30";
    Shell("tmux -S " + Quote(socket_) + " new-session -d -s " + name_ + " -x " + std::to_string(cols) +
          " -y " + std::to_string(rows) + " " + Quote(cmd));
  }
  ~Tmux() { Shell("tmux -S " + Quote(socket_) + " kill-server"); }
  void Send(const std::string& keys) {
    Shell("tmux -S " + Quote(socket_) + " send-keys -t " + name_ + " " + keys);
  }
  std::string Screen() { return Shell("tmux -S " + Quote(socket_) + " capture-pane -p -t " + name_); }
  // Waits until the screen shows text (or the time runs out).
  bool WaitFor(const std::string& text, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 100) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string ExitStatus(int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 100) {
      std::ifstream in(status_);
      std::string s;
      if (std::getline(in, s)) return s + "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

 private:
  std::string name_, socket_, status_;
};

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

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

TEST(Terminal, SmallTerminalGetsNoticeAndLargerOneWorks) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  {
    Tmux t(dir, 60, 20);
    EXPECT_TRUE(t.WaitFor("at least 80 x 25")) << t.Screen();
    t.Send("Escape");
    EXPECT_EQ(t.ExitStatus(), "0\n");
  }
  std::filesystem::remove(dir / ".status");
  {
    Tmux t(dir, 120, 40);
    EXPECT_TRUE(t.WaitFor("Filename:")) << t.Screen();
    t.Send("Escape");
    EXPECT_EQ(t.ExitStatus(), "0\n");
  }
}

TEST(Terminal, SigtermWhileFileOpenClosesItAndRestoresTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  Tmux t(dir, 80, 25, "held");
  ASSERT_TRUE(t.WaitFor("To create this file")) << t.Screen();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To define fields")) << t.Screen();
  Shell("pkill -TERM -f " + Quote(std::string(CORVELLA_BINARY) + " held"));
  EXPECT_EQ(t.ExitStatus(), "0\n");
  std::string check = "cd " + Quote(dir.path()) + " && " + Quote(CORVELLA_BINARY) + " --check held.db";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
