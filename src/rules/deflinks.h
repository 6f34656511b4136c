// The Link Files screen, reached from the Define menu: the links of the file
// of handle 1, one line per field pair, with Create, Modify, Add field pair
// and Delete on its menu.
#pragma once
#include <functional>
#include <string_view>

#include "storage/hbam.h"

// Runs the screen until Esc. The caller redraws its own screen afterwards.
void EditLinks();

// A link renamed on the Link Files screen: the formula texts that name it
// take the new name (their compiled codes name the link by its ID) and the
// formula-users index is rebuilt when any changed.
void RenameLinkInFormulas(Handle db, std::string_view oldName, std::string_view newName);
