// Summary fields: Total, Average and Count of a field over a group of
// records, the value a layout item shows, and the summary cache (9).
//
// The cache holds one value per group and summary field: (9)(0)(S) for the
// whole record set, (9)(group text)(S) for a sort group, the group text being
// the components the sorted cursor gives for the group.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "storage/hbam.h"

// The records of a group, one at a time: true with the next record ID (one
// component), false at the end.
using RecordWalk = std::function<bool(std::string& recordId)>;

// The members of the group at setPath ((5), (7) or any group whose member
// keys are record IDs), in key order. The walk holds a handle until it
// reaches the end or is destroyed.
RecordWalk WalkRecordSet(Handle db, std::string_view setPath);

// Visits the records of the group; for each that has a value of the
// summarized field (in recordsGroup (5)(ID)): Count counts it; Total and
// Average take the value through NormalizeNumber and count it when that is
// not empty. Count gives the count (0 for none); Total the sum, Average the
// mean, both empty when nothing counted. Shows "(Please wait)    To cancel
// summarization, press Esc." while it runs; Esc gives "?" and cancelled.
std::string ComputeSummary(Handle db, int kind, std::string_view summarizedId,
                           const RecordWalk& next, bool& cancelled,
                           std::string_view recordsGroup = {});

// What one pass over a set of records gathers for the three kinds: the
// records with a value (Count) and the sum and count of those whose value
// is a number (Total, Average).
struct SummaryTally {
  long present = 0;
  long numbers = 0;
  double sum = 0;
};
// The text of a summary of kind from a tally, as ComputeSummary gives it.
std::string SummaryText(int kind, const SummaryTally& tally);

// The tally of the summarized field over the records of the group at setPath
// ((5), (7) or any group whose member keys are record IDs; empty: (5)), the
// values in recordsGroup ((5) when empty), in one pass over the leaves that
// reads each value once, in the order ComputeSummary reads them. Shows the
// wait message as ComputeSummary; Esc sets cancelled.
SummaryTally TallyRecordSet(Handle db, std::string_view summarizedId, std::string_view setPath,
                            bool& cancelled, std::string_view recordsGroup = {});

// The groups of records a summary item covers beyond the record set: what the
// summaries need from the screen that shows the record. Implemented by the
// record screens for the record shown (records/calchooks.h).
class SummaryGroups {
 public:
  virtual ~SummaryGroups() = default;
  // The sort group at level that holds the current record: its group text
  // (components) and a walk over its records. False when it cannot be placed.
  virtual bool GroupOf(Handle db, int level, std::string& groupText, RecordWalk& walk) = 0;
  // With a link path: the lookup file's handle (not closed by the caller)
  // and a walk over its records that match the current record.
  virtual bool LinkedRecords(std::string_view linkPath, Handle& file, RecordWalk& walk) = 0;
};

// Where a summary item stands and what the screen shows.
struct SummaryScope {
  // Sort groups and linked records; without them a Sub-summary item and a
  // summary of a lookup file show nothing. Not owned.
  SummaryGroups* groups = nullptr;
  std::string recordSet;     // (5), or the found set (7)
  std::string recordsGroup;  // where the record groups are: (5) when empty
  bool report = false;       // the report engine asks: a cached "?" is computed again
  bool inSubSummary = false; // the item's line lies in a Sub-summary partition
  int sortLevel = 0;         // that partition's sort field as a level of the sort order of
                             // the sorted set shown; 0 when the set is not sorted or the
                             // field is no level
};

// The value of summary field S for a layout item (link path empty for this
// file): cached per group, computed on a miss (and for a cached "?" when
// scope.report); empty inside a Sub-summary partition without a sort group.
// Returns false when the user pressed Esc (text is then "?").
bool SummaryValue(Handle db, std::string_view summaryId, std::string_view linkPath,
                  const SummaryScope& scope, std::string& text);

// After a value of field F changed: when some summary summarizes F, the
// whole-set entries of those summaries and every cached group go; without a
// (9)(0) every member of (9) goes.
void InvalidateSummaries(Handle db, std::string_view fieldId);
// The whole cache (9) removed (records added or removed, Define left).
void ClearSummaryCache(Handle db);
