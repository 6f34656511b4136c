// The checks of entered values and the marks of (20).
#include "rules/usevalid.h"

#include <map>
#include <set>
#include <vector>

#include "rules/validrules.h"
#include "shell/messages.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Checks field values against the List, Range, Unique and Must enter rules and keeps a stored mark
// for the fields that fail. FailingRulesOfText decides what fails; CheckAndMark stores the outcome
// through SetMark and notes the failures in gPending, which covers one record at a time. A new
// Unique failure is only noted there, and OverrideRecord turns it into marks on both records, so
// it must follow a check of the same record. RecheckUniqueAfterChange takes the mark off a record
// left without a duplicate, and RecordRemoving does so for a record about to go, while its values
// can still be read.
void ShowOnNoteLine(std::string_view message) {
  Chime();
  ShowNote(message);
}

// The failures of the last record checked that the user has not overridden:
// flags and, for Unique, the other record found.
struct Unaccepted {
  uint8_t flags = 0;
  // Stays empty unless Unique failed.
  std::string other;
};
struct PendingChecks {
  Handle db = 0;
  std::string recordId;
  std::map<std::string, Unaccepted> fields;
};
PendingChecks gPending;

// Asking for another record or file drops the failures noted so far, so a reference obtained
// earlier then refers to the new record's map.
std::map<std::string, Unaccepted>& PendingFor(Handle db, std::string_view recordId) {
  if (gPending.db != db || gPending.recordId != recordId) {
    gPending.db = db;
    gPending.recordId = std::string(recordId);
    gPending.fields.clear();
  }
  return gPending.fields;
}

// Records other than self whose value of the field has the same whole key,
// found through the token group of the value's first word; at most `limit`.
std::vector<std::string> SameValueRecords(Handle db, const FieldRules& f, std::string_view text,
                                          std::string_view self, size_t limit) {
  std::vector<std::string> found;
  std::vector<std::string> tokens = ValueTokens(f.type, text);
  if (tokens.empty() || tokens[0].size() > 63) return found;
  std::string group = kp::TokenGroup(f.id, tokens[0]);
  if (!hbIsGroup(db, group)) return found;
  std::string whole = WholeKey(f.type, text);
  GroupHandle h;
  fpOpenGroup(db, group, h.id());
  std::string id;
  // The shared first word only narrows the search: "Main Street" and "Main Road" can sit in one
  // group, and comparing whole keys tells them apart.
  while (found.size() < limit && hbNextKey(h, 64, id)) {
    if (id == self) continue;
    if (WholeKey(f.type, ReadValueText(db, kp::Record(id), f.id)) == whole) found.push_back(id);
  }
  return found;
}

uint8_t Failures(Handle db, const FieldRules& f, std::string_view recordPath,
                 std::string_view recordId, std::string* other) {
  // Without rules the value need not be read at all.
  if (f.flags == 0) return 0;
  return FailingRulesOfText(db, f, ReadValueText(db, recordPath, f.id), recordId, nullptr, other);
}

// Sets the field's mark to flags (removing it, its record's group and (20)
// when they become empty).
void SetMark(Handle db, std::string_view recordId, std::string_view fieldId, uint8_t flags) {
  flags &= kRuleAll;
  uint8_t old = InvalidFlags(db, recordId, fieldId);
  // Flags of 0 alone do not prove there is nothing to do: a stored mark that is empty or has no
  // rule bit also reads as 0, and it still has to be deleted.
  if (old == flags && (flags != 0 || !hbExists(db, kp::InvalidMark(recordId, fieldId)))) return;
  if (flags != 0) {
    // The groups are made only when absent, because starting them afresh would lose the marks of
    // other records and fields.
    if (!hbIsGroup(db, kp::InvalidIndex())) hbPutEmpty(db, Afresh(kp::InvalidIndex()));
    if (!hbIsGroup(db, kp::InvalidFields(recordId))) hbPutEmpty(db, Afresh(kp::InvalidFields(recordId)));
    hbPut(db, kp::InvalidMark(recordId, fieldId), std::string(1, static_cast<char>(flags)));
    return;
  }
  if (!hbIsGroup(db, kp::InvalidFields(recordId))) return;
  fpDeleteMember(db, kp::InvalidFields(recordId), fieldId);
  // The index can have become empty only if the record's own group went with its last mark.
  if (!hbIsGroup(db, kp::InvalidFields(recordId)) && hbIsGroup(db, kp::InvalidIndex())) {
    GroupHandle h;
    fpOpenGroup(db, kp::InvalidIndex(), h.id());
    bool empty = IsGroupEmpty(h);
    h.Close();
    if (empty) hbDelete(db, kp::InvalidIndex());
  }
}

