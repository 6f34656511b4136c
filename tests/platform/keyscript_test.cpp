// The key-script mode of the real binary: dumps, refused scripts, exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "shell/run_binary.h"

using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

TEST(KeyScriptMode, DumpsAreTwentyFiveRowsAndARule) {
  ScratchDir dir;
  auto r = RunKeys(dir, "<DUMP>\n<attrs>\n");
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  ASSERT_EQ(r.screens[0].size(), 25u);
  EXPECT_EQ(r.screens[0][21].substr(0, 3), "└");
  EXPECT_EQ(r.screens[0][24].back(), 's');  // trailing blanks removed
  ASSERT_EQ(r.screens[1].size(), 25u);
  for (const auto& row : r.screens[1]) {
    ASSERT_EQ(row.size(), 160u);
    EXPECT_EQ(row.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  EXPECT_EQ(r.screens[1][0].substr(72, 2), "0E");  // the title in attribute 14
}

TEST(KeyScriptMode, ABadScriptRunsNothing) {
  for (const char* script : {"demo<Enter><Enter><Nokey>", "demo<Enter><Enter>中", "demo<Ent"}) {
    ScratchDir dir;
    auto r = RunKeys(dir, script);
    EXPECT_EQ(r.status, 2) << script;
    EXPECT_NE(r.out.find("key script"), std::string::npos) << r.out;
    EXPECT_TRUE(r.screens.empty());
    EXPECT_FALSE(dir.Exists("demo.db")) << script;
  }
}

// SIGTERM during a key script ends the run at the next read or poll (in a
// child process, so that the request stays there).
TEST(KeyScriptMode, TerminationRequestEndsTheScript) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ScriptKeySource keys("ab<+c>");
    int code = keys.ReadKey(0) == 'a' ? 10 : 1;
    InstallTerminalSignals();
    raise(SIGTERM);
    try {
      keys.KeyWaiting();
    } catch (const TerminateRequest&) {
      code += 1;
    }
    try {
      keys.ReadKey(0);
    } catch (const TerminateRequest&) {
      code += 1;
    }
    _exit(code);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 12);
}

}  // namespace
