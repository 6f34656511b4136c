// The rollback journal: saving old block images, commit, and the rollback
// of a journal left behind by a session that did not end.
#include "storage/journal.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>

#include "platform/syncfile.h"

namespace {

constexpr char kMagic[16] = {'C', 'o', 'r', 'v', 'e', 'l', 'l', 'a', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l'};
// Version 2 adds the sample checksums; a version 1 journal (no samples) is
// still rolled back, known as the file's own by the file's identity.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kVersionIdentity = 1;
constexpr size_t kHeaderLen = kBlockSize;
constexpr size_t kRecordLen = 8 + kBlockSize;
constexpr size_t kMaxJournal = kHeaderLen + 65536 * kRecordLen;
// A journal of more images than this (4 MB) is cut back at a commit.
constexpr uint32_t kKeepRecords = 8192;
// Header fields.
constexpr int kOffVersion = 16, kOffNonce = 20, kOffBase = 24, kOffDev = 32, kOffIno = 40,
              kOffBorn = 48, kOffPrint = 56, kOffHeaderSum = 60;
// Version 2: the count of samples, then (block, checksum of its committed
// image) pairs, then a checksum of this area.
constexpr int kOffSamples = 64, kOffSampleList = 68;
constexpr uint32_t kMaxSamples = 16;
constexpr int kOffSampleSum = kOffSampleList + 8 * kMaxSamples;
// Checksums of committed blocks kept between cycles: the samples move as the
// file grows, most stay.
constexpr size_t kKeptSums = 64;

SyncLevel gLevel = SyncLevel::Normal;
bool gFailWrites = false;
uint32_t gNonceCounter = 0;
uint32_t gCycles = 0;

uint32_t NextCycle() {
  if (++gCycles == 0) gCycles = 1;
  return gCycles;
}

uint32_t Fnv(uint32_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
constexpr uint32_t kFnvBasis = 2166136261u;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t RecordSum(uint32_t nonce, uint32_t blockNo, const uint8_t* image) {
  uint8_t head[8];
  Put32(head, nonce);
  Put32(head + 4, blockNo);
  return Fnv(Fnv(kFnvBasis, head, 8), image, kBlockSize);
}

// Checksum of the first two blocks as committed (length bytes at most 1,024).
uint32_t Fingerprint(const uint8_t* first, uint64_t length) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(length, 2 * kBlockSize));
  uint8_t len[8];
  Put64(len, length);
  return Fnv(Fnv(kFnvBasis, len, 8), first, n);
}

uint32_t NewNonce() {
  auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint8_t seed[16];
  Put64(seed, t);
  Put32(seed + 8, static_cast<uint32_t>(::getpid()));
  Put32(seed + 12, ++gNonceCounter);
  return Fnv(kFnvBasis, seed, sizeof seed);
}

uint32_t BlocksOf(uint64_t length) { return static_cast<uint32_t>((length + kBlockSize - 1) / kBlockSize); }

// The blocks whose committed images the header's samples describe: all of a
// small file, else 16 spread from block 1 to the last.
std::vector<uint32_t> SampleBlocks(uint32_t blocks) {
  std::vector<uint32_t> out;
  if (blocks <= kMaxSamples) {
    for (uint32_t b = 1; b <= blocks; ++b) out.push_back(b);
    return out;
  }
  for (uint32_t i = 0; i < kMaxSamples; ++i)
    out.push_back(1 + static_cast<uint32_t>(uint64_t(i) * (blocks - 1) / (kMaxSamples - 1)));
  return out;
}

uint32_t BlockSum(const uint8_t* image) { return Fnv(kFnvBasis, image, kBlockSize); }

// Reads block b of db; bytes past the end of the file read as 0.
bool ReadOld(PlatformFile& db, uint32_t b, uint8_t* image) {
  size_t got = 0;
  if (!FileReadAt(db, uint64_t(b - 1) * kBlockSize, image, kBlockSize, got)) return false;
  std::memset(image + got, 0, kBlockSize - got);
  return true;
}

bool Sync(PlatformFile& f) { return gLevel == SyncLevel::Off || FileSync(f); }

std::string JournalPath(const std::string& dbHostPath) { return dbHostPath + "-journal"; }

// Writes the header of a new cycle.
bool Begin(Journal& j, PlatformFile& db) {
  uint8_t first[2 * kBlockSize] = {};
  size_t got = 0;
  if (!FileReadAt(db, 0, first, sizeof first, got)) return false;
  uint8_t h[kHeaderLen] = {};
  std::memcpy(h, kMagic, sizeof kMagic);
  j.nonce = NewNonce();
  Put32(h + kOffVersion, kVersion);
  Put32(h + kOffNonce, j.nonce);
  uint64_t base = uint64_t(j.baseBlocks) * kBlockSize;
  int64_t len = FileLength(db);
  if (len >= 0) base = static_cast<uint64_t>(len);
  j.baseBlocks = BlocksOf(base);
  Put64(h + kOffBase, base);
  Put64(h + kOffDev, j.dev);
  Put64(h + kOffIno, j.ino);
  Put64(h + kOffBorn, j.born);
  Put32(h + kOffPrint, Fingerprint(first, base));
  Put32(h + kOffHeaderSum, Fnv(kFnvBasis, h, kOffHeaderSum));
  // Samples of the committed file, so that the journal knows its file by
  // content wherever the pair is copied or moved.
  std::vector<uint32_t> samples = SampleBlocks(j.baseBlocks);
  Put32(h + kOffSamples, static_cast<uint32_t>(samples.size()));
  uint8_t image[kBlockSize];
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t b = samples[i];
    auto known = std::find_if(j.sampleSums.begin(), j.sampleSums.end(),
                              [b](const std::pair<uint32_t, uint32_t>& e) { return e.first == b; });
    uint32_t sum = 0;
    if (known != j.sampleSums.end()) {
      sum = known->second;
    } else {
      if (!ReadOld(db, b, image)) return false;
      sum = BlockSum(image);
      if (j.sampleSums.size() >= kKeptSums) j.sampleSums.erase(j.sampleSums.begin());
      j.sampleSums.emplace_back(b, sum);
    }
    Put32(h + kOffSampleList + 8 * i, b);
    Put32(h + kOffSampleList + 8 * i + 4, sum);
  }
  Put32(h + kOffSampleSum, Fnv(kFnvBasis, h + kOffSamples, kOffSampleSum - kOffSamples));
  if (!FileWriteAt(j.file, 0, h, sizeof h)) return false;
  j.active = true;
  j.synced = false;
  j.records = 0;
  return true;
}

