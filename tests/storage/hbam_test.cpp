// The tree access method on real files: the exact bytes of small trees built
// by hand, splits and their sides, root growth, index entries that share a
// path, deletion across blocks, group handles through structural change,
// the full disk with compression, the 11-buffer cache and damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/hcache.h"
#include "storage/strings.h"
#include "test_ui.h"

namespace {

using namespace std::string_literals;
using Event = TestStorageUi::Event;

const std::string kSig = "\x00\x0D" "HBAM1205DEC84"s;

class HbamTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVELLA_BUFFERS", "4096", 1);
    ui_.carryOn = false;
    SetStorageUi(&ui_);
    ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
    file_ = testing::TempDir() + "hbam_" + std::to_string(getpid()) + ".db";
    unlink(file_.c_str());
  }
  void TearDown() override {
    WithCatchPoint([] {
      for (Handle h = 0; h < kHandleSlots; ++h)
        if (hbInUse(h)) hbClose(h);
    });
    cacheSetBlockLimit(kMaxBlockNo);
    SetStorageUi(nullptr);
    unlink(file_.c_str());
  }

  void Create() { ASSERT_TRUE(hbCreate(file_, kDbHandle)); }
  void Reopen() {
    hbClose(kDbHandle);
    ASSERT_TRUE(hbOpen(file_, kDbHandle)) << int(FileStatus);
  }
  std::string Image() {
    hbFlushAll();
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Entry area of block n, up to usedLen.
  std::string Area(const std::string& img, int n) {
    const char* b = img.data() + (n - 1) * 512;
    int used = uint8_t(b[8]) | (uint8_t(b[9]) << 8);
    return std::string(b + 10, size_t(used));
  }
  int Word(const std::string& img, int n, int off) {
    const char* b = img.data() + (n - 1) * 512;
    return uint8_t(b[off]) | (uint8_t(b[off + 1]) << 8);
  }
  void ExpectSound() {
    std::vector<std::string> problems = CheckImage(Image());
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_TRUE(problems.empty()) << all;
  }
  std::string Get(Handle h, const std::string& path) {
    std::string v;
    EXPECT_TRUE(hbGet(h, path, 255, v)) << ShowBytes(path);
    return v;
  }
  // Copies a file to the scratch file.
  void CopyFile(const std::string& from) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << in.rdbuf();
  }
  void Patch(long offset, const std::string& bytes) {
    std::fstream io(file_, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(offset);
    io.write(bytes.data(), long(bytes.size()));
  }

  TestStorageUi ui_;
  std::string file_, file2_;
};

std::string P(std::initializer_list<int> b) { return BytePath(b); }

// A record key of two bytes: (80h + i / 256)(i % 256) as one component.
std::string RecordKey(int i) {
  return Comp(std::string{char(0x80 + i / 256), char(i % 256)});
}

// ---- exact bytes ------------------------------------------------------------

TEST_F(HbamTest, NewFileIsTheTwoBlockImage) {
  Create();
  std::string img = Image();
  ASSERT_EQ(img.size(), 1024u);
  std::string want(1024, '\0');
  std::string b1 = "\x01\x00\x00\x00\x02\x00\x01\x00\x05\x00" "\x00\x02\x02\x00\xC0"s;
  std::string b2 = "\x00\x00\x00\x00\x00\x00\x01\x00\x10\x00"s + kSig + "\xC0"s;
  want.replace(0, b1.size(), b1);
  want.replace(512, b2.size(), b2);
  EXPECT_EQ(img, want);
  // No version stamp yet: a tree, not yet a database.
  Reopen();
  EXPECT_FALSE(hbExists(kDbHandle, P({2, 5})));
}

TEST_F(HbamTest, RecordGroupIsOneByteRunOfNestedEntries) {
  Create();
  hbPut(kDbHandle, P({5, 1, 1}), "Smith");
  hbPut(kDbHandle, P({5, 1}) + Comp("\x80\x81"s), "12");
  EXPECT_EQ(Area(Image(), 2),
            kSig + "\xC1\x05\xC1\x01\x41\x05Smith\x02\x80\x81\x02" "12\xC0\xC0\xC0"s);
  ExpectSound();
}

TEST_F(HbamTest, EntryForms) {
  Create();
  hbPut(kDbHandle, P({0x3F}), "a");      // short form up to 3Fh
  hbPut(kDbHandle, P({0x40}), "b");      // long form from 40h
  hbPut(kDbHandle, Comp("ab"), "");      // empty value: bare key
  hbPutEmpty(kDbHandle, Afresh(P({7})));  // empty group
  hbPutEmpty(kDbHandle, P({0x3E}));      // one-byte bare key keeps the long head
  EXPECT_EQ(Area(Image(), 2), kSig +
                                  "\xC1\x07\xC0"
                                  "\x81\x3E"
                                  "\x7F\x01" "a"
                                  "\x01\x40\x01" "b"
                                  "\x82" "ab"
                                  "\xC0"s);
  std::string v;
  uint8_t kind = 9;
  EXPECT_TRUE(hbGet(kDbHandle, Comp("ab"), 255, v, &kind));
  EXPECT_EQ(v, "");
  EXPECT_EQ(kind, kKindBareKey);
  EXPECT_TRUE(hbGet(kDbHandle, P({7}), 255, v, &kind));
  EXPECT_EQ(kind, kKindGroup);
  ExpectSound();
}

// Block 2: signature, (4) = 255 bytes, (5)(1)(01) = Smith, (6) = 209 bytes:
// 497 bytes, so the next entry inside (5)(1) splits the block.
void FillForSplit() {
  hbPut(kDbHandle, P({4}), std::string(255, 'x'));
  hbPut(kDbHandle, P({5, 1, 1}), "Smith");
  hbPut(kDbHandle, P({6}), std::string(209, 'y'));
}

TEST_F(HbamTest, SplitInsideNestedGroupsRestatesThemAndIndexesTheFirstEntry) {
  Create();
  FillForSplit();
  hbPut(kDbHandle, P({5, 1}) + Comp("\x80\x81"s), "12");
  std::string img = Image();
  ASSERT_EQ(img.size(), 3u * 512);
  // The left block keeps 283 bytes, more than the 218 of the right one, so
  // the entry opens the right block behind its context prefix.
  EXPECT_EQ(Area(img, 2), kSig + "\x44\xFF"s + std::string(255, 'x') + "\xC1\x05\xC1\x01\x41\x05Smith"s);
  EXPECT_EQ(Word(img, 3, 6), 5);  // firstPos
  EXPECT_EQ(Area(img, 3), "\xC1\x05\xC1\x01\x02\x80\x81\x02" "12\xC0\xC0\x46\xD1"s +
                              std::string(209, 'y') + "\xC0"s);
  EXPECT_EQ(Word(img, 2, 4), 3);
  EXPECT_EQ(Word(img, 3, 2), 2);
  // Index entry (5)(1)(80 81) -> 3 in block 1.
  EXPECT_EQ(Area(img, 1), "\x00\x02\x02\x00\xC1\x05\xC1\x01\x02\x80\x81\x02\x03\x00\xC0\xC0\xC0"s);
  EXPECT_EQ(Word(img, 1, 4), 3);  // lastBlock
  ExpectSound();

  // In front of a block's first real entry: at the end of the block before,
  // and the index entry stays.
  hbPut(kDbHandle, P({5, 1, 0x7F}), "z");
  img = Image();
  EXPECT_EQ(Area(img, 2), kSig + "\x44\xFF"s + std::string(255, 'x') +
                              "\xC1\x05\xC1\x01\x41\x05Smith\x01\x7F\x01z"s);
  EXPECT_EQ(Area(img, 1), "\x00\x02\x02\x00\xC1\x05\xC1\x01\x02\x80\x81\x02\x03\x00\xC0\xC0\xC0"s);
  ExpectSound();
}

TEST_F(HbamTest, SplitPutsTheEntryAtTheEndOfTheLeftBlockWhenTheRightIsLarger) {
  Create();
  hbPut(kDbHandle, P({4}), std::string(200, 'x'));
  hbPut(kDbHandle, P({6}), std::string(200, 'y'));
  hbPut(kDbHandle, P({7}), std::string(60, 'z'));  // 482 bytes
  // (5) = 40 bytes goes between (4) and (6): the left part (217 bytes) is
  // smaller than the right one (265), so the entry stays on the left.
  hbPut(kDbHandle, P({5}), std::string(40, 'w'));
  std::string img = Image();
  EXPECT_EQ(Area(img, 2), kSig + "\x44\xC8"s + std::string(200, 'x') + "\x45\x28"s +
                              std::string(40, 'w'));
  EXPECT_EQ(Area(img, 3), "\x46\xC8"s + std::string(200, 'y') + "\x47\x3C"s +
                              std::string(60, 'z') + "\xC0"s);
  EXPECT_EQ(Area(img, 1), "\x00\x02\x02\x00\x46\x02\x03\x00\xC0"s);
  ExpectSound();
}

