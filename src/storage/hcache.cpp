// The block cache: buffers, recency list, hash index, write-back, file growth,
// the free list, transactions and the file emergencies.
#include "storage/hcache.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/catchpoint.h"
#include "platform/device.h"
#include "platform/syncfile.h"
#include "storage/callframe.h"
#include "storage/hbsubs.h"
#include "storage/storageui.h"

namespace {

constexpr int kMinBuffers = 11;
constexpr long kDefaultBuffers = 4096;
constexpr long kMaxBuffers = 1L << 18;  // 128 MB of blocks; more cannot be used

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kHcache, n}; }

std::unique_ptr<CacheBuffer[]> gBuffers;
int gCount = 0;
CacheBuffer* gHead = nullptr;  // most recently used
CacheBuffer* gTail = nullptr;
std::vector<CacheBuffer*> gBuckets;
size_t gMask = 0;
uint32_t gBlockLimit = kMaxBlockNo;
long gReadFault = 0;  // reads until the one that fails (test hook); 0: none
CacheStats gStats;

// Transaction state.
struct JournalEntry {
  DbFile* file;
  uint16_t blockNo;
  uint8_t data[kBlockSize];
};
bool gTx = false;
uint32_t gEpoch = 0;
std::vector<JournalEntry> gJournal;
size_t gJournalUsed = 0;
struct Created {
  DbFile* file;
  uint16_t blockNo;
};
std::vector<Created> gCreated;
bool gBusyShown = false;
// Bumped when a transaction is undone: what was learnt of free lists is stale.
uint32_t gFreeGen = 1;
std::vector<uint16_t> gProtect;
std::vector<const uint8_t*> gProtectImages;
std::vector<CacheBuffer*> gProtectBuffers;

// Every buffer dirtied since the list was last passed over, each once
// (CacheBuffer::listed), so that write-back and commit visit what changed,
// not the whole cache. A buffer cleaned or emptied since stays listed until
// such a pass drops it.
std::vector<CacheBuffer*> gDirty;

// Committed images of blocks, taken as each clean buffer is first changed,
// so that the journal need not read them back from the file. Past the
// budget the journal reads the file, as for a block with no image.
constexpr size_t kMaxOldImages = 8192;  // 4 MiB
std::vector<std::array<uint8_t, kBlockSize>> gOld;
std::vector<int32_t> gOldFree;

void MarkDirty(CacheBuffer* x) {
  x->dirty = true;
  if (!x->listed) {
    x->listed = true;
    gDirty.push_back(x);
  }
}

// Drops what the pass over gDirty found cleaned or emptied.
void CompactDirty() {
  size_t w = 0;
  for (CacheBuffer* x : gDirty) {
    if (x->file && x->dirty) gDirty[w++] = x;
    else x->listed = false;
  }
  gDirty.resize(w);
}

void DropOld(CacheBuffer* x) {
  if (x->oldSlot < 0) return;
  gOldFree.push_back(x->oldSlot);
  x->oldSlot = -1;
}

// The block's image as committed, if one was taken in this journal cycle.
const uint8_t* OldImage(const CacheBuffer* x) {
  if (x->oldSlot < 0 || x->oldCycle != x->file->jnl.cycle) return nullptr;
  return gOld[static_cast<size_t>(x->oldSlot)].data();
}

// Called as a clean buffer is about to change: its bytes are then the
// block's bytes in the file, which are as committed while the journal still
// needs the block (once saved, the file may be written over).
void TakeOld(CacheBuffer* x) {
  DbFile* f = x->file;
  if (OldImage(x) || !jnlNeeds(f->jnl, x->blockNo)) return;
  DropOld(x);
  int32_t slot = -1;
  if (!gOldFree.empty()) {
    slot = gOldFree.back();
    gOldFree.pop_back();
  } else if (gOld.size() < kMaxOldImages) {
    try {
      gOld.emplace_back();
    } catch (const std::bad_alloc&) {
      return;
    }
    slot = static_cast<int32_t>(gOld.size() - 1);
  } else {
    return;
  }
  std::memcpy(gOld[static_cast<size_t>(slot)].data(), x->data, kBlockSize);
  x->oldSlot = slot;
  x->oldCycle = f->jnl.cycle;
}