// Whether the header names the open file's device, inode and birth time;
// when it cannot be told, outcome becomes Failed.
bool SameIdentity(PlatformFile& db, const uint8_t* h, JournalOutcome& outcome) {
  uint64_t dev = 0, ino = 0, born = 0;
  if (!FileIdentity(db, dev, ino, born)) {
    outcome = JournalOutcome::Failed;
    return false;
  }
  outcome = JournalOutcome::Foreign;
  return dev == Get64(h + kOffDev) && ino == Get64(h + kOffIno) && born == Get64(h + kOffBorn);
}

}  // namespace

SyncLevel jnlSyncLevel() { return gLevel; }
void jnlSetSyncLevel(SyncLevel level) { gLevel = level; }

void jnlReadSyncSetting() {
  std::string v = GetEnvironment("CORVELLA_SYNC");
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "off") gLevel = SyncLevel::Off;
  else if (v == "full") gLevel = SyncLevel::Full;
  else gLevel = SyncLevel::Normal;  // the default, also for a value not understood
}

void jnlFailWrites(bool fail) { gFailWrites = fail; }

bool jnlSave(Journal& j, PlatformFile& db, const uint16_t* blocks, size_t count) {
  return jnlSave(j, db, blocks, nullptr, count);
}

bool jnlSave(Journal& j, PlatformFile& db, const uint16_t* blocks, const uint8_t* const* images,
             size_t count) {
  if (!j.open) return true;
  if (gFailWrites) return false;
  if (!j.active && !Begin(j, db)) return false;
  std::vector<uint8_t> buf;
  std::vector<uint16_t> added;
  buf.reserve(count * kRecordLen);
  // A block named twice is saved once; a long list is told apart by a bitmap.
  std::vector<uint8_t> seen;
  if (count > 16) seen.assign(65536 / 8, 0);
  for (size_t i = 0; i < count; ++i) {
    uint16_t b = blocks[i];
    if (b == 0 || b > j.baseBlocks || (j.saved[b >> 3] & (1u << (b & 7)))) continue;
    if (!seen.empty()) {
      auto bit = static_cast<uint8_t>(1u << (b & 7));
      if (seen[b >> 3] & bit) continue;
      seen[b >> 3] = static_cast<uint8_t>(seen[b >> 3] | bit);
    } else if (std::find(added.begin(), added.end(), b) != added.end()) {
      continue;
    }
    size_t at = buf.size();
    buf.resize(at + kRecordLen);
    uint8_t* r = buf.data() + at;
    if (images && images[i]) std::memcpy(r + 8, images[i], kBlockSize);
    else if (!ReadOld(db, b, r + 8)) return false;
    Put32(r, b);
    Put32(r + 4, RecordSum(j.nonce, b, r + 8));
    added.push_back(b);
  }
  if (!buf.empty()) {
    if (!FileWriteAt(j.file, kHeaderLen + uint64_t(j.records) * kRecordLen, buf.data(), buf.size()))
      return false;
    j.synced = false;
  }
  if (!j.synced) {
    if (!Sync(j.file)) return false;
    j.synced = true;
  }
  // Marked only once the images are safely in the journal.
  for (uint16_t b : added) {
    j.saved[b >> 3] = static_cast<uint8_t>(j.saved[b >> 3] | (1u << (b & 7)));
    j.savedList.push_back(b);
  }
  j.records += static_cast<uint32_t>(added.size());
  return true;
}

