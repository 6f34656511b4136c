// The block cache: one shared set of 512-byte buffers in recency order, with
// a hash index beside the recency list, write-back of changed buffers, file
// growth one zeroed block at a time, the free list of block 1, and the two
// file emergencies: a damaged block and a full disk.
//
// Tree operations run as transactions (cacheBeginTx .. cacheCommitTx): every
// buffer a transaction changes is recorded first (cacheTouch), so that an
// operation that meets a damaged block, a full disk or a fault half-way can
// be undone (cacheRollbackTx) before anything is reported or flushed.
//
// Write-back and commit visit only the buffers dirtied since the last pass
// (a list kept as buffers are first dirtied), and a block's image as
// committed is copied when its clean buffer is first changed, so that the
// journal takes it from memory instead of reading the file again: a commit
// costs in proportion to what changed, not to the size of the cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/journal.h"

constexpr int kAreaLen = 502;          // entry area of a block
constexpr uint32_t kMaxBlockNo = 65535;  // block numbers are 16-bit

struct DbFile {
  uint8_t status = 0;      // FileStatus code of the last operation on the file
  int error = 0;           // host error of the last failed write or sync of the file or its journal
  bool atLimit = false;    // the last extension failed at the greatest block number
  bool modified = false;   // a block was written since the last commit
  PlatformFile pf;
  std::string name;        // as given to create or open, at most 80 characters
  uint16_t lastBlock = 0;  // copy of block 1's lastBlock (the file's length in blocks)
  uint32_t changes = 0;    // counts changes that move entries; handles re-find their place
  uint32_t splices = 0;    // counts runs of blocks put on the free list without being touched
  Journal jnl;             // old images of the blocks overwritten since the last commit
  // The free list as far as it has been walked and checked: a bit per block
  // on it, and the head it had then; valid while freeGen is current.
  std::vector<uint8_t> onFree;
  uint16_t knownHead = 0;
  uint32_t freeGen = 0;
  bool freeWalked = false;
  // Opened for reading (cacheLockForReading): shared lock, no journal, no
  // change allowed until cacheBeginWriting.
  bool reading = false;
};

struct CacheBuffer {
  CacheBuffer* next = nullptr;  // recency list, most recent first
  CacheBuffer* prev = nullptr;
  CacheBuffer* hashNext = nullptr;
  DbFile* file = nullptr;       // none: holds no block
  uint16_t blockNo = 0;
  bool dirty = false;
  bool checked = false;         // structure validated since the block was read
  uint8_t pins = 0;             // held by an operation: not evicted
  uint32_t epoch = 0;           // transaction that last recorded this buffer
  bool listed = false;          // on the cache's list of dirtied buffers
  // The block's committed image, taken when it was first dirtied, for the
  // journal (-1: none); valid while oldCycle is the file's journal cycle.
  int32_t oldSlot = -1;
  uint32_t oldCycle = 0;
  // Counts every change of data (cacheTouch, a read, a restore); the search
  // table below is valid only for the version it was built for.
  uint32_t version = 1;
  uint32_t tableVersion = 0;
  // Built by the tree search for an index block (hbsubs.cpp): five words per
  // position p of the entry area, then the member lists of its groups. For
  // the group begun at p: the position after its end in this block (0: it
  // runs past the block), the child of the last index entry inside it (0:
  // none), the last index entry before p, and where the list of the group's
  // members starts and how long it is.
  std::vector<uint16_t> jump;
  uint8_t data[kBlockSize] = {};
};

// Failures met inside a transaction; the operation catches them, undoes its
// changes and reports them.
// WriteFailed: a changed block or its journal could not be written for a
// reason other than a lack of room (the file or journal refuses writes).
enum class FaultKind : uint8_t { FileError, Damaged, DiskFull, Internal, Memory, WriteFailed };
struct StorageFault {
  FaultKind kind;
  DbFile* file;
};

// Builds the buffers (CORVELLA_BUFFERS, default 4096); fewer than 11 is the
// memory report. May be called again while no file is open.
void cacheInit();
int cacheBufferCount();

