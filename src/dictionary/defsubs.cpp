// Converting, removing and re-indexing a field's values; the rename, retype
// and delete operations of the Define screen.
#include "dictionary/defsubs.h"

#include "dictionary/fields.h"
#include "values/num.h"
#include "dictionary/recalc.h"
#include "dictionary/recread.h"
#include "storage/dbam.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {
LayoutUpkeep* gLayouts = nullptr;
}  // namespace

void SetLayoutUpkeep(LayoutUpkeep* upkeep) { gLayouts = upkeep; }
LayoutUpkeep* LayoutUpkeepInUse() { return gLayouts; }

namespace {

// Longest value kept by a conversion.
constexpr size_t kMaxConvertedLength = 200;
// The hard line break typed into a text of several lines.
constexpr char kLineBreak = 17;

// Calls visit(path of the group) for every group directly under parent.
// visit may change the group's members but not add or remove groups.
template <class Visit>
void ForEachGroupUnder(Handle db, const std::string& parent, Visit visit) {
  if (!hbIsGroup(db, parent)) return;
  GroupHandle g;
  fpOpenGroup(db, parent, g.id());
  std::string key;
  uint8_t kind = kKindValue;
  while (hbNextKey(g, 255, key, &kind))
    if (kind == kKindGroup) visit(parent + key, key);
}

// The record-like groups besides the records whose members are keyed by
// field ID: the stored Find requests (6)(5)(ID) and the preset record
// (17)(254).
template <class Visit>
void ForEachOtherValueGroup(Handle db, Visit visit) {
  ForEachGroupUnder(db, kp::RequestTable(),
                    [&](const std::string& path, const std::string&) { visit(path); });
  if (hbIsGroup(db, kp::PresetRecord())) visit(kp::PresetRecord());
}

// The converted form of a value: false when it is to be deleted.
bool ConvertText(std::string& text, int newType) {
  for (char& c : text)
    if (c == kLineBreak) c = ' ';
  if (text.empty() || text.size() > kMaxConvertedLength) return false;
  if (IsDateValued(newType)) return IsValidDate(text, false);
  if (IsTimeValued(newType)) return IsValidTime(text, false);
  return true;
}

// Converts the member fieldId of one record-like group; returns the text
// it keeps (empty when none).
std::string ConvertMember(Handle db, const std::string& group, std::string_view fieldId,
                          int newType) {
  const std::string path = group + std::string(fieldId);
  std::string value;
  uint8_t kind = kKindValue;
  if (!hbGet(db, path, 255, value, &kind) || kind == kKindBareKey) {
    if (kind == kKindBareKey) hbDelete(db, path);
    return {};
  }
  std::string text = ValueText(db, value, kind);
  bool wasLines = kind == kKindGroup;
  std::string before = text;
  if (!ConvertText(text, newType)) {
    hbDelete(db, path);
    return {};
  }
  if (wasLines) {
    hbDelete(db, path);
    hbPut(db, path, text);
  } else if (text != before) {
    hbPut(db, path, text);
  }
  return text;
}

// Adds the record's tokens of text under the index group tokenPath.
void AddTokens(Handle db, const std::string& tokenPath, int type, std::string_view text,
               std::string_view recordId) {
  TokenReader r;
  r.Start(type, text);
  Token t;
  std::string path;
  while (r.Next(t)) {
    path = tokenPath;
    path += static_cast<char>(t.bytes.size());
    path += t.bytes;
    path += recordId;
    hbPutEmpty(db, path);
  }
}

// Deletes member from every group directly under parent (and parent's group
// when it is left empty).
void DeleteMemberUnder(Handle db, const std::string& parent, std::string_view member) {
  if (!hbIsGroup(db, parent)) return;
  std::vector<std::string> groups;
  {
    GroupHandle g;
    fpOpenGroup(db, parent, g.id());
    std::string key;
    uint8_t kind = kKindValue;
    while (hbNextKey(g, 255, key, &kind))
      if (kind == kKindGroup) groups.push_back(key);
  }
  for (const std::string& k : groups) fpDeleteMember(db, parent + k, member);
}

}  // namespace

bool ConversionApplies(int oldType, int newType, bool existedAtOpen) {
  if (newType == Code(FieldType::Text)) return false;
  if (IsEntryType(oldType)) return existedAtOpen;
  // A damaged entry of unknown type may still have values: treat it as typed.
  if (!IsKnownType(oldType)) return true;
  return IsRecomputedType(oldType);
}

void ConvertFieldValues(Handle db, std::string_view fieldId, int newType) {
  if (IsTextValued(newType)) return;
  ForEachGroupUnder(db, kp::Top(kp::kRecords), [&](const std::string& group, const std::string&) {
    ConvertMember(db, group, fieldId, newType);
  });
  ForEachOtherValueGroup(db, [&](const std::string& group) { ConvertMember(db, group, fieldId, newType); });
}

void RemoveFieldValues(Handle db, std::string_view fieldId) {
  // Deleting a missing member changes nothing, so no search goes first.
  auto remove = [&](const std::string& group) { hbDelete(db, group + std::string(fieldId)); };
  // The records' values through one handle that goes on from record to
  // record, without a search from the root for each.
  RecordReader records(db, kp::Top(kp::kRecords));
  ForEachRecordId(db, kp::Top(kp::kRecords), [&](const std::string& id) {
    records.Delete(id, fieldId);
    return true;
  });
  ForEachOtherValueGroup(db, remove);
}

