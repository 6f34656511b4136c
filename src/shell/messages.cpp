// Message line, note line, prompts and the chime.
#include "shell/messages.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"
#include "shell/keyboard.h"
#include "shell/screen.h"

// Lays out and shows one-line texts on rows 23 and 24, and handles the prompts and chimes that go
// with them. ShowOn clears a row, then writes what LayoutMessage returns: the trimmed text, padded
// with a blank on each side while there is room. Text starts at column 3 unless it would pass
// column 79; 76 characters become 78 and start at column 2.
MessageLayout LayoutMessage(std::string_view s) {
  if (s.size() > 80) s = s.substr(0, 80);
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {3, {}};
  size_t e = s.find_last_not_of(' ');
  std::string text(s.substr(b, e - b + 1));
  if (text.size() < 80) text += ' ';
  if (text.size() < 80) text.insert(text.begin(), ' ');
  int col = std::min<int>(3, 80 - static_cast<int>(text.size()));
  return {col, text};
}

namespace {
// Clears the one line: the message line to blanks, the note line back to the
// separator. The other line keeps what it shows.
void ClearLine(int row) {
  if (row == 24) scr::WriteChar(scr::kAttrFrame, 24, 0, ' ', scr::kCols);
  else scr::DrawSeparator(23);
}

void ShowOn(int row, std::string_view s) {
  ClearLine(row);
  MessageLayout m = LayoutMessage(s);
  if (!m.text.empty()) scr::WriteText(scr::kAttrMessage, row, m.col, m.text);
}
}  // namespace

void ShowMessage(std::string_view s) { ShowOn(24, s); }
void ShowNote(std::string_view s) { ShowOn(23, s); }

bool AskContinue(std::string_view s) {
  ShowNote("");
  ShowMessage(s);
  MessageLayout m = LayoutMessage(s);
  // Puts the cursor three columns past the padded text, but never beyond the last column.
  int col = std::min(79, m.col + static_cast<int>(m.text.size()) + 3);
  for (;;) {
    scr::SetCursorPos(24, col);
    KeyCode k = ReadKey();
    if (k == key::Enter || k == key::F10) return true;
    if (k == key::Esc) return false;
    Chime();
  }
}

bool CheckEscape() {
  // Tested first so that a long loop never blocks waiting for a key; each call takes at most one.
  if (!KeyWaiting()) return false;
  KeyCode k = ReadRawKey();
  if (k == key::Esc) {
    ShowMessage("(Please wait)");
    return true;
  }
  Chime();
  return false;
}

void Chime() {
  if (KeySource* src = GetKeySource()) src->Bell();
}

void Chime3() {
  for (int i = 0; i < 3; ++i) Chime();
}
