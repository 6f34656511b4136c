// The tree access method: the handle table and the operations on handles.
//
// A handle names its group by the group's path from the top level, and its
// current entry by that entry's path together with how it stands there: on
// the entry, or at the insertion point before or after a key. The leaf
// position found for it is kept with the file's change count; after any
// change that moved entries the position is found again from the path, so a
// handle stays valid through every split, merge and deletion of its file.
#include "storage/hbam.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/catchpoint.h"
#include "platform/device.h"
#include "platform/syncfile.h"
#include "storage/callframe.h"
#include "storage/hbsubs.h"
#include "storage/storageui.h"

uint8_t FileStatus = 0;

namespace {

constexpr uint8_t kFreeSlot = 0, kFileHandle = 1, kGroupHandle = 2;

// How a handle stands at its current path.
enum class Stand : uint8_t {
  On,      // on the entry
  Before,  // at the insertion point of the key: the first member not less than it
  After,   // just after the entry with the key
};

struct Slot {
  DbFile* file = nullptr;
  uint8_t kind = kFreeSlot;
  KeyList group;  // the handle's group from the top level
  KeyList cur;    // the current entry, or the key of the insertion point
  Stand stand = Stand::Before;
  uint8_t curType = 0;  // 0 none, 1 value or bare key, 2 group
  // Leaf position of cur, valid while the file's change count is `stamp`,
  // or while its block's buffer is unchanged (`buf` at `bufVersion`, no run
  // of blocks freed since).
  bool cached = false;
  uint32_t stamp = 0;
  const CacheBuffer* buf = nullptr;
  uint32_t bufVersion = 0;
  uint32_t splices = 0;
  uint16_t block = 0;
  int pos = 0;
  int depth = 0;  // open groups at pos
  // The leaf block the handle last worked in, where its next search may
  // start: part of the tree while the file's change count is nearStamp, or
  // while that block's buffer is unchanged and no run of blocks was freed.
  uint16_t near = 0;
  uint32_t nearStamp = 0;
  const CacheBuffer* nearBuf = nullptr;
  uint32_t nearVersion = 0;
  uint32_t nearSplices = 0;
};

Slot gSlots[kHandleSlots];
int gHighest = 0;  // highest slot in use

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kHbam, n}; }

const std::string kFirstKey;  // sorts before every member: the first member's insertion point

void NoteHighest(Handle h) {
  if (h > gHighest) gHighest = h;
}

void FreeSlot(Handle h) {
  gSlots[h] = Slot{};
  while (gHighest > 0 && gSlots[gHighest].file == nullptr) --gHighest;
}

Slot& Use(Handle h) {
  if (h < 0 || h >= kHandleSlots || gSlots[h].file == nullptr) RaiseInternalError(Site(1));
  return gSlots[h];
}

void CheckNewHandle(Handle h) {
  if (h < 0 || h >= kHandleSlots || gSlots[h].kind == kFileHandle) RaiseInternalError(Site(2));
}

// Key path bytes -> components; afresh when a 0 byte follows the last one.
KeyList ParsePath(std::string_view path, bool* afresh = nullptr) {
  KeyList comps;
  if (afresh) *afresh = false;
  if (path.size() > 255) RaiseInternalError(Site(12));
  size_t n = 0;
  for (size_t j = 0; j < path.size() && path[j] != 0; j += 1 + static_cast<uint8_t>(path[j])) ++n;
  comps.reserve(n);
  size_t i = 0;
  while (i < path.size()) {
    auto len = static_cast<uint8_t>(path[i]);
    if (len == 0) {
      if (afresh && !comps.empty()) *afresh = true;
      break;
    }
    if (len > 63 || i + 1 + len > path.size()) RaiseInternalError(Site(3));
    comps.emplace_back(path.substr(i + 1, len));
    i += 1 + len;
  }
  return comps;
}

KeyList Join(const KeyList& a, const KeyList& b) {
  KeyList p;
  p.reserve(a.size() + b.size() + 1);
  p.insert(p.end(), a.begin(), a.end());
  p.insert(p.end(), b.begin(), b.end());
  return p;
}

KeyList Head(const KeyList& p, size_t n) {
  return KeyList(p.begin(), p.begin() + static_cast<long>(std::min(n, p.size())));
}

// Notes the buffer holding the handle's block, so that changes elsewhere in
// the file leave its position valid.
void NoteBuffer(Slot& s) {
  s.buf = cacheFind(s.file, s.block);
  s.bufVersion = s.buf ? s.buf->version : 0;
  s.splices = s.file->splices;
}

// Notes a leaf block of the tree as it stands now for the handle's next search.
void NoteNear(Slot& s, uint16_t block) {
  s.near = block;
  s.nearStamp = s.file->changes;
  s.nearBuf = cacheFind(s.file, block);
  s.nearVersion = s.nearBuf ? s.nearBuf->version : 0;
  s.nearSplices = s.file->splices;
}

// The noted leaf block while it is still part of the tree as noted, else 0.
// Only group handles start there: they mostly work through their group in
// order, while the file handle reaches all over the file.
uint16_t Near(const Slot& s) {
  if (!s.near || s.kind != kGroupHandle) return 0;
  if (s.nearStamp == s.file->changes) return s.near;
  if (!s.nearBuf || s.nearSplices != s.file->splices) return 0;
  const CacheBuffer* b = cacheFind(s.file, s.near);
  return b == s.nearBuf && b->version == s.nearVersion && b->checked ? s.near : 0;
}

bool PositionValid(const Slot& s);