bool OnFree(const DbFile* f, uint16_t b) { return f->onFree[b >> 3] & (1u << (b & 7)); }
void SetOnFree(DbFile* f, uint16_t b, bool on) {
  uint8_t bit = static_cast<uint8_t>(1u << (b & 7));
  if (on) f->onFree[b >> 3] = static_cast<uint8_t>(f->onFree[b >> 3] | bit);
  else f->onFree[b >> 3] = static_cast<uint8_t>(f->onFree[b >> 3] & ~bit);
}
bool FreeKnown(const DbFile* f) { return f->freeGen == gFreeGen && !f->onFree.empty(); }

size_t Bucket(const DbFile* f, uint16_t b) {
  auto x = reinterpret_cast<uintptr_t>(f) >> 4;
  return (static_cast<size_t>(x * 0x9E3779B1u) + b) & gMask;
}

CacheBuffer* Lookup(const DbFile* f, uint16_t b) {
  for (CacheBuffer* x = gBuckets[Bucket(f, b)]; x; x = x->hashNext)
    if (x->blockNo == b && x->file == f) return x;
  return nullptr;
}

void HashInsert(CacheBuffer* x) {
  CacheBuffer*& head = gBuckets[Bucket(x->file, x->blockNo)];
  x->hashNext = head;
  head = x;
}

void HashRemove(CacheBuffer* x) {
  CacheBuffer** p = &gBuckets[Bucket(x->file, x->blockNo)];
  while (*p && *p != x) p = &(*p)->hashNext;
  if (*p) *p = x->hashNext;
  x->hashNext = nullptr;
}

void Unlink(CacheBuffer* x) {
  if (x->prev) x->prev->next = x->next;
  else gHead = x->next;
  if (x->next) x->next->prev = x->prev;
  else gTail = x->prev;
  x->prev = x->next = nullptr;
}

void MoveToHead(CacheBuffer* x) {
  if (gHead == x) return;
  Unlink(x);
  x->next = gHead;
  if (gHead) gHead->prev = x;
  gHead = x;
  if (!gTail) gTail = x;
}

void MoveToTail(CacheBuffer* x) {
  if (gTail == x) return;
  Unlink(x);
  x->prev = gTail;
  if (gTail) gTail->next = x;
  gTail = x;
  if (!gHead) gHead = x;
}

// Makes a buffer hold no block; it goes to the end of the list, where the
// next miss takes it first.
void Release(CacheBuffer* x) {
  if (x->file) HashRemove(x);
  DropOld(x);
  x->file = nullptr;
  x->dirty = false;
  x->checked = false;
  ++x->version;
  x->epoch = 0;
  MoveToTail(x);
}

// The fault of a write that failed: a lack of room runs the compress
// dialogue, anything else the write-failed dialogue.
FaultKind WriteFault(const DbFile* f) {
  return cacheFullError(f) ? FaultKind::DiskFull : FaultKind::WriteFailed;
}

// The least recently used buffer that no operation holds, emptied (written
// back first when dirty). With preferClean, a clean one near the end is
// taken before a dirty one, so that undoing a transaction writes nothing.
CacheBuffer* TakeVictim(bool preferClean = false) {
  CacheBuffer* x = nullptr;
  if (preferClean) {
    int looked = 0;
    for (CacheBuffer* c = gTail; c && looked < 64; c = c->prev, ++looked)
      if (!c->pins && (!c->file || !c->dirty)) {
        x = c;
        break;
      }
  }
  if (!x) {
    // A dirty buffer whose journal cannot be written stays; another is taken.
    DbFile* refused = nullptr;
    for (x = gTail; x; x = x->prev) {
      if (x->pins) continue;
      if (x->file && x->dirty) {
        if (refused && jnlNeeds(x->file->jnl, x->blockNo)) continue;
        if (!cacheWriteBack(x)) {
          refused = x->file;
          continue;
        }
        x->dirty = false;
      }
      break;
    }
    if (!x && refused) cacheFault(WriteFault(refused), refused);
  }
  if (!x) RaiseInternalError(Site(1));
  if (x->file) {
    if (x->dirty) {
      if (!cacheWriteBack(x)) cacheFault(WriteFault(x->file), x->file);
      x->dirty = false;
    }
    HashRemove(x);
  }
  x->file = nullptr;
  x->checked = false;
  x->epoch = 0;
  return x;
}

