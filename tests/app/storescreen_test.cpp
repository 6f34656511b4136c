// The storage engine's reports and dialogues on the screen: each one's text,
// help topic and keys, and the hooks that tie the key reader and the error
// reports to the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "app/storescreen.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "shell/shellservices.h"
#include "storage/hbam.h"
#include "storage/strings.h"

namespace {

// Answers from a queue of keys, Esc when it runs out; keeps the message line
// of every read.
class Keys : public KeySource {
 public:
  bool KeyWaiting() override { return !queue.empty() && waiting; }
  KeyCode ReadKey(int idleMs) override {
    if (idleMs > 0) return key::None;
    prompts.push_back(scr::RowText(24));
    if (queue.empty()) return key::Esc;
    KeyCode k = queue.front();
    queue.pop_front();
    return k;
  }
  KeyCode Peek() override { return queue.empty() ? key::None : queue.front(); }
  bool Asked(const std::string& text) const {
    for (const std::string& p : prompts)
      if (p.find(text) != std::string::npos) return true;
    return false;
  }
  std::deque<KeyCode> queue;
  std::vector<std::string> prompts;
  bool waiting = false;
};

class StoreScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr::ResetScreen();
    SetKeySource(&keys_);
    InstallScreenServices();
    SetHelpTopic(1);
  }
  void TearDown() override {
    SetStorageUi(nullptr);
    SetShellServices(nullptr);
    SetKeySource(nullptr);
  }
  Keys keys_;
};

TEST_F(StoreScreenTest, ReportsThatAbandonTheOperation) {
  struct Case {
    StorageStop what;
    const char* text;
    int topic;  // help topic while it shows; 1: unchanged
  } cases[] = {
      {StorageStop::Damaged, "Warning: The file is damaged.        Press F1 for Help, or Esc to cancel.", 43},
      {StorageStop::TooManyFiles, "Too many files are open.  Press Esc.", 1},
      {StorageStop::OutOfMemory, "There is not enough memory in your system to run Corvella. Press Esc.", 1},
      {StorageStop::InternalError, "Internal error (0000:0000).             Press Esc.  Call Customer Service.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetHelpTopic(1);
    keys_.prompts.clear();
    // The repeated reports go on until Esc; Enter shows them again.
    keys_.queue = {key::Enter, key::Esc};
    EXPECT_FALSE(WithCatchPoint([&] { StopOperation(c.what); }));
    EXPECT_TRUE(keys_.Asked(c.text));
    EXPECT_EQ(HelpTopic(), c.topic);
  }
}

TEST_F(StoreScreenTest, FileErrorCarriesOnWithEnterAndAbandonsWithEsc) {
  scr::WriteText(scr::kAttrFrame, 24, 0, "kept");
  keys_.queue = {key::Enter};
  EXPECT_TRUE(WithCatchPoint([] { StorageUser().FileError(); }));
  EXPECT_TRUE(keys_.Asked("Error in file (Error code 0000:0000).  To continue, press"));
  EXPECT_EQ(scr::RowText(24), "kept");  // the message line is put back
  keys_.queue = {key::Esc};
  EXPECT_FALSE(WithCatchPoint([] { StorageUser().FileError(); }));
}

TEST_F(StoreScreenTest, DiskFullDialogue) {
  scr::WriteText(scr::kAttrFrame, 0, 0, "status");
  int compressed = 0;
  // Esc only repeats the warning; Enter compresses; the screen and the help
  // topic are put back.
  keys_.queue = {key::Esc, key::Enter};
  EXPECT_TRUE(WithCatchPoint([&] {
    StorageUser().DiskFull([&] {
      ++compressed;
      EXPECT_EQ(HelpTopic(), 41);
      EXPECT_EQ(scr::RowText(24), "    (Please wait)");
      return true;
    });
  }));
  EXPECT_EQ(compressed, 1);
  EXPECT_EQ(keys_.prompts.size(), 2u);
  EXPECT_TRUE(keys_.Asked("Warning: The disk is full.  Press F1 for Help, or"));
  EXPECT_EQ(HelpTopic(), 1);
  EXPECT_EQ(scr::RowText(0), "status");
  EXPECT_EQ(scr::RowText(24), "");
  // A compress that frees nothing abandons the operation.
  keys_.prompts.clear();
  keys_.queue = {key::Enter};
  EXPECT_FALSE(WithCatchPoint([&] { StorageUser().DiskFull([] { return false; }); }));
  EXPECT_TRUE(keys_.Asked("The file could not be compressed.    Press F1 for Help, or Esc to cancel."));
  EXPECT_EQ(HelpTopic(), 42);
}

TEST_F(StoreScreenTest, BusyMarkProgressAndPolls) {
  StorageUser().Busy(true);
  EXPECT_EQ(scr::gCells[0][79].ch, 7);
  StorageUser().Busy(false);
  EXPECT_EQ(scr::gCells[0][79].ch, ' ');
  scr::WriteText(scr::kAttrFrame, 0, 0, std::string(27, 'x') + "y");
  StorageUser().Progress("Now sorting record 12", false);
  EXPECT_EQ(scr::RowText(0), "Now sorting record 12xxxxxxy");
  EXPECT_EQ(scr::gCells[0][0].attr, scr::kAttrFrame);
  StorageUser().Progress("", false);
  EXPECT_EQ(scr::RowText(0), std::string(27, ' ') + "y");
  // A waiting Esc stops a long run with "(Please wait)"; another key is
  // refused and the run goes on.
  EXPECT_FALSE(StorageUser().KeyWaiting());
  EXPECT_FALSE(StorageUser().StopRequested());
  keys_.waiting = true;
  keys_.queue = {'a', key::Esc};
  EXPECT_TRUE(StorageUser().KeyWaiting());
  EXPECT_FALSE(StorageUser().StopRequested());
  EXPECT_TRUE(StorageUser().StopRequested());
  EXPECT_EQ(scr::RowText(24), "    (Please wait)");
}

// With the engine: the error report names the storage call in progress and
// flushes first; the key reader's idle wait flushes through the engine.
TEST_F(StoreScreenTest, HooksReachTheEngine) {
  setenv("CORVELLA_BUFFERS", "64", 1);
  ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
  std::string file = testing::TempDir() + "storescreen_" + std::to_string(getpid()) + ".db";
  unlink(file.c_str());
  ASSERT_TRUE(hbCreate(file, kDbHandle));
  hbFlushAll();
  hbPut(kDbHandle, BytePath({4}), "idle");
  auto onDisk = [&] {
    std::ifstream in(file, std::ios::binary);
    std::string img((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return img.find("idle") != std::string::npos;
  };
  EXPECT_FALSE(onDisk());
  ASSERT_TRUE(Shell().FlushWhenIdle());
  EXPECT_FALSE(Shell().IdleFlush());  // no key arrived
  EXPECT_TRUE(onDisk());

  // A key path with a component of 64 bytes is a program fault: the report
  // names the tree operation (module 0201) that met it.
  keys_.queue = {key::Esc};
  EXPECT_FALSE(WithCatchPoint([] { hbPut(kDbHandle, std::string(1, '\x40') + std::string(64, 'k'), "v"); }));
  EXPECT_TRUE(keys_.Asked("Internal error (0201:"));
  WithCatchPoint([] { hbClose(kDbHandle); });
  unlink(file.c_str());
}

}  // namespace
