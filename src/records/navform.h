// The record drawn through the current layout: the view over the layout
// grid (ViewOrigin), the cursor keys and field positions, and the drawing of
// the current record in the mode's rules.
//
// Every routine works on the state of the screens (rs, records/screens.h) and
// the current layout
// opened by OpenCurrentLayout; they may be called only while the record
// screens run.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "records/screens.h"
#include "shell/keyboard.h"

// Opens the layout named by rs.layoutId for drawing (again after Layout
// and Define) and loads its items and field definitions into rs.shown.form.
// False when the layout has no items group.
bool OpenCurrentLayout(RecordScreens& rs);
// The items and field definitions of the layout opened, read again when the
// cache does not hold that layout (a state copied before any was opened).
// Valid until the next OpenCurrentLayout.
FormCache& ShownForm(RecordScreens& rs);
// The current layout (rs.layoutId of rs.db) and its fields as the other
// record-screen routines read them: from rs.shown.form when that layout is
// the one opened, else from the file. ForEachShownItem visits the entries in
// key order (visit returns false to stop; it must not open another layout);
// ShownItemAt answers as ItemAt, ShownField as ReadField.
void ForEachShownItem(RecordScreens& rs, const std::function<bool(const LayoutItem&)>& visit);
ItemHit ShownItemAt(RecordScreens& rs, int line, int column, LayoutItem* item);
bool ShownField(RecordScreens& rs, std::string_view fieldId, FieldInfo& info);
// Whether the current layout has at least one item.
bool LayoutHasItems(RecordScreens& rs);

// Brings a layout position (line 1..65000, column 1..240) into the work area
// and places the cursor there: scrolls of at most 20 lines move the screen
// and draw only the uncovered rows; bigger jumps and horizontal shifts redraw
// rows 2..22.
void MoveView(RecordScreens& rs, int line, int column);

// Redraws work-area rows firstRow..lastRow (2..22) from the current record
// through the current layout; after rows 2..22 also row 0 (DrawModeFrame).
void RedrawRecord(RecordScreens& rs, int firstRow, int lastRow);

// Whether a field of the given type can be typed into in the current mode:
// Text, Number, Date, Time; in Find every type but Summary and summary
// calculations.
bool CanTypeInto(RecordScreens& rs, int fieldType);

// Field positions of the current layout in line-then-column order, over the
// items that can be typed into in the current mode. Each returns false when
// there is none; line and column receive the item's first line and column.
bool FirstField(RecordScreens& rs, int& line, int& column);
bool LastField(RecordScreens& rs, int& line, int& column);
bool NextField(RecordScreens& rs, int afterLine, int afterColumn, int& line, int& column);
bool PreviousField(RecordScreens& rs, int beforeLine, int beforeColumn, int& line, int& column);

// Puts the cursor on the first field (line 1, column 1 when there is none).
void CursorToFirstField(RecordScreens& rs);

// The navigation keys of the record screens (arrows, Ctrl moves, Home, End,
// Tab, BkTab, Ctrl-Home, Ctrl-End, Enter, 0x197, 0x19F); true when the key
// is one of them. They move rs's cursor; the caller then calls MoveView.
bool NavigateKey(RecordScreens& rs, KeyCode k);

// Whether the cursor is on a Text field item of more than one line.
bool OnMultiLineText(RecordScreens& rs);

// Copies the item at the cursor to the clipboard (18)(5)(5) of handle 1
// and shows "Field copied.".
void CopyFieldToClipboard(RecordScreens& rs);