void Assign(CacheBuffer* x, DbFile* f, uint16_t b) {
  DropOld(x);
  x->file = f;
  x->blockNo = b;
  x->dirty = false;
  x->checked = false;
  ++x->version;
  // A search table belongs to the block it was built for.
  if (x->jump.capacity()) std::vector<uint16_t>().swap(x->jump);
  x->epoch = 0;
  HashInsert(x);
  MoveToHead(x);
}

void ShowBusyOnce() {
  if (gTx && !gBusyShown) {
    gBusyShown = true;
    StorageUser().Busy(true);
  }
}

void EndBusy() {
  if (gBusyShown) {
    gBusyShown = false;
    StorageUser().Busy(false);
  }
}

// Puts a recorded image back into the cache, dirty.
void Restore(const JournalEntry& j) {
  CacheBuffer* x = Lookup(j.file, j.blockNo);
  if (!x) {
    x = TakeVictim(true);
    Assign(x, j.file, j.blockNo);
  }
  std::memcpy(x->data, j.data, kBlockSize);
  MarkDirty(x);
  x->checked = false;
  ++x->version;
  x->epoch = 0;
}

// Blocks that a rolled-back transaction added to the file stay in it (the
// file does not shrink) and go onto the free list, so that lastBlock still
// equals the file's length and every block is accounted for.
void KeepCreatedBlocks() {
  std::vector<DbFile*> files;
  for (const Created& c : gCreated)
    if (std::find(files.begin(), files.end(), c.file) == files.end()) files.push_back(c.file);
  for (DbFile* f : files) {
    uint16_t top = 0;
    for (const Created& c : gCreated)
      if (c.file == f) top = std::max(top, c.blockNo);
    CacheBuffer* root = cacheGetBlock(f, 1);
    BufferPin pin(root);
    uint16_t last = BlockWord(root->data, kOffLastBlock);
    if (top <= last) continue;
    f->lastBlock = top;
    for (uint32_t b = last + 1u; b <= top; ++b) {
      CacheBuffer* x = cacheGetBlock(f, static_cast<uint16_t>(b));
      std::memset(x->data, 0, kBlockSize);
      SetBlockWord(x->data, kOffPrev, BlockWord(root->data, kOffFreeHead));
      MarkDirty(x);
      x->checked = false;
      ++x->version;
      SetBlockWord(root->data, kOffFreeHead, static_cast<uint16_t>(b));
    }
    SetBlockWord(root->data, kOffLastBlock, top);
    MarkDirty(root);
    root->checked = false;
    ++root->version;
  }
}

// Puts in the journal the old images of every dirty block of f that needs
// it (and of block extra), so that one wait for the disk covers them all.
bool Protect(DbFile* f, uint16_t extra = 0) {
  gProtect.clear();
  gProtectImages.clear();
  gProtectBuffers.clear();
  if (extra) {
    gProtect.push_back(extra);
    gProtectImages.push_back(nullptr);
  }
  for (CacheBuffer* x : gDirty)
    if (x->file == f && x->dirty && jnlNeeds(f->jnl, x->blockNo)) {
      gProtect.push_back(x->blockNo);
      gProtectImages.push_back(OldImage(x));
      gProtectBuffers.push_back(x);
    }
  f->jnl.file.error = 0;
  if (jnlSave(f->jnl, f->pf, gProtect.data(), gProtectImages.data(), gProtect.size())) {
    for (CacheBuffer* x : gProtectBuffers) DropOld(x);
    return true;
  }
  f->status = kStatusRefused;
  // A journal refused without a host error is the test hook's full disk.
  f->error = f->jnl.file.error ? f->jnl.file.error : ENOSPC;
  return false;
}

