// Zoom: browsing the matching records of a lookup file from the record
// screens, and the return to the file zoomed from. Zooms nest: each one
// saves the whole browse state of the file shown on a stack that lives while
// the record screens run (it starts empty with every base file).
//
// Both run inside the record screens on their state (rs, records/screens.h).
#pragma once
#include <string>

#include "records/screens.h"

// The "Zoom" item of the Browse, Add and Modify menus: the link of the item
// at the cursor, else the links the field at the cursor triggers, else all
// links of the file (a list to choose from when there are several); the
// lookup file then becomes the file shown, unsorted, with the matching
// records of the current record as its found set (all records, with a
// message, when none matches).
void LookupInto(RecordScreens& rs);

// Esc in Browse while a zoomed file is shown: the file zoomed from becomes
// current again with its layout, record set, record, sort position, mode
// (Add or Modify resumed), view and title. Nothing when not zoomed.
void ReturnToBase(RecordScreens& rs);

// Whether a zoomed file is shown.
bool Zoomed(RecordScreens& rs);

// Whether the zoomed file shown cannot be changed (read-only, or read by
// another program: a copy of it is shown); then it chimes and says why, and
// Add, Modify, Remove and Define are not entered.
bool ZoomRefusesChanges(RecordScreens& rs);

// Forgets the stack (a new base file).
void ResetZoom(RecordScreens& rs);
