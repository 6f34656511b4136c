// The clipboard of the layout editor: (18)(4) holds copied items in their
// entry form under the keys they had, (18)(5) the plain text lines of the
// macro clipboard (keyed like items, each text followed by 11h). Both live
// in the database of the file cycle (handle 1).
#pragma once
#include "storage/hbam.h"

// On entering the layout editor of database db: copied fields that no
// longer fit db (a linked field whose link is gone, a field whose ID is not
// in the dictionary or whose type differs) are deleted from the clipboard;
// when the clipboard holds only text lines they become layout-text items,
// line n at line n, column 1 (the text lines are kept).
void CheckClipboard(Handle db);
