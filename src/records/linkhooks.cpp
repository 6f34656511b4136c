// The link hooks of the lower layers.
#include "records/linkhooks.h"

#include <memory>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "dictionary/formula.h"
#include "dictionary/recalc.h"
#include "dictionary/summary.h"
#include "dictionary/linkhook.h"
#include "dictionary/pickfld.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/findeval.h"
#include "records/navform.h"
#include "records/zoom.h"
#include "rules/deflinks.h"
#include "rules/linkchoice.h"
#include "rules/linksubs.h"
#include "rules/lookfile.h"
#include "rules/trigger.h"
#include "rules/uselinks.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "storage/dbsubs.h"
#include "storage/keypath.h"

namespace {

// Implements the callbacks through which lower layers reach linked files; InstallLinkHooks stores
// them in the global hook tables. Callbacks that need the record on screen take it from gRec, the
// screens' shared state, through ShownRecordPath, while the sort and formula lookups are handed a
// record by their caller. Changed field values and renamed links also arrive here: the first drops
// cached matches and redraws items, the second rewrites formula texts.
constexpr const char* kNoMatch = "No records match.";
constexpr const char* kMultipleMatch =
    "Multiple records match.  Data from the first matching record is used.";

// In preset mode the preset record is used whatever gRec.current holds. An empty path means that
// no record is shown; the callers here pass it on untested.
std::string ShownRecordPath() {
  if (gRec.mode == kModePreset) return kp::PresetRecord();
  if (gRec.current.empty() || gRec.current == kNoRecord) return {};
  return gRec.recordsGroup + gRec.current;
}

int EvaluateExact(Handle requests, Handle db, Handle target) {
  return EvaluateRequests(requests, MatchMode::Exact, db, target);
}

bool ItemLinkedValue(std::string_view linkRef, std::string_view fieldId, std::string& text,
                     int& fieldType) {
  MatchResult r;
  bool found = LinkedFieldValue(gRec.db, ShownRecordPath(), linkRef, fieldId, text, fieldType, &r);
  if (r.file != 0 && fieldType == Code(FieldType::Summary)) {
    // A summary of the lookup file covers all of its matching records. Its
    // wait message takes the menu line, which is drawn again before the
    // next key.
    gRec.menuStale = true;
    SummaryScope scope;
    scope.recordSet = gRec.recordSet;
    scope.recordsGroup = gRec.recordsGroup;
    // The summary replaces the text of the first match. A failed one leaves "?", which is not
    // empty, so found becomes true and the item shows the question mark; only an empty summary
    // counts as no value.
    if (!SummaryValue(gRec.db, fieldId, linkRef, scope, text)) text = "?";
    found = !text.empty();
  }
  // Outside Browse the user hears why an item shows nothing or whose data
  // it shows; a missing trigger value made no search and says nothing.
  if (gRec.mode != kModeBrowse && r.file != 0 && !r.noSearch) {
    if (r.record.empty()) ShowNote(kNoMatch);
    else if (r.more) ShowNote(kMultipleMatch);
  }
  return found;
}

bool ChooseAnyLink(Handle file, std::string& linkId) {
  std::vector<std::string> ids;
  for (const LinkDef& link : ListLinks(file)) ids.push_back(link.id);
  return ChooseLink(file, ids, linkId);
}

bool OpenPath(std::string_view linkPath, Handle& file, std::string& display) {
  if (!ReachLinkedFile(kDbHandle, linkPath, file)) return false;
  display = LinkPathText(kDbHandle, linkPath);
  return true;
}

void ClosePath(Handle) {}  // lookup files stay open with the base file

void RefreshDependents(Handle db, std::string_view, std::string_view, std::string_view fieldId) {
  // Cleared ahead of the early return, so a call without a field or a layout still drops matches
  // made with the old values.
  ClearMatchCache();
  if (fieldId.empty() || gRec.layoutId.empty()) return;
  LayoutRef lay{db, gRec.layoutId};
  for (const std::string& key : ItemsToRefresh(db, fieldId)) {
    int line = 0, column = 0;
    LayoutItem item;
    if (!ParseItemKey(key, line, column)) continue;
    if (ItemAt(lay, line, column, &item) != ItemHit::Inside) continue;
    // ItemAt also hits an item that merely covers the position. A key for column 10 that lands in
    // an item starting at column 8 is skipped; only an exact start is redrawn.
    if (item.line != line || item.column != column) continue;
    RedrawItem(item);
  }
}

bool LinkedIndex(std::string_view linkPath, std::string_view fieldId, Handle& file,
                 int& fieldType) {
  if (!ReachLinkedFile(gRec.db, linkPath, file)) return false;
  FieldInfo info;
  // The linked file has been reached by now, so a false result here can leave file filled in; go
  // by the result, not by the handle.
  if (!ReadField(file, fieldId, info)) return false;
  fieldType = info.type;
  return true;
}

bool SortLinkedValue(Handle db, std::string_view linkRef, std::string_view recordId,
                     std::string_view fieldId, std::string& text, int& fieldType) {
  // The path is built from the record being sorted, not from the record shown, so gRec.current
  // plays no part.
  return LinkedFieldValue(db, kp::Record(recordId), linkRef, fieldId, text, fieldType);
}

bool LinkedRecords(std::string_view linkPath, Handle& file, RecordWalk& walk) {
  // The list and the position are shared because walk goes on after this function returns. Copies
  // of walk advance one common position.
  auto ids = std::make_shared<std::vector<std::string>>();
  if (!AllMatches(gRec.db, ShownRecordPath(), linkPath, file, *ids) || file == 0) return false;
  auto next = std::make_shared<size_t>(0);
  walk = [ids, next](std::string& recordId) {
    // With three matches, three calls hand out entries 0, 1 and 2; the fourth returns false and
    // leaves recordId as it was.
    if (*next >= ids->size()) return false;
    recordId = (*ids)[(*next)++];
    return true;
  };
  return true;
}

bool FormulaFindLink(Handle file, std::string_view name, std::string& linkId, Handle& lookup) {
  if (!ResolveLinkName(file, name, linkId)) return false;
  LinkDef link;
  // The link is read first because its name is what opens the lookup file. A link that leads back
  // to the file itself or to kDbHandle is refused, though linkId and lookup are already set by
  // then.
  return ReadLink(file, linkId, link) && OpenLookupFile(link.name, LookupAsk::Correct, lookup) &&
         lookup != file && lookup != kDbHandle;
}

bool FormulaLookupValue(Handle db, std::string_view recordPath, std::string_view linkPath,
                        std::string_view fieldId, std::string& text) {
  int type = 0;
  return LinkedFieldValue(db, recordPath, linkPath, fieldId, text, type);
}

std::vector<std::string> TriggerFields(Handle db, std::string_view linkId) {
  std::vector<std::string> out;
  LinkDef link;
  // A link that cannot be read gives an empty list, the same as one without pairs. Triggers keep
  // the order of the pairs, and one used in two pairs appears twice.
  if (ReadLink(db, linkId, link))
    for (const LinkPair& p : link.pairs) out.push_back(p.trigger);
  return out;
}

// A link renamed on the Link Files screen: the formula texts that name it
// take the new name (their compiled codes name the link by its ID).
void LinkRenamed(Handle db, std::string_view, std::string_view oldName, std::string_view newName) {
  // Both names are compared in normalized form, so a rename that differs only in what normalizing
  // removes changes no formula.
  const std::string from = NormalizeLinkName(oldName), to = NormalizeLinkName(newName);
  // A name with a tail (" #2") is no name token of a formula.
  if (from.empty() || to.empty() || from == to || to.find(' ') != std::string::npos) return;
  bool changed = false;
  for (const FieldInfo& f : ListFields(db)) {
    if (f.type != 4 && f.type != 6 && f.type != 7 && f.type != 8 && f.type != 11) continue;
    std::string text;
    uint8_t kind = kKindValue;
    // A field without a stored formula, or with one that is not a plain value, is passed over and
    // the loop goes on.
    if (!hbGet(db, kp::FieldAttr(f.id, kAttrFormula), 255, text, &kind) || kind != kKindValue)
      continue;
    std::string now = RenameInFormulaText(text, from, to, true);
    // Only texts that really differ are written, so a rename that no formula mentions causes
    // neither a write nor a rebuild.
    if (now != text) {
      hbPut(db, kp::FieldAttr(f.id, kAttrFormula), now);
      changed = true;
    }
  }
  // Runs once after the loop, when all the new texts are stored.
  if (changed) RebuildFormulaUsers(db);
}

}  // namespace

