// The full re-check of every record.
#include "rules/recheck.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr int kPollEvery = 256;

// Marks found, by record ID then field ID.
using Marks = std::map<std::string, std::map<std::string, uint8_t>>;

// Keyboard poll and busy bullet; true once Esc was pressed.
struct Progress {
  int count = 0;
  bool stopped = false;
  bool busy = false;
  bool Step() {
    if (stopped) return true;
    if (++count % kPollEvery == 0) {
      busy = !busy;
      scr::ShowBusy(busy);
      if (CheckEscape()) stopped = true;
    }
    return stopped;
  }
};

// Unique from the values: one pass over the records gathers the whole key
// of each value (every index word joined) with its record, in memory; sorted,
// every run of two or more equal keys is marked. The same records as the
// index walk below marks: a value is in the token group of its first word,
// and equal whole keys have equal first words. Values without a word, or
// whose first word is longer than an index key, are passed over as there.
// False when the keys would take more than budget bytes: nothing is marked
// and the caller walks the index instead.
bool MarkDuplicatesInMemory(Handle db, const FieldRules& f, Marks& marks, Progress& progress,
                            size_t budget) {
  struct Keyed {
    uint32_t at;  // the whole key, then the record ID, in arena
    uint32_t keyLen;
    uint8_t idLen;
  };
  std::string arena;
  std::vector<Keyed> entries;
  bool over = false;
  hbScanMembers(db, kp::Top(kp::kRecords), f.id, [&](const MemberScan& m) {
    if (m.kind != kKindGroup || m.key.size() < 2) return true;
    if (progress.Step()) return false;
    const MemberScan::Inner& part = m.parts[0];
    if (!part.found) return true;
    std::string text;
    if (part.kind == kKindValue) text = part.value;
    else if (part.kind == kKindGroup) text = ReadValueText(db, kp::Record(m.key), f.id);
    if (IsBlankValue(text)) return true;
    std::string whole = WholeKey(f.type, text);
    if (whole.empty() || static_cast<uint8_t>(whole[0]) > 63) return true;
    if (arena.size() + whole.size() + m.key.size() + (entries.size() + 1) * sizeof(Keyed) > budget) {
      over = true;
      return false;
    }
    entries.push_back({static_cast<uint32_t>(arena.size()), static_cast<uint32_t>(whole.size()),
                       static_cast<uint8_t>(m.key.size())});
    arena += whole;
    arena += m.key;
    return true;
  });
  if (over || progress.stopped) return !over;
  auto key = [&](const Keyed& e) { return std::string_view(arena).substr(e.at, e.keyLen); };
  auto id = [&](const Keyed& e) { return std::string(arena, e.at + e.keyLen, e.idLen); };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Keyed& a, const Keyed& b) { return key(a) < key(b); });
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    while (j < entries.size() && key(entries[j]) == key(entries[i])) ++j;
    if (j - i >= 2)
      for (size_t k = i; k < j; ++k) marks[id(entries[k])][f.id] |= kRuleUnique;
    i = j;
  }
  return true;
}

// Unique: within each token group of the field's index that holds two or
// more records, the records whose first word is that token are grouped by
// their whole value; every group of two or more is marked. A group of one
// record cannot hold a duplicate, so unique values cost one step each.
void MarkDuplicates(Handle db, const FieldRules& f, Marks& marks, Progress& progress) {
  if (!hbIsGroup(db, kp::FieldIndex(f.id))) return;
  GroupHandle index;
  fpOpenGroup(db, kp::FieldIndex(f.id), index.id());
  std::string token;
  uint8_t kind = 0;
  std::vector<std::string> ids;
  while (hbNextKey(index, 64, token, &kind)) {
    if (progress.Step()) return;
    if (kind != kKindGroup || token.size() < 2) continue;
    ids.clear();
    {
      GroupHandle group;
      fpOpenGroupAtCurrent(index, group.id());
      std::string id;
      while (hbNextKey(group, 64, id)) ids.push_back(id);
    }
    if (ids.size() < 2) continue;
    const std::string word = token.substr(1);
    std::unordered_map<std::string, std::vector<std::string>> byValue;
    for (const std::string& id : ids) {
      if (progress.Step()) return;
      std::string text = ReadValueText(db, kp::Record(id), f.id);
      if (IsBlankValue(text)) continue;
      TokenReader r;
      r.Start(f.type, text);
      Token first;
      if (!r.Next(first) || first.bytes != word) continue;
      byValue[WholeKey(f.type, text)].push_back(id);
    }
    for (const auto& [value, same] : byValue)
      if (same.size() >= 2)
        for (const std::string& id : same) marks[id][f.id] |= kRuleUnique;
  }
}

