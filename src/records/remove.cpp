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
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Takes records out of the file on the record screens and leaves the user on a record that still
// exists, or on none. EnterRemove offers the menu and hands over to RemoveOne, RemoveFound or
// RemoveAll. Each of these asks first, deletes through the storage routines, commits, brings the
// counts and current record in gRec in step, and redraws through Finish. The storage routines use
// only the handle they are given and leave the commit to their caller.
constexpr int kRemoveAllMenu = 12, kRemoveFoundMenu = 13;

// Called once the user has confirmed and before the first record goes, so that no summary worked
// out with the removed records stays stored.
void DropSummaries() { hbDelete(gRec.db, kp::Top(kp::kSummaryCache)); }

// Row 0 titled "Remove" (help topic 10) while the mode stays Browse.
void DrawRemoveFrame() {
  gRec.mode = kModeRemove;
  DrawModeFrame();
  gRec.mode = kModeBrowse;
}

// Callers set gRec.current before this and write their status message after it.
void Finish() {
  DrawModeFrame();
  gRec.menuStale = true;
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  CursorToFirstField();
}

void RemoveOne() {
  if (!AskContinue(T("To remove this record, press ◄──┘.  To cancel, press Esc."))) return;
  DropSummaries();
  ShowMessage("(Please wait)");
  PresentScreen();
  std::string id = gRec.current;
  // Where to go afterwards, found while the record is still there.
  bool moved = NextRecord() || PreviousRecord();
  // NextRecord and PreviousRecord move gRec.current. With records A, B, C in the set, removing B
  // goes on to C, removing C goes back to B, and removing an only record gives kNoRecord.
  std::string next = moved ? gRec.current : kNoRecord;
  gRec.current = id;
  // The hook gets only the ID, so it has to run while the record's values can still be read.
  if (gRecordRules.uniqueRemoved) gRecordRules.uniqueRemoved(gRec.db, id);
  // Asked before RemoveRecordData deletes the entry; afterwards the answer would be no and
  // foundCount would stay one too high.
  bool inFound = hbExists(gRec.db, kp::Top(kp::kFoundSet) + id);
  // The sorted paging takes the record out of the order where its keys put
  // it; RemoveRecordData then finds it wherever else it may still stand.
  RemoveFromSortedOrder(id);
  RemoveRecordData(gRec.db, id);
  // RemoveRecordData may have changed the tree after the cursor was moved on, so the kept
  // positions are dropped and the next paging step seeks its record anew.
  if (gRec.sorted) ResetSortedPaging();
  if (gRec.recordCount > 0) --gRec.recordCount;
  StoreRecordCount(gRec.db, gRec.recordCount);
  if (gRec.showingFound && inFound && gRec.foundCount > 0) --gRec.foundCount;
  hbCommit();
  gRec.menuStale = true;
  ShowMessage("");
  // Nothing is left in the set shown, but the file may hold more: after removing the only found
  // record of 40, the other 39 are browsed, unsorted.
  if (next == kNoRecord && (gRec.showingFound || gRec.sorted)) {
    ShowAllRecords();
    hbPutEmpty(gRec.db, Afresh(kp::Top(kp::kSortTree)));
    ResetSortedPaging();
    gRec.blockMessage = NoRecordsMessage();
    if (!FirstRecord()) gRec.current = kNoRecord;
    Finish();
    if (gRec.current != kNoRecord) {
      SetStatus("Record removed.  Now browsing all records in the file.");
    } else {
      SetStatus(gRec.blockMessage);
      SetHelpTopic(3);
    }
    return;
  }
  gRec.current = next;
  Finish();
  if (gRec.current == kNoRecord) {
    SetStatus(gRec.blockMessage);
    SetHelpTopic(3);
  } else {
    SetStatus("Record removed.");
  }
}

// After ALL or the found records: all records, unsorted, from the first.
void AfterMany() {
  hbPutEmpty(gRec.db, Afresh(kp::Top(kp::kSortTree)));
  ResetSortedPaging();
  ShowAllRecords();
  // Set even when records remain; EnterRemove shows it whenever the current record is not in the
  // set.
  gRec.blockMessage = "There are no records.  To add records, select Add.";
  if (!FirstRecord()) gRec.current = kNoRecord;
  Finish();
}

