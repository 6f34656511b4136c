// Lookup files that cannot be written, are locked or read by another
// program, carry a journal, are damaged, or were copied with their base
// file: the record screens through key scripts on the real binary, and the
// locks of a file opened for reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "links_fixture.h"
#include "rules/linksubs.h"
#include "platform/syncfile.h"
#include "storage/dbmisc.h"
#include "storage/hcache.h"

using links_test::MakePair;
using testutil::At;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

constexpr const char* kRetry = "  Retry, or press Esc to ignore it.";

std::string Screen(const std::vector<std::string>& s) {
  std::string out;
  for (const std::string& row : s) out += row + "\n";
  return out;
}

links_test::Pair Make(const ScratchDir& dir, std::vector<fixture::Values> records) {
  fixture::StorageScope storage;
  return MakePair(dir, records);
}

// Renames the link of t.db (the lookup file's name as typed).
void RenameLink(const ScratchDir& dir, const std::string& link, const std::string& name) {
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  LinkDef was;
  ASSERT_TRUE(ReadLink(kDbHandle, link, was));
  LinkDef now = was;
  now.name = name;
  RewriteLink(kDbHandle, was, now);
  hbClose(kDbHandle);
}

// Another program's hold on a file: flock, as the program's own lock is.
class Holder {
 public:
  Holder(const std::string& path, int how) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, how | LOCK_NB) == 0;
  }
  ~Holder() {
    if (fd_ >= 0) close(fd_);
  }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Whether another open of the file could take the lock now.
bool CanLock(const std::string& path, int how) {
  Holder h(path, how);
  return h.held();
}

// Leaves parts.db as a crash would after its A1 price was changed to 55 and
// written, but not committed: the file changed, its journal beside it.
void LeaveJournal(const ScratchDir& dir, const links_test::Pair& p) {
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
  hbPut(kDbHandle, kp::Record(p.parts.records[0]) + p.parts.field.at("Price"), "55");
  cacheFlushAll();
  const std::string db = dir.Read("parts.db");
  const std::string journal = dir.Read("parts.db-journal");
  ASSERT_GT(journal.size(), 512u);
  hbClose(kDbHandle);
  dir.Write("parts.db", db);
  dir.Write("parts.db-journal", journal);
}

