// The full re-check: (20) rebuilt for every record from the current rules.
#pragma once
#include <cstddef>

#include "storage/hbam.h"

// Memory the Unique check of one field may take in RecheckAll (its values'
// whole keys and their records) before it walks the field's index instead.
constexpr size_t kRecheckUniqueBudget = size_t{4} << 20;

// Deletes (20), then marks every record: Unique for the records of an
// indexed field whose whole values are equal (gathered in memory from the
// values, or past memoryBudget from the field's index: records under one
// index word), List, Range and Must enter from a walk over the records; the
// rules are the ones CheckField runs, so a record is marked exactly for what
// the entry checks would refuse. Only the marks are written. Polls the
// keyboard between records: Esc stops it (the marks found so far stay) and it
// returns false. The busy bullet blinks while it runs; commits every
// kRecordsPerCommit records and at the end.
bool RecheckAll(Handle db, size_t memoryBudget = kRecheckUniqueBudget);
