// The Validate screen (reached from the Define menu): the field list on the
// left, the rules of the field under the cursor in a panel on the right
// (columns 42..79), the rule menu, the list editor and the range editor.
#pragma once
#include <cstdint>
#include <string_view>

#include "storage/hbam.h"

// Runs the Validate screen on db, the cursor starting on startField (the
// first field when it names none). Every change is stored and committed at
// once; leaving after a change shows "(Please wait)" and runs RecheckAll
// (so does leaving after a re-check that Esc stopped). The caller redraws
// its own screen afterwards.
void EditValidation(Handle db, std::string_view startField);

// The rule line: the words of "List  Range  Unique  Must Enter" at (row,
// col) with the rules not in flags blanked out, "<none>" when flags is 0;
// the words of the rules in highlight drawn inverted.
void DrawRuleLine(int row, int col, uint8_t flags, uint8_t highlight = 0);

// Width of the edit window for a list item and for a range bound.
int ItemEditWidth(int fieldType);
int BoundEditWidth(int fieldType);
// Whether a list item or range bound typed for the field's type is a valid
// value; otherwise message receives the date or time message.
bool ValidRuleText(int fieldType, std::string_view text, std::string& message);