// Directories left in dir (the copies Zoom views must be gone).
int Entries(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// A lookup file that cannot be written opens for lookups; Zoom shows its
// records read-only, says why, and refuses Add, Modify, Remove and Define;
// nothing of it changes.
TEST(LookupFiles, ZoomIntoAFileThatCannotBeWrittenShowsItReadOnly) {
  const testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  struct Case {
    const char* what;
    bool fileReadOnly;  // parts.db may not be written
    bool inReadOnlyDir;  // parts.db lies in a directory that may not be written
    const char* note;
  } cases[] = {
      {"read-only file", true, false,
       "This lookup file is read-only.  Its records can be viewed but not changed."},
      {"read-only directory", false, true,
       "This lookup file's journal cannot be created.  Its records cannot be changed."},
      {"read-only file in a read-only directory", true, true,
       "This lookup file is read-only.  Its records can be viewed but not changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    auto p = Make(dir, {{{"Code", "B2"}}});
    chmod(dir.path().c_str(), 0777);
    chmod((dir / "t.db").c_str(), 0666);
    std::filesystem::create_directory(dir / "tmp");
    chmod((dir / "tmp").c_str(), 0777);
    std::string parts = dir / "parts.db";
    if (c.inReadOnlyDir) {
      std::filesystem::create_directory(dir / "ro");
      parts = dir / "ro/parts.db";
      ASSERT_EQ(rename((dir / "parts.db").c_str(), parts.c_str()), 0);
      RenameLink(dir, p.link, "ro/parts.db");
    }
    chmod(parts.c_str(), c.fileReadOnly ? 0444 : 0666);
    if (c.inReadOnlyDir) chmod((dir / "ro").c_str(), 0555);
    const std::string before = dir.Read(c.inReadOnlyDir ? "ro/parts.db" : "parts.db");
    auto r = RunKeys(dir,
                     "<dump><Alt-Z><dump><Alt-A><dump><Alt-M><dump><Alt-R><dump><Alt-D><dump>"
                     "<Esc><dump><Esc><Enter>",
                     "t.db", "TMPDIR=" + (dir / "tmp") + " " + user.prefix);
    ASSERT_GE(r.screens.size(), 7u) << r.out;
    // The lookup reads it: B2's price, no panel.
    EXPECT_EQ(At(r.screens[0], 5, 20).substr(0, 2), "20") << Screen(r.screens[0]);
    EXPECT_FALSE(Contains(r.screens[0], 13, "Lookup file:")) << Screen(r.screens[0]);
    const auto& zoomed = r.screens[1];
    EXPECT_TRUE(Contains(zoomed, 0, "2 Records found")) << Screen(zoomed);
    EXPECT_TRUE(Contains(zoomed, 3, "B2")) << Screen(zoomed);
    EXPECT_TRUE(Contains(zoomed, 23, c.note)) << Screen(zoomed);
    for (int i = 2; i <= 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Contains(r.screens[i], 23, c.note)) << Screen(r.screens[i]);
      EXPECT_TRUE(Contains(r.screens[i], 0, "2 Records found")) << Screen(r.screens[i]);
      // Still browsing, with the Browse menu line: no mode, menu or screen opened.
      EXPECT_TRUE(Contains(r.screens[i], 0, "Browse")) << Screen(r.screens[i]);
      EXPECT_TRUE(Contains(r.screens[i], 24, "Find _ Add _ Modify")) << Screen(r.screens[i]);
    }
    // Back in the base file; the lookup file as it was, no journal, no copy.
    EXPECT_TRUE(Contains(r.screens[6], 0, "F1: Help")) << Screen(r.screens[6]);
    EXPECT_EQ(dir.Read(c.inReadOnlyDir ? "ro/parts.db" : "parts.db"), before);
    EXPECT_FALSE(std::filesystem::exists(parts + "-journal"));
    EXPECT_EQ(Entries(dir / "tmp"), 0);
    if (c.inReadOnlyDir) chmod((dir / "ro").c_str(), 0755);
  }
}

// While another program reads the lookup file (a shared lock), this one
// reads it too, and its Zoom shows it read-only; while another program
// writes it (the exclusive lock), the panel says the file is open there.
TEST(LookupFiles, ReadByAnotherProgramAtTheSameTime) {
  ScratchDir dir;
  auto p = Make(dir, {{{"Code", "B2"}}});
  const std::string before = dir.Read("parts.db");
  {
    Holder reader(dir / "parts.db", LOCK_SH);
    ASSERT_TRUE(reader.held());
    auto r = RunKeys(dir, "<dump><Alt-Z><dump><Alt-M><dump><Esc><dump><Esc><Enter>", "t.db");
    ASSERT_GE(r.screens.size(), 4u) << r.out;
    EXPECT_EQ(At(r.screens[0], 5, 20).substr(0, 2), "20") << Screen(r.screens[0]);
    const char* note = "This lookup file is open in another program.  Its records cannot be changed.";
    EXPECT_TRUE(Contains(r.screens[1], 23, note)) << Screen(r.screens[1]);
    EXPECT_TRUE(Contains(r.screens[1], 3, "B2")) << Screen(r.screens[1]);
    EXPECT_TRUE(Contains(r.screens[2], 23, note)) << Screen(r.screens[2]);
    EXPECT_TRUE(Contains(r.screens[3], 0, "F1: Help")) << Screen(r.screens[3]);
    EXPECT_EQ(dir.Read("parts.db"), before);
  }
  {
    Holder writer(dir / "parts.db", LOCK_EX);
    ASSERT_TRUE(writer.held());
    auto r = RunKeys(dir, "<dump><Esc><dump><Esc><Enter>", "t.db");
    ASSERT_GE(r.screens.size(), 2u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 13, "Lookup file: ")) << Screen(r.screens[0]);
    EXPECT_TRUE(Contains(r.screens[0], 23,
                         std::string("This file is open in another program.") + kRetry))
        << Screen(r.screens[0]);
    EXPECT_EQ(r.screens[1][5], "Price") << Screen(r.screens[1]);
  }
}