// Follows the free list from head up to the part already checked. Every
// block on it must lie in 3..lastBlock and appear once; before the session
// has changed the list itself, a block it holds as a checked tree block is
// in use, not free.
void WalkFreeList(DbFile* f, uint16_t head) {
  if (!FreeKnown(f)) {
    f->onFree.assign(65536 / 8, 0);
    f->knownHead = 0;
    f->freeGen = gFreeGen;
  }
  bool pristine = !f->freeWalked && f->splices == 0;
  f->freeWalked = true;
  uint8_t raw[kBlockSize];
  long steps = 0;
  for (uint16_t b = head; b != 0;) {
    if (b == f->knownHead) break;
    if (b < 3 || b > f->lastBlock || OnFree(f, b) || ++steps > 65536) {
      f->onFree.clear();
      cacheFault(FaultKind::Damaged, f);
    }
    const uint8_t* d = raw;
    if (CacheBuffer* x = Lookup(f, b)) {
      if (x->checked && pristine) {
        f->onFree.clear();
        cacheFault(FaultKind::Damaged, f);
      }
      x->checked = false;
      d = x->data;
    } else if (!FileReadBlock(f->pf, b, raw)) {
      f->onFree.clear();
      cacheFault(FaultKind::Damaged, f);
    }
    SetOnFree(f, b, true);
    b = BlockWord(d, kOffPrev);
  }
  f->knownHead = head;
}

long BufferSetting() {
  std::string v = GetEnvironment("CORVELLA_BUFFERS");
  size_t b = v.find_first_not_of(' ');
  if (b == std::string::npos) return kDefaultBuffers;
  char* end = nullptr;
  long n = std::strtol(v.c_str() + b, &end, 10);
  while (end && *end == ' ') ++end;
  if (!end || *end != '\0') return kDefaultBuffers;
  return n;
}

}  // namespace

void cacheInit() {
  long n = BufferSetting();
  if (n < kMinBuffers) StopOperation(StorageStop::OutOfMemory);
  n = std::min(n, kMaxBuffers);
  std::unique_ptr<CacheBuffer[]> buffers;
  try {
    buffers.reset(new CacheBuffer[static_cast<size_t>(n)]);
  } catch (const std::bad_alloc&) {
    StopOperation(StorageStop::OutOfMemory);
  }
  gBuffers = std::move(buffers);
  gCount = static_cast<int>(n);
  size_t buckets = 1;
  while (buckets < static_cast<size_t>(n) * 2) buckets <<= 1;
  gBuckets.assign(buckets, nullptr);
  gMask = buckets - 1;
  gHead = gTail = nullptr;
  for (int i = 0; i < gCount; ++i) {
    CacheBuffer* x = &gBuffers[static_cast<size_t>(i)];
    x->prev = gTail;
    if (gTail) gTail->next = x;
    else gHead = x;
    gTail = x;
  }
  gTx = false;
  gJournalUsed = 0;
  gCreated.clear();
  gDirty.clear();
  gOld.clear();
  gOldFree.clear();
  jnlReadSyncSetting();
}

int cacheBufferCount() { return gCount; }

CacheBuffer* cacheGetBlock(DbFile* f, uint16_t blockNo) {
  if (blockNo == 0 || blockNo > f->lastBlock) cacheFault(FaultKind::Damaged, f);
  if (CacheBuffer* x = Lookup(f, blockNo)) {
    MoveToHead(x);
    return x;
  }
  CacheBuffer* x = TakeVictim();
  Assign(x, f, blockNo);
  ShowBusyOnce();
  ++gStats.reads;
  bool injected = gReadFault > 0 && --gReadFault == 0;
  if (injected || !FileReadBlock(f->pf, blockNo, x->data)) {
    f->status = f->pf.status;
    std::memset(x->data, 0, kBlockSize);
    ++x->version;
    Release(x);
    if (!SoftDeviceErrors) cacheFault(FaultKind::Damaged, f);
  }
  return x;
}

CacheBuffer* cacheFind(const DbFile* f, uint16_t blockNo) { return Lookup(f, blockNo); }

