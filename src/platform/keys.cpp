// Alt-letter codes.
#include "platform/keys.h"

#include <cstring>

namespace key {
namespace {
// Alt-letter codes follow the keyboard rows: 0x110 "QWERTYUIOP",
// 0x11E "ASDFGHJKL", 0x12C "ZXCVBNM".
struct AltRow {
  KeyCode first;
  const char* letters;
};
constexpr AltRow kAltRows[] = {{0x110, "QWERTYUIOP"}, {0x11E, "ASDFGHJKL"}, {0x12C, "ZXCVBNM"}};
}  // namespace

char AltLetter(KeyCode k) {
  for (const auto& r : kAltRows) {
    int n = static_cast<int>(std::strlen(r.letters));
    if (k >= r.first && k < r.first + n) return r.letters[k - r.first];
  }
  return 0;
}

KeyCode AltCode(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const auto& r : kAltRows)
    if (const char* p = std::strchr(r.letters, letter); p && letter)
      return static_cast<KeyCode>(r.first + (p - r.letters));
  return 0;
}
}  // namespace key
