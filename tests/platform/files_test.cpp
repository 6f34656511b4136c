// File services: status codes, block transfers, devices and the clock.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/errors.h"

namespace {

// The tests use relative file names, so each one gets its own empty directory as the current
// directory. The current directory and the environment belong to the whole process, and TearDown
// therefore has to restore both.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corvella-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = GetDirectory();
    ASSERT_TRUE(ChangeDirectory(dir_));
  }
  void TearDown() override {
    // Leave the scratch directory before it is deleted, or the process would be left in a
    // directory that no longer exists.
    ChangeDirectory(old_);
    std::filesystem::remove_all(dir_);
    // A variable left set would send the printer output or the clock of a later test in this
    // process to the wrong place.
    unsetenv("CORVELLA_LPT1");
    unsetenv("CORVELLA_CLOCK");
  }
  // Reads through the standard library and not through the file services under test. Binary mode
  // keeps "\r\n" as it is, and a file that cannot be opened gives an empty string.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_, old_;
};

// The cases run in order in one directory, so a later case sees the files that an earlier one
// created.
TEST_F(FilesTest, OpenAndCreateStatusCodes) {
  std::filesystem::create_directory("sub");
  struct Case {
    const char* name;
    bool create;
    bool ok;
    uint8_t status;
  } cases[] = {
      {"missing.db", false, false, kStatusNotFound},
      {"nodir/x.db", false, false, kStatusNotFound},
      {"a*b.db", false, false, kStatusInvalidName},
      {"sub", false, false, kStatusInvalidName},
      {"sub/", true, false, kStatusInvalidName},
      {"   ", true, false, kStatusInvalidName},
      {"nodir/x.db", true, false, kStatusInvalidName},  // no such directory
      {"c:new.db", true, true, kStatusOk},
      {"sub\\inner.db", true, true, kStatusOk},
      {"nul:", false, true, kStatusOk},
      {"NUL:", true, true, kStatusOk},
      {"nul", true, true, kStatusOk},  // without its colon a plain file
      {".db", true, false, kStatusInvalidName},     // blank name part
      {"  .db", false, false, kStatusInvalidName},
      {"sub/.txt", true, false, kStatusInvalidName},
      {"x.", true, true, kStatusOk},
  };
  for (const auto& c : cases) {
    // A new object for each case, so that no status is carried over from the case before.
    PlatformFile f;
    bool ok = c.create ? FileCreate(f, c.name) : FileOpen(f, c.name);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(f.status, c.status) << c.name;
    FileClose(f);
  }
  // The names on disk show the mapping: "c:new.db" lost its drive, and the backslash of
  // "sub\inner.db" became a directory separator.
  EXPECT_TRUE(std::filesystem::exists("new.db"));
  EXPECT_TRUE(std::filesystem::exists("sub/inner.db"));
  EXPECT_TRUE(std::filesystem::exists("nul"));
  EXPECT_FALSE(std::filesystem::exists(".db"));
}

// Names that are not plain files: a pipe would block, a device would never
// end; both are refused at once. A character device can be written to.
TEST_F(FilesTest, PipesAndDevicesUnderFileNames) {
  // Nobody has the other end of the pipe open, so a plain blocking open for reading would hang
  // here.
  ASSERT_EQ(mkfifo("pipe.txt", 0644), 0);
  PlatformFile f;
  EXPECT_FALSE(FileOpen(f, "pipe.txt", false));
  EXPECT_EQ(f.status, kStatusInvalidName);
  EXPECT_FALSE(FileCreate(f, "pipe.txt"));
  EXPECT_EQ(f.status, kStatusInvalidName);
  EXPECT_FALSE(FileOpen(f, "/dev/zero", false));
  EXPECT_EQ(f.status, kStatusInvalidName);
  // Linux has this device, and other systems may not. It opens normally but fails each write as a
  // full disk would, so the error must come from FileWrite.
  if (std::filesystem::exists("/dev/full")) {
    ASSERT_TRUE(FileCreate(f, "/dev/full"));
    EXPECT_FALSE(FileWrite(f, "full"));
    EXPECT_EQ(f.status, kStatusRefused);
    FileClose(f);
  }
  // A write to a file opened for reading is refused, not lost silently.
  std::ofstream("r.txt") << "abc";
  PlatformFile r;
  ASSERT_TRUE(FileOpen(r, "r.txt", false));
  EXPECT_FALSE(FileWrite(r, "x"));
  EXPECT_EQ(r.status, kStatusRefused);
  FileClose(r);
  EXPECT_EQ(Slurp("r.txt"), "abc");
}

