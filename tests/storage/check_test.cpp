// The integrity check and the dump on hand-built file images: the sound images
// pass, each seeded corruption is reported, hostile images end quickly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "storage/hbcheck.h"

namespace {

using namespace std::string_literals;

// Builds small database files in memory, block by block, and runs the checker and the dump over
// them. A test takes a list of BlockShape from Fresh, Rich or ThreeLevels, may damage it, and has
// Image turn it into bytes for CheckImage or DumpImage. The sound lists must give no problems; a
// damaged one must give a list containing an expected message. Blocks are numbered from 1 in the
// file and from 0 in the vector, so b[2] is block 3.
struct BlockShape {
  // In block 1, prev and next hold freeHead and lastBlock; in a free block, prev links to the next
  // free one. firstPos counts from 1 and gives the first entry after the context prefix, so a
  // prefix of four bytes means 5.
  uint16_t level = 0, prev = 0, next = 0, firstPos = 1;
  std::string area;
  int usedLen = -1;  // -1: the area's length
};

// Lays the blocks out at 512 bytes each: five header words, then the area at offset 10. Nothing is
// validated here, so a test can write a header that contradicts its area.
std::string Image(const std::vector<BlockShape>& blocks) {
  std::string img(blocks.size() * 512, '\0');
  for (size_t i = 0; i < blocks.size(); ++i) {
    const BlockShape& b = blocks[i];
    char* p = img.data() + i * 512;
    // Stores the low byte first: 503 (0x1F7) becomes F7 01.
    auto word = [p](int off, unsigned v) {
      p[off] = char(v & 0xFF);
      p[off + 1] = char(v >> 8);
    };
    word(0, b.level);
    word(2, b.prev);
    word(4, b.next);
    word(6, b.firstPos);
    // Following the area's length by default keeps usedLen right when a case lengthens or shortens
    // the area.
    word(8, b.usedLen < 0 ? unsigned(b.area.size()) : unsigned(b.usedLen));
    // The copy stops at 502 bytes, the room left after the header, so a long area cannot spill
    // into the next block.
    b.area.copy(p + 10, std::min<size_t>(b.area.size(), 502));
  }
  return img;
}

// The s suffix is needed because the first byte is zero; as a plain C string this would be empty.
// The whole entry is 15 bytes: two bytes, then 13 characters.
const std::string kSig = "\x00\x0D" "HBAM1205DEC84"s;

// The file right after creation.
std::vector<BlockShape> Fresh() {
  // An index block at level 1 with freeHead 0 and lastBlock 2, whose single entry points to the
  // leaf, block 2.
  return {{1, 0, 2, 1, "\x00\x02\x02\x00\xC0"s}, {0, 0, 0, 1, kSig + "\xC0"s}};
}

// Two levels, three leaves and one free block. The leaves hold
//   ()=signature, (5)/(1)/{(01)=Smith, (80 81)=12}, (5)/(2)/ empty, (06) bare, (zz)=q
// and split inside (5)(1) and just before the group end of (5)(2).
std::vector<BlockShape> Rich() {
  // Block 4 starts with the group end of (5)(2), not with a key, so its index path is closed with
  // (FF FF). Blocks 3 and 4 repeat the two groups open at their start as a four-byte prefix, hence
  // firstPos 5.
  return {
      // root: ()->2, (5)(1)(80 81)->3, (5)(2)(FF FF)->4; freeHead 5, lastBlock 5
      {1, 5, 5, 1,
       "\x00\x02\x02\x00"
       "\xC1\x05\xC1\x01\x02\x80\x81\x02\x03\x00\xC0"
       "\xC1\x02\x02\xFF\xFF\x02\x04\x00\xC0\xC0"
       "\xC0"s},
      {0, 0, 3, 1, kSig + "\xC1\x05\xC1\x01\x41\x05Smith"s},
      {0, 2, 4, 5, "\xC1\x05\xC1\x01\x02\x80\x81\x02" "12\xC0\xC1\x02"s},
      {0, 3, 0, 5, "\xC1\x05\xC1\x02\xC0\xC0\x81\x06\x02zz\x01q\xC0"s},
      {0, 0, 0, 1, ""},  // free, end of the free list
  };
}

// Rich() with one more level: block 1 at level 2 over the index blocks 6 and
// 7; block 7 begins inside (5) and is indexed under (5)(2)(0).
std::vector<BlockShape> ThreeLevels() {
  std::vector<BlockShape> b = Rich();
  // lastBlock rises to 7 for the two blocks appended below, while freeHead stays 5.
  b[0] = {2, 5, 7, 1, "\x00\x02\x06\x00\xC1\x05\xC1\x02\x40\x02\x07\x00\xC0\xC0\xC0"s};
  b.push_back({1, 0, 7, 1, "\x00\x02\x02\x00\xC1\x05\xC1\x01\x02\x80\x81\x02\x03\x00\xC0"s});
  // Block 6 leaves (5) open, so this block repeats that one group as a two-byte prefix and its
  // first entry is at position 3.
  b.push_back({1, 6, 0, 3, "\xC1\x05\xC1\x02\x02\xFF\xFF\x02\x04\x00\xC0\xC0\xC0"s});
  return b;
}

// Replaces the only occurrence of `from` in a block's area.
void Replace(BlockShape& b, const std::string& from, const std::string& to) {
  // A failed ASSERT leaves only this helper, not the test that called it, so callers that depend
  // on the edit must look at HasFatalFailure.
  size_t at = b.area.find(from);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(b.area.find(from, at + 1), std::string::npos);
  b.area.replace(at, from.size(), to);
}

// One problem per line; a list without problems gives "", so comparing with "" prints the problems
// on failure.
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

TEST(CheckTest, SoundImagesPass) {
  std::string fresh = Image(Fresh());
  ASSERT_EQ(fresh.size(), 1024u);
  EXPECT_EQ(Joined(CheckImage(fresh)), "");
  EXPECT_EQ(Joined(CheckImage(Image(Rich()))), "");
  EXPECT_EQ(Joined(CheckImage(Image(ThreeLevels()))), "");
  // An index block's context prefix is checked as a leaf's is.
  std::vector<BlockShape> wrong = ThreeLevels();
  Replace(wrong[6], "\xC1\x05\xC1\x02"s, "\xC1\x06\xC1\x02"s);
  EXPECT_NE(Joined(CheckImage(Image(wrong))).find("block 7: context prefix (<06>) differs from the open groups (<05>)"),
            std::string::npos);

  // The same through a file, and the command's output.
  std::string path = testing::TempDir() + "check_fresh.db";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before CheckFile reads it.
  std::ofstream(path, std::ios::binary) << fresh;
  EXPECT_TRUE(CheckFile(path).empty());
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunCheckCommand(path), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ok\n");
  unlink(path.c_str());
  EXPECT_EQ(Joined(CheckFile(path)), "cannot read " + path + "\n");
}

struct Corruption {
  const char* name;
  // Edits a new copy of Rich() in place.
  std::function<void(std::vector<BlockShape>&)> apply;
  const char* expected;  // part of one reported problem
};

// The expected text only has to occur somewhere in the report, since one damaged byte may cause
// further problems.
TEST(CheckTest, SeededCorruptionsAreReported) {
  // Positions in messages count from 1. In "value past usedLen", 15 signature bytes and 4 group
  // bytes put the entry at pos 20; its value ends at 26, but usedLen says 24.
  const Corruption kCases[] = {
      {"wrong context prefix",
       [](auto& b) { Replace(b[2], "\xC1\x05\xC1\x01"s, "\xC1\x05\xC1\x03"s); },
       "block 3: context prefix (<05>)(<03>) differs from the open groups (<05>)(<01>)"},
      {"prefix longer than the open groups",
       [](auto& b) { b[3].area = "\xC1\x05\xC1\x02\xC1\x07\xC0\xC0\xC0\x81\x06\x02zz\x01q\xC0"s;
                     // Three groups make a six-byte prefix, so the first entry moves to position
                     // 7. The area has one more group end to match.
                     b[3].firstPos = 7; },
       "block 4: context prefix (<05>)(<02>)(<07>) differs"},
      {"prefix holds a value entry",
       [](auto& b) { Replace(b[2], "\xC1\x05\xC1\x01"s, "\xC1\x05\x41\x01"s); },
       "context prefix holds an entry that is not a group begin"},
      {"first block with a prefix", [](auto& b) { b[0].firstPos = 2; }, "expected 1"},
      {"keys out of order", [](auto& b) { Replace(b[3], "\x81\x06"s, "\x81\x04"s); },
       "key (<04>) sorts before the previous key (<05>) in the top level"},
      {"repeated key",
       [](auto& b) { Replace(b[2], "\x02\x80\x81\x02" "12"s, "\x41\x02" "12"s); },
       "key (<01>) repeats the previous key (<01>) in (<05>)(<01>)"},
      {"shorter key after longer",
       [](auto& b) { Replace(b[3], "\x02zz\x01q"s, "\x02zz\x01q\x01z\x01r"s); },
       "key (z) sorts before the previous key (zz) in the top level"},
      {"missing index entry",
       [](auto& b) { Replace(b[0], "\xC1\x02\x02\xFF\xFF\x02\x04\x00\xC0"s, ""); },
       "level 1: no index entry for block 4 (expected (<05>)(<02>)(<FF FF>))"},
      {"index entry with the wrong path",
       [](auto& b) { Replace(b[0], "\x02\x80\x81\x02\x03\x00"s, "\x02\x80\x80\x02\x03\x00"s); },
       "index entry for block 3 has path (<05>)(<01>)(<80 80>), expected (<05>)(<01>)(<80 81>)"},
      {"second index entry",
       [](auto& b) { Replace(b[0], "\xC0\xC0\xC0"s, "\x02\xFF\xFF\x02\x03\x00\xC0\xC0\xC0"s); },
       "is a second index entry for block 3"},
      {"index entry for a block outside the level",
       [](auto& b) { Replace(b[0], "\xC0\xC0\xC0"s, "\x02\xFF\xFF\x02\x05\x00\xC0\xC0\xC0"s); },
       "points to block 5, which is not a block of level 0"},
      {"index value not a block number",
       [](auto& b) { Replace(b[0], "\x02\xFF\xFF\x02\x04\x00"s, "\x02\xFF\xFF\x03\x04\x00\x00"s); },
       "index entry value has 3 bytes, expected 2"},
      {"bare key in an index level",
       [](auto& b) { Replace(b[0], "\xC0\xC0\xC0"s, "\x81\x07\xC0\xC0\xC0"s); },
       "bare key (<07>) in index level 1"},
      {"broken prev link", [](auto& b) { b[2].prev = 4; }, "block 3 has prevBlock 4, expected 2"},
      {"chain cycle", [](auto& b) { b[3].next = 3; }, "links to block 3, already in this level's chain (cycle)"},
      {"chain past the file", [](auto& b) { b[3].next = 9; }, "block 4 links to block 9, beyond the last block"},
      {"wrong level in chain", [](auto& b) { b[2].level = 1; }, "block 3 is in this level's chain but has level 1"},
      {"first leaf not block 2",
       [](auto& b) { Replace(b[0], "\x00\x02\x02\x00"s, "\x00\x02\x05\x00"s); b[4] = b[1]; b[4].next = 0;
                     // Block 5 was the only free block and is now a leaf, so freeHead has to be
                     // cleared with it.
                     b[0].prev = 0; },
       "the first leaf block is block 5, not block 2"},
      {"root at level 0", [](auto& b) { b[0].level = 0; }, "root must be an index block"},
      {"free-list cycle", [](auto& b) { b[4].prev = 5; }, "free block 5 links to block 5, already on the list (cycle)"},
      {"free block in use", [](auto& b) { b[0].prev = 4; }, "freeHead is block 4, which is in use at level 0"},
      {"free list past the file", [](auto& b) { b[4].prev = 70; }, "outside 2..5"},
      {"lost block", [](auto& b) { b[0].prev = 0; }, "1 block(s) neither in use nor free: 5"},
      {"bad lastBlock", [](auto& b) { b[0].next = 6; }, "lastBlock is 6 but the file has 5 blocks"},
      {"file shorter than lastBlock", [](auto& b) { b.pop_back(); b[0].prev = 0; }, "lastBlock is 5 but the file has 4 blocks"},
      {"wrong signature", [](auto& b) { Replace(b[1], "DEC84"s, "DEC85"s); }, "signature is \"HBAM1205DEC85\""},
      {"no signature",
       [](auto& b) { b[1].area.erase(0, kSig.size()); Replace(b[1], "\xC1\x05"s, "\x41\x01" "x\xC1\x05"s); },
       "the leaf level does not begin with the signature entry"},
      {"long form for a short key", [](auto& b) { Replace(b[3], "\x81\x06"s, "\x01\x06\x01x"s); },
       "key (<06>) written in long form, short form required"},
      {"empty value entry", [](auto& b) { Replace(b[3], "\x02zz\x01q"s, "\x02zz\x00"s); },
       "value entry with an empty value"},
      {"empty key inside the tree", [](auto& b) { Replace(b[3], "\x81\x06"s, "\x80"s); }, "empty key in the top level"},
      {"value past usedLen", [](auto& b) { b[1].usedLen = int(b[1].area.size()) - 2; },
       "block 2 pos 20: value runs past the used area"},
      {"usedLen too large", [](auto& b) { b[2].usedLen = 503; }, "block 3: usedLen 503 exceeds 502"},
      {"firstPos past usedLen", [](auto& b) { b[2].firstPos = 40; }, "block 3: firstPos 40 outside 1..14"},
      {"block with only its prefix", [](auto& b) { b[2].area.resize(4); }, "block 3: holds no entries"},
      {"entries after the top-level end", [](auto& b) { b[3].area += "\x41\x01x"s; },
       "entries after the group end of the top level"},
      {"top-level end missing", [](auto& b) { b[3].area.pop_back(); }, "the stream ends inside 1 open group(s)"},
      {"index level without its empty-key entry",
       [](auto& b) { Replace(b[0], "\x00\x02\x02\x00"s, "\x41\x02\x02\x00"s); },
       "level 1 does not begin with the empty-key index entry"},
  };
  for (const Corruption& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<BlockShape> blocks = Rich();
    c.apply(blocks);
    // Without this, a pattern that Replace did not find would leave the image sound and blame the
    // checker. It ends the whole test, not just the case.
    if (testing::Test::HasFatalFailure()) return;
    std::string problems = Joined(CheckImage(Image(blocks)));
    EXPECT_NE(problems.find(c.expected), std::string::npos) << problems;
  }
}

TEST(CheckTest, ShortOrOddFilesAreReported) {
  // Two blocks need 1024 bytes.
  EXPECT_EQ(Joined(CheckImage(std::string(600, '\0'))),
            "file is 600 bytes, shorter than two blocks\n");
  std::string img = Image(Fresh()) + "xyz";
  EXPECT_NE(Joined(CheckImage(img)).find("file length 1027 is not a whole number of blocks"),
            std::string::npos);
}

// Hostile images: every outcome is a list of problems, found quickly.
TEST(CheckTest, DamagedImagesEndInProblems) {
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string rich = Image(Rich());
  for (int round = 0; round < 3000; ++round) {
    // Starting again from the sound image keeps the damage to 1 to 6 writes a round.
    std::string img = rich;
    int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; ++i) img[rng() % img.size()] = char(rng());
    (void)CheckImage(img);
    // Neither result is compared: a round passes when the check and the dump both return.
    std::ostringstream out;
    DumpImage(img, out, {true});
  }
  // A long level whose blocks open groups without end, and a chain that
  // comes back to its own start.
  std::vector<BlockShape> deep = Fresh();
  // Matches the file built below: two blocks from Fresh and 148 appended, so lastBlock itself is
  // right.
  deep[0].next = 150;
  deep[1].area = kSig + std::string(250, '\0');
  // Overwrites the zero bytes after the 15-byte signature with 125 group begins, none of which is
  // closed.
  for (int i = 0; i < 125; ++i) deep[1].area.replace(15 + 2 * i, 2, "\xC1\x01"s);
  deep[1].next = 3;
  // Each block opens two more groups and links to the next; block 150 links back to block 2, which
  // closes the cycle.
  for (uint16_t n = 3; n <= 150; ++n)
    deep.push_back({0, uint16_t(n - 1), uint16_t(n == 150 ? 2 : n + 1), 1, "\xC1\x01\xC1\x01"s});
  std::vector<std::string> problems = CheckImage(Image(deep));
  EXPECT_FALSE(problems.empty());
  // The list must stay bounded however long the damaged chain is, and the cycle must still be
  // reported in it.
  EXPECT_LE(problems.size(), 201u);
  EXPECT_NE(Joined(problems).find("already in this level's chain (cycle)"), std::string::npos);
}