// Where the handle's next leaf search of the path may start: its noted
// block, and its own position when the path comes after it: in its group,
// or after a group that holds it.
NearStart NearFor(const Slot& s, const KeyList& path) {
  NearStart n;
  n.block = Near(s);
  if (!n.block || s.block != n.block || !PositionValid(s)) return n;
  const auto d = static_cast<size_t>(s.depth);
  if (s.depth < 0 || d + 1 != s.cur.size()) return n;
  size_t k = 0;  // components shared with the current path
  while (k < d && k < path.size() && path[k] == s.cur[k]) ++k;
  if (k >= path.size()) return n;
  int c = hbsCompareKeys(path[k], s.cur[k]);
  // Members before the position are below the current key (Before), not
  // above it (On), or not above it and not it (After); a group the position
  // is in comes before the path when its key is below the path's.
  bool after = k < d ? c > 0 : s.stand == Stand::After ? c > 0 : c >= 0;
  if (after) {
    n.pos = s.pos;
    n.depth = s.depth;
    n.matched = static_cast<int>(k);
  }
  return n;
}

void Place(Slot& s, KeyList cur, Stand stand, uint8_t curType, uint16_t block, int pos,
           int depth) {
  s.cur = std::move(cur);
  s.stand = stand;
  s.curType = curType;
  s.cached = true;
  s.stamp = s.file->changes;
  s.block = block;
  s.pos = pos;
  s.depth = depth;
  NoteBuffer(s);
  NoteNear(s, block);
}

// Whether the cached position still holds: nothing moved in the file, or
// the block's buffer was not changed, reloaded or given away and no run of
// blocks went onto the free list.
bool PositionValid(const Slot& s) {
  if (!s.cached) return false;
  if (s.stamp == s.file->changes) return true;
  if (!s.buf || s.splices != s.file->splices) return false;
  return s.buf == cacheFind(s.file, s.block) && s.buf->version == s.bufVersion &&
         s.buf->checked;
}

void Unplace(Slot& s, KeyList cur, Stand stand) {
  s.cur = std::move(cur);
  s.stand = stand;
  s.curType = 0;
  s.cached = false;
}

uint8_t TypeOf(const Entry& e) { return e.type == kEntGroupBegin ? 2 : 1; }

// Finds the handle's leaf position again when entries have moved.
void Resolve(Slot& s) {
  if (PositionValid(s)) return;
  DbFile* f = s.file;
  if (s.cur.empty()) s.cur.push_back(kFirstKey);
  SearchResult r = hbsSearch(f, s.cur, StopRule::Leaf, 0, NearStart{Near(s)});
  uint16_t block = r.block;
  int pos = r.e.pos;
  switch (s.stand) {
    case Stand::On:
      if (r.how == Match::Exact) {
        s.curType = TypeOf(r.e);
      } else {
        // The entry is gone: the handle stands where it was.
        s.stand = Stand::Before;
        s.curType = 0;
        if (r.how == Match::ThroughValue) pos = r.e.next;
      }
      break;
    case Stand::Before:
      if (r.how == Match::ThroughValue) pos = r.e.next;
      break;
    case Stand::After:
      if (r.how == Match::Exact && r.e.type == kEntGroupBegin)
        hbsAfterGroup(f, Head(s.cur, static_cast<size_t>(r.depth) + 1), r.block, r.e.pos, 0,
                      block, pos);
      else if (r.how != Match::Missing)
        pos = r.e.next;
      break;
  }
  s.cached = true;
  s.stamp = f->changes;
  s.block = block;
  s.pos = pos;
  s.depth = r.depth;
  NoteBuffer(s);
  NoteNear(s, block);
}

void ReadValue(DbFile* f, uint16_t block, const Entry& e, int maxLen, std::string& value,
               uint8_t* kind) {
  if (e.type == kEntValue && !e.bare) {
    if (e.valueLen > maxLen) RaiseInternalError(Site(4));
    CacheBuffer* b = hbsLoad(f, block);
    value.assign(reinterpret_cast<const char*>(b->data + 9 + e.valuePos),
                 static_cast<size_t>(e.valueLen));
    if (kind) *kind = kKindValue;
  } else {
    value.clear();
    if (kind) *kind = e.type == kEntGroupBegin ? kKindGroup : kKindBareKey;
  }
}

void ReturnKey(const Entry& e, int maxKey, std::string& key) {
  if (e.keyLen > maxKey) RaiseInternalError(Site(5));
  key.assign(1, static_cast<char>(e.keyLen));
  key.append(e.Key());
}

// Files whose handles must find their places again after an undone operation.
void ForgetPositions() {
  for (int h = 0; h <= gHighest; ++h)
    if (gSlots[h].file) {
      ++gSlots[h].file->changes;
      gSlots[h].cached = false;
    }
}

// Runs one tree operation as a transaction: a fault undoes its changes and
// is then reported; a full disk runs the compress dialogue and the operation
// again. failValue is returned when the user carries on after a file error.
template <class R, class F>
R Operation(uint16_t site, R failValue, F&& work) {
  StorageCall call(Site(site));
  if (cacheTxActive()) return work();
  for (;;) {
    cacheBeginTx();
    try {
      R r = work();
      cacheCommitTx();
      return r;
    } catch (const StorageFault& fault) {
      cacheRollbackTx();
      ForgetPositions();
      hbsReportFault(fault);
      if (fault.kind == FaultKind::DiskFull || fault.kind == FaultKind::WriteFailed) continue;
      return failValue;
    } catch (const std::bad_alloc&) {
      cacheRollbackTx();
      ForgetPositions();
      StopOperation(StorageStop::OutOfMemory);
    } catch (...) {
      cacheRollbackTx();
      ForgetPositions();
      throw;
    }
  }
}

template <class F>
void VoidOperation(uint16_t site, F&& work) {
  Operation(site, false, [&] {
    work();
    return true;
  });
}

// ---- operations on slots -----------------------------------------------------

