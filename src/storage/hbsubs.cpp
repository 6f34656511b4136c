// Entry decoding, search, insertion with splits, index maintenance, deletion
// across blocks and leaf compression.
#include "storage/hbsubs.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/catchpoint.h"
#include "storage/callframe.h"
#include "storage/storageui.h"

namespace {

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kHbsubs, n}; }

// A component greater than every key of a group (keys never start with FFh
// followed by 62 more FFh bytes), used to reach the end of a group through
// the index.
const std::string kBeyondKey(63, '\xFF');
const std::string kGroupEndKey("\xFF\xFF", 2);
const std::string kGroupBeginKey(1, '\0');

inline uint8_t* Area(CacheBuffer* b) { return b->data + 9; }  // Area(b)[p]: position p
inline const uint8_t* Area(const CacheBuffer* b) { return b->data + 9; }
inline int Level(const CacheBuffer* b) { return BlockWord(b->data, kOffLevel); }
inline uint16_t PrevOf(const CacheBuffer* b) {
  return b->blockNo == 1 ? 0 : BlockWord(b->data, kOffPrev);
}
inline uint16_t NextOf(const CacheBuffer* b) {
  return b->blockNo == 1 ? 0 : BlockWord(b->data, kOffNext);
}
inline int FirstPos(const CacheBuffer* b) { return BlockWord(b->data, kOffFirstPos); }
inline int UsedLen(const CacheBuffer* b) { return BlockWord(b->data, kOffUsedLen); }
inline bool NoRealEntries(const CacheBuffer* b) { return FirstPos(b) > UsedLen(b); }

[[noreturn]] void Damaged(DbFile* f) { cacheFault(FaultKind::Damaged, f); }
[[noreturn]] void FileError(DbFile* f) { cacheFault(FaultKind::FileError, f); }
inline void Changed(DbFile* f) { ++f->changes; }

// Decodes the entry at pos; false when it is malformed or runs past usedLen.
bool DecodeRaw(const uint8_t* area, int usedLen, int pos, Entry& e) {
  if (pos < 1 || pos > usedLen) return false;
  const EntryHead h = DecodeHead(area[pos]);
  e.pos = pos;
  e.bare = h.kind == HeadKind::BareKey;
  e.type = h.kind == HeadKind::GroupEnd     ? kEntGroupEnd
           : h.kind == HeadKind::GroupBegin ? kEntGroupBegin
                                            : kEntValue;
  e.valuePos = 0;
  e.valueLen = 0;
  e.child = 0;
  int p = pos + 1;
  if (h.kind == HeadKind::ShortKey) {
    e.keyLen = 1;
    e.key[0] = h.low;
  } else {
    int len = h.low;
    if (p + len - 1 > usedLen) return false;
    e.keyLen = static_cast<uint8_t>(len);
    if (len) std::memcpy(e.key, area + p, static_cast<size_t>(len));
    p += len;
  }
  if (h.HasValue()) {
    if (p > usedLen) return false;
    e.valueLen = area[p];
    e.valuePos = p + 1;
    p += 1 + e.valueLen;
    if (p - 1 > usedLen) return false;
  }
  e.next = p;
  return true;
}

// The structure of a block as read from disk: header words in range, every
// entry whole, the context prefix made of group begins only.
bool Sound(const CacheBuffer* b) {
  int used = UsedLen(b);
  int first = FirstPos(b);
  if (used > kAreaLen || first < 1 || first > used + 1) return false;
  if (b->blockNo == 1 && (Level(b) == 0 || first != 1)) return false;
  Entry e;
  for (int p = 1; p <= used;) {
    if (!DecodeRaw(Area(b), used, p, e)) return false;
    if (p < first && (e.type != kEntGroupBegin || e.next > first)) return false;
    p = e.next;
  }
  return true;
}

uint16_t ChildOf(const CacheBuffer* b, const Entry& e) {
  return static_cast<uint16_t>(Area(b)[e.valuePos] | (Area(b)[e.valuePos + 1] << 8));
}

int PrefixCount(const CacheBuffer* b) {
  int n = 0;
  Entry e;
  for (int p = 1; p < FirstPos(b); p = e.next) {
    hbsDecode(b, p, e);
    ++n;
  }
  return n;
}

#ifndef NDEBUG
// Debug builds: whether every group's members in the block come in strictly
// ascending key order, the restated begins of the context prefix counted as
// members of their groups. A block that is not (a damaged file) is not
// asserted on.
bool MembersInOrder(const CacheBuffer* b) {
  struct Last {
    bool any = false;
    std::string key;
  };
  std::vector<Last> last(1);  // per open group, its last member read
  Entry e;
  for (int p = 1; p <= UsedLen(b); p = e.next) {
    if (!DecodeRaw(Area(b), UsedLen(b), p, e)) return false;
    if (e.type == kEntGroupEnd) {
      if (last.size() == 1) break;  // the end of the top level
      last.pop_back();
      continue;
    }
    Last& prev = last.back();
    if (prev.any && hbsCompareKeys(prev.key, e.Key()) >= 0) return false;
    prev.any = true;
    prev.key.assign(e.Key());
    if (e.type == kEntGroupBegin) last.emplace_back();
  }
  return true;
}

// Debug builds: how many index entries of the block point to child.
int EntriesPointingTo(const CacheBuffer* b, uint16_t child) {
  int n = 0;
  Entry e;
  for (int p = FirstPos(b); p <= UsedLen(b); p = e.next) {
    if (!DecodeRaw(Area(b), UsedLen(b), p, e)) return n;
    if (e.type == kEntValue && !e.bare && e.valueLen == 2 && ChildOf(b, e) == child) ++n;
  }
  return n;
}
#endif

CacheBuffer* LoadAt(DbFile* f, uint16_t blockNo, int level) {
  CacheBuffer* b = hbsLoad(f, blockNo);
  if (Level(b) != level) Damaged(f);
  return b;
}

void SetWord(CacheBuffer* b, int off, uint16_t v) { SetBlockWord(b->data, off, v); }