TEST_F(HbamTest, BlockBeginningWithAGroupSharesItsIndexPathWithTheCounter) {
  Create();
  hbPut(kDbHandle, P({4}), std::string(255, 'x'));
  hbPut(kDbHandle, P({6}), std::string(226, 'y'));  // 501 bytes
  // (5) goes in front of (6): the left part (272 bytes) is larger, so (5)
  // opens the new block and is indexed as (5)(0).
  hbPutEmpty(kDbHandle, Afresh(P({5})));
  std::string img = Image();
  EXPECT_EQ(Area(img, 3), "\xC1\x05\xC0\x46\xE2"s + std::string(226, 'y') + "\xC0"s);
  EXPECT_EQ(Area(img, 1), "\x00\x02\x02\x00\xC1\x05\x40\x02\x03\x00\xC0\xC0"s);
  // The counter (5)(0) follows the group begin; storing it anew, with
  // another length, and removing it leave the index entry as it was.
  for (const std::string& v : {"\x01\x01"s, "\x01\x02"s, "\x02\x80\x80"s}) {
    hbPut(kDbHandle, P({5, 0}), v);
    img = Image();
    EXPECT_EQ(Area(img, 3), "\xC1\x05\x40"s + char(v.size()) + v + "\xC0\x46\xE2"s +
                                std::string(226, 'y') + "\xC0"s);
    EXPECT_EQ(Area(img, 1), "\x00\x02\x02\x00\xC1\x05\x40\x02\x03\x00\xC0\xC0"s);
    ExpectSound();
  }
  hbDelete(kDbHandle, P({5, 0}));
  img = Image();
  EXPECT_EQ(Area(img, 1), "\x00\x02\x02\x00\xC1\x05\x40\x02\x03\x00\xC0\xC0"s);
  ExpectSound();
  EXPECT_FALSE(hbExists(kDbHandle, P({5, 0})));
  EXPECT_TRUE(hbExists(kDbHandle, P({5})));
}

TEST_F(HbamTest, BlockLeftWithOnlyAGroupBeginJoinsTheNextBlock) {
  Create();
  hbPut(kDbHandle, P({1}), std::string(255, 'a'));
  hbPut(kDbHandle, P({2}), std::string(255, 'b'));  // block 3 starts with (2)
  hbPut(kDbHandle, P({3, 1}), std::string(200, 'c'));
  hbPut(kDbHandle, P({3, 2}), std::string(31, 'd'));
  hbPutEmpty(kDbHandle, Afresh(P({4})));
  // The counter splits block 3 just after the begin of (4): block 4 starts
  // inside (4) with (4)(0).
  hbPut(kDbHandle, P({4, 0}), "\x01\x01"s);
  std::string img = Image();
  ASSERT_EQ(Area(img, 4), "\xC1\x04\x40\x02\x01\x01\xC0\xC0"s);
  hbDelete(kDbHandle, P({2}));
  hbDelete(kDbHandle, P({3}));
  // Block 3 held only the begin of (4), with the index path (4)(0) of block
  // 4: the begin moved into block 4 and block 3 was freed.
  img = Image();
  EXPECT_EQ(Word(img, 4, 6), 1);
  EXPECT_EQ(Word(img, 1, 2), 3);  // freeHead
  EXPECT_EQ(Word(img, 2, 4), 4);
  ExpectSound();
  EXPECT_EQ(Get(kDbHandle, P({4, 0})), "\x01\x01"s);
  std::string key, v;
  hbGet(kDbHandle, P({1}), 255, v);
  ASSERT_TRUE(hbNext(kDbHandle, 63, key, 255, v));
  EXPECT_EQ(key, P({4}));
}

// ---- files that showed faults -------------------------------------------------

