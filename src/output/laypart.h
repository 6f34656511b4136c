// Partition mode of the layout editor: the partitions shown beside the
// window (items up to screen column 58), the default partitions made on the
// first entry, and Create partition and Delete partition from its menu.
//
// Runs on the editor passed until Esc or F10, committing after every key's
// work, and leaves the editor's window as it was before (title, right edge,
// labels hidden).
#pragma once
#include "output/layeditor.h"

void RunPartitionMode(LayoutEditor& ed);