// Only assigns functions, so it needs no open file or current record: the callbacks read gRec when
// they are called. Calling it again sets the same hooks.
void InstallLinkHooks() {
  gLinkChangeHooks.renamed = &LinkRenamed;
  gFormulaLinks.findLink = &FormulaFindLink;
  gFormulaLinks.lookupValue = &FormulaLookupValue;
  gFormulaLinks.triggerFields = &TriggerFields;
  gSummaryGroups.linkedRecords = &LinkedRecords;
  gLinkFind.evaluate = &EvaluateExact;
  gFieldValues.linkedValue = &ItemLinkedValue;
  gPickFieldHooks.chooseLink = &ChooseAnyLink;
  gPickFieldHooks.openPath = &OpenPath;
  gPickFieldHooks.closePath = &ClosePath;
  gFieldLinkHooks.resolve = &OpenPath;
  gRecordRules.lookupInto = &LookupInto;
  gRecordRules.refreshDependents = &RefreshDependents;
  gRecordRules.linkedIndex = &LinkedIndex;
  gStartHooks.rebuildItemRefresh = [](Handle db, std::string_view layoutId) {
    RebuildItemRefresh(db, layoutId);
  };
  gDefineLinkHooks.editLinks = &EditLinks;
  gKeyHooks.lookupPath = &LookupPathText;
  gSortHooks.resetLookups = &ClearMatchCache;
  gSortHooks.linkedValue = &SortLinkedValue;
}