// A level-1 block begins with the group begin of (47), so its index entry is
// (47)(00); the member (47)(00), the group's ID counter, lives in a leaf that
// does not begin with it.
TEST_F(HbamTest, CounterSharingTheIndexPathOfABlockAboveGoesAndChangesAtEveryLevel) {
  const std::string source = CORVELLA_SOURCE_DIR "/tests/storage/data/counter-at-block-start.db";
  const std::string counter = P({0x47, 0});
  struct Case {
    const char* what;
    std::vector<std::string> values;  // stored in turn; empty: the counter is deleted
  };
  const std::vector<Case> cases = {
      {"deleted", {}},
      {"grown from one byte to two", {"\x02\x80\x80"s}},
      {"grown, shrunk and grown again", {"\x03\xC0\x40\x00"s, "\x01\x7F"s, "\x02\x80\x80"s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFile(source);
    ASSERT_TRUE(hbOpen(file_, kDbHandle));
    const std::string root = Area(Image(), 1);
    ASSERT_EQ(root.substr(4, 8), "\xC1\x47\x40\x02\x09\x00\xC0\xC0"s);
    ui_.events.clear();
    EXPECT_TRUE(WithCatchPoint([&] {
      if (c.values.empty()) hbDelete(kDbHandle, counter);
      for (const std::string& v : c.values) hbPut(kDbHandle, counter, v);
    }));
    EXPECT_TRUE(ui_.events.empty()) << TestStorageUi::Name(ui_.events.front());
    // Block 9 still begins with the group begin of (47): its index entry stays.
    EXPECT_EQ(Area(Image(), 1), root);
    ExpectSound();
    Reopen();
    std::string v;
    uint8_t kind = 0;
    bool found = hbGet(kDbHandle, counter, 255, v, &kind);
    if (c.values.empty()) {
      EXPECT_FALSE(found);
    } else {
      EXPECT_TRUE(found);
      EXPECT_EQ(v, c.values.back());
    }
    // The rest of (47) reads as before.
    hbOpenGroup(kDbHandle, P({0x47}), 21);
    std::string key;
    int members = 0;
    while (hbNextKey(21, 63, key)) ++members;
    EXPECT_EQ(members, c.values.empty() ? 1 : 2);
    hbClose(21);
    hbClose(kDbHandle);
  }
}

// A file image from its blocks: level, prevBlock, nextBlock, firstPos and
// the entry area (block 1's prev and next are freeHead and lastBlock).
struct ImageBlock {
  int level, prev, next, firstPos;
  std::string area;
};
std::string BlockImage(const std::vector<ImageBlock>& blocks) {
  std::string img(blocks.size() * 512, '\0');
  for (size_t i = 0; i < blocks.size(); ++i) {
    char* p = img.data() + i * 512;
    const ImageBlock& b = blocks[i];
    for (auto [off, v] : {std::pair{0, b.level}, {2, b.prev}, {4, b.next}, {6, b.firstPos},
                          {8, int(b.area.size())}}) {
      p[off] = char(v & 0xFF);
      p[off + 1] = char(v >> 8);
    }
    b.area.copy(p + 10, b.area.size());
  }
  return img;
}

// Three levels over three leaves: the signature, the group (F3), and the
// top-level group end alone. The group end has a block of its own on every
// level, indexed under (FF FF) at the end of the block before, and (F3) is
// indexed as (F3)(00) on both index levels.
std::string GroupEndBlocksOnEveryLevel() {
  return BlockImage({
      {3, 0, 9, 1, "\x00\x02\x08\x00" "\x02\xFF\xFF\x02\x09\x00" "\xC0"s},
      {0, 0, 3, 1, kSig},
      {0, 2, 4, 1, "\xC1\xF3\x41\x01" "a" "\x01\x80\x02" "bb" "\xC0"s},
      {0, 3, 0, 1, "\xC0"s},
      {1, 0, 6, 1, "\x00\x02\x02\x00"s},
      {1, 5, 7, 1, "\xC1\xF3\x40\x02\x03\x00\xC0" "\x02\xFF\xFF\x02\x04\x00"s},
      {1, 6, 0, 1, "\xC0"s},
      {2, 0, 9, 1, "\x00\x02\x05\x00" "\xC1\xF3\x40\x02\x06\x00\xC0" "\x02\xFF\xFF\x02\x07\x00"s},
      {2, 8, 0, 1, "\xC0"s},
  });
}

// The same one group further in: (F0) holds (01) and the group (F3), and
// (F8) follows (F0). The blocks that begin with the group end of (F0) go on
// with the rest of the top level.
std::string NestedGroupEndBlocks() {
  return BlockImage({
      {3, 0, 9, 1, "\x00\x02\x08\x00" "\xC1\xF0\x02\xFF\xFF\x02\x09\x00\xC0" "\xC0"s},
      {0, 0, 3, 1, kSig + "\xC1\xF0\x41\x01" "x"s},
      {0, 2, 4, 3, "\xC1\xF0" "\xC1\xF3\x41\x01" "a" "\xC0"s},
      {0, 3, 0, 3, "\xC1\xF0" "\xC0" "\x01\xF8\x01" "z" "\xC0"s},
      {1, 0, 6, 1, "\x00\x02\x02\x00" "\xC1\xF0"s},
      {1, 5, 7, 3, "\xC1\xF0" "\xC1\xF3\x40\x02\x03\x00\xC0" "\x02\xFF\xFF\x02\x04\x00"s},
      {1, 6, 0, 3, "\xC1\xF0" "\xC0\xC0"s},
      {2, 0, 9, 1, "\x00\x02\x05\x00" "\xC1\xF0" "\xC1\xF3\x40\x02\x06\x00\xC0" "\x02\xFF\xFF\x02\x07\x00"s},
      {2, 8, 0, 3, "\xC1\xF0" "\xC0\xC0"s},
  });
}

// A block that begins with a group end is indexed under a path ending in
// (FF FF). When such an index entry ends an index block and the next block of
// that level begins with the group end, two blocks can want the same path.
TEST_F(HbamTest, GroupEndsAtBlockStartsKeepIndexPathsUnique) {
  struct Case {
    const char* what;
    std::string image;
    std::string group;  // deleted
    std::string kept;   // a member that stays
  };
  std::ifstream in(CORVELLA_SOURCE_DIR "/tests/storage/data/lone-group-end.db", std::ios::binary);
  std::stringstream lone;
  lone << in.rdbuf();
  const std::vector<Case> cases = {
      // The group's index blocks go, the level-1 block left holds only the
      // (FF FF) entry, and the next block holds only the top-level group end.
      {"a level-1 block left with only the (FF FF) entry", lone.str(), P({0x47}),
       Comp("A0000000000000000000000000000000000000000000000000000000000002")},
      {"the same two levels up, the (FF FF) entries already at the ends of their blocks",
       GroupEndBlocksOnEveryLevel(), P({0xF3}), ""},
      {"the same inside a group, the group end followed by more", NestedGroupEndBlocks(),
       P({0xF0, 0xF3}), P({0xF8})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(CheckImage(c.image).empty()) << CheckImage(c.image).front();
    std::ofstream(file_, std::ios::binary | std::ios::trunc).write(c.image.data(), long(c.image.size()));
    ASSERT_TRUE(hbOpen(file_, kDbHandle));
    ui_.events.clear();
    EXPECT_TRUE(WithCatchPoint([&] { hbDelete(kDbHandle, c.group); }));
    EXPECT_TRUE(ui_.events.empty()) << TestStorageUi::Name(ui_.events.front());
    ExpectSound();
    EXPECT_FALSE(hbExists(kDbHandle, c.group));
    Reopen();
    EXPECT_FALSE(hbExists(kDbHandle, c.group));
    if (!c.kept.empty()) {
      EXPECT_TRUE(hbExists(kDbHandle, c.kept));
    }
    // The group comes back, grows over blocks and goes again.
    for (int i = 0; i < 40; ++i) hbPut(kDbHandle, c.group + RecordKey(i), std::string(100, 'n'));
    ExpectSound();
    hbDelete(kDbHandle, c.group);
    ExpectSound();
    EXPECT_FALSE(hbExists(kDbHandle, c.group));
    hbClose(kDbHandle);
  }
}

// The index entry (FF FF) of a block that begins with a group end is written
// in front of the index level's group end it precedes, in the block of that
// end, even when the end opens its block: the two share one path, and no
// block boundary may fall between them. The search finds the entry either
// way, so only the layout shows it.
TEST_F(HbamTest, GroupEndIndexEntryIsWrittenInTheBlockOfItsGroupEnd) {
  // Leaf 3 holds (47)(7A) and the ends of (47) and of the top level; level 1
  // indexes it as (47)(7A) at the end of block 4, and block 5 begins with the
  // end of (47), so the root indexes block 5 as (47)(FF FF).
  const std::string image = BlockImage({
      {2, 0, 5, 1, "\x00\x02\x04\x00" "\xC1\x47\x02\xFF\xFF\x02\x05\x00\xC0" "\xC0"s},
      {0, 0, 3, 1, kSig + "\xC1\x47\x01\x61\x01" "x"s},
      {0, 2, 0, 3, "\xC1\x47" "\x01\x7A\x01" "y" "\xC0\xC0"s},
      {1, 0, 5, 1, "\x00\x02\x02\x00" "\xC1\x47\x01\x7A\x02\x03\x00"s},
      {1, 4, 0, 3, "\xC1\x47" "\xC0\xC0"s},
  });
  ASSERT_TRUE(CheckImage(image).empty()) << CheckImage(image).front();
  std::ofstream(file_, std::ios::binary | std::ios::trunc).write(image.data(), long(image.size()));
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  // Leaf 3 now begins with the end of (47): its index entry becomes
  // (47)(FF FF), in front of the end of (47) at the start of block 5, not at
  // the end of block 4.
  hbDelete(kDbHandle, P({0x47, 0x7A}));
  std::string img = Image();
  EXPECT_EQ(ShowBytes(Area(img, 4)), ShowBytes("\x00\x02\x02\x00" "\xC1\x47"s));
  EXPECT_EQ(ShowBytes(Area(img, 5)), ShowBytes("\xC1\x47" "\x02\xFF\xFF\x02\x03\x00" "\xC0\xC0"s));
  EXPECT_EQ(Word(img, 5, 6), 3);
  EXPECT_EQ(ShowBytes(Area(img, 3)), ShowBytes("\xC1\x47" "\xC0\xC0"s));
  ExpectSound();
  EXPECT_EQ(Get(kDbHandle, P({0x47, 0x61})), "x");
  EXPECT_FALSE(hbExists(kDbHandle, P({0x47, 0x7A})));
}

// Index blocks that end with an index entry (FF FF) while the next block of
// their level begins with the group end that follows it.
std::vector<int> GroupEndEntriesCutFromTheirEnd(const std::string& img) {
  auto word = [&](size_t n, int off) {
    const size_t at = (n - 1) * 512 + size_t(off);
    return uint8_t(img[at]) | (uint8_t(img[at + 1]) << 8);
  };
  const size_t blocks = img.size() / 512;
  std::vector<bool> free(blocks + 1);
  for (size_t n = word(1, 2); n != 0 && n <= blocks && !free[n]; n = word(n, 2)) free[n] = true;
  std::vector<int> cut;
  for (size_t n = 2; n <= blocks; ++n) {
    if (free[n] || word(n, 0) == 0 || word(n, 4) == 0) continue;
    const char* a = img.data() + (n - 1) * 512 + 9;  // a[p]: position p
    int last = 0;
    for (int p = word(n, 6); p <= word(n, 8);) {
      last = p;
      const uint8_t head = uint8_t(a[p]);
      const int low = head & 0x3F;
      switch (head >> 6) {
        case 3: case 2: p += 1 + low; break;
        case 1: p += 2 + uint8_t(a[p + 1]); break;
        default: p += 2 + low + uint8_t(a[p + 1 + low]); break;
      }
    }
    const size_t next = word(n, 4);
    if (last && std::string(a + last, 3) == "\x02\xFF\xFF"s &&
        uint8_t(img[(next - 1) * 512 + 9 + size_t(word(next, 6))]) == 0xC0)
      cut.push_back(int(n));
  }
  return cut;
}

// The same through splits: groups of records grow and go on a deep tree, and
// every (FF FF) entry stays with its group end, at the front of a block or
// inside one.
TEST_F(HbamTest, GroupEndIndexEntriesStayWithTheirEndsThroughSplits) {
  Create();
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int g = 0; g < 3; ++g) {
      int group = 10 + int(rng() % 12);
      int n = 200 + int(rng() % 1500);
      for (int i = 0; i < n; ++i) {
        int rec = int(rng() % 4000);
        hbPut(kDbHandle, P({group}) + RecordKey(rec) + P({1 + int(rng() % 3)}),
              std::string(1 + rng() % 120, char('a' + rec % 26)));
      }
    }
    hbDelete(kDbHandle, P({10 + int(rng() % 12)}));
    std::string img = Image();
    EXPECT_EQ(GroupEndEntriesCutFromTheirEnd(img), std::vector<int>{});
  }
  ExpectSound();
}

// Files that already hold two entries under one path, as the faults above
// could leave them: two index entries (FF FF) in one group, or a counter left
// in place beside the one stored after it. The check names them; the engine
// treats them as any damaged file: every operation completes or ends in the
// damage warning or the file error, never an internal error, and one that
// ends so leaves the file as it was.
TEST_F(HbamTest, RepeatedPathsAreDamagedFiles) {
  std::ifstream in(CORVELLA_SOURCE_DIR "/tests/storage/data/counter-at-block-start.db", std::ios::binary);
  std::stringstream counterFile;
  counterFile << in.rdbuf();
  std::string twoCounters = counterFile.str();
  // Leaf block 5 ends with (47) begun and its counter 01 05; 02 80 80 follows.
  ASSERT_EQ(twoCounters.substr(4 * 512 + 8, 2), "\x45\x01"s);
  twoCounters.replace(4 * 512 + 8, 2, "\x4A\x01"s);
  twoCounters.replace(4 * 512 + 9 + 326, 5, "\x40\x03\x02\x80\x80"s);
  // What deleting (F3) left before: block 6 holds (FF FF) -> 4 alone, its
  // entry (FF FF) -> 6 follows (FF FF) -> 7 in block 8, and leaf 3 is free.
  std::string twoEnds = BlockImage({
      {3, 3, 9, 1, "\x00\x02\x08\x00" "\x02\xFF\xFF\x02\x09\x00" "\xC0"s},
      {0, 0, 4, 1, kSig},
      {0, 0, 0, 1, ""},
      {0, 2, 0, 1, "\xC0"s},
      {1, 0, 6, 1, "\x00\x02\x02\x00"s},
      {1, 5, 7, 1, "\x02\xFF\xFF\x02\x04\x00"s},
      {1, 6, 0, 1, "\xC0"s},
      {2, 0, 9, 1, "\x00\x02\x05\x00" "\x02\xFF\xFF\x02\x07\x00" "\x02\xFF\xFF\x02\x06\x00"s},
      {2, 8, 0, 1, "\xC0"s},
  });
  struct Case {
    const char* what;
    std::string image;
    std::string problem;
    std::string group;  // a group of the file
  };
  const std::vector<Case> cases = {
      {"two index entries (FF FF)", twoEnds, "key (<FF FF>) repeats the previous key", P({0xF3})},
      {"a counter left in place", twoCounters, "key (<00>) repeats the previous key (<00>) in (G)",
       P({0x47})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems = CheckImage(c.image);
    ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems[0]);
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    std::ofstream(file_, std::ios::binary | std::ios::trunc).write(c.image.data(), long(c.image.size()));
    ASSERT_TRUE(hbOpen(file_, kDbHandle));
    const std::vector<std::function<void()>> work = {
        [&] { hbExists(kDbHandle, c.group + P({0})); },
        [&] {
          hbOpenGroup(kDbHandle, c.group, 21);
          std::string key;
          while (hbNextKey(21, 63, key)) {
          }
          hbClose(21);
        },
        [&] { hbPut(kDbHandle, c.group + P({0}), "\x03\xC0\x40\x00"s); },
        [&] { hbDelete(kDbHandle, c.group + P({0})); },
        [&] {
          for (int i = 0; i < 30; ++i) hbPut(kDbHandle, P({0xFA}) + RecordKey(i), std::string(100, 'n'));
        },
        [&] { hbDelete(kDbHandle, c.group); },
        [&] { hbDelete(kDbHandle, P({0xFA})); },
    };
    for (size_t i = 0; i < work.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      std::string before = Image();
      ui_.events.clear();
      if (WithCatchPoint(work[i])) continue;
      ASSERT_FALSE(ui_.events.empty());
      EXPECT_TRUE(ui_.Saw(Event::Damaged) || ui_.Saw(Event::FileError))
          << TestStorageUi::Name(ui_.events.back());
      EXPECT_FALSE(ui_.Saw(Event::InternalError));
      WithCatchPoint([&] { if (hbInUse(21)) hbClose(21); });
      EXPECT_EQ(Image(), before);
    }
    WithCatchPoint([] { hbClose(kDbHandle); });
  }
}

// ---- larger trees -------------------------------------------------------------

TEST_F(HbamTest, RootGrowsToThreeLevelsAndEveryRecordReadsBack) {
  Create();
  const int n = 3000;
  hbPutEmpty(kDbHandle, Afresh(P({5})));
  for (int i = 0; i < n; ++i)
    hbPut(kDbHandle, P({5}) + RecordKey(i) + P({1}), "value " + std::to_string(i * 7));
  std::string img = Image();
  ASSERT_GE(Word(img, 1, 0), 2);  // three levels at least
  // Block 1 after a split holds one index entry: the empty key and its child.
  std::string root = Area(img, 1);
  int child = Word(img, 1, 0) >= 2 ? uint8_t(root[2]) | (uint8_t(root[3]) << 8) : 0;
  EXPECT_EQ(root.substr(0, 2), "\x00\x02"s);
  EXPECT_EQ(Word(img, child, 0), Word(img, 1, 0) - 1);
  ExpectSound();
  Reopen();
  for (int i = 0; i < n; i += 37)
    EXPECT_EQ(Get(kDbHandle, P({5}) + RecordKey(i) + P({1})), "value " + std::to_string(i * 7));
  // Walk forward and back through a group handle.
  hbOpenGroup(kDbHandle, P({5}), 21);
  std::string key, value;
  int count = 0;
  while (hbNext(21, 63, key, 255, value)) {
    EXPECT_EQ(key, RecordKey(count));
    ++count;
  }
  EXPECT_EQ(count, n);
  while (hbPrev(21, 63, key, 255, value)) --count;
  EXPECT_EQ(count, 1);  // back at the first record
  hbClose(21);
}

TEST_F(HbamTest, FirstRootSplitMovesBlockOneIntoANewBlock) {
  Create();
  // Records of about 200 bytes: block 1 splits after some 40 leaves.
  int i = 0;
  std::string img;
  for (;; ++i) {
    hbPut(kDbHandle, P({5}) + RecordKey(i), std::string(200, char('a' + i % 26)));
    if (i % 10 == 0 && Word(img = Image(), 1, 0) == 2) break;
    ASSERT_LT(i, 5000);
  }
  // Block 1 moved into a new block N and became one level higher with the
  // single entry () -> N; the split of N then posted its right half.
  std::string root = Area(img, 1);
  int child = uint8_t(root[2]) | (uint8_t(root[3]) << 8);
  EXPECT_EQ(root.substr(0, 4), "\x00\x02"s + char(child & 0xFF) + char(child >> 8));
  int right = Word(img, child, 4);
  EXPECT_EQ(root.substr(4), "\xC1\x05\x02"s + Area(img, right).substr(3, 2) + "\x02"s +
                                char(right & 0xFF) + char(right >> 8) + "\xC0\xC0"s);
  EXPECT_EQ(Word(img, child, 0), 1);
  EXPECT_EQ(Word(img, child, 2), 0);
  EXPECT_GT(Word(img, child, 4), 0);  // the first index block is followed by its split half
  ExpectSound();
}

TEST_F(HbamTest, DeletingAGroupOverManyBlocksFreesThemInOneSplice) {
  Create();
  hbPut(kDbHandle, P({4}), "before");
  for (int i = 0; i < 60; ++i)
    hbPut(kDbHandle, P({5}) + RecordKey(i) + P({1}), std::string(100, 'r'));
  hbPut(kDbHandle, P({6}), "after");
  std::string img = Image();
  int last = Word(img, 1, 4);
  ASSERT_GE(last, 10);
  hbDelete(kDbHandle, P({5}));
  img = Image();
  EXPECT_EQ(Word(img, 1, 4), last);  // the file never shrinks
  EXPECT_NE(Word(img, 1, 2), 0);     // freed blocks are on the free list
  ExpectSound();
  EXPECT_FALSE(hbExists(kDbHandle, P({5})));
  EXPECT_EQ(Get(kDbHandle, P({4})), "before");
  EXPECT_EQ(Get(kDbHandle, P({6})), "after");
  // (4) and (6) are neighbours again.
  std::string key, value;
  hbGet(kDbHandle, P({4}), 255, value);
  ASSERT_TRUE(hbNext(kDbHandle, 63, key, 255, value));
  EXPECT_EQ(key, P({6}));
  // The freed blocks are used again before the file grows.
  for (int i = 0; i < 40; ++i) hbPut(kDbHandle, P({8}) + RecordKey(i), std::string(100, 'n'));
  img = Image();
  EXPECT_EQ(Word(img, 1, 4), last);
  ExpectSound();
}

// Handles keep their positions through changes elsewhere in the file; one
// parked inside a group that goes whole (its middle blocks freed in one
// splice, untouched) must not read the freed blocks.
TEST_F(HbamTest, HandlesFindTheirPlaceAfterTheirGroupGoesWhole) {
  Create();
  hbPut(kDbHandle, P({4}), "before");
  for (int i = 0; i < 60; ++i)
    hbPut(kDbHandle, P({5}) + RecordKey(i) + P({1}), std::string(100, 'r'));
  hbPut(kDbHandle, P({6}), "after");
  hbPut(kDbHandle, P({7}), "last");
  std::string key, value;
  hbOpenGroup(kDbHandle, P({5}), 21);
  ASSERT_TRUE(hbGet(21, RecordKey(30), 255, value));
  Handle far = 22;
  hbDupHandle(kDbHandle, far);
  ASSERT_EQ(Get(far, P({6})), "after");
  // A change in another block leaves both positions as they were.
  hbPut(kDbHandle, P({3}), std::string(40, 'x'));
  ASSERT_TRUE(hbNextKey(21, 63, key));
  EXPECT_EQ(key, RecordKey(31));
  hbDelete(kDbHandle, P({5}));
  ExpectSound();
  // Record 31 is gone with its group: the handle stands before what follows.
  bool more = hbNext(21, 63, key, 255, value);
  if (more) {
    EXPECT_EQ(key, P({6}));
  }
  ASSERT_TRUE(hbNext(far, 63, key, 255, value));
  EXPECT_EQ(key, P({7}));
  EXPECT_EQ(value, "last");
}

// Large groups on a three-level tree, deleted whole and partly while a
// handle on a neighbouring group walks; the integrity check after each round.
TEST_F(HbamTest, LargeGroupsComeAndGoOnADeepTree) {
  Create();
  std::mt19937 rng(7);
  std::map<int, std::map<int, size_t>> model;  // group -> record -> value length
  hbMakeGroup(kDbHandle, Afresh(P({200})), 30);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int g = 0; g < 3; ++g) {
      int group = 10 + int(rng() % 12);
      int n = 200 + int(rng() % 1500);
      for (int i = 0; i < n; ++i) {
        int rec = int(rng() % 4000);
        size_t len = 1 + rng() % 120;
        hbPut(kDbHandle, P({group}) + RecordKey(rec) + P({1 + int(rng() % 3)}),
              std::string(len, char('a' + rec % 26)));
        model[group][rec] = len;
      }
      hbPut(30, RecordKey(round * 3 + g), "w");
    }
    // One group goes whole, one loses a run of records.
    int gone = 10 + int(rng() % 12);
    hbDelete(kDbHandle, P({gone}));
    model.erase(gone);
    if (!model.empty()) {
      auto it = std::next(model.begin(), long(rng() % model.size()));
      int from = int(rng() % 4000);
      for (int rec = from; rec < from + 800; ++rec)
        if (it->second.erase(rec)) hbDelete(kDbHandle, P({it->first}) + RecordKey(rec));
    }
    ExpectSound();
    if (HasFailure()) return;
    for (auto& [group, recs] : model) {
      hbOpenGroup(kDbHandle, P({group}), 21);
      std::string key;
      size_t count = 0;
      auto want = recs.begin();
      while (hbNextKey(21, 63, key)) {
        ASSERT_NE(want, recs.end());
        ASSERT_EQ(key, RecordKey(want->first));
        ++want;
        ++count;
      }
      EXPECT_EQ(count, recs.size());
      hbClose(21);
    }
    hbRewind(30);
    std::string key;
    int walked = 0;
    while (hbNextKey(30, 63, key)) ++walked;
    EXPECT_EQ(walked, round * 3 + 3);
  }
  std::string img = Image();
  EXPECT_GE(Word(img, 1, 0), 2);
}

