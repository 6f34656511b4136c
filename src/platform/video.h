// The video memory: the 80 x 25 cells (a code page 437 character and an
// attribute each), the cursor, the adapter kind and the text forms of the
// screen. The screen framework writes the cells; renderers and the key
// script read them.
#pragma once
#include <cstdint>
#include <string>

namespace scr {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 3;  // work-area text (kAttrWork)
  bool operator==(const Cell&) const = default;
};

// The screen buffer itself; rows 0..24, columns 0..79.
extern Cell gCells[kRows][kCols];

// Adapter kind, decided once at start (CORVELLA_MONO=1 selects monochrome).
extern bool gMonochrome;

// Cursor: 0 hidden, 1 underline (overwrite), 2 half block (insert). The
// position is kept inside the screen.
enum CursorShape : int { kCursorHidden = 0, kCursorUnderline = 1, kCursorHalf = 2 };
void SetCursorShape(int shape);
int GetCursorShape();
void SetCursorPos(int row, int col);
void GetCursorPos(int& row, int& col);

// The screen as text rows (UTF-8, trailing blanks removed) and as attribute
// hex; a row outside 0..24 is empty.
std::string RowText(int row);
std::string DumpText();
std::string DumpAttrs();

}  // namespace scr
