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

#include "shell/tmux_session.h"

using testutil::HaveTmux;
using testutil::Quote;
using testutil::Tmux;
using testutil::ScratchDir;

namespace {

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
  ASSERT_TRUE(t.WaitFor("Filename:", 21));
  for (const auto& [literal, k] : keys) literal ? t.Literal(k) : t.Send(k);
  ASSERT_TRUE(t.WaitFor(waitText, waitRow));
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
    Tmux t(dir, 80, 25, "", env);
    ASSERT_TRUE(t.WaitFor("Filename:", 21));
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