// CheckField without the report: the failures, with the marks and the
// unaccepted failures updated.
uint8_t CheckAndMark(Handle db, const FieldRules& f, std::string_view recordPath,
                     std::string_view recordId) {
  std::string other;
  uint8_t failed = Failures(db, f, recordPath, recordId, &other);
  uint8_t old = InvalidFlags(db, recordId, f.id);
  // Unique is stored only if it was marked before and still fails. With List and Unique failing
  // and no old mark, List alone is stored; with Unique already marked, both are. A Unique mark
  // that no longer fails is dropped.
  SetMark(db, recordId, f.id,
          static_cast<uint8_t>((failed & ~kRuleUnique) | (old & failed & kRuleUnique)));
  auto& pending = PendingFor(db, recordId);
  if (failed != 0) pending[f.id] = Unaccepted{failed, other};
  else pending.erase(f.id);
  return failed;
}

void Report(uint8_t failed, ValidationReport* to = nullptr) {
  std::string message = InvalidMessage(failed);
  if (to) to->Show(message);
  else ShowOnNoteLine(message);
}

}  // namespace

// Writes nothing to the file. other is set only when Unique fails, so the caller should pass it in
// empty. A blank value can fail Must enter only.
uint8_t FailingRulesOfText(Handle db, const FieldRules& f, std::string_view text,
                           std::string_view recordId, const std::set<std::string>* listKeys,
                           std::string* other) {
  uint8_t failed = 0;
  bool blank = IsBlankValue(text);
  if ((f.flags & kRuleList) && !blank) {
    std::string key = ListKey(f.type, text);
    // A caller that tests many values can pass the list's keys in listKeys; the stored list is
    // then not consulted.
    bool in = listKeys ? listKeys->count(key) > 0 : ListHasKey(db, f.id, key);
    if (!in) failed |= kRuleList;
  }
  if ((f.flags & kRuleRange) && !blank) {
    // Both bounds are inclusive and compared as keys: with low "B" and high "D", "B" and "D" pass
    // while "A" and "E" fail. A value without a bound key passes.
    std::string word = BoundKey(f.type, text);
    if (!word.empty() && ((f.range.hasLow && word < f.range.low) ||
                          (f.range.hasHigh && f.range.high < word)))
      failed |= kRuleRange;
  }
  if ((f.flags & kRuleUnique) && !blank) {
    std::vector<std::string> same = SameValueRecords(db, f, text, recordId, 1);
    if (!same.empty()) {
      failed |= kRuleUnique;
      if (other) *other = same[0];
    }
  }
  // The test is for tokens, not blankness, so a value that yields no token counts as not entered.
  if ((f.flags & kRuleMustEnter) && ValueTokens(f.type, text).empty()) failed |= kRuleMustEnter;
  return failed;
}

// Names one reason even when several rules fail, in the order of this list: Range and Unique
// together give the Range text. Flags of 0 give an empty string.
std::string InvalidMessage(uint8_t flags) {
  for (uint8_t flag : {kRuleList, kRuleRange, kRuleUnique, kRuleMustEnter})
    if (flags & flag) return "This field is invalid.  " + RuleReason(flag);
  return {};
}

uint8_t FailingRules(Handle db, std::string_view recordPath, std::string_view recordId,
                     std::string_view fieldId, std::string* otherRecord) {
  return Failures(db, ReadFieldRules(db, fieldId), recordPath, recordId, otherRecord);
}

uint8_t FailingRules(Handle db, const FieldRules& rules, std::string_view recordPath,
                     std::string_view recordId, std::string* otherRecord) {
  return Failures(db, rules, recordPath, recordId, otherRecord);
}

// A Unique duplicate the user has already accepted still makes this return false, unlike
// RecordCheck::Check, which lets accepted failures pass.
bool CheckField(Handle db, std::string_view recordPath, std::string_view recordId,
                std::string_view fieldId, bool report, ValidationReport* to) {
  FieldRules f = ReadFieldRules(db, fieldId);
  uint8_t failed = CheckAndMark(db, f, recordPath, recordId);
  if (failed == 0 && f.flags == 0) SetMark(db, recordId, fieldId, 0);
  if (failed != 0 && report) Report(failed, to);
  return failed == 0;
}

bool CheckRecord(Handle db, std::string_view recordPath, std::string_view recordId,
                 const LayoutRef& layout, bool report, std::string* failedField,
                 ValidationReport* to) {
  // The layout is walked and the rules are read again on each call; to check many records, keep
  // one RecordCheck.
  return RecordCheck(db, layout).Check(recordPath, recordId, report, failedField, to);
}

