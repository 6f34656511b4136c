// Add mode and Preset on the record screens: new records typed in one after
// another, each created in the file as soon as it starts and starting from
// the preset values (17)(254); F10 or PgDn adds it and starts the next, Esc
// stops adding (an untouched new record is dropped again). Preset edits the
// preset record itself and returns to Add.
//
// Runs inside the record screens (records/browse.h); EnterAdd installs the
// handlers of rs.modes[kModeAdd], EnterPreset those of kModePreset.
#pragma once
#include "records/screens.h"

// Browse menu "Add": after the Must Enter check and the block messages,
// starts a new record in Add mode (the screens stop being sorted, all
// records are shown).
void EnterAdd(RecordScreens& rs);
// F10 or PgDn in Add: the record validated, then added when it holds a
// value ("Record added.") and the next one started; an empty record stays
// with "Empty records cannot be added.  To stop adding records, press Esc.".
void AddRecord(RecordScreens& rs);
// Esc in Add: a typed-into record holding a value is posted, else dropped
// (the record count goes back); then Browse.
void StopAdding(RecordScreens& rs);
// Add menu "Preset", and F10 or Esc in Preset.
void EnterPreset(RecordScreens& rs);
void EndPreset(RecordScreens& rs);
