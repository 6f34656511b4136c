// Wires the calculation module into the record screens: calculations of a
// record before it is posted, the recomputation after a value changed (with
// change tracking in Modify and Preset), the formula-users rebuild at start,
// and the summary value of a layout item with its partition and sort group.
#pragma once

// Fills gStartHooks.recalculate and .rebuildFormulaUsers, gRecordRules.
// onValueChanged, gFieldValues.summaryAt and the sort-group hook of the
// summaries. Call once before the record screens run; calling again is
// harmless.
void InstallCalculationHooks();
