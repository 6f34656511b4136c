// Checked string routines on length-prefixed strings, held here as
// std::string (the length byte is the string's size, at most 255), the key
// path routines and bit sets. Every limit violation is an internal error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

constexpr int kMaxString = 255;

bool StrEqual(std::string_view a, std::string_view b);
bool StrNotEqual(std::string_view a, std::string_view b);
// Unsigned bytewise order; when one is a prefix of the other, the shorter is less.
bool StrLess(std::string_view a, std::string_view b);
bool StrLessEqual(std::string_view a, std::string_view b);

// dest := dest followed by src; internal error when longer than max.
void StrAppend(int max, std::string& dest, std::string_view src);
// dest := src; internal error when src is longer than max.
void StrAssign(std::string_view src, int max, std::string& dest);
// Inserts count bytes of src at position (1-based); internal error when the
// result is longer than max or position is not within 1 .. length + 1.
void StrInsert(int count, const char* src, int max, std::string& dest, int position);
// Removes count characters from position (1-based); internal error when the
// range runs past the end.
void StrDelete(std::string& s, int position, int count);
// Scans from start (1-based) forward (count > 0) or backward (count < 0) for
// at most |count| characters for the first one equal (not equal) to ch.
// Returns how many characters were passed over (negative when scanning
// backward), or count when none is found or the scan cannot start.
int StrScanEqual(int count, char ch, std::string_view s, int start);
int StrScanNotEqual(int count, char ch, std::string_view s, int start);
// Position (1-based) of the first occurrence of pattern at or after start; 0 if none.
int StrFind(std::string_view pattern, std::string_view s, int start);
// Copies length characters of src (blanks where src is shorter) into the
// fixed-size dest and fills the rest of dest with blanks; internal error when
// length exceeds destSize.
void StrAssignPadded(int length, std::string_view src, char* dest, int destSize);

void MoveBytes(const void* src, void* dest, size_t count);      // forwards
void MoveBytesDown(const void* src, void* dest, size_t count);  // backwards (overlap upwards)
void FillBytes(void* dest, size_t count, uint8_t value);

// Bit sets: member e is bit 7 - (e mod 8) of byte e div 8. An element beyond
// the last byte (lastByte is the index of the last byte) is not a member.
bool SetHas(int element, int lastByte, const uint8_t* set);
void SetAdd(int element, int lastByte, uint8_t* set);

// Text -> one-component key path: the text with its own length byte in front
// ("abc" becomes 03 61 62 63; the empty text gives 00, the empty path).
// Internal error when the result would be longer than max.
void MakeComponent(int max, std::string& s);
// The inverse: removes the first byte (the component's length byte).
void StripComponent(int max, std::string& s);

// Key path helpers. A component of one byte, or of a text (1..63 bytes;
// internal error otherwise).
std::string Comp(uint8_t b);
std::string Comp(std::string_view text);
// A path of one-byte components: BytePath({2, 6}) is (2)(6).
std::string BytePath(std::initializer_list<int> bytes);
// The path followed by the 0 byte that names a group to be made afresh.
std::string Afresh(std::string_view path);