TEST_F(HbamTest, DeletingAGroupOfThreeLeavesKeepsTheLastStartingAtTheFollowingMember) {
  Create();
  hbPut(kDbHandle, P({4}), std::string(250, 'a'));
  // (5) runs from block 2 over a whole block into a third one.
  for (int i = 0; i < 6; ++i) hbPut(kDbHandle, P({5, 10 + i}), std::string(150, char('0' + i)));
  hbPut(kDbHandle, P({6}), "tail");
  std::string img = Image();
  ASSERT_GE(Word(img, 1, 4), 4);
  hbDelete(kDbHandle, P({5}));
  img = Image();
  ExpectSound();
  // Whatever block now follows (4) starts with (6), or (4) and (6) share one.
  EXPECT_EQ(Get(kDbHandle, P({6})), "tail");
  EXPECT_EQ(Get(kDbHandle, P({4})), std::string(250, 'a'));
  EXPECT_NE(Word(img, 1, 2), 0);
}

// ---- handles ------------------------------------------------------------------

TEST_F(HbamTest, GroupHandlesSurviveSplitsAndGrowthIntoTheIndex) {
  Create();
  hbMakeGroup(kDbHandle, Afresh(P({5})), 21);
  hbMakeGroup(kDbHandle, Afresh(P({6})), 22);
  hbPut(22, P({1}), "one");
  hbPut(22, P({3}), "three");
  std::string v;
  ASSERT_TRUE(hbGet(22, P({1}), 255, v));  // current entry (6)(1)
  for (int i = 0; i < 800; ++i) hbPut(21, RecordKey(i), std::string(50, 's'));
  std::string key, value;
  // Handle 22 still stands on (6)(1).
  ASSERT_TRUE(hbNext(22, 63, key, 255, value));
  EXPECT_EQ(key, P({3}));
  EXPECT_EQ(value, "three");
  // Handle 21 reads its grown group from the start.
  hbRewind(21);
  int count = 0;
  while (hbNextKey(21, 63, key)) ++count;
  EXPECT_EQ(count, 800);
  // A same-length overwrite through the other handle moves nothing.
  ASSERT_TRUE(hbGet(21, RecordKey(400), 255, v));
  hbPut(kDbHandle, P({5}) + RecordKey(401), std::string(50, 't'));
  ASSERT_TRUE(hbNext(21, 63, key, 255, value));
  EXPECT_EQ(key, RecordKey(401));
  EXPECT_EQ(value, std::string(50, 't'));
  // Deleting the current entry through another handle leaves the position.
  hbDelete(kDbHandle, P({5}) + RecordKey(401));
  ASSERT_TRUE(hbNext(21, 63, key, 255, value));
  EXPECT_EQ(key, RecordKey(402));
  ExpectSound();
}

