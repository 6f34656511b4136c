// Code page 437: the character set of the screen buffer and of stored texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode code point shown for a code page 437 byte (0 shows as blank).
char32_t ToUnicode(uint8_t c);

// Code page 437 byte for a code point; false when it has no form there.
bool FromUnicode(char32_t u, uint8_t& out);

// UTF-8 text to code page 437 bytes; characters without a form become '?'.
std::string FromUtf8(std::string_view utf8);

// Code page 437 bytes to UTF-8.
std::string ToUtf8(std::string_view cp);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t u);

// Decodes one UTF-8 sequence at s[i]; advances i. Invalid bytes give U+FFFD.
char32_t DecodeUtf8(std::string_view s, size_t& i);

}  // namespace cp437

// Text literal written in UTF-8 in the source, used as code page 437 bytes.
inline std::string T(std::string_view utf8) { return cp437::FromUtf8(utf8); }