bool Get(Slot& s, const KeyList& rel, int maxLen, std::string& value, uint8_t* kind) {
  value.clear();
  if (kind) *kind = kKindValue;
  if (rel.empty()) return false;
  KeyList path = Join(s.group, rel);
  SearchResult r = hbsSearch(s.file, path, StopRule::Leaf, 0, NearFor(s, path));
  if (r.how == Match::Exact) {
    ReadValue(s.file, r.block, r.e, maxLen, value, kind);
    Place(s, std::move(path), Stand::On, TypeOf(r.e), r.block, r.e.pos, r.depth);
    return true;
  }
  if (r.how == Match::ThroughValue)
    Place(s, Head(path, static_cast<size_t>(r.matched)), Stand::After, 0, r.block, r.e.next,
          r.depth);
  else
    Place(s, Head(path, static_cast<size_t>(r.matched) + 1), Stand::Before, 0, r.block, r.e.pos,
          r.depth);
  return false;
}

void Put(Slot& s, std::string_view pathBytes, std::string_view value) {
  bool afresh = false;
  KeyList rel = ParsePath(pathBytes, &afresh);
  if (rel.empty() || value.size() > 255) RaiseInternalError(Site(6));
  DbFile* f = s.file;
  KeyList path = Join(s.group, rel);
  for (int round = 0;; ++round) {
    if (round > 4) RaiseInternalError(Site(7));
    SearchResult r = hbsSearch(f, path, StopRule::Leaf, 0, NearFor(s, path));
    if (r.how == Match::Exact) {
      int oldLen = (r.e.type == kEntValue && !r.e.bare) ? r.e.valueLen : 0;
      if (!afresh && oldLen == static_cast<int>(value.size())) {
        // Same length: the value bytes change in place, nothing moves.
        if (oldLen) hbsOverwriteValue(f, r.block, r.e, value);
        Place(s, std::move(path), Stand::On, TypeOf(r.e), r.block, r.e.pos, r.depth);
        return;
      }
      NearStart left;
      hbsDelete(f, path, NearFor(s, path), &left);
      if (left.block) NoteNear(s, left.block);
      continue;
    }
    if (r.how == Match::ThroughValue) {
      // A value or bare key stands where a group of the path must go.
      hbsDelete(f, Head(path, static_cast<size_t>(r.matched)));
      continue;
    }
    uint16_t block = 0;
    int pos = 0;
    hbsInsertPath(f, 0, path, static_cast<size_t>(r.matched), r.block, r.e.pos, value, afresh,
                  block, pos);
    int depth = static_cast<int>(path.size()) - 1;
    Place(s, std::move(path), Stand::On, afresh ? 2 : 1, block, pos, depth);
    return;
  }
}

// A group handle on the group that `path` names, positioned before its first
// member; (block, pos) is the group begin at the leaves.
void MakeGroupHandle(DbFile* f, Handle nh, KeyList path, uint16_t block, int pos) {
  CacheBuffer* b = hbsLoad(f, block);
  Entry e;
  hbsDecode(b, pos, e);
  Slot s;
  s.file = f;
  s.kind = kGroupHandle;
  s.group = path;
  KeyList cur = std::move(path);
  cur.push_back(kFirstKey);
  int depth = static_cast<int>(cur.size()) - 1;
  gSlots[nh] = std::move(s);
  Place(gSlots[nh], std::move(cur), Stand::Before, 0, block, e.next, depth);
  NoteHighest(nh);
}

void OpenAtCurrent(Slot& s, Handle nh) {
  Resolve(s);
  if (s.stand != Stand::On || s.curType != 2) cacheFault(FaultKind::FileError, s.file);
  KeyList path = Head(s.cur, static_cast<size_t>(s.depth) + 1);
  MakeGroupHandle(s.file, nh, std::move(path), s.block, s.pos);
}

// Positions the handle at the insertion point of a one-byte key that must
// not exist in its group: (0) before the first member, (255) after the last.
void SeekMissing(Slot& s, uint8_t key) {
  KeyList path = s.group;
  path.emplace_back(1, static_cast<char>(key));
  SearchResult r = hbsSearch(s.file, path, StopRule::Leaf, 0, NearFor(s, path));
  if (r.how == Match::Exact) cacheFault(FaultKind::FileError, s.file);
  Place(s, std::move(path), Stand::Before, 0, r.block,
        r.how == Match::ThroughValue ? r.e.next : r.e.pos, r.depth);
}

bool Step(Handle h, bool forward, int maxKey, std::string& key, int maxValue,
          std::string* value, uint8_t* kind) {
  Slot& s = Use(h);
  DbFile* f = s.file;
  Resolve(s);
  int depth = s.depth;
  KeyList group = Head(s.cur, static_cast<size_t>(depth));
  uint16_t block = 0;
  int pos = 0;
  Entry e;
  if (forward) {
    block = s.block;
    pos = s.pos;
    if (s.stand == Stand::On) {
      hbsDecode(hbsLoad(f, block), pos, e);
      if (e.type == kEntGroupBegin)
        hbsAfterGroup(f, Head(s.cur, static_cast<size_t>(depth) + 1), block, pos, 0, block, pos);
      else
        pos = e.next;
    }
    LevelCursor c{f, block, pos, depth, 0};
    c.Peek(e, block);
    if (e.type == kEntGroupEnd) return false;
    pos = e.pos;
  } else {
    if (!hbsPrevMember(f, group, s.block, s.pos, depth, block, pos)) return false;
    hbsDecode(hbsLoad(f, block), pos, e);
    if (e.type == kEntGroupEnd) cacheFault(FaultKind::Damaged, f);
  }
  ReturnKey(e, maxKey, key);
  if (value) ReadValue(f, block, e, maxValue, *value, kind);
  else if (kind) *kind = e.type == kEntGroupBegin ? kKindGroup
                         : e.bare                 ? kKindBareKey
                                                  : kKindValue;
  group.emplace_back(e.Key());
  Place(s, std::move(group), Stand::On, TypeOf(e), block, pos, depth);
  return true;
}

