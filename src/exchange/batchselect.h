// The records of a command-line run: those the Find patterns select (all
// records without any), in the order of the sort levels given (record ID
// order without any), through the same Find and sort engines the record
// screens use. The engines write the found set (7), the requests (6), the
// sort order (14) and the sort tree (8): with patterns or levels run it on
// a working copy (exchange/batchsource.h); without, it only reads.
//
//   BatchRecords recs;
//   if (!recs.Select(db, finds, sorts, why)) ...   // why: one line
//   for (bool more = recs.First(id); more; more = recs.Next(id)) ...
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/fpids.h"
#include "storage/hbam.h"

// Names and patterns are code page 437 texts.
struct BatchFindTerm {
  std::string field;
  std::string pattern;
};
struct BatchSortTerm {
  std::string field;
  bool descending = false;
};

class BatchRecords {
 public:
  // REQUIRES: db open (writable when finds or sorts are given), no slot of
  // the sorted cursor in use by
  // the caller. False with why for a field the file does not have, a
  // pattern its field's type cannot read, or too many levels.
  // allRecords, when given, is the number of records of the file (a
  // checked file's record count): without patterns it is the count, and the
  // records need not be counted.
  bool Select(Handle db, const std::vector<BatchFindTerm>& finds,
              const std::vector<BatchSortTerm>& sorts, std::string& why,
              std::optional<uint32_t> allRecords = std::nullopt);
  // Whether the records are every record of the file in record ID order (no
  // patterns, no levels): they can then be read in one pass over (5).
  bool AllInIdOrder() const;
  // The number of records selected.
  uint32_t Count() const { return count_; }
  // The first and the following record IDs (one component); false at the
  // end. Valid while db stays open and unchanged.
  bool First(std::string& recordId);
  bool Next(std::string& recordId);

 private:
  Handle db_ = 0;
  std::string set_;  // path of the set walked when unsorted
  bool sorted_ = false;
  uint32_t count_ = 0;
  GroupHandle walk_;
};
