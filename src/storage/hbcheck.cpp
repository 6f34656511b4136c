// Integrity check and dump of a database file from its raw blocks.
#include "storage/hbcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/syncfile.h"
#include "storage/journal.h"
#include "storage/dbsubs.h"
#include "storage/entryhead.h"
#include "storage/keypath.h"

namespace {

// Checks and dumps a database file from its raw 512-byte blocks. A file is read whole into a
// string, wrapped in an Image that serves blocks by number, and Decode turns the bytes of a block
// into entries one at a time. The check walks each level from the root down to the leaves as one
// stream of entries running across a chain of blocks, then compares neighbouring levels, the free
// list and the blocks left over. The dump follows the same chains but prints what it finds and
// carries on after damage. Both take context prefixes as the place to restart after a bad block. A
// journal is not applied by the reading itself, so RollBackFirst has to run before it.
constexpr int kBlock = 512;
// The entry area is what a block has left after five header words: 512 - 10 = 502. Area positions
// count from 1, so position p is byte 9 + p of the block, and position 502 is its last byte, 511.
constexpr int kAreaLen = 502;
// Block numbers are stored in 16 bits, so no link can name a block above this one.
constexpr uint32_t kMaxBlocks = 65535;
// A context prefix of 502 bytes holds at most this many group begins.
constexpr size_t kMaxPrefixGroups = kAreaLen / 2;
constexpr std::string_view kSignature = "HBAM1205DEC84";

using Path = std::vector<std::string>;

// The file's bytes as numbered blocks.
struct Image {
  // Not owned: the string behind this view must outlive the Image and every entry key cut from it.
  std::string_view bytes;
  uint32_t nBlocks = 0;  // whole blocks present, at most kMaxBlocks

  // Blocks are numbered from 1, so block 2 starts at byte 512. There is no range check here: n
  // must lie in 1..nBlocks, which callers make sure of by testing links against their limit first.
  const uint8_t* Block(uint32_t n) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + size_t(n - 1) * kBlock;
  }
  // Words are stored low byte first: bytes 2C 01 give 300.
  uint16_t Word(uint32_t n, int offset) const {
    const uint8_t* b = Block(n);
    return uint16_t(b[offset] | (b[offset + 1] << 8));
  }
  uint16_t Level(uint32_t n) const { return Word(n, 0); }
  // In block 1 this word is not a link but the head of the free list, and in a free block it is
  // the link to the next free one.
  uint16_t Prev(uint32_t n) const { return Word(n, 2); }
  // In block 1 this word holds lastBlock, the number of the file's last block, which is why chain
  // walks must not follow it from there.
  uint16_t Next(uint32_t n) const { return Word(n, 4); }
  uint16_t FirstPos(uint32_t n) const { return Word(n, 6); }
  uint16_t UsedLen(uint32_t n) const { return Word(n, 8); }
};

// Short-key entries have no kind of their own: Decode reports them as Value with shortForm set, so
// that later code treats both forms alike.
enum class Kind { GroupEnd, GroupBegin, BareKey, Value };

// The one-byte keys of the short form, which the head byte holds.
constexpr char kShortKeys[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// One decoded entry. Positions are area positions counted from 1, not byte offsets in the block;
// valuePos and valueLen mean something only for Kind::Value.
struct Entry {
  Kind kind = Kind::GroupEnd;
  bool shortForm = false;
  // The key's bytes: in the image (or kShortKeys), which outlives the walk.
  std::string_view key;
  int pos = 0;        // position of the head
  int next = 0;       // position after the entry
  int valuePos = 0;   // first value byte
  int valueLen = 0;
};

// Decodes the entry at area position pos (1-based) of a block whose entries
// end at usedLen; false with a reason when it runs past usedLen.
bool Decode(const uint8_t* blk, int usedLen, int pos, Entry& e, std::string& why) {
  auto at = [blk](int p) { return blk[9 + p]; };
  if (pos < 1 || pos > usedLen) {
    why = "entry outside the used area";
    return false;
  }
  const EntryHead head = DecodeHead(at(pos));
  int len = head.KeyBytes();
  // Clears what the previous entry left, because callers reuse one Entry for a whole block and the
  // short form and value fields are set only in some cases.
  e = Entry{};
  e.pos = pos;
  int p = pos + 1;
  switch (head.kind) {
    case HeadKind::GroupEnd:
      e.kind = Kind::GroupEnd;
      break;
    case HeadKind::GroupBegin:
      e.kind = Kind::GroupBegin;
      break;
    case HeadKind::BareKey:
      e.kind = Kind::BareKey;
      break;
    case HeadKind::ShortKey:
      e.kind = Kind::Value;
      e.shortForm = true;
      e.key = std::string_view(kShortKeys + head.low, 1);
      break;
    case HeadKind::Value:
      e.kind = Kind::Value;
      break;
  }
  // The last key byte is p + len - 1. With no key bytes this is the head's own position, which was
  // checked above, so an empty key at the end of the area passes.
  if (p + len - 1 > usedLen) {
    why = "key runs past the used area";
    return false;
  }
  if (!e.shortForm) e.key = std::string_view(reinterpret_cast<const char*>(blk + 9 + p), size_t(len));
  p += len;
  if (e.kind == Kind::Value) {
    if (p > usedLen) {
      why = "value length byte past the used area";
      return false;
    }
    e.valueLen = at(p);
    e.valuePos = p + 1;
    p += 1 + e.valueLen;
    if (p - 1 > usedLen) {
      why = "value runs past the used area";
      return false;
    }
  }
  e.next = p;
  return true;
}

// Compares as unsigned bytes, with a key that is a prefix of another sorting first: AB comes
// before ABC. Equal keys give false both ways, which is how the order check also catches
// duplicates. The test of n keeps memcmp away from the null data of a default view.
bool KeyLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  return c < 0 || (c == 0 && a.size() < b.size());
}

