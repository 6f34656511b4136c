// The choice of one link from a list (Zoom, the field picker's Lookup, a
// link name shared by several links).
#pragma once
#include <string>
#include <vector>

#include "storage/hbam.h"

// Shows the names of the links ids of file in a panel with "To select a link
// to a lookup file, press ◄──┘.  To cancel, press Esc."; true with the chosen
// ID, false on Esc or when ids is empty. The screen beneath is restored.
bool ChooseLink(Handle file, const std::vector<std::string>& ids, std::string& chosen);
