// The help viewer: the page of the current topic read from CORVELL.HLP, the
// search through the current directory and PATH, the notice when the file is
// missing, and the screen and directory put back afterwards.
#include "shell/help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "run_binary.h"
#include "shellstubs.h"

namespace {

using testutil::ScratchDir;

struct Snapshot {
  scr::Cell cells[scr::kRows][scr::kCols];
};

// A key script that keeps the screen as it was at every key read.
class SnapSource : public ScriptKeySource {
 public:
  using ScriptKeySource::ScriptKeySource;
  KeyCode ReadKey(int idleMs) override {
    auto& s = snaps.emplace_back();
    std::memcpy(s.cells, scr::gCells, sizeof s.cells);
    return ScriptKeySource::ReadKey(idleMs);
  }
  std::vector<Snapshot> snaps;
};

std::string Chars(const scr::Cell (&cells)[scr::kRows][scr::kCols], int row, int col, int n) {
  std::string out;
  for (int c = col; c < col + n; ++c) out += static_cast<char>(cells[row][c].ch);
  return out;
}

// A help file of `topics` topics; line l of topic t reads "T<t> L<l>" and is
// l characters shorter than 60 at the end, so that each line ends early in
// its 62-byte slot.
std::string HelpFile(int topics) {
  std::string out;
  for (int t = 1; t <= topics; ++t)
    for (int l = 1; l <= 21; ++l) {
      std::string line = "T" + std::to_string(t) + " L" + std::to_string(l);
      line.resize(60 - l, '.');
      line.resize(60, ' ');
      out += line + "\r\n";
    }
  return out;
}

std::string ExpectedLine(int topic, int line) {
  std::string s = "T" + std::to_string(topic) + " L" + std::to_string(line);
  s.resize(60 - line, '.');
  s.resize(60, ' ');
  return s;
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = GetDirectory();
    const char* p = std::getenv("PATH");
    hadPath_ = p != nullptr;
    if (p) oldPath_ = p;
    ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
    setenv("PATH", "/nonexistent-corvella", 1);
    // A recognisable screen beneath the panel.
    for (int r = 0; r < scr::kRows; ++r)
      for (int c = 0; c < scr::kCols; ++c) scr::gCells[r][c] = scr::Cell{static_cast<uint8_t>('a' + (r + c) % 26), 0x12};
    std::memcpy(before_, scr::gCells, sizeof before_);
  }
  void TearDown() override {
    SetKeySource(nullptr);
    SetShellServices(nullptr);
    if (hadPath_) setenv("PATH", oldPath_.c_str(), 1);
    else unsetenv("PATH");
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    SetHelpTopic(0);
  }

  // Shows topic n with the keys of script; returns the screen as the viewer
  // showed it (at its first key read).
  Snapshot Show(int topic, const std::string& script = "<Esc>") {
    source_ = std::make_unique<SnapSource>(script);
    SetKeySource(source_.get());
    SetHelpTopic(topic);
    ShowHelp();
    EXPECT_EQ(source_->Remaining(), 0u) << "keys left over";
    EXPECT_EQ(HelpTopic(), topic);
    EXPECT_TRUE(SameBelowRowZero(scr::gCells)) << "screen not put back";
    if (source_->snaps.empty()) return Snapshot{};
    return source_->snaps.front();
  }

  // Row 0 carries the key reader's own marks; the viewer owns rows 2..23.
  bool SameBelowRowZero(const scr::Cell (&cells)[scr::kRows][scr::kCols]) {
    return std::memcmp(before_[1], cells[1], sizeof(scr::Cell) * scr::kCols * (scr::kRows - 1)) == 0;
  }

  bool PanelUntouched(const Snapshot& s, int fromRow, int toRow) {
    for (int r = fromRow; r <= toRow; ++r)
      for (int c = 20; c < 80; ++c)
        if (s.cells[r][c].ch != before_[r][c].ch || s.cells[r][c].attr != before_[r][c].attr) return false;
    return true;
  }

