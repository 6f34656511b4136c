// The file that survives a crash: a child process writing through the
// storage API is killed at random moments and the file must come back as at
// its last reported commit; journals cut short, damaged or of another file;
// the lock against a second writer; zeroed blocks past lastBlock; a free
// list that cannot be trusted; a journal that cannot be written.
//
// CORVELLA_CRASH_KILLS=50 runs the crash test as the long run by hand.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/storescreen.h"
#include "platform/syncfile.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/hcache.h"
#include "storage/journal.h"
#include "storage/strings.h"

namespace {

// Answers prompts from a queue of keys, Esc when it runs out.
class Keys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int idleMs) override {
    if (idleMs > 0) return key::None;
    prompts.push_back(scr::RowText(24));
    if (queue.empty()) return key::Esc;
    KeyCode k = queue.front();
    queue.pop_front();
    return k;
  }
  KeyCode Peek() override { return key::None; }
  bool Asked(const std::string& text) const {
    for (const std::string& p : prompts)
      if (p.find(text) != std::string::npos) return true;
    return false;
  }
  std::deque<KeyCode> queue;
  std::vector<std::string> prompts;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string P(std::initializer_list<int> b) { return BytePath(b); }
std::string Key2(int i) { return Comp(std::string{char(0x80 + i / 256), char(i % 256)}); }

std::string Problems(const std::string& path) {
  std::string all;
  for (const std::string& p : CheckFile(path)) all += p + "\n";
  return all;
}

// A write-heavy workload, the same from the same seed: values put and
// removed in (5)(g)(key), three-level groups in (6)(a)(b)(key), whole
// groups removed. The model is what the file must hold after each batch.
class Workload {
 public:
  explicit Workload(uint32_t seed) : rng_(seed) {}

  // One batch; applied to the file open under kDbHandle when apply is set.
  void Batch(bool apply) {
    for (int n = 0; n < 60; ++n) {
      int r = Pick(100);
      std::string path;
      if (r < 60) {
        path = P({5, 1 + Pick(30)}) + Key2(Pick(150));
      } else if (r < 75) {
        path = P({6, 1 + Pick(4), 1 + Pick(4)}) + Key2(Pick(40));
      } else if (r < 97) {
        if (model_.empty()) continue;
        auto it = model_.begin();
        std::advance(it, Pick(static_cast<int>(model_.size())));
        std::string victim = it->first;
        model_.erase(it);
        if (apply) hbDelete(kDbHandle, victim);
        continue;
      } else {
        std::string group = P({5, 1 + Pick(30)});
        for (auto it = model_.lower_bound(group); it != model_.end() && it->first.starts_with(group);)
          it = model_.erase(it);
        if (apply) hbDelete(kDbHandle, group);
        continue;
      }
      std::string value(static_cast<size_t>(1 + Pick(180)), static_cast<char>('a' + Pick(26)));
      value[0] = static_cast<char>('A' + Pick(26));
      model_[path] = value;
      if (apply) hbPut(kDbHandle, path, value);
    }
  }