std::string PathText(const Path& path) {
  if (path.empty()) return "the top level";
  std::string s;
  for (const std::string& c : path) s += "(" + ShowBytes(c) + ")";
  return s;
}

std::string At(uint32_t block, int pos) {
  return "block " + std::to_string(block) + " pos " + std::to_string(pos) + ": ";
}

using Problems = CheckProblems;

// What the walk of one level leaves for checking it against its neighbours.
struct LevelBlock {
  uint32_t block = 0;
  bool hasPath = false;
  Path path;  // index path derived from the block's first real entry
};
// path is the open groups around the entry and then its key; block and pos say where the entry
// stands, for messages.
struct IndexEntry {
  Path path;
  uint32_t child = 0;
  uint32_t block = 0;
  int pos = 0;
};
struct Level {
  int level = 0;
  std::vector<LevelBlock> blocks;
  std::vector<IndexEntry> index;  // index levels only
  uint32_t firstChild = 0;        // child of the empty-key entry that opens an index level
};

// Keys are views of the image.
struct OpenGroup {
  std::string_view key;
  std::string_view lastKey;
  bool hasLast = false;
};

// Runs the checks in an order they depend on: the level walks fill owner_, the free list check
// reads owner_ and fills free_, and the final accounting needs both. It holds references to the
// image and the problem list, which must outlive it.
class Checker {
 public:
  Checker(const Image& img, uint64_t fileSize, Problems& problems, LeafSink* leaves)
      : img_(img), fileSize_(fileSize), p_(problems), leaves_(leaves) {}

  void Run();

 private:
  uint32_t Limit() const { return limit_; }
  void WalkLevel(int level, uint32_t leftmost, Level& out);
  bool WalkBlock(int level, uint32_t b, bool first, Level& out);
  void Member(int level, uint32_t b, const Entry& e, Level& out);
  void Feed(uint32_t b, const Entry& e);
  void CheckIndex(const Level& upper, const Level& lower);
  void CheckFreeList();
  void CheckAccounted();

  const Image& img_;
  uint64_t fileSize_;
  Problems& p_;
  LeafSink* leaves_;        // fed the leaf level, when given
  uint32_t limit_ = 0;      // greatest block number that may be referenced
  std::vector<int> owner_;  // level + 1 of the chain holding a block, 0 none
  std::vector<bool> free_;

  // State of the stream walk of the current level.
  std::vector<OpenGroup> stack_;
  // Set when the group end of the top level has been taken; stack_ is then empty and no further
  // entry may reach Member.
  bool ended_ = false;
  // Set after a malformed block: the open groups are no longer known, and the next block must
  // supply them from its context prefix.
  bool resync_ = false;
  // Entries taken in the current level; Member sees 0 for the first one, which has a form of its
  // own.
  long entries_ = 0;
};

void Checker::Run() {
  uint16_t lastBlock = img_.Next(1);
  if (fileSize_ % kBlock != 0)
    p_.Add("file length " + std::to_string(fileSize_) + " is not a whole number of blocks");
  if (fileSize_ / kBlock > kMaxBlocks)
    p_.Add("file has " + std::to_string(fileSize_ / kBlock) + " blocks, more than " +
           std::to_string(kMaxBlocks));
  if (lastBlock != fileSize_ / kBlock)
    p_.Add("lastBlock is " + std::to_string(lastBlock) + " but the file has " +
           std::to_string(fileSize_ / kBlock) + " blocks");
  // A lastBlock outside 2..nBlocks cannot serve as a bound, so the blocks really present are used
  // instead. As limit_ never exceeds nBlocks, a link that passes the test against it can be read.
  limit_ = (lastBlock >= 2 && lastBlock <= img_.nBlocks) ? lastBlock : img_.nBlocks;
  // One slot more than there are blocks, so that block numbers index directly; slot 0 is unused.
  owner_.assign(limit_ + 1, 0);
  free_.assign(limit_ + 1, false);

  int root = img_.Level(1);
  std::vector<Level> levels;
  if (root == 0) {
    p_.Add("block 1 has level 0; the root must be an index block");
  } else {
    uint32_t leftmost = 1;
    // Each level's first block comes from the empty-key entry found while walking the level above.
    // A root level far too high does no harm: the loop stops as soon as a level yields no first
    // child or no block, and a block already owned by another level yields none.
    for (int n = root; n >= 0; --n) {
      if (n < root) {
        leftmost = levels.back().firstChild;
        if (leftmost == 0) {
          p_.Add("level " + std::to_string(n + 1) +
                 " has no empty-key entry for the first block of level " + std::to_string(n));
          break;
        }
      }
      levels.emplace_back();
      WalkLevel(n, leftmost, levels.back());
      if (levels.back().blocks.empty()) break;
    }
    if (!levels.empty() && levels.back().level == 0 && !levels.back().blocks.empty() &&
        levels.back().blocks.front().block != 2)
      p_.Add("the first leaf block is block " + std::to_string(levels.back().blocks.front().block) +
             ", not block 2");
    // Done only after all the walks, because an upper level's entries can be judged only once the
    // lower level's chain is known.
    for (size_t i = 0; i + 1 < levels.size(); ++i) CheckIndex(levels[i], levels[i + 1]);
  }
  CheckFreeList();
  CheckAccounted();
}

