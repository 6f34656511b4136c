// The real binary in a real terminal: a tmux session on its own socket in a
// scratch directory, typed at and read back.
#pragma once
#include <signal.h>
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

// The environment of a sanitizer build run in a terminal: no leak check at
// exit. The terminal's hang-up sends SIGCONT, and one that lands while the
// leak checker stops the process's threads leaves it waiting forever.
inline const char* kTerminalRunEnv = "ASAN_OPTIONS=detect_leaks=0";

// A tmux socket in dir that no earlier terminal of this process used: a
// server being killed removes its socket file as it exits, which could take
// away the socket of a new server started at the same path.
inline std::string FreshSocket(const ScratchDir& dir) {
  static int made = 0;
  return dir / (".tmux-socket-" + std::to_string(++made));
}

// Ends a process of a test (by its id) and waits for it: SIGTERM, which the
// program answers by closing its file, then SIGKILL after a while.
inline void EndProcess(int pid) {
  if (pid <= 0) return;
  if (::kill(pid, SIGTERM) != 0) return;
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The children of a process, from /proc.
inline std::vector<int> ChildrenOf(int pid) {
  std::vector<int> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (int c; in >> c;) out.push_back(c);
  return out;
}

class Tmux {
 public:
  // Runs `env corvella args` in a cols x rows terminal; its exit status goes
  // to the file .status of the directory.
  Tmux(const ScratchDir& dir, int cols, int rows, const std::string& args = "",
       const std::string& env = "") {
    name_ = "corvella-test-" + std::to_string(getpid());
    socket_ = FreshSocket(dir);
    status_ = dir / ".status";
    std::string cmd = "cd " + Quote(dir.path()) + " && TERM=xterm-256color " + kTerminalRunEnv + " " + env + " " +
                      Quote(CORVELLA_BINARY) + " " + args + "; echo $? > " + Quote(status_) + "; sleep 30";
    Shell("tmux -S " + Quote(socket_) + " new-session -d -s " + name_ + " -x " + std::to_string(cols) +
          " -y " + std::to_string(rows) + " " + Quote(cmd));
  }
  // The program ends before its terminal does.
  ~Tmux() {
    int shell = std::atoi(Shell("tmux -S " + Quote(socket_) + " display -p -t " + name_ + " '#{pane_pid}'").c_str());
    if (shell > 0)
      for (int pid : ChildrenOf(shell)) EndProcess(pid);
    Shell("tmux -S " + Quote(socket_) + " kill-server");
  }
  // The process the pane's shell runs (the program while it runs), or 0.
  int ProgramPid() {
    int shell = std::atoi(Shell("tmux -S " + Quote(socket_) + " display -p -t " + name_ + " '#{pane_pid}'").c_str());
    std::vector<int> c = shell > 0 ? ChildrenOf(shell) : std::vector<int>{};
    return c.empty() ? 0 : c.front();
  }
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
