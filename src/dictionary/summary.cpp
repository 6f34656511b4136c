// Summaries over groups of records and the summary cache (9).
#include "dictionary/summary.h"

#include <memory>
#include <vector>

#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "dictionary/recread.h"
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
  // The keys are collected first and deleted after the inner block has released the group handle,
  // so no cursor steps through a group that is changing.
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
  // Shared ownership lets std::function copy the lambda; copies of a walk advance the same cursor.
  // A path that is no group leaves the handle unopened, and the first call then reports the end.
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

namespace {

// Adds one record's value text to the tally.
void Tally(int kind, std::string_view text, SummaryTally& t) {
  if (text.empty()) return;
  ++t.present;
  if (kind == static_cast<int>(SummaryKind::Count)) return;
  double v = 0;
  if (!NumberValue(text, v)) return;
  t.sum += v;
  ++t.numbers;
}

// A set smaller than this share of the records is read record by record
// rather than by a pass over all records.
constexpr long kSparseShare = 16;

}  // namespace

std::string SummaryText(int kind, const SummaryTally& t) {
  if (kind == static_cast<int>(SummaryKind::Count))
    return RealToText(static_cast<double>(t.present), kMaxValueLength);
  if (t.numbers == 0) return {};
  if (kind == static_cast<int>(SummaryKind::Average))
    return RealToText(t.sum / static_cast<double>(t.numbers), kMaxValueLength);
  return RealToText(t.sum, kMaxValueLength);
}

std::string ComputeSummary(Handle db, int kind, std::string_view summarizedId,
                           const RecordWalk& next, bool& cancelled, std::string_view recordsGroup) {
  cancelled = false;
  // Walks give record IDs in key order: the reader goes from one record
  // to the next without a search from the root.
  RecordReader records(db, recordsGroup);
  ShowMessage(kSummaryWait);
  SummaryTally t;
  long seen = 0;
  std::string id, text;
  while (next(id)) {
    // Esc stops; other keys chime and are dropped.
    if (++seen % kPollEvery == 1 && CheckEscape()) {
      cancelled = true;
      ShowMessage("");
      return "?";
    }
    if (records.Read(id, summarizedId, text)) Tally(kind, text, t);
  }
  ShowMessage("");
  return SummaryText(kind, t);
}

SummaryTally TallyRecordSet(Handle db, std::string_view summarizedId, std::string_view setPath,
                            bool& cancelled, std::string_view recordsGroup) {
  cancelled = false;
  const std::string records = recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup);
  const std::string set = setPath.empty() ? kp::Top(kp::kRecords) : std::string(setPath);
  // Kind Total: every value is parsed, which Average needs as well.
  const int kind = static_cast<int>(SummaryKind::Total);
  ShowMessage(kSummaryWait);
  SummaryTally t;
  long seen = 0;
  auto escape = [&] {
    // Esc stops; other keys chime and are dropped.
    if (++seen % kPollEvery == 1 && CheckEscape()) cancelled = true;
    return cancelled;
  };
  std::string text;
  auto take = [&](const MemberScan& m) {
    if (m.parts.empty() || !m.parts[0].found || m.parts[0].kind == kKindBareKey) return;
    if (m.parts[0].kind == kKindValue) {
      Tally(kind, m.parts[0].value, t);
      return;
    }
    // A text of several lines, joined.
    if (ReadRecordValue(db, records + std::string(m.key), summarizedId, text)) Tally(kind, text, t);
  };
  if (set == records) {
    hbScanMembers(db, records, summarizedId, [&](const MemberScan& m) {
      if (escape()) return false;
      take(m);
      return true;
    });
  } else {
    // The set's record IDs first; then one pass over all records, or the
    // records read one by one when the set is a small part of them.
    std::vector<std::string> order;
    hbScanMembers(db, set, {}, [&](const MemberScan& m) {
      order.emplace_back(m.key);
      return true;
    });
    // The record count: four bytes, low byte first.
    std::string count;
    long all = 0;
    if (hbGet(db, kp::Setting(kp::kRecordCount), 255, count) && count.size() >= 4)
      for (size_t i = 4; i > 0; --i) all = (all << 8) | static_cast<uint8_t>(count[i - 1]);
    if (static_cast<long>(order.size()) * kSparseShare < all) {
      RecordReader reader(db, records);
      for (const std::string& id : order) {
        if (escape()) break;
        if (reader.Read(id, summarizedId, text)) Tally(kind, text, t);
      }
    } else {
      // Both in key order: the set's IDs are met as the pass goes.
      size_t next = 0;
      hbScanMembers(db, records, summarizedId, [&](const MemberScan& m) {
        if (escape()) return false;
        const std::string_view k = m.key.substr(1);
        while (next < order.size() && std::string_view(order[next]).substr(1) < k) ++next;
        if (next == order.size()) return false;
        if (order[next] == m.key) take(m);
        return true;
      });
    }
  }
  ShowMessage("");
  return t;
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
  if (walk) {
    text = ComputeSummary(db, kind, target, walk, cancelled, scope.recordsGroup);
  } else {
    SummaryTally t = TallyRecordSet(db, target, scope.recordSet, cancelled, scope.recordsGroup);
    text = cancelled ? "?" : SummaryText(kind, t);
  }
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
  // Sort groups go whole, with the values of unrelated summaries; the whole-set group loses just
  // the listed ones.
  DeleteMembersOfCache(db, true);
}

void ClearSummaryCache(Handle db) {
  if (hbExists(db, kp::Top(kp::kSummaryCache))) hbDelete(db, kp::Top(kp::kSummaryCache));
}