// A file opened for reading holds the shared lock; Zoom's writing holds the
// exclusive one and gives it back; the base file is held exclusively.
TEST(LookupFiles, SharedLockWhileReadExclusiveOnlyWhileWriting) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {{{"Code", "A1"}}}, true);
  const std::string parts = dir / "parts.db";
  EXPECT_FALSE(CanLock(dir / "t.db", LOCK_SH));
  Handle h = 0;
  fpAllocId(h);
  ASSERT_TRUE(dbOpenForReading(h, parts));
  EXPECT_TRUE(CanLock(parts, LOCK_SH));
  EXPECT_FALSE(CanLock(parts, LOCK_EX));
  EXPECT_FALSE(std::filesystem::exists(parts + "-journal"));
  // A change while only reading is refused, and nothing is written.
  const std::string before = dir.Read("parts.db");
  hbPut(h, kp::Setting(kp::kVersion), "x");
  hbFlushAll();
  EXPECT_EQ(dir.Read("parts.db"), before);
  {
    // Another reader keeps the writing out; the shared lock stays.
    Holder other(parts, LOCK_SH);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(hbBeginWriting(h), kStatusInUse);
    EXPECT_FALSE(CanLock(parts, LOCK_EX));
  }
  ASSERT_EQ(hbBeginWriting(h), 0);
  EXPECT_FALSE(CanLock(parts, LOCK_SH));
  hbPutEmpty(h, Afresh(kp::Top(kp::kFoundSet)));
  ASSERT_TRUE(hbEndWriting(h));
  EXPECT_TRUE(CanLock(parts, LOCK_SH));
  EXPECT_FALSE(std::filesystem::exists(parts + "-journal"));
  EXPECT_TRUE(hbExists(h, kp::Top(kp::kFoundSet)));
  hbClose(h);
  fpFreeId(h);
  hbClose(kDbHandle);
  ASSERT_TRUE(fixture::Reopen(parts));
  EXPECT_TRUE(hbExists(kDbHandle, kp::Top(kp::kFoundSet)));
  hbClose(kDbHandle);
}

// Each trouble of a lookup file gets the file cycle's own message on the
// lookup panel, not "not found".
TEST(LookupFiles, ThePanelSaysWhatIsWrongWithTheFile) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> spoil;
    std::string note;
  } cases[] = {
      {"damaged journal",
       [](const ScratchDir& d) { d.Write("parts.db-journal", std::string(600, 'j')); },
       std::string("This file's journal is damaged.") + kRetry},
      {"foreign journal",
       [](const ScratchDir& d) {
         // The journal of another file, left by a crash.
         fixture::StorageScope storage;
         fixture::Build(d / "other.db", {.fields = {{"Name", 1}}, .leaveOpen = true});
         hbPut(kDbHandle, kp::Setting(kp::kVersion), "2.00 ");
         cacheFlushAll();
         std::string journal = d.Read("other.db-journal");
         hbClose(kDbHandle);
         d.Write("parts.db-journal", journal);
       },
       std::string("This file's journal is not its own.") + kRetry},
      {"damaged file",
       [](const ScratchDir& d) {
         std::string bytes = d.Read("parts.db");
         for (size_t i = 512; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
         d.Write("parts.db", bytes);
       },
       std::string("This is not a Corvella file.") + kRetry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Make(dir, {{{"Code", "A1"}}});
    c.spoil(dir);
    auto r = RunKeys(dir, "<dump><Esc><dump><Esc><Enter>", "t.db");
    ASSERT_GE(r.screens.size(), 2u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 13, "Lookup file: ")) << Screen(r.screens[0]);
    EXPECT_TRUE(Contains(r.screens[0], 23, c.note)) << Screen(r.screens[0]);
    // Esc: the base file goes on without the lookup.
    EXPECT_TRUE(Contains(r.screens[1], 3, "A1")) << Screen(r.screens[1]);
    EXPECT_EQ(r.screens[1][5], "Price") << Screen(r.screens[1]);
  }
}