  // Differences between the file open under kDbHandle and the model; empty
  // when they agree. Every key the workload can make is looked at.
  std::string Compare() const {
    std::string diff;
    auto look = [&](const std::string& path) {
      std::string v;
      bool there = hbGet(kDbHandle, path, 255, v);
      auto it = model_.find(path);
      if (there != (it != model_.end()) || (there && v != it->second))
        diff += ShowBytes(path) + (there ? " present\n" : " missing\n");
    };
    for (int g = 1; g <= 30; ++g)
      for (int k = 0; k < 150; ++k) look(P({5, g}) + Key2(k));
    for (int a = 1; a <= 4; ++a)
      for (int b = 1; b <= 4; ++b)
        for (int k = 0; k < 40; ++k) look(P({6, a, b}) + Key2(k));
    return diff;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::mt19937 rng_;
  std::map<std::string, std::string> model_;
};

class JournalTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVELLA_BUFFERS", "4096", 1);
    unsetenv("CORVELLA_SYNC");
    SetKeySource(&keys_);
    InstallScreenServices();
    ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
    char tmpl[] = "/tmp/corvella-journal-XXXXXX";
    dir_ = mkdtemp(tmpl);
    file_ = dir_ + "/work.db";
    journal_ = file_ + "-journal";
  }
  void TearDown() override {
    WithCatchPoint([] {
      for (Handle h = 0; h < kHandleSlots; ++h)
        if (hbInUse(h)) hbClose(h);
    });
    jnlFailWrites(false);
    setenv("CORVELLA_BUFFERS", "4096", 1);
    WithCatchPoint([] { hbInit(); });
    std::filesystem::remove_all(dir_);
  }

  // Runs work in a child process that then dies without closing anything,
  // as a killed program would.
  template <class F>
  void InChild(F&& work) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      work();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // In a child: a cache of 11 buffers, and a new file of 200 values of 90
  // bytes in (5), committed.
  void CreateSmallCacheFile() {
    setenv("CORVELLA_BUFFERS", "11", 1);
    if (!WithCatchPoint([] { hbInit(); })) _exit(3);
    if (!hbCreate(file_, kDbHandle)) _exit(4);
    for (int i = 0; i < 200; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(90, 'c'));
    hbCommit();
  }

  // A file committed with 200 values (its bytes kept in committed_), then
  // changed much further with 11 buffers by a process that died: the file
  // holds overwritten blocks and the journal their old images.
  void MakeCrashedFile() {
    InChild([&] {
      CreateSmallCacheFile();
      WriteAll(dir_ + "/committed", ReadAll(file_));
      for (int i = 0; i < 400; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(120, 'n'));
      hbDelete(kDbHandle, P({5}) + Key2(7));
    });
    committed_ = ReadAll(dir_ + "/committed");
    ASSERT_NE(ReadAll(file_), committed_);
    ASSERT_GT(ReadAll(journal_).size(), 512u);
  }

  // As MakeCrashedFile, but the process that died had only appended values
  // past the committed ones: a few blocks overwritten, the file longer than
  // its lastBlock on disk says.
  void MakeGrownCrashedFile() {
    InChild([&] {
      // Few buffers: blocks reach the file as they are evicted, block 1
      // (always in use) does not, so lastBlock on disk stays the old one.
      CreateSmallCacheFile();
      WriteAll(dir_ + "/committed", ReadAll(file_));
      for (int i = 200; i < 400; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(120, 'n'));
    });
    committed_ = ReadAll(dir_ + "/committed");
    ASSERT_GT(ReadAll(file_).size(), committed_.size());
    ASSERT_GT(ReadAll(journal_).size(), 512u);
  }

  Keys keys_;
  std::string dir_, file_, journal_;
  std::string committed_;
};

// ---- crashes ------------------------------------------------------------------

TEST_F(JournalTest, KilledWriterLeavesTheLastReportedCommit) {
  int kills = 3;
  if (const char* v = std::getenv("CORVELLA_CRASH_KILLS")) kills = std::max(1, std::atoi(v));
  std::mt19937 timing(20261224);
  int rolledBack = 0;
  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove(file_);
    std::filesystem::remove(journal_);
    uint32_t seed = 1000 + static_cast<uint32_t>(round);
    const char* buffers = round % 2 ? "4096" : "11";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      setenv("CORVELLA_BUFFERS", buffers, 1);
      if (!WithCatchPoint([] { hbInit(); })) _exit(3);
      jnlSetSyncLevel(SyncLevel::Off);  // a kill, not a power cut: no waiting
      if (!hbCreate(file_, kDbHandle)) _exit(4);
      Workload w(seed);
      for (int32_t batch = 0; batch < 100000; ++batch) {
        if (batch > 0) w.Batch(true);
        hbCommit();
        if (write(fds[1], &batch, sizeof batch) != sizeof batch) _exit(5);
      }
      _exit(0);
    }
    close(fds[1]);
    int32_t reported = -1, n = 0;
    int wanted = 2 + static_cast<int>(timing() % 40);
    for (int got = 0; got < wanted && read(fds[0], &n, sizeof n) == sizeof n; ++got) reported = n;
    usleep(timing() % 4000);
    kill(pid, SIGKILL);
    while (read(fds[0], &n, sizeof n) == sizeof n) reported = n;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    ASSERT_GE(reported, 0);

    bool hot = Exists(journal_) && std::filesystem::file_size(journal_) > 0;
    ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
    bool restored = hbTakeRestoredNote();
    rolledBack += restored;
    EXPECT_TRUE(hot || !restored);
    EXPECT_EQ(Problems(file_), "");
    // Killed after a commit but before its report, the file is one further.
    Workload model(seed);
    for (int b = 1; b <= reported; ++b) model.Batch(false);
    std::string diff = model.Compare();
    if (!diff.empty()) {
      model.Batch(false);
      std::string next = model.Compare();
      EXPECT_EQ(next, "") << "at commit " << reported << ":\n" << diff;
    }
    hbClose(kDbHandle);
    EXPECT_FALSE(Exists(journal_));
  }
  // The kills land while blocks are being written often enough to matter.
  if (kills >= 10) {
    EXPECT_GT(rolledBack, 0);
  }
  std::printf("%d kills, %d rolled back from the journal\n", kills, rolledBack);
}

