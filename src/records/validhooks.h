// Wires validation into the record screens and the Define screen: the checks
// Add, Modify and Preset run through gRecordRules, the failure report on the
// status line, the Validation panel, Override, the unique-value bookkeeping
// of posting and removing, and the Validate item of the Define menu.
#pragma once

// Installs the hooks. Call once before the record screens run; calling
// again is harmless.
void InstallValidationHooks();
