// Removing records from the record screens.
#include "records/remove.h"

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/sortkeep.h"
#include "records/sortpage.h"
#include "records/validhooks.h"
#include "records/wwrap.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Takes records out of the file once the user has confirmed, and brings the screens back to a
// record that still exists. EnterRemove runs the menu and hands over to RemoveOne, RemoveFound or
// RemoveAll, which call RemoveRecordData or RemoveAllRecordData for the storage work. Those two
// know nothing of the screens, so the callers keep the counts in rs and the sorted paging in step,
// and commit. Finish redraws last, when rs.current is settled.
constexpr int kRemoveAllMenu = 12, kRemoveFoundMenu = 13;

void DropSummaries(RecordScreens& rs) { hbDelete(rs.db, kp::Top(kp::kSummaryCache)); }

// Row 0 titled "Remove" (help topic 10) while the mode stays Browse.
void DrawRemoveFrame(RecordScreens& rs) {
  rs.mode = kModeRemove;
  DrawModeFrame(rs);
  rs.mode = kModeBrowse;
}

void Finish(RecordScreens& rs) {
  DrawModeFrame(rs);
  rs.menuStale = true;
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  CursorToFirstField(rs);
}

void RemoveOne(RecordScreens& rs) {
  if (!AskContinue(T("To remove this record, press ◄──┘.  To cancel, press Esc."))) return;
  DropSummaries(rs);
  ShowMessage("(Please wait)");
  PresentScreen();
  // NextRecord and PreviousRecord move rs.current, so the ID is kept here and put back before the
  // removal. With records 4, 7 and 9, removing 7 goes on to 9; removing 9 finds no next record and
  // goes back to 7.
  std::string id = rs.current;
  // Where to go afterwards, found while the record is still there.
  bool moved = NextRecord(rs) || PreviousRecord(rs);
  std::string next = moved ? rs.current : kNoRecord;
  rs.current = id;
  UniqueRemoved(rs.db, id);
  // Read before RemoveRecordData deletes the entry from the found set; asked later it would be
  // false and foundCount would stay one too high.
  bool inFound = hbExists(rs.db, kp::Top(kp::kFoundSet) + id);
  // The sorted paging takes the record out of the order where its keys put
  // it; RemoveRecordData then finds it wherever else it may still stand.
  RemoveFromSortedOrder(rs, id);
  RemoveRecordData(rs.db, id);
  if (rs.sorted) ResetSortedPaging(rs);
  // The count is unsigned: without the test, 0 - 1 would wrap to 4294967295.
  if (rs.recordCount > 0) --rs.recordCount;
  StoreRecordCount(rs.db, rs.recordCount);
  if (rs.showingFound && inFound && rs.foundCount > 0) --rs.foundCount;
  hbCommit();
  rs.menuStale = true;
  ShowMessage("");
  // The set shown has run out, but the file may hold other records. Removing the single found
  // record of 50 leaves recordCount 49 and foundCount 0, and browsing goes on from the first of
  // the 49.
  if (next == kNoRecord && (rs.showingFound || rs.sorted)) {
    ShowAllRecords(rs);
    hbPutEmpty(rs.db, Afresh(kp::Top(kp::kSortTree)));
    ResetSortedPaging(rs);
    rs.blockMessage = NoRecordsMessage(rs);
    if (!FirstRecord(rs)) rs.current = kNoRecord;
    Finish(rs);
    if (rs.current != kNoRecord) {
      SetStatus(rs, "Record removed.  Now browsing all records in the file.");
    } else {
      SetStatus(rs, rs.blockMessage);
      SetHelpTopic(3);
    }
    return;
  }
  rs.current = next;
  Finish(rs);
  if (rs.current == kNoRecord) {
    SetStatus(rs, rs.blockMessage);
    SetHelpTopic(3);
  } else {
    SetStatus(rs, "Record removed.");
  }
}

// After ALL or the found records: all records, unsorted, from the first.
void AfterMany(RecordScreens& rs) {
  hbPutEmpty(rs.db, Afresh(kp::Top(kp::kSortTree)));
  ResetSortedPaging(rs);
  ShowAllRecords(rs);
  rs.blockMessage = "There are no records.  To add records, select Add.";
  if (!FirstRecord(rs)) rs.current = kNoRecord;
  Finish(rs);
}

void RemoveAll(RecordScreens& rs) {
  if (!AskContinue(T("To remove ALL RECORDS IN THIS FILE, press ◄──┘.  To cancel, press Esc.")))
    return;
  if (!AskContinue(T("To confirm the removal of ALL RECORDS, press ◄──┘.  To cancel, press Esc.")))
    return;
  ShowMessage("(Please wait)");
  PresentScreen();
  DropSummaries(rs);
  UniqueCleared(rs.db);
  RemoveAllRecordData(rs.db);
  hbCommit();
  rs.recordCount = 0;
  rs.foundCount = 0;
  rs.menuStale = true;
  ShowMessage("");
  AfterMany(rs);
  SetStatus(rs, rs.blockMessage);
  SetHelpTopic(3);
}

