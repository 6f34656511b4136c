// The routines under the tree access method: entry decoding across blocks
// with their context prefixes, the search of a key path down the index
// levels, insertion with block splits and root growth, posting and removing
// index entries, deletion of entries and whole groups across blocks, and leaf
// compression for a full disk.
//
// Paths here are absolute: lists of components measured from the top-level
// group. Every block starts with the group begins of the groups open at its
// first real entry, so a path can be matched from position 1 of any block.
//
// ---- The entry format ------------------------------------------------------
//
// A block is a 10-byte header (level, previous and next block of the level,
// firstPos, usedLen) and an entry area of 502 bytes, of which positions
// 1 .. usedLen are in use. Entries follow each other without gaps. The first
// byte of an entry, its head, holds a kind in the top two bits and a number
// L (0 .. 63) in the low six; DecodeHead (storage/entryhead.h) is the one
// reader of it:
//
//   head          entry          bytes after the head
//   11 000000     group end      none: closes the innermost open group
//   11 L (L > 0)  group begin    L key bytes; the members follow, then the end
//   10 L          bare key       L key bytes; no value
//   01 k          short key      none for the key, which is the byte k; a value
//   00 L          value entry    L key bytes; a value
//
// A value is a length byte V (0 .. 255) and V bytes. Length rules: a value
// entry whose key is one byte of 63 or less is written in the short form,
// and no other entry is; an empty value is written as a bare key; group keys
// are 1 .. 63 bytes (11 000000 is the end); the empty key is only the
// signature's and that of the first index entry of each index level. An
// entry takes 1 + L bytes for head and key (1 for a short key), 1 + V more
// for a value, and a new group brings 1 more for its end.
//
// A group is its begin, its members in strictly ascending key order (bytes
// unsigned, a prefix before the longer key), and its end. The blocks of one
// level form a chain, and their entries, each block read from firstPos, are
// one stream: the members of the top-level group, then one group end. The
// stream is cut between any two entries; a block restates the begins of the
// groups open at its first real entry, outermost first, as its context
// prefix (positions 1 .. firstPos - 1), and no end closes a group that goes
// on in the next block.
//
// Each level above the leaves holds exactly one index entry per block of the
// level below: a value entry of two bytes, the block's number low byte
// first, under the block's index path: the keys of its context prefix, then
// the key of its first real entry ((00) added when that is a group begin),
// or (FF FF) when that is a group end. The index entry (FF FF) therefore
// directly precedes the end of its group, and the two share one path: an
// insertion keeps the entry in the block of that end, so that no block
// boundary falls between them (a search also finds the entry at the end of
// the block before, where a file may have it from before that rule).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/entryhead.h"
#include "storage/hcache.h"

using KeyList = std::vector<std::string>;

// Entry kinds as a cursor reads them.
constexpr uint8_t kEntValue = 1;       // value entry or bare key
constexpr uint8_t kEntGroupBegin = 2;
constexpr uint8_t kEntGroupEnd = 3;

// One decoded entry of a block's entry area (positions are 1-based).
struct Entry {
  uint8_t type = 0;
  bool bare = false;      // bare key: no value
  uint8_t keyLen = 0;
  uint8_t key[63] = {};
  int pos = 0;            // head
  int next = 0;           // position after the entry
  int valuePos = 0;       // first value byte
  int valueLen = 0;
  uint16_t child = 0;     // first two value bytes, as a cursor reads them (index entries)
  std::string_view Key() const { return {reinterpret_cast<const char*>(key), keyLen}; }
};

// Where a search stopped.
enum class Match : uint8_t {
  Exact,         // the whole path matched; e is the entry
  ThroughValue,  // a value or bare key matched while components remained; e is it
  Missing,       // e is the first greater member or the group end: the insertion point
};

enum class StopRule : uint8_t { Leaf, ExactOrLeaf, Level };

struct SearchResult {
  Match how = Match::Missing;
  int level = 0;
  uint16_t block = 0;   // block holding e
  int matched = 0;      // components matched
  int depth = 0;        // open groups at e (from the top level)
  Entry e;
  uint16_t child = 0;   // in an index level: the child to descend to
};

