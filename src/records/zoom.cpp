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
#include "rules/lookfile.h"
#include "rules/uselinks.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr size_t kPathTextWidth = 27;
constexpr const char* kNoLinks =
    "There are no lookup files defined.  To link files, first select Define.";
constexpr const char* kNoMatch =
    "No records match.  Now browsing All records.  To return, press Esc.";

// The record the lookups start from: the record typed into or shown.
std::string CurrentRecordPath(RecordScreens& rs) {
  if (rs.mode == kModePreset) return kp::PresetRecord();
  if (rs.current.empty() || rs.current == kNoRecord) return {};
  return rs.recordsGroup + rs.current;
}

// "»" and the name appended; the front cut to "..." beyond 27 characters.
std::string ExtendPathText(std::string text, const std::string& name) {
  text += '\xAF';
  text += name;
  if (text.size() > kPathTextWidth) {
    if (text.compare(0, 3, "...") == 0) text.erase(0, 3);
    text = "..." + text.substr(text.size() - (kPathTextWidth - 3));
  }
  return text;
}

// The link to zoom through; false when there is none or the user cancelled.
bool ChooseZoomLink(RecordScreens& rs, std::string& path) {
  LayoutItem item;
  int type = 0;
  bool onItem = FieldAtCursor(rs, item, type);
  if (onItem && item.IsLinked()) {
    path = item.link;
    return true;
  }
  std::vector<std::string> ids;
  if (onItem && !item.FieldId().empty()) ids = LinksTriggeredBy(rs.db, item.FieldId());
  if (ids.empty())
    for (const LinkDef& link : ListLinks(rs.db)) ids.push_back(link.id);
  if (ids.empty()) {
    Chime();
    SetStatus(rs, kNoLinks);
    return false;
  }
  if (ids.size() == 1) {
    path = ids.front();
    return true;
  }
  std::string chosen;
  rs.menuStale = true;
  if (!ChooseLink(rs.db, ids, chosen)) return false;
  path = chosen;
  return true;
}

void EnsureGroup(Handle db, const std::string& path) {
  if (!hbExists(db, path)) hbPutEmpty(db, Afresh(path));
}

}  // namespace

void LookupInto(RecordScreens& rs) {
  std::string path;
  if (!ChooseZoomLink(rs, path)) return;
  ClearMatchCache();
  Handle file = 0;
  std::vector<std::string> matches;
  if (!AllMatches(rs.db, CurrentRecordPath(rs), path, file, matches) || file == 0) return;
  // A file already shown further down the stack keeps its saved state.
  if (file == kDbHandle || file == rs.db) return;
  for (const ZoomLevel& s : rs.zoom.stack)
    if (s.screens.db == file || s.zoomed == file) return;
  Handle shown = file;
  std::string readOnly;
  if (!BeginZoom(file, shown, readOnly)) {
    Chime();
    SetStatus(rs, readOnly);
    return;
  }
  std::vector<std::string> links = SplitLinkPath(path);
  std::string name;
  {
    Handle from = rs.db;
    for (const std::string& id : links) {
      LinkDef link;
      if (!ReadLink(from, id, link)) break;
      name = link.name;
      Handle next = 0;
      if (!ReachLinkedFile(from, id, next)) break;
      from = next;
    }
  }

  // The whole state of the file zoomed from, with the sort position of the
  // record shown; the stack stays with the object shown.
  const std::string cursor = SaveSortedPosition(rs);
  ZoomLevel level{rs, scr::ViewOrigin, cursor, file, shown, readOnly};
  level.screens.zoom.stack.clear();
  ZoomTrail trail = std::move(rs.zoom);
  trail.stack.push_back(std::move(level));
  file = shown;
  trail.pathText = ExtendPathText(trail.pathText, name);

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

  RecordScreens fresh;
  fresh.db = file;
  fresh.current = kNoRecord;
  fresh.previousRecord = kNoRecord;
  fresh.recordsGroup = records;
  fresh.showingFound = !matches.empty();
  fresh.recordSet = fresh.showingFound ? found : records;
  fresh.foundCount = static_cast<uint32_t>(matches.size());
  fresh.recordCount = ReadRecordCount(file);
  fresh.layoutId = CurrentLayoutId(file);
  fresh.mode = kModeBrowse;
  fresh.values = rs.values;
  fresh.zoom = std::move(trail);
  rs = std::move(fresh);
  scr::ViewOrigin = {0, 0};
  if (!FirstRecord(rs)) rs.current = kNoRecord;
  PrepareDisplay(rs);
  SetStatusPath(rs.zoom.pathText);
  StatusText();
  if (!readOnly.empty()) SetStatus(rs, readOnly);
  else if (matches.empty()) SetStatus(rs, kNoMatch);
}

void ReturnToBase(RecordScreens& rs) {
  if (rs.zoom.stack.empty()) return;
  ZoomTrail trail = std::move(rs.zoom);
  ZoomLevel s = std::move(trail.stack.back());
  trail.stack.pop_back();
  ClearMatchCache();
  EndZoom(s.zoomed, s.shown);
  rs = std::move(s.screens);
  // The path text the copy kept is the one before this Zoom.
  trail.pathText = rs.zoom.pathText;
  rs.zoom = std::move(trail);
  rs.lastKey = key::None;
  rs.pending.clear();
  rs.overridePending = false;
  scr::ViewOrigin = s.origin;
  if (!rs.sorted) {
    hbDelete(rs.db, kp::SortTree());
  } else if (!RestoreSortedPosition(rs, s.cursor)) {
    rs.sorted = false;
  }
  const RecordMode mode = rs.mode;
  const int line = rs.line, column = rs.column;
  if (mode == kModeModify) rs.mode = kModeBrowse;
  PrepareDisplay(rs);
  rs.line = line;
  rs.column = column;
  if (mode == kModeModify) EnterModify(rs);
  SetStatusPath(rs.zoom.pathText);
  StatusText();
  MoveView(rs, rs.line, rs.column);
}

bool Zoomed(RecordScreens& rs) { return !rs.zoom.stack.empty(); }

bool ZoomRefusesChanges(RecordScreens& rs) {
  if (rs.zoom.stack.empty() || rs.zoom.stack.back().readOnly.empty()) return false;
  Chime();
  SetStatus(rs, rs.zoom.stack.back().readOnly);
  return true;
}

void ResetZoom(RecordScreens& rs) {
  rs.zoom = ZoomTrail{};
  SetStatusPath({});
}
