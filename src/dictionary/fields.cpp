// The field dictionary: definitions in the field table, type sets, names.
#include "dictionary/fields.h"

#include "dictionary/linkuse.h"
#include "platform/cp437.h"
#include "shell/errors.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Compares the raw int against each member, so a damaged code such as 0 or 200 equals none of them
// and yields false without a range check first.
bool In(int code, std::initializer_list<FieldType> set) {
  for (FieldType t : set)
    if (Code(t) == code) return true;
  return false;
}

// Upper case of a name character: a-z, and the accented small letters of
// the PC character set that have a capital of their own (c cedilla, u, e, a
// and o with umlaut or accent, a ring, ae, n tilde).
uint8_t NameUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  switch (c) {
    case 0x87: return 0x80;
    case 0x81: return 0x9A;
    case 0x82: return 0x90;
    case 0x84: return 0x8E;
    case 0x86: return 0x8F;
    case 0x91: return 0x92;
    case 0x94: return 0x99;
    case 0xA4: return 0xA5;
    default: return c;
  }
}

// Expects a character already folded by NameUpper: a plain small a-z is not in these ranges and
// would count as a separator. Small accented letters without a capital in the table, such as 0x83,
// stay as they are and still count as letters.
bool IsNameLetter(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 127 && c <= 168) || c == 225;
}

// Whether the group at path exists and has at least one member.
bool GroupHasMembers(Handle db, const std::string& path) {
  // A plain value stored at path does not count, and neither does an empty group: one successful
  // step of hbNextKey from the start of the opened group is the proof of a member.
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, path, 255, v, &kind) || kind != kKindGroup) return false;
  GroupHandle g;
  fpOpenGroup(db, path, g.id());
  std::string key;
  return hbNextKey(g, 255, key);
}

// Asked before the table is opened as a group, so that a file without a field table reads as
// having no fields.
bool TableExists(Handle db) {
  std::string v;
  uint8_t kind = kKindValue;
  return hbGet(db, kp::FieldTable(), 255, v, &kind) && kind == kKindGroup;
}

// Fills info from whatever attributes are there and reports nothing about gaps; callers look at
// hasName and hasType. The reset comes first because ForEachField passes the same object for each
// entry, and a nameless field would otherwise show the name of the one before it.
void ReadEntry(Handle db, const std::string& id, FieldInfo& info) {
  info = FieldInfo{};
  info.id = id;
  std::string v;
  uint8_t kind = kKindValue;
  if (hbGet(db, kp::FieldAttr(id, kAttrName), 255, v, &kind) && kind == kKindValue) {
    info.hasName = true;
    // An overlong stored name is cut to 19 characters on reading, so comparisons and displays see
    // the cut form.
    info.name = v.substr(0, kMaxFieldName);
  }
  if (hbGet(db, kp::FieldAttr(id, kAttrType), 255, v, &kind) && kind == kKindValue && !v.empty()) {
    info.hasType = true;
    // The cast to unsigned keeps a damaged byte of 200 as 200; a signed char could turn it into
    // -56.
    info.type = static_cast<uint8_t>(v[0]);
  }
}

}  // namespace

using enum FieldType;

// Relies on the codes running from 1 to 11 without a gap, Text being the lowest and CalcTime the
// highest.
bool IsKnownType(int code) { return code >= Code(Text) && code <= Code(CalcTime); }
bool IsEntryType(int code) { return In(code, {Text, Number, Date, Time}); }
bool IsCalculationType(int code) {
  return In(code, {Calculation, CalcText, CalcNumber, CalcDate, CalcSummary, CalcTime});
}
bool IsComputedType(int code) {
  return In(code, {Calculation, Summary, CalcText, CalcNumber, CalcDate, CalcSummary, CalcTime});
}
bool IsFormulaOperandType(int code) {
  return In(code, {Number, Date, Calculation, CalcNumber, CalcDate, Time, CalcTime});
}
bool IsCountableType(int code) {
  return In(code, {Text, Number, Date, Calculation, CalcText, CalcNumber, CalcDate, Time, CalcTime});
}
bool IsTotalableType(int code) { return In(code, {Number, Calculation, CalcNumber}); }
bool IsRecomputedType(int code) {
  return In(code, {Calculation, CalcText, CalcNumber, CalcDate, CalcTime});
}
bool IsTextValued(int code) { return In(code, {Text, CalcText}); }
bool IsDateValued(int code) { return In(code, {Date, CalcDate}); }
bool IsTimeValued(int code) { return In(code, {Time, CalcTime}); }
// CalcSummary counts as storing values here, although IsRecomputedType leaves it out.
bool StoresValues(int code) { return IsKnownType(code) && code != Code(Summary); }

