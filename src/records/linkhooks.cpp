// Links on the record screens, and the link services of the lower layers.
#include "records/linkhooks.h"

#include <memory>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "dictionary/summary.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/calchooks.h"
#include "records/famrsubs.h"
#include "records/navform.h"
#include "records/zoom.h"
#include "rules/linksubs.h"
#include "rules/lookfile.h"
#include "rules/trigger.h"
#include "rules/uselinks.h"
#include "shell/messages.h"
#include "storage/keypath.h"

namespace {

constexpr const char* kNoMatch = "No records match.";
constexpr const char* kMultipleMatch =
    "Multiple records match.  Data from the first matching record is used.";

std::string ShownRecordPath(RecordScreens& rs) {
  if (rs.mode == kModePreset) return kp::PresetRecord();
  if (rs.current.empty() || rs.current == kNoRecord) return {};
  return rs.recordsGroup + rs.current;
}

}  // namespace

bool ItemLinkedValue(RecordScreens& rs, std::string_view linkRef, std::string_view fieldId,
                     std::string& text, int& fieldType) {
  MatchResult r;
  bool found = LinkedFieldValue(rs.db, ShownRecordPath(rs), linkRef, fieldId, text, fieldType, &r);
  if (r.file != 0 && fieldType == Code(FieldType::Summary)) {
    // A summary of the lookup file covers all of its matching records. Its
    // wait message takes the menu line, which is drawn again before the
    // next key.
    rs.menuStale = true;
    SummaryScope scope;
    scope.recordSet = rs.recordSet;
    scope.recordsGroup = rs.recordsGroup;
    ShownRecordGroups groups(rs);
    scope.groups = &groups;
    if (!SummaryValue(rs.db, fieldId, linkRef, scope, text)) text = "?";
    found = !text.empty();
  }
  // Outside Browse the user hears why an item shows nothing or whose data
  // it shows; a missing trigger value made no search and says nothing.
  if (rs.mode != kModeBrowse && r.file != 0 && !r.noSearch) {
    if (r.record.empty()) ShowNote(kNoMatch);
    else if (r.more) ShowNote(kMultipleMatch);
  }
  return found;
}

void RefreshDependents(RecordScreens& rs, Handle db, std::string_view, std::string_view,
                       std::string_view fieldId) {
  ClearMatchCache();
  if (fieldId.empty() || rs.layoutId.empty()) return;
  LayoutRef lay{db, rs.layoutId};
  for (const std::string& key : ItemsToRefresh(db, fieldId)) {
    int line = 0, column = 0;
    LayoutItem item;
    if (!ParseItemKey(key, line, column)) continue;
    if (ItemAt(lay, line, column, &item) != ItemHit::Inside) continue;
    if (item.line != line || item.column != column) continue;
    RedrawItem(rs, item);
  }
}

bool LinkedIndex(RecordScreens& rs, std::string_view linkPath, std::string_view fieldId,
                 Handle& file, int& fieldType) {
  if (!ReachLinkedFile(rs.db, linkPath, file)) return false;
  FieldInfo info;
  if (!ReadLookupField(file, fieldId, info)) return false;
  fieldType = info.type;
  return true;
}

bool LinkedRecordsOfShown(RecordScreens& rs, std::string_view linkPath, Handle& file,
                          RecordWalk& walk) {
  auto ids = std::make_shared<std::vector<std::string>>();
  if (!AllMatches(rs.db, ShownRecordPath(rs), linkPath, file, *ids) || file == 0) return false;
  auto next = std::make_shared<size_t>(0);
  walk = [ids, next](std::string& recordId) {
    if (*next >= ids->size()) return false;
    recordId = (*ids)[(*next)++];
    return true;
  };
  return true;
}
