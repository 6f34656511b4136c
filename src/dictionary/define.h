// The Define screen: the list of the file's fields with Create, Modify
// (Name, Type, Formula) and Delete on the Define menu.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/fields.h"

// Runs the Define screen on the database of handle 1 and returns when the
// user presses Esc in the field list, after the fields created during the
// visit have been placed on the current layout; they are placed as well when
// the screen is left by an exception (the program ending, an abort), which
// then goes on. A file without fields starts in Create. The caller redraws
// its own screen afterwards.
void RunDefineScreen();

// The screens of the Define menu that live above the dictionary: Link files
// and Validate (rules/ruleservices.h has the program's ones, wired by
// src/app). Without them the menu items say the screens are not there.
class DefineScreens {
 public:
  virtual ~DefineScreens() = default;
  // Runs the Link Files screen until Esc.
  virtual void EditLinks() = 0;
  // Runs the Validate screen on db with the cursor on startField (or the
  // first field); returns when the user leaves it, after the re-check.
  virtual void EditValidation(Handle db, std::string_view startField) = 0;
};
// Wires the screens (not owned; they must outlive their use); nullptr: none.
void SetDefineScreens(DefineScreens* screens);

// The type column of the Define list for a field: "Text", "Number", "Date",
// "Time"; "= formula" for a calculation; "= Total of Amount" (or the kind
// with "<a deleted field>") for a summary; "?" for a damaged entry. At most
// `room` characters.
std::string DefineTypeText(const FieldInfo& field, int room);

// A row of a field list of the Define kind: the name padded to nameWidth,
// then DefineTypeText in typeRoom.
std::string DefineRowText(const FieldInfo& field, int nameWidth, int typeRoom);

// The position of the field with this ID in fields; -1 when none has it.
int FieldIndexOf(const std::vector<FieldInfo>& fields, std::string_view id);
