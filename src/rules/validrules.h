// The stored validation rules of a field: the flags (7), the list (9), the
// range (10), and the dictionary's lists of Must enter (3)(6) and List
// (3)(7) fields; the key forms values are compared in.
//
// Only the entry types (Text, Number, Date, Time) carry rules; every reader
// here gives "no rule" for any other field, for a field the dictionary does
// not know and for an entry that is damaged (wrong kind, empty). Routines
// work on the open database db, write at once and keep nothing: every result
// is a copy.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Rule flags, attribute (7) of the field's definition.
constexpr uint8_t kRuleUnique = 1;
constexpr uint8_t kRuleList = 2;
constexpr uint8_t kRuleRange = 4;
constexpr uint8_t kRuleMustEnter = 8;
constexpr uint8_t kRuleAll = 15;

// Longest list item or range bound as typed.
constexpr int kMaxRuleText = 60;

// The reason shown for a failing rule (one flag): "Its value should be
// unique." ... "It should contain a value."; empty for anything else.
std::string RuleReason(uint8_t flag);

// Key forms. ListKey: the key list of the value for the field's type, one
// key component's worth (at most 63 bytes); empty when the value gives no
// index word. BoundKey: the value's first index word, for Text types in its
// collation form; empty when there is none. WholeKey: every index word of
// the value, joined (what Unique compares).
std::string ListKey(int fieldType, std::string_view text);
std::string BoundKey(int fieldType, std::string_view text);
std::string WholeKey(int fieldType, std::string_view text);

// The type of a field that may carry rules (1, 2, 3, 10); 0 otherwise.
int RuleFieldType(Handle db, std::string_view fieldId);

// Flags of the field (bits 0..3 only); 0 for a field that cannot carry rules.
uint8_t ReadRuleFlags(Handle db, std::string_view fieldId);
// Writes the flags; 0 removes (7).
void WriteRuleFlags(Handle db, std::string_view fieldId, uint8_t flags);

// One list item: its key form and its text as typed (empty when the entry
// holds none; ItemText then decodes the key).
struct ListItem {
  std::string key;
  std::string text;
};
// The items in key order (the order their values sort in).
std::vector<ListItem> ReadList(Handle db, std::string_view fieldId);
bool ListHasKey(Handle db, std::string_view fieldId, std::string_view key);
// Number of items, counted up to `limit`.
int CountListItems(Handle db, std::string_view fieldId, int limit = 1 << 30);
// Stores an item under its key form (replacing an item with the same key);
// false when the text gives no index word (nothing is stored).
bool PutListItem(Handle db, std::string_view fieldId, int fieldType, std::string_view text);
void RemoveListItem(Handle db, std::string_view fieldId, std::string_view key);
// Removes the whole list group (9).
void RemoveList(Handle db, std::string_view fieldId);
// The text an item shows: as typed, or decoded from its key.
std::string ItemText(int fieldType, const ListItem& item);

// The range: each bound in key form and as typed. A bound without its key
// form is no bound (no limit on that side).
struct RangeRule {
  bool hasLow = false, hasHigh = false;
  std::string low, high;          // key forms
  std::string lowText, highText;  // as typed (may be empty)
  bool Inverted() const { return hasLow && hasHigh && high < low; }
};
RangeRule ReadRange(Handle db, std::string_view fieldId);
// Stores a bound (low or high) in both forms; a text that gives no index word
// removes the bound. Returns whether a bound is now stored.
bool PutBound(Handle db, std::string_view fieldId, int fieldType, bool low, std::string_view text);
void RemoveBound(Handle db, std::string_view fieldId, bool low);
// Stores a bound's two forms as given (key non-empty).
void PutBoundForms(Handle db, std::string_view fieldId, bool low, std::string_view key,
                   std::string_view text);
void RemoveRange(Handle db, std::string_view fieldId);
// The text a bound shows: as typed, decoded from the key form, or "<none>".
std::string BoundText(int fieldType, const RangeRule& range, bool low);

// Membership in (3)(6) (kMustEnterFields) or (3)(7) (kListRuleFields);
// the list group goes when its last member does.
void SetRuleListMember(Handle db, uint8_t which, std::string_view fieldId, bool member);
// The field keys listed in (3)(6) or (3)(7), in key order.
std::vector<std::string> RuleListMembers(Handle db, uint8_t which);

// A field with rules, as the checks need it.
struct FieldRules {
  std::string id;
  int type = 0;
  uint8_t flags = 0;
  RangeRule range;  // read when flags has kRuleRange
};
// Every field of the file that carries at least one rule, in key order.
std::vector<FieldRules> FieldsWithRules(Handle db);
// The rules of one field; flags 0 when it has none.
FieldRules ReadFieldRules(Handle db, std::string_view fieldId);

// The value of a field in a record group (a plain value, or a group of lines
// joined); empty when there is none.
std::string ReadValueText(Handle db, std::string_view recordPath, std::string_view fieldId);
// A value passes List, Range and Unique when it is empty or all blanks.
bool IsBlankValue(std::string_view text);