bool IsPrefixOf(const KeyList& a, const KeyList& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// ---- index paths and maintenance ---------------------------------------------

KeyList IndexPath(DbFile* f, uint16_t blockNo) {
  CacheBuffer* b = hbsLoad(f, blockNo);
  if (NoRealEntries(b)) Damaged(f);
  KeyList path;
  Entry e;
  for (int p = 1; p < FirstPos(b); p = e.next) {
    hbsDecode(b, p, e);
    path.emplace_back(e.Key());
  }
  hbsDecode(b, FirstPos(b), e);
  if (e.type == kEntGroupEnd) {
    path.push_back(kGroupEndKey);
  } else {
    path.emplace_back(e.Key());
    if (e.type == kEntGroupBegin) path.push_back(kGroupBeginKey);
  }
  return path;
}

void InsertEntry(DbFile* f, int level, uint16_t block, int pos, const std::string& bytes,
                 uint16_t& outBlock, int& outPos);
void PostIndex(DbFile* f, uint16_t blockNo);
void RemoveIndex(DbFile* f, uint16_t blockNo, int level, const KeyList& oldPath);
void RemoveIndexEntry(DbFile* f, int level, uint16_t blockNo, const Entry& e);

void RemoveBytes(DbFile* f, uint16_t blockNo, int from, int to) {
  if (to <= from) return;
  CacheBuffer* b = hbsLoad(f, blockNo);
  cacheTouch(b);
  int used = UsedLen(b);
  if (from < 1 || to > used + 1) RaiseInternalError(Site(1));
  uint8_t* a = Area(b);
  std::memmove(a + from, a + to, static_cast<size_t>(used + 1 - to));
  int gone = to - from;
  std::memset(a + used + 1 - gone, 0, static_cast<size_t>(gone));
  SetWord(b, kOffUsedLen, static_cast<uint16_t>(used - gone));
  Changed(f);
}

void FreeBlock(DbFile* f, uint16_t blockNo) {
  cacheFreeBlock(f, blockNo);
  Changed(f);
}

// Moves the whole of block 1 into a new block and makes block 1 one level
// higher with a single index entry for it; returns the new block.
uint16_t GrowRoot(DbFile* f) {
  CacheBuffer* root = hbsLoad(f, 1);
  BufferPin pinRoot(root);
  uint16_t n = 0;
  CacheBuffer* nb = cacheAllocBlock(f, n);
  BufferPin pinN(nb);
  cacheTouch(nb);
  cacheTouch(root);
  std::memcpy(nb->data, root->data, kBlockSize);
  SetWord(nb, kOffPrev, 0);
  SetWord(nb, kOffNext, 0);
  nb->checked = true;
  int level = Level(root) + 1;
  if (level > 0x7FFF) Damaged(f);
  SetWord(root, kOffLevel, static_cast<uint16_t>(level));
  SetWord(root, kOffFirstPos, 1);
  SetWord(root, kOffUsedLen, 5);
  uint8_t* a = Area(root);
  std::memset(a + 1, 0, kAreaLen);
  a[1] = kHeadValue;  // the empty key
  a[2] = 0x02;
  a[3] = static_cast<uint8_t>(n & 0xFF);
  a[4] = static_cast<uint8_t>(n >> 8);
  a[5] = kHeadGroupEnd;
  root->checked = true;
  Changed(f);
  return n;
}

// Splits the block at position p: the bytes from p on move to a new block
// linked after it, behind a copy of the context at p. A split of block 1
// grows the root first, and blockNo becomes the block holding its old
// contents. Returns the new block.
uint16_t Split(DbFile* f, uint16_t& blockNo, int p) {
  if (blockNo == 1) blockNo = GrowRoot(f);
  CacheBuffer* b = hbsLoad(f, blockNo);
  BufferPin pinB(b);
  int used = UsedLen(b);
  if (p < FirstPos(b) || p > used + 1) RaiseInternalError(Site(2));
  // The groups open at p, outermost first.
  std::vector<std::pair<int, int>> open;
  Entry e;
  for (int q = 1; q < p; q = e.next) {
    hbsDecode(b, q, e);
    if (e.type == kEntGroupBegin) {
      open.emplace_back(q, e.next - q);
    } else if (e.type == kEntGroupEnd) {
      if (open.empty()) Damaged(f);
      open.pop_back();
    }
  }
  uint16_t m = 0;
  CacheBuffer* mb = cacheAllocBlock(f, m);
  BufferPin pinM(mb);
  uint16_t oldNext = NextOf(b);
  if (oldNext) {
    CacheBuffer* nb = LoadAt(f, oldNext, Level(b));
    cacheTouch(nb);
    SetWord(nb, kOffPrev, m);
  }
  cacheTouch(mb);
  cacheTouch(b);
  std::memset(mb->data, 0, kBlockSize);
  SetWord(mb, kOffLevel, static_cast<uint16_t>(Level(b)));
  SetWord(mb, kOffPrev, blockNo);
  SetWord(mb, kOffNext, oldNext);
  int w = 1;
  for (auto [q, len] : open) {
    std::memcpy(Area(mb) + w, Area(b) + q, static_cast<size_t>(len));
    w += len;
  }
  SetWord(mb, kOffFirstPos, static_cast<uint16_t>(w));
  int tail = used - p + 1;
  std::memcpy(Area(mb) + w, Area(b) + p, static_cast<size_t>(tail));
  SetWord(mb, kOffUsedLen, static_cast<uint16_t>(w - 1 + tail));
  std::memset(Area(b) + p, 0, static_cast<size_t>(tail));
  SetWord(b, kOffUsedLen, static_cast<uint16_t>(p - 1));
  SetWord(b, kOffNext, m);
  mb->checked = true;
  Changed(f);
  return m;
}

// Whether the entry bytes are an index entry under the key (FF FF), the
// index entry of a block that begins with a group end.
bool IsGroupEndIndexEntry(const std::string& bytes) {
  return bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == kGroupEndKey.size() &&
         bytes.compare(1, kGroupEndKey.size(), kGroupEndKey) == 0;
}

// Writes one entry at (block, pos) of a level: at the end of the previous
// block when pos is the block's first real entry (unless the entry must stay
// with the group end there), splitting when it does not fit; posts the index
// entry of a block whose first real entry it becomes.
void InsertEntry(DbFile* f, int level, uint16_t block, int pos, const std::string& bytes,
                 uint16_t& outBlock, int& outPos) {
  int need = static_cast<int>(bytes.size());
  if (need > kAreaLen) RaiseInternalError(Site(3));
  CacheBuffer* b = LoadAt(f, block, level);
  // An index entry (FF FF) and the group end it precedes share one path, so
  // no block boundary may fall between them: a search for the path goes
  // down to the block that begins with the group end.
  const bool withEnd = level > 0 && IsGroupEndIndexEntry(bytes) && pos <= UsedLen(b) &&
                       Area(b)[pos] == kHeadGroupEnd;
#ifndef NDEBUG
  // What the asserts at the end check, found apart from the branches they
  // check: an index entry (FF FF) that goes in front of a group end is
  // written there, and a block in key order stays so.
  const bool precedesEnd = level > 0 && IsGroupEndIndexEntry(bytes) && pos <= UsedLen(b) &&
                           DecodeHead(Area(b)[pos]).kind == HeadKind::GroupEnd;
  bool ordered = MembersInOrder(b);
#endif
  if (pos == FirstPos(b) && PrevOf(b) != 0 && !withEnd) {
    block = PrevOf(b);
    b = LoadAt(f, block, level);
    pos = UsedLen(b) + 1;
#ifndef NDEBUG
    // Nothing in the block before was compared with the entry.
    ordered = false;
#endif
  }
  for (int splits = 0; need > kAreaLen - UsedLen(b); ++splits) {
    // An entry that does not fit beside its context prefix even in a block
    // of its own.
    if (splits == 3) RaiseInternalError(Site(4));
    if (withEnd) {
      // The group end opens a block, and what follows it moves on to a
      // block of its own when that one is still too full.
      if (pos > FirstPos(b)) {
        block = Split(f, block, pos);
        pos = FirstPos(hbsLoad(f, block));
      } else {
        if (pos + 1 > UsedLen(b)) RaiseInternalError(Site(4));
        uint16_t m = Split(f, block, pos + 1);
        PostIndex(f, m);
      }
      b = hbsLoad(f, block);
      continue;
    }
    uint16_t m = Split(f, block, pos);
    CacheBuffer* left = hbsLoad(f, block);
    int leftLen = UsedLen(left);
    CacheBuffer* right = hbsLoad(f, m);
    if (leftLen > UsedLen(right) || NoRealEntries(right)) {
      block = m;
      pos = FirstPos(right);
    } else {
      PostIndex(f, m);
      pos = UsedLen(hbsLoad(f, block)) + 1;
    }
    b = hbsLoad(f, block);
  }
  cacheTouch(b);
  int used = UsedLen(b);
  uint8_t* a = Area(b);
  std::memmove(a + pos + need, a + pos, static_cast<size_t>(used - pos + 1));
  std::memcpy(a + pos, bytes.data(), bytes.size());
  SetWord(b, kOffUsedLen, static_cast<uint16_t>(used + need));
  Changed(f);
  assert(!ordered || MembersInOrder(b));
  assert(!precedesEnd ||
         (pos + need <= UsedLen(b) && DecodeHead(a[pos + need]).kind == HeadKind::GroupEnd));
  outBlock = block;
  outPos = pos;
  if (block != 1 && pos == FirstPos(b)) PostIndex(f, block);
}

// Length of the block's only real entry when that is a group begin whose
// group goes on in the next block; 0 otherwise.
int LoneGroupBegin(DbFile* f, uint16_t blockNo) {
  CacheBuffer* b = hbsLoad(f, blockNo);
  if (blockNo == 1 || NoRealEntries(b)) return 0;
  Entry e;
  hbsDecode(b, FirstPos(b), e);
  if (e.type != kEntGroupBegin || e.next != UsedLen(b) + 1) return 0;
  uint16_t n = NextOf(b);
  if (n == 0) return 0;
  int count = PrefixCount(b);
  if (PrefixCount(LoadAt(f, n, Level(b))) != count + 1) return 0;
  return e.next - e.pos;
}

// A block whose only entry is the begin of a group that goes on in the next
// block has the index path of that group's member (0), which the next block
// has when it starts with that member. The begin joins the next block
// instead: its restated copy there becomes a real entry, and the block goes.
void FoldLoneGroupBegin(DbFile* f, uint16_t blockNo, int len) {
  CacheBuffer* b = hbsLoad(f, blockNo);
  uint16_t n = NextOf(b);
  CacheBuffer* nb = LoadAt(f, n, Level(b));
  cacheTouch(nb);
  SetWord(nb, kOffFirstPos, static_cast<uint16_t>(FirstPos(nb) - len));
  FreeBlock(f, blockNo);
}

// Whether the block's only real entry is an index entry (FF FF) and the next
// block begins with the group end that follows it: both blocks then have the
// same index path.
bool LoneGroupEndEntry(DbFile* f, uint16_t blockNo) {
  CacheBuffer* b = hbsLoad(f, blockNo);
  if (blockNo == 1 || Level(b) == 0 || NoRealEntries(b)) return false;
  Entry e;
  hbsDecode(b, FirstPos(b), e);
  if (e.type != kEntValue || e.bare || e.Key() != kGroupEndKey || e.next != UsedLen(b) + 1)
    return false;
  uint16_t n = NextOf(b);
  if (n == 0) return false;
  int count = PrefixCount(b);
  CacheBuffer* nb = LoadAt(f, n, Level(b));
  if (NoRealEntries(nb) || Area(nb)[FirstPos(nb)] != kHeadGroupEnd) return false;
  return PrefixCount(nb) == count;
}

// The group end that begins the next block joins the block whose only entry
// is the index entry (FF FF) before it: the next block loses the end and the
// restated begin of the group it closes. Returns the next block, which may be
// left with no real entries.
uint16_t FoldGroupEnd(DbFile* f, uint16_t blockNo) {
  CacheBuffer* b = hbsLoad(f, blockNo);
  uint16_t n = NextOf(b);
  CacheBuffer* nb = LoadAt(f, n, Level(b));
  int first = FirstPos(nb);
  int q = 1;  // where the restated begin of the closed group starts
  Entry e;
  for (int p = 1; p < first; p = e.next) {
    hbsDecode(nb, p, e);
    q = p;
  }
  RemoveBytes(f, n, q, first + 1);
  nb = hbsLoad(f, n);
  cacheTouch(nb);
  SetWord(nb, kOffFirstPos, static_cast<uint16_t>(q));
  b = hbsLoad(f, blockNo);
  int used = UsedLen(b);
  if (used + 1 > kAreaLen) RaiseInternalError(Site(5));
  cacheTouch(b);
  Area(b)[used + 1] = kHeadGroupEnd;
  SetWord(b, kOffUsedLen, static_cast<uint16_t>(used + 1));
  Changed(f);
  return n;
}

// Writes the index entry of a block one level up, unless it is there already.
void PostIndex(DbFile* f, uint16_t blockNo) {
  int level = Level(hbsLoad(f, blockNo));
  KeyList path = IndexPath(f, blockNo);
  SearchResult r = hbsSearch(f, path, StopRule::Level, level + 1);
  if (r.how == Match::Exact) {
    uint16_t other = (r.e.type == kEntValue && !r.e.bare && r.e.valueLen == 2)
                         ? ChildOf(hbsLoad(f, r.block), r.e)
                         : 0;
    if (other == blockNo) return;
    CacheBuffer* b = hbsLoad(f, blockNo);
    if (other != 0 && other == NextOf(b)) {
      if (int len = LoneGroupBegin(f, blockNo)) {
        FoldLoneGroupBegin(f, blockNo, len);
        return;
      }
      if (LoneGroupEndEntry(f, blockNo)) {
        // The next block's entry goes, the group end joins this block, and
        // both blocks are indexed again under their new paths.
        RemoveIndexEntry(f, level + 1, r.block, r.e);
        uint16_t n = FoldGroupEnd(f, blockNo);
        if (NoRealEntries(hbsLoad(f, n))) FreeBlock(f, n);
        else PostIndex(f, n);
        PostIndex(f, blockNo);
        return;
      }
    } else if (other != 0 && other == PrevOf(b)) {
      if (int len = LoneGroupBegin(f, other)) {
        RemoveIndexEntry(f, level + 1, r.block, r.e);
        FoldLoneGroupBegin(f, other, len);
        PostIndex(f, blockNo);
        return;
      }
    }
    // Another entry holds the path: the index does not fit the data.
    FileError(f);
  }
  if (r.how == Match::ThroughValue) FileError(f);
  std::string child{static_cast<char>(blockNo & 0xFF), static_cast<char>(blockNo >> 8)};
  uint16_t ob = 0;
  int op = 0;
  hbsInsertPath(f, level + 1, path, static_cast<size_t>(r.matched), r.block, r.e.pos, child, false,
                ob, op);
  // One index entry per block: no other one for it in the index block of
  // the new one, where an old entry not removed would most likely stand.
  assert(EntriesPointingTo(hbsLoad(f, ob), blockNo) == 1);
}

// Removes one entry of an index level; when it is its block's first real
// entry, that block's own index entry is removed first and posted again
// after (or the block is freed when nothing is left in it).
void RemoveIndexEntry(DbFile* f, int level, uint16_t blockNo, const Entry& e) {
  CacheBuffer* b = LoadAt(f, blockNo, level);
  bool first = blockNo != 1 && e.pos == FirstPos(b);
  if (first) RemoveIndex(f, blockNo, level, IndexPath(f, blockNo));
  RemoveBytes(f, blockNo, e.pos, e.next);
  if (!first) return;
  if (NoRealEntries(hbsLoad(f, blockNo))) FreeBlock(f, blockNo);
  else PostIndex(f, blockNo);
}

// Removes the index entry of a block, found from the path it was posted
// under and then by its child number.
void RemoveIndex(DbFile* f, uint16_t blockNo, int level, const KeyList& oldPath) {
  SearchResult r = hbsSearch(f, oldPath, StopRule::Level, level + 1);
  LevelCursor c{f, r.block, r.e.pos, r.depth, level + 1};
  Entry e;
  uint16_t eb = 0;
  for (;;) {
    if (c.depth < 0) FileError(f);  // the end of the level: no entry for the block
    c.Read(e, eb);
    if (e.type == kEntValue && !e.bare && e.valueLen == 2 && e.child == blockNo) break;
  }
  RemoveIndexEntry(f, level + 1, eb, e);
}

// The last child number found in the blocks before blockNo on its level.
uint16_t LastChildBefore(DbFile* f, uint16_t blockNo, int level) {
  long steps = 0;
  for (uint16_t p = PrevOf(hbsLoad(f, blockNo)); p != 0;) {
    if (++steps > f->lastBlock) Damaged(f);
    CacheBuffer* b = LoadAt(f, p, level);
    uint16_t child = 0;
    Entry e;
    for (int q = FirstPos(b); q <= UsedLen(b); q = e.next) {
      hbsDecode(b, q, e);
      if (e.type == kEntValue && !e.bare && e.valueLen == 2) child = ChildOf(b, e);
    }
    if (child) return child;
    p = PrevOf(b);
  }
  Damaged(f);
}

}  // namespace

