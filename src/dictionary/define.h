// The Define screen: the list of the file's fields with Create, Modify
// (Name, Type, Formula) and Delete on the Define menu.
#pragma once
#include <string>

#include "dictionary/fields.h"

// Runs the Define screen on the database of handle 1 and returns when the
// user presses Esc in the field list, after the fields created during the
// visit have been placed on the current layout; they are placed as well when
// the screen is left by an exception (the program ending, an abort), which
// then goes on. A file without fields starts in Create. The caller redraws
// its own screen afterwards.
void RunDefineScreen();

// The type column of the Define list for a field: "Text", "Number", "Date",
// "Time"; "= formula" for a calculation; "= Total of Amount" (or the kind
// with "<a deleted field>") for a summary; "?" for a damaged entry. At most
// `room` characters.
std::string DefineTypeText(const FieldInfo& field, int room);
