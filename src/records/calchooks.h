// Calculations and summaries on the record screens: the calculations of a
// record posted by Modify (with change tracking), the recomputation after a
// value changed, and the summary value of a layout item with its partition
// and sort group.
#pragma once
#include <string>
#include <string_view>

#include "dictionary/recalc.h"
#include "dictionary/summary.h"
#include "records/screens.h"
#include "storage/hbam.h"

// What happens around a calculated value that changes while the record is
// posted: in Modify the record shown tracks the old values, so that their
// index entries move.
CalcChangeHooks PostingCalculations(RecordScreens& rs, std::string_view recordId);

// After a field of the record changed: the calculations that depend on it
// recomputed and stored (tracked first in Modify and Preset), the items that
// show them refreshed.
void ValueChanged(RecordScreens& rs, Handle db, std::string_view recordPath,
                  std::string_view recordId, std::string_view fieldId);

// A Summary field's value for the item at the layout line (its partition
// chooses the group), computed with "(Please wait) ..." on the message line;
// false when Esc stopped it.
bool SummaryAt(RecordScreens& rs, std::string_view fieldId, int line, std::string& text);

// The sort group of the current record at level, through slot 0 (where the
// sorted paging keeps the current record) and the scratch slot.
bool SortGroupOfShown(RecordScreens& rs, Handle db, int level, std::string& groupText,
                      RecordWalk& walk);

// The values of summary items and lookup items the program shows.
class ShownFieldValues : public FieldValues {
 public:
  bool SummaryAt(RecordScreens& rs, std::string_view fieldId, int line, std::string& text) override;
  bool LinkedValue(RecordScreens& rs, std::string_view linkRef, std::string_view fieldId,
                   std::string& text, int& fieldType) override;
};

// The summaries' view of the record shown (dictionary/summary.h): its sort
// group and the records of a lookup file that match it. Valid while rs is.
class ShownRecordGroups : public SummaryGroups {
 public:
  explicit ShownRecordGroups(RecordScreens& rs) : rs_(rs) {}
  bool GroupOf(Handle db, int level, std::string& groupText, RecordWalk& walk) override;
  bool LinkedRecords(std::string_view linkPath, Handle& file, RecordWalk& walk) override;

 private:
  RecordScreens& rs_;
};
