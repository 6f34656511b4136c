// Calculations and summaries on the record screens.
#include "records/calchooks.h"

#include <memory>

#include "dictionary/cursor.h"
#include "dictionary/recalc.h"
#include "dictionary/sortorder.h"
#include "dictionary/summary.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/linkhooks.h"
#include "records/navform.h"
#include "storage/keypath.h"

namespace {

// Same two modes in which BeforeFirstChange calls TrackChange, so calculated fields get their old
// values saved just as typed ones do.
bool Tracking(RecordScreens& rs) { return rs.mode == kModeModify || rs.mode == kModePreset; }

}  // namespace

// In another mode, or for a record other than the one shown, the hooks come back empty. The hook
// holds rs by reference, so it must not outlive it.
CalcChangeHooks PostingCalculations(RecordScreens& rs, std::string_view recordId) {
  CalcChangeHooks hooks;
  // Modify posts the record shown: the old values of changed calculations
  // go to change tracking, so that their index entries move.
  if (rs.mode == kModeModify && recordId == rs.current)
    hooks.beforeChange = [&rs](std::string_view fieldId) { TrackChange(rs, fieldId); };
  return hooks;
}

void ValueChanged(RecordScreens& rs, Handle db, std::string_view recordPath,
                  std::string_view recordId, std::string_view fieldId) {
  CalcChangeHooks hooks;
  if (Tracking(rs)) hooks.beforeChange = [&rs](std::string_view id) { TrackChange(rs, id); };
  // The hook keeps its own copies, so it does not depend on the storage behind the caller's views.
  const std::string path(recordPath), rid(recordId);
  hooks.changed = [&rs, db, path, rid](std::string_view id) {
    RefreshDependents(rs, db, path, rid, id);
  };
  OnValueChanged(db, recordPath, fieldId, &hooks);
}

// The sort group of the current record at level, through slot 0 (where the
// sorted paging keeps the current record) and the scratch slot.
bool SortGroupOfShown(RecordScreens& rs, Handle, int level, std::string& groupText,
                      RecordWalk& walk) {
  if (!rs.sorted) return false;
  int source = 0;
  // Slot 0 serves as the source only while it stands on the current record; it is read here, not
  // repositioned.
  if (!CursorPlaced(0) || CursorRecord(0) != rs.current) {
    // Slot 0 stands elsewhere: the scratch slot is placed by the record's keys.
    source = kCursorScratchSlot;
    if (!CursorSeek(rs.db, source, RecordSortKeys(rs.db, rs.current), rs.current)) return false;
  }
  std::string first;
  if (!CursorGroupStart(source, kCursorScratchSlot, level, groupText, first)) return false;
  // The walk runs after this function has returned, so its state lives on the heap, and copies of
  // the walk share it.
  auto pending = std::make_shared<std::string>(first);
  // The first call hands out the group's first record, later calls step the scratch slot. With
  // first "A1", call one gives "A1" and call two goes to CursorNext. The slot must stay
  // undisturbed until the walk returns false, which closes it.
  walk = [pending, level](std::string& id) {
    if (!pending->empty()) {
      id = *pending;
      pending->clear();
      return true;
    }
    int brk = 0;
    if (CursorNext(kCursorScratchSlot, level, brk, id)) return true;
    CursorClose(kCursorScratchSlot);
    return false;
  };
  return true;
}

bool SummaryAt(RecordScreens& rs, std::string_view fieldId, int line, std::string& text) {
  SummaryScope scope;
  scope.recordSet = rs.recordSet;
  scope.recordsGroup = rs.recordsGroup;
  LayoutRef lay{rs.db, rs.layoutId};
  if (std::optional<Partition> p = PartitionAt(lay, line);
      p && p->kind == PartitionKind::SubSummary) {
    // Set even when the records are unsorted; sortLevel then keeps its default.
    scope.inSubSummary = true;
    if (rs.sorted) scope.sortLevel = SortLevelOf(rs.db, p->sortField, p->link);
  }
  // The scope holds only a pointer, so groups must live until SummaryValue returns.
  ShownRecordGroups groups(rs);
  scope.groups = &groups;
  return SummaryValue(rs.db, fieldId, {}, scope, text);
}

bool ShownRecordGroups::GroupOf(Handle db, int level, std::string& groupText, RecordWalk& walk) {
  return SortGroupOfShown(rs_, db, level, groupText, walk);
}

bool ShownRecordGroups::LinkedRecords(std::string_view linkPath, Handle& file, RecordWalk& walk) {
  return LinkedRecordsOfShown(rs_, linkPath, file, walk);
}

bool ShownFieldValues::SummaryAt(RecordScreens& rs, std::string_view fieldId, int line,
                                 std::string& text) {
  // Without the leading :: the name would find this member and call itself endlessly.
  return ::SummaryAt(rs, fieldId, line, text);
}

bool ShownFieldValues::LinkedValue(RecordScreens& rs, std::string_view linkRef,
                                   std::string_view fieldId, std::string& text, int& fieldType) {
  return ItemLinkedValue(rs, linkRef, fieldId, text, fieldType);
}