CacheBuffer* cacheNewBlock(DbFile* f, uint32_t blockNo) {
  f->atLimit = false;
  if (blockNo == 0 || blockNo > gBlockLimit || blockNo > kMaxBlockNo) {
    f->status = kStatusRefused;
    f->atLimit = blockNo != 0;
    f->error = EFBIG;
    return nullptr;
  }
  auto b = static_cast<uint16_t>(blockNo);
  CacheBuffer* x = Lookup(f, b);
  if (x) {
    MoveToHead(x);
  } else {
    x = TakeVictim();
    Assign(x, f, b);
  }
  std::memset(x->data, 0, kBlockSize);
  x->checked = false;
  ++x->version;
  ++gStats.writes;
  // Nothing reaches the file before its journal is ready.
  bool saved = !jnlNeeds(f->jnl, b) || Protect(f, b);
  if (!saved || !FileWriteBlock(f->pf, b, x->data)) {
    if (saved) f->error = f->pf.error;
    f->status = f->pf.status == kStatusOk ? uint8_t{kStatusRefused} : f->pf.status;
    Release(x);
    return nullptr;
  }
  x->dirty = false;
  f->modified = true;
  if (gTx) gCreated.push_back({f, b});
  return x;
}

CacheBuffer* cacheAllocBlock(DbFile* f, uint16_t& blockNo) {
  for (;;) {
    CacheBuffer* root = cacheGetBlock(f, 1);
    BufferPin pin(root);
    uint16_t head = BlockWord(root->data, kOffFreeHead);
    if (head != 0) {
      // Blocks 1 and 2 are never free.
      if (head < 3 || head > f->lastBlock) cacheFault(FaultKind::Damaged, f);
      if (!FreeKnown(f) || head != f->knownHead) WalkFreeList(f, head);
      CacheBuffer* x = cacheGetBlock(f, head);
      uint16_t next = BlockWord(x->data, kOffPrev);
      if (next != 0 && (next == head || !OnFree(f, next))) cacheFault(FaultKind::Damaged, f);
      cacheTouch(root);
      SetBlockWord(root->data, kOffFreeHead, next);
      SetOnFree(f, head, false);
      f->knownHead = next;
      blockNo = head;
      return x;
    }
    uint32_t nb = f->lastBlock + 1u;
    if (CacheBuffer* x = cacheNewBlock(f, nb)) {
      cacheTouch(root);
      SetBlockWord(root->data, kOffLastBlock, static_cast<uint16_t>(nb));
      f->lastBlock = static_cast<uint16_t>(nb);
      blockNo = static_cast<uint16_t>(nb);
      return x;
    }
    // A full disk: the operation is undone first and the dialogue runs
    // where nothing is half done. A file or journal that refuses to be
    // written is no full disk: compressing would not help.
    if (!cacheFullError(f)) cacheFault(FaultKind::WriteFailed, f);
    if (gTx) cacheFault(FaultKind::DiskFull, f);
    cacheDiskFullDialogue(f);
  }
}

void cacheFreeBlock(DbFile* f, uint16_t blockNo) {
  if (blockNo < 3 || blockNo > f->lastBlock) cacheFault(FaultKind::Damaged, f);
  CacheBuffer* root = cacheGetBlock(f, 1);
  BufferPin pinRoot(root);
  CacheBuffer* x = cacheGetBlock(f, blockNo);
  BufferPin pinX(x);
  uint16_t p = BlockWord(x->data, kOffPrev);
  uint16_t n = BlockWord(x->data, kOffNext);
  if (p == 1 || n == 1 || p == blockNo || n == blockNo) cacheFault(FaultKind::Damaged, f);
  if (p) {
    CacheBuffer* pb = cacheGetBlock(f, p);
    cacheTouch(pb);
    SetBlockWord(pb->data, kOffNext, n);
  }
  if (n) {
    CacheBuffer* nbuf = cacheGetBlock(f, n);
    cacheTouch(nbuf);
    SetBlockWord(nbuf->data, kOffPrev, p);
  }
  uint16_t head = BlockWord(root->data, kOffFreeHead);
  bool known = FreeKnown(f) && head == f->knownHead;
  // A block freed twice would be handed out twice.
  if (known && OnFree(f, blockNo)) cacheFault(FaultKind::Damaged, f);
  cacheTouch(x);
  SetBlockWord(x->data, kOffPrev, head);
  x->checked = false;
  cacheTouch(root);
  SetBlockWord(root->data, kOffFreeHead, blockNo);
  if (known) {
    SetOnFree(f, blockNo, true);
    f->knownHead = blockNo;
  }
}