bool gChangesLost = false;

void ReleaseFileOf(Handle h, bool committed) {
  DbFile* f = gSlots[h].file;
  // A file that could not be committed keeps its journal: the next open
  // rolls it back to its last commit.
  if (!committed) gChangesLost = true;
  cacheForgetFile(f);
  jnlStop(f->jnl, !committed);
  FileClose(f->pf);
  // Group handles must not outlive their file: their slots go with it.
  for (int g = 0; g < kHandleSlots; ++g)
    if (g != h && gSlots[g].file == f) gSlots[g] = Slot{};
  delete f;
}

// Changes that cannot be saved are given up only after the user has been
// told and has declined to try again (or no one can be asked).
void CloseFileOf(Handle h) {
  DbFile* f = gSlots[h].file;
  bool committed = false;
  try {
    for (;;) {
      cacheFlushAll();
      committed = cacheCommitFile(f);
      if (committed || !StorageUser().WriteFailed(f->error, true)) break;
    }
  } catch (...) {
    ReleaseFileOf(h, committed);
    FreeSlot(h);
    throw;
  }
  ReleaseFileOf(h, committed);
}

// The first open file that could not be committed, or none.
DbFile* CommitFiles() {
  DbFile* failed = nullptr;
  for (int h = 0; h <= gHighest; ++h) {
    Slot& s = gSlots[h];
    if (s.kind == kFileHandle && !cacheCommitFile(s.file) && !failed) failed = s.file;
  }
  return failed;
}

bool gRestored = false;
bool gLengthNote = false;

void FaultHook(bool memory) {
  if (cacheTxActive()) throw StorageFault{memory ? FaultKind::Memory : FaultKind::Internal, nullptr};
}

// Sets up the slot for a file just created or opened.
void MakeFileHandle(Handle h, DbFile* f) {
  Slot s;
  s.file = f;
  s.kind = kFileHandle;
  gSlots[h] = std::move(s);
  Unplace(gSlots[h], KeyList{kFirstKey}, Stand::Before);
  NoteHighest(h);
}

// Releases a file that failed to open or be created.
void DropFile(DbFile* f) {
  cacheForgetFile(f);
  jnlStop(f->jnl, false);
  if (f->pf.IsOpen()) FileClose(f->pf);
  delete f;
}

// FileStatus of a journal found at open; a rolled-back file is noted for the
// file cycle.
uint8_t RecoverStatus(JournalOutcome outcome) {
  switch (outcome) {
    case JournalOutcome::Clean: return 0;
    case JournalOutcome::Restored: gRestored = true; return 0;
    case JournalOutcome::Damaged: return kStatusJournalDamaged;
    case JournalOutcome::Foreign: return kStatusJournalForeign;
    case JournalOutcome::ReadOnly:
    case JournalOutcome::Failed: return kStatusNotRestored;
  }
  return kStatusNotRestored;
}

// Checks 3 .. 5 of an opened file: the two first blocks and the signature.
uint8_t CheckOpened(DbFile* f) {
  uint8_t b1[kBlockSize], b2[kBlockSize];
  if (!FileReadBlock(f->pf, 1, b1) || !FileReadBlock(f->pf, 2, b2)) return 5;
  auto w = [](const uint8_t* d, int off) { return BlockWord(d, off); };
  if (w(b1, kOffLevel) == 0 || w(b1, kOffFirstPos) != 1 || w(b1, kOffUsedLen) <= 1 ||
      w(b1, kOffUsedLen) > kAreaLen)
    return 5;
  if (w(b2, kOffLevel) != 0 || w(b2, kOffFirstPos) != 1 || w(b2, kOffUsedLen) <= 1 ||
      w(b2, kOffUsedLen) > kAreaLen || b2[10] != 0)
    return 5;
  int used = w(b2, kOffUsedLen);
  int vlen = b2[11];
  if (vlen < 4 || 2 + vlen > used || std::memcmp(b2 + 12, "HBAM", 4) != 0) return 5;
  if (vlen < 5 || b2[16] != '1') return 6;
  uint16_t last = w(b1, kOffLastBlock);
  if (last < 2) return 5;
  f->lastBlock = last;
  return 0;
}

}  // namespace

// ---- public operations -------------------------------------------------------------

void hbInit() {
  for (int h = 0; h < kHandleSlots; ++h)
    if (gSlots[h].kind == kFileHandle && gSlots[h].file) {
      DbFile* f = gSlots[h].file;
      cacheForgetFile(f);
      jnlStop(f->jnl, false);
      FileClose(f->pf);
      delete f;
    }
  for (Slot& s : gSlots) s = Slot{};
  gHighest = 0;
  gStorageFaultHook = FaultHook;
  cacheInit();
}

