// Add mode, Preset and the Add and Preset menus.
#include "records/add.h"

#include "dictionary/fields.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/fldedit.h"
#include "records/importer.h"
#include "records/linkhooks.h"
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
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Runs the typing of new records and of the preset values they start from, as modes of one shared
// RecordScreens. EnterAdd notes the record being browsed, and StartNewRecord then creates the next
// one in the file before anything is typed. The handlers placed in rs.modes bring F10, Esc and the
// menu key back here, where the record is posted or dropped depending on rs.typing.typed and on
// whether it holds a value. EnterPreset saves the place in Add in rs.preset and points the same
// screens at the preset record, and EndPreset restores it.
constexpr int kAddMenu = 7, kAddOverrideMenu = 8;
constexpr int kPresetMenu = 47, kPresetOverrideMenu = 48;
const char* const kCorrectFirst = "Correct or Override the invalid value first.";

// Not owned. While it is null, ImportFromFile only reports that importing is not available.
RecordImporter* gImporter = nullptr;

// An existing group is left alone, so preset values typed earlier survive another EnterAdd or
// EnterPreset.
void EnsureGroup(RecordScreens& rs, std::string_view path) {
  if (!hbIsGroup(rs.db, path)) hbPutEmpty(rs.db, Afresh(path));
}

// Cached summaries no longer fit once a record is posted or dropped, so those paths clear them
// first.
void DropSummaries(RecordScreens& rs) { hbDelete(rs.db, kp::Top(kp::kSummaryCache)); }

std::string RecordPath(RecordScreens& rs) { return rs.recordsGroup + rs.current; }

// Validates the record; an invalid value sets the override pending.
bool RecordValid(RecordScreens& rs) {
  if (CheckWholeRecord(rs, rs.db, RecordPath(rs), rs.current)) return true;
  // While this is set, F2 opens the menu that offers OverrideValue. The key loop clears it on any
  // other key read from the keyboard.
  rs.overridePending = true;
  DrawModeMenu(rs);
  return false;
}

void AddMenu(RecordScreens& rs);
void Abandoned(RecordScreens& rs);

void InstallAddHandlers(RecordScreens& rs) {
  ModeHandlers& h = rs.modes[kModeAdd];
  // Starts from empty handlers, so that nothing set for this mode earlier remains.
  h = ModeHandlers{};
  h.action = AddRecord;
  h.end = StopAdding;
  h.menu = AddMenu;
  h.abandoned = Abandoned;
}

// A new record: counted, created from the preset values, shown in Add.
void StartNewRecord(RecordScreens& rs) {
  uint32_t count = 0;
  // Must come before the first RecordPath call, which builds on the recordsGroup set here.
  ShowAllRecords(rs);
  rs.current = CreateNewRecord(rs.db, count);
  rs.recordCount = count;
  rs.mode = kModeAdd;
  InstallAddHandlers(rs);
  DrawModeFrame(rs);
  rs.menuStale = true;
  // Copied preset values are checked like typed ones.
  {
    // The names are collected first and the group handle is gone before the checks run, so no
    // check works on a record that is still being walked.
    std::vector<std::string> fields;
    {
      GroupHandle h;
      fpOpenGroup(rs.db, RecordPath(rs), h.id());
      std::string key;
      while (hbNextKey(h, 64, key)) fields.push_back(key);
    }
    for (const std::string& f : fields) CheckLeftField(rs, rs.db, RecordPath(rs), rs.current, f);
  }
  ShowInvalidFieldCount(rs);
  ReflowText(rs);
  {
    RefreshDependents(rs, rs.db, RecordPath(rs), rs.current, "");
    GroupHandle h;
    std::vector<std::string> fields;
    fpOpenGroup(rs.db, RecordPath(rs), h.id());
    std::string key;
    while (hbNextKey(h, 64, key)) fields.push_back(key);
    h.Close();
    // Values copied from the preset were never typed, so their dependents are refreshed here. The
    // names are read anew, to match what the record holds after the checks and the first refresh.
    for (const std::string& f : fields) RefreshDependents(rs, rs.db, RecordPath(rs), rs.current, f);
  }
  RedrawRecord(rs, 2, 22);
  CursorToFirstField(rs);
  // Preset values alone make RecordHasValue true, so this flag is what lets Esc drop a record
  // nobody typed into.
  rs.typing.typed = false;
}

// The new record dropped; the previous record, else a neighbour, shown in
// Browse.
void DropAndBrowse(RecordScreens& rs) {
  std::string dropped = rs.current;
  DropSummaries(rs);
  rs.recordCount = DropNewRecord(rs.db, dropped);
  rs.mode = kModeBrowse;
  // rs.current still holds the dropped id here, so NextRecord and PreviousRecord look for a
  // neighbour from its place.
  if (RecordInSet(rs, rs.previousRecord)) {
    rs.current = rs.previousRecord;
  } else if (!NextRecord(rs) && !PreviousRecord(rs)) {
    rs.current = kNoRecord;
  }
}