int EntryTypeOfResult(int code) {
  if (In(code, {Calculation, CalcNumber})) return Code(Number);
  if (code == Code(CalcDate)) return Code(Date);
  if (code == Code(CalcTime)) return Code(Time);
  return 0;
}

// The menu's first five items are the codes 1 to 5; the sixth is Time.
constexpr int kMenuTimeItem = 6;

int TypeOfMenuItem(int item) {
  // Items 1 to 5 pass through unchanged. Item 6 must be mapped to 10, because as a code 6 means
  // CalcText.
  if (item >= Code(Text) && item <= Code(Summary)) return item;
  return item == kMenuTimeItem ? Code(Time) : 0;
}

int MenuItemOfType(int code) {
  // The inverse has the same trap: code 6 (CalcText) gives 0, not item 6, and only code 10 gives
  // item 6.
  if (code >= Code(Text) && code <= Code(Summary)) return code;
  return code == Code(Time) ? kMenuTimeItem : 0;
}

std::string TypeName(int code) {
  switch (code) {
    case Code(Text): return "Text";
    case Code(Number): return "Number";
    case Code(Date): return "Date";
    case Code(Summary): return "Summary";
    case Code(Time): return "Time";
    default: return IsCalculationType(code) ? "Calculation" : "?";
  }
}

std::string SummaryLabel(int kind) {
  switch (kind) {
    case Code(SummaryKind::Total): return "Total of ";
    case Code(SummaryKind::Average): return "Average of ";
    case Code(SummaryKind::Count): return "Count of ";
    default: return {};
  }
}