// A zoomed file whose link leads back to the base file reads the open base
// file.
TEST(LookupFiles, ALinkBackToTheBaseFileReusesIt) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    auto p = MakePair(dir, {{{"Code", "A1"}, {"Qty", "7"}}});
    ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
    LinkDef back{"", "t", {{p.parts.field["Code"], p.base.field["Code"]}}};
    std::string id = CreateLink(kDbHandle, back);
    LayoutRef lay{kDbHandle, p.parts.layout};
    PutItem(lay, TextItem(8, 1, "Qty"));
    PutItem(lay, FieldItem(8, 21, 10, links_test::kNumber, p.base.field["Qty"], id));
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir, "<Alt-Z><dump><Esc><dump><Esc><Enter>", "t.db");
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  const auto& zoomed = r.screens[0];
  EXPECT_FALSE(Contains(zoomed, 13, "Lookup file:")) << Screen(zoomed);
  EXPECT_TRUE(Contains(zoomed, 3, "A1")) << Screen(zoomed);
  EXPECT_EQ(At(zoomed, 9, 20).substr(0, 1), "7") << Screen(zoomed);
  EXPECT_TRUE(Contains(r.screens[1], 0, "F1: Help")) << Screen(r.screens[1]);
}

// A folder of linked files copied elsewhere reads and writes its own copies:
// the file beside the base file comes before the directory where the
// original was found.
TEST(LookupFiles, ACopiedFolderUsesTheFilesBesideTheBaseFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "a");
  links_test::Pair p;
  {
    ScratchDir scratch;
    p = Make(scratch, {{{"Code", "A1"}}});
    std::filesystem::copy(scratch / "t.db", dir / "a/t.db");
    std::filesystem::copy(scratch / "parts.db", dir / "a/parts.db");
  }
  // Used once where it is: the directory of parts.db is recorded.
  auto r = RunKeys(dir, "<dump><Esc><Enter>", "a/t.db");
  ASSERT_GE(r.screens.size(), 1u) << r.out;
  ASSERT_EQ(At(r.screens[0], 5, 20).substr(0, 2), "10") << Screen(r.screens[0]);
  std::filesystem::copy(dir / "a", dir / "b");
  {
    // The copy's A1 costs 77.
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "b/parts.db"));
    hbPut(kDbHandle, kp::Record(p.parts.records[0]) + p.parts.field["Price"], "77");
    hbClose(kDbHandle);
  }
  const std::string original = dir.Read("a/parts.db");
  r = RunKeys(dir, "<dump><Alt-Z><dump><Esc><Esc><Enter>", "b/t.db");
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  EXPECT_EQ(At(r.screens[0], 5, 20).substr(0, 2), "77") << Screen(r.screens[0]);
  EXPECT_TRUE(Contains(r.screens[1], 0, "1 Record found")) << Screen(r.screens[1]);
  // Zoom wrote the copy, not the original.
  EXPECT_EQ(dir.Read("a/parts.db"), original);
}

