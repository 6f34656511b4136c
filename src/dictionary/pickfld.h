// The field picker: the shared list from which the formula editor, the Sort
// screen, the layout editor and the link definition let the user choose a
// field, optionally one of a lookup file reached through links.
//
// Call with the database of the file cycle open as handle 1 (and for
// PickFieldOf the file whose fields are listed open too). The picker
// closes every lookup file it opened before it returns; what it returns is
// a copy, valid as long as the caller keeps it.
#pragma once
#include <string>
#include <string_view>

#include "shell/navlist.h"
#include "storage/hbam.h"

// The field chosen, and the link path that leads to its file (empty for the
// base file).
struct PickedField {
  std::string fieldId;
  int type = 0;
  std::string linkPath;
};

// Where the picker draws: the list window, and with lookups the row above
// it for the link path. The caller's screen around it stays as it is.
ListWindow DefaultPickWindow();

// Shows the fields of the file at startPath (empty: handle 1) in key order
// with the prompt on the message line, inside window. Enter or F10 chooses
// the field under the cursor: true with the field. Esc: false. Other keys
// the list does not use chime; with allowLookups F2 opens "Lookup" (and
// "Return to base file" inside a lookup file). Damaged entries (no name or
// no known type) are not listed.
bool PickField(std::string_view prompt, std::string_view startPath, bool allowLookups,
               PickedField& picked, ListWindow window = DefaultPickWindow());
// The same for the fields of the open file `base` (handle 1, or a lookup
// file Zoom shows); the link paths picked lead from base.
bool PickFieldOf(Handle base, std::string_view prompt, bool allowLookups, PickedField& picked,
                 ListWindow window = DefaultPickWindow());
