// The rollback journal of a database file: NAME-journal beside the file
// (people.db -> people.db-journal). Between two commits, the old image of
// every block of the file that is overwritten is first saved in the journal,
// and the journal is on disk before that block is written; a commit makes the
// file durable and then empties the journal. An open that finds a journal
// left behind puts the saved images back and cuts the file to its committed
// length, so that the file is again exactly as at its last commit. The
// database file's own bytes are never anything but the format's.
//
// Journal layout: a 512-byte header (magic, version, nonce, committed length
// in bytes, the database file's device, inode and birth time, a checksum of its
// committed blocks 1 and 2 with the length, a header checksum; from version 2
// the checksums of up to 16 sampled committed blocks), then records of 520 bytes:
// block number, checksum (over nonce, number and image), 512-byte image.
// Records are read up to the first one that is short or fails its checksum.
// A commit empties the journal by zeroing its header; a journal whose
// header is all zeros holds nothing.
//
// The block cache calls jnlSave before it writes a block and jnlCommit after
// it has written every changed block; hbOpen and hbCreate call jnlRecover and
// jnlStart, hbClose jnlStop. Nothing here prompts the user.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

// How often a commit waits for the disk (CORVELLA_SYNC):
//  Off    - never: survives a crash of the program, not of the system;
//  Normal - the journal before the file is overwritten, the file at every
//           commit: a power cut may undo the last commit, never damage;
//  Full   - as Normal, and the emptied journal too: nothing committed is lost.
enum class SyncLevel : uint8_t { Off, Normal, Full };
// The setting as read from the environment at hbInit (default Normal).
SyncLevel jnlSyncLevel();
void jnlReadSyncSetting();
void jnlSetSyncLevel(SyncLevel level);

struct Journal {
  PlatformFile file;         // the journal, open while the database file is
  std::string path;          // host path of the journal
  bool open = false;         // a journal is kept for this file (not for devices or read-only files)
  bool active = false;       // the header of this cycle has been written
  uint32_t baseBlocks = 0;   // database length in blocks at the last commit
  uint32_t nonce = 0;
  uint32_t records = 0;      // images saved in this cycle
  bool synced = true;        // every saved image is on disk
  uint64_t dev = 0, ino = 0, born = 0;  // identity of the database file
  std::vector<uint8_t> saved;       // bit per block: image saved in this cycle
  std::vector<uint16_t> savedList;  // the same blocks, to clear the bits
  // Names the span between two commits of this session, unique in the
  // process: an image of the file as committed is good only in its cycle.
  uint32_t cycle = 0;
  // Checksums of committed blocks (block, sum) as sampled by earlier cycles;
  // a commit drops those of the blocks it changed.
  std::vector<std::pair<uint32_t, uint32_t>> sampleSums;
};

// Whether a write of the block needs jnlSave first.
inline bool jnlNeeds(const Journal& j, uint16_t blockNo) {
  if (!j.open) return false;
  if (!j.active) return true;
  return blockNo <= j.baseBlocks && !(j.saved[blockNo >> 3] & (1u << (blockNo & 7)));
}

// What jnlRecover found.
enum class JournalOutcome : uint8_t {
  Clean,         // no journal, or an empty or unfinished one: the file is as committed
  Restored,      // the file was rolled back to its last commit
  Damaged,       // the journal is not one, or its header is damaged: nothing done
  Foreign,       // the journal describes another file: nothing done
  ReadOnly,      // a journal must be applied but the file cannot be written
  Failed,        // a read or write failed while restoring
};

// Rolls back the journal beside an open database file (dbHostPath is the
// file's host path); db must be locked by the caller. Nothing is touched
// unless the journal is this file's own: its header names the file's
// committed blocks 1 and 2, its length and the checksums of sampled blocks
// as committed, which the file (with the journal's images) must match, so
// that a copied or moved pair still rolls back. The device, inode and birth
// time it also records decide only for a version 1 journal, and when the
// cycle overwrote every sampled block (the content then tells nothing).
JournalOutcome jnlRecover(PlatformFile& db, const std::string& dbHostPath);
// Removes a journal beside a file that is being created anew.
void jnlDiscard(const std::string& dbHostPath);
// Opens the journal for a session on db; false when it cannot be created
// (the file must then not be used). A read-only db gets no journal.
bool jnlStart(Journal& j, PlatformFile& db, const std::string& dbHostPath);
// Saves the old images of those blocks (read from db) that need it, and
// makes the journal durable at the sync level. False when the journal cannot
// be written: then none of the blocks may be written.
bool jnlSave(Journal& j, PlatformFile& db, const uint16_t* blocks, size_t count);
// As above, with the old image of blocks[i] already in memory at images[i]
// (the block's bytes as committed); a null entry, or no array, is read from
// db. The images are only read during the call.
bool jnlSave(Journal& j, PlatformFile& db, const uint16_t* blocks, const uint8_t* const* images,
             size_t count);
// Call after every changed block of db is written: makes db durable and
// empties the journal. False when db could not be made durable (the journal
// stays, so that the next open rolls back).
bool jnlCommit(Journal& j, PlatformFile& db);
// Ends the session after a successful commit: the journal file is removed.
// With keep, after a failed commit, it is left for the next open.
void jnlStop(Journal& j, bool keep);

// Test hook: jnlSave fails as on a full disk while set.
void jnlFailWrites(bool fail);
