// Fields created on the Define screen get their place on the current layout
// however the program ends while the screen is open: the end of a key
// script, SIGTERM, SIGHUP and a closed terminal.
// (Beside the layout model's tests: what they check is the layouts.)
#include <gtest/gtest.h>
#include <signal.h>

#include "dictionary/fields.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "records/add_fixture.h"

using namespace addtest;

namespace {

// The fields and where the current layout shows them: name -> "line,column".
std::map<std::string, std::string> Placed() {
  std::map<std::string, std::string> id2name, out;
  for (const FieldInfo& f : ListFields(kDbHandle)) id2name[f.id] = f.name;
  ForEachItem(LayoutRef{kDbHandle, CurrentLayoutId(kDbHandle)}, [&](const LayoutItem& it) {
    if (it.IsField()) out[id2name[it.FieldId()]] += std::to_string(it.line) + "," + std::to_string(it.column) + " ";
    return true;
  });
  return out;
}

const std::map<std::string, std::string> kAllPlaced = {
    {"Name", "2,21 "}, {"Amount", "3,21 "}, {"Due", "4,21 "}};

fixture::Recipe OneField() { return {.fields = {{"Name", kText}}, .records = {{{"Name", "Ann"}}}}; }

// Placed once, and Browse shows them; a later visit of Define places nothing again.
void ExpectPlacedOnce(const ScratchDir& dir) {
  Inspect(dir, [] { EXPECT_EQ(Placed(), kAllPlaced); });
  auto r = Browse(dir, "<dump><Alt-D><Esc><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_EQ(At(r.screens[0], 4, 0).substr(0, 6), "Amount");
  EXPECT_EQ(At(r.screens[0], 5, 0).substr(0, 3), "Due");
  Inspect(dir, [] { EXPECT_EQ(Placed(), kAllPlaced); });
}

TEST(DefineExit, TheEndOfAKeyScriptPlacesTheNewFields) {
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"at the name prompt", "<Alt-D><F2>C<Enter>Amount<Enter>N<Enter>Due<Enter>D<Enter>"},
      {"in the list", "<Alt-D><F2>C<Enter>Amount<Enter>N<Enter>Due<Enter>D<Enter><Esc>"},
      {"in the menu", "<Alt-D><F2>C<Enter>Amount<Enter>N<Enter>Due<Enter>D<Enter><Esc><F2>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Make(dir, OneField());
    auto r = Browse(dir, c.keys);
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectPlacedOnce(dir);
  }
}

// The program in a real terminal, ended from outside while Define is open.
TEST(DefineExit, SigtermSighupAndAClosedTerminalPlaceTheNewFields) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (int how : {SIGTERM, SIGHUP, 0}) {
    SCOPED_TRACE(how == SIGTERM ? "SIGTERM" : how == SIGHUP ? "SIGHUP" : "terminal closed");
    ScratchDir dir;
    Make(dir, OneField());
    {
      KillableRun run(dir);
      ASSERT_TRUE(run.WaitFor("Browse"));
      run.Tmux("send-keys -t k M-d");
      ASSERT_TRUE(run.WaitFor("Define"));
      run.Tmux("send-keys -t k F2 C Enter Amount Enter N Enter Due Enter D Enter");
      ASSERT_TRUE(run.WaitFor("Due                 Date"));
      if (how != 0) kill(run.pid(), how);
      else run.Tmux("kill-server");
      for (int i = 0; i < 100 && kill(run.pid(), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_NE(kill(run.pid(), 0), 0) << "the program did not end";
    }
    ExpectPlacedOnce(dir);
  }
}

}  // namespace
