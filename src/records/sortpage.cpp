// Paging in sort order and the Browse menu's Sort.
#include "records/sortpage.h"

#include <string>

#include "dictionary/cursor.h"
#include "dictionary/sortorder.h"
#include "output/sort.h"
#include "records/browse.h"
#include "records/navrecs.h"
#include "records/restorepoint.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr int kPagingSlot = 0;

// Records seen in a walk of the tree before the record is given up.
constexpr long kMaxScan = 1L << 24;

// Places slot 0 on the record: where it stands, where it stood, through the
// record's level keys, or by walking the tree (the record's values or the
// order changed since the sort).
bool Seek(RecordScreens& rs, const std::string& id) {
  if (CursorPlaced(kPagingSlot) && CursorRecord(kPagingSlot) == id) return true;
  if (id == rs.sortPaging.missing) return false;
  if (rs.sortPaging.keptRecord == id && !rs.sortPaging.keptCursor.empty() &&
      CursorRestore(rs.db, kPagingSlot, rs.sortPaging.keptCursor, id))
    return true;
  if (CursorSeek(rs.db, kPagingSlot, RecordSortKeys(rs.db, id), id)) return true;
  std::string rid;
  int breakLevel = 0;
  bool more = CursorFirst(rs.db, kPagingSlot, rid);
  for (long n = 0; more && n < kMaxScan; ++n) {
    if (rid == id) return true;
    more = CursorNext(kPagingSlot, 0, breakLevel, rid);
  }
  rs.sortPaging.missing = id;
  return false;
}

// Whether the record group exists: a record the tree still names after it
// went is stepped over, as paging in ID order steps over gone records.
bool IsRecord(RecordScreens& rs, const std::string& id) {
  std::string v;
  uint8_t kind = kKindValue;
  return hbGet(rs.db, rs.recordsGroup + id, 255, v, &kind) && kind == kKindGroup;
}

// From the slot's record on in one direction to the first that is a record.
bool SkipGone(RecordScreens& rs, std::string& rid, bool forward) {
  int breakLevel = 0;
  while (!IsRecord(rs, rid))
    if (!(forward ? CursorNext(kPagingSlot, 0, breakLevel, rid)
                  : CursorPrevious(kPagingSlot, 0, breakLevel, rid)))
      return false;
  return true;
}

}  // namespace

bool SortedFirst(RecordScreens& rs, std::string& id) {
  std::string rid;
  if (!CursorFirst(rs.db, kPagingSlot, rid) || !SkipGone(rs, rid, true)) return false;
  id = rid;
  return true;
}

bool SortedLast(RecordScreens& rs, std::string& id) {
  std::string rid;
  if (!CursorPlaced(kPagingSlot) && !CursorFirst(rs.db, kPagingSlot, rid)) return false;
  if (!CursorLast(kPagingSlot, rid) || !SkipGone(rs, rid, false)) return false;
  id = rid;
  return true;
}

bool SortedNeighbour(RecordScreens& rs, std::string& id, bool forward) {
  if (!Seek(rs, id)) return false;
  const std::string here = CursorSave(kPagingSlot);
  std::string rid;
  int breakLevel = 0;
  bool moved = forward ? CursorNext(kPagingSlot, 0, breakLevel, rid)
                       : CursorPrevious(kPagingSlot, 0, breakLevel, rid);
  if (!moved || !SkipGone(rs, rid, forward)) {
    // Nothing further: the slot goes back to the record it came from.
    if (!here.empty()) CursorRestore(rs.db, kPagingSlot, here, id);
    return false;
  }
  rs.sortPaging.keptRecord = id;
  rs.sortPaging.keptCursor = here;
  id = rid;
  return true;
}

void ResetSortedPaging(RecordScreens& rs) {
  CursorResetAll();
  rs.sortPaging = SortPaging{};
  rs.sortPaging.missing.clear();
}

void RunSort(RecordScreens& rs) {
  Restores().RestorePoint(RestorePoints::kSortOrder);
  SortScreenResult r = RunSortScreen(rs.db, rs.recordSet, rs.sorted);
  if (r.newSort || !r.sorted) ResetSortedPaging(rs);
  rs.sorted = r.sorted;
  if (!r.sorted) {
    // The tree of an order no longer shown goes, so that the file opens
    // unsorted next time.
    if (CountMembers(rs.db, kp::SortTree()) > 0) hbPutEmpty(rs.db, Afresh(kp::SortTree()));
    hbCommit();
  }
  // Whatever the screen ended with (a sort, Unsort, a cancelled sort, Esc),
  // Browse goes on from the first record of the order now shown.
  if (!FirstRecord(rs)) rs.current = kNoRecord;
  PrepareDisplay(rs);
  if (!r.message.empty()) SetStatus(rs, r.message);
}

std::string SaveSortedPosition(RecordScreens& rs) {
  // The page marks leave the slot on a neighbour of the record shown.
  if (!rs.sorted || !Seek(rs, rs.current)) return {};
  return CursorSave(kPagingSlot);
}

bool RestoreSortedPosition(RecordScreens& rs, const std::string& saved) {
  rs.sortPaging = SortPaging{};
  if (saved.empty()) {
    CursorClose(kPagingSlot);
    return true;
  }
  return CursorRestore(rs.db, kPagingSlot, saved, rs.current);
}

void RemoveFromSortedOrder(RecordScreens& rs, std::string_view recordId) {
  if (!rs.sorted) return;
  std::string id(recordId);
  if (!Seek(rs, id)) return;
  std::string next;
  CursorRemoveRecord(kPagingSlot, next, id);
  // Slot 0 stands on the record after it now; the kept position may name
  // the removed record's entry, which may be gone.
  rs.sortPaging = SortPaging{};
  rs.sortPaging.missing.clear();
}