// An operation undone at a full disk with a small cache (its old images put
// back over buffers that may already have been written out), then more work
// and a commit, then a kill: the file opens at that commit, whole.
TEST_F(JournalTest, AKillAfterAnUndoneOperationLeavesTheLastCommit) {
  InChild([&] {
    CreateSmallCacheFile();
    // Uncommitted changes spread over more blocks than the cache holds.
    for (int i = 0; i < 100; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(120, 'n'));
    // The file may grow by two blocks only: the next puts meet the limit,
    // the dialogue's ◄──┘ compresses in vain, Esc then ends the operation
    // and it is undone.
    cacheSetBlockLimit(static_cast<uint32_t>(std::filesystem::file_size(file_) / 512 + 2));
    keys_.queue = {key::Enter};
    bool finished = WithCatchPoint([&] {
      for (int i = 300; i < 400; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(200, 'x'));
    });
    cacheSetBlockLimit(kMaxBlockNo);
    if (finished) _exit(5);
    for (int i = 100; i < 150; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(60, 'm'));
    hbCommit();
    // After the commit: more changes, then the process dies.
    for (int i = 0; i < 200; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(150, 'z'));
  });
  ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
  EXPECT_TRUE(hbTakeRestoredNote());
  EXPECT_EQ(Problems(file_), "");
  // The committed state: 0..99 changed to 'n', 100..149 to 'm', 150..199 as
  // first stored; of the puts from 300 on, only those before the limit.
  std::string diff;
  for (int i = 0; i < 200; ++i) {
    std::string want = i < 100 ? std::string(120, 'n') : i < 150 ? std::string(60, 'm') : std::string(90, 'c');
    std::string v;
    if (!hbGet(kDbHandle, P({5}) + Key2(i), 255, v) || v != want) diff += std::to_string(i) + " ";
  }
  EXPECT_EQ(diff, "");
  std::string v;
  int kept = 0;
  for (int i = 300; i < 400; ++i) {
    if (!hbGet(kDbHandle, P({5}) + Key2(i), 255, v)) break;
    EXPECT_EQ(v, std::string(200, 'x'));
    ++kept;
  }
  EXPECT_LT(kept, 100);
  for (int i = 300 + kept; i < 400; ++i) EXPECT_FALSE(hbGet(kDbHandle, P({5}) + Key2(i), 255, v)) << i;
  hbClose(kDbHandle);
}

// ---- journals left behind --------------------------------------------------------

TEST_F(JournalTest, OpenRollsBackToTheCommit) {
  MakeCrashedFile();
  ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
  EXPECT_TRUE(hbTakeRestoredNote());
  EXPECT_FALSE(hbTakeRestoredNote());  // one note
  EXPECT_EQ(ReadAll(file_), committed_);
  std::string v;
  EXPECT_TRUE(hbGet(kDbHandle, P({5}) + Key2(7), 255, v));
  EXPECT_EQ(v, std::string(90, 'c'));
  EXPECT_FALSE(hbExists(kDbHandle, P({5}) + Key2(300)));
  hbClose(kDbHandle);
  EXPECT_FALSE(Exists(journal_));
  EXPECT_EQ(ReadAll(file_), committed_);
}

TEST_F(JournalTest, JournalCutShortRestoresWhatItHolds) {
  MakeCrashedFile();
  std::string crashed = ReadAll(file_), journal = ReadAll(journal_);
  size_t records = (journal.size() - 512) / 520;
  ASSERT_GE(records, 4u);
  // As if the process had died while writing record k: only the blocks of
  // the first k records can have been overwritten.
  size_t k = records / 2;
  std::string file = committed_;
  for (size_t i = 0; i < k; ++i) {
    const char* r = journal.data() + 512 + i * 520;
    uint32_t b = uint8_t(r[0]) | uint8_t(r[1]) << 8;
    file.replace((b - 1) * 512, 512, crashed.substr((b - 1) * 512, 512));
  }
  file += crashed.substr(std::min(crashed.size(), committed_.size()));
  WriteAll(file_, file);
  WriteAll(journal_, journal.substr(0, 512 + k * 520 + 300));
  ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
  EXPECT_TRUE(hbTakeRestoredNote());
  EXPECT_EQ(ReadAll(file_), committed_);
  hbClose(kDbHandle);

  // A header never finished: nothing was written under it.
  WriteAll(journal_, journal.substr(0, 300));
  ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
  EXPECT_FALSE(hbTakeRestoredNote());
  hbClose(kDbHandle);
  EXPECT_EQ(ReadAll(file_), committed_);
}