// Loads a block, checking its structure once after it is read.
CacheBuffer* hbsLoad(DbFile* f, uint16_t blockNo);

// Decodes the entry at pos of a loaded block.
void hbsDecode(const CacheBuffer* b, int pos, Entry& e);

int hbsCompareKeys(std::string_view a, std::string_view b);

// Where a leaf search may start instead of block 1: a leaf block that is
// part of the tree as it stands now (a handle's last block), and optionally
// a position in it (pos > 0) where `depth` groups are open, the first
// `matched` of them the path's own, and where every member of the innermost
// of those before pos comes before the path (when depth > matched, the open
// group there that is a member of it comes before the path as a whole). A
// position at the block's first real entry is not used: entries may have
// been put in front of it at the end of the previous block.
struct NearStart {
  uint16_t block = 0;
  int pos = 0;
  int depth = 0;
  int matched = 0;
};

// Searches the path from block 1 with the given stop rule (stopLevel for
// StopRule::Level). With StopRule::Leaf and a near start, the search starts
// there when the path lies between it (without a position: the block's first
// real entry) and the next block's first real entry; otherwise, or when it
// would read past the next block, from block 1. The result is the same.
SearchResult hbsSearch(DbFile* f, const KeyList& path, StopRule rule, int stopLevel = 0,
                       const NearStart& near = {});

// A cursor along the entry stream of one level.
struct LevelCursor {
  DbFile* f = nullptr;
  uint16_t block = 0;
  int pos = 0;      // position of the next entry to read
  int depth = 0;    // open groups at pos
  int level = 0;
  long steps = 0;
  CacheBuffer* buf = nullptr;  // the buffer last used for block
  // Reads the next entry (moving to the next block when pos is past the
  // block's entries); eBlock receives the block that holds it.
  void Read(Entry& e, uint16_t& eBlock);
  // The entry at pos without moving.
  void Peek(Entry& e, uint16_t& eBlock);
};

// Leaf position just after the group whose begin is the entry at (block,
// pos) and whose path is groupPath; uses the index when the group runs past
// its block.
void hbsAfterGroup(DbFile* f, const KeyList& groupPath, uint16_t block, int pos, int level,
                   uint16_t& outBlock, int& outPos);

// The member before the position (block, pos) at depth in the leaf stream;
// false when the position is at the first member of its group.
bool hbsPrevMember(DbFile* f, const KeyList& groupPath, uint16_t block, int pos, int depth,
                   uint16_t& outBlock, int& outPos);

// Writes the components path[from ..] at the leaf insertion point (block,
// pos): groups for all but the last, then the last as a value entry (a bare
// key when value is empty) or, with asGroup, an empty group. Returns where
// the last entry was written.
void hbsInsertPath(DbFile* f, int level, const KeyList& path, size_t from, uint16_t block, int pos,
                   std::string_view value, bool asGroup, uint16_t& outBlock, int& outPos);

// Removes the entry at the path, and everything under it when it is a group,
// from every level that holds it. False when the path is not found. near as
// for hbsSearch. left (optional) receives the leaf block the entry was
// removed from when that block is still part of the tree (else block 0), and
// the position the entry had when an entry of the block now stands there
// (else 0), with the depth of the path there.
bool hbsDelete(DbFile* f, const KeyList& path, const NearStart& near = {},
               NearStart* left = nullptr);

// Overwrites the value bytes of the entry (same length) in place.
void hbsOverwriteValue(DbFile* f, uint16_t block, const Entry& e, std::string_view value);

// Byte forms of entries.
std::string hbsValueEntry(std::string_view key, std::string_view value);
std::string hbsGroupEntry(std::string_view key);

// Merges leaf blocks to free blocks for a full disk; returns how many blocks
// were freed.
int CompressFile(DbFile* f);

// Reports a fault caught by a tree operation after its changes were undone:
// the damaged-file warning, the internal error or memory report, or the file
// error report (which returns when the user carries on), or the disk-full
// dialogue (which returns when blocks were freed).
void hbsReportFault(const StorageFault& fault);
