// Screen buffer and write routines.
#include "shell/screen.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "shell/keyboard.h"

namespace scr {

// Keeps every drawing routine on the cell buffer gCells. Text is cut to its row by ClipText; the
// clipped forms first turn a layout position into a screen one through ToScreen and ViewOrigin.
// Writes, scrolls, restores and highlights are bracketed by Before and After calls to the
// installed observer, while ResetScreen sets the cells without telling it. Saved rectangles carry
// cells out of the buffer and back, and gPanels stacks them, so panels close in the reverse of the
// order they opened.
Origin ViewOrigin;

namespace {

PageMarks gMarks;
ScreenWriteObserver* gObserver = nullptr;
std::vector<SavedRect> gPanels;  // a panel opened over another one nests

inline bool RowOk(int row) { return row >= 0 && row < kRows; }

// attr is 0 where no single attribute applies: character-only writes, restores and highlights. src
// is a view's data without a terminating zero, so count bounds it.
void Before(int row, int col, int count, uint8_t attr, const char* src) {
  if (gObserver) gObserver->Before(row, col, count, attr, src);
}
void After(int row, int col, int count) {
  if (gObserver) gObserver->After(row, col, count);
}

}  // namespace

void SetWriteObserver(ScreenWriteObserver* observer) { gObserver = observer; }

// The foreground colour becomes the background and the intensity bit 8 stays in place: 3 gives
// 0x30, 14 gives 0xE8. The low three bits end up 0, which is what IsInverted tests. The old
// background is lost.
uint8_t Invert(uint8_t a) {
  if (gMonochrome) return static_cast<uint8_t>((a & 8) | 0x70);
  return static_cast<uint8_t>(((a & 0x0F) << 4) | (a & 8));
}

// Undoes Invert for attributes on a black background: 0xE8 gives 14 again. In monochrome the
// result is always 7 or 15, whatever colour stood there before.
uint8_t Uninvert(uint8_t a) {
  if (gMonochrome) return static_cast<uint8_t>((a & 8) | 0x07);
  return static_cast<uint8_t>((a >> 4) | (a & 8));
}

namespace {

// Cuts a text to the part inside the row: characters left of column 0 go
// from its front, those past column 79 from its end. False when none is left.
bool ClipText(int row, int& col, std::string_view& s) {
  if (!RowOk(row) || col >= kCols) return false;
  // "ABCDE" at column -3 becomes "DE" at column 0.
  if (col < 0) {
    if (static_cast<int>(s.size()) <= -col) return false;
    s.remove_prefix(-col);
    col = 0;
  }
  s = s.substr(0, kCols - col);
  return true;
}

}  // namespace

void WriteText(uint8_t attr, int row, int col, std::string_view s) {
  if (!ClipText(row, col, s)) return;
  int n = static_cast<int>(s.size());
  Before(row, col, n, attr, s.data());
  for (int i = 0; i < n; ++i) gCells[row][col + i] = {static_cast<uint8_t>(s[i]), attr};
  After(row, col, n);
}

void WriteChars(int row, int col, std::string_view s) {
  if (!ClipText(row, col, s)) return;
  int n = static_cast<int>(s.size());
  Before(row, col, n, 0, s.data());
  for (int i = 0; i < n; ++i) gCells[row][col + i].ch = static_cast<uint8_t>(s[i]);
  After(row, col, n);
}

void PaintAttr(uint8_t attr, int row, int col, int count) {
  if (!RowOk(row)) return;
  // The part left of the screen is taken off the count: 5 cells from column -2 become 3 from
  // column 0. A start past column 79 makes n zero or less.
  if (col < 0) {
    count += col;
    col = 0;
  }
  int n = std::min(count, kCols - col);
  if (n <= 0) return;
  Before(row, col, n, attr, nullptr);
  for (int i = 0; i < n; ++i) gCells[row][col + i].attr = attr;
  After(row, col, n);
}

void WriteChar(uint8_t attr, int row, int col, uint8_t ch, int count) {
  // A negative count would turn into a huge string length below.
  if (count <= 0) return;
  WriteText(attr, row, col, std::string(count, static_cast<char>(ch)));
}

namespace {
// Screen position of a layout cell, or false when the row is outside 2..22.
bool ToScreen(int layoutRow, int layoutCol, int& row, int& col) {
  // With the origin at 0, 0, layout cell (1, 1) lands on row 2, column 0. Only the row is tested
  // here; the column may be negative or past 79, and the write routines cut it.
  row = layoutRow - ViewOrigin.top + 1;
  col = layoutCol - ViewOrigin.left - 1;
  return row >= 2 && row <= 22;
}
}  // namespace

void WriteTextClipped(uint8_t attr, int layoutRow, int layoutCol, std::string_view s) {
  int row, col;
  if (ToScreen(layoutRow, layoutCol, row, col)) WriteText(attr, row, col, s);
}

void WriteCharsClipped(int layoutRow, int layoutCol, std::string_view s) {
  int row, col;
  if (ToScreen(layoutRow, layoutCol, row, col)) WriteChars(row, col, s);
}

void PaintAttrClipped(uint8_t attr, int layoutRow, int layoutCol, int count) {
  int row, col;
  if (ToScreen(layoutRow, layoutCol, row, col)) PaintAttr(attr, row, col, count);
}

namespace {
bool ClampRect(int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  return top <= bottom && left <= right;
}

void BlankRow(int row, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) gCells[row][c] = {' ', attr};
}
}  // namespace

