// Date, time and number texts and their conversions.
#include "values/num.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Leap days are included: 400 * 365 + 97, 100 * 365 + 24 and 4 * 365 + 1.
constexpr int kDaysIn400Years = 146097;
constexpr int kDaysIn100Years = 36524;
constexpr int kDaysIn4Years = 1461;
constexpr int kDaysInYear = 365;
// One less than the seconds of a day. SecondsToTime depends on this exact value, so changing it
// would alter the times shown for stored counts.
constexpr int32_t kSecondsModulus = 86399;

// Numbers read from a text saturate here, so that long runs of digits cannot
// overflow and still read as out of range.
constexpr int kDigitCap = 1000000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// Reads a run of digits at s[i]; `count` receives the number of digits.
int ReadDigits(std::string_view s, size_t& i, int& count) {
  // 64 bits are needed because the capped value times 10 no longer fits an int.
  int64_t v = 0;
  count = 0;
  while (i < s.size() && IsDigit(s[i])) {
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), kDigitCap);
    ++i;
    ++count;
  }
  return static_cast<int>(v);
}

// Writes the last two digits only, with a leading zero: 5 gives 05 and 123 gives 23.
void AppendTwoDigits(std::string& out, int v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

// The fields of a date text as read, before any check. `yearRead` is the year
// digits as typed; `year` has 1900 added to years of at most two digits.
struct DateScan {
  int month = 0, day = 0, yearRead = 0, year = 0;
  bool onlyBlanksAfter = false;
};

// Reads without judging; DateFieldsValid decides afterwards. A separator is any single character
// that is not a digit, and blanks are skipped only before the month and after the year, so "3 / 4
// / 90" reads day 0 and fails.
DateScan ScanDate(std::string_view s) {
  DateScan d;
  size_t i = 0;
  int n = 0;
  SkipBlanks(s, i);
  d.month = ReadDigits(s, i, n);
  if (i < s.size()) ++i;
  d.day = ReadDigits(s, i, n);
  if (i < s.size()) ++i;
  d.yearRead = ReadDigits(s, i, n);
  // n is the number of year digits typed, not their value: "05" becomes 1905 while "0005" stays
  // year 5. A missing year has n = 0 and becomes 1900.
  d.year = n <= 2 ? d.yearRead + 1900 : d.yearRead;
  SkipBlanks(s, i);
  d.onlyBlanksAfter = i == s.size();
  return d;
}

bool DateFieldsValid(const DateScan& d) {
  return d.onlyBlanksAfter && d.month >= 1 && d.month <= 12 && d.year >= 1 && d.year <= 3000 &&
         d.day >= 1 && d.day <= DaysInMonth(d.year, d.month);
}

bool IsMarkerChar(char c) { return c == 'A' || c == 'a' || c == 'P' || c == 'p'; }

// The fields of a time text as read, and whether the text is a valid time.
struct TimeScan {
  int hour = 0, minute = 0, second = 0;  // as read
  bool valid = false;
  int h24 = 0;  // hour on the 24-hour clock when valid
};

// Reads hour, minute and second, stopping early at an am/pm marker, then converts to the 24-hour
// clock. Each early return leaves valid false but keeps the numbers read so far, which ParseTime
// and the 24:00:00 pattern test rely on.
TimeScan ScanTime(std::string_view s) {
  TimeScan t;
  size_t i = 0;
  int n = 0;
  SkipBlanks(s, i);
  t.hour = ReadDigits(s, i, n);
  if (n == 0) return t;
  int marker = 0;  // 0 none, 1 am, 2 pm
  bool markerAt = false;
  // Separator step: true when a marker starts at s[i].
  auto separator = [&]() {
    SkipBlanks(s, i);
    if (i < s.size() && IsMarkerChar(s[i])) return true;
    // At most one separator character is consumed. A digit is left in place, so blanks alone can
    // also separate two parts.
    if (i < s.size() && !IsDigit(s[i])) ++i;
    return false;
  };
  int* parts[2] = {&t.minute, &t.second};
  for (int* part : parts) {
    if (i >= s.size()) break;
    if (separator()) {
      markerAt = true;
      break;
    }
    *part = ReadDigits(s, i, n);
  }
  // The loop looks for a marker only before the minutes and before the seconds, so one behind the
  // seconds is found here. markerAt guarantees that s[i] exists below.
  if (!markerAt && i < s.size()) markerAt = separator();
  if (markerAt) {
    marker = (s[i] == 'A' || s[i] == 'a') ? 1 : 2;
    ++i;
    // One point or blank may follow the marker letter, and then an m, a blank or the end must
    // come: "p", "pm" and "p.m." all pass.
    if (i < s.size() && (s[i] == '.' || s[i] == ' ')) ++i;
    if (i < s.size() && s[i] != ' ' && s[i] != 'M' && s[i] != 'm') return t;
  }
  int h = t.hour;
  // Hours 1 to 12 are ambiguous without a marker. 12am becomes 0, 12pm stays 12 and 1pm becomes
  // 13.
  if (h >= 1 && h <= 12) {
    if (marker == 0) return t;
    if (marker == 1 && h == 12) h = 0;
    if (marker == 2 && h < 12) h += 12;
  } else {
    // Outside 1 to 12 the marker may only agree with the hour: 0am and 13pm pass, 0pm and 13am do
    // not.
    if (h == 0 && marker == 2) return t;
    if (h > 12 && marker == 1) return t;
  }
  if (h > 23 || t.minute > 59 || t.second > 59) return t;
  t.valid = true;
  t.h24 = h;
  return t;
}

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// Pattern form shared by dates and times: comparison marks, then one value,
// then optionally ".." or "..." and a second value. Blank parts are allowed
// (an open end of a range).
template <class Check>
bool IsValidPattern(std::string_view text, Check check) {
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '<' || text[i] == '>' || text[i] == '=')) {
    ++i;
  }
  std::string_view rest = text.substr(i);
  // Without a range mark, find gives npos and substr(0, npos) takes the whole rest as the first
  // value.
  size_t range = rest.find("..");
  std::string_view first = rest.substr(0, range);
  if (!IsBlank(first) && !check(first)) return false;
  if (range == std::string_view::npos) return true;
  std::string_view second = rest.substr(range + 2);
  // With three points the search stops at the first two, so the third still leads the second value
  // and must go before the check.
  if (!second.empty() && second[0] == '.') second.remove_prefix(1);
  return IsBlank(second) || check(second);
}

