// Zoom into a lookup file and the return from it.
#include "records/zoom.h"

#include <algorithm>
#include <vector>

#include "output/forms.h"
#include "output/layoutset.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/modify.h"
#include "records/navform.h"
#include "records/navrecs.h"
#include "records/sortpage.h"
#include "rules/linkchoice.h"
#include "rules/linksubs.h"
#include "rules/uselinks.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Lets the user step from the file shown into a linked lookup file and back again. LookupInto
// finds the link and its matching records, pushes the whole browse state onto gStack, and then
// builds a new state in gRec for the lookup file. ReturnToBase pops that state and redraws from
// it, so nested zooms unwind in reverse order. gPathText grows with each Zoom and is put back from
// the saved entry. ResetZoom empties both without restoring anything.
constexpr size_t kPathTextWidth = 27;
constexpr const char* kNoLinks =
    "There are no lookup files defined.  To link files, first select Define.";
constexpr const char* kNoMatch =
    "No records match.  Now browsing All records.  To return, press Esc.";

// What one Zoom must put back. The cursor text belongs to the file in rec.db, so it has to be
// restored while that file is current again.
struct SavedBrowse {
  RecordScreenState rec;
  TypingState typing;
  scr::Origin origin;
  std::string cursor;    // SaveSortedPosition of the record shown
  std::string pathText;  // the lookup path text before this Zoom
};

std::vector<SavedBrowse> gStack;
std::string gPathText;

// The record the lookups start from: the record typed into or shown.
std::string CurrentRecordPath() {
  // In Preset the values typed are kept in the preset record, not under recordsGroup. An empty
  // result means there is no record to match from.
  if (gRec.mode == kModePreset) return kp::PresetRecord();
  if (gRec.current.empty() || gRec.current == kNoRecord) return {};
  return gRec.recordsGroup + gRec.current;
}

// "»" and the name appended; the front cut to "..." beyond 27 characters.
std::string ExtendPathText(std::string text, const std::string& name) {
  text += '\xAF';
  text += name;
  if (text.size() > kPathTextWidth) {
    if (text.compare(0, 3, "...") == 0) text.erase(0, 3);
    // Keeps the last 24 characters behind the dots: a 30-character text loses its first 6 and
    // comes out 27 long, so the newest name stays visible.
    text = "..." + text.substr(text.size() - (kPathTextWidth - 3));
  }
  return text;
}

// The link to zoom through; false when there is none or the user cancelled.
bool ChooseZoomLink(std::string& path) {
  LayoutItem item;
  int type = 0;
  bool onItem = FieldAtCursor(item, type);
  if (onItem && item.IsLinked()) {
    path = item.link;
    return true;
  }
  std::vector<std::string> ids;
  if (onItem && !item.FieldId().empty()) ids = LinksTriggeredBy(gRec.db, item.FieldId());
  // A field that triggers no link falls back to the whole list of links, as does a cursor that is
  // on no item.
  if (ids.empty())
    for (const LinkDef& link : ListLinks(gRec.db)) ids.push_back(link.id);
  if (ids.empty()) {
    Chime();
    SetStatus(kNoLinks);
    return false;
  }
  if (ids.size() == 1) {
    path = ids.front();
    return true;
  }
  std::string chosen;
  gRec.menuStale = true;
  if (!ChooseLink(gRec.db, ids, chosen)) return false;
  path = chosen;
  return true;
}

// Creates the group only when it is absent, so records already in the file are left alone.
void EnsureGroup(Handle db, const std::string& path) {
  if (!hbExists(db, path)) hbPutEmpty(db, Afresh(path));
}

}  // namespace

