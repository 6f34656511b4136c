// Summaries over groups of records and the summary cache (9).
#include "dictionary/summary.h"

#include <memory>

#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "values/num.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr const char* kSummaryWait = "(Please wait)    To cancel summarization, press Esc.";
// Records between two looks at the keyboard.
constexpr long kPollEvery = 16;

std::string WholeSetKey() { return Comp(uint8_t{0}); }

void DeleteMembersOfCache(Handle db, bool keepWholeSet) {
  const std::string cache = kp::Top(kp::kSummaryCache);
  if (!hbIsGroup(db, cache)) return;
  std::vector<std::string> keys;
  {
    GroupHandle g;
    fpOpenGroup(db, cache, g.id());
    std::string key;
    while (hbNextKey(g, 255, key)) keys.push_back(key);
  }
  for (const std::string& k : keys)
    if (!keepWholeSet || k != WholeSetKey()) hbDelete(db, cache + k);
}

}  // namespace

RecordWalk WalkRecordSet(Handle db, std::string_view setPath) {
  auto handle = std::make_shared<GroupHandle>();
  const std::string path(setPath);
  if (hbIsGroup(db, path)) fpOpenGroup(db, path, handle->id());
  return [handle](std::string& recordId) {
    if (!handle->IsOpen()) return false;
    if (hbNextKey(*handle, 255, recordId)) return true;
    handle->Close();
    return false;
  };
}

std::string ComputeSummary(Handle db, int kind, std::string_view summarizedId,
                           const RecordWalk& next, bool& cancelled, std::string_view recordsGroup) {
  cancelled = false;
  const std::string records = recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup);
  ShowMessage(kSummaryWait);
  double sum = 0;
  long count = 0, seen = 0;
  std::string id, text;
  while (next(id)) {
    // Esc stops; other keys chime and are dropped.
    if (++seen % kPollEvery == 1 && CheckEscape()) {
      cancelled = true;
      ShowMessage("");
      return "?";
    }
    if (!ReadRecordValue(db, records + id, summarizedId, text) || text.empty()) continue;
    if (kind == static_cast<int>(SummaryKind::Count)) {
      ++count;
      continue;
    }
    std::string n = NormalizeNumber(text);
    double v = 0;
    if (n.empty() || !TextToReal(n, v)) continue;
    sum += v;
    ++count;
  }
  ShowMessage("");
  if (kind == static_cast<int>(SummaryKind::Count)) return RealToText(static_cast<double>(count), kMaxValueLength);
  if (count == 0) return {};
  if (kind == static_cast<int>(SummaryKind::Average)) return RealToText(sum / count, kMaxValueLength);
  return RealToText(sum, kMaxValueLength);
}

bool SummaryValue(Handle db, std::string_view summaryId, std::string_view linkPath,
                  const SummaryScope& scope, std::string& text) {
  text.clear();
  bool cancelled = false;
  if (!linkPath.empty()) {
    Handle file = 0;
    RecordWalk walk;
    if (!scope.groups || !scope.groups->LinkedRecords(linkPath, file, walk)) return true;
    int kind = 0;
    std::string target;
    if (!ReadSummaryDefinition(file, summaryId, kind, target)) return true;
    text = ComputeSummary(file, kind, target, walk, cancelled);
    return !cancelled;
  }
  int kind = 0;
  std::string target;
  if (!ReadSummaryDefinition(db, summaryId, kind, target)) return true;
  std::string groupText = WholeSetKey();
  RecordWalk walk;
  if (scope.inSubSummary) {
    if (scope.sortLevel <= 0 || !scope.groups) return true;
    groupText.clear();
    if (!scope.groups->GroupOf(db, scope.sortLevel, groupText, walk) || groupText.empty())
      return true;
  }
  const std::string cache = kp::Top(kp::kSummaryCache);
  const std::string key = cache + groupText + std::string(summaryId);
  std::string cached;
  uint8_t k = kKindValue;
  if (hbGet(db, key, 255, cached, &k) && k == kKindValue && !(scope.report && cached == "?")) {
    text = cached;
    return true;
  }
  if (!walk) walk = WalkRecordSet(db, scope.recordSet.empty() ? kp::Top(kp::kRecords) : scope.recordSet);
  text = ComputeSummary(db, kind, target, walk, cancelled, scope.recordsGroup);
  if (!hbIsGroup(db, cache)) hbPutEmpty(db, Afresh(cache));
  if (!hbIsGroup(db, cache + groupText)) hbPutEmpty(db, Afresh(cache + groupText));
  hbPut(db, key, text);
  return !cancelled;
}

void InvalidateSummaries(Handle db, std::string_view fieldId) {
  const std::string users = kp::SummaryUsersOf(fieldId);
  if (!hbIsGroup(db, users)) return;
  std::vector<std::string> summaries;
  {
    GroupHandle g;
    fpOpenGroup(db, users, g.id());
    std::string key;
    while (hbNextKey(g, 255, key)) summaries.push_back(key);
  }
  if (summaries.empty()) return;
  const std::string whole = kp::Top(kp::kSummaryCache) + WholeSetKey();
  if (!hbIsGroup(db, whole)) {
    DeleteMembersOfCache(db, false);
    return;
  }
  for (const std::string& s : summaries)
    if (hbExists(db, whole + s)) hbDelete(db, whole + s);
  DeleteMembersOfCache(db, true);
}

void ClearSummaryCache(Handle db) {
  if (hbExists(db, kp::Top(kp::kSummaryCache))) hbDelete(db, kp::Top(kp::kSummaryCache));
}
