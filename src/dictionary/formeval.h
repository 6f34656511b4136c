// Evaluation of compiled formulas over one record: 8-byte IEEE arithmetic on
// a stack of at most 19 values, the empty-operand rules, and the result
// written as the text of its kind.
#pragma once
#include <string>
#include <string_view>

#include "dictionary/formula.h"
#include "storage/hbam.h"

class RecordReader;

// Evaluates code over the record group at recordPath of db ((5)(record ID),
// or any group keyed by field ID such as the preset record) and writes the
// result for resultKind: a date as its canonical date text, a time as its
// canonical time text, a number by RealToText (then rounded when the code
// has a rounding prefix; "?" when it cannot be written). False for no
// result, which leaves the field empty: division by 0, a date operand that
// is empty or invalid, a formula whose references all have no value, a
// damaged code (unknown item, item past the end, a misplaced rounding
// prefix, too few operands, a twentieth stacked value, not exactly one
// value left).
bool EvaluateFormula(Handle db, std::string_view code, std::string_view recordPath,
                     ValueKind resultKind, std::string& result);
// The same, reading the record's own fields through values, a reader on the
// group that holds the record under the key recordId (recordPath is that
// group's path and recordId); lookups still take recordPath.
bool EvaluateFormula(Handle db, std::string_view code, std::string_view recordPath,
                     RecordReader& values, std::string_view recordId, ValueKind resultKind,
                     std::string& result);

// The value text of a field in a record group (the lines of a text of
// several lines joined); false when the record has no value for it.
bool ReadRecordValue(Handle db, std::string_view recordPath, std::string_view fieldId,
                     std::string& text);

// TextToReal(NormalizeNumber(text)), without making the normalized text
// when the text already is one (digits, an optional "-" and point).
bool NumberValue(std::string_view text, double& value);

// A calculation's type and compiled formula (attributes (2) and (6)); false
// when the field is no calculation of types 4, 6, 7, 8, 11 or has no code.
bool ReadCalculation(Handle db, std::string_view fieldId, int& type, std::string& code);
