// Modify mode and the Modify menu.
#include "records/modify.h"

#include "records/browse.h"
#include "records/calchooks.h"
#include "records/famrsubs.h"
#include "records/fldedit.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/postrec.h"
#include "records/showindex.h"
#include "records/sortpage.h"
#include "records/validhooks.h"
#include "records/wwrap.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/keypath.h"

namespace {

constexpr int kModifyMenu = 10, kModifyOverrideMenu = 11;

std::string RecordPath(RecordScreens& rs, std::string_view id) {
  return rs.recordsGroup + std::string(id);
}

bool RecordValid(RecordScreens& rs, std::string_view id) {
  return CheckWholeRecord(rs, rs.db, RecordPath(rs, id), std::string(id));
}

// Posts the changes of the record (when there are any) and ends tracking.
void PostChanges(RecordScreens& rs, std::string_view id) {
  FieldEditorAbandon(rs);
  if (rs.typing.modified) {
    ShowMessage("(Please wait)");
    PresentScreen();
    UniquePosted(rs.db, id);
    hbDelete(rs.db, kp::Top(kp::kSummaryCache));
    CalcChangeHooks calc = PostingCalculations(rs, id);
    PostRecord(rs.db, id, &calc);
    // The record may have moved in the sort tree.
    if (rs.sorted) ResetSortedPaging(rs);
    rs.menuStale = true;
  } else {
    hbDelete(rs.db, kp::Setting(kp::kUnposted));
    EndTracking(rs);
  }
  rs.typing.modified = false;
}

// Paging left `left` behind: posted, and the new record modified. An
// invalid value keeps the record that was left.
void RecordChanged(RecordScreens& rs, std::string_view left) {
  std::string was(left);
  if (!RecordValid(rs, was)) {
    rs.current = was;
    rs.overridePending = true;
    DrawModeMenu(rs);
    return;
  }
  PostChanges(rs, was);
  rs.previousRecord = was;
  BeginTracking(rs);
}

void ModifyZoom(RecordScreens& rs) {
  if (rs.overridePending) {
    Chime();
    SetStatus(rs, "Correct or Override the invalid value first.");
    return;
  }
  PostChanges(rs, rs.current);
  Zoom(rs);
  if (rs.mode != kModeModify) return;
  if (!CheckMustEnter(rs)) {
    rs.mode = kModeBrowse;
    DrawModeFrame(rs);
    rs.menuStale = true;
    return;
  }
  BeginTracking(rs);
}

void ModifyMenu(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(rs.overridePending ? kModifyOverrideMenu : kModifyMenu);
  scr::RestorePageMarks(marks);
  rs.menuStale = true;
  switch (item) {
    case 1: ShowIndex(rs); break;
    case 2: Ditto(rs); break;
    case 3: FillFromValidation(rs); break;
    case 4: UndoField(rs); break;
    case 5: ModifyZoom(rs); break;
    case 6: OverrideValue(rs); break;
    default: break;
  }
}

// An abort while modifying: what was changed is posted when the file lets
// it, else the next start posts it through (2)(3).
void Abandoned(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  std::string id = rs.current;
  WithCatchPoint([&] { PostChanges(rs, id); });
}

}  // namespace

void EnterModify(RecordScreens& rs) {
  if (!CheckMustEnter(rs)) return;
  rs.previousRecord = kNoRecord;
  if (!RecordInSet(rs, rs.current)) {
    SetStatus(rs, rs.blockMessage);
    SetHelpTopic(3);
    return;
  }
  ModeHandlers& h = rs.modes[kModeModify];
  h = ModeHandlers{};
  h.end = StopModifying;  // F10 and PgDn page (the loop), posting first
  h.menu = ModifyMenu;
  h.recordChanged = RecordChanged;
  h.abandoned = Abandoned;
  rs.mode = kModeModify;
  DrawModeFrame(rs);
  rs.menuStale = true;
  ShowInvalidFieldCount(rs);
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  BeginTracking(rs);
}

void StopModifying(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  if (!RecordValid(rs, rs.current)) {
    rs.overridePending = true;
    DrawModeMenu(rs);
    return;
  }
  PostChanges(rs, rs.current);
  rs.mode = kModeBrowse;
  DrawModeFrame(rs);
  rs.menuStale = true;
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
}
