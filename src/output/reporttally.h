// The sort groups' summaries of a report, gathered while the Body walks the
// records: for each sort level 1..N and each summarized field, the tally of
// the records of the current group at that level so far. A trailing
// Sub-summary band then shows its group's value without walking the group
// again; the tally adds the values in the order the sorted walk meets them,
// the order a walk of the group reads them.
//
// Preconditions: the records come in sort order and each group's records
// are added between its Start and the band that ends it. Pure.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/summary.h"

class GroupTallies {
 public:
  // levels: N; fields: the number of summarized fields tallied.
  void Setup(int levels, size_t fields);
  // The groups of levels fromLevel..N start with the next record added:
  // their tallies are emptied and count as whole again.
  void Start(int fromLevel);
  // No group's tally is whole until its next Start (a run that begins
  // inside a group).
  void Partial();
  // Adds one record's value text of field `field` (an empty text adds
  // nothing) to the current group of every level.
  void Add(size_t field, std::string_view text);
  // The tally of field over the current group at level; false when the
  // group was not seen from its start.
  bool Whole(int level, size_t field, SummaryTally& tally) const;

 private:
  int levels_ = 0;
  size_t fields_ = 0;
  std::vector<SummaryTally> t_;  // level-major: (level - 1) * fields_ + field
  std::vector<bool> whole_;
};

// A summarized value's text added to a tally as the summaries take it: a
// present value counts; a number (after NormalizeNumber) adds to the sum.
void AddToTally(std::string_view text, SummaryTally& tally);