void ConvertAndIndex(Handle db, std::string_view fieldId, int type, bool convert) {
  if (IsTextValued(type)) convert = false;
  const std::string tokenPath = kp::FieldIndex(fieldId);
  if (!hbIsGroup(db, kp::Top(kp::kIndexes))) hbPutEmpty(db, Afresh(kp::Top(kp::kIndexes)));
  hbPutEmpty(db, Afresh(tokenPath));
  ForEachGroupUnder(db, kp::Top(kp::kRecords),
                    [&](const std::string& group, const std::string& recordId) {
    std::string text;
    if (convert) {
      text = ConvertMember(db, group, fieldId, type);
    } else {
      std::string value;
      uint8_t kind = kKindValue;
      if (!hbGet(db, group + std::string(fieldId), 255, value, &kind) || kind == kKindBareKey)
        return;
      text = ValueText(db, value, kind);
    }
    if (!text.empty()) AddTokens(db, tokenPath, type, text, recordId);
  });
  if (convert)
    ForEachOtherValueGroup(db, [&](const std::string& group) { ConvertMember(db, group, fieldId, type); });
}

void RebuildFieldIndex(Handle db, std::string_view fieldId, int type) {
  ConvertAndIndex(db, fieldId, type, false);
}

void RemoveValidationRule(Handle db, std::string_view fieldId) {
  fpDeleteMember(db, kp::RuleList(kp::kMustEnterFields), fieldId);
  fpDeleteMember(db, kp::RuleList(kp::kListRuleFields), fieldId);
  for (uint8_t attr : {kAttrValidFlags, kAttrValidList, kAttrValidRange}) {
    std::string path = kp::FieldAttr(fieldId, attr);
    if (hbExists(db, path)) hbDelete(db, path);
  }
  DeleteMemberUnder(db, kp::Top(kp::kInvalid), fieldId);
}

void DropFormulaUser(Handle db, std::string_view fieldId) {
  const std::string users = kp::FormulaUsers();
  if (!hbIsGroup(db, users)) return;
  DeleteMemberUnder(db, users, fieldId);
  DeleteMemberUnder(db, users + Comp(uint8_t{0}), fieldId);
  const std::string own = kp::FormulaUsersOf(fieldId);
  if (hbIsGroup(db, own)) {
    GroupHandle g;
    fpOpenGroup(db, own, g.id());
    bool empty = IsGroupEmpty(g);
    g.Close();
    if (empty) hbDelete(db, own);
  }
}

void RenameField(Handle db, std::string_view fieldId, std::string_view newName) {
  FieldInfo f;
  ReadField(db, fieldId, f);
  std::string oldName = f.name;
  WriteFieldName(db, fieldId, newName);
  std::string written = TrimName(newName);
  if (f.hasName) RenameInFormulas(db, fieldId, oldName, written);
  if (gLayouts && f.hasName) gLayouts->FieldRenamed(db, fieldId, oldName, written);
}

void RetypeField(Handle db, std::string_view fieldId, int newType, bool existedAtOpen,
                 int summaryKind, std::string_view summarized) {
  FieldInfo f;
  ReadField(db, fieldId, f);
  const int oldType = f.type;
  const std::string fid(fieldId);
  WriteFieldType(db, fid, newType);
  for (uint8_t attr : {kAttrFormula, kAttrCompiled}) {
    std::string path = kp::FieldAttr(fid, attr);
    if (hbExists(db, path)) hbDelete(db, path);
  }
  if (newType == Code(FieldType::Summary)) {
    WriteSummaryDefinition(db, fid, summaryKind, summarized);
    RemoveFieldValues(db, fid);
    if (hbExists(db, kp::FieldIndex(fid))) hbDelete(db, kp::FieldIndex(fid));
    RebuildSummaryUsers(db);
  } else {
    // Values of a number, date or time calculation already have the form of
    // the typed type of the same kind.
    bool sameForm = EntryTypeOfResult(oldType) != 0 && EntryTypeOfResult(oldType) == newType;
    if (!sameForm) {
      ConvertAndIndex(db, fid, newType, ConversionApplies(oldType, newType, existedAtOpen));
    }
  }
  if (IsCalculationType(oldType) && !IsCalculationType(newType)) DropFormulaUser(db, fid);
  if (oldType == Code(FieldType::Summary) && newType != oldType) RebuildSummaryUsers(db);
  RemoveValidationRule(db, fid);
  RemoveFromSortOrder(db, {}, fid);
  if (gLayouts) gLayouts->FieldRetyped(db, fid, newType);
}

void DeleteField(Handle db, std::string_view fieldId) {
  FieldInfo f;
  ReadField(db, fieldId, f);
  const std::string fid(fieldId);
  RemoveValidationRule(db, fid);
  RemoveFromSortOrder(db, {}, fid);
  hbDelete(db, kp::FieldDef(fid));
  if (hbExists(db, kp::FieldIndex(fid))) hbDelete(db, kp::FieldIndex(fid));
  if (gLayouts) gLayouts->FieldDeleted(db, fid, f.hasName ? f.name : "");
  RemoveFieldValues(db, fid);
  if (IsCalculationType(f.type)) DropFormulaUser(db, fid);
  if (f.type == Code(FieldType::Summary)) RebuildSummaryUsers(db);
}
