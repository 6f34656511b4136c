// The stored validation rules of a field.
#include "rules/validrules.h"

#include "dictionary/fields.h"
#include "storage/dbam.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Longest key a rule group member can have (one component).
constexpr int kMaxComponent = 63;

// A plain value at path; false for none, a bare key or a group.
bool GetValue(Handle db, std::string_view path, std::string& v) {
  uint8_t kind = 0;
  return hbGet(db, path, 255, v, &kind) && kind == kKindValue;
}

// An existing group is left alone, so its members survive repeated calls.
void EnsureGroup(Handle db, std::string_view path) {
  if (!hbIsGroup(db, path)) hbPutEmpty(db, Afresh(path));
}

// Limits stored and displayed rule texts to kMaxRuleText bytes; shorter text is returned whole.
std::string Cut(std::string_view text) {
  return std::string(text.substr(0, std::min<size_t>(text.size(), kMaxRuleText)));
}

}  // namespace

std::string RuleReason(uint8_t flag) {
  switch (flag) {
    case kRuleUnique: return "Its value should be unique.";
    case kRuleList: return "Its value should be in the validation list.";
    case kRuleRange: return "Its value should be in the validation range.";
    case kRuleMustEnter: return "It should contain a value.";
    default: return {};
  }
}

std::string ListKey(int fieldType, std::string_view text) {
  return KeyList(fieldType, text, kMaxComponent + 1);
}

// The first token alone makes the key, and later ones are ignored. FailingRulesOfText passes
// values through here as PutBound does bounds, so both sides compare in the same form. Text
// without a token gives an empty key.
std::string BoundKey(int fieldType, std::string_view text) {
  TokenReader r;
  r.Start(fieldType, text);
  Token t;
  if (!r.Next(t)) return {};
  std::string key = t.bytes;
  if (IsTextType(fieldType)) {
    // Collated as a sort key: with the level separator appended, which the
    // collation rewrites, and taken off again.
    key += '\x01';
    CollateText(key);
    key.pop_back();
  }
  return key;
}

// Joins all tokens in order, so equal keys mean the same words in the same sequence. Text without
// tokens gives an empty key.
std::string WholeKey(int fieldType, std::string_view text) {
  std::string whole;
  TokenReader r;
  r.Start(fieldType, text);
  Token t;
  while (r.Next(t)) {
    // The length in front keeps two lists of different words apart.
    whole += static_cast<char>(t.bytes.size());
    whole += t.bytes;
  }
  return whole;
}

// Returns 0 for an empty ID, an unknown field, a field without a type and a type that takes no
// entry. Callers read 0 as a field that cannot have rules.
int RuleFieldType(Handle db, std::string_view fieldId) {
  FieldInfo info;
  if (fieldId.empty() || !ReadField(db, fieldId, info) || !info.hasType) return 0;
  return IsEntryType(info.type) ? info.type : 0;
}

namespace {
// The flags as stored, for a field known to carry rules.
uint8_t StoredFlags(Handle db, std::string_view fieldId) {
  std::string v;
  if (!GetValue(db, kp::RuleFlags(fieldId), v) || v.empty()) return 0;
  return static_cast<uint8_t>(v[0]) & kRuleAll;
}
}  // namespace

// The type is tested first, so flags still stored for a field that is no longer of an entry type
// have no effect.
uint8_t ReadRuleFlags(Handle db, std::string_view fieldId) {
  if (RuleFieldType(db, fieldId) == 0) return 0;
  return StoredFlags(db, fieldId);
}

void WriteRuleFlags(Handle db, std::string_view fieldId, uint8_t flags) {
  flags &= kRuleAll;
  // No flags are stored as no entry at all, which StoredFlags reads back as 0.
  if (flags == 0) hbDelete(db, kp::RuleFlags(fieldId));
  else hbPut(db, kp::RuleFlags(fieldId), std::string(1, static_cast<char>(flags)));
}

std::vector<ListItem> ReadList(Handle db, std::string_view fieldId) {
  std::vector<ListItem> items;
  if (!hbIsGroup(db, kp::ValidList(fieldId))) return items;
  GroupHandle h;
  fpOpenGroup(db, kp::ValidList(fieldId), h.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(h, 64, key, 255, value, &kind)) {
    // A key of one byte would leave nothing once its first byte is dropped.
    if (key.size() < 2) continue;
    ListItem item;
    // The item's key is kept without the leading byte of the walked key, the form ListHasKey and
    // RemoveListItem take.
    item.key = key.substr(1);
    // An entry that is not a plain value leaves the text empty, and ItemText then builds the text
    // from the key.
    if (kind == kKindValue) item.text = Cut(value);
    items.push_back(std::move(item));
  }
  return items;
}

