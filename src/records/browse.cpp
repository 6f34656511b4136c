// The Browse loop: the start of the record screens, the key loop with its
// catch point, the mode frame and the Browse menu.
#include "records/browse.h"

#include <string>

#include "dictionary/define.h"
#include "dictionary/fields.h"
#include "output/layedit.h"
#include "output/layoutset.h"
#include "platform/cp437.h"
#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "records/add.h"
#include "records/calchooks.h"
#include "records/layouthost.h"
#include "records/find.h"
#include "records/fldedit.h"
#include "records/modify.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/postrec.h"
#include "records/outputhost.h"
#include "records/remove.h"
#include "records/restorepoint.h"
#include "records/sortpage.h"
#include "records/wwrap.h"
#include "records/zoom.h"
#include "rules/lookfile.h"
#include "rules/trigger.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

const std::string kNoRecord = Comp(0);

namespace {

constexpr int kBrowseMenu = 5;

const char* const kDefineMessage = "To define fields for this file, press F2, then select Define.";
const char* const kEmptyLayoutMessage =
    "The layout is empty.  To include fields and text, press F2, then select Layout.";

bool Exists(RecordScreens& rs, std::string_view path) { return hbExists(rs.db, path); }

// A group made empty when it is missing.
void EnsureGroup(Handle db, std::string_view path) {
  if (!hbExists(db, path)) hbPutEmpty(db, Afresh(path));
}

// Row 0 count: all records or the found set.
std::string CountText(RecordScreens& rs) {
  if (rs.showingFound) {
    return rs.foundCount == 1 ? std::string("1 Record found")
                              : std::to_string(rs.foundCount) + " Records found";
  }
  return rs.recordCount == 1 ? std::string("1 Record")
                             : std::to_string(rs.recordCount) + " Records";
}

const char* ModeTitle(RecordMode m) {
  switch (m) {
    case kModeBrowse: return "Browse";
    case kModeFind: return "   Find  ";
    case kModeAdd: return "Add";
    case kModeModify: return "Modify";
    case kModeRemove: return "Remove";
    case kModePreset: return "Preset";
  }
  return "";
}

// Menu of the mode; 0 for none.
int ModeMenu(RecordScreens& rs) {
  switch (rs.mode) {
    case kModeBrowse: return kBrowseMenu;
    case kModeFind: return 6;
    case kModeAdd: return rs.overridePending ? 8 : 7;
    case kModeModify: return rs.overridePending ? 11 : 10;
    case kModeRemove: return 0;
    case kModePreset: return rs.overridePending ? 48 : 47;
  }
  return 0;
}

// The count of the found set: its members that name records still there.
uint32_t CountFoundRecords(RecordScreens& rs) {
  std::string v;
  uint8_t kind = 0;
  std::string set = kp::Top(kp::kFoundSet);
  if (!hbGet(rs.db, set, 255, v, &kind) || kind != kKindGroup) return 0;
  GroupHandle h;
  fpOpenGroup(rs.db, set, h.id());
  uint32_t n = 0;
  std::string key;
  while (hbNextKey(h, 64, key)) {
    if (key.size() < 2 || key.size() > kMaxRecordId) continue;
    if (hbGet(rs.db, kp::Record(key), 255, v, &kind) && kind == kKindGroup) ++n;
  }
  return n;
}

// Loads the stored state of the file (step 2 of the start).
void LoadState(RecordScreens& rs) {
  Handle db = rs.db;
  rs.current = kNoRecord;
  rs.previousRecord = kNoRecord;
  rs.recordsGroup = kp::Top(kp::kRecords);
  rs.recordSet = rs.recordsGroup;
  EnsureGroup(db, rs.recordsGroup);
  rs.layoutId = CurrentLayoutId(db);
  // A playing macro puts back the layout it was recorded on.
  if (db == kDbHandle) {
    Restores().RestorePoint(RestorePoints::kLayout);
    rs.layoutId = CurrentLayoutId(db);
  }

  // Posting an interrupted record may drop a new one that was never typed
  // into: the count is read afterwards.
  PostInterruptedRecord(db);

  bool present = false;
  rs.recordCount = ReadRecordCount(db, &present);
  if (!present && !hbExists(db, kp::Setting(kp::kRecordCount))) StoreRecordCount(db, 0);

  std::string found = kp::Top(kp::kFoundSet);
  std::string v;
  uint8_t kind = 0;
  if (hbGet(db, found, 255, v, &kind)) {
    // A found set that is no group (a damaged file) is left as it is and
    // all records are shown.
    if (kind == kKindGroup) {
      rs.showingFound = true;
      rs.recordSet = found;
    }
  } else {
    hbPutEmpty(db, Afresh(found));
  }
  rs.foundCount = CountFoundRecords(rs);
  // A found set without a record is not reopened: a crash leaves the empty
  // working set this start makes committed, and taken as found it would hide
  // every record. All records are shown instead (also after a Find that
  // matched nothing).
  if (rs.showingFound && rs.foundCount == 0) {
    rs.showingFound = false;
    rs.recordSet = rs.recordsGroup;
  }

  std::string sortTree = kp::Top(kp::kSortTree);
  if (Exists(rs, sortTree)) {
    rs.sorted = true;
  } else {
    hbPutEmpty(db, Afresh(sortTree));
    rs.sorted = false;
  }
  if (!FirstRecord(rs)) {
    // A sort tree without records (an emptied order): the records unsorted.
    rs.sorted = false;
    if (!FirstRecord(rs)) rs.current = kNoRecord;
  }

  if (!Exists(rs, kp::FormulaUsers())) RebuildFormulaUsers(db);
  if (!Exists(rs, kp::SummaryUsers())) RebuildSummaryUsers(db);

  rs.mode = kModeBrowse;
  scr::ViewOrigin = {0, 0};
}

// The layout editor; the record screens then show the layout it leaves
// current.
void RunLayout(RecordScreens& rs) {
  // The editor opens on the current layout: a recording macro keeps it, a
  // playing one puts back the layout it was recorded on.
  if (rs.db == kDbHandle) {
    CurrentLayoutId(rs.db);
    Restores().RestorePoint(RestorePoints::kLayout);
  }
  RecordScreensLayoutHost host(rs.line, rs.column);
  RunLayoutEditor(rs.db, host);
  rs.layoutId = CurrentLayoutId(rs.db);
  PrepareDisplay(rs);
}

void RunDefine(RecordScreens& rs) {
  RunDefineScreen();
  // After Define the cached summaries are stale and the fields may differ.
  hbDelete(rs.db, kp::Top(kp::kSummaryCache));
  PrepareDisplay(rs);
}

// The Browse menu (5) and the screen of the item chosen.
void BrowseMenu(RecordScreens& rs) {
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(kBrowseMenu);
  scr::RestorePageMarks(marks);
  rs.menuStale = true;
  switch (item) {
    case 1: EnterFind(rs); break;
    case 2: if (!ZoomRefusesChanges(rs)) EnterAdd(rs); break;
    case 3: if (!ZoomRefusesChanges(rs)) EnterModify(rs); break;
    case 4: if (!ZoomRefusesChanges(rs)) EnterRemove(rs); break;
    case 5: RunSort(rs); break;
    case 6: RunOutput(rs); break;
    case 7: if (!ZoomRefusesChanges(rs)) RunLayout(rs); break;
    case 8: if (!ZoomRefusesChanges(rs)) RunDefine(rs); break;
    case 9: LookupInto(rs); break;
    default: break;
  }
}

// The working groups a file closed from Browse does not keep: the sort tree
// (8) when not sorted, the found set (7) when all records are shown.
// Otherwise the next start would take the empty (7) made at this start for
// a found set.
void DropWorkingGroups(RecordScreens& rs) {
  if (!rs.sorted) hbDelete(rs.db, kp::Top(kp::kSortTree));
  if (!rs.showingFound) hbDelete(rs.db, kp::Top(kp::kFoundSet));
}

// Esc in Browse: the working groups go; the loop then asks whether to close
// the file.
void BrowseEsc(RecordScreens& rs) {
  ShowNote("");
  ShowMessage("(Please wait)");
  rs.menuStale = true;
  DropWorkingGroups(rs);
}

bool IsTypingKey(KeyCode k) {
  return key::IsChar(k) || k == key::BkSpc || k == key::Del || k == key::CtrlDel ||
         k == key::Paste;
}

// A key that types into the field at the cursor.
void TypeKey(RecordScreens& rs, KeyCode k) { FieldTypeKey(rs, k); }

const char* EnterHint(RecordScreens& rs) {
  switch (rs.mode) {
    case kModeBrowse: return "This is the last line.";
    case kModeFind: return "To find the matching records, press F10.";
    case kModeAdd: return "To add another record, press F10.  To stop adding, press Esc.";
    case kModeModify: return "To modify the next record, press F10.  To finish modifying, press Esc.";
    case kModeRemove: return "This is the last line.";
    case kModePreset: return "This is the last line.  To return to the Add screen, press Esc.";
  }
  return "";
}

void Enter(RecordScreens& rs) {
  if (rs.mode == kModeFind) SetStatus(rs, "To find the matching records, press F10.");
  if (OnMultiLineText(rs)) {
    TypeKey(rs, key::Enter);
    return;
  }
  int line = 0, column = 0;
  if (NextField(rs, rs.line, kMaxColumn + 1, line, column)) {
    rs.line = line;
    rs.column = column;
  } else {
    Chime();
    SetStatus(rs, EnterHint(rs));
  }
}

void CallOrChime(RecordScreens& rs, void (*f)(RecordScreens&)) {
  if (f) f(rs);
  else Chime();
}

// The paging keys in Add, which shows only the record being added: PgDn
// adds it, PgUp says how to get back to the records; the first and last
// record keys have nothing to go to and chime with that hint.
void AddPagingKey(RecordScreens& rs, KeyCode k) {
  if (k == key::PgDn) {
    CallOrChime(rs, rs.modes[kModeAdd].action);
    return;
  }
  if (k != key::PgUp) Chime();
  SetStatus(rs, "To finish adding records and return to browsing, press Esc.");
}

// The key's own action.
void HandleKey(RecordScreens& rs) {
  KeyCode k = rs.lastKey;
  if (FieldEditing(rs)) {
    FieldTypeKey(rs, k);
    if (rs.lastKey == key::None) {
      MoveView(rs, rs.line, rs.column);
      return;
    }
    k = rs.lastKey;
  } else if (IsTypingKey(k)) {
    TypeKey(rs, k);
    MoveView(rs, rs.line, rs.column);
    return;
  }
  const ModeHandlers& mh = rs.modes[rs.mode];
  switch (k) {
    case key::Enter: Enter(rs); break;
    case key::PgUp:
    case key::PgDn:
    case key::CtrlPgUp:
    case key::CtrlPgDn:
      if (rs.mode == kModeAdd) AddPagingKey(rs, k);
      else PageRecord(rs, k);
      break;
    case key::F2:
      if (rs.mode == kModeBrowse) BrowseMenu(rs);
      else CallOrChime(rs, mh.menu);
      break;
    case key::F10:
      if (rs.mode == kModeModify && !mh.action) PageRecord(rs, key::PgDn);
      else CallOrChime(rs, mh.action);
      break;
    case key::Esc:
      if (rs.mode == kModeBrowse) {
        BrowseEsc(rs);
        if (Zoomed(rs)) {
          // Back to the file zoomed from; the loop goes on there.
          ReturnToBase(rs);
          rs.lastKey = key::None;
        }
        return;  // in the base file the last key stays Esc: the loop asks to close
      }
      CallOrChime(rs, mh.end);
      rs.lastKey = key::None;
      break;
    case key::Copy: CopyFieldToClipboard(rs); break;
    default:
      if (!NavigateKey(rs, k)) Chime();
      break;
  }
  if (rs.lastKey == key::Esc) rs.lastKey = key::None;
  MoveView(rs, rs.line, rs.column);
}

// The next key: pending input first (its last character only marks its end
// and is delivered as Right), else the keyboard.
KeyCode NextKey(RecordScreens& rs) {
  if (!rs.pending.empty()) {
    KeyCode k = static_cast<uint8_t>(rs.pending.front());
    rs.pending.erase(0, 1);
    return rs.pending.empty() ? key::Right : k;
  }
  if (rs.menuStale) DrawModeMenu(rs);
  scr::SetCursorPos(rs.line - scr::ViewOrigin.top + 1, rs.column - scr::ViewOrigin.left - 1);
  KeyCode k = ReadKey();
  ShowNote("");
  if (rs.overridePending && k != key::F2) {
    rs.overridePending = false;
    DrawModeMenu(rs);
  }
  return k;
}

// After an abort: all records, unsorted, Browse. When showing the record
// that was current fails again (a damaged block beside it), the first record
// is shown instead; a third failure goes on to the file cycle.
void Recover(RecordScreens& rs) {
  RecordMode was = rs.mode;
  if (was != kModeBrowse && rs.modes[was].abandoned) rs.modes[was].abandoned(rs);
  ShowAllRecords(rs);
  rs.mode = kModeBrowse;
  rs.overridePending = false;
  rs.pending.clear();
  if (!WithCatchPoint([&] { PrepareDisplay(rs); })) {
    rs.current = kNoRecord;
    scr::ViewOrigin = {0, 0};
    PrepareDisplay(rs);
  }
  SetStatus(rs, "Operation cancelled.");
  rs.lastKey = key::None;
}

}  // namespace