TEST_F(FilesTest, BlocksLieAtTheirOffsetsAndReadsStopAtTheEnd) {
  PlatformFile f;
  ASSERT_TRUE(FileCreate(f, "blocks.db"));
  uint8_t a[kBlockSize], b[kBlockSize], got[kBlockSize];
  std::fill(a, a + kBlockSize, 0xA1);
  std::fill(b, b + kBlockSize, 0xB2);
  ASSERT_TRUE(FileWriteBlock(f, 1, a));
  ASSERT_TRUE(FileWriteBlock(f, 3, b));
  // Blocks count from 1, so block n starts at (n - 1) * kBlockSize. Block 3 starts at 2 *
  // kBlockSize and ends at 3 * kBlockSize, which is the length although block 2 was never written.
  EXPECT_EQ(FileLength(f), 3 * kBlockSize);
  ASSERT_TRUE(FileReadBlock(f, 3, got));
  EXPECT_EQ(got[0], 0xB2);
  ASSERT_TRUE(FileReadBlock(f, 2, got));  // the gap reads as zeros
  // The buffer still held 0xB2 from block 3, so a zero shows that the read really replaced it.
  EXPECT_EQ(got[511], 0);
  EXPECT_FALSE(FileReadBlock(f, 9, got));  // past the end
  ASSERT_TRUE(FileCommit(f));
  EXPECT_TRUE(FileClose(f));
  std::string bytes = Slurp("blocks.db");
  ASSERT_EQ(bytes.size(), 3u * kBlockSize);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xA1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2 * kBlockSize]), 0xB2);

  PlatformFile r;
  std::ofstream("text.txt") << "abc";
  ASSERT_TRUE(FileOpen(r, "text.txt", false));
  uint8_t buf[255];
  // A short read is no error: 3 of the 255 bytes asked for, then 0 at the end of the file.
  EXPECT_EQ(FileRead(r, buf, 255), 3);
  EXPECT_EQ(FileRead(r, buf, 255), 0);
  FileClose(r);
}

TEST_F(FilesTest, PrinterOutputGoesToTheUsersCommandAndItsFailureIsReported) {
  std::string out = dir_ + "/printer.out";
  setenv("CORVELLA_LPT1", ("cat >> '" + out + "'").c_str(), 1);
  PlatformFile f;
  ASSERT_TRUE(FileCreate(f, "lpt1:"));
  EXPECT_TRUE(FileWrite(f, "line one\r\n"));
  EXPECT_TRUE(FileClose(f));
  // The command writes this file, so FileClose has to wait until the command has ended.
  EXPECT_EQ(Slurp(out), "line one\r\n");

  // The command reads all its input before it fails, so the failure can only show in its exit
  // status at FileClose. That is why the result of FileWrite is not checked.
  setenv("CORVELLA_LPT1", "cat > /dev/null; exit 3", 1);
  PlatformFile g;
  ASSERT_TRUE(FileCreate(g, "LPT1:"));
  FileWrite(g, "lost\r\n");
  EXPECT_FALSE(FileClose(g));
  EXPECT_EQ(g.status, kStatusRefused);
}

TEST_F(FilesTest, FixedClockAndMalformedClock) {
  setenv("CORVELLA_CLOCK", "1990-03-04 13:30:07", 1);
  int y, mo, d, h, mi, s;
  Today(y, mo, d);
  TimeOfDay(h, mi, s);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({1990, 3, 4, 13, 30, 7}));
  // 1990 is no leap year, April has 30 days and hours end at 23. A year from 2020 on shows that
  // the system clock was used and not part of the bad text.
  for (const char* bad : {"1990-13-45", "1990-02-29", "1990-04-31", "1990-03-04 24:00:00", "tomorrow"}) {
    setenv("CORVELLA_CLOCK", bad, 1);  // malformed or no such day: the system clock
    Today(y, mo, d);
    EXPECT_GE(y, 2020) << bad;
  }
  // 2000 is a leap year because 400 divides it. A date without a time means midnight.
  setenv("CORVELLA_CLOCK", "2000-02-29", 1);
  Today(y, mo, d);
  TimeOfDay(h, mi, s);
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2000, 2, 29, 0, 0, 0}));
}

TEST_F(FilesTest, DirectorySearchMatchesWithoutRegardToCase) {
  std::ofstream("One.DB") << "";
  std::ofstream("two.db") << "";
  std::ofstream("three.txt") << "";
  // This name matches "*.db" too, so only the directory flag of the search can keep it out.
  std::filesystem::create_directory("folder.db");
  auto names = [](const std::vector<DirEntry>& v) {
    std::vector<std::string> n;
    for (const auto& e : v) n.push_back(e.name + (e.isDirectory ? "/" : ""));
    // Directory order is not defined, so sort before comparing; capitals sort before small
    // letters, which puts "One.DB" first.
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(names(DirSearch("*.db", false)), std::vector<std::string>({"One.DB", "two.db"}));
  auto withDirs = names(DirSearch("*.db", true));
  EXPECT_NE(std::find(withDirs.begin(), withDirs.end(), "folder.db/"), withDirs.end());
}

}  // namespace
