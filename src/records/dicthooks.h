// Wires the layout model into the Define screen: the dictionary sits below
// the layouts, so the calls it makes on them are hooks filled from here.
#pragma once
#include "records/screens.h"

// Installs the layout updates of the Define screen (placing new fields on
// the current layout; renaming, deleting and retyping fields in every
// layout). Call once before the record screens run; calling again is
// harmless.
void InstallDictionaryHooks();
