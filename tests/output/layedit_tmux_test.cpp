// The layout editor in a real terminal (tmux): entered from the Browse menu,
// drawn with its glyphs, typed into and left again.
#include <gtest/gtest.h>

#include "fixture/dbfixture.h"
#include "shell/tmux_session.h"

using testutil::ScratchDir;
using testutil::Tmux;

// The ASSERT waits hold back the keys after them until the screen shows the state those keys act
// on; the two drawing checks are EXPECT, so a wrong glyph still lets the run reach the exit
// status.
TEST(LayoutEditorTerminal, EnterDrawTypeAndLeave) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux not installed";
  ScratchDir dir;
  fixture::BuildClosed(dir / "t.db",
                       {.fields = {{"Name", 1}, {"Amount", 2}},
                        .layout = fixture::LayoutFill::Items,
                        .items = {{.line = 5, .column = 10, .text = "abc"},
                                  {.line = 5, .column = 13, .field = "Amount", .width = 6}}});
  Tmux t(dir, 80, 25, "t.db");
  ASSERT_TRUE(t.WaitFor("Browse")) << t.Screen();
  t.Send("F2");
  t.Literal("L");
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("line 5    position 13", 0)) << t.Screen();
  EXPECT_TRUE(t.WaitFor("abc▬▬▬▬▬▬", 6)) << t.Screen();
  t.Send("Up");
  t.Literal("Hi");
  ASSERT_TRUE(t.WaitFor("position 15", 0)) << t.Screen();
  EXPECT_TRUE(t.WaitFor("Hi", 5)) << t.Screen();
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("Browse", 0)) << t.Screen();
  t.Send("Escape");
  ASSERT_TRUE(t.WaitFor("To close this file")) << t.Screen();
  t.Send("Enter");
  ASSERT_TRUE(t.WaitFor("To use or create a file")) << t.Screen();
  t.Send("Escape");
  EXPECT_EQ(t.ExitStatus(), "0\n");
}