// Follows the next links from leftmost, treating the chain as one stream whose open groups carry
// over from block to block. The walk ends at a link of 0, at a block beyond limit_ or at one that
// already has an owner, so a cycle cannot keep it going.
void Checker::WalkLevel(int level, uint32_t leftmost, Level& out) {
  out.level = level;
  // Starts with the top level as the single open group; its group end empties the stack and ends
  // the stream.
  stack_.assign(1, OpenGroup{});
  ended_ = false;
  resync_ = false;
  entries_ = 0;
  uint32_t prev = 0;
  uint32_t cur = leftmost;
  const std::string lv = "level " + std::to_string(level) + ": ";
  while (cur != 0) {
    if (cur > limit_) {
      p_.Add(lv + (prev ? "block " + std::to_string(prev) + " links to" : "the first block is") +
             " block " + std::to_string(cur) + ", beyond the last block");
      break;
    }
    if (owner_[cur] != 0) {
      int other = owner_[cur] - 1;
      p_.Add(lv + (prev ? "block " + std::to_string(prev) + " links to" : "the first block is") +
             " block " + std::to_string(cur) + ", already " +
             (other == level ? "in this level's chain (cycle)"
                             : "in the chain of level " + std::to_string(other)));
      break;
    }
    // Stored as level + 1 so that a block of level 0 differs from one without an owner. It is set
    // before the block is examined, so a damaged block still counts as in use.
    owner_[cur] = level + 1;
    if (img_.Level(cur) != level)
      p_.Add(lv + "block " + std::to_string(cur) + " is in this level's chain but has level " +
             std::to_string(img_.Level(cur)));
    if (cur != 1 && img_.Prev(cur) != prev)
      p_.Add(lv + "block " + std::to_string(cur) + " has prevBlock " +
             std::to_string(img_.Prev(cur)) + ", expected " + std::to_string(prev));
    WalkBlock(level, cur, prev == 0, out);
    prev = cur;
    // Block 1 has no next link, since that word is lastBlock; a chain that reaches it ends there.
    cur = cur == 1 ? 0 : img_.Next(cur);
  }
  // Left out when the last block was damaged, as the group end may have been in the part that
  // could not be read.
  if (!ended_ && !resync_ && !out.blocks.empty())
    p_.Add(lv + "the stream ends inside " + std::to_string(stack_.size()) +
           " open group(s); the top-level group end is missing");
}