void RemoveAll() {
  if (!AskContinue(T("To remove ALL RECORDS IN THIS FILE, press ◄──┘.  To cancel, press Esc.")))
    return;
  if (!AskContinue(T("To confirm the removal of ALL RECORDS, press ◄──┘.  To cancel, press Esc.")))
    return;
  ShowMessage("(Please wait)");
  PresentScreen();
  DropSummaries();
  // One call stands in for a uniqueRemoved call per record.
  if (gRecordRules.uniqueCleared) gRecordRules.uniqueCleared(gRec.db);
  RemoveAllRecordData(gRec.db);
  hbCommit();
  // The file already holds a count of 0; these are the screen's own copies, which
  // RemoveAllRecordData does not know.
  gRec.recordCount = 0;
  gRec.foundCount = 0;
  gRec.menuStale = true;
  ShowMessage("");
  AfterMany();
  SetStatus(gRec.blockMessage);
  SetHelpTopic(3);
}

void RemoveFound() {
  // Two blanks after the full stop, as every prompt has them.
  if (!AskContinue(T("To remove the found records, press ◄──┘.  To cancel, press Esc."))) return;
  std::vector<std::string> ids;
  // Entries whose record is gone are left out, so the number in the second prompt counts only
  // records that exist: 5 entries with one gone give "4 records".
  for (const std::string& id : GroupMemberKeys(gRec.db, kp::Top(kp::kFoundSet)))
    if (hbIsGroup(gRec.db, kp::Record(id))) ids.push_back(id);
  std::string confirm =
      ids.size() == 1
          ? T("To confirm the removal of this record, press ◄──┘.  To cancel, press Esc.")
          : T("To confirm removal of " + std::to_string(ids.size()) +
              " records, press ◄──┘.  To cancel, press Esc.");
  if (!AskContinue(confirm)) return;
  ShowMessage("(Please wait)");
  PresentScreen();
  DropSummaries();
  // The sort tree is made empty afterwards: no record needs taking out of it.
  hbPutEmpty(gRec.db, Afresh(kp::Top(kp::kSortTree)));
  int sinceCommit = 0;
  for (const std::string& id : ids) {
    if (gRecordRules.uniqueRemoved) gRecordRules.uniqueRemoved(gRec.db, id);
    RemoveRecordData(gRec.db, id);
    if (gRec.recordCount > 0) --gRec.recordCount;
    // The count is stored with each batch, so every commit holds a count that matches its records.
    // Were kRecordsPerCommit 50, 120 records would commit after 50, after 100 and once more below.
    if (++sinceCommit == kRecordsPerCommit) {
      StoreRecordCount(gRec.db, gRec.recordCount);
      hbCommit();
      sinceCommit = 0;
    }
  }
  StoreRecordCount(gRec.db, gRec.recordCount);
  // RemoveRecordData took out the entries of the removed records; this also clears those that
  // named no record.
  hbPutEmpty(gRec.db, Afresh(kp::Top(kp::kFoundSet)));
  gRec.foundCount = 0;
  hbCommit();
  gRec.menuStale = true;
  ShowMessage("");
  AfterMany();
  SetStatus("Found records removed.  Now browsing all remaining records.");
}

}  // namespace

// The caller looks after the record count, the summary cache and the uniqueRemoved hook, as
// RemoveOne and RemoveFound do.
bool RemoveRecordData(Handle db, std::string_view recordId) {
  std::string record = kp::Record(recordId);
  if (!hbIsGroup(db, record)) return false;
  // Comes before the record is deleted, since the call is given only the ID and the tokens to take
  // out follow from the record's values.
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
  // Old IDs are handed out again from here on, so indexes, invalid marks, found set and sort tree
  // must be emptied along with the records, or they would tie old entries to new records.
  hbDelete(db, Comp(kp::kCounter));
  hbDelete(db, kp::Top(kp::kInvalid));
  hbPutEmpty(db, Afresh(kp::Top(kp::kFoundSet)));
  hbPutEmpty(db, Afresh(kp::Top(kp::kSortTree)));
}

void EnterRemove() {
  if (!RecordInSet(gRec.current)) {
    SetStatus(gRec.blockMessage);
    SetHelpTopic(3);
    return;
  }
  DrawRemoveFrame();
  scr::PageMarks marks = scr::SavePageMarks();
  // Read once, because the same flag picks the menu and decides what its item 2 means: the found
  // records or ALL records.
  bool found = gRec.showingFound;
  int item = Menu(found ? kRemoveFoundMenu : kRemoveAllMenu);
  scr::RestorePageMarks(marks);
  gRec.menuStale = true;
  if (item == 1) RemoveOne();
  else if (item == 2 && found) RemoveFound();
  else if (item == 2) RemoveAll();
  // Needed when the user cancels at the menu or a prompt, where Finish has not run and the title
  // still says "Remove".
  DrawModeFrame();
}
