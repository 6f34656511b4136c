// The real binary and a file's journal and lock: why a file is refused at the
// file prompt, the note after a rollback, and the command-line mends (a FIFO
// for --check and --dump, a directory for --keys, the memory message's exit
// status).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/run_binary.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/hbam.h"
#include "storage/keypath.h"
#include "storage/strings.h"

using testutil::Contains;
using testutil::Quote;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

::testing::AssertionResult NoteIs(const std::vector<std::string>& s, const std::string& text) {
  // Rows count from 0: notes stand on row 23, questions on row 24 below it.
  return Contains(s, 23, text);
}

// Status and output of a shell command.
std::pair<int, std::string> Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  // No exit status is negative, so -1 can't be mistaken for one.
  if (!p) return {-1, out};
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the command to end, so the status is known only after it. Death by a signal
  // is reported as 128 plus its number, for example 137 for signal 9.
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), out};
}

std::string Binary() { return Quote(CORVELLA_BINARY); }

// A database file made by the binary itself.
void MakeFile(const ScratchDir& dir, const std::string& name) {
  // The keys name the file, agree to create it, ask to close it, confirm, and leave the program.
  RunKeys(dir, name + "<Enter><Enter><Esc><Enter><Esc>");
  // A failure here returns from this helper only; the calling test goes on.
  ASSERT_TRUE(dir.Exists(name + ".db"));
}

TEST(Durability, FilesThatCannotBeUsedSafelyAreRefusedWithTheReason) {
  ScratchDir dir;
  MakeFile(dir, "people");
  std::string before = dir.Read("people.db");
  // The dump follows the Enter directly, so the first screen shows either the refusal or, when
  // nothing stands in the way, Browse.
  auto open = [&] { return RunKeys(dir, "people<Enter><dump><Esc><Esc>"); };

  // Another program holds the file.
  int fd = ::open((dir / "people.db").c_str(), O_RDWR);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // The lock must be held during this run; closing fd afterwards releases it for the cases below.
  auto r = open();
  ::close(fd);
  ASSERT_GE(r.screens.size(), 1u);
  EXPECT_TRUE(NoteIs(r.screens[0], "This file is open in another program.  Type another or press Esc to exit."))
      << r.screens[0][23];

  struct Case {
    const char* what;
    std::string journal;  // empty: a directory in its place
    const char* note;
  } cases[] = {
      {"a directory", "", "This file's journal cannot be created.  Type another or press Esc to exit."},
      {"not a journal", "some notes of mine\n", "This file's journal is damaged.  Type another or press Esc to exit."},
      {"damaged header", std::string("Corvella journal") + std::string(600, '\x01'),
       "This file's journal is damaged.  Type another or press Esc to exit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.journal.empty()) std::filesystem::create_directory(dir / "people.db-journal");
    else dir.Write("people.db-journal", c.journal);
    r = open();
    ASSERT_GE(r.screens.size(), 1u);
    EXPECT_TRUE(NoteIs(r.screens[0], c.note)) << r.screens[0][23];
    EXPECT_EQ(r.status, 0);
    // A journal that was refused must also be left as it was found.
    if (!c.journal.empty()) {
      EXPECT_EQ(dir.Read("people.db-journal"), c.journal);
    }
    // remove_all takes a file or a directory; either one left behind would get in the way of the
    // next case.
    std::filesystem::remove_all(dir / "people.db-journal");
  }
  // Compared before the last open, because an open that succeeds stamps the file.
  EXPECT_EQ(dir.Read("people.db"), before);
  // With the lock and the journals gone the same file opens, so they alone caused the refusals.
  r = open();
  EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
}

TEST(Durability, ARolledBackFileSaysSoOnceAndOpens) {
  ScratchDir dir;
  MakeFile(dir, "people");
  std::string committed = dir.Read("people.db");
  // A writer killed half-way: blocks overwritten, their old images in the journal.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set before hbInit so that the cache is small: 119 values of 200 bytes are far more than 11
    // buffers of 512 bytes hold, and blocks reach the file without a commit.
    setenv("CORVELLA_BUFFERS", "11", 1);
    if (!WithCatchPoint([] { hbInit(); })) _exit(3);
    if (!hbOpen(dir / "people.db", kDbHandle)) _exit(4);
    for (int i = 1; i < 120; ++i) hbPut(kDbHandle, BytePath({30, i}), std::string(200, 'x'));
    // _exit ends the child with no commit, close or exit handlers, which leaves the journal
    // behind.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Status 3 or 4 here tells that the child failed at hbInit or at hbOpen.
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // If no block had been overwritten, there would be nothing to roll back and the test would prove
  // nothing.
  ASSERT_NE(dir.Read("people.db"), committed);

  auto r = RunKeys(dir, "people<Enter><dump><Enter><dump><Esc><Enter><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "The file was restored as it was last saved.  To continue, press ◄──┘."));
  EXPECT_TRUE(Contains(r.screens[1], 0, "Browse"));
  EXPECT_FALSE(dir.Exists("people.db-journal"));
  auto [status, out] = Shell(Binary() + " --check " + Quote(dir / "people.db"));
  EXPECT_EQ(status, 0) << out;
  // The exact text also rules out a rollback note from --check: the open has already restored the
  // file.
  EXPECT_EQ(out, "ok\n");
  // Opened again: no note.
  r = RunKeys(dir, "people<Enter><dump><Esc><Enter><Esc>");
  EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
}

TEST(Durability, CommandLineRefusesWhatItCannotRead) {
  ScratchDir dir;
  // Opening a FIFO to read waits for a writer, and none comes. Should the program wait, timeout
  // ends it with status 124 and the test fails instead of hanging.
  ASSERT_EQ(mkfifo((dir / "pipe.db").c_str(), 0600), 0);
  for (const char* verb : {"--check", "--dump"}) {
    auto [status, out] = Shell("timeout 20 " + Binary() + " " + verb + " " + Quote(dir / "pipe.db"));
    EXPECT_EQ(status, 1) << verb << ": " << out;
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
  }
  auto [status, out] = Shell("timeout 20 " + Binary() + " --keys " + Quote(dir.path()));
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("cannot read key script"), std::string::npos) << out;
}

TEST(Durability, MemoryMessageEndsWithTheSameStatusEitherWay) {
  ScratchDir dir;
  // The message is met once with the script already at its end and once with a key to answer it.
  for (const char* script : {"", "<Esc>"}) {
    auto r = RunKeys(dir, script, "", "CORVELLA_BUFFERS=5");
    EXPECT_EQ(r.status, 1) << "script '" << script << "'";
  }
}

}  // namespace
