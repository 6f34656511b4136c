// The line editor: edits a text in place inside a window of one screen row,
// with horizontal scrolling, insert and overwrite, and a digits-only form.
#pragma once
#include <cstdint>
#include <string>

#include "shell/keyboard.h"

// Scroll (characters hidden left of the window) and cursor (screen column).
// A zero pair starts at the first column, unscrolled. Callers that keep it
// between calls resume where the user left off.
struct EditState {
  int scroll = 0;
  int cursor = 0;
};

// The key that ended the last edit (Enter, F10, Esc or F2).
extern KeyCode gLastEditKey;

// Edits text (at most maxlen <= 255 characters; a longer text is cut) in
// columns col .. col + width - 1 of row. While editing the window shows the
// text padded with "·" in the bright form of attr. Returns true when ended by
// Enter or F10, false by Esc or (when allowF2) F2. On Enter, F10 and Esc the
// window is redrawn in attr, unscrolled; F2 leaves it as drawn. The text is
// changed in place: callers that undo on Esc keep a copy.
bool EditLine(int maxlen, std::string& text, bool digitsOnly, int row, int col, int width,
              uint8_t attr, bool allowF2, EditState& state);

// EditLine with attribute 3, F2 refused and a fresh state.
bool EditText(int maxlen, std::string& text, int row, int col, int width);
// Digits and blanks only, width = maxlen, attribute 3, F2 refused.
bool EditDigits(int maxlen, std::string& text, int row, int col);
