// Paging in sort order and the Browse menu's Sort.
#include "records/sortpage.h"

#include <string>

#include "dictionary/cursor.h"
#include "dictionary/sortorder.h"
#include "output/sort.h"
#include "records/browse.h"
#include "records/navrecs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr int kPagingSlot = 0;

// Where slot 0 stood before its last move: paging asks for the neighbours of
// the current record again and again (the page marks), so the position of
// the record left behind is kept and restored without a search.
struct Kept {
  std::string record;
  std::string saved;
};
Kept gKept;
// A record the tree was searched for in vain, so that the search is not
// repeated for every page mark.
std::string gMissing;

// Records seen in a walk of the tree before the record is given up.
constexpr long kMaxScan = 1L << 24;

// Places slot 0 on the record: where it stands, where it stood, through the
// record's level keys, or by walking the tree (the record's values or the
// order changed since the sort).
bool Seek(const std::string& id) {
  if (CursorPlaced(kPagingSlot) && CursorRecord(kPagingSlot) == id) return true;
  if (id == gMissing) return false;
  if (gKept.record == id && !gKept.saved.empty() &&
      CursorRestore(gRec.db, kPagingSlot, gKept.saved, id))
    return true;
  if (CursorSeek(gRec.db, kPagingSlot, RecordSortKeys(gRec.db, id), id)) return true;
  std::string rid;
  int breakLevel = 0;
  bool more = CursorFirst(gRec.db, kPagingSlot, rid);
  for (long n = 0; more && n < kMaxScan; ++n) {
    if (rid == id) return true;
    more = CursorNext(kPagingSlot, 0, breakLevel, rid);
  }
  gMissing = id;
  return false;
}

// Whether the record group exists: a record the tree still names after it
// went is stepped over, as paging in ID order steps over gone records.
bool IsRecord(const std::string& id) {
  std::string v;
  uint8_t kind = kKindValue;
  return hbGet(gRec.db, gRec.recordsGroup + id, 255, v, &kind) && kind == kKindGroup;
}

// From the slot's record on in one direction to the first that is a record.
bool SkipGone(std::string& rid, bool forward) {
  int breakLevel = 0;
  while (!IsRecord(rid))
    if (!(forward ? CursorNext(kPagingSlot, 0, breakLevel, rid)
                  : CursorPrevious(kPagingSlot, 0, breakLevel, rid)))
      return false;
  return true;
}

bool First(std::string& id) {
  std::string rid;
  if (!CursorFirst(gRec.db, kPagingSlot, rid) || !SkipGone(rid, true)) return false;
  id = rid;
  return true;
}

bool Last(std::string& id) {
  std::string rid;
  if (!CursorPlaced(kPagingSlot) && !CursorFirst(gRec.db, kPagingSlot, rid)) return false;
  if (!CursorLast(kPagingSlot, rid) || !SkipGone(rid, false)) return false;
  id = rid;
  return true;
}

bool Neighbour(std::string& id, bool forward) {
  if (!Seek(id)) return false;
  Kept here{id, CursorSave(kPagingSlot)};
  std::string rid;
  int breakLevel = 0;
  bool moved = forward ? CursorNext(kPagingSlot, 0, breakLevel, rid)
                       : CursorPrevious(kPagingSlot, 0, breakLevel, rid);
  if (!moved || !SkipGone(rid, forward)) {
    // Nothing further: the slot goes back to the record it came from.
    if (!here.saved.empty()) CursorRestore(gRec.db, kPagingSlot, here.saved, id);
    return false;
  }
  gKept = here;
  id = rid;
  return true;
}

bool Next(std::string& id) { return Neighbour(id, true); }
bool Previous(std::string& id) { return Neighbour(id, false); }

}  // namespace

void ResetSortedPaging() {
  CursorResetAll();
  gKept = Kept{};
  gMissing.clear();
}

void InstallSortedPaging() {
  ResetSortedPaging();
  gSortedPaging.first = First;
  gSortedPaging.last = Last;
  gSortedPaging.next = Next;
  gSortedPaging.previous = Previous;
}

void RunSort() {
  SortScreenResult r = RunSortScreen(gRec.db, gRec.recordSet, gRec.sorted);
  if (r.newSort || !r.sorted) ResetSortedPaging();
  gRec.sorted = r.sorted;
  if (!r.sorted) {
    // The tree of an order no longer shown goes, so that the file opens
    // unsorted next time.
    if (CountMembers(gRec.db, kp::SortTree()) > 0) hbPutEmpty(gRec.db, Afresh(kp::SortTree()));
    hbCommit();
  }
  // Whatever the screen ended with (a sort, Unsort, a cancelled sort, Esc),
  // Browse goes on from the first record of the order now shown.
  if (!FirstRecord()) gRec.current = kNoRecord;
  PrepareDisplay();
  if (!r.message.empty()) SetStatus(r.message);
}

std::string SaveSortedPosition() {
  // The page marks leave the slot on a neighbour of the record shown.
  if (!gRec.sorted || !Seek(gRec.current)) return {};
  return CursorSave(kPagingSlot);
}

bool RestoreSortedPosition(const std::string& saved) {
  gKept = Kept{};
  gMissing.clear();
  if (saved.empty()) {
    CursorClose(kPagingSlot);
    return true;
  }
  return CursorRestore(gRec.db, kPagingSlot, saved, gRec.current);
}

void RemoveFromSortedOrder(std::string_view recordId) {
  if (!gRec.sorted) return;
  std::string id(recordId);
  if (!Seek(id)) return;
  std::string next;
  CursorRemoveRecord(kPagingSlot, next, id);
  // Slot 0 stands on the record after it now; the kept position may name
  // the removed record's entry, which may be gone.
  gKept = Kept{};
  gMissing.clear();
}