bool hbCreate(std::string_view fileName, Handle h) {
  StorageCall call(Site(20));
  if (h < 0 || h >= kHandleSlots) RaiseInternalError(Site(10));
  if (gSlots[h].file) hbClose(h);
  SoftDeviceScope soft;
  auto f = std::make_unique<DbFile>();
  f->name = std::string(fileName.substr(0, 80));
  if (!IsValidFileName(fileName)) {
    FileStatus = kStatusInvalidName;
    return false;
  }
  if (!FileCreateLocked(f->pf, fileName)) {
    FileStatus = f->pf.status == kStatusOk ? uint8_t{kStatusRefused} : f->pf.status;
    DropFile(f.release());
    return false;
  }
  // A journal left by an older file of this name belongs to nothing now.
  std::string host = HostPath(fileName);
  if (!f->pf.isDevice) jnlDiscard(host);
  if (!jnlStart(f->jnl, f->pf, host)) {
    FileStatus = kStatusNoJournal;
    DropFile(f.release());
    RemoveFile(host);
    return false;
  }
  f->lastBlock = 2;
  CacheBuffer* b1 = cacheNewBlock(f.get(), 1);
  CacheBuffer* b2 = b1 ? (b1->pins++, cacheNewBlock(f.get(), 2)) : nullptr;
  if (b1) b1->pins--;
  if (!b1 || !b2) {
    FileStatus = f->status ? f->status : uint8_t{kStatusRefused};
    DropFile(f.release());
    // Not left behind as a file that is no database.
    if (!DeviceName(fileName).size()) RemoveFile(host);
    return false;
  }
  static const uint8_t kRoot[] = {0x00, 0x02, 0x02, 0x00, 0xC0};
  static const uint8_t kLeaf[] = {0x00, 0x0D, 'H', 'B', 'A', 'M', '1', '2', '0',
                                  '5',  'D',  'E', 'C', '8', '4', 0xC0};
  SetBlockWord(b1->data, kOffLevel, 1);
  SetBlockWord(b1->data, kOffLastBlock, 2);
  SetBlockWord(b1->data, kOffFirstPos, 1);
  SetBlockWord(b1->data, kOffUsedLen, sizeof kRoot);
  std::memcpy(b1->data + 10, kRoot, sizeof kRoot);
  SetBlockWord(b2->data, kOffFirstPos, 1);
  SetBlockWord(b2->data, kOffUsedLen, sizeof kLeaf);
  std::memcpy(b2->data + 10, kLeaf, sizeof kLeaf);
  cacheMarkDirty(b1);
  cacheMarkDirty(b2);
  b1->checked = b2->checked = true;
  FileStatus = 0;
  MakeFileHandle(h, f.release());
  return true;
}

namespace {

// What both opens share: the file opened by name into a fresh DbFile, then
// settle(file) (locks, journal, checks: 0 or the FileStatus code of a
// refusal), then the handle made, or the file dropped with FileStatus set.
template <class Settle>
bool OpenFileHandle(std::string_view fileName, Handle h, Settle&& settle) {
  auto f = std::make_unique<DbFile>();
  f->name = std::string(fileName.substr(0, 80));
  if (!FileOpen(f->pf, fileName)) {
    FileStatus = f->pf.status == kStatusOk ? uint8_t{kStatusNotFound} : f->pf.status;
    DropFile(f.release());
    return false;
  }
  uint8_t status = settle(f.get());
  if (status) {
    FileStatus = status;
    DropFile(f.release());
    return false;
  }
  FileStatus = 0;
  MakeFileHandle(h, f.release());
  return true;
}

}  // namespace

bool hbOpen(std::string_view fileName, Handle h) {
  StorageCall call(Site(21));
  if (h < 0 || h >= kHandleSlots) RaiseInternalError(Site(11));
  if (gSlots[h].file) hbClose(h);
  SoftDeviceScope soft;
  if (!IsValidFileName(fileName)) {
    FileStatus = kStatusInvalidName;
    return false;
  }
  return OpenFileHandle(fileName, h, [&](DbFile* f) {
    // One writer at a time; then the file is brought back to its last commit.
    std::string host = HostPath(fileName);
    JournalOutcome outcome = JournalOutcome::Clean;
    uint8_t status = kStatusInUse;
    if (FileLock(f->pf)) {
      outcome = jnlRecover(f->pf, host);
      status = RecoverStatus(outcome);
    }
    if (!status) status = CheckOpened(f);
    if (!status) {
      cacheTrimZeroTail(f);
      // Blocks past lastBlock (or too few) with no journal to roll them back:
      // changes were cut off, by a crash whose journal was removed or lost.
      int64_t len = FileLength(f->pf);
      gLengthNote = outcome == JournalOutcome::Clean && len >= 0 &&
                    len != int64_t(f->lastBlock) * kBlockSize;
      if (!jnlStart(f->jnl, f->pf, host)) status = kStatusNoJournal;
    }
    return status;
  });
}

void hbClose(Handle h) {
  StorageCall call(Site(22));
  if (h < 0 || h >= kHandleSlots || !gSlots[h].file) return;
  if (gSlots[h].kind == kFileHandle) CloseFileOf(h);
  FreeSlot(h);
}

bool hbGet(Handle h, std::string_view path, int maxLen, std::string& value, uint8_t* kind) {
  return Operation(30, false, [&] {
    Slot& s = Use(h);
    return Get(s, ParsePath(path), maxLen, value, kind);
  });
}

void hbPut(Handle h, std::string_view path, std::string_view value) {
  VoidOperation(31, [&] { Put(Use(h), path, value); });
}

void hbPutEmpty(Handle h, std::string_view path) {
  VoidOperation(32, [&] { Put(Use(h), path, {}); });
}

void hbDelete(Handle h, std::string_view path) {
  VoidOperation(33, [&] {
    Slot& s = Use(h);
    KeyList rel = ParsePath(path);
    if (rel.empty()) RaiseInternalError(Site(8));
    KeyList abs = Join(s.group, rel);
    NearStart left;
    hbsDelete(s.file, abs, NearFor(s, abs), &left);
    if (left.pos) {
      // What followed the entry stands where it was, in the same block: the
      // handle is at the insertion point of the key.
      Place(s, std::move(abs), Stand::Before, 0, left.block, left.pos, left.depth);
    } else {
      Unplace(s, std::move(abs), Stand::Before);
      if (left.block) NoteNear(s, left.block);
    }
  });
}

