// The calculation hooks of the record screens.
#include "records/calchooks.h"

#include <memory>

#include "dictionary/cursor.h"
#include "dictionary/recalc.h"
#include "dictionary/sortorder.h"
#include "dictionary/summary.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/navform.h"
#include "storage/keypath.h"

namespace {

bool Tracking() { return gRec.mode == kModeModify || gRec.mode == kModePreset; }

void Recalculate(Handle db, std::string_view recordId) {
  CalcChangeHooks hooks;
  // Modify posts the record shown: the old values of changed calculations
  // go to change tracking, so that their index entries move.
  if (gRec.mode == kModeModify && recordId == gRec.current)
    hooks.beforeChange = [](std::string_view fieldId) { TrackChange(fieldId); };
  ComputeCalculations(db, kp::Record(recordId), &hooks);
}

void ValueChanged(Handle db, std::string_view recordPath, std::string_view recordId,
                  std::string_view fieldId) {
  CalcChangeHooks hooks;
  if (Tracking()) hooks.beforeChange = [](std::string_view id) { TrackChange(id); };
  const std::string path(recordPath), rid(recordId);
  hooks.changed = [db, path, rid](std::string_view id) {
    if (gRecordRules.refreshDependents) gRecordRules.refreshDependents(db, path, rid, id);
  };
  OnValueChanged(db, recordPath, fieldId, &hooks);
}

// The sort group of the current record at level, through slot 0 (where the
// sorted paging keeps the current record) and the scratch slot.
bool GroupOf(Handle, int level, std::string& groupText, RecordWalk& walk) {
  if (!gRec.sorted) return false;
  int source = 0;
  if (!CursorPlaced(0) || CursorRecord(0) != gRec.current) {
    // Slot 0 stands elsewhere: the scratch slot is placed by the record's keys.
    source = kCursorScratchSlot;
    if (!CursorSeek(gRec.db, source, RecordSortKeys(gRec.db, gRec.current), gRec.current))
      return false;
  }
  std::string first;
  if (!CursorGroupStart(source, kCursorScratchSlot, level, groupText, first)) return false;
  auto pending = std::make_shared<std::string>(first);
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

bool SummaryAt(std::string_view fieldId, int line, std::string& text) {
  SummaryScope scope;
  scope.recordSet = gRec.recordSet;
  scope.recordsGroup = gRec.recordsGroup;
  LayoutRef lay{gRec.db, gRec.layoutId};
  if (std::optional<Partition> p = PartitionAt(lay, line);
      p && p->kind == PartitionKind::SubSummary) {
    scope.inSubSummary = true;
    if (gRec.sorted) scope.sortLevel = SortLevelOf(gRec.db, p->sortField, p->link);
  }
  return SummaryValue(gRec.db, fieldId, {}, scope, text);
}

}  // namespace

void InstallCalculationHooks() {
  gStartHooks.recalculate = &Recalculate;
  gStartHooks.rebuildFormulaUsers = &RebuildFormulaUsers;
  gRecordRules.onValueChanged = &ValueChanged;
  gFieldValues.summaryAt = &SummaryAt;
  gSummaryGroups.groupOf = &GroupOf;
}