// ---- decoding and reading ----------------------------------------------------

CacheBuffer* hbsLoad(DbFile* f, uint16_t blockNo) {
  CacheBuffer* b = cacheGetBlock(f, blockNo);
  if (!b->checked) {
    if (!Sound(b)) Damaged(f);
    b->checked = true;
  }
  return b;
}

void hbsDecode(const CacheBuffer* b, int pos, Entry& e) {
  if (!DecodeRaw(Area(b), UsedLen(b), pos, e)) Damaged(b->file);
}

int hbsCompareKeys(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void LevelCursor::Peek(Entry& e, uint16_t& eBlock) {
  for (;;) {
    // The buffer of the block, loaded again only when it was given away.
    if (!buf || buf->file != f || buf->blockNo != block || !buf->checked) buf = hbsLoad(f, block);
    CacheBuffer* b = buf;
    if (pos <= UsedLen(b)) {
      hbsDecode(b, pos, e);
      if (e.type == kEntValue && e.valueLen >= 2) e.child = ChildOf(b, e);
      eBlock = block;
      return;
    }
    uint16_t n = NextOf(b);
    if (n == 0 || ++steps > f->lastBlock) Damaged(f);
    CacheBuffer* nb = LoadAt(f, n, level);
    if (PrefixCount(nb) != depth) Damaged(f);
    block = n;
    buf = nb;
    pos = FirstPos(nb);
  }
}

void LevelCursor::Read(Entry& e, uint16_t& eBlock) {
  if (depth < 0) Damaged(f);  // past the end of the top-level group
  Peek(e, eBlock);
  if (e.type == kEntGroupBegin) ++depth;
  else if (e.type == kEntGroupEnd) --depth;
  pos = e.next;
}

// ---- search ------------------------------------------------------------------

namespace {

// The parts of an entry a search step needs, read in place: no copy of the
// key. False when the entry is malformed or runs past usedLen (the same
// checks as DecodeRaw).
struct Skim {
  uint8_t type;
  bool bare;
  uint8_t keyLen;
  const uint8_t* key;
  uint8_t headKey;  // the key of a one-byte key held in the head
  int valueLen;
  int valuePos;
  int next;
};

inline bool SkimAt(const uint8_t* area, int usedLen, int pos, Skim& k) {
  if (pos < 1 || pos > usedLen) return false;
  const EntryHead h = DecodeHead(area[pos]);
  int p = pos + 1;
  k.bare = h.kind == HeadKind::BareKey;
  k.type = h.kind == HeadKind::GroupEnd     ? kEntGroupEnd
           : h.kind == HeadKind::GroupBegin ? kEntGroupBegin
                                            : kEntValue;
  k.valueLen = 0;
  k.valuePos = 0;
  if (h.kind == HeadKind::ShortKey) {
    // A one-byte key held in the head itself.
    k.keyLen = 1;
    k.headKey = h.low;
    k.key = &k.headKey;
  } else {
    int len = h.low;
    if (p + len - 1 > usedLen) return false;
    k.keyLen = static_cast<uint8_t>(len);
    k.key = area + p;
    p += len;
  }
  if (h.HasValue()) {
    if (p > usedLen) return false;
    k.valueLen = area[p];
    k.valuePos = p + 1;
    p += 1 + k.valueLen;
    if (p - 1 > usedLen) return false;
  }
  k.next = p;
  return true;
}

// hbsCompareKeys for a key read in place.
inline int CompareSkimmed(const Skim& k, std::string_view b) {
  const uint8_t* a = k.key;
  const auto* y = reinterpret_cast<const uint8_t*>(b.data());
  size_t n = std::min<size_t>(k.keyLen, b.size());
  // Keys are short and mostly differ early: a byte loop beats a call.
  for (size_t i = 0; i < n; ++i)
    if (a[i] != y[i]) return a[i] < y[i] ? -1 : 1;
  return k.keyLen < b.size() ? -1 : k.keyLen > b.size() ? 1 : 0;
}

// The jump table of an index block (see CacheBuffer::jump), built when
// missing or out of date; nullptr when the block holds an entry a sound index
// level cannot (the entry-by-entry scan then reports it). Per position p:
// after the group begun there, the last child inside it, the last index
// entry before p, and where the list of the group's members in this block
// starts and how long it is; the member lists follow.
constexpr size_t kStride = 5;
constexpr size_t kAfter = 0, kInside = 1, kLastBefore = 2, kMembers = 3, kMemberCount = 4;

const uint16_t* JumpTable(CacheBuffer* b) {
  if (b->tableVersion == b->version) return b->jump.empty() ? nullptr : b->jump.data();
  b->tableVersion = b->version;
  const int used = UsedLen(b);
  const uint8_t* area = Area(b);
  std::vector<uint16_t>& jump = b->jump;
  const size_t base = kStride * static_cast<size_t>(used + 1);
  // Entries in order, with the group begin each is a direct member of.
  int entryPos[kAreaLen + 1];
  int parentOf[kAreaLen + 1];
  int entries = 0;
  // The group begins open at p, with the count of index entries before each.
  int openPos[kAreaLen];
  long openValues[kAreaLen];
  int open = 0;
  long values = 0;
  uint16_t last = 0;
  int lastValPos = 0;
  jump.assign(base, 0);
  for (int p = 1; p <= used;) {
    Skim k;
    if (!SkimAt(area, used, p, k)) {
      jump.clear();
      return nullptr;
    }
    size_t at = kStride * static_cast<size_t>(p);
    jump[at + kLastBefore] = static_cast<uint16_t>(lastValPos);
    if (k.type != kEntGroupEnd) {
      entryPos[entries] = p;
      parentOf[entries] = open > 0 ? openPos[open - 1] : 0;
      ++entries;
    }
    if (k.type == kEntValue) {
      if (k.bare || k.valueLen != 2) {
        jump.clear();
        return nullptr;
      }
      last = static_cast<uint16_t>(area[k.valuePos] | (area[k.valuePos + 1] << 8));
      if (last == 0) {
        jump.clear();
        return nullptr;
      }
      lastValPos = p;
      ++values;
    } else if (k.type == kEntGroupBegin) {
      openPos[open] = p;
      openValues[open] = values;
      ++open;
    } else if (open > 0) {
      --open;
      size_t q = kStride * static_cast<size_t>(openPos[open]);
      jump[q + kAfter] = static_cast<uint16_t>(k.next);
      jump[q + kInside] = values != openValues[open] ? last : 0;
    }
    p = k.next;
  }
  // The member lists, group by group in the order of the groups' members.
  for (int i = 0; i < entries; ++i)
    if (parentOf[i]) ++jump[kStride * static_cast<size_t>(parentOf[i]) + kMemberCount];
  size_t next = base;
  for (int i = 0; i < entries; ++i) {
    size_t q = kStride * static_cast<size_t>(entryPos[i]);
    if (DecodeHead(area[entryPos[i]]).kind == HeadKind::GroupBegin && jump[q + kMemberCount]) {
      jump[q + kMembers] = static_cast<uint16_t>(next - base);
      next += jump[q + kMemberCount];
      jump[q + kMemberCount] = 0;  // counted again as the lists fill
    }
  }
  jump.resize(next, 0);
  for (int i = 0; i < entries; ++i) {
    if (!parentOf[i]) continue;
    size_t q = kStride * static_cast<size_t>(parentOf[i]);
    jump[base + jump[q + kMembers] + jump[q + kMemberCount]++] = static_cast<uint16_t>(entryPos[i]);
  }
  return jump.data();
}

// ---- the steps of a search ---------------------------------------------------

// Passes over the rest of a member group begun just before pos, as far as
// the block goes: only the nesting counts. open (1 at the call) is left at
// the count of groups still open, above 0 when the group goes on in the next
// block; pos is left after the group's end or past usedLen. False when an
// entry runs past usedLen.
inline bool SkipGroupInBlock(const uint8_t* area, int used, int& pos, int& open) {
  while (open > 0 && pos <= used) {
    const EntryHead h = DecodeHead(area[pos]);
    switch (h.kind) {
      case HeadKind::GroupEnd:
        --open;
        pos += 1;
        break;
      case HeadKind::GroupBegin:
        ++open;
        pos += 1 + h.low;
        break;
      case HeadKind::BareKey:
        pos += 1 + h.low;
        break;
      case HeadKind::ShortKey:
        if (pos + 1 > used) return false;
        pos += 2 + area[pos + 1];
        break;
      case HeadKind::Value:
        if (pos + 1 + h.low > used) return false;
        pos += 2 + h.low + area[pos + 1 + h.low];
        break;
    }
    if (pos - 1 > used) return false;
  }
  return true;
}

// The child number of the index entry at pos (a value entry of two bytes).
inline uint16_t ChildAt(const uint8_t* area, int pos) {
  const int v = pos + 2 + DecodeHead(area[pos]).KeyBytes();
  return static_cast<uint16_t>(area[v] | (area[v + 1] << 8));
}

// Where the scan of one level starts, and the last block it may read (0: it
// follows the chain as far as the path leads).
struct ScanFrom {
  uint16_t block = 0;
  CacheBuffer* b = nullptr;
  int pos = 1;
  int depth = 0;       // groups open at pos
  size_t matched = 0;  // of them, the path's own
  uint16_t lastBlock = 0;
};

// In an index level: the child of the last index entry the scan read, and of
// the one read before it.
struct Children {
  uint16_t last = 0;
  uint16_t before = 0;
};

// Moves a scan on to the next block of its level, whose context prefix must
// restate the depth groups open there.
inline void ToNextBlock(DbFile* f, int level, int depth, long& steps, uint16_t& block,
                        CacheBuffer*& b) {
  uint16_t n = NextOf(b);
  if (n == 0 || ++steps > f->lastBlock) Damaged(f);
  CacheBuffer* nb = LoadAt(f, n, level);
  if (PrefixCount(nb) != depth) Damaged(f);
  block = n;
  b = nb;
}

// Passes a lesser member group of an index block, begun at `at`, over whole
// when it ends in the block, taking the last child inside it; otherwise the
// scan reads on into it.
inline void PassGroupByTable(CacheBuffer* b, const uint16_t*& jt, int at, int d, int& pos,
                             int& depth, uint16_t& lastChild) {
  if (!jt) jt = JumpTable(b);
  const size_t q = kStride * static_cast<size_t>(at);
  if (!jt || !jt[q + kAfter]) return;
  pos = jt[q + kAfter];
  depth = d;
  if (jt[q + kInside]) lastChild = jt[q + kInside];
}

// Passes a lesser member group of a leaf, begun at depth d, over to its end
// or to the end of the block.
inline void PassGroupInLeaf(DbFile* f, const uint8_t* area, int used, int d, int& pos,
                            int& depth) {
  int open = 1;
  if (!SkipGroupInBlock(area, used, pos, open)) Damaged(f);
  depth = d + open;
}

// Searches the members of the group begun at `at` in an index block, which
// the scan has just entered, by halves: the scan goes on at the last member
// below the key, as if it had read its way there.
inline void EnterGroupByHalves(DbFile* f, CacheBuffer* b, const uint16_t*& jt, int at, int used,
                               std::string_view key, int& pos, uint16_t& lastChild) {
  if (!jt) jt = JumpTable(b);
  const size_t q = kStride * static_cast<size_t>(at);
  if (!jt || jt[q + kMemberCount] <= 2) return;
  const uint8_t* area = Area(b);
  const uint16_t* members = jt + kStride * static_cast<size_t>(used + 1) + jt[q + kMembers];
  int lo = 0, hi = jt[q + kMemberCount];  // members [0, lo) are below the key
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    Skim mk;
    if (!SkimAt(area, used, members[mid], mk)) Damaged(f);
    if (CompareSkimmed(mk, key) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo <= 1) return;
  const int target = members[lo - 1];
  // Index entries passed over set the child as reading them would.
  const int lv = jt[kStride * static_cast<size_t>(target) + kLastBefore];
  if (lv >= pos) lastChild = ChildAt(area, lv);
  pos = target;
}

// Reads the entry stream of one level from `from` on and matches path[from.matched
// ..] component by component: the members of each group are compared with
// the wanted component, lesser member groups passed over, until a member is
// greater or the group ends (Missing: the insertion point), the whole path
// matched (Exact), or a value or bare key matched with components left
// (ThroughValue). r, fresh at the call, receives the entry the scan stopped
// at, decoded whole. False, with r unfinished, when the scan would read past
// from.lastBlock.
template <bool kIndex>
bool ScanLevel(DbFile* f, const KeyList& path, int level, const ScanFrom& from, SearchResult& r,
               Children& children) {
  const size_t pathLen = path.size();
  size_t m = from.matched;
  uint16_t block = from.block;
  CacheBuffer* b = from.b;
  int pos = from.pos;
  int depth = from.depth;
  long steps = 0;
  int stopPos = 0;
  const uint16_t* jt = nullptr;  // the jump table of b, once needed
  uint16_t lastChild = 0, before = 0;
  r.level = level;
  for (;;) {
    if (depth < 0) Damaged(f);  // past the end of the top-level group
    int used = UsedLen(b);
    while (pos > used) {
      if (block == from.lastBlock) return false;
      ToNextBlock(f, level, depth, steps, block, b);
      jt = nullptr;
      pos = FirstPos(b);
      used = UsedLen(b);
    }
    const uint8_t* area = Area(b);
    Skim k;
    if (!SkimAt(area, used, pos, k)) Damaged(f);
    const int d = depth;
    if (k.type == kEntGroupBegin) ++depth;
    else if (k.type == kEntGroupEnd) --depth;
    const int at = pos;
    pos = k.next;
    if constexpr (kIndex) {
      before = lastChild;
      if (k.type == kEntValue) {
        if (k.bare || k.valueLen != 2) Damaged(f);
        lastChild = static_cast<uint16_t>(area[k.valuePos] | (area[k.valuePos + 1] << 8));
      }
    }
    if (d > static_cast<int>(m)) continue;  // inside a member group being passed over
    r.block = block;
    r.depth = d;
    stopPos = at;
    if (k.type == kEntGroupEnd) {
      r.how = Match::Missing;
      break;
    }
    const int cmp = CompareSkimmed(k, path[m]);
    if (cmp < 0) {
      if (k.type == kEntGroupBegin) {
        if constexpr (kIndex) PassGroupByTable(b, jt, at, d, pos, depth, lastChild);
        else PassGroupInLeaf(f, area, used, d, pos, depth);
      }
      continue;
    }
    if (cmp > 0) {
      r.how = Match::Missing;
      break;
    }
    ++m;
    if (m == pathLen) {
      r.how = Match::Exact;
      break;
    }
    if (k.type == kEntGroupBegin) {
      if constexpr (kIndex) EnterGroupByHalves(f, b, jt, at, used, path[m], pos, lastChild);
      continue;
    }
    r.how = Match::ThroughValue;
    break;
  }
  hbsDecode(b, stopPos, r.e);
  if (r.e.type == kEntValue && r.e.valueLen >= 2) r.e.child = ChildOf(b, r.e);
  r.matched = static_cast<int>(m);
  children = {lastChild, before};
  return true;
}

// Whether the path comes at or after the first real entry of the block: the
// entry's path (its context prefix, then its key) is not greater.
bool OpensAtOrBefore(const CacheBuffer* b, const KeyList& path) {
  const int first = FirstPos(b), used = UsedLen(b);
  if (first > used) return false;
  const uint8_t* area = Area(b);
  size_t i = 0;
  for (int p = 1;; ++i) {
    Skim k;
    if (i >= path.size() || !SkimAt(area, used, p, k) || k.type == kEntGroupEnd) return false;
    int cmp = CompareSkimmed(k, path[i]);
    if (cmp != 0) return cmp < 0;
    if (p >= first) return true;
    p = k.next;
  }
}

// Whether a leaf search may start at the leaf block `start` (or at the
// position given with it): the path lies between the first real entries of
// that block (or that position) and of the block after it. from receives the
// start, bounded by the next block. A search from block 1 then goes down to
// the block (or to one before it whose entries all come before the path) and
// reads the same entry stream, so both stop at the same entry: one in the
// block, or the first real entry of the next. Every block restates the
// groups open at its start, so the scan from position 1 is in the state the
// other one has there.
bool NearStartHolds(DbFile* f, const KeyList& path, const NearStart& start, ScanFrom& from) {
  const uint16_t near = start.block;
  if (near < 2 || near > f->lastBlock) return false;
  CacheBuffer* b = hbsLoad(f, near);
  if (Level(b) != 0) return false;
  // A position at the block's first real entry says nothing of the blocks
  // before: another handle may have put an entry at the end of the previous
  // block, in front of it, without changing this block.
  const bool fromPos = start.pos > FirstPos(b);
  if (fromPos) {
    if (start.pos > UsedLen(b) + 1 || start.matched < 0 || start.depth < start.matched ||
        static_cast<size_t>(start.matched) >= path.size())
      return false;
  } else if (!OpensAtOrBefore(b, path)) {
    return false;
  }
  const uint16_t nearNext = NextOf(b);
  if (nearNext != 0) {
    BufferPin pin(b);
    if (nearNext > f->lastBlock || OpensAtOrBefore(LoadAt(f, nearNext, 0), path)) return false;
    b = hbsLoad(f, near);
  }
  from.block = near;
  from.b = b;
  from.pos = fromPos ? start.pos : 1;
  from.depth = fromPos ? start.depth : 0;
  from.matched = fromPos ? static_cast<size_t>(start.matched) : 0;
  from.lastBlock = nearNext ? nearNext : near;
  return true;
}

// The leaf search from a near start; false, with nothing found, when the
// start does not hold or the scan would leave the block after it.
bool NearLeafSearch(DbFile* f, const KeyList& path, const NearStart& start, SearchResult& r) {
  ScanFrom from;
  if (!NearStartHolds(f, path, start, from)) return false;
  Children children;
  return ScanLevel<false>(f, path, 0, from, r, children);
}

// Whether the search ends at this level's result.
inline bool RuleMet(StopRule rule, int stopLevel, const SearchResult& r) {
  switch (rule) {
    case StopRule::Leaf:
      return r.level == 0;
    case StopRule::ExactOrLeaf:
      return r.how == Match::Exact || r.level == 0;
    case StopRule::Level:
      break;
  }
  return r.level == stopLevel;
}

// The child an index level's result leads down to: the child of the index
// entry before the stop, or of the value matched with components left; when
// the scan read none, the last child of the blocks before blockNo.
uint16_t ChildToDescend(DbFile* f, const KeyList& path, const SearchResult& r,
                        const Children& children, uint16_t blockNo) {
  uint16_t down = r.child;
  // A path ending in (FF FF) names an index entry that directly precedes
  // its group's end, and a block that begins with that group end has the
  // same path: the entry may end the block before. The search goes down to
  // the left of it and walks right.
  if (r.how == Match::Exact && r.e.type == kEntValue && path.back() == kGroupEndKey)
    down = children.before;
  return down ? down : LastChildBefore(f, blockNo, r.level);
}

}  // namespace

SearchResult hbsSearch(DbFile* f, const KeyList& path, StopRule rule, int stopLevel,
                       const NearStart& near) {
  if (path.empty()) RaiseInternalError(Site(10));
  if (near.block && rule == StopRule::Leaf) {
    SearchResult r;
    if (NearLeafSearch(f, path, near, r)) return r;
  }
  uint16_t blockNo = 1;
  CacheBuffer* start = hbsLoad(f, 1);
  int level = Level(start);
  if (rule == StopRule::Level && (stopLevel < 0 || stopLevel > level)) RaiseInternalError(Site(11));
  for (;;) {
    SearchResult r;
    Children children;
    const ScanFrom from{blockNo, start};
    if (level == 0) {
      ScanLevel<false>(f, path, level, from, r, children);
      return r;  // every rule stops at the leaves
    }
    ScanLevel<true>(f, path, level, from, r, children);
    r.child = (r.e.type == kEntValue && r.how != Match::Missing) ? children.last : children.before;
    if (RuleMet(rule, stopLevel, r)) return r;
    const uint16_t child = ChildToDescend(f, path, r, children, blockNo);
    start = LoadAt(f, child, level - 1);
    blockNo = child;
    --level;
  }
}

void hbsAfterGroup(DbFile* f, const KeyList& groupPath, uint16_t block, int pos, int level,
                   uint16_t& outBlock, int& outPos) {
  int d0 = static_cast<int>(groupPath.size()) - 1;
  LevelCursor c{f, block, pos, d0, level};
  Entry e;
  uint16_t eb = 0;
  c.Read(e, eb);
  if (e.type != kEntGroupBegin) RaiseInternalError(Site(12));
  // Within the group's own block first.
  for (;;) {
    CacheBuffer* b = hbsLoad(f, c.block);
    if (c.pos > UsedLen(b)) break;
    c.Read(e, eb);
    if (c.depth == d0) {
      outBlock = eb;
      outPos = e.next;
      return;
    }
  }
  // The group runs on: find its end through the index.
  KeyList beyond = groupPath;
  beyond.push_back(kBeyondKey);
  SearchResult r = hbsSearch(f, beyond, StopRule::Level, level);
  if (r.matched < static_cast<int>(groupPath.size()) || r.depth != d0 + 1) Damaged(f);
  LevelCursor c2{f, r.block, r.e.pos, r.depth, level};
  do {
    c2.Read(e, eb);
  } while (c2.depth > d0);
  outBlock = eb;
  outPos = e.next;
}

bool hbsPrevMember(DbFile* f, const KeyList& groupPath, uint16_t block, int pos, int depth,
                   uint16_t& outBlock, int& outPos) {
  long steps = 0;
  for (;;) {
    CacheBuffer* b = LoadAt(f, block, 0);
    int first = FirstPos(b);
    if (pos <= first) {
      uint16_t p = PrevOf(b);
      if (p == 0) return false;
      if (++steps > f->lastBlock) Damaged(f);
      b = LoadAt(f, p, 0);
      block = p;
      pos = UsedLen(b) + 1;
      continue;
    }
    // Read the block up to pos: the last member of the group begun before
    // pos, a member restated in the context prefix, or the group's begin.
    int dep = 0, lastStart = 0;
    bool restated = false, beginSeen = false;
    std::string restKey;
    Entry e;
    for (int q = 1; q < pos; q = e.next) {
      hbsDecode(b, q, e);
      bool inPrefix = q < first;
      if (e.type == kEntGroupEnd) {
        --dep;
        continue;
      }
      if (dep == depth - 1 && e.type == kEntGroupBegin) {
        lastStart = 0;
        restated = false;
        beginSeen = !inPrefix;
      } else if (dep == depth) {
        if (inPrefix) {
          restated = true;
          restKey.assign(e.Key());
          lastStart = 0;
        } else {
          restated = false;
          lastStart = q;
        }
      }
      if (e.type == kEntGroupBegin) ++dep;
    }
    if (dep != depth) Damaged(f);
    if (lastStart) {
      outBlock = block;
      outPos = lastStart;
      return true;
    }
    if (restated) {
      KeyList k = groupPath;
      k.push_back(restKey);
      SearchResult r = hbsSearch(f, k, StopRule::Leaf);
      if (r.how != Match::Exact) Damaged(f);
      outBlock = r.block;
      outPos = r.e.pos;
      return true;
    }
    if (beginSeen) return false;
    pos = first;  // nothing of the group here: the block before
  }
}

// ---- writing -----------------------------------------------------------------

std::string hbsValueEntry(std::string_view key, std::string_view value) {
  if (key.size() > 63 || value.size() > 255) RaiseInternalError(Site(20));
  std::string s;
  if (value.empty()) {
    s += static_cast<char>(kHeadBareKey + key.size());
    s += key;
    return s;
  }
  if (key.size() == 1 && static_cast<uint8_t>(key[0]) <= kMaxShortKey) {
    s += static_cast<char>(kHeadShortKey + key[0]);
  } else {
    s += static_cast<char>(kHeadValue + key.size());
    s += key;
  }
  s += static_cast<char>(value.size());
  s += value;
  return s;
}

std::string hbsGroupEntry(std::string_view key) {
  if (key.empty() || key.size() > 63) RaiseInternalError(Site(21));
  std::string s;
  s += static_cast<char>(kHeadGroupBegin + key.size());
  s += key;
  s += static_cast<char>(kHeadGroupEnd);
  return s;
}

void hbsInsertPath(DbFile* f, int level, const KeyList& path, size_t from, uint16_t block, int pos,
                   std::string_view value, bool asGroup, uint16_t& outBlock, int& outPos) {
  if (from >= path.size()) RaiseInternalError(Site(22));
  for (size_t i = from; i < path.size(); ++i) {
    bool last = i + 1 == path.size();
    std::string bytes =
        (!last || asGroup) ? hbsGroupEntry(path[i]) : hbsValueEntry(path[i], value);
    InsertEntry(f, level, block, pos, bytes, block, pos);
    if (!last) pos += 1 + static_cast<int>(path[i].size());
  }
  outBlock = block;
  outPos = pos;
}

void hbsOverwriteValue(DbFile* f, uint16_t block, const Entry& e, std::string_view value) {
  if (static_cast<int>(value.size()) != e.valueLen) RaiseInternalError(Site(23));
  CacheBuffer* b = hbsLoad(f, block);
  cacheTouch(b);
  std::memcpy(Area(b) + e.valuePos, value.data(), value.size());
}

// ---- deletion ------------------------------------------------------------------

namespace {

// Where the entry at a path lies on one level: from (a, pa) to just before
// (z, pz).
struct Range {
  bool found = false;
  uint16_t a = 0, z = 0;
  int pa = 0, pz = 0;
  uint16_t child = 0;  // the child the search recorded, in an index level
};

Range Locate(DbFile* f, const KeyList& path, const SearchResult& r, int level) {
  Range g;
  g.child = r.child;
  if (r.how != Match::Exact) return g;
  g.found = true;
  g.a = r.block;
  g.pa = r.e.pos;
  if (r.e.type == kEntGroupBegin) {
    hbsAfterGroup(f, path, r.block, r.e.pos, level, g.z, g.pz);
  } else {
    g.z = r.block;
    g.pz = r.e.next;
  }
  return g;
}

// Removes the range of one level. Blocks wholly inside it go onto the free
// list in one splice; the first block is cut back; in the last one the
// restated group begin and the rest of the group go, and firstPos moves to
// where the restated copy began.
void RemoveRange(DbFile* f, const Range& g, int depth, std::string_view path, int level) {
  if (g.a == g.z) {
    RemoveBytes(f, g.a, g.pa, g.pz);
    return;
  }
  CacheBuffer* a = LoadAt(f, g.a, level);
  uint16_t m1 = NextOf(a);
  CacheBuffer* z = LoadAt(f, g.z, level);
  uint16_t mk = PrevOf(z);
  if (m1 == 0 || mk == 0) Damaged(f);
  if (m1 != g.z) {
    if (m1 < 3 || mk < 3) Damaged(f);
    CacheBuffer* root = hbsLoad(f, 1);
    BufferPin pinRoot(root);
    CacheBuffer* first = cacheGetBlock(f, m1);
    cacheTouch(first);
    cacheTouch(root);
    SetWord(first, kOffPrev, BlockWord(root->data, kOffFreeHead));
    SetWord(root, kOffFreeHead, mk);
    a = LoadAt(f, g.a, level);
    cacheTouch(a);
    SetWord(a, kOffNext, g.z);
    z = LoadAt(f, g.z, level);
    cacheTouch(z);
    SetWord(z, kOffPrev, g.a);
    // The blocks of the run change owner without being touched.
    ++f->splices;
  }
  a = LoadAt(f, g.a, level);
  RemoveBytes(f, g.a, g.pa, UsedLen(a) + 1);
  // The restated begin of the group in the last block's prefix.
  z = LoadAt(f, g.z, level);
  Entry e;
  int q = 1;
  for (int i = 0; i < depth; ++i) {
    if (q >= FirstPos(z)) Damaged(f);
    hbsDecode(z, q, e);
    q = e.next;
  }
  if (q >= FirstPos(z) || g.pz <= FirstPos(z)) Damaged(f);
  hbsDecode(z, q, e);
  if (e.type != kEntGroupBegin || e.Key() != path) Damaged(f);
  RemoveBytes(f, g.z, q, g.pz);
  z = hbsLoad(f, g.z);
  cacheTouch(z);
  SetWord(z, kOffFirstPos, static_cast<uint16_t>(q));
}

}  // namespace

bool hbsDelete(DbFile* f, const KeyList& path, const NearStart& near, NearStart* left) {
  if (left) *left = NearStart{};
  // Index paths are the paths of blocks' first real entries, or end in (00)
  // or (FF FF). So under any other last key the path is in the index only
  // when its entry begins a leaf block, and a value or bare key elsewhere in
  // a block goes from that block alone: its block keeps its index path.
  if (path.back() != kGroupBeginKey && path.back() != kGroupEndKey) {
    SearchResult r = hbsSearch(f, path, StopRule::Leaf, 0, near);
    if (r.how != Match::Exact) return false;
    if (r.e.type == kEntValue && r.e.pos > FirstPos(hbsLoad(f, r.block))) {
      RemoveBytes(f, r.block, r.e.pos, r.e.next);
      Changed(f);
      if (left) {
        left->block = r.block;
        if (r.e.pos <= UsedLen(hbsLoad(f, r.block))) {
          left->pos = r.e.pos;
          left->depth = left->matched = r.depth;
        }
      }
      return true;
    }
  }
  SearchResult top = hbsSearch(f, path, StopRule::ExactOrLeaf);
  if (top.how != Match::Exact) return false;
  const int high = top.level;
  // Find the entry on every level first, while the index above is whole.
  std::vector<Range> ranges(static_cast<size_t>(high) + 1);
  ranges[static_cast<size_t>(high)] = Locate(f, path, top, high);
  // A level may lack the path while the levels below hold it: the index
  // entry of a block that begins with the group begin G has the path of G's
  // member (0), which lives further down.
  for (int n = high - 1; n >= 0; --n)
    ranges[static_cast<size_t>(n)] = Locate(f, path, hbsSearch(f, path, StopRule::Level, n), n);
  const int depth = static_cast<int>(path.size()) - 1;
  for (int n = high; n >= 0; --n) {
    const Range& g = ranges[static_cast<size_t>(n)];
    // Index entries under the path one level up went with the level above.
    auto removedAbove = [&](const KeyList& p) {
      return n < high && ranges[static_cast<size_t>(n) + 1].found && IsPrefixOf(path, p);
    };
    if (!g.found) {
      // The path was an index entry above but is missing here: the block
      // it pointed to keeps its own entry. Levels further down may still
      // hold the path.
      const Range& above = ranges[static_cast<size_t>(n) + 1];
      if (above.found && above.child) PostIndex(f, above.child);
      continue;
    }
    if (g.a != g.z && n == high) Damaged(f);
    KeyList oldA, oldZ;
    if (g.a != 1) oldA = IndexPath(f, g.a);
    if (g.z != g.a && g.z != 1) oldZ = IndexPath(f, g.z);
    RemoveRange(f, g, depth, path.back(), n);
    auto fix = [&](uint16_t b, const KeyList& old) {
      if (b == 1) return;
      if (NoRealEntries(hbsLoad(f, b))) {
        if (!removedAbove(old)) RemoveIndex(f, b, n, old);
        FreeBlock(f, b);
        return;
      }
      if (removedAbove(old)) {
        PostIndex(f, b);
        return;
      }
      if (IndexPath(f, b) != old) {
        RemoveIndex(f, b, n, old);
        PostIndex(f, b);
      }
    };
    fix(g.a, oldA);
    if (g.z != g.a) fix(g.z, oldZ);
  }
  Changed(f);
  return true;
}

// ---- compression -------------------------------------------------------------

int CompressFile(DbFile* f) {
  int freed = 0;
  uint16_t a = 2;
  long steps = 0;
  bool ownTx = !cacheTxActive();
  while (a != 0 && ++steps <= 2L * kMaxBlockNo) {
    uint16_t next = 0;
    bool merged = false;
    if (ownTx) cacheBeginTx();
    try {
      CacheBuffer* ab = LoadAt(f, a, 0);
      uint16_t n = NextOf(ab);
      next = n;
      if (n != 0) {
        CacheBuffer* nb = LoadAt(f, n, 0);
        int real = UsedLen(nb) - FirstPos(nb) + 1;
        ab = LoadAt(f, a, 0);
        if (real <= kAreaLen - UsedLen(ab)) {
          KeyList oldN = IndexPath(f, n);
          {
            nb = LoadAt(f, n, 0);
            BufferPin pinN(nb);
            ab = LoadAt(f, a, 0);
            cacheTouch(ab);
            int used = UsedLen(ab);
            std::memcpy(Area(ab) + used + 1, Area(nb) + FirstPos(nb), static_cast<size_t>(real));
            SetWord(ab, kOffUsedLen, static_cast<uint16_t>(used + real));
          }
          Changed(f);
          RemoveIndex(f, n, 0, oldN);
          nb = hbsLoad(f, n);
          cacheTouch(nb);
          SetWord(nb, kOffUsedLen, 0);
          FreeBlock(f, n);
          merged = true;
        }
      }
      if (ownTx) cacheCommitTx();
    } catch (const StorageFault& fault) {
      if (!ownTx) throw;
      cacheRollbackTx();
      Changed(f);
      // A merge whose index work needs a block that the full disk cannot
      // give is left out.
      if (fault.kind != FaultKind::DiskFull) {
        hbsReportFault(fault);
        return freed;
      }
    }
    if (merged) {
      ++freed;
      continue;
    }
    a = next;
  }
  return freed;
}

void hbsReportFault(const StorageFault& fault) {
  switch (fault.kind) {
    case FaultKind::Damaged:
      cacheReportDamaged();
    case FaultKind::Internal:
      StopOperation(StorageStop::InternalError);
    case FaultKind::Memory:
      StopOperation(StorageStop::OutOfMemory);
    case FaultKind::FileError:
      StorageUser().FileError();
      return;
    case FaultKind::DiskFull:
      cacheDiskFullDialogue(fault.file);
      return;
    case FaultKind::WriteFailed:
      // Returns to try again; giving up abandons the operation.
      if (!StorageUser().WriteFailed(fault.file ? fault.file->error : 0, false)) AbortToCatchPoint();
      return;
  }
}
