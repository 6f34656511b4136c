// The Validation panel of the Add, Modify and Preset menus: a field's rules,
// with the ones its value violates highlighted, and its list to choose from.
#pragma once
#include <string>
#include <string_view>

#include "storage/hbam.h"

// Shows the panel (rows 12..22, put back afterwards) for the field of the
// record (recordPath, recordId name the record as for the checks). With a
// List rule the user picks an item: Enter or F10 return true with its text
// (as typed, or decoded from its key); Esc returns false. Without a list Esc
// closes the panel and false is returned.
bool PickFromList(Handle db, std::string_view fieldId, std::string_view recordPath,
                  std::string_view recordId, std::string& text);
