// Add mode, Preset and the Add and Preset menus.
#include "records/add.h"

#include "dictionary/fields.h"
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
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Keeps the record being typed in the database from the moment it starts, so leaving Add means
// either posting that record or dropping it again. EnterAdd starts the first record, AddRecord
// posts it and starts the next, and StopAdding settles the last one before Browse returns. Preset
// borrows the same screen by pointing gRec at the preset record; EnterPreset puts the Add state in
// gSaved and EndPreset takes it back. The choice between posting and dropping rests on
// gTyping.typed together with RecordHasValue, and cached summaries are deleted before a normal
// post or drop.
constexpr int kAddMenu = 7, kAddOverrideMenu = 8;
constexpr int kPresetMenu = 47, kPresetOverrideMenu = 48;
const char* const kCorrectFirst = "Correct or Override the invalid value first.";

// What Add showed while Preset runs.
struct AddState {
  std::string recordSet, recordsGroup, current;
  int line = 1, column = 1;
  scr::Origin view;
  bool typed = false;
};
// A single slot, filled by EnterPreset and meaningful only until Preset ends or is aborted.
AddState gSaved;

// An existing group is left as it is, so preset values entered earlier survive.
void EnsureGroup(std::string_view path) {
  if (!hbIsGroup(gRec.db, path)) hbPutEmpty(gRec.db, Afresh(path));
}

void DropSummaries() { hbDelete(gRec.db, kp::Top(kp::kSummaryCache)); }

// Follows gRec, so during Preset it names the preset record.
std::string RecordPath() { return gRec.recordsGroup + gRec.current; }

// Validates the record; an invalid value sets the override pending.
bool RecordValid() {
  if (!gRecordRules.checkRecord || gRecordRules.checkRecord(gRec.db, RecordPath(), gRec.current))
    return true;
  // The key loop clears this flag on the next key unless that is F2, so the override menu is open
  // only to the key right after the refusal.
  gRec.overridePending = true;
  DrawModeMenu();
  return false;
}

void AddMenu();
void Abandoned();

void InstallAddHandlers() {
  ModeHandlers& h = gModeHandlers[kModeAdd];
  // Clearing the whole entry first leaves the title handler empty, so the frame falls back to the
  // standard mode title.
  h = ModeHandlers{};
  h.action = AddRecord;
  h.end = StopAdding;
  h.menu = AddMenu;
  h.abandoned = Abandoned;
}

// A new record: counted, created from the preset values, shown in Add.
void StartNewRecord() {
  uint32_t count = 0;
  // Must come before RecordPath is used below, because it resets recordsGroup to the main records.
  ShowAllRecords();
  gRec.current = CreateNewRecord(gRec.db, count);
  gRec.recordCount = count;
  gRec.mode = kModeAdd;
  InstallAddHandlers();
  DrawModeFrame();
  gRec.menuStale = true;
  // Copied preset values are checked like typed ones.
  if (gRecordRules.checkField) {
    // The names are collected first and the handle goes out of scope before any rule runs, so the
    // group is not being walked while checkField works on the record.
    std::vector<std::string> fields;
    {
      GroupHandle h;
      fpOpenGroup(gRec.db, RecordPath(), h.id());
      std::string key;
      while (hbNextKey(h, 64, key)) fields.push_back(key);
    }
    for (const std::string& f : fields) gRecordRules.checkField(gRec.db, RecordPath(), gRec.current, f);
  }
  ShowInvalidFieldCount();
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  if (gRecordRules.refreshDependents) {
    // One call with an empty field name comes first, then one call for each field present in the
    // record.
    gRecordRules.refreshDependents(gRec.db, RecordPath(), gRec.current, "");
    GroupHandle h;
    std::vector<std::string> fields;
    fpOpenGroup(gRec.db, RecordPath(), h.id());
    std::string key;
    while (hbNextKey(h, 64, key)) fields.push_back(key);
    h.Close();
    for (const std::string& f : fields)
      gRecordRules.refreshDependents(gRec.db, RecordPath(), gRec.current, f);
  }
  RedrawRecord(2, 22);
  CursorToFirstField();
  // Preset values do not count as typing: a record holding only those is dropped on Esc.
  gTyping.typed = false;
}

// The new record dropped; the previous record, else a neighbour, shown in
// Browse.
void DropAndBrowse() {
  // Copied because gRec.current is reassigned below. Until then it still holds the dropped id,
  // also while NextRecord and PreviousRecord run.
  std::string dropped = gRec.current;
  DropSummaries();
  gRec.recordCount = DropNewRecord(gRec.db, dropped);
  gRec.mode = kModeBrowse;
  if (RecordInSet(gRec.previousRecord)) {
    gRec.current = gRec.previousRecord;
  } else if (!NextRecord() && !PreviousRecord()) {
    gRec.current = kNoRecord;
  }
}