// A key that is empty or over 63 bytes cannot name an item, so it is refused before a path is
// built from it.
bool ListHasKey(Handle db, std::string_view fieldId, std::string_view key) {
  if (key.empty() || key.size() > kMaxComponent) return false;
  return hbExists(db, kp::ValidListItem(fieldId, key));
}

// Stops counting at limit, so a result equal to limit may stand for a longer list.
int CountListItems(Handle db, std::string_view fieldId, int limit) {
  if (!hbIsGroup(db, kp::ValidList(fieldId))) return 0;
  GroupHandle h;
  fpOpenGroup(db, kp::ValidList(fieldId), h.id());
  std::string key;
  int n = 0;
  while (n < limit && hbNextKey(h, 64, key)) ++n;
  return n;
}

// Items are stored under their key, so two texts with the same key share one entry. Text that
// yields no key stores nothing and returns false.
bool PutListItem(Handle db, std::string_view fieldId, int fieldType, std::string_view text) {
  std::string key = ListKey(fieldType, text);
  if (key.empty()) return false;
  EnsureGroup(db, kp::ValidList(fieldId));
  hbPut(db, kp::ValidListItem(fieldId, key), Cut(text));
  return true;
}

void RemoveListItem(Handle db, std::string_view fieldId, std::string_view key) {
  if (key.empty() || key.size() > kMaxComponent) return;
  hbDelete(db, kp::ValidListItem(fieldId, key));
}

void RemoveList(Handle db, std::string_view fieldId) { hbDelete(db, kp::ValidList(fieldId)); }

std::string ItemText(int fieldType, const ListItem& item) {
  if (!item.text.empty()) return item.text;
  return TokenToText(TokenKindOf(fieldType), item.key);
}

// The keys decide whether a bound exists; the texts are for display. A side with a missing or
// empty key is open, and its text is not read.
RangeRule ReadRange(Handle db, std::string_view fieldId) {
  RangeRule r;
  if (!hbIsGroup(db, kp::ValidRange(fieldId))) return r;
  r.hasLow = GetValue(db, kp::ValidRangeValue(fieldId, kp::kRangeLowKey), r.low) && !r.low.empty();
  r.hasHigh =
      GetValue(db, kp::ValidRangeValue(fieldId, kp::kRangeHighKey), r.high) && !r.high.empty();
  if (r.hasLow && !GetValue(db, kp::ValidRangeValue(fieldId, kp::kRangeLowText), r.lowText))
    r.lowText.clear();
  if (r.hasHigh && !GetValue(db, kp::ValidRangeValue(fieldId, kp::kRangeHighText), r.highText))
    r.highText.clear();
  // A failed read may have left something in the string, so an absent bound is given an empty key.
  if (!r.hasLow) r.low.clear();
  if (!r.hasHigh) r.high.clear();
  r.lowText = Cut(r.lowText);
  r.highText = Cut(r.highText);
  return r;
}

// Text without a token removes the bound instead of leaving the old one in force, and returns
// false.
bool PutBound(Handle db, std::string_view fieldId, int fieldType, bool low, std::string_view text) {
  std::string key = BoundKey(fieldType, text);
  if (key.empty()) {
    RemoveBound(db, fieldId, low);
    return false;
  }
  PutBoundForms(db, fieldId, low, key, Cut(text));
  return true;
}

void PutBoundForms(Handle db, std::string_view fieldId, bool low, std::string_view key,
                   std::string_view text) {
  EnsureGroup(db, kp::ValidRange(fieldId));
  hbPut(db, kp::ValidRangeValue(fieldId, low ? kp::kRangeLowKey : kp::kRangeHighKey), key);
  std::string textPath =
      kp::ValidRangeValue(fieldId, low ? kp::kRangeLowText : kp::kRangeHighText);
  // An old text must not outlast its key: with no new text the stored one is deleted, and
  // BoundText then shows the key converted back to text.
  if (text.empty()) hbDelete(db, textPath);
  else hbPut(db, textPath, text);
}

