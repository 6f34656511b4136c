// Wires the links (rules/) into the layers that call them through hooks:
// the find engine's exact matching for lookups, linked values on layout
// items and in sorting, the field picker's Lookup, link paths in field
// names, the Define menu's Link files, the item refresh of Add and Modify,
// Show index and Zoom, and the lookup path text of the status field.
#pragma once

// Fills the hooks; called once when the record screens start.
void InstallLinkHooks();