// Walks one block of a level's stream; false when the block is malformed
// (the next block then restarts the stream from its own context prefix).
bool Checker::WalkBlock(int level, uint32_t b, bool first, Level& out) {
  const uint8_t* blk = img_.Block(b);
  int usedLen = img_.UsedLen(b);
  int firstPos = img_.FirstPos(b);
  LevelBlock info;
  info.block = b;
  // Ends the work on this block: reports it, records it with whatever path is known so far and
  // asks for a restart. info is moved from here, so each use must return at once.
  auto damaged = [&](std::string what) {
    p_.Add(std::move(what));
    out.blocks.push_back(std::move(info));
    resync_ = true;
    return false;
  };
  // Must come before any Decode, which trusts usedLen; a larger value would let it read into the
  // next block.
  if (usedLen > kAreaLen)
    return damaged("block " + std::to_string(b) + ": usedLen " + std::to_string(usedLen) +
                   " exceeds " + std::to_string(kAreaLen));
  // usedLen + 1 is let through here, meaning that nothing follows the prefix; that case gets its
  // own report once the prefix has been examined.
  if (firstPos < 1 || firstPos > usedLen + 1)
    return damaged("block " + std::to_string(b) + ": firstPos " + std::to_string(firstPos) +
                   " outside 1.." + std::to_string(usedLen + 1));
  if (first && firstPos != 1)
    p_.Add("block " + std::to_string(b) + ": first block of level " + std::to_string(level) +
           " has firstPos " + std::to_string(firstPos) + ", expected 1");

  // The context prefix: group begins only, ending exactly at firstPos.
  Path prefix;
  std::vector<std::string_view> prefixKeys;  // the same keys, in the image
  std::string why;
  Entry e;
  for (int pos = 1; pos < firstPos;) {
    if (!Decode(blk, usedLen, pos, e, why))
      return damaged(At(b, pos) + "context prefix: " + why);
    if (e.kind != Kind::GroupBegin)
      return damaged(At(b, pos) + "context prefix holds an entry that is not a group begin");
    if (e.next > firstPos)
      return damaged(At(b, pos) + "context prefix entry runs past firstPos");
    prefix.emplace_back(e.key);
    prefixKeys.push_back(e.key);
    pos = e.next;
  }
  // Rebuilds the stack from the prefix alone. The last keys of these groups are unknown, so the
  // first key that follows in each has nothing to be compared with. The stack takes prefixKeys and
  // not prefix because it keeps views, and prefix is gone when this block is done.
  if (resync_) {
    stack_.assign(1, OpenGroup{});
    for (std::string_view k : prefixKeys) stack_.push_back(OpenGroup{k, {}, false});
    ended_ = false;
    resync_ = false;
    if (level == 0 && leaves_) leaves_->Resume(prefix);
  } else if (!first && !ended_) {
    // The prefix must name the open groups from the outermost in; the extra 1 is the stack's
    // top-level element. After a mismatch the walk goes on with the stack, not with the prefix.
    bool same = prefix.size() + 1 == stack_.size();
    for (size_t i = 0; same && i < prefix.size(); ++i) same = prefix[i] == stack_[i + 1].key;
    if (!same) {
      Path open;
      // Nesting in the stream can go deeper than a prefix could hold, so the path is cut there to
      // keep it bounded.
      for (size_t i = 1; i < stack_.size() && i <= kMaxPrefixGroups; ++i)
        open.emplace_back(stack_[i].key);
      p_.Add("block " + std::to_string(b) + ": context prefix " + PathText(prefix) +
             " differs from the open groups " + PathText(open));
    }
  }
  if (firstPos > usedLen)
    return damaged("block " + std::to_string(b) + ": holds no entries after its context prefix");

  for (int pos = firstPos; pos <= usedLen;) {
    if (!Decode(blk, usedLen, pos, e, why)) return damaged(At(b, pos) + why);
    // Builds the path under which the level above should list this block. Inside group (A), a
    // first entry with key K gives (A)(K), a group begin B gives (A)(B)(<00>), and a group end
    // gives (A)(<FF FF>).
    if (pos == firstPos) {
      info.hasPath = true;
      info.path = prefix;
      if (e.kind == Kind::GroupEnd) info.path.push_back(std::string("\xFF\xFF", 2));
      else info.path.emplace_back(e.key);
      if (e.kind == Kind::GroupBegin) info.path.push_back(std::string(1, '\0'));
    }
    if (ended_) {
      return damaged(At(b, pos) + "entries after the group end of the top level (level " +
                     std::to_string(level) + ")");
    }
    // Counted only afterwards, because Member recognises the stream's first entry by entries_
    // still being 0.
    Member(level, b, e, out);
    ++entries_;
    pos = e.next;
  }
  out.blocks.push_back(std::move(info));
  return true;
}

// One real entry of the stream: order, form and the index entries it holds.
void Checker::Member(int level, uint32_t b, const Entry& e, Level& out) {
  const bool leading = entries_ == 0;  // first entry of the level's stream
  if (e.kind == Kind::GroupEnd) {
    if (leading)
      p_.Add(At(b, e.pos) + "level " + std::to_string(level) + " begins with a group end, not " +
             (level == 0 ? "the signature entry" : "the empty-key index entry"));
    // The sink hears only of the ends of real groups, not of the top level's, as it was never told
    // of a begin for that one.
    if (level == 0 && leaves_ && stack_.size() > 1) leaves_->GroupEnd();
    stack_.pop_back();
    if (stack_.empty()) ended_ = true;
    return;
  }
  OpenGroup& g = stack_.back();
  auto groupPath = [this] {
    Path path;
    for (size_t i = 1; i < stack_.size() && i <= kMaxPrefixGroups; ++i)
      path.emplace_back(stack_[i].key);
    return path;
  };
  // The place is spelled out only for a problem: most entries have none.
  auto where = [&] { return At(b, e.pos); };

  if (leading) {
    // Each level opens with a value under the empty key: the signature in the leaves, the pointer
    // to the first block below in an index. This is the one place where an empty key is allowed.
    bool ok = e.kind == Kind::Value && e.key.empty();
    if (level == 0) {
      std::string_view value(reinterpret_cast<const char*>(img_.Block(b)) + 9 + e.valuePos,
                             size_t(e.valueLen));
      if (!ok) p_.Add(where() + "the leaf level does not begin with the signature entry");
      else if (value != kSignature)
        p_.Add(where() + "signature is \"" + ShowBytes(value) + "\", expected \"" +
               std::string(kSignature) + "\"");
    } else if (!ok) {
      p_.Add(where() + "level " + std::to_string(level) +
             " does not begin with the empty-key index entry");
    }
  } else if (e.key.empty()) {
    p_.Add(where() + "empty key in " + PathText(groupPath()));
  }
  if (g.hasLast && !KeyLess(g.lastKey, e.key)) {
    p_.Add(where() + "key (" + ShowBytes(e.key) + ") " +
           (g.lastKey == e.key ? "repeats" : "sorts before") + " the previous key (" +
           ShowBytes(g.lastKey) + ") in " + PathText(groupPath()));
  }
  // Updated even after an order fault, so one misplaced key gives one report: in A, M, C, D only C
  // is reported, as D is compared with C. It must also be done before the group begin below, whose
  // push_back may move the stack and leave g dangling.
  g.lastKey = e.key;
  g.hasLast = true;
  // The signature entry is not fed, as it is no data of the tree.
  if (level == 0 && leaves_ && !leading) Feed(b, e);

  switch (e.kind) {
    case Kind::GroupBegin:
      stack_.push_back(OpenGroup{e.key, {}, false});
      break;
    case Kind::BareKey:
      if (e.key.empty() && !leading) break;  // reported above
      if (level > 0)
        p_.Add(where() + "bare key (" + ShowBytes(e.key) + ") in index level " +
               std::to_string(level));
      break;
    case Kind::Value: {
      // A one-byte key of 0..63 fits in the head byte, so a value under it has to use the short
      // form; key 05 with a key byte of its own is reported, key 40 (64) is not.
      if (!e.shortForm && e.key.size() == 1 && uint8_t(e.key[0]) <= 0x3F)
        p_.Add(where() + "key (" + ShowBytes(e.key) + ") written in long form, short form required");
      if (e.valueLen == 0) p_.Add(where() + "value entry with an empty value");
      if (level > 0) {
        // Without a two-byte value there is no child number to record, so the block it was meant
        // for will also turn up in CheckIndex as having no index entry.
        if (e.valueLen != 2) {
          p_.Add(where() + "index entry value has " + std::to_string(e.valueLen) +
                 " bytes, expected 2");
          break;
        }
        const uint8_t* v = img_.Block(b) + 9 + e.valuePos;
        IndexEntry ie;
        ie.child = uint32_t(v[0] | (v[1] << 8));
        ie.block = b;
        ie.pos = e.pos;
        ie.path = groupPath();
        ie.path.emplace_back(e.key);
        // Left at 0 in every other case, which tells Run that there is no way down to the next
        // level.
        if (leading && e.key.empty()) out.firstChild = ie.child;
        out.index.push_back(std::move(ie));
      }
      break;
    }
    case Kind::GroupEnd:
      break;
  }
}