// A separator is only noted when met and written as one blank when the next letter arrives.
// "--Last-- name." drops the leading dashes because out is still empty, turns "-- " into one blank
// before N, and never writes the one noted for the final dot: "LAST NAME".
std::string NormalizeName(std::string_view name) {
  std::string out;
  bool pendingSeparator = false;
  for (char ch : name) {
    uint8_t c = NameUpper(static_cast<uint8_t>(ch));
    if (!IsNameLetter(c)) {
      pendingSeparator = !out.empty();
      continue;
    }
    if (pendingSeparator) out += ' ';
    pendingSeparator = false;
    out += static_cast<char>(c);
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return NormalizeName(a) == NormalizeName(b); }

// Leading blanks stay and count toward the length limit, though NormalizeName ignores them in
// comparisons.
std::string TrimName(std::string_view typed) {
  size_t end = typed.size();
  while (end > 0 && typed[end - 1] == ' ') --end;
  return std::string(typed.substr(0, end));
}

bool ReadField(Handle db, std::string_view fieldId, FieldInfo& info) {
  if (fieldId.empty() || !hbExists(db, kp::FieldDef(fieldId))) return false;
  ReadEntry(db, std::string(fieldId), info);
  return true;
}

// The FieldInfo handed to visit is one object overwritten on each step, so a visitor that keeps it
// must copy it, as ListFields does.
void ForEachField(Handle db, const std::function<bool(const FieldInfo&)>& visit) {
  if (!TableExists(db)) return;
  GroupHandle table;
  fpOpenGroup(db, kp::FieldTable(), table.id());
  std::string key;
  FieldInfo info;
  while (hbNextKey(table, 255, key)) {
    ReadEntry(db, key, info);
    if (!visit(info)) return;
  }
}

std::vector<FieldInfo> ListFields(Handle db) {
  std::vector<FieldInfo> all;
  ForEachField(db, [&](const FieldInfo& f) {
    all.push_back(f);
    return true;
  });
  return all;
}

bool HasFields(Handle db) {
  bool any = false;
  ForEachField(db, [&](const FieldInfo&) {
    any = true;
    return false;
  });
  return any;
}

std::string LastFieldKey(Handle db) {
  if (!TableExists(db)) return {};
  GroupHandle table;
  fpOpenGroup(db, kp::FieldTable(), table.id());
  // From the end position one step back lands on the highest key, which in creation order is the
  // newest field still present.
  hbSeekEnd(table);
  std::string key;
  if (!hbPrevKey(table, 255, key)) return {};
  return key;
}

// The first match in key order wins, and fieldId is left untouched when nothing matches. The
// default empty exceptId excludes nothing that has a key.
bool FindFieldByName(Handle db, std::string_view name, std::string& fieldId,
                     std::string_view exceptId) {
  std::string wanted = NormalizeName(name);
  bool found = false;
  ForEachField(db, [&](const FieldInfo& f) {
    if (f.hasName && f.id != exceptId && NormalizeName(f.name) == wanted) {
      fieldId = f.id;
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

std::string FieldNameOf(Handle db, std::string_view fieldId) {
  FieldInfo f;
  if (!ReadField(db, fieldId, f) || !f.hasName) return kMissingFieldText;
  return f.name;
}

namespace {
// A plain pointer that nothing here deletes; the object wired in must outlive its use.
DictionaryLinks* gLinks = nullptr;
}  // namespace

void SetDictionaryLinks(DictionaryLinks* links) { gLinks = links; }
DictionaryLinks* DictionaryLinksInUse() { return gLinks; }

std::string FieldNameOf(std::string_view linkPath, std::string_view fieldId) {
  return FieldNameOf(kDbHandle, linkPath, fieldId);
}

std::string FieldNameOf(Handle base, std::string_view linkPath, std::string_view fieldId) {
  // An empty link path is settled in base itself and works without the link hook.
  if (linkPath.empty()) return FieldNameOf(base, fieldId);
  Handle file = 0;
  std::string display;
  DictionaryLinks* links = DictionaryLinksInUse();
  if (!links || !links->OpenPath(base, linkPath, file, display)) return kMissingFieldText;
  // When the path opens but the field is absent there, the result is the path's display form
  // followed by the missing-field text.
  return display + FieldNameOf(file, fieldId);
}

// Length is tested after trimming, so 19 letters followed by five blanks pass. The name search
// runs last, once the name is known to have a non-empty normalized form.
NameCheck CheckFieldName(Handle db, std::string_view name, std::string_view ownId) {
  std::string trimmed = TrimName(name);
  if (static_cast<int>(trimmed.size()) > kMaxFieldName) return NameCheck::TooLong;
  if (NormalizeName(trimmed).empty()) return NameCheck::Blank;
  std::string other;
  if (FindFieldByName(db, trimmed, other, ownId)) return NameCheck::Taken;
  return NameCheck::Ok;
}

std::string NameCheckMessage(NameCheck check) {
  switch (check) {
    case NameCheck::Blank:
      return "Field names cannot be blank.  To stop creating fields, press Esc.";
    case NameCheck::Taken:
      return "This field name is taken.  Type a different name or press Esc to cancel.";
    case NameCheck::TooLong:
      return "Field names can have at most 19 characters.";
    case NameCheck::Ok:
      break;
  }
  return {};
}

std::string CreateField(Handle db, std::string_view name, int type) {
  std::string trimmed = TrimName(name);
  if (CheckFieldName(db, trimmed) != NameCheck::Ok || !IsKnownType(type))
    ReportFatal(FatalKind::InternalError);
  // Made only when absent, so existing definitions survive the creation of a further field.
  if (!TableExists(db)) hbPutEmpty(db, Afresh(kp::FieldTable()));
  std::string id;
  {
    // The inner block ends this group handle's life before the writes through db below.
    GroupHandle dictionary;
    fpOpenGroup(db, kp::Dictionary(), dictionary.id());
    dbNextId(dictionary, kMaxFieldKey, id);
  }
  // The definition group comes before its attributes, which are stored beneath it.
  hbPutEmpty(db, Afresh(kp::FieldDef(id)));
  hbPut(db, kp::FieldAttr(id, kAttrName), trimmed);
  WriteFieldType(db, id, type);
  if (StoresValues(type) && !hbExists(db, kp::FieldIndex(id)))
    hbPutEmpty(db, Afresh(kp::FieldIndex(id)));
  return id;
}

// Passing fieldId as the own key lets a field change only the spelling of its name, as from "Last
// name" to "LAST-NAME", without being refused as taken.
void WriteFieldName(Handle db, std::string_view fieldId, std::string_view name) {
  std::string trimmed = TrimName(name);
  if (CheckFieldName(db, trimmed, fieldId) != NameCheck::Ok) ReportFatal(FatalKind::InternalError);
  hbPut(db, kp::FieldAttr(fieldId, kAttrName), trimmed);
}

// Changes the type byte and nothing else: values, index, formula and validation stay as they were,
// so a retype needs the further steps of RetypeField.
void WriteFieldType(Handle db, std::string_view fieldId, int type) {
  hbPut(db, kp::FieldAttr(fieldId, kAttrType), std::string(1, static_cast<char>(type)));
}

// The first two tests need members, so an empty users group left behind does not block a delete;
// for link triggers the mere existence of the entry is enough.
bool IsFieldInUse(Handle db, std::string_view fieldId) {
  return GroupHasMembers(db, kp::FormulaUsersOf(fieldId)) ||
         GroupHasMembers(db, kp::SummaryUsersOf(fieldId)) ||
         hbExists(db, kp::LinkTriggersOf(fieldId));
}

// The stored form is a kind byte, a length byte and that many key bytes: 01 01 05 means kind 1
// with the key 01 05. On false the outputs may already be set, as with a kind of 7, so they must
// not be used.
bool ReadSummaryDefinition(Handle db, std::string_view fieldId, int& kind,
                           std::string& summarizedId) {
  std::string v;
  uint8_t k = kKindValue;
  if (!hbGet(db, kp::FieldAttr(fieldId, kAttrFormula), 255, v, &k) || k != kKindValue) return false;
  // Three bytes is the shortest possible form, and the test also makes reading v[1] below valid.
  if (v.size() < 3) return false;
  size_t len = static_cast<uint8_t>(v[1]);
  if (len < 1 || len > 63 || v.size() != 2 + len) return false;
  kind = static_cast<uint8_t>(v[0]);
  summarizedId = v.substr(1);
  return kind >= 1 && kind <= 3;
}

// summarizedId must carry its own length byte, since ReadSummaryDefinition checks it. The
// attribute is shared with formula text, which this overwrites.
void WriteSummaryDefinition(Handle db, std::string_view fieldId, int kind,
                            std::string_view summarizedId) {
  hbPut(db, kp::FieldAttr(fieldId, kAttrFormula),
        std::string(1, static_cast<char>(kind)) + std::string(summarizedId));
}

// Gathers all pairs before writing, so the walk over the table is finished when the index changes.
// Summaries with an unreadable definition are left out.
void RebuildSummaryUsers(Handle db) {
  struct Use {
    std::string summarized, summary;
  };
  std::vector<Use> uses;
  ForEachField(db, [&](const FieldInfo& f) {
    int kind = 0;
    std::string target;
    if (f.type == Code(FieldType::Summary) && ReadSummaryDefinition(db, f.id, kind, target))
      uses.push_back({target, f.id});
    return true;
  });
  if (!hbExists(db, Comp(kp::kDependencies))) hbPutEmpty(db, Afresh(Comp(kp::kDependencies)));
  hbPutEmpty(db, Afresh(kp::SummaryUsers()));
  // Each entry is the summarized field's key followed by the summary's key, so two summaries of
  // one field become two members that IsFieldInUse finds.
  for (const Use& u : uses) hbPutEmpty(db, kp::SummaryUsersOf(u.summarized) + u.summary);
}
