// The Link Files screen, reached from the Define menu: the links of the file
// of handle 1, one line per field pair, with Create, Modify, Add field pair
// and Delete on its menu.
#pragma once
#include <functional>
#include <string_view>

#include "storage/hbam.h"

// Runs the screen until Esc. The caller redraws its own screen afterwards.
void EditLinks();

// Work of other layers when a link goes or is renamed; each may stay null.
struct LinkChangeHooks {
  // A link renamed: formula texts naming it rewritten, the formula-users
  // index rebuilt.
  std::function<void(Handle db, std::string_view linkId, std::string_view oldName,
                     std::string_view newName)>
      renamed;
};
extern LinkChangeHooks gLinkChangeHooks;