// A journal left on a lookup file is rolled back, and the panel says so
// once; one that cannot be rolled back (the file may not be written) gets
// the file cycle's message.
TEST(LookupFiles, ALeftoverJournalIsRolledBackWithItsNote) {
  {
    ScratchDir dir;
    auto p = Make(dir, {{{"Code", "A1"}}, {{"Code", "B2"}}});
    LeaveJournal(dir, p);
    auto r = RunKeys(dir, "<dump><Enter><dump><PgDn><dump><Esc><Enter>", "t.db");
    ASSERT_GE(r.screens.size(), 3u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 13, "Lookup file: ")) << Screen(r.screens[0]);
    EXPECT_TRUE(Contains(r.screens[0], 24, "The file was restored as it was last saved."))
        << Screen(r.screens[0]);
    EXPECT_EQ(At(r.screens[1], 5, 20).substr(0, 2), "10") << Screen(r.screens[1]);
    EXPECT_FALSE(Contains(r.screens[2], 23, "restored")) << Screen(r.screens[2]);
    EXPECT_FALSE(Contains(r.screens[2], 13, "Lookup file:")) << Screen(r.screens[2]);
    EXPECT_EQ(At(r.screens[2], 5, 20).substr(0, 2), "20") << Screen(r.screens[2]);
  }
  const testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  ScratchDir dir;
  auto p = Make(dir, {{{"Code", "A1"}}});
  LeaveJournal(dir, p);
  chmod(dir.path().c_str(), 0777);
  chmod((dir / "t.db").c_str(), 0666);
  chmod((dir / "parts.db").c_str(), 0444);
  const std::string before = dir.Read("parts.db");
  auto r = RunKeys(dir, "<dump><Esc><dump><Esc><Enter>", "t.db", user.prefix);
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 23, std::string("This file cannot be restored.") + kRetry))
      << Screen(r.screens[0]);
  EXPECT_EQ(dir.Read("parts.db"), before);
  EXPECT_TRUE(dir.Exists("parts.db-journal"));
}

// A damaged block of the lookup file met while the first record of the base
// file is drawn: the damage is reported, the lookup finds nothing, and the
// base file stays open.
TEST(LookupFiles, ADamagedBlockMetWhileTheFirstRecordIsDrawnKeepsTheBaseFileOpen) {
  ScratchDir dir;
  {
    // Many fields before Price, so that its definition lies in a block of
    // its own, away from what opening the file reads.
    fixture::StorageScope storage;
    std::vector<fixture::Field> fields = {{"Code", links_test::kText}};
    for (int i = 0; i < 60; ++i) fields.push_back({"Extra field " + std::to_string(i), 1});
    fields.push_back({"Price", links_test::kNumber});
    auto parts = fixture::Build(dir / "parts.db", {.fields = fields,
                                                   .records = {{{"Code", "A1"}, {"Price", "10"}}}});
    auto base = fixture::Build(dir / "t.db", {.fields = {{"Code", links_test::kText}},
                                              .records = {{{"Code", "A1"}}},
                                              .leaveOpen = true});
    LinkDef link{"", "parts", {{base.field["Code"], parts.field["Code"]}}};
    std::string id = CreateLink(kDbHandle, link);
    LayoutRef lay{kDbHandle, base.layout};
    PutItem(lay, TextItem(4, 1, "Price"));
    PutItem(lay, FieldItem(4, 21, 10, links_test::kNumber, parts.field["Price"], id));
    hbClose(kDbHandle);
  }
  std::string bytes = dir.Read("parts.db");
  bool damaged = false;
  for (size_t at = bytes.find("Price"); at != std::string::npos; at = bytes.find("Price", at + 1)) {
    size_t block = at / 512;
    if (block < 2) continue;
    std::fill(bytes.begin() + long(block * 512), bytes.begin() + long(block * 512 + 512), '\xFF');
    damaged = true;
  }
  ASSERT_TRUE(damaged);
  dir.Write("parts.db", bytes);
  auto r = RunKeys(dir, "<dump><Esc><dump><PgDn><dump><Esc><Enter>", "t.db");
  ASSERT_GE(r.screens.size(), 3u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 24, "Warning: The file is damaged.")) << Screen(r.screens[0]);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const auto& s = r.screens[i];
    EXPECT_TRUE(Contains(s, 0, "Browse")) << Screen(s);
    EXPECT_TRUE(Contains(s, 3, "A1")) << Screen(s);
    EXPECT_EQ(s[5], "Price") << Screen(s);
    EXPECT_FALSE(Contains(s, 21, "Filename:")) << Screen(s);
  }
}

}  // namespace