bool cacheWriteBack(CacheBuffer* b) {
  if (!b->file) return true;
  DbFile* f = b->file;
  if (jnlNeeds(f->jnl, b->blockNo) && !Protect(f)) return false;
  ++gStats.writes;
  f->modified = true;
  // A block that could not be written stays dirty, so that the file is not
  // committed (and its journal not emptied) over it.
  if (!FileWriteBlock(f->pf, b->blockNo, b->data)) {
    f->status = f->pf.status;
    f->error = f->pf.error;
    return false;
  }
  return true;
}

void cacheFlushAll() {
  // A block whose journal cannot be written stays dirty, and its file is
  // then not committed.
  for (size_t i = 0; i < gDirty.size(); ++i) {
    CacheBuffer* x = gDirty[i];
    if (x->file && x->dirty && cacheWriteBack(x)) x->dirty = false;
  }
  CompactDirty();
}

void cacheFlushUntilKey(bool& keyPressed) {
  keyPressed = false;
  for (size_t i = 0; i < gDirty.size(); ++i) {
    CacheBuffer* x = gDirty[i];
    if (x->file && x->dirty) {
      if (StorageUser().KeyWaiting()) {
        keyPressed = true;
        break;
      }
      if (cacheWriteBack(x)) x->dirty = false;
    }
  }
  CompactDirty();
}

void cacheForgetFile(DbFile* f) {
  for (int i = 0; i < gCount; ++i) {
    CacheBuffer* x = &gBuffers[static_cast<size_t>(i)];
    if (x->file == f) Release(x);
  }
  gCreated.erase(std::remove_if(gCreated.begin(), gCreated.end(),
                                [f](const Created& c) { return c.file == f; }),
                 gCreated.end());
}

bool cacheFullError(const DbFile* f) { return f->atLimit || IsFullError(f->error); }

bool cacheDirtyAtLeast(size_t n) {
  if (gDirty.size() < n) return false;
  CompactDirty();
  return gDirty.size() >= n;
}

bool cacheFileDirty(const DbFile* f) {
  for (const CacheBuffer* x : gDirty)
    if (x->file == f && x->dirty) return true;
  return false;
}

bool cacheCommitFile(DbFile* f) {
  // A block left dirty by a write that failed is no commit, even when
  // nothing reached the file.
  if (cacheFileDirty(f)) return false;
  if (!f->modified && !f->jnl.active) return true;
  f->pf.error = 0;
  if (!jnlCommit(f->jnl, f->pf)) {
    f->status = kStatusRefused;
    f->error = f->pf.error;
    return false;
  }
  f->modified = false;
  return true;
}

void cacheTrimZeroTail(DbFile* f) {
  int64_t len = FileLength(f->pf);
  int64_t keep = int64_t(f->lastBlock) * kBlockSize;
  if (len <= keep || !FileWritable(f->pf)) return;
  uint8_t chunk[64 * kBlockSize];
  for (int64_t at = keep; at < len;) {
    size_t got = 0;
    if (!FileReadAt(f->pf, uint64_t(at), chunk, sizeof chunk, got) || got == 0) return;
    for (size_t i = 0; i < got; ++i)
      if (chunk[i]) return;
    at += int64_t(got);
  }
  if (FileTruncate(f->pf, uint64_t(keep))) FileSync(f->pf);
}

void cacheTouch(CacheBuffer* b) {
  // A file opened for reading is not written: no journal would guard it.
  if (b->file && b->file->reading) cacheFault(FaultKind::FileError, b->file);
  if (!b->dirty && b->file) TakeOld(b);
  if (gTx && b->epoch != gEpoch && b->file) {
    if (gJournalUsed == gJournal.size()) gJournal.emplace_back();
    JournalEntry& j = gJournal[gJournalUsed++];
    j.file = b->file;
    j.blockNo = b->blockNo;
    std::memcpy(j.data, b->data, kBlockSize);
    b->epoch = gEpoch;
  }
  MarkDirty(b);
  ++b->version;
}

