// Find mode: the request pages on the record screens, the search and the
// Find menu.
#include "records/find.h"

#include <string>

#include "dictionary/fields.h"
#include "records/browse.h"
#include "records/findeval.h"
#include "records/fldedit.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/restorepoint.h"
#include "records/showindex.h"
#include "records/wwrap.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Menu numbers handed to Menu(). FindMenu and Clear act on the item number it returns, so the
// order of the items in these two menus must agree with the cases there.
constexpr int kFindMenu = 6;
constexpr int kClearMenu = 56;

// The title depends on the neighbours of the current page: a lone page shows Find, and with two
// pages either one shows Also Find.
void Title(RecordScreens& rs) {
  scr::ShowTitle(HasRecordBefore(rs) || HasRecordAfter(rs) ? "Also Find" : "   Find  ");
}

// Shows the current record (page) from scratch: row 0, the record, the
// cursor on the first field.
void ShowCurrent(RecordScreens& rs) {
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  CursorToFirstField(rs);
  rs.menuStale = true;
}

// A new empty page, made the current one.
void NewPage(RecordScreens& rs) {
  std::string id;
  {
    GroupHandle requests;
    fpOpenGroup(rs.db, kp::Top(kp::kRequests), requests.id());
    dbNextId(requests, kMaxRecordId, id);
  }
  // The block above has closed its handle on the requests group by now. Nothing is drawn here;
  // callers follow up with ShowCurrent.
  hbPutEmpty(rs.db, Afresh(kp::Request(id)));
  rs.current = id;
}

// Leaves the record set alone. LeaveFind calls this while rs still points at the pages, so it
// works out the block message again once the set is back.
void BackToBrowse(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  rs.mode = kModeBrowse;
  rs.blockMessage = NoRecordsMessage(rs);
}

// The first record of the set, or none.
void ToFirstRecord(RecordScreens& rs) {
  if (!FirstRecord(rs)) rs.current = kNoRecord;
}

void ShowRecordOrBlock(RecordScreens& rs) {
  ShowCurrent(rs);
  if (rs.current == kNoRecord) SetStatus(rs, rs.blockMessage);
}

void AlsoFind(RecordScreens& rs) {
  // Makes LeaveFind go to all records instead of the remembered state.
  rs.find.pagesChanged = true;
  NewPage(rs);
  ShowCurrent(rs);
}

void Clear(RecordScreens& rs) {
  int item = Menu(kClearMenu);
  rs.menuStale = true;
  if (item == 1) {
    hbDelete(rs.db, kp::Request(rs.current));
    rs.find.pagesChanged = true;
    // rs.current still names the deleted page, and the move starts from there. With pages 1, 2 and
    // 3, clearing 2 shows 3, and clearing 3 then shows 1. When both moves fail no page is left,
    // and Find needs one to type into.
    if (!NextRecord(rs) && !PreviousRecord(rs)) {
      NewPage(rs);
      ShowCurrent(rs);
      SetStatus(rs, "Page cleared.");
      return;
    }
    ShowCurrent(rs);
  } else if (item == 2) {
    // The counter (6)(0) keeps counting.
    hbPutEmpty(rs.db, Afresh(kp::RequestTable()));
    rs.find.pagesChanged = true;
    NewPage(rs);
    ShowCurrent(rs);
    SetStatus(rs, "All pages cleared.");
  }
}

void FindAll(RecordScreens& rs) {
  hbDelete(rs.db, kp::Top(kp::kSummaryCache));
  ShowAllRecords(rs);
  BackToBrowse(rs);
  // The record that was current when Find was entered, since rs.current has named a page until
  // now. If it is not in the set any more, the first record takes its place.
  rs.current = rs.find.current;
  if (!RecordInSet(rs, rs.current)) ToFirstRecord(rs);
  DrawModeFrame(rs);
  ShowRecordOrBlock(rs);
}

