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
#include "records/showindex.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

FindHooks gFindHooks;

namespace {

constexpr int kFindMenu = 6;
constexpr int kClearMenu = 56;

// What Browse showed when Find was entered.
struct Remembered {
  std::string recordSet;
  std::string recordsGroup;
  std::string current;
  bool showingFound = false;
  bool sorted = false;
  int line = 1, column = 1;
  scr::Origin view;
};
Remembered gBefore;
// A page was added or cleared (or Invalid records ran): Esc then shows all
// records instead of the remembered state.
bool gPagesChanged = false;
// The found set was made afresh by a search that did not end: the remembered
// found set is gone.
bool gFoundSetLost = false;

void Title() {
  scr::ShowTitle(HasRecordBefore() || HasRecordAfter() ? "Also Find" : "   Find  ");
}

// Shows the current record (page) from scratch: row 0, the record, the
// cursor on the first field.
void ShowCurrent() {
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  CursorToFirstField();
  gRec.menuStale = true;
}

// A new empty page, made the current one.
void NewPage() {
  std::string id;
  {
    GroupHandle requests;
    fpOpenGroup(gRec.db, kp::Top(kp::kRequests), requests.id());
    dbNextId(requests, kMaxRecordId, id);
  }
  hbPutEmpty(gRec.db, Afresh(kp::Request(id)));
  gRec.current = id;
}

void BackToBrowse() {
  FieldEditorAbandon();
  gRec.mode = kModeBrowse;
  gRec.blockMessage = NoRecordsMessage();
}

// The first record of the set, or none.
void ToFirstRecord() {
  if (!FirstRecord()) gRec.current = kNoRecord;
}

void ShowRecordOrBlock() {
  ShowCurrent();
  if (gRec.current == kNoRecord) SetStatus(gRec.blockMessage);
}

void AlsoFind() {
  gPagesChanged = true;
  NewPage();
  ShowCurrent();
}

void Clear() {
  int item = Menu(kClearMenu);
  gRec.menuStale = true;
  if (item == 1) {
    hbDelete(gRec.db, kp::Request(gRec.current));
    gPagesChanged = true;
    if (!NextRecord() && !PreviousRecord()) {
      NewPage();
      ShowCurrent();
      SetStatus("Page cleared.");
      return;
    }
    ShowCurrent();
  } else if (item == 2) {
    // The counter (6)(0) keeps counting.
    hbPutEmpty(gRec.db, Afresh(kp::RequestTable()));
    gPagesChanged = true;
    NewPage();
    ShowCurrent();
    SetStatus("All pages cleared.");
  }
}

void FindAll() {
  hbDelete(gRec.db, kp::Top(kp::kSummaryCache));
  ShowAllRecords();
  BackToBrowse();
  gRec.current = gBefore.current;
  if (!RecordInSet(gRec.current)) ToFirstRecord();
  DrawModeFrame();
  ShowRecordOrBlock();
}

// (7) made afresh with the records listed in (20) that still exist.
void InvalidRecords() {
  gPagesChanged = true;
  GroupHandle found;
  fpMakeGroup(gRec.db, Afresh(kp::Top(kp::kFoundSet)), found.id());
  if (hbIsGroup(gRec.db, kp::Top(kp::kInvalid))) {
    GroupHandle invalid;
    fpOpenGroup(gRec.db, kp::Top(kp::kInvalid), invalid.id());
    std::string id;
    uint8_t kind = 0;
    while (hbNextKey(invalid, 255, id, &kind))
      if (kind == kKindGroup && id.size() <= kMaxRecordId && hbIsGroup(gRec.db, kp::Record(id)))
        hbPutEmpty(found, id);
  }
  found.Close();
  ShowFoundSet();
  SetStatus(gRec.foundCount == 0
                ? "There are no invalid records.  To browse records, first select Find."
                : "Now browsing the invalid records.  To correct them, select Modify.");
}

void FindMenu() {
  FieldEditorAbandon();
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(kFindMenu);
  scr::RestorePageMarks(marks);
  gRec.menuStale = true;
  switch (item) {
    case 1: ShowIndex(); break;
    case 2: FindAll(); break;
    case 3: Clear(); break;
    case 4: AlsoFind(); break;
    case 5: InvalidRecords(); break;
    default: break;
  }
}

// An abort while Find was on: the loop goes back to all records itself.
void Abandoned() { FieldEditorAbandon(); }

}  // namespace