void LookupInto() {
  std::string path;
  if (!ChooseZoomLink(path)) return;
  ClearMatchCache();
  Handle file = 0;
  std::vector<std::string> matches;
  if (!AllMatches(gRec.db, CurrentRecordPath(), path, file, matches) || file == 0) return;
  // A file already shown further down the stack keeps its saved state.
  if (file == kDbHandle || file == gRec.db) return;
  for (const SavedBrowse& s : gStack)
    if (s.rec.db == file) return;
  // A link path may pass through several files. Each link ID is read in the file the previous link
  // reached, so name ends as that of the last link read.
  std::vector<std::string> links = SplitLinkPath(path);
  std::string name;
  {
    Handle from = gRec.db;
    for (const std::string& id : links) {
      LinkDef link;
      if (!ReadLink(from, id, link)) break;
      name = link.name;
      Handle next = 0;
      if (!ReachLinkedFile(from, id, next)) break;
      from = next;
    }
  }

  // Everything is saved before gRec is replaced, because SaveSortedPosition works from
  // gRec.current.
  SavedBrowse saved;
  saved.rec = gRec;
  saved.typing = gTyping;
  saved.origin = scr::ViewOrigin;
  saved.cursor = SaveSortedPosition();
  saved.pathText = gPathText;
  gStack.push_back(saved);
  gPathText = ExtendPathText(gPathText, name);

  // The lookup file becomes the file shown: unsorted, its matching records
  // as the found set.
  hbDelete(file, kp::SortTree());
  hbDelete(file, kp::SummaryCache());
  EnsureLinkGroups(file);
  const std::string records = kp::Top(kp::kRecords);
  const std::string found = kp::Top(kp::kFoundSet);
  EnsureGroup(file, records);
  hbPutEmpty(file, Afresh(found));
  for (const std::string& id : matches) hbPutEmpty(file, found + id);
  hbPutEmpty(file, Afresh(kp::SortTree()));

  RecordScreenState fresh;
  fresh.db = file;
  fresh.current = kNoRecord;
  fresh.previousRecord = kNoRecord;
  fresh.recordsGroup = records;
  // With no match the found set stays empty and the record set is the whole records group; with
  // matches it is the found set just filled.
  fresh.showingFound = !matches.empty();
  fresh.recordSet = fresh.showingFound ? found : records;
  fresh.foundCount = static_cast<uint32_t>(matches.size());
  fresh.recordCount = ReadRecordCount(file);
  fresh.layoutId = CurrentLayoutId(file);
  fresh.mode = kModeBrowse;
  gRec = fresh;
  gTyping = TypingState{};
  scr::ViewOrigin = {0, 0};
  // FirstRecord works on gRec, so the new state must already be in place.
  if (!FirstRecord()) gRec.current = kNoRecord;
  PrepareDisplay();
  StatusText();
  if (matches.empty()) SetStatus(kNoMatch);
}

void ReturnToBase() {
  if (gStack.empty()) return;
  SavedBrowse s = gStack.back();
  gStack.pop_back();
  ClearMatchCache();
  gRec = s.rec;
  gRec.lastKey = key::None;
  gRec.pending.clear();
  gRec.overridePending = false;
  gTyping = s.typing;
  gPathText = s.pathText;
  scr::ViewOrigin = s.origin;
  // gRec is the saved state by now, so these calls act on the file returned to. When the saved
  // place is gone from the tree, browsing goes on unsorted.
  if (!gRec.sorted) {
    hbDelete(gRec.db, kp::SortTree());
  } else if (!RestoreSortedPosition(s.cursor)) {
    gRec.sorted = false;
  }
  const RecordMode mode = gRec.mode;
  const int line = gRec.line, column = gRec.column;
  // Modify is drawn as Browse first and entered again through EnterModify, after the saved line
  // and column are back in gRec.
  if (mode == kModeModify) gRec.mode = kModeBrowse;
  PrepareDisplay();
  gRec.line = line;
  gRec.column = column;
  if (mode == kModeModify) EnterModify();
  StatusText();
  MoveView(gRec.line, gRec.column);
}

bool Zoomed() { return !gStack.empty(); }

std::string LookupPathText() { return gPathText; }

void ResetZoom() {
  gStack.clear();
  gPathText.clear();
}
