// Stored values for the command-line formats.
#include "exchange/batchvalue.h"

#include <cstdio>

#include "dictionary/fields.h"
#include "platform/cp437.h"
#include "values/num.h"

std::string TextToUtf8(std::string_view cp) {
  // Printable ASCII, the common case, is the same in both.
  bool plain = true;
  for (char c : cp) plain = plain && static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x7F;
  if (plain) return std::string(cp);
  std::string out;
  out.reserve(cp.size());
  for (char c : cp) {
    uint8_t b = static_cast<uint8_t>(c);
    // Tested before the table lookup, which would turn byte 17 into a visible character. Other
    // control bytes do go through the table.
    if (b == 17) out += '\n';
    else if (b >= 0x20 && b < 0x7F) out += c;
    else cp437::AppendUtf8(out, cp437::ToUnicode(b));
  }
  return out;
}

std::string PlainNumber(std::string_view text) {
  std::string n = NormalizeNumber(text);
  double check = 0;
  // The real value serves only as a check. The result is built from the text, so no digits are
  // lost to rounding.
  if (n.empty() || !TextToReal(n, check)) return {};
  std::string_view digits(n);
  bool negative = digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  size_t dot = digits.find('.');
  std::string_view whole = digits.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  std::string out;
  // Keeps a minus sign off zero: "-0.00" becomes "0.00", while "-.5" has a digit other than zero
  // and becomes "-0.5".
  bool nonZero = whole.find_first_not_of('0') != std::string_view::npos ||
                 frac.find_first_not_of('0') != std::string_view::npos;
  if (negative && nonZero) out.push_back('-');
  if (whole.empty()) out.push_back('0');
  else out.append(whole);
  if (!frac.empty()) {
    out.push_back('.');
    out.append(frac);
  }
  return out;
}

namespace {

// n in decimal, zeros in front up to width digits (printf's %0*d).
void AppendPadded(std::string& out, int n, int width) {
  // The digit loop below works only for zero and up.
  if (n < 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, n);
    out += buf;
    return;
  }
  char digits[12];
  int len = 0;
  // Digits come out last first and are then copied backwards. The body runs at least once so that
  // 0 gives a digit; a number wider than width is not cut.
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (int i = len; i < width; ++i) out += '0';
  while (len > 0) out += digits[--len];
}

// a, b and c padded to the widths, joined by sep.
std::string Joined(int a, int wa, int b, int c, char sep) {
  std::string out;
  out.reserve(10);
  AppendPadded(out, a, wa);
  out += sep;
  AppendPadded(out, b, 2);
  out += sep;
  AppendPadded(out, c, 2);
  return out;
}

}  // namespace

// An unreadable date, time or number falls through to the last line and is kept as text, so no
// stored value is dropped.
BatchValue ConvertValue(int fieldType, std::string_view stored) {
  BatchValue v;
  if (stored.empty()) return v;
  if (IsDateValued(fieldType)) {
    int y = 0, m = 0, d = 0;
    // The year limits keep the result at four year digits; a date parsed with month or day 0 also
    // stays text.
    if (ParseDate(stored, y, m, d) && m >= 1 && d >= 1 && y >= 1 && y <= 9999)
      return BatchValue{BatchKind::Date, Joined(y, 4, m, d, '-')};
  } else if (IsTimeValued(fieldType)) {
    int h = 0, m = 0, s = 0;
    if (ParseTime(stored, h, m, s)) return BatchValue{BatchKind::Time, Joined(h, 2, m, s, ':')};
  } else if (!IsTextValued(fieldType)) {
    std::string n = PlainNumber(stored);
    if (!n.empty()) return BatchValue{BatchKind::Number, n};
  }
  return BatchValue{BatchKind::Text, TextToUtf8(stored)};
}
