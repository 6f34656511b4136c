// The block cache: buffers, recency list, hash index, write-back, file growth,
// the free list, transactions and the file emergencies.
#include "storage/hcache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/catchpoint.h"
#include "platform/device.h"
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
  x->file = nullptr;
  x->dirty = false;
  x->checked = false;
  ++x->version;
  x->epoch = 0;
  MoveToTail(x);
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
  if (!x)
    for (x = gTail; x && x->pins; x = x->prev) {
    }
  if (!x) RaiseInternalError(Site(1));
  if (x->file) {
    if (x->dirty) {
      cacheWriteBack(x);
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
  x->dirty = true;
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
      x->dirty = true;
      x->checked = false;
      ++x->version;
      SetBlockWord(root->data, kOffFreeHead, static_cast<uint16_t>(b));
    }
    SetBlockWord(root->data, kOffLastBlock, top);
    root->dirty = true;
    root->checked = false;
    ++root->version;
  }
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
  if (blockNo == 0 || blockNo > gBlockLimit || blockNo > kMaxBlockNo) {
    f->status = kStatusRefused;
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
  if (!FileWriteBlock(f->pf, b, x->data)) {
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
      CacheBuffer* x = cacheGetBlock(f, head);
      cacheTouch(root);
      SetBlockWord(root->data, kOffFreeHead, BlockWord(x->data, kOffPrev));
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
    // where nothing is half done.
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
  cacheTouch(x);
  SetBlockWord(x->data, kOffPrev, BlockWord(root->data, kOffFreeHead));
  cacheTouch(root);
  SetBlockWord(root->data, kOffFreeHead, blockNo);
}

void cacheWriteBack(CacheBuffer* b) {
  if (!b->file) return;
  ++gStats.writes;
  if (!FileWriteBlock(b->file->pf, b->blockNo, b->data)) b->file->status = b->file->pf.status;
  b->file->modified = true;
}

void cacheFlushAll() {
  for (CacheBuffer* x = gHead; x; x = x->next)
    if (x->file && x->dirty) {
      cacheWriteBack(x);
      x->dirty = false;
    }
}

void cacheFlushUntilKey(bool& keyPressed) {
  keyPressed = false;
  for (CacheBuffer* x = gHead; x; x = x->next)
    if (x->file && x->dirty) {
      if (StorageUser().KeyWaiting()) {
        keyPressed = true;
        return;
      }
      cacheWriteBack(x);
      x->dirty = false;
    }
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

bool cacheFileDirty(const DbFile* f) {
  for (int i = 0; i < gCount; ++i) {
    const CacheBuffer* x = &gBuffers[static_cast<size_t>(i)];
    if (x->file == f && x->dirty) return true;
  }
  return false;
}

void cacheTouch(CacheBuffer* b) {
  if (gTx && b->epoch != gEpoch && b->file) {
    if (gJournalUsed == gJournal.size()) gJournal.emplace_back();
    JournalEntry& j = gJournal[gJournalUsed++];
    j.file = b->file;
    j.blockNo = b->blockNo;
    std::memcpy(j.data, b->data, kBlockSize);
    b->epoch = gEpoch;
  }
  b->dirty = true;
  ++b->version;
}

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
      break;
  }
  StorageUser().FileError();
  AbortToCatchPoint();
}

void cacheReportDamaged() {
  StopOperation(StorageStop::Damaged);
}

void cacheDiskFullDialogue(DbFile* f) {
  StorageUser().DiskFull([f] { return CompressFile(f) != 0; });
}

void cacheSetBlockLimit(uint32_t limit) {
  gBlockLimit = std::clamp<uint32_t>(limit, 2, kMaxBlockNo);
}

void cacheSetReadFault(long n) { gReadFault = n; }

CacheStats cacheStats() { return gStats; }
