// The full re-check: (20) rebuilt for every record from the current rules.
#pragma once
#include "storage/hbam.h"

// Deletes (20), then marks every record: Unique from the field's index
// (records under one index word whose whole values are equal), List, Range
// and Must enter from a walk over the records; the rules are the ones
// CheckField runs, so a record is marked exactly for what the entry checks
// would refuse. Polls the keyboard between records: Esc stops it (the marks
// found so far stay) and it returns false. The busy bullet blinks while it
// runs; commits every kRecordsPerCommit records and at the end.
bool RecheckAll(Handle db);