// A handle's search may start from where it stands. An entry put by another
// handle in front of a block's first real entry goes to the end of the
// previous block and leaves the block unchanged; a handle standing at that
// first entry must still find it, and a series of puts and deletes in order
// through one handle reads back through another.
TEST_F(HbamTest, SearchesFromAHandlesPlaceSeeWhatOtherHandlesPut) {
  Create();
  hbMakeGroup(kDbHandle, Afresh(P({9})), 21);
  hbDupHandle(21, 22);
  for (int k = 5; k <= 60; k += 5) hbPut(21, P({k}), std::string(140, char('a' + k / 5)));
  std::string img = Image();
  int k = 0;
  for (int n = 3; n * 512 <= int(img.size()) && !k; ++n) {
    if (Word(img, n, 0) != 0) continue;
    int first = Word(img, n, 6);
    std::string area = Area(img, n);
    if (first <= int(area.size()) && uint8_t(area[size_t(first - 1)]) > 0x45 &&
        uint8_t(area[size_t(first - 1)]) < 0x80)
      k = uint8_t(area[size_t(first - 1)]) - 0x40;
  }
  ASSERT_GT(k, 5) << "no leaf block begins with a member";
  std::string v;
  // Handle 22 stands at the insertion point of k - 2: the block's first entry.
  EXPECT_FALSE(hbGet(22, P({k - 2}), 255, v));
  hbPut(21, P({k - 1}), "v");
  EXPECT_TRUE(hbGet(22, P({k - 1}), 255, v));
  EXPECT_EQ(v, "v");
  // In order through one handle, read back through the other.
  for (int j = 1; j <= 60; ++j)
    if (j % 5) hbPut(21, P({j}), std::string(size_t(j), 'p'));
  for (int j = 2; j <= 60; j += 2) hbDelete(21, P({j}));
  for (int j = 1; j <= 60; ++j) {
    bool there = hbGet(22, P({j}), 255, v);
    EXPECT_EQ(there, j % 2 == 1) << j;
    if (there) {
      EXPECT_EQ(v, j % 5 ? std::string(size_t(j), 'p') : std::string(140, char('a' + j / 5)));
    }
  }
  ExpectSound();
}

