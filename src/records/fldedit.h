// The field editor: typing into the field item at the cursor of the record
// shown (gRec.current in gRec.recordsGroup: a record, the preset record or a
// request page). The first key that types (a character, BkSpc, Del, Ctrl-Del
// or paste) starts it on the item under the cursor; from then on it gets
// every key until one leaves the field (Esc, Tab, F-keys, a move out of the
// item, ◄──┘ in an item of one line). Each change is stored at once: a plain
// value, or for an item of several lines (or a value already stored so) the
// item's lines as a group of lines; an emptied field loses its member.
//
// On leaving, a Date or Time field must read as one (in Find mode as a
// pattern); otherwise the cursor stays with the message, and Esc leaves with
// the line emptied. F2 leaves without the check.
//
// Runs only inside the record screens (records/browse.h).
#pragma once
#include <string_view>

#include "shell/keyboard.h"

// Fills gFieldEditor (editing, typeKey, reflow) of the record screens and
// the hooks of Add, Modify and Preset (records/famrsubs.h).
void InstallFieldEditor();

// Whether a field is being typed into.
bool FieldEditing();
// One key: consumed (gRec.lastKey := key::None) or left for the record
// screens (gRec.lastKey unchanged) when it leaves the field.
void FieldTypeKey(KeyCode k);
// Forgets the field being typed into without a check (what is typed is
// already stored).
void FieldEditorAbandon();

// Work of the modes around the editor; both may stay null.
struct FieldEditHooks {
  // Before the first change of a field of the current record (change
  // tracking of Modify and Preset).
  void (*beforeFirstChange)(std::string_view fieldId) = nullptr;
  // After the field was left with a valid value (validation, lookups,
  // triggers in Add, Modify and Preset).
  void (*afterLeave)(std::string_view fieldId) = nullptr;
};
extern FieldEditHooks gFieldEditHooks;