// Keys and values are handed over as views. When CheckFile is the caller, the image behind them is
// gone once it returns, so a sink must copy what it wants to keep.
void Checker::Feed(uint32_t b, const Entry& e) {
  switch (e.kind) {
    case Kind::GroupBegin: leaves_->GroupBegin(e.key, b, e.pos); break;
    case Kind::BareKey: leaves_->BareKey(e.key, b, e.pos); break;
    case Kind::Value:
      leaves_->Value(e.key,
                     std::string_view(reinterpret_cast<const char*>(img_.Block(b)) + 9 + e.valuePos,
                                      size_t(e.valueLen)),
                     b, e.pos);
      break;
    case Kind::GroupEnd: break;
  }
}

// Matches the two levels both ways: every index entry must point to a block of the lower chain,
// and every block of that chain must have exactly one entry, with the path of its first entry. For
// the first leaf this works out as the path (), a single empty key, on both sides.
void Checker::CheckIndex(const Level& upper, const Level& lower) {
  const std::string lv = "level " + std::to_string(upper.level) + ": ";
  std::vector<int> seen(limit_ + 1, -1);  // block -> index in upper.index
  std::vector<bool> inLower(limit_ + 1, false);
  for (const LevelBlock& lb : lower.blocks) inLower[lb.block] = true;
  for (size_t i = 0; i < upper.index.size(); ++i) {
    const IndexEntry& ie = upper.index[i];
    auto where = [&] { return At(ie.block, ie.pos) + "index entry " + PathText(ie.path); };
    // The range tests come first because inLower and seen have only limit_ + 1 slots.
    if (ie.child == 0 || ie.child > limit_ || !inLower[ie.child]) {
      p_.Add(where() + " points to block " + std::to_string(ie.child) +
             ", which is not a block of level " + std::to_string(lower.level));
    } else if (seen[ie.child] >= 0) {
      p_.Add(where() + " is a second index entry for block " + std::to_string(ie.child));
    } else {
      // The first entry for a block is the one whose path is compared below; later ones are only
      // reported as repeats.
      seen[ie.child] = int(i);
    }
  }
  for (const LevelBlock& lb : lower.blocks) {
    if (seen[lb.block] < 0) {
      p_.Add(lv + "no index entry for block " + std::to_string(lb.block) +
             (lb.hasPath ? " (expected " + PathText(lb.path) + ")" : ""));
      continue;
    }
    const IndexEntry& ie = upper.index[size_t(seen[lb.block])];
    if (lb.hasPath && ie.path != lb.path)
      p_.Add(At(ie.block, ie.pos) + "index entry for block " + std::to_string(lb.block) +
             " has path " + PathText(ie.path) + ", expected " + PathText(lb.path));
  }
}

// Starts at the head in block 1 and goes on through the prev words of the free blocks. It stops at
// the first bad link, since nothing behind it can be believed; free blocks not reached by then
// show up in CheckAccounted.
void Checker::CheckFreeList() {
  uint32_t f = img_.Prev(1);
  uint32_t prev = 0;
  while (f != 0) {
    std::string from = prev ? "free block " + std::to_string(prev) + " links to" : "freeHead is";
    if (f < 2 || f > limit_) {
      p_.Add("free list: " + from + " block " + std::to_string(f) + ", outside 2.." +
             std::to_string(limit_));
      return;
    }
    if (free_[f]) {
      p_.Add("free list: " + from + " block " + std::to_string(f) + ", already on the list (cycle)");
      return;
    }
    if (owner_[f] != 0) {
      p_.Add("free list: " + from + " block " + std::to_string(f) + ", which is in use at level " +
             std::to_string(owner_[f] - 1));
      return;
    }
    free_[f] = true;
    prev = f;
    f = img_.Prev(f);
  }
}

