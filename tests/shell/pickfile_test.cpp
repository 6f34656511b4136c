// File names: splitting a typed name, the name entry, entering a name's
// directory, and the file picker with its Drive, Extension and Path
// dialogues and the directory list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "run_binary.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "shell/showfile.h"

namespace {

using testutil::ScratchDir;

const char* const kInvalidName = "This is not a valid filename.  Type another or press Esc to cancel.";

struct Screen {
  scr::Cell cells[scr::kRows][scr::kCols];
  std::string Row(int row, int col = 0, int n = -1) const {
    std::string out;
    int end = n < 0 ? scr::kCols : col + n;
    for (int c = col; c < end; ++c) cp437::AppendUtf8(out, cp437::ToUnicode(cells[row][c].ch));
    while (n < 0 && !out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // The text of the note line, without the rule drawn around it.
  std::string Note() const {
    std::string r = Row(23);
    const std::string rule = "─";
    auto strip = [&](bool front) {
      for (;;) {
        if (r.empty()) return;
        if (front && r.compare(0, rule.size(), rule) == 0) r.erase(0, rule.size());
        else if (!front && r.size() >= rule.size() && r.compare(r.size() - rule.size(), rule.size(), rule) == 0)
          r.erase(r.size() - rule.size());
        else if (front && r[0] == ' ') r.erase(0, 1);
        else if (!front && r.back() == ' ') r.pop_back();
        else return;
      }
    };
    strip(true);
    strip(false);
    return r;
  }
};

// A key script that keeps the screen of every key read and can act on the
// disk before a given read.
class PickSource : public ScriptKeySource {
 public:
  using ScriptKeySource::ScriptKeySource;
  KeyCode ReadKey(int idleMs) override {
    if (beforeRead) beforeRead(snaps.size());
    auto& s = snaps.emplace_back();
    std::memcpy(s.cells, scr::gCells, sizeof s.cells);
    return ScriptKeySource::ReadKey(idleMs);
  }
  void Bell() override { ++bells; }
  std::vector<Screen> snaps;
  std::function<void(size_t)> beforeRead;
  int bells = 0;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The shown entries of the picker's list window (rows 12..20, columns 14..32).
std::vector<std::string> ListOf(const Screen& s) {
  std::vector<std::string> out;
  for (int r = 12; r <= 20; ++r) {
    std::string t = Trimmed(s.Row(r, 14, 19));
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// The entry marked as current in the list window.
std::string CurrentOf(const Screen& s) {
  for (int r = 12; r <= 20; ++r)
    if (s.cells[r][12].ch == 254) return Trimmed(s.Row(r, 14, 19));
  return {};
}

using Names = std::vector<std::string>;

class FileNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = GetDirectory();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    home_ = GetDirectory();
    for (const char* f : {"apple.db", "sales.db", "south.db", "Summer.DB", "notes.txt", "readme", ".hidden.db"})
      dir_.Write(f, "x");
    std::filesystem::create_directories(dir_ / "sub/deeper");
    std::filesystem::create_directory(dir_ / "zeta");
    dir_.Write("sub/inner.db", "x");
    ASSERT_EQ(mkfifo((dir_ / "pipe.db").c_str(), 0644), 0);  // never listed
    gPicker = PickerState{};
    scr::ClearRows(0, 24, 3);
  }
  void TearDown() override {
    SetKeySource(nullptr);
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
  }

  PickSource& Keys(const std::string& script) {
    source_ = std::make_unique<PickSource>(script);
    SetKeySource(source_.get());
    return *source_;
  }

  ScratchDir dir_;
  std::string oldDir_, home_;
  std::unique_ptr<PickSource> source_;
};

TEST(ParseFileName, SplitsNamesIntoTheirParts) {
  struct Case {
    const char* text;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
    const char* tail;
    bool valid;
  } cases[] = {
      {"c:\\data\\sales", "c", "\\data", "sales", ".db", "", true},
      {"\\x", "", "\\", "x", ".db", "", true},
      {"lpt1:", "", "", "lpt1:", "", "", true},
      {"sales.db x", "", "", "sales", ".db", "x", true},
      {"a*b", "", "", "a", ".db", "*b", true},
      {"sales.", "", "", "sales", ".", "", true},
      {"  data/report.txt  ", "", "data", "report", ".txt", "", true},
      {"archive.tar.gz", "", "", "archive.tar", ".gz", "", true},
      {"../up", "", "..", "up", ".db", "", true},
      {"/", "", "/", "", ".db", "", false},
      {"data\\", "", "data", "", ".db", "", false},
      {"my file with blanks", "", "", "my", ".db", "file with ", true},
      {"abcdefghijklmnopqrst.extension", "", "", "abcdefghijklmnopqrst", ".extension", "", true},
      {"", "", "", "", ".db", "", false},
  };
  for (const auto& c : cases) {
    std::string text = c.text, tail;
    ParsedFileName p;
    EXPECT_EQ(ParseFileName(64, text, ".db", p, 10, tail), c.valid) << c.text;
    EXPECT_EQ(p.drive, c.drive) << c.text;
    EXPECT_EQ(p.directory, c.directory) << c.text;
    EXPECT_EQ(p.name, c.name) << c.text;
    EXPECT_EQ(p.extension, c.extension) << c.text;
    EXPECT_EQ(tail, c.tail) << c.text;
    EXPECT_EQ(text, Trimmed(c.text)) << "trimmed in place";
  }
}

TEST_F(FileNameTest, NameEntryCompletesOrRefusesTheName) {
  struct Case {
    std::string typed;
    bool accepted;
    std::string name;  // when accepted
  } cases[] = {
      {"C:\\DATA\\SALES<Enter>", true, "C:\\DATA\\SALES.db"},
      {"data/sales<F10>", true, "data/sales.db"},
      {"lpt1:<Enter>", true, "lpt1:"},
      {"sales.<Enter>", true, "sales."},
      {"  report.txt  <Enter>", true, "report.txt"},
      {"data/<Enter><Esc>", false, ""},
      {"my file<Enter><Esc>", false, ""},
      {"a*b<Enter><Esc>", false, ""},
      {std::string(64, 'n') + "<Enter><Esc>", false, ""},
      {"<Esc>", false, ""},
  };
  for (const auto& c : cases) {
    Keys(c.typed);
    std::string name;
    scr::ClearRows(23, 23, 3);
    bool ok = EnterFileName(21, 57, "the prompt", ".db", false, 64, name);
    EXPECT_EQ(ok, c.accepted) << c.typed;
    EXPECT_EQ(source_->Remaining(), 0u) << c.typed;
    if (ok) {
      EXPECT_EQ(name, c.name);
      std::string shown = c.name.substr(0, 14);
      shown.resize(14, ' ');
      Screen now;
      std::memcpy(now.cells, scr::gCells, sizeof now.cells);
      EXPECT_EQ(now.Row(21, 57, 14), shown) << c.typed;
      EXPECT_EQ(now.cells[21][57].attr, 3);
    } else if (c.typed != "<Esc>") {
      // The note of the refusal is on the screen when Esc is read.
      EXPECT_EQ(source_->snaps.back().Note(), kInvalidName) << c.typed;
    }
  }
  // Nothing was created or changed on disk.
  EXPECT_FALSE(dir_.Exists("sales."));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
}

TEST_F(FileNameTest, EnteringTheDirectoryOfAName) {
  std::string name = "sub/inner.db", bare;
  ASSERT_TRUE(EnterNameDirectory(64, name, 64, bare));
  EXPECT_EQ(bare, "inner.db");
  EXPECT_EQ(GetDirectory(), home_ + "/sub");
  EXPECT_TRUE(gPicker.directoryEntered);
  RestoreDirectory();
  EXPECT_EQ(GetDirectory(), home_);
  EXPECT_FALSE(gPicker.directoryEntered);

  name = "x:sub\\deeper\\file.txt";
  ASSERT_TRUE(EnterNameDirectory(64, name, 64, bare));
  EXPECT_EQ(bare, "x:file.txt");
  EXPECT_EQ(gPicker.drive, "x");
  EXPECT_EQ(gPicker.extension, "txt");
  EXPECT_EQ(GetDirectory(), home_ + "/sub/deeper");
  RestoreDirectory();

  // A plain name, a missing directory and a misplaced separator change nothing.
  name = "plain.db";
  ASSERT_TRUE(EnterNameDirectory(64, name, 64, bare));
  EXPECT_EQ(bare, "plain.db");
  EXPECT_FALSE(gPicker.directoryEntered);
  for (const char* bad : {"nosuch/x.db", "\\:x", "readme/x.db"}) {
    name = bad;
    EXPECT_FALSE(EnterNameDirectory(64, name, 64, bare)) << bad;
    EXPECT_EQ(GetDirectory(), home_) << bad;
    EXPECT_FALSE(gPicker.directoryEntered) << bad;
  }
}

TEST_F(FileNameTest, PickerListsFilesAndCyclesByInitial) {
  // Show files, then s four times, then choose.
  PickSource& k = Keys("<Enter>ssss<Enter>");
  std::string name = "anything";
  ASSERT_TRUE(PickFile(".db", 64, name));
  EXPECT_EQ(name, "sales.db");
  ASSERT_EQ(k.snaps.size(), 6u);
  const Screen& list = k.snaps[1];
  EXPECT_EQ(ListOf(list), (Names{"apple.db", "sales.db", "south.db", "Summer.DB"}));
  EXPECT_EQ(CurrentOf(list), "apple.db");
  EXPECT_EQ(list.Row(7, 16, 10), "Drive:  a:");
  EXPECT_EQ(list.Row(8, 12, 15), "Extension: .db ");
  EXPECT_EQ(list.Row(3, 8), "Path: " + home_ + "  ║");
  EXPECT_EQ(list.Note(), "To select a file, press ◄──┘.  To cancel, press Esc.");
  EXPECT_EQ(list.Row(5, 5, 30), "╔════════════════════════════╗");
  EXPECT_EQ(list.Row(22, 5, 30), "╚════════════════════════════╝");
  EXPECT_EQ(CurrentOf(k.snaps[2]), "sales.db");
  EXPECT_EQ(CurrentOf(k.snaps[3]), "south.db");
  EXPECT_EQ(CurrentOf(k.snaps[4]), "Summer.DB");
  EXPECT_EQ(CurrentOf(k.snaps[5]), "sales.db");  // back to the first with s
  // The screen beneath is back.
  Screen now;
  std::memcpy(now.cells, scr::gCells, sizeof now.cells);
  for (int r = 2; r <= 22; ++r) EXPECT_EQ(now.Row(r), "") << r;
}

TEST_F(FileNameTest, ExtensionOrDriveCancelledKeepsTheListWithoutARescan) {
  // List; Extension typed then Esc; Drive Esc; Extension confirmed (rescan);
  // then Extension "txt".
  PickSource& k = Keys(
      "<Enter><F2><Right><Enter>zz<Esc>"
      "<F2><Enter><Esc>"
      "<F2><Right><Enter><Enter>"
      "<F2><Right><Enter><Del><Del>txt<Enter><Esc>");
  k.beforeRead = [this](size_t n) {
    if (n == 1) dir_.Write("zebra.db", "x");  // appears only after a new scan
  };
  std::string name;
  EXPECT_FALSE(PickFile(".db", 64, name));
  const Names dbs{"apple.db", "sales.db", "south.db", "Summer.DB"};
  ASSERT_GE(k.snaps.size(), 19u);
  EXPECT_EQ(ListOf(k.snaps[1]), dbs);
  // After Esc in the Extension dialogue: the same list, extension unchanged.
  EXPECT_EQ(ListOf(k.snaps[7]), dbs);
  EXPECT_EQ(k.snaps[7].Row(8, 24, 3), "db ");
  // After Esc in the Drive dialogue on a valid drive.
  EXPECT_EQ(ListOf(k.snaps[10]), dbs);
  // Confirming the extension scans again.
  EXPECT_EQ(ListOf(k.snaps[14]), (Names{"apple.db", "sales.db", "south.db", "Summer.DB", "zebra.db"}));
  EXPECT_EQ(ListOf(k.snaps.back()), (Names{"notes.txt"}));
  EXPECT_EQ(name, "");
}

TEST_F(FileNameTest, PathToASubdirectoryAndBackThroughParent) {
  // Path: type /sub after the current path; the list of sub; then Path, F2,
  // Show directories, <parent>, Esc, Esc; the list of the first directory.
  PickSource& k = Keys(
      "<Enter><F2><End><Enter><End>/sub<Enter>"
      "<F2><End><Enter><F2><Enter><Down><Enter><Esc><Esc><Esc>");
  std::string name;
  EXPECT_FALSE(PickFile(".db", 64, name));
  // snaps: 0 menu, 1 list, 2 menu, 3 Path menu item, 4.. editing
  auto find = [&k](const std::function<bool(const Screen&)>& pred, size_t from = 0) -> size_t {
    for (size_t i = from; i < k.snaps.size(); ++i)
      if (pred(k.snaps[i])) return i;
    return k.snaps.size();
  };
  size_t inSub = find([](const Screen& s) { return ListOf(s) == Names{"inner.db"}; });
  ASSERT_LT(inSub, k.snaps.size());
  EXPECT_EQ(k.snaps[inSub].Row(3, 8), "Path: " + home_ + "/sub  ║");
  size_t dirs = find([](const Screen& s) { return CurrentOf(s) == "<root>"; }, inSub);
  ASSERT_LT(dirs, k.snaps.size());
  EXPECT_EQ(ListOf(k.snaps[dirs]), (Names{"<root>", "<parent>", "deeper"}));
  EXPECT_NE(k.snaps[dirs].Row(24).find("To select a directory, press ◄──┘.  To cancel, press Esc."), std::string::npos);
  // After <parent>: the directories of the first directory.
  EXPECT_EQ(ListOf(k.snaps[dirs + 2]), (Names{"<root>", "<parent>", "sub", "zeta"}));
  EXPECT_EQ(k.snaps[dirs + 2].Row(3, 8), "Path: " + home_ + "  ║");
  // The last list shows the first directory's files again.
  EXPECT_EQ(ListOf(k.snaps.back()), (Names{"apple.db", "sales.db", "south.db", "Summer.DB"}));
  // A directory changed through Path stays current.
  EXPECT_EQ(GetDirectory(), home_);
}

TEST_F(FileNameTest, DirectoryChosenThroughPathStaysAfterThePicker) {
  Keys("<Enter><F2><End><Enter><End>/sub<Enter><Esc>");
  std::string name;
  EXPECT_FALSE(PickFile(".db", 64, name));
  EXPECT_EQ(GetDirectory(), home_ + "/sub");
}

TEST_F(FileNameTest, DirectoryOfTheTypedNameIsLeftAgain) {
  PickSource& k = Keys("<Enter><Esc>");
  std::string name = "sub/x.db";
  EXPECT_FALSE(PickFile(".db", 64, name));
  EXPECT_EQ(ListOf(k.snaps[1]), (Names{"inner.db"}));
  EXPECT_EQ(GetDirectory(), home_);
  // A file chosen there comes back with that directory, so that the caller,
  // back in the first directory, finds it.
  Keys("<Enter><Enter>");
  name = "sub/x.db";
  ASSERT_TRUE(PickFile(".db", 64, name));
  EXPECT_EQ(name, "sub/inner.db");
  EXPECT_EQ(GetDirectory(), home_);
}

TEST_F(FileNameTest, PathThatDoesNotExistIsRefused) {
  PickSource& k = Keys("<Enter><F2><End><Enter><End>/nosuch<Enter><Esc><Esc>");
  std::string name;
  EXPECT_FALSE(PickFile(".db", 64, name));
  bool refused = false;
  for (const Screen& s : k.snaps)
    refused = refused || s.Note() == "This path was not found.  Type another or press Esc to cancel.";
  EXPECT_TRUE(refused);
  EXPECT_EQ(ListOf(k.snaps.back()), (Names{"apple.db", "sales.db", "south.db", "Summer.DB"}));
  EXPECT_EQ(GetDirectory(), home_);
}

TEST_F(FileNameTest, NoFilesWithTheExtension) {
  PickSource& k = Keys("<Enter><Enter>x<Esc>");
  std::string name = "*.qqq";
  EXPECT_FALSE(PickFile(".db", 64, name));
  ASSERT_EQ(k.snaps.size(), 4u);
  EXPECT_EQ(k.snaps[1].Note(), "No files were found on this drive with this extension.  To cancel, press Esc.");
  EXPECT_EQ(ListOf(k.snaps[1]), Names{});
  EXPECT_GE(k.bells, 1);  // a key the list does not take
}

TEST_F(FileNameTest, ExtensionPatternsInTheExtensionDialogue) {
  struct Case {
    const char* typed;
    Names listed;
  } cases[] = {
      // "*" takes names without an extension as well.
      {"*", {"apple.db", "notes.txt", "readme", "sales.db", "south.db", "Summer.DB"}},
      {"D?", {"apple.db", "sales.db", "south.db", "Summer.DB"}},
      {"t*t", {"notes.txt"}},
      {"?", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    gPicker = PickerState{};
    PickSource& k = Keys(std::string("<Enter><F2><Right><Enter><Del><Del>") + c.typed + "<Enter><Esc>");
    std::string name;
    EXPECT_FALSE(PickFile(".db", 64, name));
    EXPECT_EQ(ListOf(k.snaps.back()), c.listed);
  }
}

// The real program: F2 at the file-name prompt, a file chosen from the list
// is opened.
TEST(PickFileProgram, ChoosingAFileAtThePromptOpensIt) {
  ScratchDir dir;
  testutil::RunKeys(dir, "first<Enter><Enter><Esc><Enter><Esc>");
  ASSERT_TRUE(dir.Exists("first.db"));
  auto r = testutil::RunKeys(dir, "<F2><Enter><dump><Enter><dump><Esc><Enter><Esc>");
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(testutil::Contains(r.screens[0], 12, "first.db"));
  EXPECT_TRUE(testutil::Contains(r.screens[1], 0, "Browse"));
  EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// The real program: a name typed with a directory is created there, and the
// next bare name is taken in the directory the program started in.
TEST(PickFileProgram, TypedDirectoryIsEnteredForOneFileOnly) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The entry keeps the last name: ten Del keys empty it.
  std::string del;
  for (int i = 0; i < 10; ++i) del += "<Del>";
  auto r = testutil::RunKeys(dir, "sub\\new<Enter><Enter><Esc><Enter>" + del + "other<Enter><Enter><Esc><Enter><Esc>");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(dir.Exists("sub/new.db"));
  EXPECT_TRUE(dir.Exists("other.db"));
  EXPECT_FALSE(dir.Exists("sub/other.db"));
  EXPECT_FALSE(dir.Exists("new.db"));
}

// The real program, as another user when root: a directory that can be
// entered but not read lists no files, and nothing is written.
TEST(PickFileProgram, UnreadableDirectoryListsNothing) {
  const testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  const std::string asUser = user.prefix;
  ScratchDir dir;
  chmod(dir.path().c_str(), 0777);
  std::filesystem::create_directory(dir / "locked");
  dir.Write("locked/x.db", "x");
  chmod((dir / "locked").c_str(), 0311);  // entered, not read, by its owner too
  auto r = testutil::RunKeys(dir, "locked/y<F2><Enter><dump><Esc><dump><Esc>", "", asUser);
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(testutil::Contains(r.screens[0], 23,
                                 "No files were found on this drive with this extension.  To cancel, press Esc."));
  // Back at the entry, the picker's box gone and the typed name kept.
  EXPECT_TRUE(testutil::Contains(r.screens[1], 21, "Filename: locked/y"));
  EXPECT_FALSE(testutil::Contains(r.screens[1], 12, "║"));
  EXPECT_EQ(r.status, 0);
  chmod((dir / "locked").c_str(), 0755);
  EXPECT_EQ(std::filesystem::directory_iterator(dir / "locked")->path().filename(), "x.db");
  EXPECT_FALSE(dir.Exists("y.db"));
}

}  // namespace