TEST_F(HbamTest, GetNextPrevAtTheEdges) {
  Create();
  hbMakeGroup(kDbHandle, Afresh(P({5})), 21);
  for (int k : {2, 4, 6}) hbPut(21, P({k}), std::string(1, char('0' + k)));
  std::string v, key;
  EXPECT_FALSE(hbGet(21, P({5}), 255, v));
  ASSERT_TRUE(hbNext(21, 63, key, 255, v));  // the first member after the missing key
  EXPECT_EQ(key, P({6}));
  EXPECT_FALSE(hbNext(21, 63, key, 255, v));  // at the end: false, handle kept
  EXPECT_FALSE(hbNext(21, 63, key, 255, v));
  ASSERT_TRUE(hbPrev(21, 63, key, 255, v));
  EXPECT_EQ(key, P({4}));
  ASSERT_TRUE(hbPrev(21, 63, key, 255, v));
  EXPECT_EQ(key, P({2}));
  EXPECT_FALSE(hbPrev(21, 63, key, 255, v));
  hbRewind(21);
  ASSERT_TRUE(hbNext(21, 63, key, 255, v));
  EXPECT_EQ(key, P({2}));
  hbSeekEnd(21);
  ASSERT_TRUE(hbPrev(21, 63, key, 255, v));
  EXPECT_EQ(key, P({6}));
  // Empty value over a group leaves it; another length replaces it; the
  // 0 byte makes it afresh.
  hbPut(21, P({4, 1}), "inner");
  hbPutEmpty(21, P({4}));
  EXPECT_EQ(Get(21, P({4, 1})), "inner");
  hbPutEmpty(21, Afresh(P({4})));
  EXPECT_FALSE(hbExists(21, P({4, 1})));
  EXPECT_TRUE(hbExists(21, P({4})));
  hbPut(21, P({4}), "plain");
  EXPECT_EQ(Get(21, P({4})), "plain");
  // A path through a value: the value makes way for the group.
  hbPut(21, P({4, 9}), "deeper");
  EXPECT_EQ(Get(21, P({4, 9})), "deeper");
  uint8_t kind = 0;
  EXPECT_TRUE(hbGet(21, P({4}), 255, v, &kind));
  EXPECT_EQ(kind, kKindGroup);
  // hbMakeGroup without the 0 byte opens an existing group as it is and
  // makes a missing one.
  hbMakeGroup(21, P({4}), 22);
  EXPECT_EQ(Get(22, P({9})), "deeper");
  hbMakeGroup(21, P({8}), 23);
  hbPut(23, P({1}), "new");
  EXPECT_EQ(Get(21, P({8, 1})), "new");
  ExpectSound();
}

// A handle brought back to a mark stands where the marked handle stood,
// whatever split, merged or deleted under it since: on its entry while that
// is there, otherwise at its insertion point.
TEST_F(HbamTest, HandleAtAMarkStandsOnItsEntryThroughSplitsAndDeletes) {
  // Members (5)(k) for even k, 100 bytes each: a group over many blocks.
  // Two-byte keys (k)(j) sort between k and k + 1.
  auto between = [](int k, int j) { return Comp(std::string{char(k), char(j)}); };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool onEntry;          // hbCurrent finds the marked entry
    std::string value;     // its value then
    std::string nextKey;   // what hbNext gives from there
  };
  const std::string v100(100, 'm');
  const Case cases[] = {
      {"nothing changed", [] {}, true, v100, P({62})},
      {"entries put far in front of it split other blocks",
       [&] { for (int j = 1; j <= 30; ++j) hbPut(21, between(10, j), std::string(120, 'a')); },
       true, v100, P({62})},
      {"entries put right in front of it split its block",
       [&] { for (int j = 1; j <= 30; ++j) hbPut(21, between(58, j), std::string(120, 'b')); },
       true, v100, P({62})},
      {"entries put right after it split its block",
       [&] { for (int j = 1; j <= 30; ++j) hbPut(21, between(60, j), std::string(120, 'c')); },
       true, v100, between(60, 1)},
      {"its own value grown",
       [&] { hbPut(21, P({60}), std::string(200, 'g')); }, true, std::string(200, 'g'), P({62})},
      {"every member before it deleted, blocks freed",
       [&] { for (int k = 2; k < 60; k += 2) hbDelete(21, P({k})); }, true, v100, P({62})},
      {"the members after it deleted",
       [&] { for (int k = 62; k < 90; k += 2) hbDelete(21, P({k})); }, true, v100, P({90})},
      {"its entry deleted", [&] { hbDelete(21, P({60})); }, false, "", P({62})},
      {"its entry and its neighbours deleted",
       [&] { for (int k = 50; k <= 70; k += 2) hbDelete(21, P({k})); }, false, "", P({72})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(file_.c_str());
    Create();
    hbMakeGroup(kDbHandle, Afresh(P({5})), 21);
    for (int k = 2; k <= 120; k += 2) hbPut(21, P({k}), v100);
    std::string v, key;
    ASSERT_TRUE(hbGet(21, P({60}), 255, v));
    HandleMark mark;
    hbMarkHandle(21, mark);
    ASSERT_FALSE(mark.Empty());
    c.change();
    ASSERT_TRUE(hbOpenAtMark(kDbHandle, mark, 22));
    uint8_t kind = kKindGroup;
    EXPECT_EQ(hbCurrent(22, 63, key, 255, v, &kind), c.onEntry);
    if (c.onEntry) {
      EXPECT_EQ(key, P({60}));
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(kind, kKindValue);
    }
    ASSERT_TRUE(hbNextKey(22, 63, key));
    EXPECT_EQ(key, c.nextKey);
    // A mark is of its own file only.
    file2_ = file_ + "2";
    unlink(file2_.c_str());
    ASSERT_TRUE(hbCreate(file2_, 3));
    EXPECT_FALSE(hbOpenAtMark(3, mark, 23));
    EXPECT_FALSE(hbInUse(23));
    hbClose(3);
    unlink(file2_.c_str());
    ExpectSound();
    hbClose(22);
    hbClose(21);
    hbClose(kDbHandle);
  }
}

// hbGetAhead from a handle standing on a group gives what hbGet gives and
// leaves the handle where hbGet leaves it, for members near the group's
// begin, past nested groups, in the next block and further on, and for
// members that are not there.
TEST_F(HbamTest, GetAheadAgreesWithGetFromTheGroupsBegin) {
  Create();
  // Group (5)(g) for g = 1 .. 6 with members (k) for k = 10, 20, .. 200: a
  // value, or for every third one a group of k / 10 entries of 40 bytes, so
  // that each group runs over several blocks.
  for (int g = 1; g <= 6; ++g)
    for (int k = 10; k <= 200; k += 10) {
      if (k % 30) hbPut(kDbHandle, P({5, g, k}), std::string(size_t(k / 4), char('a' + g)));
      else
        for (int j = 1; j <= k / 10; ++j) hbPut(kDbHandle, P({5, g, k, j}), std::string(40, 'n'));
    }
  hbMakeGroup(kDbHandle, P({5}), 21);
  hbDupHandle(21, 22);
  for (int g : {1, 3, 6})
    for (int k : {10, 15, 20, 30, 35, 40, 60, 90, 150, 200, 201, 255}) {
      SCOPED_TRACE("group " + std::to_string(g) + ", member " + std::to_string(k));
      std::string v1, v2, k1, k2;
      uint8_t kind1 = 9, kind2 = 9;
      ASSERT_TRUE(hbGet(21, P({g}), 255, v1));  // on the group's begin
      bool got1 = hbGetAhead(21, P({g, k}), 255, v1, &kind1);
      bool got2 = hbGet(22, P({g, k}), 255, v2, &kind2);
      EXPECT_EQ(got1, got2);
      EXPECT_EQ(v1, v2);
      EXPECT_EQ(kind1, kind2);
      bool next1 = hbNextKey(21, 63, k1), next2 = hbNextKey(22, 63, k2);
      EXPECT_EQ(next1, next2);
      EXPECT_EQ(k1, k2);
    }
  // From a handle that stands on no group it is hbGet.
  std::string v;
  ASSERT_TRUE(hbGet(21, P({2, 10}), 255, v));
  EXPECT_TRUE(hbGetAhead(21, P({4, 20}), 255, v));
  EXPECT_EQ(v, std::string(5, 'e'));
}