TEST_F(JournalTest, JournalsThatAreNotTheFilesOwnAreRefusedAndLeftAlone) {
  MakeCrashedFile();
  std::string crashed = ReadAll(file_), journal = ReadAll(journal_);
  std::string damaged = journal;
  damaged[33] = char(damaged[33] ^ 0x40);
  std::string other = dir_ + "/other.db";
  // Another file of the same length: every block differs (in its last
  // byte) from the one the journal knows.
  std::string otherBytes = committed_;
  for (size_t at = 511; at < otherBytes.size(); at += 512) otherBytes[at] = char(otherBytes[at] ^ 0x01);
  struct Case {
    const char* what;
    std::string file, journalBytes, fileBytes;
    uint8_t status;
  };
  std::vector<Case> cases = {
      {"damaged header", file_, damaged, crashed, kStatusJournalDamaged},
      {"not a journal", file_, "PK\x03\x04 some archive", crashed, kStatusJournalDamaged},
      {"another file's journal", other, journal, otherBytes, kStatusJournalForeign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(c.file, c.fileBytes);
    WriteAll(c.file + "-journal", c.journalBytes);
    EXPECT_FALSE(hbOpen(c.file, kDbHandle));
    EXPECT_EQ(FileStatus, c.status);
    EXPECT_EQ(ReadAll(c.file), c.fileBytes);
    EXPECT_EQ(ReadAll(c.file + "-journal"), c.journalBytes);
    std::string why;
    EXPECT_FALSE(RollBackFirst(c.file, why));
    EXPECT_EQ(ReadAll(c.file), c.fileBytes);
  }
  // A new file made under the old name by another program is not the
  // journal's file either.
  std::filesystem::remove(file_);
  WriteAll(file_, otherBytes);
  WriteAll(journal_, journal);
  EXPECT_FALSE(hbOpen(file_, kDbHandle));
  EXPECT_EQ(FileStatus, kStatusJournalForeign);
  // The system's own create replaces the file and its stale journal.
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  hbClose(kDbHandle);
  EXPECT_FALSE(Exists(journal_));
  EXPECT_EQ(ReadAll(file_).size(), 1024u);
}

// The journal names its file by the committed first blocks and length, not
// by where the file lives: a crashed file copied (or moved) together with its
// journal rolls back; the same file opened without its journal opens with a
// note that the last changes may be incomplete, and the binary warns.
TEST_F(JournalTest, ACopiedPairRollsBackAndAMissingJournalIsWarnedOf) {
  MakeGrownCrashedFile();
  std::string crashed = ReadAll(file_), journal = ReadAll(journal_);
  std::filesystem::create_directory(dir_ + "/copy");
  std::string copy = dir_ + "/copy/moved.db";
  WriteAll(copy, crashed);
  WriteAll(copy + "-journal", journal);
  ASSERT_TRUE(hbOpen(copy, kDbHandle)) << int(FileStatus);
  EXPECT_TRUE(hbTakeRestoredNote());
  EXPECT_FALSE(hbTakeLengthNote());
  hbClose(kDbHandle);
  EXPECT_EQ(ReadAll(copy), committed_);
  EXPECT_EQ(Problems(copy), "");

  // The journal removed by hand: the file is opened as it stands, with the
  // note; nothing is cut off.
  WriteAll(copy, crashed);
  std::filesystem::remove(copy + "-journal");
  EXPECT_NE(Problems(copy), "");
  ASSERT_TRUE(hbOpen(copy, kDbHandle)) << int(FileStatus);
  EXPECT_FALSE(hbTakeRestoredNote());
  EXPECT_TRUE(hbTakeLengthNote());
  hbClose(kDbHandle);
  EXPECT_GE(ReadAll(copy).size(), crashed.size() - 511);

  // Through the program (after its two questions whether to take the bare
  // tree over as a database): the warning, with the damaged-file help.
  WriteAll(copy, crashed);
  std::string cmd = "cd " + dir_ + "/copy && printf '<Enter><Enter><dump><F1><dump><Esc><Esc><Esc>' | " +
                    std::string(CORVELLA_BINARY) + " --keys - moved.db 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  EXPECT_NE(out.find("Warning: The last changes may be incomplete.  Press F1 for Help, or ◄──┘."),
            std::string::npos) << out;
  EXPECT_NE(out.find("THE FILE IS DAMAGED"), std::string::npos) << out;
}