void BackToBrowse(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  rs.mode = kModeBrowse;
  rs.overridePending = false;
  rs.blockMessage = NoRecordsMessage(rs);
  DrawModeFrame(rs);
  rs.menuStale = true;
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  // Comes after the drawing, because DrawModeFrame sets the general Browse help topic, which topic
  // 3 must replace.
  if (rs.current == kNoRecord) {
    SetStatus(rs, rs.blockMessage);
    SetHelpTopic(3);
  }
}

// The import itself: the record typed into is posted first, the records
// imported are counted afterwards.
void ImportAfterPosting(RecordScreens& rs, RecordImporter& importer) {
  FieldEditorAbandon(rs);
  // Remembered because it also decides where a successful import leads: on to another new record
  // if one was posted, otherwise to Browse at the first record. A failed import resumes Add either
  // way.
  bool posted = rs.typing.typed && RecordHasValue(rs.db, rs.current);
  if (posted) {
    DropSummaries(rs);
    PostNewRecord(rs.db, rs.current);
  } else {
    DropAndBrowse(rs);
  }
  bool ok = importer.RunImportScreen(rs);
  // Read back from the file, since the import changes the number of records without going through
  // rs.recordCount.
  rs.recordCount = ReadRecordCount(rs.db);
  if (ok) {
    DropSummaries(rs);
    if (posted) {
      rs.previousRecord = rs.current;
      StartNewRecord(rs);
    } else {
      ShowAllRecords(rs);
      if (!FirstRecord(rs)) rs.current = kNoRecord;
      BackToBrowse(rs);
    }
    return;
  }
  if (posted) rs.previousRecord = rs.current;
  StartNewRecord(rs);
}

void ImportFromFile(RecordScreens& rs) {
  RecordImporter* importer = GetRecordImporter();
  if (!importer) {
    NotAvailableYet(rs, "Import from file");
    return;
  }
  ImportAfterPosting(rs, *importer);
}

void AddMenu(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(rs.overridePending ? kAddOverrideMenu : kAddMenu);
  scr::RestorePageMarks(marks);
  rs.menuStale = true;
  // Import, Preset and Zoom are refused while an invalid value is pending. The other items stay
  // open, among them OverrideValue, which settles it.
  bool blocked = rs.overridePending && (item == 2 || item == 5 || item == 6);
  if (blocked) {
    Chime();
    SetStatus(rs, kCorrectFirst);
    return;
  }
  switch (item) {
    case 1: ShowIndex(rs); break;
    case 2: ImportFromFile(rs); break;
    case 3: Ditto(rs); break;
    case 4: FillFromValidation(rs); break;
    case 5: EnterPreset(rs); break;
    case 6: Zoom(rs); break;
    case 7: OverrideValue(rs); break;
    default: break;
  }
}

// An abort while adding: the new record is posted or dropped when the file
// lets it; otherwise the next start posts it through (2)(3).
void Abandoned(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  std::string id = rs.current;
  // A second abort in here stops at this catch point, so that the recovery that called the handler
  // can go on to show the records.
  WithCatchPoint([&] {
    if (rs.typing.typed && RecordHasValue(rs.db, id)) PostNewRecord(rs.db, id);
    else rs.recordCount = DropNewRecord(rs.db, id);
  });
}

}  // namespace

void SetRecordImporter(RecordImporter* importer) { gImporter = importer; }
RecordImporter* GetRecordImporter() { return gImporter; }

namespace {

// --- Preset ---------------------------------------------------------------

void PresetMenu(RecordScreens& rs);

void PresetAbandoned(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  WithCatchPoint([&] {
    EndTracking(rs);
    // In Preset rs.current names the preset record. The record being added, and whether it was
    // typed into, are found only in rs.preset.
    std::string id = rs.preset.current;
    if (rs.preset.typed && RecordHasValue(rs.db, id)) PostNewRecord(rs.db, id);
    else rs.recordCount = DropNewRecord(rs.db, id);
  });
}

void ClearPreset(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  // Emptied and not deleted, because the screen goes on showing this group and typing into it.
  hbPutEmpty(rs.db, Afresh(kp::PresetRecord()));
  RedrawRecord(rs, 2, 22);
  CursorToFirstField(rs);
}

void PresetMenu(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  scr::PageMarks marks = scr::SavePageMarks();
  int item = Menu(rs.overridePending ? kPresetOverrideMenu : kPresetMenu);
  scr::RestorePageMarks(marks);
  rs.menuStale = true;
  switch (item) {
    case 1: ShowIndex(rs); break;
    case 2: ClearPreset(rs); break;
    case 3: Ditto(rs); break;
    case 4: FillFromValidation(rs); break;
    case 5: UndoField(rs); break;
    case 6: OverrideValue(rs); break;
    default: break;
  }
}

}  // namespace