// Gathers runs of blocks with no owner and no place on the free list: 5, 6, 7 and 9 become "5-7,
// 9" with a count of 4. Only 20 runs are spelled out, then one "..." follows, but all blocks are
// counted.
void Checker::CheckAccounted() {
  std::string ranges;
  size_t count = 0;
  int shown = 0;
  for (uint32_t b = 1; b <= limit_; ++b) {
    if (owner_[b] || free_[b]) continue;
    uint32_t e = b;
    while (e + 1 <= limit_ && !owner_[e + 1] && !free_[e + 1]) ++e;
    count += e - b + 1;
    if (shown < 20) {
      ranges += (shown ? ", " : "") + std::to_string(b);
      if (e > b) ranges += "-" + std::to_string(e);
    } else if (shown == 20) {
      ranges += ", ...";
    }
    ++shown;
    // Skips the run just handled; the loop's own increment moves past its last block.
    b = e;
  }
  if (count)
    p_.Add(std::to_string(count) + " block(s) neither in use nor free: " + ranges);
}

// Reads a whole file, at most 65,536 blocks; false when it cannot be read.
bool ReadImage(const std::string& path, std::string& image, uint64_t& size) {
  std::string host = HostPath(path);
  // Only a regular file: opening a pipe would wait for a writer.
  struct stat pre {};
  if (::stat(host.c_str(), &pre) != 0 || !S_ISREG(pre.st_mode)) return false;
  // O_NONBLOCK covers the gap between stat and open: if a pipe has taken the name by then, the
  // open does not wait, and the fstat below turns it away.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  size = uint64_t(st.st_size);
  // One block more than can be numbered, 65536 * 512 bytes = 32 MiB, bounds the memory taken for a
  // huge file.
  size_t want = size_t(std::min<uint64_t>(size, uint64_t(kMaxBlocks + 1) * kBlock));
  image.assign(want, '\0');
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, image.data() + got, want - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  image.resize(got);
  // If fewer bytes came than fstat promised, the length follows what was read, so that the checks
  // compare the image with itself.
  if (got < want) size = got;
  return true;
}

// bytes may be shorter than size when ReadImage cut a huge file; size is then the true length.
// Problems are returned as texts, while notes, if asked for, take what is worth telling but is no
// damage.
std::vector<std::string> CheckSized(std::string_view bytes, uint64_t size,
                                    std::vector<std::string>* notes, LeafSink* leaves) {
  Problems p;
  if (bytes.size() < 2 * kBlock) {
    p.Add("file is " + std::to_string(size) + " bytes, shorter than two blocks");
    return p.Take();
  }
  // Zeroed blocks past lastBlock are what an extension cut short by a crash
  // leaves: no damage, and the next open trims them.
  uint64_t last = uint64_t(uint8_t(bytes[4]) | (uint8_t(bytes[5]) << 8));
  // The lengths must agree, since with a shortened image the unread rest could hold anything. For
  // lastBlock 10 and a file of 6144 bytes, the bytes from 5120 on must all be zero; two blocks are
  // then noted and cut. A partial block counts as a whole one in the note.
  if (last >= 2 && size > last * kBlock && size == bytes.size() &&
      bytes.find_first_not_of('\0', last * kBlock) == std::string_view::npos) {
    if (notes)
      notes->push_back(std::to_string((size - last * kBlock + kBlock - 1) / kBlock) +
                       " zeroed block(s) past lastBlock " + std::to_string(last) +
                       ", left by an interrupted extension; the next open trims them");
    bytes = bytes.substr(0, last * kBlock);
    size = last * kBlock;
  }
  Image img;
  img.bytes = bytes;
  img.nBlocks = uint32_t(std::min<uint64_t>(bytes.size() / kBlock, kMaxBlocks));
  Checker(img, size, p, leaves).Run();
  return p.Take();
}

// ---- dump -------------------------------------------------------------------

void Indent(std::ostream& out, long depth) {
  if (depth > 60) {
    out << "[" << depth << "] ";
    depth = 60;
  }
  for (long i = 0; i < depth; ++i) out << "  ";
}

// Field types read from the dictionary (3)(5)(field ID)(2) of the leaves, so
// that the index tokens (1)(field ID)(token) can be shown as text.
using FieldTypes = std::map<std::string, int>;

// The keys of the dump's path are component texts, without length bytes.
const std::string kIndexesKey(1, char(kp::kIndexes));
const std::string kDictionaryKey(1, char(kp::kDictionary));
const std::string kObjectsKey(1, char(kp::kObjects));
const std::string kFieldTypeKey(1, char(kp::kFieldType));

// path holds the groups around the entry, not the entry itself: inside (1)(field ID), the next
// group key is a token.
bool IsTokenGroup(const Path& path) { return path.size() == 2 && path[0] == kIndexesKey; }

// Readable text of a token beside its bytes; empty when the bytes already
// read as the token (words).
std::string TokenNote(const std::string& token, const Path& path, const FieldTypes& types) {
  auto it = types.find(path[1]);
  std::string text = it != types.end() ? DescribeToken(token, it->second) : DescribeToken(token);
  if (text.empty() || text == ShowBytes(token)) return {};
  return "  ~ " + ShowBytes(text);
}