  ScratchDir cwd_;
  std::string oldDir_, oldPath_;
  bool hadPath_ = false;
  scr::Cell before_[scr::kRows][scr::kCols];
  std::unique_ptr<SnapSource> source_;
};

TEST_F(HelpTest, TopicThreeIsTheBlockAtByte2604) {
  cwd_.Write("CORVELL.HLP", HelpFile(4));
  ASSERT_EQ(HelpFile(4).find("T3 L1"), 2604u);
  Snapshot s = Show(3);
  for (int l = 1; l <= 21; ++l) {
    EXPECT_EQ(Chars(s.cells, l + 1, 20, 60), ExpectedLine(3, l)) << "line " << l;
    const int brightFrom = l == 21 ? 44 : 80;
    for (int c = 20; c < 80; ++c)
      EXPECT_EQ(s.cells[l + 1][c].attr, c >= brightFrom && c <= 75 ? 15 : 7) << "row " << l + 1 << " col " << c;
  }
  // Columns 0..19 and rows outside the panel stay as they were.
  EXPECT_EQ(s.cells[5][19].ch, before_[5][19].ch);
  EXPECT_EQ(s.cells[1][40].ch, before_[1][40].ch);
  EXPECT_EQ(s.cells[23][40].ch, before_[23][40].ch);
}

TEST_F(HelpTest, TopicBeyondTheEndPaintsOnlyTheStrip) {
  cwd_.Write("CORVELL.HLP", HelpFile(2));
  Snapshot s = Show(7);
  EXPECT_TRUE(PanelUntouched(s, 2, 21));
  for (int c = 20; c < 80; ++c) {
    EXPECT_EQ(s.cells[22][c].ch, before_[22][c].ch);
    EXPECT_EQ(s.cells[22][c].attr, c >= 44 && c <= 75 ? 15 : before_[22][c].attr) << c;
  }
}

TEST_F(HelpTest, FileEndingInsideTheTopicShowsWhatIsThere) {
  // Topic 2 ends after four whole lines and half of the fifth.
  std::string f = HelpFile(2).substr(0, 1302 + 4 * 62 + 31);
  cwd_.Write("CORVELL.HLP", f);
  Snapshot s = Show(2);
  for (int l = 1; l <= 4; ++l) EXPECT_EQ(Chars(s.cells, l + 1, 20, 60), ExpectedLine(2, l));
  EXPECT_EQ(Chars(s.cells, 6, 20, 31), ExpectedLine(2, 5).substr(0, 31));
  EXPECT_EQ(s.cells[6][51].ch, before_[6][51].ch);
  EXPECT_TRUE(PanelUntouched(s, 7, 21));
  EXPECT_EQ(s.cells[22][50].attr, 15);
}

TEST_F(HelpTest, FoundThroughTheSecondPathElementDirectoryUnchanged) {
  ScratchDir first, second, third;
  second.Write("CORVELL.HLP", HelpFile(2));
  third.Write("CORVELL.HLP", HelpFile(3));  // later elements are not reached
  std::filesystem::create_directory(first / "CORVELL.HLP");  // a directory is no help file
  ASSERT_EQ(mkfifo((cwd_ / "CORVELL.HLP").c_str(), 0644), 0);  // nor is a pipe, which would block
  setenv("PATH", (first.path() + ":" + second.path() + ":" + third.path()).c_str(), 1);
  const std::string dir = GetDirectory();
  Snapshot s = Show(2);
  EXPECT_EQ(Chars(s.cells, 2, 20, 60), ExpectedLine(2, 1));
  EXPECT_EQ(GetDirectory(), dir);
  EXPECT_EQ(FindHelpFile(), second / "CORVELL.HLP");
}

