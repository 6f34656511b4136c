// Routines shared by Add, Modify and Preset: the hooks through which
// validation, calculations, lookups, Zoom and Import reach the record
// screens; change tracking (the values before the change in (2)(7), the
// values Undo took back in (2)(8)); the Must Enter check; copying a value;
// and the menu functions Ditto, Validation, Undo and Override.
//
// Everything below runs inside the record screens (records/browse.h) and
// works on gRec; no handle stays open between calls.
#pragma once
#include <string>
#include <string_view>

#include "output/forms.h"
#include "storage/hbam.h"

// Services of later subsystems. Every hook may stay null: a null check
// passes, a null recalculation or refresh does nothing. recordPath is the
// record's group ((5)(ID), or (17)(254) in Preset), recordId its ID.
struct RecordRuleHooks {
  // Validation of one field after it was left: false when the value fails
  // (the hook stores the field's mark (20)(ID)(field ID)).
  bool (*checkField)(Handle db, std::string_view recordPath, std::string_view recordId,
                     std::string_view fieldId) = nullptr;
  // Validation of the whole record before it is added or posted.
  bool (*checkRecord)(Handle db, std::string_view recordPath, std::string_view recordId) = nullptr;
  // Calculations that depend on the field recomputed and stored. A hook
  // that changes a calculated value of a record being modified calls
  // TrackChange for it first.
  void (*onValueChanged)(Handle db, std::string_view recordPath, std::string_view recordId,
                         std::string_view fieldId) = nullptr;
  // Lookups and triggers of a field (empty fieldId: the record's global
  // pass when a new record starts).
  void (*refreshDependents)(Handle db, std::string_view recordPath, std::string_view recordId,
                            std::string_view fieldId) = nullptr;
  // Unique-value bookkeeping when a record is posted or removed.
  void (*uniquePosted)(Handle db, std::string_view recordId) = nullptr;
  void (*uniqueRemoved)(Handle db, std::string_view recordId) = nullptr;
  // All records removed: the bookkeeping starts empty.
  void (*uniqueCleared)(Handle db) = nullptr;
  // A value from the field's validation list or range, chosen by the user;
  // false when there is none or the user cancelled.
  bool (*validationValue)(Handle db, std::string_view fieldId, std::string& value) = nullptr;
  // Override: the field's invalid mark recorded as overridden.
  void (*overrideField)(Handle db, std::string_view recordId, std::string_view fieldId) = nullptr;
  // The lookup file's handle and field type for a field of a linked file
  // (Show index); false when it cannot be reached.
  bool (*linkedIndex)(std::string_view linkPath, std::string_view fieldId, Handle& file,
                      int& fieldType) = nullptr;
  // Zoom into the linked file for the field at the cursor.
  void (*lookupInto)() = nullptr;
  // The Import screen; true when an import ran to its end with no invalid
  // record.
  bool (*runImport)() = nullptr;
};
extern RecordRuleHooks gRecordRules;

// Flags of the record being typed into.
struct TypingState {
  bool typed = false;     // Add: a field of the new record was changed
  bool modified = false;  // Modify, Preset: a change was saved in (2)(7)
};
extern TypingState gTyping;

// Installs the field editor's hooks for Add, Modify and Preset: change
// tracking before the first change of a field, and after a changed field
// was left: calculations, validation (an invalid value sets the override
// pending and the Override menu line) and lookups.
void InstallRecordEditing();

// Change tracking: (2)(7) and (2)(8) made afresh and empty / removed.
void BeginTracking();
void EndTracking();
// Before the first change of a field of the record shown (Modify, Preset):
// its current value (or group of lines; an empty value when it has none)
// goes to (2)(7) unless (2)(7) holds it already, its entry in (2)(8) goes,
// and the modified flag is set. In Modify (2)(3) names the record first.
void TrackChange(std::string_view fieldId);

// Copies the value at `from` (a plain value, a group of lines, or none) to
// `to`, replacing what is there; an empty or missing value removes `to`.
void CopyValue(Handle db, const std::string& from, const std::string& to);

// Whether every field whose validation says Must enter ((3)(6)) is on the
// current layout; otherwise shows "To add or modify, every field defined as
// "Must Enter" must be on the layout." and returns false.
bool CheckMustEnter();

// The field item at the cursor, with its field's type (0 for a field the
// dictionary does not know); false when the cursor is on no field item.
bool FieldAtCursor(LayoutItem& item, int& type);
// Whether the item is a data field (Text, Number, Date, Time) of this file.
bool IsModifiableField(const LayoutItem& item, int type);
// Redraws the rows of the item (after Ditto, Validation, Undo).
void RedrawItem(const LayoutItem& item);

// Menu functions.
void Ditto();
void FillFromValidation();
void UndoField();
void OverrideValue();
void Zoom();
// "... is not available in this version." with the chime.
void NotAvailableYet(const char* what);
