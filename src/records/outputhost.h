// Output from the record screens: the Browse menu's "Output" with the host
// the report engine and the Output screen need (the current record, linked
// values, wrapped lines of long texts, drawing a layout).
//
// Valid while the record screens run (RunRecordScreens).
#pragma once

#include "records/screens.h"

// Runs the Output screen on the record set shown, then redraws Browse on
// the current layout and the record the printing stood on last.
void RunOutput(RecordScreens& rs);
