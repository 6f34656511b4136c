// The video memory, the cursor and the screen dumps.
#include "platform/video.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"

namespace scr {

// Writers fill the cell array directly, while the cursor is reached through the functions below.
// The text forms are built afresh from the cells on each call, DumpText taking its rows from
// RowText. Both dumps end with a line of 80 dashes, which closes one dump when several follow each
// other.
Cell gCells[kRows][kCols];
bool gMonochrome = false;

namespace {
int gCursorShape = kCursorHidden;
int gCursorRow = 0;
int gCursorCol = 0;
}  // namespace

void SetCursorShape(int shape) { gCursorShape = shape; }
int GetCursorShape() { return gCursorShape; }
void SetCursorPos(int row, int col) {
  // A position off the screen lands on the nearest edge: row 30 becomes 24, column -1 becomes 0.
  gCursorRow = std::clamp(row, 0, kRows - 1);
  gCursorCol = std::clamp(col, 0, kCols - 1);
}
void GetCursorPos(int& row, int& col) {
  row = gCursorRow;
  col = gCursorCol;
}

std::string RowText(int row) {
  std::string out;
  if (row < 0 || row >= kRows) return out;
  // A row of blanks or zero cells leaves last at -1, so nothing is appended.
  int last = kCols - 1;
  while (last >= 0 && (gCells[row][last].ch == ' ' || gCells[row][last].ch == 0)) --last;
  for (int c = 0; c <= last; ++c) cp437::AppendUtf8(out, cp437::ToUnicode(gCells[row][c].ch));
  return out;
}

std::string DumpText() {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    out += RowText(r);
    out += '\n';
  }
  out += std::string(kCols, '-');
  out += '\n';
  return out;
}

std::string DumpAttrs() {
  std::string out;
  char buf[3];
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      std::snprintf(buf, sizeof buf, "%02X", gCells[r][c].attr);
      out += buf;
    }
    out += '\n';
  }
  out += std::string(kCols, '-');
  out += '\n';
  return out;
}

}  // namespace scr
