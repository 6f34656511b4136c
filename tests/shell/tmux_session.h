// The real binary in a real terminal: a tmux session on its own socket in a
// scratch directory, typed at and read back.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"

namespace testutil {

// Output of a shell command, standard error included.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Tmux {
 public:
  // Runs `env corvella args` in a cols x rows terminal; its exit status goes
  // to the file .status of the directory.
  Tmux(const ScratchDir& dir, int cols, int rows, const std::string& args = "",
       const std::string& env = "") {
    name_ = "corvella-test-" + std::to_string(getpid());
    socket_ = dir / ".tmux-socket";
    status_ = dir / ".status";
    std::string cmd = "cd " + Quote(dir.path()) + " && TERM=xterm-256color " + env + " " +
                      Quote(CORVELLA_BINARY) + " " + args + "; echo $? > " + Quote(status_) + "; sleep 30";
    Shell("tmux -S " + Quote(socket_) + " new-session -d -s " + name_ + " -x " + std::to_string(cols) +
          " -y " + std::to_string(rows) + " " + Quote(cmd));
  }
  ~Tmux() { Shell("tmux -S " + Quote(socket_) + " kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux key names ("Enter", "Escape", "C-Up") and words.
  void Send(const std::string& keys) { Shell("tmux -S " + Quote(socket_) + " send-keys -t " + name_ + " " + keys); }
  // Text typed as it stands.
  void Literal(const std::string& text) {
    Shell("tmux -S " + Quote(socket_) + " send-keys -l -t " + name_ + " " + Quote(text));
  }
  std::string Screen(bool escapes = false) {
    return Shell("tmux -S " + Quote(socket_) + " capture-pane -p " + (escapes ? "-e " : "") + "-t " + name_);
  }
  std::vector<std::string> Rows(bool escapes = false) {
    std::istringstream in(Screen(escapes));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  void Resize(int cols, int rows) {
    Shell("tmux -S " + Quote(socket_) + " resize-window -t " + name_ + " -x " + std::to_string(cols) + " -y " +
          std::to_string(rows));
  }
  // Whether the program has rung the terminal bell.
  bool Rang() {
    return Shell("tmux -S " + Quote(socket_) + " display -p -t " + name_ + " '#{window_bell_flag}'") == "1\n";
  }
  std::string Cursor() {
    return Shell("tmux -S " + Quote(socket_) + " display -p -t " + name_ + " '#{cursor_x},#{cursor_y}'");
  }
  // Waits until the screen (or one row of it) shows text, or the time runs
  // out; the message shows the screen as it last was.
  ::testing::AssertionResult WaitFor(const std::string& text, int row = -1, int ms = 10000) {
    std::string screen;
    for (int waited = 0; waited < ms; waited += 100) {
      if (row < 0) {
        screen = Screen();
        if (screen.find(text) != std::string::npos) return ::testing::AssertionSuccess() << screen;
      } else if (auto r = Rows(); row < static_cast<int>(r.size()) && r[row].find(text) != std::string::npos) {
        return Contains(r, row, text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (row >= 0) return Contains(Rows(), row, text) << "after " << ms << " ms\n";
    return ::testing::AssertionFailure() << "after " << ms << " ms the screen does not show \"" << text
                                         << "\":\n" << screen;
  }
  // The program's exit status and a newline; empty while it still runs.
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

}  // namespace testutil