// Serves two purposes: with typesFound it collects field types from the leaves, with types it uses
// them to explain tokens. Faults are printed in place as lines starting with "!!", and the dump
// goes on with the next block where the chain allows it.
void DumpLevel(const Image& img, uint32_t limit, int level, uint32_t leftmost, bool blocks,
               std::ostream& out, const FieldTypes* types = nullptr,
               FieldTypes* typesFound = nullptr) {
  std::vector<bool> seen(limit + 1, false);
  long depth = 0;
  Path path;  // keys of the open groups (leaves only)
  bool resync = false;
  uint32_t cur = leftmost;
  while (cur != 0) {
    if (cur > limit || seen[cur]) {
      out << "!! chain goes on to block " << cur << (cur > limit ? ", beyond the file" : ", seen before")
          << "\n";
      return;
    }
    seen[cur] = true;
    const uint8_t* blk = img.Block(cur);
    int usedLen = img.UsedLen(cur), firstPos = img.FirstPos(cur);
    if (blocks)
      out << "-- block " << cur << " (level " << img.Level(cur) << ", prev " << img.Prev(cur)
          << ", next " << img.Next(cur) << ", firstPos " << firstPos << ", usedLen " << usedLen
          << ")\n";
    uint32_t here = cur;
    // Moved on before the block is decoded, so that a bad header or entry can simply skip ahead;
    // here keeps the number for messages.
    cur = cur == 1 ? 0 : img.Next(cur);
    if (usedLen > kAreaLen || firstPos < 1 || firstPos > usedLen + 1) {
      out << "!! block " << here << ": bad header (firstPos " << firstPos << ", usedLen " << usedLen
          << ")\n";
      resync = true;
      continue;
    }
    Entry e;
    std::string why;
    if (resync) {
      Path prefix;
      // Takes the group begins up to the first one that does not decode, since a partly known
      // place still gives a usable indent and path.
      for (int pos = 1; pos < firstPos; pos = e.next) {
        if (!Decode(blk, usedLen, pos, e, why) || e.kind != Kind::GroupBegin) break;
        prefix.emplace_back(e.key);
      }
      depth = long(prefix.size());
      path = prefix;
      out << "!! resuming in block " << here << " inside "
          << (prefix.empty() ? std::string("the top level") : PathText(prefix)) << "\n";
      resync = false;
    }
    for (int pos = firstPos; pos <= usedLen; pos = e.next) {
      if (!Decode(blk, usedLen, pos, e, why)) {
        out << "!! block " << here << " pos " << pos << ": " << why << "\n";
        resync = true;
        break;
      }
      if (e.kind == Kind::GroupEnd) {
        // The top level's group end arrives with depth 0 and an empty path, hence both tests.
        if (depth > 0) --depth;
        if (!path.empty()) path.pop_back();
        continue;
      }
      Indent(out, depth);
      out << "(" << ShowBytes(e.key) << ")";
      if (e.kind == Kind::GroupBegin) {
        out << "/";
        if (level == 0 && types && IsTokenGroup(path)) out << TokenNote(std::string(e.key), path, *types);
        ++depth;
        if (path.size() < kMaxPrefixGroups) path.emplace_back(e.key);
      } else if (e.kind == Kind::Value) {
        std::string_view v(reinterpret_cast<const char*>(blk) + 9 + e.valuePos, size_t(e.valueLen));
        // In an index a two-byte value is a child block number, low byte first: 2C 01 is shown as
        // 300. Other lengths are shown as bytes.
        if (level > 0 && v.size() == 2)
          out << " -> " << (uint8_t(v[0]) | (uint8_t(v[1]) << 8));
        else
          out << " = " << ShowBytes(v);
        if (typesFound && level == 0 && path.size() == 3 && path[0] == kDictionaryKey &&
            path[1] == kObjectsKey && e.key == kFieldTypeKey && !v.empty())
          (*typesFound)[path[2]] = uint8_t(v[0]);
      }
      out << "\n";
    }
  }
}

}  // namespace

// Printable ASCII stays as it is and runs of other bytes go into angle brackets: 41 00 01 42
// becomes A<00 01>B. The character < is itself written as <3C>, so an opening bracket in the
// result can only mean hex.
std::string ShowBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  bool inHex = false;
  for (char ch : bytes) {
    uint8_t c = uint8_t(ch);
    bool plain = c >= 0x20 && c <= 0x7E && c != '<';
    if (plain) {
      if (inHex) s += '>';
      inHex = false;
      s += char(c);
    } else {
      s += inHex ? ' ' : '<';
      inHex = true;
      s += kHex[c >> 4];
      s += kHex[c & 0xF];
    }
  }
  if (inHex) s += '>';
  return s;
}

std::vector<std::string> CheckImage(std::string_view image, std::vector<std::string>* notes,
                                    LeafSink* leaves) {
  return CheckSized(image, image.size(), notes, leaves);
}

// Reads the file as it stands on disk. Call RollBackFirst before it, or changes not yet committed
// are checked as if they were the file's state.
std::vector<std::string> CheckFile(const std::string& path, std::vector<std::string>* notes,
                                   LeafSink* leaves) {
  std::string image;
  uint64_t size = 0;
  if (!ReadImage(path, image, size)) return {"cannot read " + path};
  return CheckSized(image, size, notes, leaves);
}