// Rules are read here once, so an existing object does not notice rules changed later.
RecordCheck::RecordCheck(Handle db, const LayoutRef& layout) : db_(db) {
  // The fields of the layout with rules, each once, in layout order.
  std::vector<std::string> fields;
  std::set<std::string> seen;
  if (layout.Valid()) {
    ForEachItem(layout, [&](const LayoutItem& item) {
      // Linked items show data of another file, so this file's rules do not apply to them.
      if (item.IsField() && !item.IsLinked()) {
        std::string id = item.FieldId();
        if (!id.empty() && seen.insert(id).second) fields.push_back(id);
      }
      return true;
    });
  }
  for (const std::string& id : fields) {
    FieldRules f = ReadFieldRules(db, id);
    if (f.flags != 0) fields_.push_back(std::move(f));
  }
}

bool RecordCheck::Check(std::string_view recordPath, std::string_view recordId, bool report,
                        std::string* failedField, ValidationReport* to) const {
  Handle db = db_;
  bool ok = true;
  // The loop goes on after a failure so that the marks of all these fields are brought up to date;
  // only the first blocking field is reported.
  for (const FieldRules& f : fields_) {
    const std::string& id = f.id;
    // Marks and pending failures must be read before CheckAndMark, which overwrites both.
    uint8_t marked = InvalidFlags(db, recordId, id);
    auto& pending = PendingFor(db, recordId);
    auto it = pending.find(id);
    uint8_t unaccepted = it == pending.end() ? 0 : it->second.flags;
    // A marked failure that is not pending counts as accepted. With List and Range marked and List
    // pending, Range is accepted; if both fail again, only List blocks.
    uint8_t accepted = static_cast<uint8_t>(marked & ~unaccepted);
    uint8_t failed = CheckAndMark(db, f, recordPath, recordId);
    uint8_t blocking = static_cast<uint8_t>(failed & ~accepted);
    // What was accepted before stays accepted.
    auto& after = PendingFor(db, recordId);
    // CheckAndMark noted every failure of the field. Trimming the entry to the blocking ones keeps
    // accepted failures from blocking the next check.
    if (blocking == 0) after.erase(id);
    else after[id].flags = blocking;
    if (blocking != 0 && ok) {
      ok = false;
      if (failedField) *failedField = id;
      if (report) Report(blocking, to);
    }
  }
  return ok;
}

bool CheckMustEnter(Handle db, std::string_view recordPath, std::string_view recordId,
                    const LayoutRef& layout, void (*paint)(const LayoutItem& item)) {
  std::set<std::string> must;
  // The stored list only proposes fields; the field's own flags decide.
  for (const std::string& id : RuleListMembers(db, kp::kMustEnterFields))
    if (ReadRuleFlags(db, id) & kRuleMustEnter) must.insert(id);
  if (must.empty() || !layout.Valid()) return true;
  bool ok = true;
  ForEachItem(layout, [&](const LayoutItem& item) {
    if (!item.IsField() || item.IsLinked() || item.lineIndex != 1) return true;
    std::string id = item.FieldId();
    if (!must.count(id)) return true;
    // A field placed on the layout twice is tested at its first item only.
    must.erase(id);
    int type = RuleFieldType(db, id);
    if (!ValueTokens(type, ReadValueText(db, recordPath, id)).empty()) return true;
    // An already marked field passes, so the user is stopped for it once and can then leave it
    // empty.
    if (InvalidFlags(db, recordId, id) & kRuleMustEnter) return true;
    // The mark is set before paint is called, so a paint that reads the marks finds it.
    MarkInvalid(db, recordId, id, kRuleMustEnter);
    if (paint) paint(item);
    Report(kRuleMustEnter);
    ok = false;
    return false;
  });
  return ok;
}

// True when there is no Must enter field at all, even without a valid layout; otherwise each one
// needs an unlinked item on the layout.
bool MustEnterFieldsOnLayout(Handle db, const LayoutRef& layout) {
  std::set<std::string> must;
  for (const std::string& id : RuleListMembers(db, kp::kMustEnterFields))
    if (ReadRuleFlags(db, id) & kRuleMustEnter) must.insert(id);
  if (must.empty()) return true;
  if (!layout.Valid()) return false;
  ForEachItem(layout, [&](const LayoutItem& item) {
    if (item.IsField() && !item.IsLinked()) must.erase(item.FieldId());
    return !must.empty();
  });
  return must.empty();
}

