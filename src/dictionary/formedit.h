// The formula editor of the Define screen: the formula of one calculation
// field typed on row 17 (80 columns, scrolling, up to 255 characters), with
// the field picker and the rounding setting on its menu.
#pragma once
#include <string_view>

#include "storage/hbam.h"

// How the editor was left.
enum class FormulaEdit {
  Cancelled,        // Esc; nothing stored
  Compiled,         // a formula compiled and stored
  RoundingChanged,  // Esc after only the rounding changed: the stored code has the new prefix
};

// Edits the formula of calculation field fieldId of db. Enter compiles the
// text: on success the compiled formula (with the rounding prefix when
// rounding is set) goes to (6), the text to (5), the result type to (2) and
// the formula-users index is rebuilt. A formula that does not compile shows
// its message, a "^" under the error on row 18, and editing goes on at the
// error. Esc leaves; when only the rounding was changed and the field has a
// compiled formula, that formula gets the new rounding prefix (its values
// are then to be recalculated). Rows 16..19 and the message line are used;
// the caller redraws the rest.
FormulaEdit RunFormulaEditor(Handle db, std::string_view fieldId);

// "Store result rounded to 2 digits to the right of the decimal point", or
// empty for no rounding.
std::string RoundingLine(int digits);