// The buffer holding the block, read when needed. Block 0, a block beyond the
// file's lastBlock and a failed read (device errors in the abandoning mode)
// are the damaged-file warning.
CacheBuffer* cacheGetBlock(DbFile* f, uint16_t blockNo);
// The buffer holding the block if it is in the cache; nothing is read.
CacheBuffer* cacheFind(const DbFile* f, uint16_t blockNo);
// A buffer for a block that does not exist yet, zeroed and written at once;
// nullptr when the write fails (f->status and f->error say why) or the block
// number is past the limit (f->atLimit).
CacheBuffer* cacheNewBlock(DbFile* f, uint32_t blockNo);
// A block for the tree: the first free block, else a new one at the end of
// the file; a full disk runs the compress dialogue. The free list is walked
// and checked before its blocks are handed out: a block outside 3..lastBlock,
// a loop, or a block that this session reads as part of the tree is the
// damaged-file report, never a block handed out twice.
CacheBuffer* cacheAllocBlock(DbFile* f, uint16_t& blockNo);
// Unlinks the block from its level chain and puts it on the free list.
void cacheFreeBlock(DbFile* f, uint16_t blockNo);
// Writes one buffer to its file; a block overwritten for the first time
// since the last commit has its old image put in the journal first. False
// when the journal or the block cannot be written: the buffer stays dirty.
bool cacheWriteBack(CacheBuffer* b);
void cacheFlushAll();
// As cacheFlushAll, but stops as soon as a key is waiting.
void cacheFlushUntilKey(bool& keyPressed);
// Every buffer of the file holds no block any more; nothing is written.
void cacheForgetFile(DbFile* f);
// Whether the file's last failure was a lack of room (a full disk, or the
// greatest block number), which compressing the file may cure.
bool cacheFullError(const DbFile* f);
// Whether any buffer of the file is dirty.
bool cacheFileDirty(const DbFile* f);
// Whether at least n buffers are dirty now. Cheap while fewer than n were
// dirtied since the last pass over the changed buffers; past that, the list
// of them is passed over (the ones written back since leave it).
bool cacheDirtyAtLeast(size_t n);
// Commits a file whose blocks have all been written back (cacheFlushAll):
// the file made durable, its journal emptied. False when a block is still
// unwritten or the file could not be made durable: the journal stays, and
// f->error tells the host's reason.
bool cacheCommitFile(DbFile* f);
// Cuts zeroed blocks past lastBlock (left by an extension that a crash
// interrupted) from a file just opened; other bytes there are left alone.
void cacheTrimZeroTail(DbFile* f);

// ---- Files opened for reading ----------------------------------------------
// A file opened for reading holds the shared lock and keeps no journal, so
// that other programs may read it at the same time; changing one of its
// blocks is a file error report. Between cacheBeginWriting and
// cacheEndWriting it holds the exclusive lock and a journal, as a file
// opened for work does.
//
// Locks a file just opened (f->pf open, f->reading set by the caller) and
// rolls back a journal left behind: that takes the exclusive lock and write
// access for the moment. Returns 0 with outcome set (Clean or Restored), else
// the FileStatus: kStatusInUse when another program holds the file (or holds
// it for reading while it must be rolled back), or 0 with outcome Damaged,
// Foreign, ReadOnly or Failed when the journal found cannot be applied.
uint8_t cacheLockForReading(DbFile* f, const std::string& hostPath, JournalOutcome& outcome);
// Takes the exclusive lock and starts a journal on a file opened for
// reading; None, or why it cannot be written now: it then stays as it was.
enum class WriteRefusal : uint8_t { None, ReadOnly, InUse, NoJournal };
WriteRefusal cacheBeginWriting(DbFile* f, const std::string& hostPath);
// Writes and commits the file's changes, ends its journal and goes back to
// the shared lock. False when the changes could not be committed: the file
// then keeps its journal and the exclusive lock (it is rolled back at the
// next open if the program ends first).
bool cacheEndWriting(DbFile* f);

// Marks a buffer changed; inside a transaction its old image is recorded
// first. Call before changing the data.
void cacheTouch(CacheBuffer* b);
// Marks a buffer changed without recording anything: for a block just made
// by cacheNewBlock and filled in outside any transaction.
void cacheMarkDirty(CacheBuffer* b);

void cacheBeginTx();
void cacheCommitTx();
// Puts back every recorded image; blocks added to the file during the
// transaction stay in the file as free blocks.
void cacheRollbackTx();
bool cacheTxActive();

// Raises a fault: inside a transaction it unwinds to the operation; outside
// one it is reported at once.
[[noreturn]] void cacheFault(FaultKind kind, DbFile* f = nullptr);
// "Warning: The file is damaged. ..." (help topic 43); ends in an abort.
[[noreturn]] void cacheReportDamaged();
// The disk-full dialogue and CompressFile; returns when blocks were freed,
// else ends with "The file could not be compressed. ..." and an abort. At
// the greatest block number the dialogue says the file is as large as its
// format allows.
void cacheDiskFullDialogue(DbFile* f);

// Buffers held by an operation are not evicted while pinned.
class BufferPin {
 public:
  explicit BufferPin(CacheBuffer* b) : b_(b) { ++b_->pins; }
  ~BufferPin() { --b_->pins; }
  BufferPin(const BufferPin&) = delete;
  BufferPin& operator=(const BufferPin&) = delete;

 private:
  CacheBuffer* b_;
};

// Test hooks: the greatest block number a file may reach (default 65,535),
// so that the full-disk path can be reached; counters of block reads and writes.
void cacheSetBlockLimit(uint32_t limit);
// Test hook: the n-th block read from disk from now on fails, as the read of a
// damaged block does (0: none).
void cacheSetReadFault(long n);
struct CacheStats {
  long reads = 0;
  long writes = 0;
};
CacheStats cacheStats();

// Block header words (offsets in the 512-byte image).
inline uint16_t BlockWord(const uint8_t* d, int offset) {
  return static_cast<uint16_t>(d[offset] | (d[offset + 1] << 8));
}
inline void SetBlockWord(uint8_t* d, int offset, uint16_t v) {
  d[offset] = static_cast<uint8_t>(v & 0xFF);
  d[offset + 1] = static_cast<uint8_t>(v >> 8);
}
constexpr int kOffLevel = 0, kOffPrev = 2, kOffNext = 4, kOffFirstPos = 6, kOffUsedLen = 8;
constexpr int kOffFreeHead = 2, kOffLastBlock = 4;  // block 1
