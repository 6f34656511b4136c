// Show index: the distinct indexed values of the field at the cursor in a
// list on the panel (rows 12..22); when the field can be typed into here the
// chosen value is typed into it through the pending input.
//
// Runs inside the record screens (records/browse.h), in Find, Add, Modify
// and Preset; holds the field's index group open only while the list runs.
#pragma once
#include "records/screens.h"

// Menu item "Show index" (help topic 22). "Position the cursor within a
// field before selecting Show index." when the cursor is on no field with an
// index; "The index for this field is empty.  " when it has no value.
void ShowIndex(RecordScreens& rs);