void BackToBrowse() {
  FieldEditorAbandon();
  gRec.mode = kModeBrowse;
  gRec.overridePending = false;
  // Worked out again because the wording depends on whether a found set is showing.
  gRec.blockMessage = NoRecordsMessage();
  DrawModeFrame();
  gRec.menuStale = true;
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  if (gRec.current == kNoRecord) {
    SetStatus(gRec.blockMessage);
    SetHelpTopic(3);
  }
}

void ImportFromFile() {
  if (!gRecordRules.runImport) {
    NotAvailableYet("Import from file");
    return;
  }
  FieldEditorAbandon();
  // Decides the way back as well. After a successful import, a posted record leads to a fresh one
  // in Add, while a dropped one leads to the first record in Browse. A failed import resumes Add
  // in both cases.
  bool posted = gTyping.typed && RecordHasValue(gRec.db, gRec.current);
  if (posted) {
    DropSummaries();
    PostNewRecord(gRec.db, gRec.current);
  } else {
    DropAndBrowse();
  }
  bool ok = gRecordRules.runImport();
  // Read back from the file, since the import may have changed the count.
  gRec.recordCount = ReadRecordCount(gRec.db);
  if (ok) {
    DropSummaries();
    if (posted) {
      gRec.previousRecord = gRec.current;
      StartNewRecord();
    } else {
      ShowAllRecords();
      if (!FirstRecord()) gRec.current = kNoRecord;
      BackToBrowse();
    }
    return;
  }
  if (posted) gRec.previousRecord = gRec.current;
  StartNewRecord();
}

void AddMenu() {
  FieldEditorAbandon();
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(gRec.overridePending ? kAddOverrideMenu : kAddMenu);
  scr::RestorePageMarks(marks);
  gRec.menuStale = true;
  // Import, Preset and Zoom leave the record, so they wait until the invalid value is settled; the
  // other items stay usable.
  bool blocked = gRec.overridePending && (item == 2 || item == 5 || item == 6);
  if (blocked) {
    Chime();
    SetStatus(kCorrectFirst);
    return;
  }
  switch (item) {
    case 1: ShowIndex(); break;
    case 2: ImportFromFile(); break;
    case 3: Ditto(); break;
    case 4: FillFromValidation(); break;
    case 5: EnterPreset(); break;
    case 6: Zoom(); break;
    case 7: OverrideValue(); break;
    default: break;
  }
}

// An abort while adding: the new record is posted or dropped when the file
// lets it; otherwise the next start posts it through (2)(3).
void Abandoned() {
  FieldEditorAbandon();
  std::string id = gRec.current;
  // A second abort in here ends at this catch point, so Recover can still go on to Browse.
  WithCatchPoint([&] {
    if (gTyping.typed && RecordHasValue(gRec.db, id)) PostNewRecord(gRec.db, id);
    else gRec.recordCount = DropNewRecord(gRec.db, id);
  });
}

// --- Preset ---------------------------------------------------------------

void PresetMenu();

void PresetAbandoned() {
  FieldEditorAbandon();
  WithCatchPoint([] {
    EndTracking();
    // gRec.current and gTyping.typed belong to the preset record at this point, so the decision
    // about the waiting new record uses the saved copies.
    std::string id = gSaved.current;
    if (gSaved.typed && RecordHasValue(gRec.db, id)) PostNewRecord(gRec.db, id);
    else gRec.recordCount = DropNewRecord(gRec.db, id);
  });
}

// Empties the whole preset record at once and stays in Preset.
void ClearPreset() {
  FieldEditorAbandon();
  hbPutEmpty(gRec.db, Afresh(kp::PresetRecord()));
  RedrawRecord(2, 22);
  CursorToFirstField();
}

void PresetMenu() {
  FieldEditorAbandon();
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(gRec.overridePending ? kPresetOverrideMenu : kPresetMenu);
  scr::RestorePageMarks(marks);
  gRec.menuStale = true;
  switch (item) {
    case 1: ShowIndex(); break;
    case 2: ClearPreset(); break;
    case 3: Ditto(); break;
    case 4: FillFromValidation(); break;
    case 5: UndoField(); break;
    case 6: OverrideValue(); break;
    default: break;
  }
}

}  // namespace