bool jnlCommit(Journal& j, PlatformFile& db) {
  if (!Sync(db)) return false;
  if (!j.open) return true;
  if (j.active) {
    // Emptied by a zeroed header, so that the next cycle writes over blocks
    // the journal already has (a wait for the disk then needs no change of
    // its length); a large one is cut back. A failure leaves images of
    // blocks now committed: a later rollback with them only goes back to the
    // commit before. No harm done.
    static const uint8_t kZero[kHeaderLen] = {};
    bool emptied = j.records > kKeepRecords ? FileTruncate(j.file, 0)
                                            : FileWriteAt(j.file, 0, kZero, sizeof kZero);
    if (emptied && gLevel == SyncLevel::Full) FileSync(j.file);
    // Every block this cycle overwrote was saved first: only their sums
    // change at this commit.
    std::erase_if(j.sampleSums, [&j](const std::pair<uint32_t, uint32_t>& e) {
      return e.first < 65536 && (j.saved[e.first >> 3] & (1u << (e.first & 7)));
    });
    for (uint16_t b : j.savedList) j.saved[b >> 3] = 0;
    j.savedList.clear();
    j.active = false;
    j.records = 0;
    j.synced = true;
  }
  int64_t len = FileLength(db);
  if (len >= 0) j.baseBlocks = BlocksOf(static_cast<uint64_t>(len));
  j.cycle = NextCycle();
  return true;
}

bool jnlStart(Journal& j, PlatformFile& db, const std::string& dbHostPath) {
  j = Journal{};
  j.cycle = NextCycle();
  if (db.isDevice || !FileWritable(db)) return true;
  j.path = JournalPath(dbHostPath);
  if (!FileOpenPlain(j.file, j.path, true)) return false;
  // What is left is an unfinished header (recovery took everything else).
  if (!FileTruncate(j.file, 0) || !FileIdentity(db, j.dev, j.ino, j.born)) {
    FileClose(j.file);
    return false;
  }
  if (gLevel != SyncLevel::Off) SyncDirectoryOf(j.path);
  int64_t len = FileLength(db);
  j.baseBlocks = BlocksOf(len > 0 ? static_cast<uint64_t>(len) : 0);
  j.saved.assign(65536 / 8, 0);
  j.open = true;
  return true;
}

void jnlStop(Journal& j, bool keep) {
  if (!j.open) return;
  if (!keep && !j.active) RemoveFile(j.path);
  FileClose(j.file);
  j.open = false;
  j.active = false;
}

void jnlDiscard(const std::string& dbHostPath) {
  bool regular = false;
  std::string p = JournalPath(dbHostPath);
  if (PathExists(p, &regular) && regular) RemoveFile(p);
}