// Writes the marks of one record as its group (20)(record ID). index is
// opened on (20) with the first marks and made from there after.
void WriteRecordMarks(Handle db, std::string_view recordId,
                      const std::map<std::string, uint8_t>& fields, GroupHandle& index) {
  bool any = false;
  for (const auto& [id, flags] : fields) any = any || flags != 0;
  if (!any) return;
  if (!index.IsOpen()) {
    hbPutEmpty(db, Afresh(kp::InvalidIndex()));
    fpOpenGroup(db, kp::InvalidIndex(), index.id());
  }
  // (20) was emptied first: the record's group is new, made by its first put.
  const std::string at(recordId);
  for (const auto& [id, flags] : fields)
    if (flags != 0) hbPut(index, at + id, std::string(1, static_cast<char>(flags)));
}

}  // namespace

bool RecheckAll(Handle db, size_t memoryBudget) {
  ResetPendingChecks();
  hbDelete(db, kp::InvalidIndex());
  std::vector<FieldRules> fields = FieldsWithRules(db);
  Progress progress;
  Marks unique;
  for (const FieldRules& f : fields) {
    if (!(f.flags & kRuleUnique) || !hbIsGroup(db, kp::FieldIndex(f.id))) continue;
    if (!MarkDuplicatesInMemory(db, f, unique, progress, memoryBudget))
      MarkDuplicates(db, f, unique, progress);
  }

  // Fields checked record by record.
  std::vector<FieldRules> perRecord;
  for (FieldRules f : fields) {
    f.flags &= kRuleList | kRuleRange | kRuleMustEnter;
    if (f.flags) perRecord.push_back(std::move(f));
  }

  GroupHandle index;
  if (perRecord.empty() || progress.stopped) {
    for (const auto& [id, m] : unique)
      if (hbIsGroup(db, kp::Record(id))) WriteRecordMarks(db, id, m, index);
  } else if (hbIsGroup(db, kp::Top(kp::kRecords))) {
    // The list keys of each List field, read once.
    std::vector<std::set<std::string>> lists(perRecord.size());
    for (size_t i = 0; i < perRecord.size(); ++i)
      if (perRecord[i].flags & kRuleList)
        for (const ListItem& item : ReadList(db, perRecord[i].id)) lists[i].insert(item.key);
    // The records' values of the fields checked, read in one pass over the
    // leaves a batch at a time (a group of lines joined); then each record
    // of the batch is marked. The pass goes on after the batch's last record.
    std::string wanted;
    for (const FieldRules& f : perRecord) wanted += f.id;
    struct Texts {
      std::string id;
      std::vector<std::string> texts;
    };
    std::vector<Texts> batch;
    std::string from;
    int sinceCommit = 0;
    bool more = true;
    while (more && !progress.stopped) {
      batch.clear();
      more = false;
      const std::string resume = from;
      hbScanMembers(db, kp::Top(kp::kRecords), wanted, [&](const MemberScan& m) {
        if (m.kind != kKindGroup || m.key.size() < 2 || m.key == resume) return true;
        if (batch.size() == static_cast<size_t>(kRecordsPerCommit)) {
          more = true;
          return false;
        }
        Texts& t = batch.emplace_back();
        t.id = m.key;
        t.texts.resize(perRecord.size());
        for (size_t i = 0; i < perRecord.size(); ++i) {
          const MemberScan::Inner& part = m.parts[i];
          if (!part.found) continue;
          if (part.kind == kKindValue) t.texts[i] = part.value;
          else if (part.kind == kKindGroup) t.texts[i] = ReadValueText(db, kp::Record(t.id), perRecord[i].id);
        }
        return true;
      }, from);
      for (const Texts& r : batch) {
        const std::string& id = r.id;
        std::map<std::string, uint8_t> m;
        auto u = unique.find(id);
        if (u != unique.end()) m = u->second;
        for (size_t i = 0; i < perRecord.size(); ++i)
          if (uint8_t failed = FailingRulesOfText(db, perRecord[i], r.texts[i], id, &lists[i]))
            m[perRecord[i].id] |= failed;
        WriteRecordMarks(db, id, m, index);
        if (++sinceCommit == kRecordsPerCommit) {
          hbCommit();
          sinceCommit = 0;
        }
        if (progress.Step()) break;
      }
      if (!batch.empty()) from = batch.back().id;
    }
  }
  scr::ShowBusy(false);
  hbCommit();
  return !progress.stopped;
}