TEST(CheckTest, DumpShowsTheTree) {
  std::ostringstream out;
  DumpImage(Image(Rich()), out);
  // (5)(1) is split between blocks 2 and 3, yet its heading appears once: the plain dump joins the
  // leaves and leaves out the repeated prefix.
  EXPECT_EQ(out.str(),
            "() = HBAM1205DEC84\n"
            "(<05>)/\n"
            "  (<01>)/\n"
            "    (<01>) = Smith\n"
            "    (<80 81>) = 12\n"
            "  (<02>)/\n"
            "(<06>)\n"
            "(zz) = q\n");

  std::ostringstream all;
  DumpImage(Image(Rich()), all, {true});
  EXPECT_NE(all.str().find("== level 1\n-- block 1 (level 1, prev 5, next 5, firstPos 1, usedLen 26)\n"
                           "() -> 2\n(<05>)/\n  (<01>)/\n    (<80 81>) -> 3\n"),
            std::string::npos)
      << all.str();
  // usedLen 13 is the prefix of 4, the entry of 6, a group end of 1 and a group begin of 2. The
  // entry keeps the indent of its two open groups although the block starts here.
  EXPECT_NE(all.str().find("-- block 3 (level 0, prev 2, next 4, firstPos 5, usedLen 13)\n"
                           "    (<80 81>) = 12\n"),
            std::string::npos)
      << all.str();

  // With block 3 unreadable, the dump takes the open groups from block 4's own prefix. The two
  // group ends that follow bring (06) back to the top level, without indent.
  std::vector<BlockShape> damaged = Rich();
  damaged[2].usedLen = 503;
  std::ostringstream bad;
  DumpImage(Image(damaged), bad);
  EXPECT_NE(bad.str().find("!! block 3: bad header"), std::string::npos) << bad.str();
  EXPECT_NE(bad.str().find("!! resuming in block 4 inside (<05>)(<02>)\n(<06>)\n"), std::string::npos)
      << bad.str();

  // Neighbouring unprintable bytes share one pair of brackets, and a literal "<" is written as
  // <3C> so that it cannot be taken for the start of one.
  EXPECT_EQ(ShowBytes("a<b\x01\x02 c\x7F"s), "a<3C>b<01 02> c<7F>");
}

}  // namespace