// Key and text go together. In a range of 5 to 9, removing the low bound leaves the entries for 9
// and the group stays; removing the high bound as well empties the group, which is then deleted.
void RemoveBound(Handle db, std::string_view fieldId, bool low) {
  if (!hbIsGroup(db, kp::ValidRange(fieldId))) return;
  hbDelete(db, kp::ValidRangeValue(fieldId, low ? kp::kRangeLowKey : kp::kRangeHighKey));
  hbDelete(db, kp::ValidRangeValue(fieldId, low ? kp::kRangeLowText : kp::kRangeHighText));
  GroupHandle h;
  fpOpenGroup(db, kp::ValidRange(fieldId), h.id());
  bool empty = IsGroupEmpty(h);
  h.Close();
  if (empty) hbDelete(db, kp::ValidRange(fieldId));
}

void RemoveRange(Handle db, std::string_view fieldId) { hbDelete(db, kp::ValidRange(fieldId)); }

// Prefers the text as entered and falls back to one rebuilt from the key.
std::string BoundText(int fieldType, const RangeRule& range, bool low) {
  bool has = low ? range.hasLow : range.hasHigh;
  if (!has) return "<none>";
  const std::string& text = low ? range.lowText : range.highText;
  if (!text.empty()) return text;
  return TokenToText(TokenKindOf(fieldType), low ? range.low : range.high);
}

// Adding creates the list when needed; removing from a list that does not exist does nothing.
void SetRuleListMember(Handle db, uint8_t which, std::string_view fieldId, bool member) {
  std::string list = kp::RuleList(which);
  if (member) {
    EnsureGroup(db, list);
    hbPutEmpty(db, kp::RuleListMember(which, fieldId));
  } else if (hbIsGroup(db, list)) {
    fpDeleteMember(db, list, fieldId);
  }
}

// Keys shorter than 2 bytes or longer than kMaxFieldKey cannot be field IDs and are left out.
// Membership does not prove that the rule is still on, which is why callers read the flags as
// well.
std::vector<std::string> RuleListMembers(Handle db, uint8_t which) {
  std::vector<std::string> ids;
  std::string list = kp::RuleList(which);
  if (!hbIsGroup(db, list)) return ids;
  GroupHandle h;
  fpOpenGroup(db, list, h.id());
  std::string id;
  while (hbNextKey(h, 64, id))
    if (id.size() >= 2 && id.size() <= kMaxFieldKey) ids.push_back(id);
  return ids;
}

FieldRules ReadFieldRules(Handle db, std::string_view fieldId) {
  FieldRules f;
  f.id = std::string(fieldId);
  f.type = RuleFieldType(db, fieldId);
  // Without an entry type the stored flags and range are not looked at.
  if (f.type == 0) return f;
  f.flags = StoredFlags(db, fieldId);
  // Bounds may stay stored while the Range rule is off; they are loaded just when the flag is set.
  if (f.flags & kRuleRange) f.range = ReadRange(db, fieldId);
  return f;
}

// The type test comes first to spare reading rules for fields that cannot have them.
std::vector<FieldRules> FieldsWithRules(Handle db) {
  std::vector<FieldRules> out;
  for (const FieldInfo& info : ListFields(db)) {
    if (!info.hasType || !IsEntryType(info.type)) continue;
    FieldRules f = ReadFieldRules(db, info.id);
    if (f.flags != 0) out.push_back(std::move(f));
  }
  return out;
}

// The path is the record's group path with the field ID appended, so any record group will do, the
// preset record's included. A missing value reads as empty text.
std::string ReadValueText(Handle db, std::string_view recordPath, std::string_view fieldId) {
  std::string path = std::string(recordPath) + std::string(fieldId);
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, path, 255, v, &kind)) return {};
  if (kind == kKindValue) return v;
  if (kind != kKindGroup) return {};
  std::string text, key, line;
  GroupHandle lines;
  fpOpenGroup(db, path, lines.id());
  uint8_t k = 0;
  // Lines are joined in key order with nothing between them: "ab" and "c" give "abc". Members that
  // are not plain values are skipped.
  while (hbNext(lines, 64, key, 255, line, &k))
    if (k == kKindValue) text += line;
  return text;
}

// Empty text and text of spaces are blank; any other character, even a tab, makes it not blank.
bool IsBlankValue(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}