TEST_F(HelpTest, MissingFileShowsTheNotice) {
  // Not here, not on PATH, and not beside the test program; a directory of
  // that name in the current directory does not count either.
  std::filesystem::create_directory(cwd_ / "CORVELL.HLP");
  ASSERT_EQ(FindHelpFile(), "");
  const std::string dir = GetDirectory();
  Snapshot s = Show(1, "x<Esc>");
  EXPECT_EQ(Chars(s.cells, 10, 21, 54), "The help file CORVELL.HLP was not found on the current");
  EXPECT_EQ(Chars(s.cells, 12, 21, 58), "drive and directory or on the Path.  To cancel, press Esc.");
  EXPECT_EQ(Chars(s.cells, 3, 20, 60), std::string(60, ' '));
  EXPECT_EQ(s.cells[3][20].attr, 7);
  EXPECT_TRUE(PanelUntouched(s, 2, 2));  // rows 3..21 only are cleared
  EXPECT_EQ(GetDirectory(), dir);
}

TEST_F(HelpTest, LeavesOnEscEnterOrF10Only) {
  cwd_.Write("CORVELL.HLP", HelpFile(1));
  struct Case {
    const char* script;
    size_t reads;
  } cases[] = {{"abc<Down><Esc>", 5}, {"<PgDn><Enter>", 2}, {"q<F10>", 2}};
  for (const auto& c : cases) {
    Show(1, c.script);
    EXPECT_EQ(source_->snaps.size(), c.reads) << c.script;
  }
}

TEST_F(HelpTest, F1DoesNothingOnTopicZeroOrWhileShown) {
  cwd_.Write("CORVELL.HLP", HelpFile(2));
  StubShell help;  // F1 inside the viewer reaches ShowHelp as in the program
  help.showHelp = ShowHelp;
  SetShellServices(&help);
  // Topic 0: no page, no key read.
  source_ = std::make_unique<SnapSource>("");
  SetKeySource(source_.get());
  SetHelpTopic(0);
  ShowHelp();
  EXPECT_TRUE(source_->snaps.empty());
  EXPECT_TRUE(SameBelowRowZero(scr::gCells));
  // F1 on the page is taken by the viewer and ignored; one Esc ends it.
  Snapshot s = Show(2, "<F1><Esc>");
  ASSERT_EQ(source_->snaps.size(), 2u);
  EXPECT_EQ(std::memcmp(source_->snaps[0].cells, source_->snaps[1].cells, sizeof s.cells), 0);
}

// The real program: F1 at the file-name prompt shows the first topic of the
// help file built beside it.
TEST(HelpProgram, F1AtTheFilePromptShowsTopicOne) {
  ScratchDir dir;
  auto r = testutil::RunKeys(dir, "<F1><dump><F1><Esc><dump><Esc>", "", "PATH=/nonexistent-corvella");
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_EQ(testutil::At(r.screens[0], 2, 20), "OPENING A FILE");
  EXPECT_FALSE(testutil::Contains(r.screens[1], 2, "OPENING A FILE"));
  EXPECT_TRUE(testutil::Contains(r.screens[1], 21, "Filename:"));
  EXPECT_EQ(r.status, 0);
}

// A help file here that cannot be read, or a directory of that name, is
// passed over: the search goes on to the file beside the program. Run as
// another user when root, whom no permission stops.
TEST(HelpProgram, UnreadableOrDirectoryHelpFileIsPassedOver) {
  const testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  const std::string asUser = user.prefix;
  for (bool directory : {false, true}) {
    ScratchDir dir;
    chmod(dir.path().c_str(), 0777);
    if (directory) {
      std::filesystem::create_directory(dir / "CORVELL.HLP");
    } else {
      dir.Write("CORVELL.HLP", HelpFile(2));
      chmod((dir / "CORVELL.HLP").c_str(), 0);
    }
    auto r = testutil::RunKeys(dir, "<F1><dump><Esc><Esc>", "", "PATH=/nonexistent-corvella " + asUser);
    ASSERT_EQ(r.screens.size(), 1u) << r.out;
    EXPECT_EQ(testutil::At(r.screens[0], 2, 20), "OPENING A FILE") << directory;
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