// A file at the greatest block number its format allows says so, and the
// compress dialogue still runs.
TEST_F(JournalTest, TheLargestFileSaysItReachedItsLargestSize) {
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  hbCommit();
  cacheSetBlockLimit(6);
  keys_.queue.assign(40, key::Enter);
  WithCatchPoint([&] {
    for (int i = 0; i < 200; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(200, 'x'));
  });
  cacheSetBlockLimit(kMaxBlockNo);
  EXPECT_TRUE(keys_.Asked("The file has reached the largest size its format allows.  ◄──┘ compresses it."));
  EXPECT_FALSE(keys_.Asked("The disk is full"));
  hbClose(kDbHandle);
  EXPECT_EQ(Problems(file_), "");
}

// A journal that cannot be written fails the commit: the blocks stay
// unsaved, hbCommit asks (here: Esc) and abandons, and the close asks again
// before it gives the changes up and keeps the journal.
TEST_F(JournalTest, ACommitThatCannotCompleteIsNotAcknowledged) {
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  hbPut(kDbHandle, P({5}) + Key2(1), "kept");
  hbCommit();
  std::string committed = ReadAll(file_);
  hbPut(kDbHandle, P({5}) + Key2(2), "never saved");
  jnlFailWrites(true);
  bool acknowledged = false;
  keys_.queue = {key::Esc};
  EXPECT_FALSE(WithCatchPoint([&] {
    hbCommit();
    acknowledged = true;
  }));
  EXPECT_FALSE(acknowledged);
  EXPECT_TRUE(keys_.Asked("The disk is full; the changes are not saved."));
  // Retried once at the close, then given up.
  keys_.queue = {key::Enter, key::Esc};
  hbClose(kDbHandle);
  jnlFailWrites(false);
  EXPECT_TRUE(keys_.Asked("The last changes could not be saved."));
  EXPECT_TRUE(hbChangesLost());
  EXPECT_EQ(ReadAll(file_), committed);
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  std::string v;
  EXPECT_TRUE(hbGet(kDbHandle, P({5}) + Key2(1), 255, v));
  EXPECT_FALSE(hbGet(kDbHandle, P({5}) + Key2(2), 255, v));
  hbClose(kDbHandle);
}

TEST_F(JournalTest, CheckAndDumpRollBackFirst) {
  MakeCrashedFile();
  std::string cmd = std::string(CORVELLA_BINARY) + " --check " + file_ + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_NE(out.find("note: rolled back to its last commit"), std::string::npos) << out;
  EXPECT_NE(out.find("ok"), std::string::npos) << out;
  EXPECT_EQ(ReadAll(file_), committed_);
}

TEST_F(JournalTest, NoPlaceForTheJournalRefusesTheFile) {
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  hbPut(kDbHandle, P({5, 1}), "kept");
  hbClose(kDbHandle);
  std::string before = ReadAll(file_);
  std::filesystem::create_directory(journal_);
  EXPECT_FALSE(hbOpen(file_, kDbHandle));
  EXPECT_EQ(FileStatus, kStatusNoJournal);
  EXPECT_EQ(ReadAll(file_), before);
  std::filesystem::remove(journal_);
  EXPECT_TRUE(hbOpen(file_, kDbHandle));
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenOverwritesNothing) {
  setenv("CORVELLA_BUFFERS", "11", 1);
  ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  for (int i = 0; i < 100; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(100, 'c'));
  hbCommit();
  std::string before = ReadAll(file_);
  jnlFailWrites(true);
  for (int i = 0; i < 30; ++i) keys_.queue.push_back(key::Enter);
  bool done = WithCatchPoint([&] {
    for (int i = 0; i < 100; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(200, 'n'));
  });
  EXPECT_FALSE(done);
  EXPECT_TRUE(keys_.Asked("Warning: The disk is full."));
  hbFlushAll();
  EXPECT_EQ(ReadAll(file_), before);
  // With room again, work goes on from there.
  jnlFailWrites(false);
  hbPut(kDbHandle, P({6}), "after");
  hbClose(kDbHandle);
  EXPECT_EQ(Problems(file_), "");
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  std::string v;
  EXPECT_TRUE(hbGet(kDbHandle, P({6}), 255, v));
  EXPECT_TRUE(hbGet(kDbHandle, P({5}) + Key2(99), 255, v));
}