void ClearWindow(int lines, int top, int left, int bottom, int right, uint8_t attr) {
  if (!ClampRect(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  // A full clear is a scroll by the whole height: the copy loop then has no rows and every row is
  // blanked.
  if (lines <= 0 || lines >= height) lines = height;
  // All rows are announced before the first one changes, so the observer can still read the whole
  // old window.
  for (int r = top; r <= bottom; ++r) Before(r, left, right - left + 1, attr, nullptr);
  // Rows go top to bottom so that each source row is read before it is overwritten. Scrolling rows
  // 5..9 by 2 moves 7..9 to 5..7 and blanks 8 and 9.
  for (int r = top; r <= bottom - lines; ++r)
    std::copy(&gCells[r + lines][left], &gCells[r + lines][right] + 1, &gCells[r][left]);
  for (int r = bottom - lines + 1; r <= bottom; ++r) BlankRow(r, left, right, attr);
  for (int r = top; r <= bottom; ++r) After(r, left, right - left + 1);
}

void ClearWindowDown(int lines, int top, int left, int bottom, int right, uint8_t attr) {
  if (!ClampRect(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int r = top; r <= bottom; ++r) Before(r, left, right - left + 1, attr, nullptr);
  // Bottom to top, the mirror of ClearWindow: for rows 5..9 and 2 lines, row 9 takes row 7 first,
  // and rows 5 and 6 are blanked.
  for (int r = bottom; r >= top + lines; --r)
    std::copy(&gCells[r - lines][left], &gCells[r - lines][right] + 1, &gCells[r][left]);
  for (int r = top; r < top + lines; ++r) BlankRow(r, left, right, attr);
  for (int r = top; r <= bottom; ++r) After(r, left, right - left + 1);
}

void ClearRows(int top, int bottom, uint8_t attr) { ClearWindow(0, top, 0, bottom, kCols - 1, attr); }

SavedRect SaveRect(int top, int left, int bottom, int right) {
  SavedRect r;
  // A rectangle wholly off the screen returns the default with bottom -1, which RestoreRect skips.
  if (!ClampRect(top, left, bottom, right)) return r;
  r.top = top;
  r.left = left;
  r.bottom = bottom;
  r.right = right;
  r.cells.reserve((bottom - top + 1) * (right - left + 1));
  for (int row = top; row <= bottom; ++row)
    for (int c = left; c <= right; ++c) r.cells.push_back(gCells[row][c]);
  return r;
}

void RestoreRect(const SavedRect& r) {
  if (r.bottom < r.top || r.right < r.left) return;
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    Before(row, r.left, r.right - r.left + 1, 0, nullptr);
    for (int c = r.left; c <= r.right && i < r.cells.size(); ++c) gCells[row][c] = r.cells[i++];
    After(row, r.left, r.right - r.left + 1);
  }
}

void OpenPanel() {
  // The save must come before the drawing, or ClosePanel would bring back the panel itself.
  gPanels.push_back(SaveRect(12, 0, 22, kCols - 1));
  DrawSeparator(12);
  ClearRows(13, 22, kAttrWork);
}

void ClosePanel() {
  if (gPanels.empty()) return;
  RestoreRect(gPanels.back());
  gPanels.pop_back();
}

void HighlightRect(int top, int left, int bottom, int right) {
  // Held arrow keys must not queue redraws.
  if (KeySource* src = GetKeySource(); src && src->KeyWaiting()) {
    // Skipping loses nothing lasting: a later call works out the highlight afresh from the cells.
    KeyCode k = src->Peek();
    if (k == key::Up || k == key::Down || k == key::Left || k == key::Right) return;
  }
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  top = std::clamp(top, 2, 22);
  bottom = std::clamp(bottom, 2, 22);
  left = std::clamp(left, 0, kCols - 1);
  right = std::clamp(right, 0, kCols - 1);
  // The whole work area is swept, not just the rectangle, so the previous highlight is undone
  // without its position being stored.
  for (int r = 2; r <= 22; ++r) {
    Before(r, 0, kCols, 0, nullptr);
    for (int c = 0; c < kCols; ++c) {
      uint8_t& a = gCells[r][c].attr;
      bool inside = r >= top && r <= bottom && c >= left && c <= right;
      // The IsInverted test keeps repeated calls harmless: inverting 0x30 again would give 0,
      // black on black.
      if (inside && !IsInverted(a)) a = Invert(a);
      else if (!inside && IsInverted(a)) a = Uninvert(a);
    }
    After(r, 0, kCols);
  }
}

void DrawSeparator(int row) { WriteChar(kAttrFrame, row, 0, kSeparatorChar, kCols); }

void ShowTitle(std::string_view title) {
  if (title.size() > kCols) title = title.substr(0, kCols);
  // A 20-character title starts at column 30. Only its own cells are written, so the rest of the
  // row keeps what it had.
  WriteText(kAttrFrame, 0, (kCols - static_cast<int>(title.size())) / 2, title);
}

void DrawFrame(std::string_view title) {
  // Clearing comes first because it covers all 25 rows, the title and separators included.
  ClearRows(0, kRows - 1, kAttrWork);
  PaintAttr(kAttrFrame, 0, 0, kCols);
  ShowTitle(title);
  DrawSeparator(1);
  DrawSeparator(23);
  PaintAttr(kAttrFrame, 24, 0, kCols);
}

void ShowPageMarks(bool above, bool below) {
  gMarks = {above, below};
  // Each text is 7 characters, columns 72..78, which leaves column 79 to the busy bullet.
  const char* text = "       ";
  if (above && below) text = "  Pg \x12 ";
  else if (below) text = "  Pg \x19 ";
  else if (above) text = "  Pg \x18 ";
  WriteText(kAttrFrame, 0, 72, text);
}

PageMarks SavePageMarks() { return gMarks; }
void RestorePageMarks(const PageMarks& m) { ShowPageMarks(m.above, m.below); }

void ShowBusy(bool on) {
  WriteText(kAttrFrame, 0, 79, on ? "\x07" : " ");
  // The bullet is shown at once, before the work it announces; its removal waits for the next time
  // the screen is presented.
  if (on) PresentScreen();
}

// Saved panels are dropped because their cells belong to the old screen. ViewOrigin and the
// observer stay as they are.
void ResetScreen() {
  for (auto& row : gCells)
    for (auto& c : row) c = Cell{};
  gMarks = {};
  gPanels.clear();
}

}  // namespace scr
