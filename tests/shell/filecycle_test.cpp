// The opening screen and the file cycle, driven through key scripts.
#include <gtest/gtest.h>

#include "run_binary.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

// Each test runs the program in a scratch directory of its own with a key script, then looks at
// the screens, the exit status and the files left behind. A <dump> adds one screen to r.screens,
// so its place among the keys decides which stage is seen. Creating a file takes its name and two
// Enters, closing it takes Esc and Enter, and one more Esc at the prompt exits.
const char* kPrompt = "To use or create a file, type its name and press ◄──┘. To exit, press Esc.";

// Row 23 holds the note on the separator line.
bool NoteIs(const std::vector<std::string>& s, const std::string& text) { return Contains(s, 23, text); }

TEST(FileCycle, OpeningScreenAndEscExits) {
  ScratchDir dir;
  auto r = RunKeys(dir, "<dump><attrs><Esc>");
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.screens.size(), 2u);
  const auto& s = r.screens[0];
  ASSERT_EQ(s.size(), 25u);
  EXPECT_EQ(s[0].find("CORVELLA"), 36u);
  EXPECT_NE(s[0].find("Ver. 2.00  11/8/90"), std::string::npos);
  EXPECT_EQ(s[3].rfind("┌─────────────────┐ ┌─────────────────┐", 0), 0u);
  EXPECT_EQ(s[21].substr(s[21].find("Filename:")).rfind("Filename:", 0), 0u);
  EXPECT_TRUE(NoteIs(s, kPrompt));
  // Attributes: title 14, version 6, cabinets 48, "Filename:" 3.
  const auto& a = r.screens[1];
  // The attribute screen holds two hex digits per column, so column 36 is read at offset 72; "0E"
  // there is 14, and "30" is 48.
  auto attr = [&](int row, int col) { return a[row].substr(col * 2, 2); };
  EXPECT_EQ(attr(0, 36), "0E");
  EXPECT_EQ(attr(0, 61), "06");
  EXPECT_EQ(attr(3, 0), "30");
  EXPECT_EQ(attr(21, 47), "03");
}

TEST(FileCycle, CreateBrowseEmptyFileCloseAndExit) {
  ScratchDir dir;
  // The four dumps catch the question before creation, the empty file in Browse, the question
  // before closing, and the prompt again.
  auto r = RunKeys(dir, "test<Enter><dump><Enter><dump><Esc><dump><Enter><dump><Esc>");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "To create this file, press ◄──┘.  To cancel, press Esc."));
  const auto& browse = r.screens[1];
  EXPECT_TRUE(Contains(browse, 0, "Browse"));
  EXPECT_TRUE(Contains(browse, 0, "0 Records"));
  EXPECT_TRUE(NoteIs(browse, "To define fields for this file, press F2, then select Define."));
  EXPECT_TRUE(Contains(r.screens[2], 24, "To close this file, press ◄──┘.  To continue, press Esc."));
  EXPECT_TRUE(Contains(r.screens[3], 21, "Filename:"));
  EXPECT_TRUE(NoteIs(r.screens[3], kPrompt));
  ASSERT_TRUE(dir.Exists("test.db"));
  EXPECT_EQ(dir.Read("test.db").size() % 512, 0u);
}

TEST(FileCycle, DecliningCreationShowsPlainPrompt) {
  ScratchDir dir;
  // The first Esc answers the creation question, the second leaves the prompt.
  auto r = RunKeys(dir, "nothere<Enter><Esc><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(NoteIs(r.screens[0], kPrompt));
  EXPECT_FALSE(dir.Exists("nothere.db"));
}

TEST(FileCycle, StatusMessagesForBadFiles) {
  ScratchDir dir;
  // 1024 is twice 512, so the length matches that of a real file and the content has to give this
  // one away.
  dir.Write("junk.db", std::string(1024, 'x'));
  dir.Write("empty.db", "");
  std::filesystem::create_directory(dir / "folder.db");
  struct Case {
    const char* typed;
    const char* note;
  } cases[] = {
      {"junk.db", "This is not a Corvella file.  Type another filename or press Esc to exit."},
      {"empty.db", "This is not a Corvella file.  Type another filename or press Esc to exit."},
      {"folder.db", "This is not a valid filename.  Type another or press Esc to exit."},
      {"nosuch/x.db", "This path was not found.  Type another filename or press Esc to exit."},
      {"a*b", "This is not a valid filename.  Type another or press Esc to cancel."},
  };
  for (const auto& c : cases) {
    // The note for a*b says that Esc cancels where the others say it exits; two are sent, enough
    // for either.
    auto r = RunKeys(dir, std::string(c.typed) + "<Enter><dump><Esc><Esc>");
    ASSERT_GE(r.screens.size(), 1u) << c.typed;
    EXPECT_TRUE(NoteIs(r.screens[0], c.note)) << c.typed << "\n" << r.screens[0][23];
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(dir.Read("junk.db"), std::string(1024, 'x'));  // nothing written
  EXPECT_EQ(dir.Read("empty.db"), "");
}

TEST(FileCycle, CommandLineWordOpensFirstWordOnly) {
  ScratchDir dir;
  // This run creates the file, so the next one can open it without the creation question and its
  // script can begin with a dump.
  RunKeys(dir, "first<Enter><Enter><Esc><Enter><Esc>");
  ASSERT_TRUE(dir.Exists("first.db"));
  auto r = RunKeys(dir, "<dump><Esc><Enter><dump><Esc>", "'  first second'");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
  EXPECT_TRUE(NoteIs(r.screens[1], kPrompt));
  EXPECT_FALSE(dir.Exists("second.db"));
}

TEST(FileCycle, ScriptEndingWhileOpenClosesTheFileSafely) {
  ScratchDir dir;
  auto r = RunKeys(dir, "kept<Enter><Enter>");
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(dir.Exists("kept.db"));
  // The cd lets the bare name kept.db resolve in the scratch directory; joined by &&, a failing cd
  // also makes the status non-zero.
  std::string check = "cd " + testutil::Quote(dir.path()) + " && " + testutil::Quote(CORVELLA_BINARY) +
                      " --check kept.db";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
