// The field editor: typing into the field item at the cursor of the record
// shown (rs.current in rs.recordsGroup: a record, the preset record or a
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

#include "records/screens.h"
#include "shell/keyboard.h"

// Whether a field is being typed into.
bool FieldEditing(RecordScreens& rs);
// One key: consumed (rs.lastKey := key::None) or left for the record
// screens (rs.lastKey unchanged) when it leaves the field.
void FieldTypeKey(RecordScreens& rs, KeyCode k);
// Forgets the field being typed into without a check (what is typed is
// already stored).
void FieldEditorAbandon(RecordScreens& rs);