// ---- the lock --------------------------------------------------------------------

TEST_F(JournalTest, ASecondWriterIsKeptOut) {
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  hbClose(kDbHandle);
  // Another program holding the lock.
  int go[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(file_.c_str(), O_RDWR);
    char c = flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(go[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(go[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(hbOpen(file_, kDbHandle));
  EXPECT_EQ(FileStatus, kStatusInUse);
  std::string why;
  EXPECT_FALSE(RollBackFirst(file_, why));
  EXPECT_NE(why.find("open in another program"), std::string::npos);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  waitpid(pid, nullptr, 0);
  // Once it has gone, the file opens; a second open of it (a lookup file
  // that is the same file) is kept out as well.
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  EXPECT_FALSE(hbOpen(file_, 2));
  EXPECT_EQ(FileStatus, kStatusInUse);
}

// ---- zeroed blocks past lastBlock -----------------------------------------------

TEST_F(JournalTest, ZeroedBlocksPastLastBlockAreANoteAndTrimmed) {
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  for (int i = 0; i < 50; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(100, 'c'));
  hbClose(kDbHandle);
  std::string sound = ReadAll(file_);
  WriteAll(file_, sound + std::string(3 * 512, '\0'));
  std::vector<std::string> notes;
  EXPECT_TRUE(CheckFile(file_, &notes).empty());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("3 zeroed block(s) past lastBlock"), std::string::npos) << notes[0];
  // Bytes that are not zero there are damage, and are left alone.
  WriteAll(file_, sound + std::string(512, '\0') + "x");
  EXPECT_FALSE(CheckFile(file_).empty());
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  hbClose(kDbHandle);
  EXPECT_EQ(ReadAll(file_).size(), sound.size() + 513);
  WriteAll(file_, sound + std::string(3 * 512, '\0'));
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  hbClose(kDbHandle);
  EXPECT_EQ(ReadAll(file_), sound);
}

// ---- the free list ----------------------------------------------------------------

TEST_F(JournalTest, AFreeListThatCannotBeTrustedIsDamageNotReuse) {
  // A file with a long free list: a large group made and removed.
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  for (int i = 0; i < 300; ++i) hbPut(kDbHandle, P({6}) + Key2(i), std::string(150, 'g'));
  hbDelete(kDbHandle, P({6}));
  for (int i = 0; i < 20; ++i) hbPut(kDbHandle, P({5}) + Key2(i), std::string(100, 'k'));
  hbClose(kDbHandle);
  std::string sound = ReadAll(file_);
  ASSERT_EQ(Problems(file_), "");
  auto word = [&](const std::string& img, uint32_t block, int off) {
    return uint16_t(uint8_t(img[(block - 1) * 512 + off]) | uint8_t(img[(block - 1) * 512 + off + 1]) << 8);
  };
  uint16_t head = word(sound, 1, 2), last = word(sound, 1, 4);
  uint16_t second = word(sound, head, 2);
  ASSERT_NE(head, 0);
  ASSERT_NE(second, 0);
  auto setWord = [](std::string& img, uint32_t block, int off, uint16_t v) {
    img[(block - 1) * 512 + off] = char(v & 0xFF);
    img[(block - 1) * 512 + off + 1] = char(v >> 8);
  };
  struct Case {
    const char* what;
    uint32_t block;
    uint16_t value;
  };
  std::vector<Case> cases = {
      {"block 1 on the list", 1, 1},
      {"block 2 on the list", head, 2},
      {"past the end", second, uint16_t(last + 9)},
      {"a loop", second, head},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string img = sound;
    setWord(img, c.block, 2, c.value);
    WriteAll(file_, img);
    keys_.prompts.clear();
    ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
    // Take blocks until the bad link is met.
    WithCatchPoint([&] {
      for (int i = 0; i < 400 && !keys_.Asked("damaged"); ++i)
        hbPut(kDbHandle, P({7}) + Key2(i), std::string(250, 'n'));
    });
    EXPECT_TRUE(keys_.Asked("Warning: The file is damaged."));
    std::string v;
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(hbGet(kDbHandle, P({5}) + Key2(i), 255, v));
      EXPECT_EQ(v, std::string(100, 'k'));
    }
    hbClose(kDbHandle);
  }
}

}  // namespace