std::string Cut(std::string s) {
  if (s.size() > static_cast<size_t>(kMaxValueLength)) s.resize(kMaxValueLength);
  return s;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kLengths[month - 1];
}

// Counts the days of the full years before this one, adds the leap days among them, then the
// earlier months and the day. For 1 January 2000, y is 1999: 729635 + 499 - 19 + 4 + 1 = 730120.
int32_t DayNumberOf(int year, int month, int day) {
  int64_t y = static_cast<int64_t>(year) - 1;
  int64_t n = 365 * y + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month && m <= 12; ++m) n += DaysInMonth(year, m);
  n += day;
  // The sum is kept in 64 bits and clamped, so an extreme year gives the nearest int32_t instead
  // of wrapping.
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

int DayOfWeek(int32_t dayNumber) {
  int r = static_cast<int>(dayNumber % 7);
  // The remainder takes the sign of the day number, so -1 gives -1 and is moved to 6.
  return r < 0 ? r + 7 : r;
}

bool ParseDate(std::string_view text, int& year, int& month, int& day) {
  if (text.empty()) {
    year = month = day = 0;
    return true;
  }
  DateScan d = ScanDate(text);
  // The outputs are set before the check because callers get the numbers as read even on failure.
  year = d.year;
  month = d.month;
  day = d.day;
  return DateFieldsValid(d);
}

bool IsValidDate(std::string_view text, bool pattern) {
  if (text.empty()) return true;
  if (!pattern) return DateFieldsValid(ScanDate(text));
  return IsValidPattern(text, [](std::string_view part) {
    DateScan d = ScanDate(part);
    if (DateFieldsValid(d)) return true;
    // yearRead is tested because a typed year of 0 has already become 1900 in year.
    return d.onlyBlanksAfter && d.month == 0 && d.day == 0 && d.yearRead == 0;
  });
}

bool ParseTime(std::string_view text, int& hour, int& minute, int& second) {
  if (text.empty()) {
    hour = minute = second = 0;
    return true;
  }
  TimeScan t = ScanTime(text);
  hour = t.valid ? t.h24 : t.hour;
  minute = t.minute;
  second = t.second;
  return t.valid;
}

bool IsValidTime(std::string_view text, bool pattern) {
  if (text.empty()) return true;
  if (!pattern) return ScanTime(text).valid;
  return IsValidPattern(text, [](std::string_view part) {
    TimeScan t = ScanTime(part);
    // Hour 24 is never valid in ScanTime, so the fields as read are compared instead.
    return t.valid || (t.hour == 24 && t.minute == 0 && t.second == 0);
  });
}