void EnterFind() {
  if (!HasFields(gRec.db) || !LayoutHasItems()) {
    SetStatus(gRec.blockMessage);
    return;
  }
  gBefore = Remembered{gRec.recordSet, gRec.recordsGroup, gRec.current, gRec.showingFound,
                       gRec.sorted,   gRec.line,         gRec.column,  scr::ViewOrigin};
  gRec.sorted = false;
  gPagesChanged = false;
  gFoundSetLost = false;

  if (!hbIsGroup(gRec.db, kp::Top(kp::kRequests))) hbPutEmpty(gRec.db, Afresh(kp::Top(kp::kRequests)));
  if (gFindHooks.requestsRestorePoint) gFindHooks.requestsRestorePoint(gRec.db);
  if (!hbIsGroup(gRec.db, kp::RequestTable())) hbPutEmpty(gRec.db, Afresh(kp::RequestTable()));

  InstallFieldEditor();
  gModeHandlers[kModeFind] = ModeHandlers{};
  gModeHandlers[kModeFind].action = RunFind;
  gModeHandlers[kModeFind].end = LeaveFind;
  gModeHandlers[kModeFind].menu = FindMenu;
  gModeHandlers[kModeFind].title = Title;
  gModeHandlers[kModeFind].abandoned = Abandoned;

  gRec.recordSet = gRec.recordsGroup = kp::RequestTable();
  gRec.showingFound = false;
  gRec.mode = kModeFind;
  if (!FirstRecord()) {
    // No page yet: the counter starts again, so the first page is 01h.
    hbDelete(gRec.db, kp::RequestCounter());
    NewPage();
  }
  ShowCurrent();
  SetStatus("To find records, type a pattern, then press F10.");
}

void LeaveFind() {
  BackToBrowse();
  if (gPagesChanged || (gFoundSetLost && gBefore.showingFound)) {
    if (gBefore.showingFound) hbDelete(gRec.db, kp::Top(kp::kSummaryCache));
    ShowAllRecords();
    gRec.blockMessage = NoRecordsMessage();
    ToFirstRecord();
    DrawModeFrame();
    ShowRecordOrBlock();
    return;
  }
  gRec.recordSet = gBefore.recordSet;
  gRec.recordsGroup = gBefore.recordsGroup;
  gRec.showingFound = gBefore.showingFound;
  gRec.sorted = gBefore.sorted;
  gRec.blockMessage = NoRecordsMessage();
  gRec.current = gBefore.current;
  bool same = RecordInSet(gRec.current);
  if (same) scr::ViewOrigin = gBefore.view;
  else if (!gRec.sorted) ToFirstRecord();
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  gRec.menuStale = true;
  if (same) {
    // The same record: the cursor where it was.
    gRec.line = gBefore.line;
    gRec.column = gBefore.column;
  } else {
    CursorToFirstField();
  }
  if (!RecordInSet(gRec.current)) SetStatus(gRec.blockMessage);
}

void RunFind() {
  GroupHandle pages;
  fpOpenGroup(gRec.db, kp::RequestTable(), pages.id());
  // Nothing to search for: (7) and the screen stay as they are.
  if (!RequestsSetCondition(pages, gRec.db)) {
    SetStatus("This pattern is empty.  To browse all the records, select Find All.");
    return;
  }
  GroupHandle target;
  fpMakeGroup(gRec.db, Afresh(kp::Top(kp::kFoundSet)), target.id());
  ShowMessage("(Please wait)    To cancel this search, press Esc.");
  PresentScreen();
  int result = EvaluateRequests(pages, MatchMode::AsTyped, gRec.db, target);
  target.Close();
  pages.Close();
  gRec.menuStale = true;
  if (result == kEvalCancelled) {
    // Part of a result is no found set: (7) is left empty.
    hbPutEmpty(gRec.db, Afresh(kp::Top(kp::kFoundSet)));
    gFoundSetLost = true;
    DrawModeMenu();
    SetStatus("Search cancelled.");
    return;
  }
  if (result == kEvalNoCondition) {
    DrawModeMenu();
    SetStatus("This pattern is empty.  To browse all the records, select Find All.");
    return;
  }
  ShowFoundSet();
  if (gRec.foundCount == 0)
    SetStatus("No records matched the find pattern.  To browse records, first select Find.");
  else
    SetStatus(gRec.foundCount == 1 ? "Now browsing the found record."
                                   : "Now browsing the found records.");
}

void ShowFoundSet() {
  gRec.foundCount = CountMembers(gRec.db, kp::Top(kp::kFoundSet));
  gRec.recordsGroup = kp::Top(kp::kRecords);
  gRec.recordSet = kp::Top(kp::kFoundSet);
  gRec.showingFound = true;
  gRec.sorted = false;
  BackToBrowse();
  DrawModeFrame();
  hbDelete(gRec.db, kp::Top(kp::kSummaryCache));
  gRec.blockMessage = "There are no found records.  To browse all the records, first select Find.";
  ToFirstRecord();
  ShowCurrent();
}
