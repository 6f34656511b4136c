// The field dictionary: the field table (3)(5) with one definition per field
// (name (1), type (2), formula or summary definition (5), validation (7) (9)
// (10)), the type codes and the named type sets every module checks a type
// against, name comparison, creating fields, reading them back and the in-use
// test.
//
// Field IDs (field keys) are one key component, length byte included, as
// dbNextId hands them out from the dictionary's counter (3)(0); they sort in
// creation order. Routines take the database handle; texts are code page 437.
// Nothing returned refers to storage: every result is a copy, valid as long
// as the caller keeps it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Type codes as stored in attribute (2). The type menu offers Text, Number,
// Date, Calculation, Summary, Time (codes 1..5 and 10).
enum class FieldType : uint8_t {
  Text = 1,
  Number = 2,
  Date = 3,
  Calculation = 4,  // formula not compiled yet; behaves as CalcNumber
  Summary = 5,      // no value in records, no index
  CalcText = 6,
  CalcNumber = 7,
  CalcDate = 8,
  CalcSummary = 9,
  Time = 10,
  CalcTime = 11,
};
constexpr int Code(FieldType t) { return static_cast<int>(t); }

// Longest field name, and longest field key (length byte included).
constexpr int kMaxFieldName = 19;
constexpr int kMaxFieldKey = 10;

// Attributes of a definition (3)(5)(field ID)(n).
constexpr uint8_t kAttrName = 1;
constexpr uint8_t kAttrType = 2;
constexpr uint8_t kAttrFormula = 5;       // formula text, or summary definition
constexpr uint8_t kAttrCompiled = 6;      // compiled formula
constexpr uint8_t kAttrValidFlags = 7;
constexpr uint8_t kAttrValidList = 9;     // group
constexpr uint8_t kAttrValidRange = 10;   // group

// Type sets. They take the stored byte as it is: a code outside 1..11 is in
// no set.
bool IsKnownType(int code);          // 1..11
bool IsEntryType(int code);          // 1 2 3 10: typed and stored
bool IsCalculationType(int code);    // 4 6 7 8 9 11: have a formula
bool IsComputedType(int code);       // 4 5 6 7 8 9 11: second confirmation
bool IsFormulaOperandType(int code); // 2 3 4 7 8 10 11
bool IsCountableType(int code);      // 1 2 3 4 6 7 8 10 11
bool IsTotalableType(int code);      // 2 4 7
// Calculations a posted record recomputes: every calculation type but
// CalcSummary, which is never recomputed.
bool IsRecomputedType(int code);     // 4 6 7 8 11
// The kind of value a field of the type holds: text, date or time (every
// other known type holds a number, or a summary of numbers).
bool IsTextValued(int code);         // 1 6
bool IsDateValued(int code);         // 3 8
bool IsTimeValued(int code);         // 10 11
// The entry type whose values have the stored form of a calculation's
// results: Number for Calculation and CalcNumber, Date for CalcDate, Time for
// CalcTime; 0 for any other code.
int EntryTypeOfResult(int code);
// Every known type but Summary: the field has an index (1)(field ID) and
// its values sit in records.
bool StoresValues(int code);

// Type menu (menu 32): item 1..6 -> code (1..5, 10), 0 for another item;
// code -> item, 0 for a code the menu does not offer.
int TypeOfMenuItem(int item);
int MenuItemOfType(int code);
// "Text", "Number", "Date", "Time" for the entry types, "Calculation" or
// "Summary" for the others (calculation types read as "Calculation"); "?" for
// an unknown code.
std::string TypeName(int code);

enum class SummaryKind : uint8_t { Total = 1, Average = 2, Count = 3 };
constexpr int Code(SummaryKind k) { return static_cast<int>(k); }
// "Total of ", "Average of ", "Count of "; empty for another kind.
std::string SummaryLabel(int kind);