void cacheMarkDirty(CacheBuffer* b) { MarkDirty(b); }

void cacheBeginTx() {
  gTx = true;
  if (++gEpoch == 0) gEpoch = 1;
  gJournalUsed = 0;
  gCreated.clear();
  gBusyShown = false;
}

void cacheCommitTx() {
  gTx = false;
  gJournalUsed = 0;
  gCreated.clear();
  EndBusy();
}

void cacheRollbackTx() {
  gTx = false;
  // Best effort: a failure while undoing must not hide the report that
  // follows.
  try {
    for (size_t i = gJournalUsed; i-- > 0;) Restore(gJournal[i]);
    KeepCreatedBlocks();
  } catch (...) {
  }
  gJournalUsed = 0;
  gCreated.clear();
  if (++gFreeGen == 0) gFreeGen = 1;
  EndBusy();
}

bool cacheTxActive() { return gTx; }

void cacheFault(FaultKind kind, DbFile* f) {
  if (gTx) throw StorageFault{kind, f};
  switch (kind) {
    case FaultKind::Damaged:
      cacheReportDamaged();
    case FaultKind::Internal:
      RaiseInternalError(Site(2));
    case FaultKind::Memory:
      RaiseMemoryError(Site(3));
    case FaultKind::FileError:
    case FaultKind::DiskFull:
    case FaultKind::WriteFailed:
      break;
  }
  StorageUser().FileError();
  AbortToCatchPoint();
}

void cacheReportDamaged() {
  StopOperation(StorageStop::Damaged);
}

void cacheDiskFullDialogue(DbFile* f) {
  auto compress = [f] { return CompressFile(f) != 0; };
  if (f->atLimit) StorageUser().FileAtLimit(compress);
  else StorageUser().DiskFull(compress);
}

void cacheSetBlockLimit(uint32_t limit) {
  gBlockLimit = std::clamp<uint32_t>(limit, 2, kMaxBlockNo);
}

void cacheSetReadFault(long n) { gReadFault = n; }

CacheStats cacheStats() { return gStats; }

// ---- files opened for reading ----------------------------------------------------

uint8_t cacheLockForReading(DbFile* f, const std::string& hostPath, JournalOutcome& outcome) {
  outcome = JournalOutcome::Clean;
  if (FileLock(f->pf)) {
    // Alone with the file: a journal left behind is rolled back now.
    outcome = jnlRecover(f->pf, hostPath);
    if (!FileLockShared(f->pf)) return kStatusInUse;
    return 0;
  }
  if (!FileLockShared(f->pf)) return kStatusInUse;
  // Others read it too: a journal left behind cannot be rolled back under
  // them; it is looked at through a file that cannot write.
  PlatformFile look;
  if (!FileOpen(look, f->name, false)) return 0;
  outcome = jnlRecover(look, hostPath);
  FileClose(look);
  if (outcome == JournalOutcome::ReadOnly) {
    outcome = JournalOutcome::Clean;
    return kStatusInUse;
  }
  return 0;
}

WriteRefusal cacheBeginWriting(DbFile* f, const std::string& hostPath) {
  if (!f->reading) return WriteRefusal::None;
  if (!FileWritable(f->pf)) return WriteRefusal::ReadOnly;
  if (!FileLock(f->pf)) {
    FileLockShared(f->pf);
    return WriteRefusal::InUse;
  }
  if (!jnlStart(f->jnl, f->pf, hostPath)) {
    FileLockShared(f->pf);
    return WriteRefusal::NoJournal;
  }
  f->reading = false;
  return WriteRefusal::None;
}

bool cacheEndWriting(DbFile* f) {
  if (f->reading) return true;
  cacheFlushAll();
  if (!cacheCommitFile(f)) return false;
  jnlStop(f->jnl, false);
  f->reading = true;
  FileLockShared(f->pf);
  return true;
}