bool hbExists(Handle h, std::string_view path) {
  std::string scratch;
  return Operation(34, false, [&] { return Get(Use(h), ParsePath(path), 255, scratch, nullptr); });
}

bool hbNext(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
            uint8_t* kind) {
  return Operation(35, false, [&] { return Step(h, true, maxKey, key, maxValue, &value, kind); });
}

bool hbPrev(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
            uint8_t* kind) {
  return Operation(36, false, [&] { return Step(h, false, maxKey, key, maxValue, &value, kind); });
}

bool hbNextKey(Handle h, int maxKey, std::string& key, uint8_t* kind) {
  return Operation(37, false, [&] { return Step(h, true, maxKey, key, 0, nullptr, kind); });
}

bool hbPrevKey(Handle h, int maxKey, std::string& key, uint8_t* kind) {
  return Operation(38, false, [&] { return Step(h, false, maxKey, key, 0, nullptr, kind); });
}

void hbRewind(Handle h) {
  VoidOperation(39, [&] { SeekMissing(Use(h), 0x00); });
}

void hbSeekEnd(Handle h) {
  VoidOperation(40, [&] { SeekMissing(Use(h), 0xFF); });
}

void hbOpenGroup(Handle h, std::string_view path, Handle newHandle) {
  VoidOperation(41, [&] {
    Slot& s = Use(h);
    CheckNewHandle(newHandle);
    KeyList rel = ParsePath(path);
    if (rel.empty()) cacheFault(FaultKind::FileError, s.file);
    KeyList abs = Join(s.group, rel);
    SearchResult r = hbsSearch(s.file, abs, StopRule::Leaf, 0, NearFor(s, abs));
    if (r.how != Match::Exact || r.e.type != kEntGroupBegin)
      cacheFault(FaultKind::FileError, s.file);
    Place(s, abs, Stand::On, 2, r.block, r.e.pos, r.depth);
    MakeGroupHandle(s.file, newHandle, std::move(abs), r.block, r.e.pos);
  });
}

namespace {

// Where entry e (read by c) is one of the wanted member keys, its part of a
// member scan takes its kind and value.
void TakeWanted(const KeyList& wanted, const Entry& e, const LevelCursor& c,
                std::vector<MemberScan::Inner>& parts) {
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != e.Key()) continue;
    MemberScan::Inner& part = parts[i];
    part.found = true;
    if (e.type == kEntGroupBegin) part.kind = kKindGroup;
    else if (e.bare) part.kind = kKindBareKey;
    else
      part.value.assign(reinterpret_cast<const char*>(c.buf->data + 9 + e.valuePos),
                        static_cast<size_t>(e.valueLen));
  }
}

}  // namespace

bool hbScanMembers(Handle h, std::string_view path, std::string_view memberKeys,
                   const std::function<bool(const MemberScan&)>& visit, std::string_view from) {
  return Operation(45, false, [&] {
    Slot& s = Use(h);
    DbFile* f = s.file;
    KeyList rel = ParsePath(path);
    if (rel.empty()) return false;
    KeyList abs = Join(s.group, rel);
    const KeyList wanted = ParsePath(memberKeys);
    SearchResult r = hbsSearch(f, abs, StopRule::Leaf, 0, NearFor(s, abs));
    if (r.how != Match::Exact || r.e.type != kEntGroupBegin) return false;
    LevelCursor c{f, r.block, r.e.pos, r.depth, 0};
    Entry e;
    uint16_t eb = 0;
    c.Read(e, eb);  // the group's begin
    const int inner = c.depth;  // open groups at its members
    KeyList start = ParsePath(from);
    if (!start.empty()) {
      // From the first member not less than the key.
      KeyList at = abs;
      at.push_back(std::move(start.front()));
      SearchResult m = hbsSearch(f, at, StopRule::Leaf, 0, NearFor(s, at));
      if (m.how == Match::ThroughValue || m.depth != inner) cacheFault(FaultKind::Damaged, f);
      c = LevelCursor{f, m.block, m.e.pos, inner, 0};
    }
    std::string key;
    MemberScan ms;
    ms.parts.resize(wanted.size());
    for (;;) {
      c.Read(e, eb);
      if (e.type == kEntGroupEnd) return true;  // the group's own end
      key.assign(1, static_cast<char>(e.keyLen));
      key.append(e.Key());
      ms.key = key;
      for (MemberScan::Inner& part : ms.parts) {
        part.found = false;
        part.kind = kKindValue;
        part.value.clear();
      }
      if (e.type != kEntGroupBegin) {
        ms.kind = e.bare ? kKindBareKey : kKindValue;
        if (!visit(ms)) return true;
        continue;
      }
      ms.kind = kKindGroup;
      // The member group's entries, to its end; groups inside it passed over.
      for (;;) {
        const int at = c.depth;
        c.Read(e, eb);
        if (e.type == kEntGroupEnd && c.depth == inner) break;
        if (at != inner + 1 || e.type == kEntGroupEnd) continue;
        TakeWanted(wanted, e, c, ms.parts);
      }
      if (!visit(ms)) return true;
    }
  });
}