void EnterAdd() {
  // The message shown was set when the display was prepared, and names what is missing: fields or
  // layout items.
  if (!HasFields(gRec.db) || !LayoutHasItems()) {
    SetStatus(gRec.blockMessage);
    return;
  }
  if (!CheckMustEnter()) return;
  EnsureGroup(Comp(kp::kPreset));
  EnsureGroup(kp::PresetRecord());
  // New records are not in the sort tree: the screens stop being sorted.
  gRec.sorted = false;
  ResetSortedPaging();
  DropSummaries();
  // Taken before StartNewRecord overwrites gRec.current; it is the record DropAndBrowse tries to
  // return to.
  gRec.previousRecord = gRec.current;
  StartNewRecord();
}

void AddRecord() {
  if (!RecordValid()) return;
  if (!RecordHasValue(gRec.db, gRec.current)) {
    SetStatus("Empty records cannot be added.  To stop adding records, press Esc.");
    return;
  }
  ShowMessage("(Please wait)");
  // Puts the wait message on the screen before the posting starts.
  PresentScreen();
  DropSummaries();
  PostNewRecord(gRec.db, gRec.current);
  gRec.menuStale = true;
  gRec.previousRecord = gRec.current;
  StartNewRecord();
  // With invalid preset values in the new record, the note line is left to what StartNewRecord
  // showed about them.
  if (InvalidFieldCount() == 0) SetStatus("Record added.");
}

void StopAdding() {
  FieldEditorAbandon();
  if (gTyping.typed && RecordHasValue(gRec.db, gRec.current)) {
    // A refusal leaves the mode at Add with the record in place, so the user can correct or
    // override the value.
    if (!RecordValid()) return;
    ShowMessage("(Please wait)");
    PresentScreen();
    DropSummaries();
    // gRec.current is not changed, so Browse opens on the record just posted.
    PostNewRecord(gRec.db, gRec.current);
  } else {
    DropAndBrowse();
  }
  BackToBrowse();
}

void EnterPreset() {
  if (gRec.overridePending) {
    Chime();
    SetStatus(kCorrectFirst);
    return;
  }
  FieldEditorAbandon();
  // Must precede the changes to gRec below, or the way back to the waiting record would be lost.
  gSaved = AddState{gRec.recordSet, gRec.recordsGroup, gRec.current, gRec.line,
                    gRec.column,    scr::ViewOrigin,   gTyping.typed};
  EnsureGroup(Comp(kp::kPreset));
  EnsureGroup(kp::PresetRecord());
  // Both paths move to the preset group, so the shared editing and drawing code works on the
  // preset record without knowing about Preset.
  gRec.recordSet = gRec.recordsGroup = Comp(kp::kPreset);
  gRec.current = Comp(kp::kPresetRecordId);
  gRec.mode = kModePreset;
  ModeHandlers& h = gModeHandlers[kModePreset];
  h = ModeHandlers{};
  h.action = EndPreset;
  h.end = EndPreset;
  h.menu = PresetMenu;
  h.abandoned = PresetAbandoned;
  DrawModeFrame();
  gRec.menuStale = true;
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
  // The cursor to the start of the field it is on.
  LayoutItem item;
  int type = 0;
  if (FieldAtCursor(item, type)) gRec.column = item.column;
  // Paired with EndTracking in EndPreset and PresetAbandoned.
  BeginTracking();
  SetStatus("Type the data you want entered in each new record.  To resume Adding, press Esc.");
}

// Copies nothing into the record waiting in Add; changed presets take effect when the next record
// is created.
void EndPreset() {
  FieldEditorAbandon();
  EndTracking();
  // The invalid-field marks of the preset record are removed, and the group above them too once it
  // has no members. For example, with marks left for one other record the count is 1 and the group
  // stays.
  std::string marks = kp::InvalidFields(Comp(kp::kPresetRecordId));
  hbDelete(gRec.db, marks);
  if (CountMembers(gRec.db, kp::Top(kp::kInvalid)) == 0) hbDelete(gRec.db, kp::Top(kp::kInvalid));
  hbCommit();
  // The Add state has to be back in full before the frame and record are drawn, since both read
  // it.
  gRec.recordSet = gSaved.recordSet;
  gRec.recordsGroup = gSaved.recordsGroup;
  gRec.current = gSaved.current;
  gRec.line = gSaved.line;
  gRec.column = gSaved.column;
  scr::ViewOrigin = gSaved.view;
  gTyping.typed = gSaved.typed;
  gRec.mode = kModeAdd;
  gRec.overridePending = false;
  DrawModeFrame();
  gRec.menuStale = true;
  if (gFieldEditor.reflow) gFieldEditor.reflow();
  RedrawRecord(2, 22);
}
