// The formula language of calculation fields: tokens, the compiler from
// formula text to the postfix code stored as attribute (6), the reader of
// that code's items, and renaming inside formula texts.
//
// Compiled code (a length-prefixed string of at most 255 bytes): an optional
// rounding prefix, then items in postfix order:
//   11 d        rounding to d decimals (0..9), first item only
//   0 1 2 3 10  add, subtract, multiply, divide, power
//   4 / 9 / 12  number / date (day number) / time (seconds) constant, 8-byte
//               IEEE double, low byte first
//   7 k F       field reference: kind byte, field key (one component)
//   8 k L F     lookup reference: kind byte, link path (length byte and the
//               link IDs), field key
//   5 F, 6 L F  the same without the kind byte (number); only read, never
//               written
//
// Texts are code page 437. Nothing returned refers to storage.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Kind of a value in a formula (the byte of items 7 and 8).
enum class ValueKind : uint8_t { Number = 2, Date = 3, Time = 10 };

// Kind of a field type: Date, CalcDate date; Time, CalcTime time; every
// other type number.
ValueKind KindOfType(int fieldType);
// Field type of a formula's result kind: CalcNumber, CalcDate or CalcTime.
int TypeOfKind(ValueKind kind);
// Kind of A op B (op an item byte 0..3 or 10): number with number stays
// number, anything with a date is a date except date - date (number), time
// with number or time is a time except time - time (number).
ValueKind KindOfOperation(ValueKind a, uint8_t op, ValueKind b);

// Item bytes.
namespace fitem {
constexpr uint8_t kAdd = 0, kSubtract = 1, kMultiply = 2, kDivide = 3;
constexpr uint8_t kNumber = 4, kFieldNoKind = 5, kLookupNoKind = 6;
constexpr uint8_t kField = 7, kLookup = 8, kDate = 9, kPower = 10;
constexpr uint8_t kRounding = 11, kTime = 12;
}  // namespace fitem

// Limits: text and code 255, names 25 characters, 19 stacked values.
constexpr int kMaxFormulaText = 255;
constexpr int kMaxFormulaCode = 255;
constexpr int kMaxFormulaName = 25;
constexpr int kMaxFormulaStack = 19;
// Rounding digits, and "no rounding".
constexpr int kMaxRoundingDigits = 9;
constexpr int kNoRounding = -1;

// One decoded item. Views point into the code passed to ReadFormulaItem.
struct FormulaItem {
  uint8_t op = 0;
  double value = 0;             // constants
  ValueKind kind = ValueKind::Number;  // references
  size_t kindAt = 0;            // offset of the kind byte (items 7, 8), 0 if none
  std::string_view linkPath;    // lookup references: the link IDs, without length byte
  std::string_view fieldId;     // references: one component, length byte included
  int digits = 0;               // rounding prefix
  bool IsReference() const { return op == fitem::kField || op == fitem::kLookup ||
                                    op == fitem::kFieldNoKind || op == fitem::kLookupNoKind; }
  bool IsLookup() const { return op == fitem::kLookup || op == fitem::kLookupNoKind; }
  bool IsOperator() const { return op <= fitem::kDivide || op == fitem::kPower; }
};
// Reads the item at pos and moves pos past it; false (pos unchanged) when
// the code is damaged there: an unknown byte, or an item running past the
// end, or a key component of length 0 or above 63.
bool ReadFormulaItem(std::string_view code, size_t& pos, FormulaItem& item);

// The rounding digits of a code (kNoRounding without a prefix), and a code
// with its prefix replaced (digits kNoRounding removes it). WithRounding
// leaves a code that would pass 255 bytes as it was.
int RoundingOf(std::string_view code);
std::string WithRounding(std::string_view code, int digits);

// Result of a compilation. On success code holds the compiled formula
// (with the rounding prefix asked for) and kind the result kind; on failure
// message holds the text for the error line and errorPos the 1-based
// position in the formula text where the error was found (1 when none;
// length + 1 for the end of the text).
struct CompiledFormula {
  bool ok = false;
  std::string code;
  ValueKind kind = ValueKind::Number;
  std::string message;
  int errorPos = 1;
};

constexpr const char* kFormulaErrorMessage =
    "This formula cannot be evaluated.  Try another or press Esc to cancel.";

// Compiles text for the calculation field fieldId of db. Names resolve to
// fields of formula operand types; a calculation of this file must have been
// created before fieldId. A "-" where an operand is expected negates the
// operand that follows (with its powers): 3*-2 is -6, -2^2 is -4.
CompiledFormula CompileFormula(Handle db, std::string_view text, std::string_view fieldId,
                               int rounding = kNoRounding);

// The result kind of a compiled code as its items give it now, with the
// kind of every reference of this file (items 5 and 7) taken from the
// current type of the field it names (a field that is gone counts as a
// number). Also rewrites those kind bytes in code. False for a damaged code.
bool RefreshCodeKinds(Handle db, std::string& code, ValueKind& kind);

// The text with every name token that equals oldName (same name) and is not
// followed by a link separator replaced by newName; with linkNames, the name
// tokens that are followed by a link separator instead (a link renamed).
// Names after a separator are fields of a lookup file and are not touched
// unless linkNames. A replacement that would pass 255 characters is skipped.
std::string RenameInFormulaText(std::string_view text, std::string_view oldName,
                                std::string_view newName, bool linkNames = false);

// Tokens of a formula text, for the editor and the tests.
enum class FormulaTokenKind : uint8_t {
  Operator, Open, Close, Number, Date, Time, Separator, Name, Invalid
};
struct FormulaToken {
  FormulaTokenKind kind = FormulaTokenKind::Invalid;
  size_t start = 0;  // 0-based offset of the first character
  size_t end = 0;    // one past the last character (trailing blanks of a name excluded)
  char op = 0;       // operators
  std::string text;  // names (cut to 25), date and time texts, number digits
};
std::vector<FormulaToken> TokenizeFormula(std::string_view text);
