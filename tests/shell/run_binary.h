// Runs the real binary with a key script in a scratch directory.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// A fresh directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/corvella-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;
  std::string out;
  // The screens printed by <dump>, each 25 rows.
  std::vector<std::vector<std::string>> screens;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs corvella --keys with the script in dir; extra is the rest of the command line.
inline RunResult RunKeys(const ScratchDir& dir, const std::string& script,
                         const std::string& extra = "", const std::string& env = "") {
  dir.Write(".keys", script);
  std::string cmd = "cd " + Quote(dir.path()) + " && " + env + " " + Quote(CORVELLA_BINARY) +
                    " --keys .keys " + extra + " 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  std::istringstream in(r.out);
  std::string line;
  std::vector<std::string> screen;
  while (std::getline(in, line)) {
    if (line == std::string(80, '-')) {
      r.screens.push_back(screen);
      screen.clear();
    } else {
      screen.push_back(line);
    }
  }
  return r;
}

// Runs the binary as another user (uid and gid 65534) when the tests run as
// root, whom no permission stops; for other users the prefix is empty. skip
// is why that cannot be done here, or empty.
struct OtherUser {
  std::string prefix;
  std::string skip;
};
inline OtherUser AsOtherUser() {
  OtherUser u;
  if (geteuid() != 0) return u;
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) {
    u.skip = "no " + setpriv + " to drop root";
    return u;
  }
  u.prefix = setpriv + " --reuid=65534 --regid=65534 --clear-groups";
  if (std::system((u.prefix + " test -x " + Quote(CORVELLA_BINARY)).c_str()) != 0)
    u.skip = "uid 65534 cannot reach " + std::string(CORVELLA_BINARY) +
             ": a directory above the build is not open to other users";
  return u;
}

// Text of a dumped row from a column on (UTF-8 aware only for ASCII columns).
inline std::string At(const std::vector<std::string>& screen, int row, size_t col) {
  if (row >= static_cast<int>(screen.size())) return {};
  const std::string& s = screen[row];
  return col < s.size() ? s.substr(col) : std::string();
}

// The screen for a failure message: each row numbered, between bars.
inline std::string ScreenText(const std::vector<std::string>& screen) {
  std::ostringstream out;
  out << "screen:\n";
  for (size_t r = 0; r < screen.size(); ++r) out << (r < 10 ? " " : "") << r << "|" << screen[r] << "|\n";
  return out.str();
}

// Whether the row of the screen holds the text; either way the message
// names the row and shows the screen, so that EXPECT_TRUE and EXPECT_FALSE
// both print what was there.
inline ::testing::AssertionResult Contains(const std::vector<std::string>& screen, int row,
                                           const std::string& text) {
  const bool inside = row >= 0 && row < static_cast<int>(screen.size());
  const bool found = inside && screen[row].find(text) != std::string::npos;
  ::testing::AssertionResult result =
      found ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
  result << "row " << row << (found ? " holds \"" : " does not hold \"") << text << "\"\n";
  if (inside) result << "row " << row << ": |" << screen[row] << "|\n";
  else result << "the screen has " << screen.size() << " rows\n";
  return result << ScreenText(screen);
}

// Whether some row of the screen holds the text; the message shows the screen.
inline ::testing::AssertionResult ShowsAnywhere(const std::vector<std::string>& screen,
                                                const std::string& text) {
  for (size_t r = 0; r < screen.size(); ++r)
    if (screen[r].find(text) != std::string::npos)
      return ::testing::AssertionSuccess() << "row " << r << " holds \"" << text << "\"\n"
                                           << ScreenText(screen);
  return ::testing::AssertionFailure() << "no row holds \"" << text << "\"\n" << ScreenText(screen);
}

}  // namespace testutil
