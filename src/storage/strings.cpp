// Checked string routines, key path routines and bit sets.
#include "storage/strings.h"

#include <algorithm>
#include <cstring>

#include "storage/callframe.h"

namespace {
using storage_module::kStrings;

// A negative max counts as 0 and one above 255 as 255, so no caller can get a string whose size
// would not fit its length byte.
int Limit(int max) { return std::clamp(max, 0, kMaxString); }

// Each routine passes its own site number, so the internal error tells which check failed.
[[noreturn]] void Fault(uint16_t site) { RaiseInternalError({kStrings, site}); }

int Compare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F even where char is signed. The
  // test on n keeps the null data pointer of an empty view away from it.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Shared by both scans; equal selects which outcome of the comparison ends the search. Scanning
// "ab  " backward from 4 for a non-blank with count -4 passes two blanks and returns -2.
int Scan(int count, char ch, std::string_view s, int start, bool equal) {
  int len = static_cast<int>(s.size());
  if (count == 0 || start < 1 || start > len) return count;
  int step = count > 0 ? 1 : -1;
  int limit = count > 0 ? count : -count;
  int pos = start;
  for (int passed = 0; passed < limit && pos >= 1 && pos <= len; ++passed, pos += step) {
    if ((s[static_cast<size_t>(pos - 1)] == ch) == equal) return passed * step;
  }
  // Running off the string also gives the full count, not the distance covered: looking for 'b' in
  // "aaa" with count 10 returns 10.
  return count;
}
}  // namespace

bool StrEqual(std::string_view a, std::string_view b) { return a == b; }
bool StrNotEqual(std::string_view a, std::string_view b) { return a != b; }
bool StrLess(std::string_view a, std::string_view b) { return Compare(a, b) < 0; }
bool StrLessEqual(std::string_view a, std::string_view b) { return Compare(a, b) <= 0; }

void StrAppend(int max, std::string& dest, std::string_view src) {
  // The check comes before the change, so dest is still intact when the error is raised.
  if (dest.size() + src.size() > static_cast<size_t>(Limit(max))) Fault(1);
  dest.append(src);
}

void StrAssign(std::string_view src, int max, std::string& dest) {
  if (src.size() > static_cast<size_t>(Limit(max))) Fault(2);
  dest.assign(src);
}

void StrInsert(int count, const char* src, int max, std::string& dest, int position) {
  // A negative count must be caught first, because the cast to size_t below would turn it into a
  // huge number.
  if (count < 0 || position < 1 || position > static_cast<int>(dest.size()) + 1 ||
      dest.size() + static_cast<size_t>(count) > static_cast<size_t>(Limit(max)))
    Fault(3);
  dest.insert(static_cast<size_t>(position - 1), src, static_cast<size_t>(count));
}

void StrDelete(std::string& s, int position, int count) {
  // Removing nothing is still checked for position, and length + 1 is allowed here, just behind
  // the last character.
  if (count <= 0) {
    if (count < 0 || position < 1 || position > static_cast<int>(s.size()) + 1) Fault(4);
    return;
  }
  // position + count - 1 is the last character removed: in "abcde", position 4 takes a count of 2
  // but not 3.
  if (position < 1 || position + count - 1 > static_cast<int>(s.size())) Fault(4);
  s.erase(static_cast<size_t>(position - 1), static_cast<size_t>(count));
}

int StrScanEqual(int count, char ch, std::string_view s, int start) {
  return Scan(count, ch, s, start, true);
}

int StrScanNotEqual(int count, char ch, std::string_view s, int start) {
  return Scan(count, ch, s, start, false);
}

int StrFind(std::string_view pattern, std::string_view s, int start) {
  // A start of length + 1 is let through because an empty pattern is found there.
  if (start < 1 || start > static_cast<int>(s.size()) + 1) return 0;
  size_t at = s.find(pattern, static_cast<size_t>(start - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void StrAssignPadded(int length, std::string_view src, char* dest, int destSize) {
  // Only length is checked against the buffer; a src longer than length is cut without an error.
  if (length < 0 || length > destSize) Fault(5);
  for (int i = 0; i < destSize; ++i)
    dest[i] = i < length && static_cast<size_t>(i) < src.size() ? src[static_cast<size_t>(i)] : ' ';
}

void MoveBytes(const void* src, void* dest, size_t count) {
  if (count) std::memmove(dest, src, count);
}

void MoveBytesDown(const void* src, void* dest, size_t count) {
  if (count) std::memmove(dest, src, count);
}

void FillBytes(void* dest, size_t count, uint8_t value) {
  if (count) std::memset(dest, value, count);
}

bool SetHas(int element, int lastByte, const uint8_t* set) {
  // The range test must precede the read, since set holds only lastByte + 1 bytes.
  if (element < 0 || element / 8 > lastByte) return false;
  return (set[element / 8] >> (7 - element % 8)) & 1;
}

void SetAdd(int element, int lastByte, uint8_t* set) {
  // Unlike the lookup, adding outside the set is an error. Element 10 goes to byte 1 with mask
  // 0x80 >> 2, which is 0x20.
  if (element < 0 || element / 8 > lastByte) Fault(6);
  set[element / 8] = static_cast<uint8_t>(set[element / 8] | (0x80 >> (element % 8)));
}

void MakeComponent(int max, std::string& s) {
  if (s.size() + 1 > static_cast<size_t>(Limit(max))) Fault(7);
  // The size is taken before the insertion, so the new byte counts the text without itself.
  s.insert(s.begin(), static_cast<char>(s.size()));
}

void StripComponent(int max, std::string& s) {
  if (s.empty()) return;
  if (s.size() - 1 > static_cast<size_t>(Limit(max))) Fault(8);
  s.erase(0, 1);
}

std::string Comp(uint8_t b) { return std::string{char(1), static_cast<char>(b)}; }

std::string Comp(std::string_view text) {
  if (text.empty() || text.size() > 63) Fault(9);
  std::string s(1, static_cast<char>(text.size()));
  s.append(text);
  return s;
}

std::string BytePath(std::initializer_list<int> bytes) {
  std::string s;
  // Each int is cut to its low byte, so values are expected within 0..255.
  for (int b : bytes) s += Comp(static_cast<uint8_t>(b));
  return s;
}

std::string Afresh(std::string_view path) {
  std::string s(path);
  s += '\0';
  return s;
}