std::string DateText(int year, int month, int day) {
  std::string out = std::to_string(month);
  out += '/';
  AppendTwoDigits(out, day);
  out += '/';
  // Only years that ParseDate restores from two digits are shortened. 1900 and years outside the
  // range are written with their century, so year 1 gives 0001.
  if (year >= 1901 && year <= 1999) {
    AppendTwoDigits(out, year % 100);
  } else {
    // Two-digit century, then the two-digit year; larger centuries in full.
    int century = year / 100;
    if (century < 10) out += '0';
    out += std::to_string(century);
    AppendTwoDigits(out, year % 100);
  }
  return out;
}

std::string TimeText(int hour, int minute, int second) {
  std::string out;
  AppendTwoDigits(out, hour);
  out += ':';
  AppendTwoDigits(out, minute);
  out += ':';
  AppendTwoDigits(out, second);
  // Only hours that ScanTime refuses without a marker get one; 0 and 13 upward stay bare.
  if (hour >= 1 && hour <= 11) out += "am";
  if (hour == 12) out += "pm";
  return out;
}

int32_t DateToDayNumber(std::string_view text) {
  int y, m, d;
  // 0 cannot be mistaken for a date, since the earliest valid one is day 1.
  if (text.empty() || !ParseDate(text, y, m, d)) return 0;
  return DayNumberOf(y, m, d);
}

std::string DayNumberToDate(int32_t dayNumber) {
  if (dayNumber < 1) return DateText(1, 1, 0);
  // Whole periods are taken off while days remain beyond them; a count that
  // lands on a period's end stays as the last day of that period (the last
  // century of 400 years and the last year of 4 are a day longer).
  int32_t r = dayNumber;
  // Day 146097 shows both limits of 3: the century quotient is 4, cut to 3, leaving year 301 and
  // 36525 days. 24 groups of four years lead to 397 and 1461 days, whose year quotient 4 is cut to
  // 3. Day 366 of year 400 remains, 31 December. Without the cuts the date would slip into the
  // next year.
  int year = 1;
  int32_t k = (r - 1) / kDaysIn400Years;
  year += 400 * k;
  r -= kDaysIn400Years * k;
  k = std::min<int32_t>((r - 1) / kDaysIn100Years, 3);
  year += 100 * k;
  r -= kDaysIn100Years * k;
  k = (r - 1) / kDaysIn4Years;
  year += 4 * k;
  r -= kDaysIn4Years * k;
  k = std::min<int32_t>((r - 1) / kDaysInYear, 3);
  year += k;
  r -= kDaysInYear * k;
  int month = 1;
  while (month < 12 && r > DaysInMonth(year, month)) {
    r -= DaysInMonth(year, month);
    ++month;
  }
  return DateText(year, month, r);
}

int32_t TimeToSeconds(std::string_view text) {
  // Failure is -1 rather than 0 because 0 is midnight.
  if (text.empty()) return -1;
  TimeScan t = ScanTime(text);
  if (!t.valid) return -1;
  return t.h24 * 3600 + t.minute * 60 + t.second;
}

std::string SecondsToTime(int32_t seconds) {
  // Widened first, so that the lowest int32_t can be negated.
  int64_t s = seconds;
  if (s < 0) {
    int64_t a = -s;
    // Counts already within 0..86399 are left alone, so 86399 stays 23:59:59, while 172798, twice
    // the modulus, folds to 0.
    s = a > kSecondsModulus ? kSecondsModulus - a % kSecondsModulus : kSecondsModulus - a;
  } else if (s > kSecondsModulus) {
    s %= kSecondsModulus;
  }
  int v = static_cast<int>(s);
  return TimeText(v / 3600, v / 60 % 60, v % 60);
}

std::string NormalizeNumber(std::string_view text) {
  std::string out;
  bool point = false, nonZero = false, zero = false;
  for (char c : text) {
    if (c == '-') {
      // A minus counts only while nothing has been kept, so "12-3" gives 123.
      if (out.empty()) out += c;
    } else if (c == '.') {
      if (!point) out += c;
      point = true;
    } else if (c == '0') {
      zero = true;
      // Leading zeros are dropped until a nonzero digit or the point has been seen; zero remembers
      // them so that "000" still gives 0.
      if (nonZero || point) out += c;
    } else if (IsDigit(c)) {
      nonZero = true;
      out += c;
    }
  }
  if (zero && !nonZero) out += '0';
  if (out == "-") out.clear();
  // The order matters: "5." loses its point and stays 5, while "-." loses its point first and the
  // bare minus left over is then cleared.
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (!out.empty() && !IsDigit(out.back())) out.clear();
  return Cut(std::move(out));
}

