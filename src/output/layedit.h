// The layout editor: typing layout text onto the grid, placing fields,
// moving, copying, erasing, reshaping, highlighting and formatting items,
// partitions, and creating and deleting layouts. Every change is stored in
// the layout's entries at once and committed after each operation.
//
// The editor lies below the record screens; what it needs of them comes
// through a LayoutEditorHost the caller passes.
#pragma once
#include <set>
#include <string>

#include "storage/hbam.h"

// Services of the record screens.
class LayoutEditorHost {
 public:
  virtual ~LayoutEditorHost() = default;
  // The grid position the record screens' cursor was last at.
  virtual void CursorPosition(int& line, int& column) = 0;
  // From every stored find request of db, deletes the criteria of fields
  // that are not in keepFields (field ID components).
  virtual void DropFindCriteria(Handle db, const std::set<std::string>& keepFields) = 0;
};

// Runs the editor on the current layout of db (open; the clipboard lives in
// handle 1) until Esc. On leaving, the layout edited becomes the current
// layout and the find criteria of fields no field item of it shows any more
// are deleted. An abort inside one key's work is caught here: the layout is
// as before that operation and "Operation cancelled." is shown.
void RunLayoutEditor(Handle db, LayoutEditorHost& host);
