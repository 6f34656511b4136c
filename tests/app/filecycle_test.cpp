// The opening screen and the file cycle, driven through key scripts.
#include <gtest/gtest.h>

#include "shell/run_binary.h"
#include "storage/hbam.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

// Shown when there is nothing to report, so finding it also means that no error note is left.
const char* kPrompt = "To use or create a file, type its name and press ◄──┘. To exit, press Esc.";

// Row 23 holds the note on the separator line.
::testing::AssertionResult NoteIs(const std::vector<std::string>& s, const std::string& text) {
  return Contains(s, 23, text);
}

TEST(FileCycle, OpeningScreenAndEscExits) {
  ScratchDir dir;
  // The same screen is taken twice, first its characters, then its colours.
  auto r = RunKeys(dir, "<dump><attrs><Esc>");
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.screens.size(), 2u);
  const auto& s = r.screens[0];
  ASSERT_EQ(s.size(), 25u);
  // find counts bytes, which are columns only while single-byte characters stand to the left.
  EXPECT_EQ(s[0].find("CORVELLA"), 36u);
  EXPECT_NE(s[0].find("Ver. 2.00  11/8/90"), std::string::npos);
  EXPECT_EQ(s[3].rfind("┌─────────────────┐ ┌─────────────────┐", 0), 0u);
  // Without the label find returns npos and substr throws, which fails the test.
  EXPECT_EQ(s[21].substr(s[21].find("Filename:")).rfind("Filename:", 0), 0u);
  EXPECT_TRUE(NoteIs(s, kPrompt));
  // Attributes: title 14, version 6, cabinets 48, "Filename:" 3.
  const auto& a = r.screens[1];
  // Each cell is two hex digits, so column 36 starts at offset 72. The values below are therefore
  // hex: 0E is 14 and 30 is 48.
  auto attr = [&](int row, int col) { return a[row].substr(col * 2, 2); };
  EXPECT_EQ(attr(0, 36), "0E");
  EXPECT_EQ(attr(0, 61), "06");
  EXPECT_EQ(attr(3, 0), "30");
  EXPECT_EQ(attr(21, 47), "03");
}

TEST(FileCycle, CreateBrowseEmptyFileCloseAndExit) {
  ScratchDir dir;
  // The four dumps show, in order, the question before creating, the empty file, the question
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
  // The file is made of whole blocks of 512 bytes.
  EXPECT_EQ(dir.Read("test.db").size() % 512, 0u);
}