// ---- full disk, small cache, damage ------------------------------------------------

TEST_F(HbamTest, FullDiskCompressesTheLeavesAndCarriesOn) {
  Create();
  for (int i = 0; i < 400; ++i) hbPut(kDbHandle, P({5}) + RecordKey(i), std::string(60, 'f'));
  // Thin the leaves out, then use up the free list.
  for (int i = 0; i < 400; ++i)
    if (i % 8) hbDelete(kDbHandle, P({5}) + RecordKey(i));
  int k = 0;
  while (Word(Image(), 1, 2) != 0) hbPut(kDbHandle, P({6}) + RecordKey(k++), std::string(200, 'n'));
  cacheSetBlockLimit(uint32_t(Word(Image(), 1, 4)));
  while (!ui_.Saw(Event::DiskFull) && k < 100) {
    hbPut(kDbHandle, P({6}) + RecordKey(k++), std::string(200, 'n'));
  }
  EXPECT_TRUE(ui_.Saw(Event::DiskFull));
  ExpectSound();
  for (int i = 0; i < 400; i += 8)
    EXPECT_EQ(Get(kDbHandle, P({5}) + RecordKey(i)), std::string(60, 'f'));
  for (int i = 0; i < k; ++i)
    EXPECT_EQ(Get(kDbHandle, P({6}) + RecordKey(i)), std::string(200, 'n'));
}

TEST_F(HbamTest, FullDiskThatCannotBeCompressedAbandonsTheOperationUnchanged) {
  Create();
  for (int i = 0; i < 100; ++i) hbPut(kDbHandle, P({5}) + RecordKey(i), std::string(100, 'f'));
  std::string before = Image();
  cacheSetBlockLimit(uint32_t(Word(before, 1, 4)));
  bool done = true;
  int tries = 0;
  // Puts until one needs a new block.
  while (done && tries++ < 50) {
    done = WithCatchPoint(
        [&] { hbPut(kDbHandle, P({6}) + RecordKey(tries), std::string(250, 'x')); });
  }
  EXPECT_FALSE(done);
  EXPECT_TRUE(ui_.Saw(Event::NotCompressed));
  ExpectSound();
  EXPECT_FALSE(hbExists(kDbHandle, P({6}) + RecordKey(tries)));
}

// An operation undone after a full disk puts back what earlier operations
// changed in the cache and had not yet written: those blocks must still be
// written later.
TEST_F(HbamTest, UndoneOperationKeepsEarlierChangesNotYetWritten) {
  Create();
  hbFlushAll();
  for (int i = 0; i < 100; ++i) hbPut(kDbHandle, P({5}) + RecordKey(i), std::string(100, 'f'));
  // Every block of the file is on disk (new blocks are written when they are
  // added), so its length is the block limit.
  cacheSetBlockLimit(uint32_t(std::ifstream(file_, std::ios::binary | std::ios::ate).tellg() / 512));
  int k = 0;
  while (!ui_.Saw(Event::NotCompressed) && k < 200)
    WithCatchPoint([&] { hbPut(kDbHandle, P({6}) + RecordKey(k++), std::string(200, 'n')); });
  ASSERT_TRUE(ui_.Saw(Event::NotCompressed));
  cacheSetBlockLimit(kMaxBlockNo);
  Reopen();
  ExpectSound();
  EXPECT_TRUE(WithCatchPoint([&] {
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Get(kDbHandle, P({5}) + RecordKey(i)), std::string(100, 'f')) << i;
  }));
}

TEST_F(HbamTest, EntryTooLargeForItsContextIsAnInternalErrorAndUndone) {
  Create();
  // Three nested groups with 63-byte keys: a context prefix of 192 bytes,
  // too long for a 317-byte entry beside it.
  std::string path;
  for (int i = 0; i < 3; ++i) path += Comp(std::string(63, char('A' + i)));
  hbPut(kDbHandle, P({1}), std::string(255, 'a'));
  hbPut(kDbHandle, path + Comp("k"), "small");
  std::string before = Image();
  bool done = WithCatchPoint([&] {
    for (int i = 0; i < 4; ++i) hbPut(kDbHandle, path + Comp(std::string(60, char('a' + i))), std::string(255, 'v'));
  });
  EXPECT_FALSE(done);
  EXPECT_TRUE(ui_.Saw(Event::InternalError));
  ExpectSound();
  EXPECT_EQ(Get(kDbHandle, path + Comp("k")), "small");
}

TEST_F(HbamTest, IdleFlushStopsAtAWaitingKey) {
  Create();
  hbFlushAll();
  hbPut(kDbHandle, P({4}), "idle");
  auto onDisk = [&] {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return Area(ss.str(), 2).find("idle") != std::string::npos;
  };
  ui_.keyWaiting = true;
  bool keyWaiting = false;
  hbIdleFlush(keyWaiting);
  EXPECT_TRUE(keyWaiting);
  EXPECT_FALSE(onDisk());
  ui_.keyWaiting = false;
  hbIdleFlush(keyWaiting);
  EXPECT_FALSE(keyWaiting);
  EXPECT_TRUE(onDisk());
}

// What a commit has left to write: changed buffers count until they are
// written, whether by a flush, a commit or a buffer given to another block.
TEST_F(HbamTest, DirtyAtLeastCountsTheBuffersNotYetWritten) {
  Create();
  hbCommit();
  EXPECT_FALSE(hbDirtyAtLeast(1));
  for (int i = 0; i < 300; ++i) hbPut(kDbHandle, P({5}) + RecordKey(i), std::string(80, 'd'));
  // 300 entries of 83 bytes fill about fifty leaves.
  EXPECT_TRUE(hbDirtyAtLeast(40));
  EXPECT_FALSE(hbDirtyAtLeast(200));
  hbFlushAll();
  EXPECT_FALSE(hbDirtyAtLeast(1));
  hbPut(kDbHandle, P({5}) + RecordKey(7), std::string(80, 'e'));
  EXPECT_TRUE(hbDirtyAtLeast(1));
  hbCommit();
  EXPECT_FALSE(hbDirtyAtLeast(1));

  // A small cache writes buffers back to reuse them: never more dirty than
  // there are buffers, and asking past the list of changed ones drops them.
  hbClose(kDbHandle);
  setenv("CORVELLA_BUFFERS", "16", 1);
  ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
  ASSERT_TRUE(hbOpen(file_, kDbHandle));
  for (int i = 0; i < 300; ++i) {
    hbPut(kDbHandle, P({5}) + RecordKey(i) + P({1}), std::string(60, 'f'));
    ASSERT_FALSE(hbDirtyAtLeast(17)) << i;
  }
  EXPECT_TRUE(hbDirtyAtLeast(1));
  hbCommit();
  EXPECT_FALSE(hbDirtyAtLeast(1));
  ExpectSound();
}

TEST_F(HbamTest, ElevenBuffersAreEnoughAndTenAreNot) {
  hbClose(kDbHandle);
  setenv("CORVELLA_BUFFERS", "10", 1);
  EXPECT_FALSE(WithCatchPoint([] { hbInit(); }));
  EXPECT_TRUE(ui_.Saw(Event::OutOfMemory));
  setenv("CORVELLA_BUFFERS", "11", 1);
  ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
  EXPECT_EQ(cacheBufferCount(), 11);
  Create();
  std::map<int, std::string> model;
  for (int i = 0; i < 2000; ++i) {
    int k = (i * 7919) % 1500;
    if (i % 5 == 4) {
      hbDelete(kDbHandle, P({5}) + RecordKey(k) + P({1}));
      model.erase(k);
    } else {
      std::string v(size_t(20 + i % 200), char('a' + i % 26));
      hbPut(kDbHandle, P({5}) + RecordKey(k) + P({1}), v);
      model[k] = v;
    }
  }
  ExpectSound();
  Reopen();
  hbOpenGroup(kDbHandle, P({5}), 21);
  std::string key, value;
  auto it = model.begin();
  while (hbNextKey(21, 63, key)) {
    ASSERT_NE(it, model.end());
    EXPECT_EQ(key, RecordKey(it->first));
    ++it;
  }
  EXPECT_EQ(it, model.end());
}