void RemoveFound(RecordScreens& rs) {
  // Two blanks after the full stop, as every prompt has them.
  if (!AskContinue(T("To remove the found records, press ◄──┘.  To cancel, press Esc."))) return;
  // The IDs are copied out first because RemoveRecordData deletes from the found set while the
  // loop runs. IDs whose record group is gone are left out, so a set of 5 with 2 gone asks about 3
  // records.
  std::vector<std::string> ids;
  for (const std::string& id : GroupMemberKeys(rs.db, kp::Top(kp::kFoundSet)))
    if (hbIsGroup(rs.db, kp::Record(id))) ids.push_back(id);
  std::string confirm =
      ids.size() == 1
          ? T("To confirm the removal of this record, press ◄──┘.  To cancel, press Esc.")
          : T("To confirm removal of " + std::to_string(ids.size()) +
              " records, press ◄──┘.  To cancel, press Esc.");
  if (!AskContinue(confirm)) return;
  ShowMessage("(Please wait)");
  PresentScreen();
  DropSummaries(rs);
  // The sort tree is made empty afterwards: no record needs taking out of it.
  hbPutEmpty(rs.db, Afresh(kp::Top(kp::kSortTree)));
  int sinceCommit = 0;
  for (const std::string& id : ids) {
    UniqueRemoved(rs.db, id);
    RemoveRecordData(rs.db, id);
    if (rs.recordCount > 0) --rs.recordCount;
    // The count is stored just before each commit, so a stop between batches leaves a stored count
    // that matches the records still there. The last, shorter batch is committed after the loop.
    if (++sinceCommit == kRecordsPerCommit) {
      StoreRecordCount(rs.db, rs.recordCount);
      hbCommit();
      sinceCommit = 0;
    }
  }
  StoreRecordCount(rs.db, rs.recordCount);
  // Also clears the entries of IDs the loop skipped because their record was gone.
  hbPutEmpty(rs.db, Afresh(kp::Top(kp::kFoundSet)));
  rs.foundCount = 0;
  hbCommit();
  rs.menuStale = true;
  ShowMessage("");
  AfterMany(rs);
  SetStatus(rs, "Found records removed.  Now browsing all remaining records.");
}

}  // namespace

bool RemoveRecordData(Handle db, std::string_view recordId) {
  std::string record = kp::Record(recordId);
  if (!hbIsGroup(db, record)) return false;
  // Unindexing gets just the ID, so it runs while the record still holds the values its tokens
  // came from; the record group itself is deleted last.
  UnindexRecord(db, recordId);
  if (hbIsGroup(db, kp::Top(kp::kSortTree))) RemoveFromSortTree(db, recordId);
  std::string found = kp::Top(kp::kFoundSet);
  if (hbIsGroup(db, found)) hbDelete(db, found + std::string(recordId));
  hbDelete(db, kp::InvalidFields(recordId));
  hbDelete(db, record);
  return true;
}

void RemoveAllRecordData(Handle db) {
  StoreRecordCount(db, 0);
  for (const std::string& field : GroupMemberKeys(db, Comp(kp::kIndexes)))
    if (hbIsGroup(db, kp::FieldIndex(field))) hbPutEmpty(db, Afresh(kp::FieldIndex(field)));
  hbPutEmpty(db, Afresh(kp::Top(kp::kRecords)));
  hbDelete(db, Comp(kp::kCounter));
  hbDelete(db, kp::Top(kp::kInvalid));
  hbPutEmpty(db, Afresh(kp::Top(kp::kFoundSet)));
  hbPutEmpty(db, Afresh(kp::Top(kp::kSortTree)));
}

void EnterRemove(RecordScreens& rs) {
  if (!RecordInSet(rs, rs.current)) {
    SetStatus(rs, rs.blockMessage);
    SetHelpTopic(3);
    return;
  }
  DrawRemoveFrame(rs);
  scr::PageMarks marks = scr::SavePageMarks();
  bool found = rs.showingFound;
  // Item 1 means one record on both menus; item 2 depends on the found flag taken before the menu.
  // Another result removes nothing and just has the frame drawn again.
  int item = Menu(found ? kRemoveFoundMenu : kRemoveAllMenu);
  scr::RestorePageMarks(marks);
  rs.menuStale = true;
  if (item == 1) RemoveOne(rs);
  else if (item == 2 && found) RemoveFound(rs);
  else if (item == 2) RemoveAll(rs);
  DrawModeFrame(rs);
}