// (7) made afresh with the records listed in (20) that still exist.
void InvalidRecords(RecordScreens& rs) {
  rs.find.pagesChanged = true;
  GroupHandle found;
  // Emptied before the list of invalid records is looked at, so a file without that list ends with
  // an empty found set and the first message below.
  fpMakeGroup(rs.db, Afresh(kp::Top(kp::kFoundSet)), found.id());
  if (hbIsGroup(rs.db, kp::Top(kp::kInvalid))) {
    GroupHandle invalid;
    fpOpenGroup(rs.db, kp::Top(kp::kInvalid), invalid.id());
    std::string id;
    uint8_t kind = 0;
    while (hbNextKey(invalid, 255, id, &kind))
      if (kind == kKindGroup && id.size() <= kMaxRecordId && hbIsGroup(rs.db, kp::Record(id)))
        hbPutEmpty(found, id);
  }
  // Closed before ShowFoundSet, which reaches the group by its path, counts it and sets the
  // rs.foundCount tested below.
  found.Close();
  ShowFoundSet(rs);
  SetStatus(rs, rs.foundCount == 0
                    ? "There are no invalid records.  To browse records, first select Find."
                    : "Now browsing the invalid records.  To correct them, select Modify.");
}

void FindMenu(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(kFindMenu);
  scr::RestorePageMarks(marks);
  rs.menuStale = true;
  switch (item) {
    case 1: ShowIndex(rs); break;
    case 2: FindAll(rs); break;
    case 3: Clear(rs); break;
    case 4: AlsoFind(rs); break;
    case 5: InvalidRecords(rs); break;
    default: break;
  }
}

// An abort while Find was on: the loop goes back to all records itself.
void Abandoned(RecordScreens& rs) { FieldEditorAbandon(rs); }

}  // namespace

void EnterFind(RecordScreens& rs) {
  if (!HasFields(rs.db) || !LayoutHasItems(rs)) {
    SetStatus(rs, rs.blockMessage);
    return;
  }
  // Has to come before the assignments below, which overwrite the set, the current record and the
  // sorted flag that LeaveFind puts back.
  rs.find = FindEntry{rs.recordSet, rs.recordsGroup, rs.current, rs.showingFound,
                      rs.sorted,    rs.line,         rs.column,  scr::ViewOrigin};
  rs.sorted = false;
  rs.find.pagesChanged = false;
  rs.find.foundSetLost = false;

  if (!hbIsGroup(rs.db, kp::Top(kp::kRequests))) hbPutEmpty(rs.db, Afresh(kp::Top(kp::kRequests)));
  if (!hbIsGroup(rs.db, kp::RequestTable())) hbPutEmpty(rs.db, Afresh(kp::RequestTable()));
  // A recording keeps the pages as they are; a playback puts its own back.
  Restores().RestorePoint(RestorePoints::kFindRequest);
  // Checked a second time because the restore point may have replaced the requests group.
  if (!hbIsGroup(rs.db, kp::RequestTable())) hbPutEmpty(rs.db, Afresh(kp::RequestTable()));

  rs.modes[kModeFind] = ModeHandlers{};
  rs.modes[kModeFind].action = RunFind;
  rs.modes[kModeFind].end = LeaveFind;
  rs.modes[kModeFind].menu = FindMenu;
  rs.modes[kModeFind].title = Title;
  rs.modes[kModeFind].abandoned = Abandoned;

  // Both name the page table because a page is listed and stored in the same group. For a found
  // set they differ: recordSet lists the IDs and recordsGroup holds the records.
  rs.recordSet = rs.recordsGroup = kp::RequestTable();
  rs.showingFound = false;
  rs.mode = kModeFind;
  if (!FirstRecord(rs)) {
    // No page yet: the counter starts again, so the first page is 01h.
    hbDelete(rs.db, kp::RequestCounter());
    NewPage(rs);
  }
  ShowCurrent(rs);
  SetStatus(rs, "To find records, type a pattern, then press F10.");
}

