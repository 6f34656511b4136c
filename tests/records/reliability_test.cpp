// Faults met as a user meets them, through the real binary: writes that fail
// (injected by CORVELLA_FAULT, and a full tmpfs when run as root), damaged
// files whose clean-up meets the damage while the record screens close, a
// kill after the first idle flush, and a kill in the middle of a new sort
// order.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "dictionary/sortorder.h"
#include "records/add_fixture.h"
#include "storage/dbsubs.h"

using namespace addtest;

namespace {

fixture::Recipe People(int count) {
  fixture::Recipe r{.fields = {{"Name", kText}, {"Amount", kNumber}}};
  const char* names[] = {"Ann", "Bob", "Cy", "Di", "Ed", "Flo", "Gus", "Hal"};
  for (int i = 0; i < count; ++i)
    r.records.push_back({{"Name", std::string(names[i % 8]) + " " + std::to_string(i)},
                         {"Amount", std::to_string(i * 7 % 100)}});
  return r;
}

bool AnyScreenShows(const testutil::RunResult& r, const std::string& text) {
  for (const auto& s : r.screens)
    for (const auto& line : s)
      if (line.find(text) != std::string::npos) return true;
  return r.out.find(text) != std::string::npos;
}

std::vector<std::string> Problems(const std::string& path) { return CheckFile(path); }

uint32_t CountIn(const std::string& path) {
  fixture::StorageScope storage;
  if (!fixture::Reopen(path)) return 0;
  return ReadRecordCount(kDbHandle);
}

// A write that fails is never acknowledged: "Record added." is not shown,
// the user meets the dialogue of the failure, and the file holds what it
// held before. Esc gives up; at the close the user is told once more and
// the run ends with status 1.
TEST(WriteFailure, NothingFailedIsReportedAsSaved) {
  struct Case {
    const char* what;
    const char* fault;
    const char* shown;
  };
  const Case cases[] = {
      {"a full disk", "ENOSPC grow", "The disk is full; the changes are not saved."},
      {"a quota met", "EDQUOT grow", "The disk is full; the changes are not saved."},
      {"a journal that may not be written", "EPERM .db-journal", "Remove the write protect tab."},
      {"a read-only file system", "EROFS", "Remove the write protect tab."},
      {"a file that may not be written", "EPERM t.db", "Remove the write protect tab."},
      {"a failing disk", "EIO", "General disk failure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Make(dir, People(3));
    // F10 adds; every dialogue is answered Esc, twice over, and the close
    // of the file too.
    auto r = RunKeys(dir, "<Alt-A>One more<Tab>5<F10><dump><Esc><dump><Esc><dump><Esc><Esc><Enter><dump><Esc><Esc>",
                     "t.db", std::string("CORVELLA_FAULT='") + c.fault + "'");
    EXPECT_FALSE(AnyScreenShows(r, "Record added.")) << r.out;
    EXPECT_TRUE(AnyScreenShows(r, c.shown)) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(CountIn(dir / "t.db"), 3u);
    EXPECT_TRUE(Problems(dir / "t.db").empty());
  }
}

// The close offers to try again before it gives changes up.
TEST(WriteFailure, TheCloseSaysSoAndKeepsTheJournal) {
  ScratchDir dir;
  Make(dir, People(3));
  // The Add fails and is left with Esc; the record is still in the cache,
  // unsaved, when the file is closed.
  auto r = RunKeys(dir, "<Alt-A>One more<F10><Esc><Esc><Esc><Enter><dump><Enter><dump><Esc><dump>", "t.db",
                   "CORVELLA_FAULT='ENOSPC .db-journal'");
  EXPECT_TRUE(AnyScreenShows(r, "The last changes could not be saved.  To retry, press ◄──┘.  Esc gives them up."))
      << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(AnyScreenShows(r, "Record added."));
  EXPECT_EQ(CountIn(dir / "t.db"), 3u);
  // Without the fault everything works again.
  auto ok = RunKeys(dir, "<Alt-A>Two more<F10><dump><Esc><Esc><Enter>", "t.db");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_TRUE(AnyScreenShows(ok, "Record added.")) << ok.out;
  EXPECT_EQ(CountIn(dir / "t.db"), 4u);
}

// A real full disk: a 2 MB tmpfs filled to the last byte (root only).
TEST(WriteFailure, AFullTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  std::string mnt = dir / "small";
  std::filesystem::create_directory(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  {
    fixture::StorageScope storage;
    fixture::Build(mnt + "/t.db", People(40));
  }
  // The rest of the disk taken by another file.
  {
    std::ofstream fill(mnt + "/fill", std::ios::binary);
    std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  std::string before = std::to_string(std::filesystem::file_size(mnt + "/t.db"));
  auto r = RunKeys(dir, "<Alt-A>One more<Tab>5<F10><dump><Esc><dump><Esc><Esc><Esc><Enter><dump><Esc><Esc>",
                   "small/t.db");
  EXPECT_FALSE(AnyScreenShows(r, "Record added.")) << r.out;
  EXPECT_TRUE(AnyScreenShows(r, "The disk is full")) << r.out;
  EXPECT_NE(r.status, 0);
  std::filesystem::remove(mnt + "/fill");
  EXPECT_EQ(CountIn(mnt + "/t.db"), 40u);
  EXPECT_TRUE(Problems(mnt + "/t.db").empty());
  // With room again, the same Add is saved.
  auto ok = RunKeys(dir, "<Alt-A>One more<Tab>5<F10><dump><Esc><Esc><Enter>", "small/t.db");
  EXPECT_TRUE(AnyScreenShows(ok, "Record added.")) << ok.out;
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(CountIn(mnt + "/t.db"), 41u);
}

// ---- damaged files: the record screens close without aborting ---------------

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
uint16_t Word(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }
void SetWord(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}

// Each run ends with the program's own status (never an abort), and the
// file is not made worse: the check finds no problem it did not find before.
void ExpectClosesCleanly(const ScratchDir& dir, const std::string& name) {
  std::string bytes = ReadBytes(dir / name);
  std::vector<std::string> before = Problems(dir / name);
  for (const char* script : {"<Esc>", "<Enter>", ""}) {
    SCOPED_TRACE(std::string("script \"") + script + "\"");
    WriteBytes(dir / name, bytes);
    std::filesystem::remove(dir / (name + "-journal"));
    auto r = RunKeys(dir, script, name);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("terminate called"), std::string::npos) << r.out;
    for (const std::string& p : Problems(dir / name))
      EXPECT_NE(std::find(before.begin(), before.end(), p), before.end()) << "new problem: " << p;
  }
}

TEST(DamagedFile, TheRecordScreensCloseWithoutReadingKeysWhileUnwinding) {
  ScratchDir dir;
  std::string repro = std::string(CORVELLA_SOURCE_DIR) + "/tests/records/data/teardown-report.db.xz";
  if (std::system("command -v xz >/dev/null 2>&1") != 0) GTEST_SKIP() << "xz is not installed";
  std::filesystem::copy_file(repro, dir / "r.db.xz");
  ASSERT_EQ(std::system(("xz -d " + testutil::Quote(dir / "r.db.xz")).c_str()), 0);
  std::filesystem::permissions(dir / "r.db", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ExpectClosesCleanly(dir, "r.db");
}

TEST(DamagedFile, OneOfEachKindClosesCleanly) {
  ScratchDir dir;
  Make(dir, People(400));
  const std::string sound = ReadBytes(dir / "t.db");
  const uint16_t last = Word(sound, 4);
  ASSERT_GT(last, 20);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"cut short", [&](std::string& b) { b.resize(b.size() / 2); }},
      {"changed bytes",
       [&](std::string& b) {
         for (size_t at = 5 * 512; at < b.size(); at += 1537) b[at] = char(b[at] ^ 0x5A);
       }},
      {"a lastBlock too small", [&](std::string& b) { SetWord(b, 4, uint16_t(last - 7)); }},
      {"a lastBlock too large", [&](std::string& b) { SetWord(b, 4, uint16_t(last + 9)); }},
      {"a free list into the tree", [&](std::string& b) { SetWord(b, 2, 3); }},
      {"a free list out of the file", [&](std::string& b) { SetWord(b, 2, uint16_t(last + 40)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = sound;
    c.damage(bytes);
    WriteBytes(dir / "t.db", bytes);
    ExpectClosesCleanly(dir, "t.db");
  }
}

// ---- crashes --------------------------------------------------------------

// After a kill past the first idle flush the file opens on its records,
// not on the empty working found set that the start made.
TEST(Crash, AKillAfterTheIdleFlushDoesNotHideTheRecords) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  Make(dir, People(5));
  {
    KillableRun run(dir);
    ASSERT_TRUE(run.WaitFor("5 Records"));
    // The idle flush commits after two seconds without a key.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    run.Kill();
  }
  auto r = RunKeys(dir, "<dump>", "t.db");
  ASSERT_EQ(r.screens.size(), 1u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "5 Records")) << r.out;
  EXPECT_FALSE(AnyScreenShows(r, "0 Records found")) << r.out;
  EXPECT_FALSE(AnyScreenShows(r, "There are no found records")) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 3, "Ann 0")) << r.out;
}

// A kill after the first level of a new order was committed leaves a file
// whose sort tree is of that order, or none: never the old order's tree.
TEST(Crash, TheSortOrderAndTheSortTreeChangeTogether) {
  if (!testutil::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  auto b = Make(dir, People(6), [](const fixture::Built& b) {
    AppendSortLevel(kDbHandle, SortLevelEntry{.descending = true, .type = kText, .fieldId = b.field.at("Name")});
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    ASSERT_EQ(SortFoundSet(kDbHandle, records), 1);
  });
  {
    KillableRun run(dir);
    ASSERT_TRUE(run.WaitFor("6 Records"));
    run.Tmux("send-keys -t k M-s");
    ASSERT_TRUE(run.WaitFor("Sort Order"));
    run.Tmux("send-keys -t k M-n");
    ASSERT_TRUE(run.WaitFor("Sort by which field?"));
    run.Tmux("send-keys -t k Down Enter");
    ASSERT_TRUE(run.WaitFor("Descending"));
    run.Tmux("send-keys -t k Enter");
    ASSERT_TRUE(run.WaitFor("↑ Amount"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Kill();
  }
  Inspect(dir, [&] {
    std::vector<SortLevelEntry> order = ReadSortOrder(kDbHandle);
    ASSERT_FALSE(order.empty());
    if (order[0].fieldId == b.field.at("Amount")) {
      EXPECT_TRUE(Members(kp::SortTree()).empty()) << "a tree of the old order under the new one";
    } else {
      EXPECT_TRUE(order[0].descending);
    }
  });
}

}  // namespace