TEST_F(HbamTest, DamagedFilesEndInTheWarning) {
  Create();
  for (int i = 0; i < 300; ++i) hbPut(kDbHandle, P({5}) + RecordKey(i), std::string(80, 'd'));
  std::string img = Image();
  hbClose(kDbHandle);
  int last = Word(img, 1, 4);
  struct Damage {
    const char* what;
    long offset;
    std::string bytes;
  };
  const std::vector<Damage> cases = {
      {"leaf usedLen past the area", 512 * 2 + 8, "\xFF\x01"s},
      {"index child beyond the file", 10 + 2, "\xFF\x7F"s},
      {"index child zero", 10 + 2, "\x00\x00"s},
      {"index child names the index block itself", 10 + 2, "\x01\x00"s},
      {"leaf chain cycle", 512 * 2 + 4, "\x02\x00"s},
      {"garbage leaf", 512 * 3, std::string(512, '\xC3')},
      {"index level gone", 0, "\x00\x00"s},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::ofstream(file_, std::ios::binary).write(img.data(), long(img.size()));
    Patch(d.offset, d.bytes);
    ui_.events.clear();
    bool opened = hbOpen(file_, kDbHandle);
    if (!opened) continue;  // refused at the open checks
    bool ok = true;
    for (int i = 0; i < 300 && ok; i += 7)
      ok = WithCatchPoint([&] { hbExists(kDbHandle, P({5}) + RecordKey(i)); }) &&
           WithCatchPoint([&] {
             std::string k;
             hbGet(kDbHandle, P({5}) + RecordKey(i), 255, k);
             while (hbNextKey(kDbHandle, 63, k)) {
             }
           });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ui_.Saw(Event::Damaged));
    WithCatchPoint([] { hbClose(kDbHandle); });
  }
  (void)last;
}

// ---- scanning a group's members in one pass ----------------------------------

// What hbScanMembers should report for each member: a model of group (5)
// whose members are record groups of one-byte keys (1..6), some holding
// key (3) as a value, a bare key or a group of lines, and a few plain values.
struct ScannedMember {
  uint8_t kind;
  bool found;
  uint8_t valueKind;
  std::string value;
  bool operator==(const ScannedMember&) const = default;
};
using ScanModel = std::map<std::string, ScannedMember>;

ScanModel Scan(Handle h, const std::string& path, const std::string& member, bool* ok = nullptr,
               const std::string& from = {}) {
  ScanModel got;
  std::string lastKey;
  bool r = hbScanMembers(h, path, member + P({9}), [&](const MemberScan& m) {
    // (9) is in no record.
    EXPECT_EQ(m.parts.size(), member.empty() ? 1u : 2u);
    EXPECT_FALSE(m.parts.back().found);
    EXPECT_LT(lastKey, std::string(m.key)) << "out of key order";
    lastKey = m.key;
    ScannedMember s{m.kind, false, kKindValue, {}};
    if (!m.parts.empty()) s = {m.kind, m.parts[0].found, m.parts[0].kind, m.parts[0].value};
    if (member.empty()) s.found = false;
    EXPECT_TRUE(got.emplace(std::string(m.key), s).second);
    return true;
  }, from);
  if (ok) *ok = r;
  return got;
}

TEST_F(HbamTest, ScanMembersMatchesAModelThroughSplitsAndDeletes) {
  Create();
  std::mt19937 rng(32);
  ScanModel model;
  auto putRecord = [&](int i) {
    const std::string rec = P({5}) + RecordKey(i);
    hbDelete(kDbHandle, rec);
    ScannedMember m{kKindGroup, false, kKindValue, {}};
    if (rng() % 9 == 0) {  // a plain value among the records
      std::string v(1 + rng() % 40, 'p');
      hbPut(kDbHandle, rec, v);
      model[RecordKey(i)] = {kKindValue, false, kKindValue, {}};
      return;
    }
    for (int f = 1; f <= 6; ++f) {
      if (rng() % 3 == 0) continue;
      const std::string fp = rec + P({f});
      const int shape = int(rng() % 8);
      if (f == 3 && shape == 0) {
        hbPutEmpty(kDbHandle, fp);
        m.found = true;
        m.valueKind = kKindBareKey;
      } else if (shape == 1) {
        hbPutEmpty(kDbHandle, Afresh(fp));
        for (int line = 1; line <= 3; ++line)
          hbPut(kDbHandle, fp + P({line}), std::string(60, char('k' + line)));
        if (f == 3) m.found = true, m.valueKind = kKindGroup;
      } else {
        std::string v = std::to_string(rng() % 100000) + std::string(rng() % 50, 'v');
        hbPut(kDbHandle, fp, v);
        if (f == 3) m.found = true, m.valueKind = kKindValue, m.value = v;
      }
    }
    if (!hbExists(kDbHandle, rec)) hbPutEmpty(kDbHandle, Afresh(rec));
    model[RecordKey(i)] = m;
  };
  // Records in key order, then rewritten and removed all over: splits and
  // merges under the scan's path.
  for (int i = 0; i < 600; ++i) putRecord(i);
  EXPECT_EQ(Scan(kDbHandle, P({5}), P({3})), model);
  for (int round = 0; round < 300; ++round) {
    int i = int(rng() % 700);
    if (rng() % 3 == 0) {
      hbDelete(kDbHandle, P({5}) + RecordKey(i));
      model.erase(RecordKey(i));
    } else {
      putRecord(i);
    }
  }
  ExpectSound();
  EXPECT_EQ(Scan(kDbHandle, P({5}), P({3})), model);
  // From a member on, one that is there and one that is not.
  for (int from : {350, 351, 699, 0}) {
    ScanModel tail(model.lower_bound(RecordKey(from)), model.end());
    EXPECT_EQ(Scan(kDbHandle, P({5}), P({3}), nullptr, RecordKey(from)), tail) << from;
  }
  EXPECT_TRUE(Scan(kDbHandle, P({5}), P({3}), nullptr, Comp("\xFF\xFF")).empty());
  // Without a key to look for: the members alone.
  ScanModel bare = Scan(kDbHandle, P({5}), {});
  ASSERT_EQ(bare.size(), model.size());
  for (const auto& [k, m] : bare) EXPECT_FALSE(m.found) << k;
  // Through a group handle, and from the file after a reopen.
  Reopen();
  Handle g = 30;
  hbOpenGroup(kDbHandle, P({5}), g);
  EXPECT_EQ(Scan(g, {}, P({3})).size(), 0u);  // an empty path names no group
  hbClose(g);
  EXPECT_EQ(Scan(kDbHandle, P({5}), P({3})), model);
  // No group: false, nothing visited.
  bool ok = true;
  EXPECT_TRUE(Scan(kDbHandle, P({6}), P({3}), &ok).empty());
  EXPECT_FALSE(ok);
  hbPut(kDbHandle, P({6}), "value");
  EXPECT_TRUE(Scan(kDbHandle, P({6}), P({3}), &ok).empty());
  EXPECT_FALSE(ok);
  // The visit stops the scan.
  int visits = 0;
  EXPECT_TRUE(hbScanMembers(kDbHandle, P({5}), P({3}), [&](const MemberScan&) {
    return ++visits < 5;
  }));
  EXPECT_EQ(visits, 5);
}

TEST_F(HbamTest, ScanOverADamagedLeafIsTheDamagedReport) {
  Create();
  for (int i = 0; i < 300; ++i) hbPut(kDbHandle, P({5}) + RecordKey(i) + P({3}), std::string(80, 'd'));
  std::string img = Image();
  hbClose(kDbHandle);
  const std::vector<std::pair<const char*, std::pair<long, std::string>>> cases = {
      {"leaf usedLen past the area", {512 * 2 + 8, "\xFF\x01"s}},
      {"leaf chain cycle", {512 * 2 + 4, "\x02\x00"s}},
      {"garbage leaf", {512 * 3, std::string(512, '\xC3')}},
      {"leaf chain ends early", {512 * 4 + 4, "\x00\x00"s}},
  };
  for (const auto& [what, patch] : cases) {
    SCOPED_TRACE(what);
    std::ofstream(file_, std::ios::binary).write(img.data(), long(img.size()));
    Patch(patch.first, patch.second);
    ui_.events.clear();
    if (!hbOpen(file_, kDbHandle)) continue;  // refused at the open checks
    size_t seen = 0;
    bool ok = true, returned = WithCatchPoint([&] { seen = Scan(kDbHandle, P({5}), P({3}), &ok).size(); });
    EXPECT_TRUE(!returned || !ok);
    EXPECT_LT(seen, 300u);
    EXPECT_TRUE(ui_.Saw(Event::Damaged));
    WithCatchPoint([] { hbClose(kDbHandle); });
  }
}

}  // namespace