void SetStatus(RecordScreens& rs, std::string_view text) {
  ShowNote(text);
  rs.pending.clear();
}

int ModeHelpTopic(RecordScreens& rs) {
  switch (rs.mode) {
    case kModeBrowse: return rs.noFields ? 2 : rs.showingFound ? 5 : 4;
    case kModeFind: return HasRecordBefore(rs) || HasRecordAfter(rs) ? 7 : 6;
    case kModeAdd: return rs.overridePending ? 24 : 8;
    case kModeModify: return rs.overridePending ? 24 : 9;
    case kModeRemove: return 10;
    case kModePreset: return rs.overridePending ? 24 : 58;
  }
  return 0;
}

void DrawModeFrame(RecordScreens& rs) {
  scr::WriteChar(scr::kAttrFrame, 0, 30, ' ', 43);
  const ModeHandlers& mh = rs.modes[rs.mode];
  if (mh.title) mh.title(rs);
  else scr::ShowTitle(ModeTitle(rs.mode));
  if (rs.mode == kModeBrowse || rs.mode == kModeAdd || rs.mode == kModeModify ||
      rs.mode == kModeRemove) {
    std::string text = CountText(rs);
    scr::WriteText(scr::kAttrFrame, 0, 65 - static_cast<int>(text.size()), text);
  }
  if (rs.sorted) scr::WriteText(scr::kAttrFrame, 0, 66, "sorted");
  if (rs.mode == kModeAdd || rs.mode == kModePreset) scr::ShowPageMarks(false, false);
  else scr::ShowPageMarks(HasRecordBefore(rs), HasRecordAfter(rs));
  SetHelpTopic(ModeHelpTopic(rs));
}