// Upper case (a-z, and the accented small letters that have a capital:
// ä -> Ä, é -> É ...), every character that is not 0-9, A-Z, 127..168 or
// 225 a separator; leading and trailing separators dropped, runs reduced to
// one blank. Last name, LAST-NAME and last--name give "LAST NAME".
std::string NormalizeName(std::string_view name);
// Whether two names are the same name (equal normalized forms).
bool SameName(std::string_view a, std::string_view b);
// A typed name with its trailing blanks removed.
std::string TrimName(std::string_view typed);

// One entry of the field table as read. A damaged entry (no name, no type
// byte, or a type code outside 1..11) is still listed so that it can be
// seen, renamed, retyped or deleted; its missing parts read as empty / 0.
struct FieldInfo {
  std::string id;     // field key, one component
  std::string name;   // empty when (1) is missing
  int type = 0;       // 0 when (2) is missing or empty
  bool hasName = false;
  bool hasType = false;
  bool Complete() const { return hasName && hasType && IsKnownType(type); }
};

// Reads one definition; false when the field table has no entry for the key.
bool ReadField(Handle db, std::string_view fieldId, FieldInfo& info);
// Every entry of the field table in key order (creation order). visit
// returns false to stop the walk. The dictionary must not be changed while
// walking; take ListFields for that.
void ForEachField(Handle db, const std::function<bool(const FieldInfo&)>& visit);
std::vector<FieldInfo> ListFields(Handle db);
bool HasFields(Handle db);
// Key of the last entry of the field table; empty when there is none.
std::string LastFieldKey(Handle db);
// The field whose name is the same name as `name` (other than exceptId);
// false when there is none.
bool FindFieldByName(Handle db, std::string_view name, std::string& fieldId,
                     std::string_view exceptId = {});

// Name of a field; "<a missing field>" when the key names no field of the
// file (or the entry has no name). With a non-empty link path the field is
// looked up in the path's lookup file and the path's display form comes
// first; that needs the link hook (without it: "<a missing field>").
constexpr const char* kMissingFieldText = "<a missing field>";
std::string FieldNameOf(std::string_view linkPath, std::string_view fieldId);  // handle 1
// The same with the link path followed from the open file `base`.
std::string FieldNameOf(Handle base, std::string_view linkPath, std::string_view fieldId);
std::string FieldNameOf(Handle db, std::string_view fieldId);

// Checks a name for a new field or a rename (ownId: the field being
// renamed, which may keep its own name). Blank covers a name of separators
// only: it could never be named in a formula and would match every label
// made of separators.
enum class NameCheck { Ok, Blank, TooLong, Taken };
NameCheck CheckFieldName(Handle db, std::string_view name, std::string_view ownId = {});
// The message of a refusal: "Field names cannot be blank.  To stop creating
// fields, press Esc." / "This field name is taken.  Type a different name or
// press Esc to cancel."; empty for Ok.
std::string NameCheckMessage(NameCheck check);

// Creates a field: a new key from the counter (3)(0), the group
// (3)(5)(key) with (1) name and (2) type, and for a type that stores values
// the empty index group (1)(key). Returns the key. Preconditions: name
// passes CheckFieldName (trimmed, 1..19 characters) and type is known;
// otherwise an internal error.
std::string CreateField(Handle db, std::string_view name, int type);
// Writes a new name (1); same preconditions as CreateField.
void WriteFieldName(Handle db, std::string_view fieldId, std::string_view name);
// Writes the type byte (2).
void WriteFieldType(Handle db, std::string_view fieldId, int type);

// In use: some calculation names it ((15)(6)(key) has members), some summary
// summarizes it ((15)(9)(key) has members), or it triggers a link
// ((10)(1)(key) exists).
bool IsFieldInUse(Handle db, std::string_view fieldId);

// Summary definition (5): kind byte and the summarized field's key. False
// when (5) is missing or not of that form.
bool ReadSummaryDefinition(Handle db, std::string_view fieldId, int& kind,
                           std::string& summarizedId);
void WriteSummaryDefinition(Handle db, std::string_view fieldId, int kind,
                            std::string_view summarizedId);
// Makes the summary-users index (15)(9) afresh from the definitions.
void RebuildSummaryUsers(Handle db);