bool hbReadMember(Handle h, std::string_view member, std::string_view memberKeys,
                  MemberScan& out) {
  out.key = {};
  out.kind = kKindValue;
  return Operation(52, false, [&] {
    Slot& s = Use(h);
    DbFile* f = s.file;
    const KeyList wanted = ParsePath(memberKeys);
    out.parts.assign(wanted.size(), MemberScan::Inner{});
    KeyList rel = ParsePath(member);
    if (rel.size() != 1) RaiseInternalError(Site(14));
    KeyList path = Join(s.group, rel);
    SearchResult r = hbsSearch(f, path, StopRule::Leaf, 0, NearFor(s, path));
    if (r.how != Match::Exact) {
      // Where the member would be, as a get leaves the handle.
      if (r.how == Match::ThroughValue)
        Place(s, Head(path, static_cast<size_t>(r.matched)), Stand::After, 0, r.block, r.e.next,
              r.depth);
      else
        Place(s, Head(path, static_cast<size_t>(r.matched) + 1), Stand::Before, 0, r.block,
              r.e.pos, r.depth);
      return false;
    }
    const Entry found = r.e;
    Place(s, std::move(path), Stand::On, TypeOf(found), r.block, found.pos, r.depth);
    if (found.type != kEntGroupBegin) {
      out.kind = found.bare ? kKindBareKey : kKindValue;
      return true;
    }
    out.kind = kKindGroup;
    LevelCursor c{f, r.block, found.pos, r.depth, 0};
    Entry e;
    uint16_t eb = 0;
    c.Read(e, eb);  // the member group's begin
    const int inner = c.depth;  // open groups at its members
    for (;;) {
      const int at = c.depth;
      c.Read(e, eb);
      if (e.type == kEntGroupEnd && c.depth < inner) return true;  // its own end
      if (at != inner || e.type == kEntGroupEnd) continue;       // inside a group of it
      TakeWanted(wanted, e, c, out.parts);
    }
  });
}

void hbOpenGroupAtCurrent(Handle h, Handle newHandle) {
  VoidOperation(42, [&] {
    Slot& s = Use(h);
    CheckNewHandle(newHandle);
    OpenAtCurrent(s, newHandle);
  });
}

void hbMakeGroup(Handle h, std::string_view path, Handle newHandle) {
  VoidOperation(43, [&] {
    Slot& s = Use(h);
    CheckNewHandle(newHandle);
    bool afresh = false;
    KeyList rel = ParsePath(path, &afresh);
    if (rel.empty()) RaiseInternalError(Site(9));
    if (!afresh) {
      // Without the 0 byte an existing group is opened as it is; anything
      // else at the path is replaced by a new empty group.
      std::string v;
      uint8_t kind = 0;
      if (!Get(s, rel, 255, v, &kind) || kind != kKindGroup) afresh = true;
    }
    if (afresh) {
      std::string bytes;
      for (const std::string& c : rel) bytes += static_cast<char>(c.size()) + c;
      bytes += '\0';
      Put(s, bytes, {});
    }
    OpenAtCurrent(s, newHandle);
  });
}

void hbDupHandle(Handle h, Handle newHandle) {
  StorageCall call(Site(44));
  Slot& s = Use(h);
  CheckNewHandle(newHandle);
  Slot copy = s;
  copy.kind = kGroupHandle;
  gSlots[newHandle] = std::move(copy);
  NoteHighest(newHandle);
}

// ---- marks ---------------------------------------------------------------------

struct HandleMark::State {
  Slot slot;
};

HandleMark::HandleMark() = default;
HandleMark::~HandleMark() = default;
HandleMark::HandleMark(const HandleMark& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}
HandleMark& HandleMark::operator=(const HandleMark& other) {
  if (this == &other) return *this;
  if (!other.state_) state_.reset();
  else if (state_) *state_ = *other.state_;
  else state_ = std::make_unique<State>(*other.state_);
  return *this;
}
HandleMark::HandleMark(HandleMark&& other) noexcept = default;
HandleMark& HandleMark::operator=(HandleMark&& other) noexcept = default;
void HandleMark::Clear() { state_.reset(); }

void hbMarkHandle(Handle h, HandleMark& mark) {
  StorageCall call(Site(60));
  const Slot& s = Use(h);
  if (s.kind != kGroupHandle) RaiseInternalError(Site(61));
  if (mark.state_) mark.state_->slot = s;
  else mark.state_ = std::make_unique<HandleMark::State>(HandleMark::State{s});
}

bool hbOpenAtMark(Handle ref, const HandleMark& mark, Handle newHandle) {
  StorageCall call(Site(62));
  const Slot& r = Use(ref);
  CheckNewHandle(newHandle);
  if (!mark.state_ || mark.state_->slot.file != r.file) return false;
  gSlots[newHandle] = mark.state_->slot;
  NoteHighest(newHandle);
  return true;
}

namespace {

// The member path.back() of the group the handle stands on, read forward
// from the group's begin: false when that does not settle it (the handle
// stands on no group, the path is not of that group, or the scan would go
// past the block after the begin's). Otherwise found tells whether the
// member is there, and the handle stands as Get leaves it.
bool MemberAhead(Slot& s, const KeyList& path, int maxLen, std::string& value, uint8_t* kind,
                 bool& found) {
  Resolve(s);
  const size_t d = static_cast<size_t>(s.depth);
  if (s.stand != Stand::On || s.curType != 2 || s.cur.size() != d + 1 ||
      path.size() != d + 2 || !std::equal(s.cur.begin(), s.cur.end(), path.begin()))
    return false;
  DbFile* f = s.file;
  LevelCursor c{f, s.block, s.pos, s.depth, 0};
  Entry e;
  uint16_t eb = 0;
  c.Read(e, eb);
  if (e.type != kEntGroupBegin) return false;
  const int members = s.depth + 1;
  const std::string& want = path.back();
  for (;;) {
    const int at = c.depth;
    c.Read(e, eb);
    if (c.steps > 1) return false;
    if (at != members) continue;  // inside a member group
    int cmp = e.type == kEntGroupEnd ? 1 : hbsCompareKeys(e.Key(), want);
    if (cmp < 0) continue;
    found = cmp == 0;
    if (found) {
      ReadValue(f, eb, e, maxLen, value, kind);
      Place(s, path, Stand::On, TypeOf(e), eb, e.pos, members);
    } else {
      // The first greater member or the group's end: the insertion point.
      value.clear();
      if (kind) *kind = kKindValue;
      Place(s, path, Stand::Before, 0, eb, e.pos, members);
    }
    return true;
  }
}

}  // namespace

