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
#include "records/dicthooks.h"
#include "records/fldedit.h"
#include "records/layouthost.h"
#include "records/find.h"
#include "records/linkhooks.h"
#include "records/modify.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/postrec.h"
#include "records/sortpage.h"
#include "records/remove.h"
#include "records/zoom.h"
#include "rules/lookfile.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

const std::string kNoRecord = Comp(0);
RecordScreenState gRec;
ModeHandlers gModeHandlers[kModeCount];
FieldEditorHooks gFieldEditor;
StartHooks gStartHooks;

namespace {

constexpr int kBrowseMenu = 5;

// Whether the file has no field: the Browse help topic is then 2.
bool gNoFields = false;

const char* const kDefineMessage = "To define fields for this file, press F2, then select Define.";
const char* const kEmptyLayoutMessage =
    "The layout is empty.  To include fields and text, press F2, then select Layout.";

bool Exists(std::string_view path) { return hbExists(gRec.db, path); }

// A group made empty when it is missing.
void EnsureGroup(Handle db, std::string_view path) {
  if (!hbExists(db, path)) hbPutEmpty(db, Afresh(path));
}

// Row 0 count: all records or the found set.
std::string CountText() {
  if (gRec.showingFound) {
    return gRec.foundCount == 1 ? std::string("1 Record found")
                                : std::to_string(gRec.foundCount) + " Records found";
  }
  return gRec.recordCount == 1 ? std::string("1 Record")
                               : std::to_string(gRec.recordCount) + " Records";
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
int ModeMenu() {
  switch (gRec.mode) {
    case kModeBrowse: return kBrowseMenu;
    case kModeFind: return 6;
    case kModeAdd: return gRec.overridePending ? 8 : 7;
    case kModeModify: return gRec.overridePending ? 11 : 10;
    case kModeRemove: return 0;
    case kModePreset: return gRec.overridePending ? 48 : 47;
  }
  return 0;
}

// The count of the found set: its members that name records still there.
uint32_t CountFoundRecords() {
  std::string v;
  uint8_t kind = 0;
  std::string set = kp::Top(kp::kFoundSet);
  if (!hbGet(gRec.db, set, 255, v, &kind) || kind != kKindGroup) return 0;
  GroupHandle h;
  fpOpenGroup(gRec.db, set, h.id());
  uint32_t n = 0;
  std::string key;
  while (hbNextKey(h, 64, key)) {
    if (key.size() < 2 || key.size() > kMaxRecordId) continue;
    if (hbGet(gRec.db, kp::Record(key), 255, v, &kind) && kind == kKindGroup) ++n;
  }
  return n;
}

// Loads the stored state of the file (step 2 of the start).
void LoadState() {
  Handle db = gRec.db;
  gRec = RecordScreenState{};
  gRec.db = db;
  gRec.current = kNoRecord;
  gRec.previousRecord = kNoRecord;
  gRec.recordsGroup = kp::Top(kp::kRecords);
  gRec.recordSet = gRec.recordsGroup;
  EnsureGroup(db, gRec.recordsGroup);
  gRec.layoutId = CurrentLayoutId(db);
  if (gStartHooks.restoreLayout) gStartHooks.restoreLayout();

  // Posting an interrupted record may drop a new one that was never typed
  // into: the count is read afterwards.
  PostInterruptedRecord(db);

  bool present = false;
  gRec.recordCount = ReadRecordCount(db, &present);
  if (!present && !hbExists(db, kp::Setting(kp::kRecordCount))) StoreRecordCount(db, 0);

  std::string found = kp::Top(kp::kFoundSet);
  std::string v;
  uint8_t kind = 0;
  if (hbGet(db, found, 255, v, &kind)) {
    // A found set that is no group (a damaged file) is left as it is and
    // all records are shown.
    if (kind == kKindGroup) {
      gRec.showingFound = true;
      gRec.recordSet = found;
    }
  } else {
    hbPutEmpty(db, Afresh(found));
  }
  gRec.foundCount = CountFoundRecords();

  std::string sortTree = kp::Top(kp::kSortTree);
  if (Exists(sortTree)) {
    gRec.sorted = true;
  } else {
    hbPutEmpty(db, Afresh(sortTree));
    gRec.sorted = false;
  }
  if (!FirstRecord()) {
    // A sort tree without records (an emptied order): the records unsorted.
    gRec.sorted = false;
    if (!FirstRecord()) gRec.current = kNoRecord;
  }

  if (!Exists(kp::FormulaUsers()) && gStartHooks.rebuildFormulaUsers)
    gStartHooks.rebuildFormulaUsers(db);
  if (!Exists(kp::SummaryUsers())) RebuildSummaryUsers(db);

  gRec.mode = kModeBrowse;
  scr::ViewOrigin = {0, 0};
}

// A Browse menu item whose screen is not part of this version yet.
void NotAvailable(const char* item) {
  Chime();
  SetStatus(std::string(item) + " is not available in this version.");
}

// The layout editor; the record screens then show the layout it leaves
// current.
void RunLayout() {
  RecordScreensLayoutHost host(gRec.line, gRec.column);
  RunLayoutEditor(gRec.db, host);
  gRec.layoutId = CurrentLayoutId(gRec.db);
  PrepareDisplay();
}

void RunDefine() {
  RunDefineScreen();
  // After Define the cached summaries are stale and the fields may differ.
  hbDelete(gRec.db, kp::Top(kp::kSummaryCache));
  PrepareDisplay();
}

// The Browse menu (5) and the screen of the item chosen.
void BrowseMenu() {
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(kBrowseMenu);
  scr::RestorePageMarks(marks);
  gRec.menuStale = true;
  switch (item) {
    case 1: EnterFind(); break;
    case 2: EnterAdd(); break;
    case 3: EnterModify(); break;
    case 4: EnterRemove(); break;
    case 5: RunSort(); break;
    case 6: NotAvailable("Output"); break;
    case 7: RunLayout(); break;
    case 8: RunDefine(); break;
    case 9: LookupInto(); break;
    default: break;
  }
}

// The working groups a file closed from Browse does not keep: the sort tree
// (8) when not sorted, the found set (7) when all records are shown.
// Otherwise the next start would take the empty (7) made at this start for
// a found set.
void DropWorkingGroups() {
  if (!gRec.sorted) hbDelete(gRec.db, kp::Top(kp::kSortTree));
  if (!gRec.showingFound) hbDelete(gRec.db, kp::Top(kp::kFoundSet));
}

// Esc in Browse: the working groups go; the loop then asks whether to close
// the file.
void BrowseEsc() {
  ShowNote("");
  ShowMessage("(Please wait)");
  gRec.menuStale = true;
  DropWorkingGroups();
}

bool IsTypingKey(KeyCode k) {
  return key::IsChar(k) || k == key::BkSpc || k == key::Del || k == key::CtrlDel ||
         k == key::Paste;
}

// A key that types into the field at the cursor.
void TypeKey(KeyCode k) {
  if (gFieldEditor.typeKey) {
    gFieldEditor.typeKey(k);
    return;
  }
  if (gRec.mode == kModeBrowse) SetStatus("To type in this record, first select Modify.");
  else Chime();
  gRec.lastKey = key::None;
}

const char* EnterHint() {
  switch (gRec.mode) {
    case kModeBrowse: return "This is the last line.";
    case kModeFind: return "To find the matching records, press F10.";
    case kModeAdd: return "To add another record, press F10.  To stop adding, press Esc.";
    case kModeModify: return "To modify the next record, press F10.  To finish modifying, press Esc.";
    case kModeRemove: return "This is the last line.";
    case kModePreset: return "This is the last line.  To return to the Add screen, press Esc.";
  }
  return "";
}

void Enter() {
  if (gRec.mode == kModeFind) SetStatus("To find the matching records, press F10.");
  if (OnMultiLineText()) {
    TypeKey(key::Enter);
    return;
  }
  int line = 0, column = 0;
  if (NextField(gRec.line, kMaxColumn + 1, line, column)) {
    gRec.line = line;
    gRec.column = column;
  } else {
    Chime();
    SetStatus(EnterHint());
  }
}

void CallOrChime(void (*f)()) {
  if (f) f();
  else Chime();
}

// The paging keys in Add, which shows only the record being added: PgDn
// adds it, PgUp says how to get back to the records; the first and last
// record keys have nothing to go to and chime with that hint.
void AddPagingKey(KeyCode k) {
  if (k == key::PgDn) {
    CallOrChime(gModeHandlers[kModeAdd].action);
    return;
  }
  if (k != key::PgUp) Chime();
  SetStatus("To finish adding records and return to browsing, press Esc.");
}

// The key's own action.
void HandleKey() {
  KeyCode k = gRec.lastKey;
  if (gFieldEditor.editing && gFieldEditor.editing()) {
    gFieldEditor.typeKey(k);
    if (gRec.lastKey == key::None) {
      MoveView(gRec.line, gRec.column);
      return;
    }
    k = gRec.lastKey;
  } else if (IsTypingKey(k)) {
    TypeKey(k);
    MoveView(gRec.line, gRec.column);
    return;
  }
  const ModeHandlers& mh = gModeHandlers[gRec.mode];
  switch (k) {
    case key::Enter: Enter(); break;
    case key::PgUp:
    case key::PgDn:
    case key::CtrlPgUp:
    case key::CtrlPgDn:
      if (gRec.mode == kModeAdd) AddPagingKey(k);
      else PageRecord(k);
      break;
    case key::F2:
      if (gRec.mode == kModeBrowse) BrowseMenu();
      else CallOrChime(mh.menu);
      break;
    case key::F10:
      if (gRec.mode == kModeModify && !mh.action) PageRecord(key::PgDn);
      else CallOrChime(mh.action);
      break;
    case key::Esc:
      if (gRec.mode == kModeBrowse) {
        BrowseEsc();
        if (Zoomed()) {
          // Back to the file zoomed from; the loop goes on there.
          ReturnToBase();
          gRec.lastKey = key::None;
        }
        return;  // in the base file the last key stays Esc: the loop asks to close
      }
      CallOrChime(mh.end);
      gRec.lastKey = key::None;
      break;
    case key::Copy: CopyFieldToClipboard(); break;
    default:
      if (!NavigateKey(k)) Chime();
      break;
  }
  if (gRec.lastKey == key::Esc) gRec.lastKey = key::None;
  MoveView(gRec.line, gRec.column);
}

// The next key: pending input first (its last character only marks its end
// and is delivered as Right), else the keyboard.
KeyCode NextKey() {
  if (!gRec.pending.empty()) {
    KeyCode k = static_cast<uint8_t>(gRec.pending.front());
    gRec.pending.erase(0, 1);
    return gRec.pending.empty() ? key::Right : k;
  }
  if (gRec.menuStale) DrawModeMenu();
  scr::SetCursorPos(gRec.line - scr::ViewOrigin.top + 1, gRec.column - scr::ViewOrigin.left - 1);
  KeyCode k = ReadKey();
  ShowNote("");
  if (gRec.overridePending && k != key::F2) {
    gRec.overridePending = false;
    DrawModeMenu();
  }
  return k;
}

// After an abort: all records, unsorted, Browse. When showing the record
// that was current fails again (a damaged block beside it), the first record
// is shown instead; a third failure goes on to the file cycle.
void Recover() {
  RecordMode was = gRec.mode;
  if (was != kModeBrowse && gModeHandlers[was].abandoned) gModeHandlers[was].abandoned();
  ShowAllRecords();
  gRec.mode = kModeBrowse;
  gRec.overridePending = false;
  gRec.pending.clear();
  if (!WithCatchPoint([] { PrepareDisplay(); })) {
    gRec.current = kNoRecord;
    scr::ViewOrigin = {0, 0};
    PrepareDisplay();
  }
  SetStatus("Operation cancelled.");
  gRec.lastKey = key::None;
}

}  // namespace

void SetStatus(std::string_view text) {
  ShowNote(text);
  gRec.pending.clear();
}

int ModeHelpTopic() {
  switch (gRec.mode) {
    case kModeBrowse: return gNoFields ? 2 : gRec.showingFound ? 5 : 4;
    case kModeFind: return HasRecordBefore() || HasRecordAfter() ? 7 : 6;
    case kModeAdd: return gRec.overridePending ? 24 : 8;
    case kModeModify: return gRec.overridePending ? 24 : 9;
    case kModeRemove: return 10;
    case kModePreset: return gRec.overridePending ? 24 : 58;
  }
  return 0;
}

void DrawModeFrame() {
  scr::WriteChar(scr::kAttrFrame, 0, 30, ' ', 43);
  const ModeHandlers& mh = gModeHandlers[gRec.mode];
  if (mh.title) mh.title();
  else scr::ShowTitle(ModeTitle(gRec.mode));
  if (gRec.mode == kModeBrowse || gRec.mode == kModeAdd || gRec.mode == kModeModify ||
      gRec.mode == kModeRemove) {
    std::string text = CountText();
    scr::WriteText(scr::kAttrFrame, 0, 65 - static_cast<int>(text.size()), text);
  }
  if (gRec.sorted) scr::WriteText(scr::kAttrFrame, 0, 66, "sorted");
  if (gRec.mode == kModeAdd || gRec.mode == kModePreset) scr::ShowPageMarks(false, false);
  else scr::ShowPageMarks(HasRecordBefore(), HasRecordAfter());
  SetHelpTopic(ModeHelpTopic());
}

void DrawModeMenu() {
  int menu = ModeMenu();
  if (menu > 0) DrawMenuLine(menu);
  else ShowMessage("");
  SetHelpTopic(ModeHelpTopic());
  gRec.menuStale = false;
}

std::string NoRecordsMessage() {
  return gRec.showingFound
             ? "There are no found records.  To browse all the records, first select Find."
             : "There are no records.  To add records, select Add.";
}

void ShowAllRecords() {
  gRec.recordSet = gRec.recordsGroup = kp::Top(kp::kRecords);
  gRec.showingFound = false;
  gRec.sorted = false;
}

void PrepareDisplay() {
  scr::DrawFrame("");
  DrawModeFrame();
  bool hasItemsGroup = OpenCurrentLayout();
  if (gStartHooks.rebuildItemRefresh) gStartHooks.rebuildItemRefresh(gRec.db, gRec.layoutId);
  gRec.blockMessage = NoRecordsMessage();
  bool blocked = false;
  gNoFields = !HasFields(gRec.db);
  if (gNoFields) {
    gRec.blockMessage = kDefineMessage;
    blocked = true;
  } else if (!hasItemsGroup || !LayoutHasItems()) {
    gRec.blockMessage = kEmptyLayoutMessage;
    blocked = true;
  } else if (!RecordInSet(gRec.current)) {
    // A record that is gone: the first one of the set instead (the sort
    // order keeps its own position).
    if (gRec.sorted || !FirstRecord()) gRec.current = kNoRecord;
    if (gRec.current == kNoRecord) blocked = true;
  }
  SetHelpTopic(ModeHelpTopic());
  if (!blocked && gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  if (blocked) SetStatus(gRec.blockMessage);
  gRec.menuStale = true;
  CursorToFirstField();
  MoveView(gRec.line, gRec.column);
}

void RunRecordScreens() {
  InstallDictionaryHooks();
  InstallFieldEditor();
  InstallSortedPaging();
  InstallLinkHooks();
  // Lookup files open and close with the base file.
  LinkSession links;
  ResetZoom();
  gRec.db = kDbHandle;
  // The clipboard lives in the file of the file cycle.
  if (!hbExists(kDbHandle, kp::ClipboardTexts()))
    hbPutEmpty(kDbHandle, Afresh(kp::ClipboardTexts()));
  LoadState();
  PrepareDisplay();
  // An empty found set keeps its block message on the note line.
  if (gRec.showingFound && gRec.current != kNoRecord) {
    SetStatus(gRec.foundCount == 1 ? "Now browsing the found record."
                                   : "Now browsing the found records.");
  }
  try {
    for (;;) {
      gRec.lastKey = NextKey();
      if (!WithCatchPoint([] { HandleKey(); })) Recover();
      if (gRec.lastKey != key::Esc) continue;
      if (AskContinue(T("To close this file, press ◄──┘.  To continue, press Esc."))) return;
      gRec.menuStale = true;
      ShowMessage("");
      MoveView(gRec.line, gRec.column);
    }
  } catch (const ScriptExhausted&) {
    // The end of a key script and a termination request close the file the
    // safe way, as if closed from Browse: the same working groups go.
    if (gRec.db == kDbHandle) DropWorkingGroups();
    throw;
  } catch (const TerminateRequest&) {
    if (gRec.db == kDbHandle) DropWorkingGroups();
    throw;
  }
}
