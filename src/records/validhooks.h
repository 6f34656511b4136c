// Validation on the record screens: the checks Add, Modify and Preset run on
// a field left and on a whole record, the unique-value bookkeeping of posting
// and removing, the Validation panel and Override. recordPath is the record's
// group ((5)(ID), or (17)(254) in Preset), recordId its ID.
#pragma once
#include <string>
#include <string_view>

#include "records/screens.h"
#include "storage/hbam.h"

// A field after it was left: false when the value fails (its mark
// (20)(ID)(field ID) is then stored).
bool CheckLeftField(RecordScreens& rs, Handle db, std::string_view recordPath,
                    std::string_view recordId, std::string_view fieldId);
// The whole record before it is added or posted; on a failure the cursor goes
// to the first line of the failing field and the marked fields are drawn
// inverted.
bool CheckWholeRecord(RecordScreens& rs, Handle db, std::string_view recordPath,
                      std::string_view recordId);
// Unique-value bookkeeping when a record is posted or removed, and when all
// records were removed (it starts empty).
void UniquePosted(Handle db, std::string_view recordId);
void UniqueRemoved(Handle db, std::string_view recordId);
void UniqueCleared(Handle db);
// A value from the field's validation list or range, chosen by the user;
// false when there is none or the user cancelled.
bool ValidationValue(RecordScreens& rs, Handle db, std::string_view fieldId, std::string& value);
// Override: the field's invalid mark recorded as overridden.
void OverrideField(RecordScreens& rs, Handle db, std::string_view recordId,
                   std::string_view fieldId);