uint8_t InvalidFlags(Handle db, std::string_view recordId, std::string_view fieldId) {
  if (recordId.empty() || fieldId.empty()) return 0;
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, kp::InvalidMark(recordId, fieldId), 255, v, &kind) || kind != kKindValue ||
      v.empty())
    return 0;
  // A mark is one byte with a bit per rule; other bits are masked off.
  return static_cast<uint8_t>(v[0]) & kRuleAll;
}

void MarkInvalid(Handle db, std::string_view recordId, std::string_view fieldId, uint8_t flags) {
  // SetMark replaces the whole mark, so the old flags are read and combined first.
  SetMark(db, recordId, fieldId, InvalidFlags(db, recordId, fieldId) | flags);
}

void ClearInvalid(Handle db, std::string_view recordId, std::string_view fieldId, uint8_t flags) {
  SetMark(db, recordId, fieldId, static_cast<uint8_t>(InvalidFlags(db, recordId, fieldId) & ~flags));
}

void ForgetRecord(Handle db, std::string_view recordId) {
  // gPending is looked at directly because PendingFor would switch to this record and lose the
  // failures of another.
  if (gPending.db == db && gPending.recordId == recordId) gPending.fields.clear();
  if (!hbIsGroup(db, kp::InvalidIndex())) return;
  hbDelete(db, kp::InvalidFields(recordId));
  GroupHandle h;
  fpOpenGroup(db, kp::InvalidIndex(), h.id());
  bool empty = IsGroupEmpty(h);
  h.Close();
  if (empty) hbDelete(db, kp::InvalidIndex());
}

void ClearFlagEverywhere(Handle db, std::string_view fieldId, uint8_t flags) {
  if (!hbIsGroup(db, kp::InvalidIndex())) return;
  // The IDs are collected before anything is cleared, since clearing can delete a record's group
  // and even the index being walked.
  std::vector<std::string> records;
  {
    GroupHandle h;
    fpOpenGroup(db, kp::InvalidIndex(), h.id());
    std::string id;
    uint8_t kind = 0;
    while (hbNextKey(h, 64, id, &kind))
      if (kind == kKindGroup) records.push_back(id);
  }
  for (const std::string& id : records)
    if (hbExists(db, kp::InvalidMark(id, fieldId))) ClearInvalid(db, id, fieldId, flags);
}

void OverrideRecord(Handle db, std::string_view recordId) {
  auto& pending = PendingFor(db, recordId);
  for (const auto& [fieldId, u] : pending) {
    // The other failures were already marked by the check; only Unique waits for the override.
    if (!(u.flags & kRuleUnique)) continue;
    MarkInvalid(db, recordId, fieldId, kRuleUnique);
    // The other record may have gone since the check, and a mark must not be made for a record
    // that does not exist.
    if (!u.other.empty() && hbIsGroup(db, kp::Record(u.other)))
      MarkInvalid(db, u.other, fieldId, kRuleUnique);
  }
  pending.clear();
}

// For a change, the new value must already be stored, because it is read back and compared with
// oldText. With removed set that comparison is skipped, as the old value may still be there.
void RecheckUniqueAfterChange(Handle db, std::string_view recordId, std::string_view fieldId,
                              std::string_view oldText, bool removed) {
  FieldRules f = ReadFieldRules(db, fieldId);
  if (!(f.flags & kRuleUnique) || IsBlankValue(oldText)) return;
  std::string oldWhole = WholeKey(f.type, oldText);
  if (oldWhole.empty()) return;
  if (!removed && WholeKey(f.type, ReadValueText(db, kp::Record(recordId), fieldId)) == oldWhole)
    return;  // the value still indexes the same: nothing changed for the others
  // Two hits are enough to decide: exactly one other record means it is now alone with the value
  // and loses its mark, while two are still duplicates of each other.
  std::vector<std::string> others = SameValueRecords(db, f, oldText, recordId, 2);
  if (others.size() == 1) ClearInvalid(db, others[0], fieldId, kRuleUnique);
}

void RecordRemoving(Handle db, std::string_view recordId) {
  for (const FieldRules& f : FieldsWithRules(db)) {
    if (!(f.flags & kRuleUnique)) continue;
    std::string text = ReadValueText(db, kp::Record(recordId), f.id);
    // The other records are settled first, and then this record's own marks go.
    RecheckUniqueAfterChange(db, recordId, f.id, text, true);
  }
  ForgetRecord(db, recordId);
}

// Forgets the noted failures only; stored marks stay.
void ResetPendingChecks() {
  gPending = PendingChecks{};
}
