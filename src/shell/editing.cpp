// The line editor.
#include "shell/editing.h"

#include <algorithm>

#include "shell/messages.h"
#include "shell/screen.h"

// Edits one text in place on a single screen row. Each pass of the loop in EditLine pulls cursor
// and scroll back into the window, reads a key and applies it to the text position under the
// cursor, so a key's case may leave the cursor outside the window and rely on the next pass.
// EditText and EditDigits call it with fixed settings. The ending key stays in gLastEditKey
// because the return value does not tell Enter from F10.
KeyCode gLastEditKey = key::None;

namespace {

constexpr char kPad = static_cast<char>(250);  // ·
constexpr int kMaxText = 255;

// The visible part of the text, padded to the window with "·".
void DrawWindow(const std::string& text, int scroll, int row, int col, int width, uint8_t attr) {
  std::string shown;
  if (scroll < static_cast<int>(text.size())) shown = text.substr(scroll, width);
  shown.resize(width, kPad);
  scr::WriteText(attr, row, col, shown);
}

}  // namespace

bool EditLine(int maxlen, std::string& text, bool digitsOnly, int row, int col, int width,
              uint8_t attr, bool allowF2, EditState& state) {
  maxlen = std::clamp(maxlen, 0, kMaxText);
  width = std::clamp(width, 1, scr::kCols);
  if (static_cast<int>(text.size()) > maxlen) text.resize(maxlen);
  const uint8_t bright = static_cast<uint8_t>(attr | 8);
  // The cursor never goes past the last character position the text can have.
  const int last = col + std::max(1, std::min(width, maxlen)) - 1;
  // With maxlen 10, width 5 and col 20, last is 24 and maxScroll is 5, so the tenth character
  // comes to stand under column 24.
  const int maxScroll = std::max(0, maxlen - width);

  int scroll = std::clamp(state.scroll, 0, maxScroll);
  int cursor = state.scroll == 0 && state.cursor == 0 ? col : std::clamp(state.cursor, col, last + 1);
  DrawWindow(text, scroll, row, col, width, bright);

  KeyCode k;
  for (;;) {
    int len = static_cast<int>(text.size());
    int before = scroll;
    if (cursor > last) {
      scroll += cursor - last;
      cursor = last;
    } else if (cursor < col) {
      scroll -= col - cursor;
      cursor = col;
    }
    scroll = std::clamp(scroll, 0, maxScroll);
    if (scroll != before) DrawWindow(text, scroll, row, col, width, bright);
    scr::SetCursorPos(row, cursor);
    k = ReadKey();
    const int p = scroll + cursor - col + 1;  // 1-based text position under the cursor
    bool changed = false;

    // Tested ahead of the switch, where a break would leave only the switch and not the loop.
    if (k == key::Enter || k == key::F10 || k == key::Esc) break;
    if (k == key::F2) {
      if (allowF2) break;
      Chime();
      continue;
    }
    switch (k) {
      case key::Tab:
        break;
      case key::BkSpc: {
        if (cursor == col) break;
        // After the last character of a full text is typed, the cursor cannot step past it and
        // still stands on it, so BkSpc removes it without moving. With maxlen 10, width 5 and
        // scroll 5, q stays 10.
        if (!(cursor == last && len == maxlen)) --cursor;
        int q = scroll + cursor - col + 1;
        if (q <= len) {
          // Overwrite mode blanks a character inside the text, so that those to its right keep
          // their columns.
          if (q == len || InsertMode) text.erase(q - 1, 1);
          else text[q - 1] = ' ';
          changed = true;
        }
        break;
      }
      case key::Del:
        if (p <= len) {
          text.erase(p - 1, 1);
          changed = true;
        }
        break;
      case key::CtrlDel:
        if (p - 1 < len) {
          text.resize(p - 1);
          changed = true;
        }
        break;
      case key::Home:
      case key::BkTab:
        scroll = 0;
        cursor = col;
        break;
      case key::End:
        // May land right of the window: len 8, scroll 0 and col 20 give 28, which the next pass
        // turns into scroll 4 and cursor 24 when last is 24.
        cursor = col + len - scroll;
        break;
      case key::Left:
        if (cursor > col) --cursor;
        else if (scroll > 0) --scroll;
        break;
      case key::Right:
        if (cursor < last) ++cursor;
        else if (scroll + width < len) ++scroll;
        break;
      case key::CtrlLeft:
        if (cursor == col) scroll = std::max(0, scroll - width);
        cursor = col;
        break;
      case key::CtrlRight:
        if (cursor == last && scroll + width < len) scroll += width;
        cursor = last;
        break;
      default:
        if (k > 0xFF) {
          Chime();
          break;
        }
        {
          char c = static_cast<char>(k);
          if (digitsOnly && c != ' ' && (c < '0' || c > '9')) break;
          if (p > maxlen) break;  // a window wider than the text can be
          // The cursor may stand beyond the end of the text: typing at position 5 of "AB" first
          // extends it with blanks to four characters.
          if (len < p - 1) text.resize(p - 1, ' ');
          if (InsertMode) {
            // A full text gives up its last character: X typed at position 2 of "ABCDE" with
            // maxlen 5 leaves "AXBCD".
            if (static_cast<int>(text.size()) >= maxlen) text.pop_back();
            text.insert(std::min<size_t>(p - 1, text.size()), 1, c);
          } else if (p <= static_cast<int>(text.size())) {
            text[p - 1] = c;
          } else {
            text.push_back(c);
          }
          ++cursor;
          changed = true;
        }
        break;
    }
    if (changed) DrawWindow(text, std::clamp(scroll, 0, maxScroll), row, col, width, bright);
  }

  gLastEditKey = k;
  if (k == key::F2) {
    state = {scroll, cursor};
    return false;
  }
  // Blanks go first to wipe the padding dots behind a short text.
  scr::WriteChar(attr, row, col, ' ', width);
  scr::WriteText(attr, row, col, text.substr(0, width));
  state = {0, cursor};
  return k != key::Esc;
}

bool EditText(int maxlen, std::string& text, int row, int col, int width) {
  EditState st;
  return EditLine(maxlen, text, false, row, col, width, scr::kAttrWork, false, st);
}

bool EditDigits(int maxlen, std::string& text, int row, int col) {
  EditState st;
  return EditLine(maxlen, text, true, row, col, maxlen, scr::kAttrWork, false, st);
}
