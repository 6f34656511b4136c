// The 80 x 25 screen buffer (the system's video memory) and every routine that
// writes to it (the cells, the cursor and the dumps are in platform/video.h).
// Renderers copy the buffer to a terminal; nothing else draws.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace scr {

// Standard attributes.
constexpr uint8_t kAttrWork = 3;        // work-area text, cleared work area
constexpr uint8_t kAttrFrame = 6;       // title row, separators, message line
constexpr uint8_t kAttrMessage = 14;    // message texts, current menu item
constexpr uint8_t kAttrCurrent = 11;    // current item of a list
constexpr uint8_t kAttrHelp = 7;
constexpr uint8_t kAttrHelpBright = 15;
constexpr uint8_t kAttrRange = 0x30;    // items inside a selected range

constexpr uint8_t kSeparatorChar = 196;  // ─

// Inverse rule for highlighted cells.
uint8_t Invert(uint8_t attr);
uint8_t Uninvert(uint8_t attr);
inline bool IsInverted(uint8_t attr) { return (attr & 7) == 0; }

// Basic writes; text is code page 437 bytes. Writes are cut at column 79 and
// ignore rows outside 0..24.
void WriteText(uint8_t attr, int row, int col, std::string_view s);
void WriteChars(int row, int col, std::string_view s);
void PaintAttr(uint8_t attr, int row, int col, int count);
void WriteChar(uint8_t attr, int row, int col, uint8_t ch, int count = 1);

// Layout origin of the work area: layout cell (r, c), 1-based, is shown at
// screen row r - top + 1, column c - left - 1.
struct Origin {
  int top = 0;
  int left = 0;
};
extern Origin ViewOrigin;

// Clipped forms taking a layout position: only rows 2..22 are drawn, text left
// of column 0 or right of column 79 is cut.
void WriteTextClipped(uint8_t attr, int layoutRow, int layoutCol, std::string_view s);
void WriteCharsClipped(int layoutRow, int layoutCol, std::string_view s);
void PaintAttrClipped(uint8_t attr, int layoutRow, int layoutCol, int count);

// Scroll a rectangle up (ClearWindow) or down (ClearWindowDown) by lines,
// filling with blanks in attr; lines = 0 clears it.
void ClearWindow(int lines, int top, int left, int bottom, int right, uint8_t attr);
void ClearWindowDown(int lines, int top, int left, int bottom, int right, uint8_t attr);
// Clears whole rows top..bottom.
void ClearRows(int top, int bottom, uint8_t attr);

// A saved rectangle: the four corners and the cells, row by row.
struct SavedRect {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};
SavedRect SaveRect(int top, int left, int bottom, int right);
void RestoreRect(const SavedRect& r);

// Panel on rows 12..22: saved, separator on row 12, rows 13..22 cleared.
void OpenPanel();
void ClosePanel();

// Inverts the cells of rows 2..22 inside the rectangle and restores the
// inverted ones outside it; skipped while an arrow key is waiting.
void HighlightRect(int top, int left, int bottom, int right);

// Frame: rows cleared, title row, separators on rows 1 and 23, message row.
void DrawFrame(std::string_view title);
void ShowTitle(std::string_view title);
void DrawSeparator(int row);

// Page marks at row 0, column 72, and their save/restore pair.
void ShowPageMarks(bool above, bool below);
struct PageMarks {
  bool above = false, below = false;
};
PageMarks SavePageMarks();
void RestorePageMarks(const PageMarks& m);

// Busy bullet at row 0, column 79.
void ShowBusy(bool on);

// Told before and after every write to the buffer (count cells from row,
// col; src is the text written, nullptr for fills and restores). The
// defaults do nothing.
class ScreenWriteObserver {
 public:
  virtual ~ScreenWriteObserver() = default;
  virtual void Before(int row, int col, int count, uint8_t attr, const char* src) {
    (void)row, (void)col, (void)count, (void)attr, (void)src;
  }
  virtual void After(int row, int col, int count) { (void)row, (void)col, (void)count; }
};
// Installs observer (not owned; it must outlive its use); nullptr: none.
void SetWriteObserver(ScreenWriteObserver* observer);

// Resets the buffer to blanks in attribute 3 (start-up).
void ResetScreen();

}  // namespace scr
