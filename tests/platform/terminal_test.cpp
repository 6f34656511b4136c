// The terminal renderer against the screen buffer: the same keys typed in a
// real terminal (tmux) and in a key script must give the same screen, cell
// for cell, whatever the size of the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/run_binary.h"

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

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
 public:
  Tmux(const ScratchDir& dir, int cols, int rows, const std::string& env = "") {
    name_ = "corvella-term-" + std::to_string(getpid());
    socket_ = dir / ".tmux-term";
    std::string cmd = "cd " + Quote(dir.path()) + " && TERM=xterm-256color " + env + " " + Quote(CORVELLA_BINARY) +
                      "; sleep 30";
    Shell("tmux -S " + Quote(socket_) + " new-session -d -s " + name_ + " -x " + std::to_string(cols) +
          " -y " + std::to_string(rows) + " " + Quote(cmd));
  }
  ~Tmux() { Shell("tmux -S " + Quote(socket_) + " kill-server"); }
  void Keys(const std::string& keys) { Shell("tmux -S " + Quote(socket_) + " send-keys -t " + name_ + " " + keys); }
  void Literal(const std::string& text) {
    Shell("tmux -S " + Quote(socket_) + " send-keys -l -t " + name_ + " " + Quote(text));
  }
  std::vector<std::string> Rows(bool escapes = false) {
    std::istringstream in(Shell("tmux -S " + Quote(socket_) + " capture-pane -p " + (escapes ? "-e " : "") +
                                "-t " + name_));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  std::string Cursor() { return Shell("tmux -S " + Quote(socket_) + " display -p -t " + name_ + " '#{cursor_x},#{cursor_y}'"); }
  // Waits until row `row` contains text.
  bool WaitFor(int row, const std::string& text) {
    for (int waited = 0; waited < 10000; waited += 100) {
      auto r = Rows();
      if (row < static_cast<int>(r.size()) && r[row].find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::string name_, socket_;
};

// The screen the key script shows after the same keys.
std::vector<std::string> ScriptScreen(const ScratchDir& dir, const std::string& keys) {
  auto r = testutil::RunKeys(dir, keys + "<dump>");
  return r.screens.empty() ? std::vector<std::string>() : r.screens.back();
}

// Types keys (tmux key names and literal text in turn) at the file prompt of a
// fresh program and compares the terminal with the dump of the same keys.
void Compare(int cols, int rows, const std::vector<std::pair<bool, std::string>>& keys,
             const std::string& script, int waitRow, const std::string& waitText,
             const std::string& cursor) {
  ScratchDir dir;
  Tmux t(dir, cols, rows);
  ASSERT_TRUE(t.WaitFor(21, "Filename:"));
  for (const auto& [literal, k] : keys) literal ? t.Literal(k) : t.Keys(k);
  ASSERT_TRUE(t.WaitFor(waitRow, waitText));
  std::vector<std::string> shown = t.Rows();
  ScratchDir other;
  std::vector<std::string> want = ScriptScreen(other, script);
  ASSERT_EQ(want.size(), 25u);
  ASSERT_GE(shown.size(), 25u);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(shown[r], want[r]) << cols << "x" << rows << " row " << r;
  for (size_t r = 25; r < shown.size(); ++r) EXPECT_EQ(shown[r], "") << "row " << r;
  if (!cursor.empty()) {
    EXPECT_EQ(t.Cursor(), cursor + "\n") << cols << "x" << rows;
  }
}

TEST(TerminalRenderer, SameScreenAsTheBufferAtAnySize) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  for (auto [cols, rows] : {std::pair{80, 25}, std::pair{120, 40}}) {
    // The question's cursor four columns after its text (4 + 55 + 4).
    Compare(cols, rows, {{true, "demo"}, {false, "Enter"}}, "demo<Enter>", 24, "To create this file", "63,24");
    // Code page 437 characters typed as UTF-8; one without a form is refused.
    Compare(cols, rows, {{true, "Ünïté½"}, {true, "中"}, {false, "Enter"}}, "Ünïté½<Enter>", 23,
            "not a valid filename", "");
  }
}

// On a monochrome adapter no colour shows: the frame and the work area are
// plain, message texts bright, the highlighted cells inverse.
TEST(TerminalRenderer, MonochromeShowsNoColours) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux not installed";
  for (const char* env : {"CORVELLA_MONO=1", ""}) {
    ScratchDir dir;
    Tmux t(dir, 80, 25, env);
    ASSERT_TRUE(t.WaitFor(21, "Filename:"));
    std::string all;
    for (const auto& row : t.Rows(true)) all += row + "\n";
    bool colours = false;
    for (const char* sgr : {"[31m", "[32m", "[33m", "[34m", "[35m", "[36m", "[46m", "[93m", "[96m"})
      colours = colours || all.find(sgr) != std::string::npos;
    EXPECT_EQ(colours, *env == 0) << env << all;
    if (*env) {
      EXPECT_NE(all.find("[1m"), std::string::npos);  // bright message text
    }
  }
}

}  // namespace