void LeaveFind(RecordScreens& rs) {
  BackToBrowse(rs);
  // A lost found set matters only if it was on screen when Find was entered. After a cancelled
  // search, a user who came from all records gets the remembered record back; one who came from
  // the found set goes to all records.
  if (rs.find.pagesChanged || (rs.find.foundSetLost && rs.find.showingFound)) {
    if (rs.find.showingFound) hbDelete(rs.db, kp::Top(kp::kSummaryCache));
    ShowAllRecords(rs);
    rs.blockMessage = NoRecordsMessage(rs);
    ToFirstRecord(rs);
    DrawModeFrame(rs);
    ShowRecordOrBlock(rs);
    return;
  }
  rs.recordSet = rs.find.recordSet;
  rs.recordsGroup = rs.find.recordsGroup;
  rs.showingFound = rs.find.showingFound;
  rs.sorted = rs.find.sorted;
  rs.blockMessage = NoRecordsMessage(rs);
  rs.current = rs.find.current;
  bool same = RecordInSet(rs, rs.current);
  if (same) scr::ViewOrigin = rs.find.view;
  else if (!rs.sorted) ToFirstRecord(rs);
  // Not ShowCurrent, which would move the cursor to the first field.
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  rs.menuStale = true;
  if (same) {
    // The same record: the cursor where it was.
    rs.line = rs.find.line;
    rs.column = rs.find.column;
  } else {
    CursorToFirstField(rs);
  }
  // Still true after ToFirstRecord when the set is empty.
  if (!RecordInSet(rs, rs.current)) SetStatus(rs, rs.blockMessage);
}

void RunFind(RecordScreens& rs) {
  GroupHandle pages;
  fpOpenGroup(rs.db, kp::RequestTable(), pages.id());
  // Nothing to search for: (7) and the screen stay as they are.
  if (!RequestsSetCondition(pages, rs.db)) {
    SetStatus(rs, "This pattern is empty.  To browse all the records, select Find All.");
    return;
  }
  GroupHandle target;
  fpMakeGroup(rs.db, Afresh(kp::Top(kp::kFoundSet)), target.id());
  ShowMessage("(Please wait)    To cancel this search, press Esc.");
  // The search runs to its end inside one call, so the message has to reach the screen first.
  PresentScreen();
  // Conditions on one page narrow each other, while every page adds to the same target. A page
  // matching records 1 and 2 and another matching 2 and 3 leave 1, 2 and 3, since a key is held
  // once.
  int result = EvaluateRequests(pages, MatchMode::AsTyped, rs.db, target);
  target.Close();
  pages.Close();
  rs.menuStale = true;
  if (result == kEvalCancelled) {
    // Part of a result is no found set: (7) is left empty.
    hbPutEmpty(rs.db, Afresh(kp::Top(kp::kFoundSet)));
    // The mode stays Find with its pages intact, so the search can be run again; the flag is for
    // LeaveFind.
    rs.find.foundSetLost = true;
    DrawModeMenu(rs);
    SetStatus(rs, "Search cancelled.");
    return;
  }
  if (result == kEvalNoCondition) {
    DrawModeMenu(rs);
    SetStatus(rs, "This pattern is empty.  To browse all the records, select Find All.");
    return;
  }
  ShowFoundSet(rs);
  if (rs.foundCount == 0)
    SetStatus(rs, "No records matched the find pattern.  To browse records, first select Find.");
  else
    SetStatus(rs, rs.foundCount == 1 ? "Now browsing the found record."
                                     : "Now browsing the found records.");
}

// Expects the found set to be complete and the handles on it closed. It shows no status, even for
// an empty set; both callers set their own afterwards.
void ShowFoundSet(RecordScreens& rs) {
  rs.foundCount = CountMembers(rs.db, kp::Top(kp::kFoundSet));
  rs.recordsGroup = kp::Top(kp::kRecords);
  rs.recordSet = kp::Top(kp::kFoundSet);
  rs.showingFound = true;
  rs.sorted = false;
  BackToBrowse(rs);
  DrawModeFrame(rs);
  hbDelete(rs.db, kp::Top(kp::kSummaryCache));
  // Replaces the message BackToBrowse has just set, so it must come after that call.
  rs.blockMessage = "There are no found records.  To browse all the records, first select Find.";
  ToFirstRecord(rs);
  ShowCurrent(rs);
}
