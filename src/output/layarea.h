// The layout editor's operations on marked areas and the clipboard: Move,
// Erase, Highlight, Copy and Paste, and Include of one field.
//
// Each runs its dialogue on the editor passed, stores its result at once
// and leaves the window redrawn; the caller commits after it returns. A
// refusal leaves the layout as it was, with its message on the message line.
#pragma once
#include "output/layeditor.h"

// Move: the area marked, then placed with its first item at the cursor; a
// place with too little room is refused and another may be tried; Esc ends.
// On an abort while items are being placed, they go back where they were.
void MoveArea(LayoutEditor& ed);
// Erase: the area marked and, after the question, every item in it deleted.
void EraseArea(LayoutEditor& ed);
// Highlight: the area marked, then the colour (or monochrome) menu; every
// item in it gets the attribute chosen.
void HighlightArea(LayoutEditor& ed);
// Copy key: the area marked, the clipboard (18) of handle 1 made anew with
// its items (and the texts as lines); the cursor goes to the first item.
void CopyArea(LayoutEditor& ed);
// Paste key: the clipboard's items placed with the first at the cursor,
// each keeping its offset; nothing placed when one would not fit.
void PasteClipboard(LayoutEditor& ed);
// Include: a field picked (this file's or a linked file's) placed at the
// cursor with its type's default width, narrowed to the free space.
void IncludeField(LayoutEditor& ed);
