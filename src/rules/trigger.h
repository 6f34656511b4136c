// The item-refresh index (15)(5) of the current layout: which items are
// painted again when a field of the record shown changes.
//
// (15)(5)(T)(item key) for every item showing lookup data through a link
// path whose first link has T as a trigger field; (15)(5)(C)(item key) for
// every item showing a calculation field C (types 4, 6, 7, 8, 11). Item keys
// are the layout's entry keys (line, column) of the item's first line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Rebuilds (15)(5) of db for the layout (called whenever a layout is shown).
void RebuildItemRefresh(Handle db, std::string_view layoutId);

// The item keys listed under the field, in key order.
std::vector<std::string> ItemsToRefresh(Handle db, std::string_view fieldId);
