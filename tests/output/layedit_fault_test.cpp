// Move meeting a failing disk in its middle, through the real binary: a
// layout too big for a small block cache, so that placing the area writes
// blocks while it runs; the writes fail (injected by CORVELLA_FAULT, or a
// full tmpfs when run as root). Afterwards the file is sound and every item
// is where it was before the Move.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixture/dbfixture.h"
#include "shell/run_binary.h"
#include "storage/hbcheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

constexpr int kText = 1;
constexpr int kLines = 300;

// A text and a field on each of lines 1..300.
fixture::Recipe Tall() {
  fixture::Recipe r{.fields = {{"Name", kText}}, .layout = fixture::LayoutFill::Items};
  for (int l = 1; l <= kLines; ++l) {
    r.items.push_back({.line = l, .column = 1, .text = "Label " + std::to_string(l)});
    r.items.push_back({.line = l, .column = 21, .field = "Name", .width = 15});
  }
  return r;
}

// Every item entry of the current layout, as "line,column width body".
std::vector<std::string> Entries(const std::string& path) {
  fixture::StorageScope storage;
  std::vector<std::string> out;
  if (!fixture::Reopen(path)) return out;
  LayoutRef lay{kDbHandle, CurrentLayoutId(kDbHandle)};
  ForEachItem(lay, [&](const LayoutItem& it) {
    out.push_back(std::to_string(it.line) + "," + std::to_string(it.column) + " " +
                  std::to_string(it.width) + " " + (it.IsText() ? it.body : it.FieldId()));
    return true;
  });
  hbClose(kDbHandle);
  return out;
}

// Into the editor, Move lines 1..150 (300 items) below the rest (to line
// 318), dump, then the answers to the dialogues the failure brings, dump,
// Ctrl-Home, dump.
std::string MoveKeys(const std::string& answers = "") {
  std::string k = "<F2>L<Enter><Ctrl-Home><F2>M<Enter>";
  for (int i = 1; i < 150; ++i) k += "<Down>";
  k += "<Ctrl-Right><Enter>";
  for (int i = 0; i < 8; ++i) k += "<Ctrl-Down>";
  return k + "<Ctrl-Left><Enter><dump>" + answers + "<dump><Ctrl-Home><dump>";
}

bool AnyScreenShows(const testutil::RunResult& r, const std::string& text) {
  for (const auto& s : r.screens)
    for (const auto& line : s)
      if (line.find(text) != std::string::npos) return true;
  return r.out.find(text) != std::string::npos;
}

TEST(LayoutEditorFaults, AFailingDiskInTheMiddleOfMoveLeavesTheItemsWhereTheyWere) {
  struct Case {
    const char* what;
    const char* fault;
    const char* answers;
    const char* shown;
    bool cancelled;  // the session goes on: "Operation cancelled.", all saved
  };
  // The first writes of a run (the open, the editor's entry) are let
  // through so that the failure meets the Move: the first screen after its
  // ◄──┘ must already show the failure.
  const Case cases[] = {
      {"a full disk", "ENOSPC grow t.db", "<Enter><Esc>", "The disk is full", true},
      {"a failing disk, early", "EIO t.db after=5", "<Esc><Esc><Esc>", "General disk failure.", false},
      {"a failing disk, later", "EIO t.db after=15", "<Esc><Esc><Esc>", "General disk failure.", false},
      {"a journal that may not be written, early", "EPERM .db-journal after=4", "<Esc><Esc>",
       "Remove the write protect tab.", false},
      {"a journal that may not be written, later", "EPERM .db-journal after=10", "<Esc><Esc>",
       "Remove the write protect tab.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fixture::Make(dir, Tall());
    std::vector<std::string> before = Entries(dir / "t.db");
    ASSERT_EQ(before.size(), 2u * kLines);
    auto r = RunKeys(dir, MoveKeys(c.answers), "t.db",
                     std::string("CORVELLA_BUFFERS=11 CORVELLA_FAULT='") + c.fault + "'");
    ASSERT_EQ(r.screens.size(), 3u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 0, "line 318")) << r.screens[0][0];
    EXPECT_TRUE(Contains(r.screens[0], 24, c.shown)) << r.screens[0][24];
    EXPECT_NE(r.status, 3) << r.out;  // never an internal error
    if (c.cancelled) {
      EXPECT_TRUE(Contains(r.screens[1], 24, "Operation cancelled.")) << r.screens[1][24];
      // Every item back in its place within the session, and saved.
      EXPECT_EQ(testutil::At(r.screens[2], 2, 0).substr(0, 7), "Label 1") << r.screens[2][2];
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_FALSE(std::filesystem::exists(dir.path() + "/t.db-journal"));
    }
    // The next open rolls back whatever was written of the Move.
    EXPECT_EQ(Entries(dir / "t.db"), before);
    EXPECT_EQ(CheckFile(dir / "t.db"), std::vector<std::string>{});
  }
}

// Without a fault the same keys move the area: the test above would catch
// nothing if they did not.
TEST(LayoutEditorFaults, TheSameMoveWithoutAFaultMovesTheArea) {
  ScratchDir dir;
  fixture::Make(dir, Tall());
  auto r = RunKeys(dir, MoveKeys(), "t.db", "CORVELLA_BUFFERS=11");
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> now = Entries(dir / "t.db");
  ASSERT_EQ(now.size(), 2u * kLines);
  // Lines 1..150 now begin at line 318, after the lines left in place.
  EXPECT_EQ(now.front(), "151,1 9 Label 151");
  EXPECT_EQ(now[300], "318,1 7 Label 1");
  EXPECT_EQ(now.back().substr(0, 7), "467,21 ");
  EXPECT_EQ(CheckFile(dir / "t.db"), std::vector<std::string>{});
}

// A real full disk: a small tmpfs filled up before the Move (root only).
TEST(LayoutEditorFaults, AFullTmpfsInTheMiddleOfMove) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ScratchDir dir;
  std::string mnt = dir / "small";
  std::filesystem::create_directory(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  {
    fixture::StorageScope storage;
    fixture::Build(mnt + "/t.db", Tall());
  }
  std::vector<std::string> before = Entries(mnt + "/t.db");
  {
    std::ofstream fill(mnt + "/fill", std::ios::binary);
    std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  auto r = RunKeys(dir, MoveKeys("<Enter><Esc>"), "small/t.db", "CORVELLA_BUFFERS=11");
  EXPECT_TRUE(AnyScreenShows(r, "The disk is full")) << r.out;
  EXPECT_NE(r.status, 3) << r.out;
  std::filesystem::remove(mnt + "/fill");
  EXPECT_EQ(Entries(mnt + "/t.db"), before);
  EXPECT_EQ(CheckFile(mnt + "/t.db"), std::vector<std::string>{});
}

}  // namespace