JournalOutcome jnlRecover(PlatformFile& db, const std::string& dbHostPath) {
  if (db.isDevice) return JournalOutcome::Clean;
  std::string path = JournalPath(dbHostPath);
  bool regular = false;
  if (!PathExists(path, &regular) || !regular) return JournalOutcome::Clean;
  PlatformFile jf;
  if (!FileOpenPlain(jf, path, false)) return JournalOutcome::Failed;
  struct Closer {
    PlatformFile& f;
    ~Closer() { FileClose(f); }
  } closer{jf};
  int64_t jlen = FileLength(jf);
  if (jlen <= 0) return JournalOutcome::Clean;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(uint64_t(jlen), kMaxJournal)));
  size_t got = 0;
  if (!FileReadAt(jf, 0, bytes.data(), bytes.size(), got)) return JournalOutcome::Failed;
  bytes.resize(got);
  // Emptied at a commit.
  size_t head = std::min(bytes.size(), kHeaderLen);
  if (std::all_of(bytes.begin(), bytes.begin() + static_cast<long>(head), [](uint8_t c) { return c == 0; }))
    return JournalOutcome::Clean;
  if (std::memcmp(bytes.data(), kMagic, std::min(bytes.size(), sizeof kMagic)) != 0)
    return JournalOutcome::Damaged;
  // A header that was never finished: nothing was written under it.
  if (bytes.size() < kHeaderLen) return JournalOutcome::Clean;
  const uint8_t* h = bytes.data();
  uint32_t version = Get32(h + kOffVersion);
  if ((version != kVersion && version != kVersionIdentity) ||
      Get32(h + kOffHeaderSum) != Fnv(kFnvBasis, h, kOffHeaderSum))
    return JournalOutcome::Damaged;
  if (version == kVersion &&
      (Get32(h + kOffSamples) > kMaxSamples ||
       Get32(h + kOffSampleSum) != Fnv(kFnvBasis, h + kOffSamples, kOffSampleSum - kOffSamples)))
    return JournalOutcome::Damaged;
  uint32_t nonce = Get32(h + kOffNonce);
  uint64_t base = Get64(h + kOffBase);
  // A version 1 journal is the file's own when it names the file's device,
  // inode and birth time.
  JournalOutcome foreign = JournalOutcome::Foreign;
  if (version == kVersionIdentity && !SameIdentity(db, h, foreign)) return foreign;
  uint32_t baseBlocks = BlocksOf(base);
  std::map<uint32_t, const uint8_t*> images;
  for (size_t at = kHeaderLen; at + kRecordLen <= bytes.size(); at += kRecordLen) {
    const uint8_t* r = bytes.data() + at;
    uint32_t b = Get32(r);
    if (b == 0 || b > baseBlocks || Get32(r + 4) != RecordSum(nonce, b, r + 8)) break;
    images.emplace(b, r + 8);
  }
  // The committed first blocks: from the journal where saved, else the file.
  uint8_t first[2 * kBlockSize] = {};
  if (!FileReadAt(db, 0, first, sizeof first, got)) return JournalOutcome::Failed;
  for (uint32_t b = 1; b <= 2; ++b)
    if (auto it = images.find(b); it != images.end())
      std::memcpy(first + (b - 1) * kBlockSize, it->second, kBlockSize);
  if (Fingerprint(first, base) != Get32(h + kOffPrint)) return JournalOutcome::Foreign;
  // Version 2 knows its file by content, not by where it lives: every
  // sampled block, as committed (from the journal where it was saved, else
  // from the file), must have the checksum recorded. So a file copied or
  // moved together with its journal still rolls back, and another file
  // under the name does not.
  // When the cycle overwrote every sampled block after the first two, the
  // file's content tells nothing, and the identity decides as for version 1.
  if (version == kVersion) {
    uint8_t image[kBlockSize];
    int fromFile = 0;
    for (uint32_t i = 0, n = Get32(h + kOffSamples); i < n; ++i) {
      uint32_t b = Get32(h + kOffSampleList + 8 * i);
      const uint8_t* committed = image;
      if (auto it = images.find(b); it != images.end()) {
        committed = it->second;
      } else {
        if (b == 0 || !ReadOld(db, b, image)) return JournalOutcome::Failed;
        // Blocks 1 and 2 of a file that holds little are alike in many files:
        // only the blocks after them tell whose file it is.
        if (b > 2) ++fromFile;
      }
      if (BlockSum(committed) != Get32(h + kOffSampleList + 8 * i + 4)) return JournalOutcome::Foreign;
    }
    if (fromFile == 0 && !SameIdentity(db, h, foreign)) return foreign;
  }
  int64_t dlen = FileLength(db);
  if (images.empty() && dlen >= 0 && uint64_t(dlen) <= base) return JournalOutcome::Clean;
  if (!FileWritable(db)) return JournalOutcome::ReadOnly;
  for (const auto& [b, image] : images)
    if (!FileWriteAt(db, uint64_t(b - 1) * kBlockSize, image, kBlockSize)) return JournalOutcome::Failed;
  int64_t now = FileLength(db);
  if (now < 0 || (uint64_t(now) > base && !FileTruncate(db, base)) || !FileSync(db))
    return JournalOutcome::Failed;
  // The file is as committed; the journal is spent.
  if (!FileTruncate(jf, 0)) return JournalOutcome::Failed;
  FileSync(jf);
  return JournalOutcome::Restored;
}