// Works on characters, so no binary rounding error enters. For 9.99 to one decimal, the last 9
// triggers the carry, both other 9s turn to 0, a 1 goes in front to give 10.00, and the cut leaves
// 10.0.
std::string RoundNumberText(std::string_view text, int digits) {
  std::string s(text);
  if (std::none_of(s.begin(), s.end(), IsDigit)) return s;
  size_t n = static_cast<size_t>(std::clamp(digits, 0, kMaxValueLength));
  size_t p = s.find('.');
  if (p == std::string::npos) p = s.size();
  // With n = 0 this is the point itself, so the first decimal decides the rounding.
  size_t q = p + n;  // index of the last kept character
  if (q + 1 < s.size() && IsDigit(s[q + 1]) && s[q + 1] > '4') {
    // Carry leftward from q over "9"s and the point.
    size_t i = q + 1;
    for (;;) {
      if (i == 0) {
        s.insert(s.begin(), '1');
        // The point has moved one place right; p must follow or the cut below would lose a digit.
        ++p;
        break;
      }
      --i;
      if (s[i] == '.') continue;
      if (s[i] == '9') {
        s[i] = '0';
        continue;
      }
      if (IsDigit(s[i])) {
        ++s[i];
        break;
      }
      // The carry reached a character such as the sign, so the new digit goes behind it: -9.5
      // becomes -10.5 and then -10.
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(i) + 1, '1');
      ++p;
      break;
    }
  }
  if (n == 0) {
    s.resize(std::min(p, s.size()));
    // A pure fraction such as .4 or -.4 has nothing left before the point.
    if (s.empty() || s == "-") s = "0";
    return Cut(std::move(s));
  }
  // p already equals the index where the point is added, so "5" with two decimals is filled to
  // 5.00.
  if (p == s.size()) s += '.';
  q = p + n;
  if (s.size() > q + 1) {
    s.resize(q + 1);
  } else {
    s.append(q + 1 - s.size(), '0');
  }
  return Cut(std::move(s));
}

std::string RealToText(double value, int maxLength) {
  if (!std::isfinite(value)) return "?";
  maxLength = std::min(maxLength, kMaxValueLength);
  char buf[64];
  // The absolute value is formatted so that the digits have fixed places; the sign is added at the
  // end. 13 decimals after the leading digit make the 14 significant ones.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 13);
  if (res.ec != std::errc()) return "?";
  std::string_view conv(buf, static_cast<size_t>(res.ptr - buf));  // d.ddddddddddddde+XX
  size_t ePos = conv.find('e');
  if (ePos == std::string_view::npos || ePos != 15) return "?";
  std::string digits;
  digits += conv[0];
  digits.append(conv.substr(2, 13));
  int e = std::atoi(std::string(conv.substr(ePos + 1)).c_str());
  // With maxLength 20 the exponent may reach 5 in size. A maxLength below 15 makes the limit
  // negative, so every value gives "?".
  if (std::abs(e) > maxLength - 15) return "?";
  std::string out;
  // The point is placed by the exponent: 1e15 appends two zeros to the 14 digits, 12.5 splits
  // after two digits, and 0.05 puts one zero behind the leading point.
  if (e >= 0 && e + 1 >= 14) {
    out = digits;
    out.append(static_cast<size_t>(e - 13), '0');
  } else if (e >= 0) {
    out = digits.substr(0, static_cast<size_t>(e + 1));
    out += '.';
    out += digits.substr(static_cast<size_t>(e + 1));
  } else {
    out = ".";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += digits;
  }
  // Zeros are stripped only behind a point; otherwise 100000000000000 would lose its own.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  if (out.empty()) out = "0";
  if (value < 0 && out != "0") out.insert(out.begin(), '-');
  return out;
}

bool TextToReal(std::string_view text, double& value) {
  size_t i = 0, digits = 0, points = 0;
  // The characters are checked before the conversion because from_chars would also accept "inf"
  // and "nan", or stop at the first character it cannot use.
  if (i < text.size() && text[i] == '-') ++i;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && points == 0) {
      ++points;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  // value is assigned only after this test, so it keeps its old content when false is returned.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}