TEST(FileCycle, DecliningCreationShowsPlainPrompt) {
  ScratchDir dir;
  // Esc answers the question whether to create the file, and the dump then shows the prompt it
  // returns to.
  auto r = RunKeys(dir, "nothere<Enter><Esc><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(NoteIs(r.screens[0], kPrompt));
  EXPECT_FALSE(dir.Exists("nothere.db"));
}

TEST(FileCycle, StatusMessagesForBadFiles) {
  ScratchDir dir;
  // The length is that of two whole blocks, so the content has to give the file away, not its
  // size.
  dir.Write("junk.db", std::string(1024, 'x'));
  dir.Write("empty.db", "");
  std::filesystem::create_directory(dir / "folder.db");
  struct Case {
    const char* typed;
    // The texts are given in full because some differ only at the end: folder.db and a*b are both
    // invalid names, but one note says exit and the other cancel.
    const char* note;
  } cases[] = {
      {"junk.db", "This is not a Corvella file.  Type another filename or press Esc to exit."},
      {"empty.db", "This is not a Corvella file.  Type another filename or press Esc to exit."},
      {"folder.db", "This is not a valid filename.  Type another or press Esc to exit."},
      {"nosuch/x.db", "This path was not found.  Type another filename or press Esc to exit."},
      {"a*b", "This is not a valid filename.  Type another or press Esc to cancel."},
  };
  for (const auto& c : cases) {
    auto r = RunKeys(dir, std::string(c.typed) + "<Enter><dump><Esc><Esc>");
    // Stops here if nothing was dumped, since the next line reads the first screen.
    ASSERT_GE(r.screens.size(), 1u) << c.typed;
    EXPECT_TRUE(NoteIs(r.screens[0], c.note)) << c.typed << "\n" << r.screens[0][23];
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(dir.Read("junk.db"), std::string(1024, 'x'));  // nothing written
  EXPECT_EQ(dir.Read("empty.db"), "");
}

// A failed open of a name in another directory leaves the current directory
// where it was: the next bare name is the file here, not one over there.
TEST(FileCycle, FailedOpenElsewhereLeavesTheDirectory) {
  ScratchDir dir;
  // Makes demo.db in the starting directory, the file that the bare name must still find later.
  RunKeys(dir, "demo<Enter><Enter><Esc><Enter><Esc>");
  ASSERT_TRUE(dir.Exists("demo.db"));
  std::filesystem::create_directory(dir / "b");
  std::filesystem::create_directory(dir / "b/folder.db");
  dir.Write("b/note.txt", "not a database");
  struct Case {
    const char* typed;  // with the answer to a question, if one is asked
    const char* note;
  } cases[] = {
      {"b/note.txt<Enter>", "This is not a Corvella file.  Type another filename or press Esc to exit."},
      {"b/folder.db<Enter>", "This is not a valid filename.  Type another or press Esc to exit."},
      {"b/nothere<Enter><Esc>", kPrompt},
  };
  for (const auto& c : cases) {
    // Home and Ctrl-Del clear the name left in the field before demo is typed. If the program had
    // stayed in b, demo would not be found there, and the second screen would ask to create it
    // instead of showing Browse.
    auto r = RunKeys(dir, std::string(c.typed) + "<dump><Home><Ctrl-Del>demo<Enter><dump><Esc><Enter><Esc>");
    ASSERT_EQ(r.screens.size(), 2u) << c.typed << "\n" << r.out;
    EXPECT_TRUE(NoteIs(r.screens[0], c.note)) << c.typed << "\n" << r.screens[0][23];
    EXPECT_TRUE(Contains(r.screens[1], 0, "Browse")) << c.typed << "\n" << r.screens[1][24];
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_FALSE(dir.Exists("b/demo.db"));
}

// Declared ahead because the next test uses it before its definition.
std::string TwoBlockImage();

// Files the user may not write or read: each gets its own message at the
// prompt and is left as it was. Opening stamps a file, so a read-only one is
// not opened for work, and an old one is not offered for conversion.
TEST(FileCycle, FilesThatCannotBeWrittenOrReadSaySo) {
  // File modes don't hold back root, so the program runs as another user through user.prefix;
  // where that can't be done the test is skipped with the reason.
  const testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  ScratchDir dir;
  // The other user must be able to enter and write this directory, so that a refusal comes from
  // the mode of the file or of closed, not from here.
  chmod(dir.path().c_str(), 0777);
  RunKeys(dir, "ro<Enter><Enter><Esc><Enter><Esc>");
  ASSERT_TRUE(dir.Exists("ro.db"));
  const std::string db = dir.Read("ro.db");
  dir.Write("old.db", TwoBlockImage());
  // A copy of a good database, so only its mode can be the reason for refusing it.
  dir.Write("shut.db", db);
  std::filesystem::create_directory(dir / "closed");
  // The modes are set last, after all contents are written. The program is neither owner nor
  // creator, so the last octal digit is what counts for it: 4 reads, 0 does nothing, 5 reads and
  // enters but can't create.
  chmod((dir / "ro.db").c_str(), 0444);
  chmod((dir / "old.db").c_str(), 0444);
  chmod((dir / "shut.db").c_str(), 0);
  chmod((dir / "closed").c_str(), 0555);
  struct Case {
    const char* typed;
    const char* note;
  } cases[] = {
      {"ro<Enter>", "This file is read-only; opening stamps it.  Type another or press Esc to exit."},
      {"old<Enter>", "This file is read-only; opening stamps it.  Type another or press Esc to exit."},
      {"shut<Enter>", "This file cannot be read.  Type another filename or press Esc to exit."},
      {"closed/new<Enter><Enter>", "This file cannot be created here.  Type another filename or press Esc to exit."},
  };
  // Only closed/new takes a second Enter: creating is offered first, and the failure shows once it
  // is confirmed. For old.db a question about converting would appear in place of the note.
  for (const auto& c : cases) {
    auto r = RunKeys(dir, std::string(c.typed) + "<dump><Esc>", "", user.prefix);
    ASSERT_EQ(r.screens.size(), 1u) << c.typed << "\n" << r.out;
    EXPECT_TRUE(NoteIs(r.screens[0], c.note)) << c.typed << "\n" << r.screens[0][23];
    EXPECT_EQ(r.status, 0);
  }
  // With mode 0 the test itself might not be able to read the file back, so reading is allowed
  // again first.
  chmod((dir / "shut.db").c_str(), 0644);
  EXPECT_EQ(dir.Read("ro.db"), db);
  EXPECT_EQ(dir.Read("shut.db"), db);
  EXPECT_EQ(dir.Read("old.db"), TwoBlockImage());
  EXPECT_FALSE(dir.Exists("closed/new.db"));
}

TEST(FileCycle, CommandLineWordOpensFirstWordOnly) {
  ScratchDir dir;
  RunKeys(dir, "first<Enter><Enter><Esc><Enter><Esc>");
  ASSERT_TRUE(dir.Exists("first.db"));
  // The file name comes from the command line, with leading blanks to skip, so the script types
  // none and the first dump already shows Browse.
  auto r = RunKeys(dir, "<dump><Esc><Enter><dump><Esc>", "'  first second'");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Browse"));
  // Closing the first file leads to the plain prompt; the second word is neither opened nor
  // offered.
  EXPECT_TRUE(NoteIs(r.screens[1], kPrompt));
  EXPECT_FALSE(dir.Exists("second.db"));
}

TEST(FileCycle, ScriptEndingWhileOpenClosesTheFileSafely) {
  ScratchDir dir;
  // The script stops right after the file is created, with no keys to close it or to exit.
  auto r = RunKeys(dir, "kept<Enter><Enter>");
  EXPECT_EQ(r.status, 0);
  ASSERT_TRUE(dir.Exists("kept.db"));
  std::string check = "cd " + testutil::Quote(dir.path()) + " && " + testutil::Quote(CORVELLA_BINARY) +
                      " --check kept.db";
  // system returns 0 only if the command ran and ended with status 0.
  EXPECT_EQ(std::system(check.c_str()), 0);
}


// The two blocks a new tree file holds: no version stamps, no (2)(6).
std::string TwoBlockImage() {
  // Starts as 1024 zero bytes, two blocks of 512; only the beginning of each is filled in below.
  std::string img(1024, '\0');
  // Unsigned, because 0xC0 does not fit a signed char and the braces would reject it.
  const unsigned char b1[] = {1, 0, 0, 0, 2, 0, 1, 0, 5, 0, 0x00, 0x02, 0x02, 0x00, 0xC0};
  const unsigned char b2[] = {0, 0, 0, 0, 0, 0, 1, 0, 16, 0, 0x00, 0x0D, 'H', 'B', 'A', 'M', '1',
                              '2', '0', '5', 'D', 'E', 'C', '8', '4', 0xC0};
  // Replacing as many bytes as are put in keeps the length at 1024, so the second block still
  // begins at 512.
  img.replace(0, sizeof b1, reinterpret_cast<const char*>(b1), sizeof b1);
  img.replace(512, sizeof b2, reinterpret_cast<const char*>(b2), sizeof b2);
  return img;
}

// Each part of a path is a length byte followed by its bytes, so (2)(6) becomes 01 02 01 06.
std::string P2(uint8_t key) { return std::string("\x01\x02\x01", 3) + char(key); }

// Reads (2)(key) of a closed file; "<none>" when it is missing.
std::string Stamp(const ScratchDir& dir, uint8_t key, std::string_view extra = {}) {
  // The test process reads the file through the storage code itself, so it has to set that up; the
  // program has ended by then and no longer holds the file.
  hbInit();
  std::string v = "<none>";
  if (hbOpen(dir / "old.db", kDbHandle)) {
    std::string got;
    if (hbGet(kDbHandle, P2(key) + std::string(extra), 255, got)) v = got;
    // Needed before the program runs again, because a file still open here would be refused as in
    // use.
    hbClose(kDbHandle);
  }
  return v;
}

TEST(FileCycle, OldFileIsConvertedTakenOverAndStamped) {
  ScratchDir dir;
  dir.Write("old.db", TwoBlockImage());
  // The first Enter opens the file and the next two accept one question each, with a dump before
  // each answer and one after the last.
  auto r = RunKeys(dir, "old<Enter><dump><Enter><dump><Enter><dump><Esc><Enter><Esc>");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "To convert this into a Version 2 file, press ◄──┘.  To cancel, press Esc."));
  EXPECT_TRUE(Contains(r.screens[1], 24, "To convert this into a Corvella file, press ◄──┘.  To cancel, press Esc."));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Browse"));
  EXPECT_EQ(Stamp(dir, 6), "1");
  EXPECT_EQ(Stamp(dir, 9), "?");  // the creating version was unknown
  EXPECT_EQ(Stamp(dir, 5), "2.00 ");
  // The third part of this path is the version text itself, 5 bytes after its length byte. The
  // literal is split because \x would otherwise take the following 2 as another hex digit.
  EXPECT_NE(Stamp(dir, 10, std::string("\x05" "2.00 ", 6)), "<none>");

  // A second open refreshes (2)(5) but never rewrites (2)(9), and asks nothing.
  auto again = RunKeys(dir, "old<Enter><dump><Esc><Enter><Esc>");
  // A single screen showing Browse means that no question came before it.
  ASSERT_EQ(again.screens.size(), 1u);
  EXPECT_TRUE(Contains(again.screens[0], 0, "Browse"));
  EXPECT_EQ(Stamp(dir, 9), "?");
  EXPECT_EQ(std::system(("cd " + testutil::Quote(dir.path()) + " && " + testutil::Quote(CORVELLA_BINARY) +
                         " --check old.db >/dev/null").c_str()),
            0);
}

TEST(FileCycle, DecliningEitherConversionLeavesTheFileAlone) {
  ScratchDir dir;
  dir.Write("old.db", TwoBlockImage());
  // The first try declines at once; the second accepts the Version 2 question and declines the one
  // after it.
  auto r = RunKeys(dir, "old<Enter><Esc><dump>old<Enter><Enter><Esc><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(NoteIs(r.screens[0], "This file was made by an old version.  Use another file, or press Esc to exit."));
  EXPECT_TRUE(NoteIs(r.screens[1], kPrompt));
  // Absent although the second try said yes to Version 2: one yes is not enough to leave a stamp
  // in the file.
  EXPECT_EQ(Stamp(dir, 6), "<none>");
  EXPECT_EQ(Stamp(dir, 5), "<none>");
}

TEST(FileCycle, NewFileNeverAsksToBeTakenOver) {
  ScratchDir dir;
  // The file is created, closed and opened again in one run. A question on the second open would
  // be on the second dump in place of Browse.
  auto r = RunKeys(dir, "fresh<Enter><Enter><dump><Esc><Enter>fresh<Enter><dump><Esc><Enter><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  for (const auto& s : r.screens) EXPECT_TRUE(Contains(s, 0, "Browse"));
}

TEST(FileCycle, DecliningCreationInADirectoryLeavesThatDirectoryAgain) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "sub");
  // After the refusal the bare name after is created, and the directory in which it lands shows
  // where the program stands.
  auto r = RunKeys(dir, "sub/new<Enter><Esc><Home><Ctrl-Del>after<Enter><Enter><Esc><Enter><Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.Exists("sub/new.db"));
  EXPECT_TRUE(dir.Exists("after.db"));
  EXPECT_FALSE(dir.Exists("sub/after.db"));
}

TEST(FileCycle, TakingOverAFileInADirectoryLeavesThatDirectoryAgain) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "sub");
  dir.Write("sub/old.db", TwoBlockImage());
  // Here the file in sub is accepted and opened, so the way back is tested after a normal close
  // rather than after a declined question. The three Enters give the name and accept both
  // conversions.
  auto r = RunKeys(dir, "sub/old<Enter><Enter><Enter><Esc><Enter><Home><Ctrl-Del>after<Enter><Enter><Esc><Enter><Esc>");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.Exists("after.db"));
  EXPECT_FALSE(dir.Exists("sub/after.db"));
}

}  // namespace
