// Message line (row 24), note line (row 23), prompts and the chime.
#pragma once
#include <string>
#include <string_view>

// Shows s on row 24 following the message layout; empty clears the line.
void ShowMessage(std::string_view s);
// Shows s on row 23; empty restores the separator.
void ShowNote(std::string_view s);
// Shows s and waits: Enter or F10 -> true, Esc -> false; other keys chime.
bool AskContinue(std::string_view s);
// For long loops: Esc waiting -> "(Please wait)" and true; other keys chime.
bool CheckEscape();
// The three-tone chime.
void Chime();
// Chime three times (error reports).
void Chime3();

// Column where the message layout starts s, and the text written.
struct MessageLayout {
  int col;
  std::string text;
};
MessageLayout LayoutMessage(std::string_view s);