bool hbGetAhead(Handle h, std::string_view path, int maxLen, std::string& value,
                uint8_t* kind) {
  return Operation(64, false, [&] {
    Slot& s = Use(h);
    KeyList rel = ParsePath(path);
    if (rel.empty()) {
      value.clear();
      if (kind) *kind = kKindValue;
      return false;
    }
    bool found = false;
    if (MemberAhead(s, Join(s.group, rel), maxLen, value, kind, found)) return found;
    return Get(s, rel, maxLen, value, kind);
  });
}

bool hbCurrent(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
               uint8_t* kind) {
  return Operation(63, false, [&] {
    Slot& s = Use(h);
    Resolve(s);
    if (s.stand != Stand::On) return false;
    Entry e;
    hbsDecode(hbsLoad(s.file, s.block), s.pos, e);
    if (e.type == kEntGroupEnd) cacheFault(FaultKind::Damaged, s.file);
    ReturnKey(e, maxKey, key);
    ReadValue(s.file, s.block, e, maxValue, value, kind);
    return true;
  });
}

void hbFlushAll() {
  if (cacheTxActive()) return;
  StorageUser().Busy(true);
  cacheFlushAll();
  CommitFiles();
  StorageUser().Busy(false);
}

void hbIdleFlush(bool& keyWaiting) {
  keyWaiting = false;
  if (cacheTxActive()) return;
  cacheFlushUntilKey(keyWaiting);
  if (keyWaiting) return;
  for (int h = 0; h <= gHighest; ++h) {
    Slot& s = gSlots[h];
    if (s.kind != kFileHandle || (!s.file->modified && !s.file->jnl.active)) continue;
    if (StorageUser().KeyWaiting()) {
      keyWaiting = true;
      return;
    }
    cacheCommitFile(s.file);
  }
  keyWaiting = StorageUser().KeyWaiting();
}

void hbCommit() {
  if (cacheTxActive()) return;
  StorageUser().Busy(true);
  for (;;) {
    cacheFlushAll();
    DbFile* failed = CommitFiles();
    if (!failed) break;
    // Nothing is acknowledged over changes that are not on disk: the blocks
    // stay dirty, and giving up abandons the operation.
    StorageUser().Busy(false);
    if (!StorageUser().WriteFailed(failed->error, false)) AbortToCatchPoint();
    StorageUser().Busy(true);
  }
  StorageUser().Busy(false);
}

bool hbChangesLost() { return gChangesLost; }

bool hbDirtyAtLeast(size_t n) { return cacheDirtyAtLeast(n); }

bool hbTakeRestoredNote() {
  bool r = gRestored;
  gRestored = false;
  return r;
}

bool hbTakeLengthNote() {
  bool r = gLengthNote;
  gLengthNote = false;
  return r;
}

bool hbIsGroup(Handle h, std::string_view path) {
  std::string v;
  uint8_t kind = kKindValue;
  return hbGet(h, path, 255, v, &kind) && kind == kKindGroup;
}

bool hbInUse(Handle h) { return h >= 0 && h < kHandleSlots && gSlots[h].file != nullptr; }

bool hbReadOnly(Handle h) { return hbInUse(h) && gSlots[h].file->pf.readOnly; }

// ---- lookup files: opened for reading ------------------------------------------------

bool hbOpenForReading(std::string_view fileName, Handle h) {
  StorageCall call(Site(24));
  if (h < 0 || h >= kHandleSlots) RaiseInternalError(Site(13));
  if (gSlots[h].file) hbClose(h);
  SoftDeviceScope soft;
  if (!IsValidFileName(fileName) || !DeviceName(fileName).empty()) {
    FileStatus = kStatusInvalidName;
    return false;
  }
  return OpenFileHandle(fileName, h, [&](DbFile* f) {
    f->reading = true;
    JournalOutcome outcome = JournalOutcome::Clean;
    uint8_t status = cacheLockForReading(f, HostPath(fileName), outcome);
    if (!status) status = RecoverStatus(outcome);
    if (!status) status = CheckOpened(f);
    return status;
  });
}

uint8_t hbBeginWriting(Handle h) {
  if (!hbInUse(h) || gSlots[h].kind != kFileHandle) return kStatusNotFound;
  DbFile* f = gSlots[h].file;
  // The journal goes beside the file wherever the current directory is now.
  std::string host = FileHostPath(f->pf);
  if (host.empty()) host = HostPath(f->name);
  switch (cacheBeginWriting(f, host)) {
    case WriteRefusal::None: return 0;
    case WriteRefusal::ReadOnly: return kStatusReadOnly;
    case WriteRefusal::InUse: return kStatusInUse;
    case WriteRefusal::NoJournal: return kStatusNoJournal;
  }
  return kStatusNoJournal;
}

bool hbEndWriting(Handle h) {
  if (!hbInUse(h) || gSlots[h].kind != kFileHandle) return false;
  StorageUser().Busy(true);
  bool done = cacheEndWriting(gSlots[h].file);
  StorageUser().Busy(false);
  return done;
}

bool hbFileIdentity(Handle h, uint64_t& dev, uint64_t& ino) {
  uint64_t born = 0;
  return hbInUse(h) && FileIdentity(gSlots[h].file->pf, dev, ino, born);
}

std::string hbFilePath(Handle h) {
  return hbInUse(h) ? FileHostPath(gSlots[h].file->pf) : std::string();
}
