// Find and sort for the command line, through the screens' engines.
#include "exchange/batchselect.h"

#include "dictionary/cursor.h"
#include "dictionary/fields.h"
#include "dictionary/sortorder.h"
#include "records/findeval.h"
#include "records/findpat.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/keypath.h"
#include "values/num.h"

namespace {

// Selects the records of a run and walks them in order. Select writes the patterns to a request
// page, has EvaluateRequests fill the found set, and keeps in set_ the path of the set to use;
// sort levels are then applied to that set. First and Next follow the sorted cursor or walk set_
// directly, depending on sorted_. Select must therefore run before the others, and First before
// Next.
bool FieldNamed(Handle db, const std::string& name, FieldInfo& info, std::string& why) {
  std::string id;
  if (!FindFieldByName(db, name, id) || !ReadField(db, id, info) || !info.Complete()) {
    why = "no field named \"" + name + "\"";
    return false;
  }
  return true;
}

uint32_t CountKeys(Handle db, const std::string& path) {
  std::string v;
  uint8_t kind = 0;
  // A path that is missing or holds no group counts as 0 records.
  if (!hbGet(db, path, 255, v, &kind) || kind != kKindGroup) return 0;
  GroupHandle h;
  fpOpenGroup(db, path, h.id());
  uint32_t n = 0;
  std::string key;
  while (hbNextKey(h, 255, key)) ++n;
  return n;
}

}  // namespace

bool BatchRecords::Select(Handle db, const std::vector<BatchFindTerm>& finds,
                          const std::vector<BatchSortTerm>& sorts, std::string& why,
                          std::optional<uint32_t> allRecords) {
  db_ = db;
  set_ = kp::Top(kp::kRecords);
  if (!finds.empty()) {
    // One request page: a record is found when every pattern holds.
    hbPutEmpty(db, Afresh(kp::RequestTable()));
    std::string page;
    {
      GroupHandle requests;
      fpOpenGroup(db, kp::Top(kp::kRequests), requests.id());
      dbNextId(requests, 10, page);
    }
    hbPutEmpty(db, Afresh(kp::Request(page)));
    for (const BatchFindTerm& t : finds) {
      FieldInfo info;
      if (!FieldNamed(db, t.field, info, why)) return false;
      if (t.pattern.size() > 255) {
        why = "the pattern for \"" + t.field + "\" is longer than 255 characters";
        return false;
      }
      // Only date and time fields have their patterns checked here; those for other types go to
      // the engine as typed.
      bool dates = IsDateValued(info.type), times = IsTimeValued(info.type);
      if ((dates && !IsValidDate(t.pattern, true)) || (times && !IsValidTime(t.pattern, true))) {
        why = "\"" + t.pattern + "\" is not a " + (dates ? "date" : "time") + " pattern for \"" +
              t.field + "\"";
        return false;
      }
      std::string path = kp::Request(page) + info.id;
      std::string old;
      // The page holds one pattern for each field ID, so a second one would replace the first; it
      // is refused instead.
      if (hbGet(db, path, 255, old)) {
        why = "two patterns for \"" + t.field + "\"";
        return false;
      }
      hbPut(db, path, t.pattern);
    }
    GroupHandle pages, target;
    fpOpenGroup(db, kp::RequestTable(), pages.id());
    fpMakeGroup(db, Afresh(kp::Top(kp::kFoundSet)), target.id());
    int result = EvaluateRequests(pages, MatchMode::AsTyped, db, target);
    if (result == kEvalNoCondition) {
      why = "the find patterns set no condition";
      return false;
    }
    set_ = kp::Top(kp::kFoundSet);
  }
  // allRecords counts the whole file, so it is used only without patterns; it saves walking all
  // the keys.
  count_ = finds.empty() && allRecords ? *allRecords : CountKeys(db, set_);
  if (!sorts.empty()) {
    if (sorts.size() > static_cast<size_t>(kMaxSortLevels)) {
      why = "more than " + std::to_string(kMaxSortLevels) + " sort levels";
      return false;
    }
    std::vector<SortLevelEntry> levels;
    for (const BatchSortTerm& t : sorts) {
      FieldInfo info;
      if (!FieldNamed(db, t.field, info, why)) return false;
      if (!StoresValues(info.type)) {
        why = "\"" + t.field + "\" is a summary field: records cannot be sorted by it";
        return false;
      }
      SortLevelEntry e;
      e.descending = t.descending;
      e.type = info.type;
      e.fieldId = info.id;
      levels.push_back(e);
    }
    EnsureSortOrder(db);
    WriteSortOrder(db, levels);
    // Resets every cursor slot, which is why the caller may have none in use.
    CursorResetAll();
    GroupHandle set;
    fpOpenGroup(db, set_, set.id());
    // On any other result First and Next walk set_ in ID order.
    sorted_ = SortFoundSet(db, set) == 1;
  }
  return true;
}

bool BatchRecords::AllInIdOrder() const { return !sorted_ && set_ == kp::Top(kp::kRecords); }

bool BatchRecords::First(std::string& recordId) {
  if (sorted_) return CursorFirst(db_, 0, recordId);
  // Drops a walk left unfinished, so First can be called again to start over.
  walk_.Close();
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db_, set_, 255, v, &kind) || kind != kKindGroup) return false;
  fpOpenGroup(db_, set_, walk_.id());
  // The newly opened handle stands before the first key, so Next delivers the first record.
  return Next(recordId);
}

bool BatchRecords::Next(std::string& recordId) {
  if (sorted_) {
    int breakLevel = 0;
    return CursorNext(0, 0, breakLevel, recordId);
  }
  // The walk is closed at the end, so further calls keep returning false.
  if (!walk_.IsOpen()) return false;
  if (hbNextKey(walk_, 255, recordId)) return true;
  walk_.Close();
  return false;
}
