// Routines shared by Add, Modify and Preset: the work around the field
// editor (calculations, validation, lookups); change tracking (the values before the change in
// (2)(7), the values Undo took back in (2)(8)); the Must Enter check; copying a value; and the menu
// functions Ditto, Validation, Undo and Override.
//
// Everything below runs inside the record screens (records/browse.h) and
// works on the state of the screens (rs, records/screens.h); no handle stays
// open between calls.
#pragma once
#include <string>
#include <string_view>

#include "output/forms.h"
#include "records/screens.h"
#include "storage/hbam.h"

// Around the field editor: before the first change of a field of the record
// shown (Add marks the record typed into, Modify and Preset track the
// change), and after a changed field was left with a valid value
// (calculations, validation, lookups; an invalid value sets the override
// pending and the Override menu line).
void BeforeFirstChange(RecordScreens& rs, std::string_view fieldId);
void AfterFieldLeft(RecordScreens& rs, std::string_view fieldId);

// Change tracking: (2)(7) and (2)(8) made afresh and empty / removed.
void BeginTracking(RecordScreens& rs);
void EndTracking(RecordScreens& rs);
// Before the first change of a field of the record shown (Modify, Preset):
// its current value (or group of lines; an empty value when it has none)
// goes to (2)(7) unless (2)(7) holds it already, its entry in (2)(8) goes,
// and the modified flag is set. In Modify (2)(3) names the record first.
void TrackChange(RecordScreens& rs, std::string_view fieldId);

// Copies the value at `from` (a plain value, a group of lines, or none) to
// `to`, replacing what is there; an empty or missing value removes `to`.
void CopyValue(Handle db, const std::string& from, const std::string& to);

// Whether every field whose validation says Must enter ((3)(6)) is on the
// current layout; otherwise shows "To add or modify, every field defined as
// "Must Enter" must be on the layout." and returns false.
bool CheckMustEnter(RecordScreens& rs);

// The field item at the cursor, with its field's type (0 for a field the
// dictionary does not know); false when the cursor is on no field item.
bool FieldAtCursor(RecordScreens& rs, LayoutItem& item, int& type);
// Whether the item is a data field (Text, Number, Date, Time) of this file.
bool IsModifiableField(const LayoutItem& item, int type);
// Redraws the rows of the item (after Ditto, Validation, Undo).
void RedrawItem(RecordScreens& rs, const LayoutItem& item);

// Menu functions.
void Ditto(RecordScreens& rs);
void FillFromValidation(RecordScreens& rs);
void UndoField(RecordScreens& rs);
void OverrideValue(RecordScreens& rs);
void Zoom(RecordScreens& rs);
// "... is not available in this version." with the chime.
void NotAvailableYet(RecordScreens& rs, const char* what);
