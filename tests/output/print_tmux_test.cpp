// A report printed to the screen (CON:) in a real terminal: lines 2 to 22
// fill, the run pauses after 21 lines with the cursor at the message,
// a key shows the next 21, and the end of the report waits for a key.
#include <gtest/gtest.h>

#include "fixture/dbfixture.h"
#include "output/printopts.h"
#include "shell/tmux_session.h"

using testutil::ScratchDir;
using testutil::Tmux;

namespace {

std::string Rec(int i) { return "R" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

TEST(PrintToScreenTerminal, PausesEvery21LinesAndWaitsAtTheEnd) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  fixture::Recipe recipe{.fields = {{"Name", 1}},
                         .layout = fixture::LayoutFill::Items,
                         .items = {{.line = 1, .column = 1, .field = "Name", .width = 10}}};
  for (int i = 1; i <= 30; ++i) recipe.records.push_back({{"Name", Rec(i)}});
  fixture::BuildClosed(dir / "t.db", recipe, [](const fixture::Built& b) {
    WritePrintOption(kDbHandle, b.layout, printopt::kDestination, "con");
  });
  Tmux t(dir, 80, 25, "t.db");
  ASSERT_TRUE(t.WaitFor("Browse")) << t.Screen();
  t.Send("M-o");
  ASSERT_TRUE(t.WaitFor("To change the Output Layout")) << t.Screen();
  t.Send("M-p");
  ASSERT_TRUE(t.WaitFor("Destination:        con")) << t.Screen();
  t.Send("M-p");
  // A layout without partitions: six blank lines, then the records; the
  // 21st line shown is the 15th record.
  const std::string paused = "Printing paused.  To resume, press any key.  To cancel, press Esc.";
  ASSERT_TRUE(t.WaitFor(paused, 24)) << t.Screen();
  std::vector<std::string> rows = t.Rows();
  ASSERT_EQ(rows.size(), 25u) << t.Screen();
  for (int r = 2; r <= 7; ++r) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos) << r;
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(rows[7 + i].substr(0, 3), Rec(i)) << t.Screen();
  EXPECT_EQ(t.Screen().find(Rec(16)), std::string::npos) << t.Screen();
  EXPECT_EQ(t.Cursor(), "70,24\n");
  t.Send("Space");
  ASSERT_TRUE(t.WaitFor(Rec(30), 16)) << t.Screen();
  rows = t.Rows();
  for (int i = 16; i <= 30; ++i) EXPECT_EQ(rows[2 + i - 16].substr(0, 3), Rec(i)) << t.Screen();
  EXPECT_EQ(t.Screen().find(Rec(15)), std::string::npos) << t.Screen();
  // The report has ended: a key clears it and leaves for Browse.
  t.Send("Space");
  ASSERT_TRUE(t.WaitFor("Browse", 0)) << t.Screen();
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("To close this file")) << t.Screen();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To use or create a file")) << t.Screen();
  t.Send("Escape");
  EXPECT_EQ(t.ExitStatus(), "0\n");
}

}  // namespace