void DrawModeMenu(RecordScreens& rs) {
  int menu = ModeMenu(rs);
  if (menu > 0) DrawMenuLine(menu);
  else ShowMessage("");
  SetHelpTopic(ModeHelpTopic(rs));
  rs.menuStale = false;
}

std::string NoRecordsMessage(RecordScreens& rs) {
  return rs.showingFound
             ? "There are no found records.  To browse all the records, first select Find."
             : "There are no records.  To add records, select Add.";
}

void ShowAllRecords(RecordScreens& rs) {
  rs.recordSet = rs.recordsGroup = kp::Top(kp::kRecords);
  rs.showingFound = false;
  rs.sorted = false;
}

void PrepareDisplay(RecordScreens& rs) {
  scr::DrawFrame("");
  DrawModeFrame(rs);
  bool hasItemsGroup = OpenCurrentLayout(rs);
  RebuildItemRefresh(rs.db, rs.layoutId);
  rs.blockMessage = NoRecordsMessage(rs);
  bool blocked = false;
  rs.noFields = !HasFields(rs.db);
  if (rs.noFields) {
    rs.blockMessage = kDefineMessage;
    blocked = true;
  } else if (!hasItemsGroup || !LayoutHasItems(rs)) {
    rs.blockMessage = kEmptyLayoutMessage;
    blocked = true;
  } else if (!RecordInSet(rs, rs.current)) {
    // A record that is gone: the first one of the set instead (the sort
    // order keeps its own position).
    if (rs.sorted || !FirstRecord(rs)) rs.current = kNoRecord;
    if (rs.current == kNoRecord) blocked = true;
  }
  SetHelpTopic(ModeHelpTopic(rs));
  if (!blocked) ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  if (blocked) SetStatus(rs, rs.blockMessage);
  rs.menuStale = true;
  CursorToFirstField(rs);
  MoveView(rs, rs.line, rs.column);
}