// Returns true when the file may now be read, which includes a missing file and one that cannot be
// opened for writing; false comes with the reason in why. notes may be null.
bool RollBackFirst(const std::string& path, std::string& why, std::vector<std::string>* notes) {
  std::string host = HostPath(path);
  bool regular = false;
  if (!PathExists(host, &regular)) return true;  // reading it says so
  if (!regular) {
    why = "cannot read " + path + ": not a regular file";
    return false;
  }
  PlatformFile pf;
  // A file that cannot be written is read as it stands.
  if (!FileOpenPlain(pf, host, false)) {
    bool journal = false;
    // The regular-file test comes first because file_size throws for something that has no size,
    // such as a directory.
    if (notes && PathExists(host + "-journal", &journal) && journal &&
        std::filesystem::file_size(host + "-journal") > 0)
      notes->push_back(path + "-journal was not applied: the file cannot be written");
    return true;
  }
  // The lock must be held before the journal is touched: a program that has the file open may
  // still need that journal.
  if (!FileLock(pf)) {
    FileClose(pf);
    why = "cannot read " + path + ": it is open in another program";
    return false;
  }
  JournalOutcome outcome = jnlRecover(pf, host);
  FileClose(pf);
  switch (outcome) {
    case JournalOutcome::Clean:
      return true;
    case JournalOutcome::Restored:
      if (notes) notes->push_back("rolled back to its last commit from " + path + "-journal");
      return true;
    case JournalOutcome::Damaged:
      why = path + "-journal is damaged or not a journal; the file was left as it is";
      return false;
    case JournalOutcome::Foreign:
      why = path + "-journal belongs to another file; the file was left as it is";
      return false;
    case JournalOutcome::ReadOnly:
    case JournalOutcome::Failed:
      break;
  }
  why = path + " could not be rolled back from its journal";
  return false;
}

// Prints only the leaves, or with options.blocks every level with its block headers. The leaves
// are read from block 2 along their own chain, so a damaged index does not hide them in the plain
// dump.
void DumpImage(std::string_view bytes, std::ostream& out, const DumpOptions& options) {
  if (bytes.size() < 2 * kBlock) {
    out << "!! file is shorter than two blocks\n";
    return;
  }
  Image img;
  img.bytes = bytes;
  img.nBlocks = uint32_t(std::min<size_t>(bytes.size() / kBlock, kMaxBlocks));
  uint32_t limit = img.nBlocks;
  FieldTypes types;
  {
    // A stream without a buffer drops all output. The separate first pass is needed because the
    // index groups (1) sort before the dictionary (3), so the types would otherwise come too late
    // for the tokens.
    std::ostream discard(nullptr);
    DumpLevel(img, limit, 0, 2, false, discard, nullptr, &types);
  }
  if (!options.blocks) {
    DumpLevel(img, limit, 0, 2, false, out, &types);
    return;
  }
  out << "freeHead " << img.Prev(1) << ", lastBlock " << img.Next(1) << ", " << img.nBlocks
      << " blocks in the file\n";
  // Each level's first block is the child of the first entry of the level above.
  std::vector<bool> used(limit + 1, false);
  uint32_t leftmost = 1;
  for (int level = img.Level(1); level >= 0 && leftmost != 0; --level) {
    if (leftmost > limit || used[leftmost]) {
      out << "!! level " << level << " would start at block " << leftmost << "\n";
      return;
    }
    // Keeps a damaged index from starting two levels at the same block.
    used[leftmost] = true;
    out << "== level " << level << "\n";
    DumpLevel(img, limit, level, leftmost, true, out, &types);
    const uint8_t* blk = img.Block(leftmost);
    Entry e;
    std::string why;
    // The header has not been checked at this point, and Decode relies on usedLen staying within
    // the area; it tests firstPos itself.
    int usedLen = std::min<int>(img.UsedLen(leftmost), kAreaLen);
    int firstPos = img.FirstPos(leftmost);
    // Stays 0 unless the first entry gives a child number, which ends the loop.
    leftmost = 0;
    if (level > 0 && Decode(blk, usedLen, firstPos, e, why) && e.kind == Kind::Value &&
        e.valueLen == 2)
      leftmost = uint32_t(blk[9 + e.valuePos] | (blk[10 + e.valuePos] << 8));
  }
}

// False means only that the file could not be read; damage inside it appears in the output, and
// the result is still true.
bool DumpFile(const std::string& path, std::ostream& out, const DumpOptions& options) {
  std::string image;
  uint64_t size = 0;
  if (!ReadImage(path, image, size)) return false;
  DumpImage(image, out, options);
  return true;
}

// Rolls back first, then dumps, so the output shows the last committed state where the file can be
// written. The result is an exit code, 0 or 1, and messages go to the same stream as the dump.
int RunDumpCommand(const std::string& path) {
  std::string why;
  if (!RollBackFirst(path, why, nullptr)) {
    std::cout << why << "\n";
    return 1;
  }
  if (!DumpFile(path, std::cout)) {
    std::cout << "cannot read " << path << "\n";
    return 1;
  }
  return 0;
}