void EnterAdd(RecordScreens& rs) {
  // Without fields or layout items there is nothing to type into, and the block message says which
  // is lacking.
  if (!HasFields(rs.db) || !LayoutHasItems(rs)) {
    SetStatus(rs, rs.blockMessage);
    return;
  }
  if (!CheckMustEnter(rs)) return;
  EnsureGroup(rs, Comp(kp::kPreset));
  EnsureGroup(rs, kp::PresetRecord());
  // New records are not in the sort tree: the screens stop being sorted.
  rs.sorted = false;
  ResetSortedPaging(rs);
  DropSummaries(rs);
  // Must precede StartNewRecord, which overwrites rs.current; DropAndBrowse goes back to this
  // record.
  rs.previousRecord = rs.current;
  StartNewRecord(rs);
}

void AddRecord(RecordScreens& rs) {
  if (!RecordValid(rs)) return;
  if (!RecordHasValue(rs.db, rs.current)) {
    SetStatus(rs, "Empty records cannot be added.  To stop adding records, press Esc.");
    return;
  }
  ShowMessage("(Please wait)");
  PresentScreen();
  DropSummaries(rs);
  PostNewRecord(rs.db, rs.current);
  rs.menuStale = true;
  rs.previousRecord = rs.current;
  StartNewRecord(rs);
  // Left out when a preset value in the new record is invalid, so that the count StartNewRecord
  // has shown stays visible.
  if (InvalidFieldCount(rs) == 0) SetStatus(rs, "Record added.");
}

void StopAdding(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  // Both tests are needed: a record typed into and then emptied is dropped, and so is one holding
  // only preset values. A posted record stays current, so Browse opens on it.
  if (rs.typing.typed && RecordHasValue(rs.db, rs.current)) {
    // An invalid value keeps Add open, with the override pending.
    if (!RecordValid(rs)) return;
    ShowMessage("(Please wait)");
    PresentScreen();
    DropSummaries(rs);
    PostNewRecord(rs.db, rs.current);
  } else {
    DropAndBrowse(rs);
  }
  BackToBrowse(rs);
}

void EnterPreset(RecordScreens& rs) {
  if (rs.overridePending) {
    Chime();
    SetStatus(rs, kCorrectFirst);
    return;
  }
  FieldEditorAbandon(rs);
  // Taken before the assignments below overwrite these fields. The typed flag is included because
  // editing the preset uses the same typing state.
  rs.preset = PresetEntry{rs.recordSet, rs.recordsGroup, rs.current,     rs.line,
                          rs.column,    scr::ViewOrigin, rs.typing.typed};
  EnsureGroup(rs, Comp(kp::kPreset));
  EnsureGroup(rs, kp::PresetRecord());
  // With both pointing at the preset group, RecordPath and the shared editing functions reach the
  // preset record without a special case.
  rs.recordSet = rs.recordsGroup = Comp(kp::kPreset);
  rs.current = Comp(kp::kPresetRecordId);
  rs.mode = kModePreset;
  ModeHandlers& h = rs.modes[kModePreset];
  h = ModeHandlers{};
  h.action = EndPreset;
  h.end = EndPreset;
  h.menu = PresetMenu;
  h.abandoned = PresetAbandoned;
  DrawModeFrame(rs);
  rs.menuStale = true;
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
  // The cursor to the start of the field it is on.
  LayoutItem item;
  int type = 0;
  // Only the column moves; the line stays as it was in Add.
  if (FieldAtCursor(rs, item, type)) rs.column = item.column;
  BeginTracking(rs);
  SetStatus(rs, "Type the data you want entered in each new record.  To resume Adding, press Esc.");
}

// The record in progress does not receive the changed preset values; they apply from the next
// StartNewRecord.
void EndPreset(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  EndTracking(rs);
  // Invalid marks made in Preset are filed under the preset record's id and go with the mode. The
  // group above them is deleted only when no other record has marks in it.
  std::string marks = kp::InvalidFields(Comp(kp::kPresetRecordId));
  hbDelete(rs.db, marks);
  if (CountMembers(rs.db, kp::Top(kp::kInvalid)) == 0) hbDelete(rs.db, kp::Top(kp::kInvalid));
  hbCommit();
  rs.recordSet = rs.preset.recordSet;
  rs.recordsGroup = rs.preset.recordsGroup;
  rs.current = rs.preset.current;
  rs.line = rs.preset.line;
  rs.column = rs.preset.column;
  scr::ViewOrigin = rs.preset.view;
  // Brings back the answer for the record being added, so that one typed into before Preset is
  // still kept on Esc.
  rs.typing.typed = rs.preset.typed;
  rs.mode = kModeAdd;
  rs.overridePending = false;
  DrawModeFrame(rs);
  rs.menuStale = true;
  ReflowText(rs);
  RedrawRecord(rs, 2, 22);
}
