// The layout editor's operations on one field item: Reshape (a new lower
// right corner, or the sizing menu) and Format (the Format settings screen).
//
// Each runs its dialogue on the editor passed with the cursor in a field
// (else refused with its message), writes every line of the item and
// leaves the window redrawn; the caller commits after it returns. An abort
// while the lines are written puts the item back as it was.
#pragma once
#include "output/layeditor.h"

void ReshapeField(LayoutEditor& ed);
void FormatField(LayoutEditor& ed);