namespace {
// What the end of a key script or a termination request leaves to do: a
// report met here finds no key, and the close goes on past it.
void EndSession(RecordScreens& rs, LinkSession& links) {
  if (rs.db == kDbHandle) {
    try {
      WithCatchPoint([&] { DropWorkingGroups(rs); });
    } catch (const ScriptExhausted&) {
    } catch (const TerminateRequest&) {
    }
  }
  try {
    WithCatchPoint([&] { links.Close(); });
  } catch (const ScriptExhausted&) {
  } catch (const TerminateRequest&) {
  }
}
}  // namespace

void RunRecordScreens() {
  RecordScreens rs;
  ShownFieldValues values;
  rs.values = &values;
  ResetSortedPaging(rs);
  // Lookup files open and close with the base file.
  LinkSession links;
  ResetZoom(rs);
  // The clipboard lives in the file of the file cycle.
  if (!hbExists(kDbHandle, kp::ClipboardTexts()))
    hbPutEmpty(kDbHandle, Afresh(kp::ClipboardTexts()));
  LoadState(rs);
  PrepareDisplay(rs);
  // An empty found set keeps its block message on the note line.
  if (rs.showingFound && rs.current != kNoRecord) {
    SetStatus(rs, rs.foundCount == 1 ? "Now browsing the found record."
                                     : "Now browsing the found records.");
  }
  try {
    for (;;) {
      rs.lastKey = NextKey(rs);
      if (!WithCatchPoint([&] { HandleKey(rs); })) {
        WithCatchPoint(ShowDeferredReport);
        Recover(rs);
      }
      if (rs.lastKey != key::Esc) continue;
      if (AskContinue(T("To close this file, press ◄──┘.  To continue, press Esc."))) {
        links.Close();
        return;
      }
      rs.menuStale = true;
      ShowMessage("");
      MoveView(rs, rs.line, rs.column);
    }
  } catch (const ScriptExhausted&) {
    // The end of a key script and a termination request close the file the
    // safe way, as if closed from Browse: the same working groups go, and
    // the links are torn down here, before the stack unwinds.
    EndSession(rs, links);
    throw;
  } catch (const TerminateRequest&) {
    EndSession(rs, links);
    throw;
  }
}
