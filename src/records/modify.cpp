// Modify mode and the Modify menu.
#include "records/modify.h"

#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/fldedit.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/postrec.h"
#include "records/showindex.h"
#include "records/sortpage.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/keypath.h"

namespace {

constexpr int kModifyMenu = 10, kModifyOverrideMenu = 11;

std::string RecordPath(std::string_view id) { return gRec.recordsGroup + std::string(id); }

bool RecordValid(std::string_view id) {
  return !gRecordRules.checkRecord ||
         gRecordRules.checkRecord(gRec.db, RecordPath(id), std::string(id));
}

// Posts the changes of the record (when there are any) and ends tracking.
void PostChanges(std::string_view id) {
  FieldEditorAbandon();
  if (gTyping.modified) {
    ShowMessage("(Please wait)");
    PresentScreen();
    if (gRecordRules.uniquePosted) gRecordRules.uniquePosted(gRec.db, id);
    hbDelete(gRec.db, kp::Top(kp::kSummaryCache));
    PostRecord(gRec.db, id);
    // The record may have moved in the sort tree.
    if (gRec.sorted) ResetSortedPaging();
    gRec.menuStale = true;
  } else {
    hbDelete(gRec.db, kp::Setting(kp::kUnposted));
    EndTracking();
  }
  gTyping.modified = false;
}

// Paging left `left` behind: posted, and the new record modified. An
// invalid value keeps the record that was left.
void RecordChanged(std::string_view left) {
  std::string was(left);
  if (!RecordValid(was)) {
    gRec.current = was;
    gRec.overridePending = true;
    DrawModeMenu();
    return;
  }
  PostChanges(was);
  gRec.previousRecord = was;
  BeginTracking();
}

void ModifyZoom() {
  if (gRec.overridePending) {
    Chime();
    SetStatus("Correct or Override the invalid value first.");
    return;
  }
  PostChanges(gRec.current);
  Zoom();
  if (gRec.mode != kModeModify) return;
  if (!CheckMustEnter()) {
    gRec.mode = kModeBrowse;
    DrawModeFrame();
    gRec.menuStale = true;
    return;
  }
  BeginTracking();
}

void ModifyMenu() {
  FieldEditorAbandon();
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(gRec.overridePending ? kModifyOverrideMenu : kModifyMenu);
  scr::RestorePageMarks(marks);
  gRec.menuStale = true;
  switch (item) {
    case 1: ShowIndex(); break;
    case 2: Ditto(); break;
    case 3: FillFromValidation(); break;
    case 4: UndoField(); break;
    case 5: ModifyZoom(); break;
    case 6: OverrideValue(); break;
    default: break;
  }
}

// An abort while modifying: what was changed is posted when the file lets
// it, else the next start posts it through (2)(3).
void Abandoned() {
  FieldEditorAbandon();
  std::string id = gRec.current;
  WithCatchPoint([&] { PostChanges(id); });
}

}  // namespace

void EnterModify() {
  if (!CheckMustEnter()) return;
  gRec.previousRecord = kNoRecord;
  if (!RecordInSet(gRec.current)) {
    SetStatus(gRec.blockMessage);
    SetHelpTopic(3);
    return;
  }
  ModeHandlers& h = gModeHandlers[kModeModify];
  h = ModeHandlers{};
  h.end = StopModifying;  // F10 and PgDn page (the loop), posting first
  h.menu = ModifyMenu;
  h.recordChanged = RecordChanged;
  h.abandoned = Abandoned;
  gRec.mode = kModeModify;
  DrawModeFrame();
  gRec.menuStale = true;
  ShowInvalidFieldCount();
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  BeginTracking();
}

void StopModifying() {
  FieldEditorAbandon();
  if (!RecordValid(gRec.current)) {
    gRec.overridePending = true;
    DrawModeMenu();
    return;
  }
  PostChanges(gRec.current);
  gRec.mode = kModeBrowse;
  DrawModeFrame();
  gRec.menuStale = true;
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
}
