// The layout editor's state and the routines its modules share (layedit,
// layarea, layshape, laypart). Internal to the editor: the state lives while
// RunLayoutEditor runs and is passed to every routine that reads or changes
// it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "output/forms.h"
#include "output/laydraw.h"
#include "shell/keyboard.h"

class LayoutEditorHost;

struct LayoutEditor {
  Handle db = 0;
  LayoutEditorHost* host = nullptr;
  OpenedLayout open;  // the layout edited, with its page marks
  int line = 1, column = 1;  // the cursor on the grid
  LayoutView view;           // window origin, right edge, marks, partitions
  bool messageShown = false; // the message line holds a message, not the menu

  const LayoutRef& Lay() const { return open.ref; }
  // Grid lines and columns the window shows.
  int LastLine() const { return view.top + kLayoutWindowLines - 1; }
  int WindowColumns() const { return view.rightEdge + 1; }
  int LastColumn() const { return view.left + view.rightEdge; }
};

// Row 0: the title, the page marks and "line n    position m  ".
void DrawEditorFrame(LayoutEditor& ed);
void DrawPosition(const LayoutEditor& ed);
// Redraws rows 2..22.
void RedrawWindow(LayoutEditor& ed);
// Brings the cursor into the window (scrolling as the editor does) and
// places the screen cursor there.
void ShowCursor(LayoutEditor& ed);
// Opens the layout with the ID as the one edited (no redraw); false when it
// does not exist.
bool OpenEdited(LayoutEditor& ed, const std::string& id);

// The cursor keys of the editor (arrows, Ctrl moves, Home, End, Tab,
// Shift+Tab, Ctrl+Home, Ctrl+End, Enter): true when k is one of them; the
// cursor has then moved (a refused Home or End chimes).
bool MoveCursorKey(LayoutEditor& ed, KeyCode k);
// Enter, F10 and keypad + (the keys that confirm).
bool IsConfirmKey(KeyCode k);
// A refusal: the message on the message line and the chime.
void Refuse(LayoutEditor& ed, std::string_view text);

// Marks an area: the prompt on the message line, the cursor as anchor, the
// cursor keys extend the rectangle (shown highlighted), Enter or F10
// confirms, Esc cancels (false). An empty rectangle is refused with "This
// area is empty.  ..." (false). On true, items holds the area's items (whole
// items, in key order), they are drawn inverted and stay marked until the
// caller clears ed.view.marked.
bool MarkArea(LayoutEditor& ed, const std::string& prompt, std::vector<LayoutItem>& items);

// Every readable entry of the layout in key order.
std::vector<LayoutItem> AllItems(const LayoutRef& lay);

// The name of a field of db, or of a linked file when link is not empty
// (opened through the field picker's link services and closed again);
// qualifier receives the link path's display form. Empty when the field
// cannot be read.
std::string FieldName(Handle db, std::string_view link, std::string_view fieldId,
                      std::string* qualifier = nullptr);
// Every entry of the item one entry belongs to (its other lines found
// entry by entry), in line order.
std::vector<LayoutItem> ItemLines(const LayoutRef& lay, const LayoutItem& entry);
