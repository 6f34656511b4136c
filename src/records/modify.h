// Modify mode on the record screens: the record shown is changed in place,
// every change stored at once, with the value before the first change of
// each field kept for Undo and for moving the index tokens when the record
// is posted (leaving it by paging, Zoom or Esc).
//
// Runs inside the record screens (records/browse.h); EnterModify installs
// the handlers of rs.modes[kModeModify].
#pragma once
#include "records/screens.h"

// Browse menu "Modify": after the Must Enter check, Modify on the current
// record with change tracking started; the block message (help topic 3)
// when there is no record.
void EnterModify(RecordScreens& rs);
// Esc in Modify: the record validated and posted, then Browse; an invalid
// value sets the override pending (menu 11) instead.
void StopModifying(RecordScreens& rs);
