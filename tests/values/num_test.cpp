// Dates, times and number texts: parsing, validity, conversions, rounding.
#include "values/num.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Pins the exact results of the date, time and number text routines, mostly through tables of
// literal inputs. Dates and times are parsed into parts, turned into day numbers or seconds, and
// written back in one canonical form; number texts are normalized, rounded and converted to and
// from doubles. Round trips over whole ranges or samples then check that each canonical text reads
// back to the value it came from. The last test feeds overlong and meaningless text to the same
// routines to fix their failure values and the 255 character limit. The tests share only the case
// structs, so they can run in any order.
struct DateCase {
  const char* text;
  bool valid;
  int year, month, day;
};

TEST(ParseDate, Table) {
  // A year of one or two digits gets 1900 added, while three or more digits are taken as written:
  // "05" is 1905 but "005" is year 5. The result must lie in 1 to 3000. An empty text is valid and
  // yields 0/0/0, so a caller can't take true to mean that there is a date.
  const DateCase cases[] = {
      {"2/29/1900", false, 0, 0, 0},   // 1900 is not a leap year
      {"2/29/2000", true, 2000, 2, 29},
      {"2/29/88", true, 1988, 2, 29},  // two-digit year plus 1900
      {"2/29/2100", false, 0, 0, 0},
      {"2/29/2400", true, 2400, 2, 29},
      {"2/29/004", true, 4, 2, 29},
      {"12/25/88", true, 1988, 12, 25},
      {"12/25/88  ", true, 1988, 12, 25},
      {"  3/4/90", true, 1990, 3, 4},
      {"12/25/88 x", false, 0, 0, 0},  // only blanks may follow the year
      {"12/25/88/", false, 0, 0, 0},
      {"12/25", true, 1900, 12, 25},   // empty year: a two-digit year of 0
      {"1/1/05", true, 1905, 1, 1},
      {"1/1/005", true, 5, 1, 1},
      {"1/1/0001", true, 1, 1, 1},
      {"1/1/000", false, 0, 0, 0},     // year 0 written with three digits
      {"12/31/3000", true, 3000, 12, 31},
      {"1/1/3001", false, 0, 0, 0},
      {"0/1/90", false, 0, 0, 0},
      {"13/1/90", false, 0, 0, 0},
      {"4/31/90", false, 0, 0, 0},
      {"4/30/90", true, 1990, 4, 30},
      {"4/0/90", false, 0, 0, 0},
      {"3-4-1990", true, 1990, 3, 4},  // any one character separates
      {"03.04.1990", true, 1990, 3, 4},
      {"1//90", false, 0, 0, 0},
      {"", true, 0, 0, 0},             // an empty field
      {"   ", false, 0, 0, 0},
      {"////", false, 0, 0, 0},
      {"abc", false, 0, 0, 0},
      {"99999999999999999999/1/1990", false, 0, 0, 0},
      {"1/1/99999999999999999999", false, 0, 0, 0},
  };
  for (const DateCase& c : cases) {
    // No date has a part of -7, so a part the parser leaves unset shows up in the valid rows. For
    // rejected texts the parts are not checked.
    int y = -7, m = -7, d = -7;
    EXPECT_EQ(ParseDate(c.text, y, m, d), c.valid) << c.text;
    EXPECT_EQ(IsValidDate(c.text, false), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(y, c.year) << c.text;
      EXPECT_EQ(m, c.month) << c.text;
      EXPECT_EQ(d, c.day) << c.text;
    }
  }
}

// Used for dates and times alike. Both answers are listed because neither implies the other: the
// time "9:00am..5:00" passes as plain text and fails as a pattern.
struct PatternCase {
  const char* text;
  bool plain;    // without the pattern flag
  bool pattern;  // with it
};

TEST(IsValidDate, PatternFlag) {
  // With the flag, a comparison operator may lead and two or three dots may join two dates. Either
  // end of a range may be open and an operator may stand alone, but each date that is given must
  // be valid. 0/0/0 passes only as a pattern, and 0/0/1 does not pass at all.
  const PatternCase cases[] = {
      {">12/25/88", false, true},
      {">= 12/25/88", false, true},
      {"<>1/1/90", false, true},
      {"1/1/90...12/31/90", false, true},
      {"1/1/90..12/31/90", false, true},
      {"1/1/90 .. 12/31/90", false, true},
      {"1/1/90..", false, true},        // open upper end
      {"12/25..12/31", false, true},    // years left out on both sides
      {"..12/31/90", false, true},
      {"1/1/90..2/30/90", false, false},  // the second date must be valid too
      {"2/30/90..3/1/90", false, false},
      {"0/0/0", false, true},           // reads as 0/0/0: passes as a pattern
      {"00/00/00", false, true},
      {"0/0/1", false, false},
      {"=", false, true},
      {"12/25/88 x", false, false},
      {"12/25/88", true, true},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(IsValidDate(c.text, false), c.plain) << c.text;
    EXPECT_EQ(IsValidDate(c.text, true), c.pattern) << c.text;
  }
}

// The hour is the 24-hour one after the marker has been applied, so "1:30 pm" lists 13.
struct TimeCase {
  const char* text;
  bool valid;
  int hour, minute, second;
};

TEST(ParseTime, Table) {
  // Hours 1 to 12 are refused without a marker, since they could mean either half of the day; 0
  // and 13 to 23 stand alone. With pm, 1 to 11 gain 12 and 12 stays; with am, 12 becomes 0. A
  // marker that merely agrees is accepted, as in "13 pm" and "0 am", but "13:00 am" and "0:15 pm"
  // contradict themselves and fail.
  const TimeCase cases[] = {
      {"13:30", true, 13, 30, 0},
      {"1:30 pm", true, 13, 30, 0},
      {"1:30:15p.m.", true, 13, 30, 15},
      {"1:30 p m", true, 13, 30, 0},
      {"1:30pmx", true, 13, 30, 0},     // text after the "m" is ignored
      {"1:30 a", true, 1, 30, 0},
      {"1:30 AM", true, 1, 30, 0},
      {"1 30 pm", true, 13, 30, 0},     // a blank separates the parts
      {"1pm", true, 13, 0, 0},
      {"13:30 hrs", true, 13, 30, 0},   // text after the minutes passed over
      {"13.30", true, 13, 30, 0},
      {"  13:30", true, 13, 30, 0},
      {"0:15", true, 0, 15, 0},
      {"23:59:59", true, 23, 59, 59},
      {"11:59:59pm", true, 23, 59, 59},
      {"12:00 am", true, 0, 0, 0},      // midnight
      {"12:00 pm", true, 12, 0, 0},
      {"12 pm", true, 12, 0, 0},
      {"0 am", true, 0, 0, 0},
      {"13 pm", true, 13, 0, 0},
      {"1:30", false, 0, 0, 0},         // hours 1 to 12 need a marker
      {"12:00", false, 0, 0, 0},
      {"0:15 pm", false, 0, 0, 0},
      {"13:00 am", false, 0, 0, 0},
      {"1:30 px", false, 0, 0, 0},
      {"1:30 p.x", false, 0, 0, 0},
      {"1:30 pa", false, 0, 0, 0},
      {"24:00", false, 0, 0, 0},
      {"23:60", false, 0, 0, 0},
      {"23:59:60", false, 0, 0, 0},
      {":30", false, 0, 0, 0},          // an hour digit is required
      {"::::", false, 0, 0, 0},
      {"abc", false, 0, 0, 0},
      {"   ", false, 0, 0, 0},
      {"99999999999999:00", false, 0, 0, 0},
      {"", true, 0, 0, 0},
  };
  for (const TimeCase& c : cases) {
    // Starting from 0 would hide an unset part at midnight, where 0, 0, 0 is the right answer.
    int h = -7, m = -7, s = -7;
    EXPECT_EQ(ParseTime(c.text, h, m, s), c.valid) << c.text;
    EXPECT_EQ(IsValidTime(c.text, false), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(h, c.hour) << c.text;
      EXPECT_EQ(m, c.minute) << c.text;
      EXPECT_EQ(s, c.second) << c.text;
    }
  }
}

TEST(IsValidTime, PatternFlag) {
  // 24:00 is allowed as a pattern, which gives a range an end of day to stop at, but one second
  // more is not. "9:00am..5:00pm" passes even without the flag, because reading ends at the first
  // marker.
  const PatternCase cases[] = {
      {"24:00", false, true},           // a pattern only
      {"24:00:00", false, true},
      {"24:00:01", false, false},
      {"25:00", false, false},
      {">1:00pm", false, true},
      {"<= 13:00", false, true},
      {"9:00am..5:00pm", true, true},
      {"9:00am...5:00pm", true, true},
      {"9:00am..5:00", true, false},    // alone the text after the marker is
                                        // ignored; as a range 5:00 needs one
      {"9:00..5:00pm", false, false},
      {"13:00..", true, true},
      {"9:00am .. 5:00pm", true, true},
      {">=", false, true},
      {"1:30", false, false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(IsValidTime(c.text, false), c.plain) << c.text;
    EXPECT_EQ(IsValidTime(c.text, true), c.pattern) << c.text;
  }
}

TEST(DayNumber, KnownDays) {
  // Day 1 is 1 January of year 1, so 0 is free to mean an empty or invalid date. Year 4 ends on 3
  // * 365 + 366 = 1461, and year 400 on 400 * 365 + 97 leap days = 146097.
  const struct {
    const char* text;
    int32_t day;
  } cases[] = {
      {"1/01/0001", 1},       {"12/31/0001", 365},    {"1/1/0002", 366},
      {"12/31/0004", 1461},   {"12/31/0400", 146097}, {"1/1/1900", 693596},
      {"3/4/90", 726530},     {"1/1/2000", 730120},   {"12/25/2005", 732305},
      {"12/31/3000", 1095727}, {"", 0},               {"2/30/90", 0},
      {"1:30 pm", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DateToDayNumber(c.text), c.day) << c.text;
  // Both results equal the day number modulo 7: 726530 is 7 * 103790, which leaves 0.
  EXPECT_EQ(DayOfWeek(726530), 0);  // 4 March 1990 was a Sunday
  EXPECT_EQ(DayOfWeek(1), 1);       // day 1 is a Monday
}

TEST(DayNumber, CanonicalTexts) {
  // Day 0 and below give "1/00/0001", which has no valid day and so doesn't read back as a date.
  // Years 1901 to 1999 are written with two digits, which is why day 693961 ends in 01 while 1900
  // is spelled out.
  const struct {
    int32_t day;
    const char* text;
  } cases[] = {
      {0, "1/00/0001"},        {-5, "1/00/0001"},       {INT32_MIN, "1/00/0001"},
      {1, "1/01/0001"},        {366, "1/01/0002"},      {1461, "12/31/0004"},
      {146097, "12/31/0400"},  {146098, "1/01/0401"},   {693596, "1/01/1900"},
      {693961, "1/01/01"},   {726530, "3/04/90"},     {730120, "1/01/2000"},
      {732305, "12/25/2005"},  {1095727, "12/31/3000"}, {1095728, "1/01/3001"},
  };
  for (const auto& c : cases) EXPECT_EQ(DayNumberToDate(c.day), c.text) << c.day;
  // Beyond the years the parser accepts: still a date text, no crash.
  std::string far = DayNumberToDate(INT32_MAX);
  EXPECT_FALSE(far.empty());
  // This year lies far above 3000, so the parser has to refuse the text.
  EXPECT_FALSE(IsValidDate(far, false));
}

// Every day from 1 January of year 1 to 31 December 3000: the day numbers run
// on without a gap, and the text of each number reads back to that number.
TEST(DayNumber, InverseOverAllYears) {
  // Counted here one day at a time, so the formulas are checked against plain counting and not
  // only against each other.
  int32_t n = 0;
  int failures = 0;
  // The limit keeps a broken formula from flooding the log. It is tested once a year, so the year
  // with the fifth failure still runs to its end.
  for (int y = 1; y <= 3000 && failures < 5; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= DaysInMonth(y, m); ++d) {
        ++n;
        std::string text = DayNumberToDate(n);
        // Three checks in one: the text for n is that of the date, the text reads back to n, and
        // the direct conversion gives n.
        if (text != DateText(y, m, d) || DateToDayNumber(text) != n ||
            DayNumberOf(y, m, d) != n) {
          ADD_FAILURE() << "day " << n << " gives " << text << " for " << m << "/" << d << "/"
                        << y;
          ++failures;
        }
      }
    }
  }
  // Seven 400-year cycles make 7 * 146097 = 1022679 days, and the last 200 years add 73048. The
  // check also fails if the loop gave up early.
  EXPECT_EQ(n, 1095727);
}

TEST(DateText, Canonical) {
  EXPECT_EQ(DateText(1990, 3, 4), "3/04/90");
  EXPECT_EQ(DateText(2005, 12, 25), "12/25/2005");
  EXPECT_EQ(DateText(1900, 1, 1), "1/01/1900");
  EXPECT_EQ(DateText(1901, 1, 1), "1/01/01");
  EXPECT_EQ(DateText(1999, 12, 31), "12/31/99");
  // The padding to four digits is needed: a bare "5" would be read back as 1905.
  EXPECT_EQ(DateText(5, 1, 1), "1/01/0005");
  EXPECT_EQ(DateText(12345, 1, 1), "1/01/12345");
}

TEST(Seconds, CanonicalTexts) {
  // Hours 1 to 12 carry am or pm because the parser insists on it; hour 0 and hours from 13 go
  // without. 86399 itself is kept, and only counts beyond it wrap: 172798 is twice 86399 and gives
  // 0. A negative count has 86399 added until it fits, so -1 becomes 86398, or 23:59:58.
  const struct {
    int32_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},        {300, "00:05:00"},        {3600, "01:00:00am"},
      {5400, "01:30:00am"},   {43200, "12:00:00pm"},    {44100, "12:15:00pm"},
      {48600, "13:30:00"},    {86399, "23:59:59"},      {86400, "00:00:01"},  // modulus 86399
      {172798, "00:00:00"},   {-1, "23:59:58"},         {-86399, "00:00:00"},
      {-86400, "23:59:58"},   {INT32_MAX, "10:08:22am"},
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsToTime(c.seconds), c.text) << c.seconds;
  // The lowest int32_t has no positive counterpart, so code that negates its input would overflow
  // here. Only the validity of the text is fixed, not its value.
  EXPECT_TRUE(IsValidTime(SecondsToTime(INT32_MIN), false));
}

TEST(Seconds, FromTexts) {
  EXPECT_EQ(TimeToSeconds("13:30"), 48600);
  EXPECT_EQ(TimeToSeconds("12:00 am"), 0);
  EXPECT_EQ(TimeToSeconds("11:59:59 pm"), 86399);
  EXPECT_EQ(TimeToSeconds("1:30"), -1);
  EXPECT_EQ(TimeToSeconds("24:00"), -1);
  // An empty text passes IsValidTime but holds no time. It must give -1, as 0 already means
  // midnight.
  EXPECT_EQ(TimeToSeconds(""), -1);
  // Every canonical time reads back to its count.
  for (int32_t s = 0; s < 86399; ++s) {
    // ASSERT ends the test at the first mismatch, where EXPECT could report tens of thousands.
    ASSERT_EQ(TimeToSeconds(SecondsToTime(s)), s) << SecondsToTime(s);
  }
}

TEST(NormalizeNumber, Table) {
  // Characters are filtered, not evaluated. Digits, the first point and a minus ahead of the
  // digits survive; the rest is dropped, so "1e5" becomes 15 and "(12)" stays positive. Leading
  // zeros go, even the one before a point, but "0.50" keeps its last zero. Without a digit the
  // result is empty.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"$1,234.50", "1234.50"}, {"007", "7"},     {"0.5", ".5"},   {"-.5", "-.5"},
      {"abc", ""},              {"0", "0"},       {"000", "0"},    {"-0", "-0"},
      {"-", ""},                {".", ""},        {"-.", ""},      {"5.", "5"},
      {"1.2.3", "1.23"},        {"1-2", "12"},    {"--5", "-5"},   {"$-5", "-5"},
      {"1e5", "15"},            {"1,000,000", "1000000"},          {"", ""},
      {"   ", ""},              {",,,", ""},      {"0.50", ".50"}, {"(12)", "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeNumber(c.in), c.out) << c.in;
  EXPECT_EQ(NormalizeNumber(std::string(300, '7')), std::string(255, '7'));
}

TEST(RoundNumberText, Table) {
  // Halves round away from zero, so -2.345 becomes -2.35. A carry may add a digit, as when 9.99
  // becomes 10.0, and missing decimals are filled with zeros. A result of zero loses its minus:
  // -.4 gives 0. A negative digit count acts like 0, and texts without a digit come back
  // unchanged.
  const struct {
    const char* in;
    int digits;
    const char* out;
  } cases[] = {
      {"2.345", 2, "2.35"},     {"-2.345", 2, "-2.35"},   {".5", 2, ".50"},
      {"9.99", 1, "10.0"},      {"9.99", 0, "10"},        {"99.95", 1, "100.0"},
      {"-99.95", 1, "-100.0"},  {".5", 0, "1"},           {"-.5", 0, "-1"},
      {".4", 0, "0"},           {"-.4", 0, "0"},          {"12", 2, "12.00"},
      {"12.5", 0, "13"},        {"1.2345", 3, "1.235"},   {"1.2344", 3, "1.234"},
      {"1.23", 5, "1.23000"},   {"0", 0, "0"},            {"999", 0, "999"},
      {".995", 2, "1.00"},      {"1.5", -3, "2"},         {"", 2, ""},
      {"?", 2, "?"},            {"-", 0, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundNumberText(c.in, c.digits), c.out) << c.in;
  // A carry through 200 nines, and a result held to the longest value.
  std::string nines = std::string(200, '9') + ".9";
  EXPECT_EQ(RoundNumberText(nines, 0), "1" + std::string(200, '0'));
  // In full this would take 255 digits, a point and 7 zeros, 263 characters.
  EXPECT_EQ(RoundNumberText(std::string(255, '9'), 7).size(), 255u);
}

TEST(RealToText, Table) {
  // Values are rounded to 14 significant digits, which hides binary noise: 0.1 + 0.2 shows as .3.
  // There is no exponent form, and "?" stands for anything that can't be shown. The length needed
  // is not that of the text: 1.5 has three characters yet requires 15, and each further power of
  // ten requires one more. At 255 that makes 1e240 the largest power to fit.
  const struct {
    double value;
    int maxLength;
    const char* out;
  } cases[] = {
      {0.5, 255, ".5"},
      {1.0 / 3, 255, ".33333333333333"},
      {2.0 / 3, 255, ".66666666666667"},
      {100, 255, "100"},
      {-0.25, 255, "-.25"},
      {0, 255, "0"},
      {-0.0, 255, "0"},
      {1234.5, 255, "1234.5"},
      {-1234567, 255, "-1234567"},
      {0.1 + 0.2, 255, ".3"},
      {1e13, 255, "10000000000000"},
      {1e20, 255, "100000000000000000000"},
      {123456789012346.0, 255, "123456789012350"},
      {9999999999999.9, 255, "9999999999999.9"},
      {99999999999999.9, 255, "100000000000000"},  // 15 digits round to 14
      {999999999999999.9, 255, "1000000000000000"},
      {2.5e-7, 255, ".00000025"},
      {1e-241, 255, "?"},
      {1e241, 255, "?"},
      {1.5, 15, "1.5"},
      {12.5, 16, "12.5"},
      {12.5, 15, "?"},  // exponent 1 needs a length of 16
      {1.5, 14, "?"},
      {HUGE_VAL, 255, "?"},
      {-HUGE_VAL, 255, "?"},
      {std::nan(""), 255, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(RealToText(c.value, c.maxLength), c.out) << c.value;
  std::string small = RealToText(-1e-240, 255);
  // The minus, the point, 239 zeros and the 1 make 242 characters, still within the limit.
  EXPECT_EQ(small, "-." + std::string(239, '0') + "1");
  EXPECT_LE(small.size(), 255u);
  EXPECT_EQ(RealToText(1e240, 255), "1" + std::string(240, '0'));
}

// Reals with at most 14 significant digits come back as the same real.
TEST(RealToText, ReadsBackForSampledValues) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 rng(20240607);
  // The upper bound is the largest 14-digit number. One digit more and RealToText would round it,
  // so the text could no longer give the same real.
  std::uniform_int_distribution<int64_t> mantissa(1, 99999999999999);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    std::string decimal = std::to_string(mantissa(rng)) + "e" + std::to_string(exponent(rng));
    double x = std::strtod(decimal.c_str(), nullptr);
    if (i % 2) x = -x;
    std::string text = RealToText(x, 255);
    double back = 0;
    ASSERT_TRUE(TextToReal(text, back)) << decimal << " -> " << text;
    // Exact equality is meant: a double tells apart all decimals of up to 15 digits, so 14 must
    // come back without error.
    ASSERT_EQ(back, x) << decimal << " -> " << text;
  }
}

TEST(TextToReal, AcceptsOnlyNumberTexts) {
  double v = 0;
  EXPECT_TRUE(TextToReal(".5", v));
  EXPECT_EQ(v, 0.5);
  EXPECT_TRUE(TextToReal("-.5", v));
  EXPECT_EQ(v, -0.5);
  EXPECT_TRUE(TextToReal("1234.50", v));
  EXPECT_EQ(v, 1234.5);
  EXPECT_TRUE(TextToReal("7.", v));
  EXPECT_EQ(v, 7);
  // strtod alone would take several of these, such as "1e5", "nan", " 1" and "+1", so the text has
  // to be checked by stricter rules. What v holds after a refusal is not tested.
  for (const char* bad : {"", "-", ".", "-.", "1e5", "nan", "inf", "1.2.3", " 1", "1-", "+1"}) {
    EXPECT_FALSE(TextToReal(bad, v)) << bad;
  }
}

// Texts of the longest length, of separators only and of stray bytes get a
// defined answer from every routine.
TEST(BadInput, DefinedResults) {
  std::string longDigits(255, '1');
  std::string longSlashes(255, '/');
  std::string bytes;
  // The counter is an int because an unsigned char could never reach 256 to end the loop. Code 0
  // is left out.
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  for (const std::string& s : {longDigits, longSlashes, bytes, std::string(255, ' ')}) {
    // Left unset, since only the return values count here and the parts are never read.
    int a, b, c;
    EXPECT_FALSE(ParseDate(s, a, b, c));
    EXPECT_FALSE(ParseTime(s, a, b, c));
    EXPECT_EQ(DateToDayNumber(s), 0);
    EXPECT_EQ(TimeToSeconds(s), -1);
    EXPECT_LE(NormalizeNumber(s).size(), 255u);
    EXPECT_LE(RoundNumberText(s, 7).size(), 255u);
  }
  // The all-blank text is not in this list, so its answer as a pattern is not fixed here.
  for (const std::string& s : {longDigits, longSlashes, bytes}) {
    EXPECT_FALSE(IsValidDate(s, true));
    EXPECT_FALSE(IsValidTime(s, true));
  }
  EXPECT_EQ(NormalizeNumber(longSlashes), "");
  // The codes come in ascending order, which puts the minus and the point ahead of the digits. The
  // 0 stays because it follows the point.
  EXPECT_EQ(NormalizeNumber(bytes), "-.0123456789");

  // Runs of more than 100 digits, and decimal counts beyond any field's.
  std::string many = std::string(150, '4') + "." + std::string(120, '6');
  // 150 digits, the point and 120 decimals are 271 characters, of which the first 255 remain.
  EXPECT_EQ(NormalizeNumber(many), many.substr(0, 255));
  EXPECT_EQ(RoundNumberText(std::string(150, '4') + ".5", 0), std::string(149, '4') + "5");
  EXPECT_EQ(RoundNumberText("1.5", 120), "1.5" + std::string(119, '0'));
  EXPECT_EQ(RoundNumberText(many, 200).size(), 255u);
  // Adding this count to the text's length would overflow an int, so it has to be limited before
  // any such sum.
  EXPECT_EQ(RoundNumberText(many, INT32_MAX).size(), 255u);
  // The lowest int acts like 0 decimals, just as -3 does in the table.
  EXPECT_EQ(RoundNumberText("1.5", INT32_MIN), "2");
  // Exponents are not part of a number text.
  EXPECT_EQ(NormalizeNumber("1.5e+10"), "1.510");
  // Only the leading minus counts; the E and the second minus are dropped and the digits close up
  // to 23.
  EXPECT_EQ(NormalizeNumber("-2E-3"), "-23");
  // A maximum length beyond a value's is held to a value's.
  EXPECT_EQ(RealToText(1e300, 1000), "?");
  // A one and 240 zeros, the same text as with a limit of 255.
  EXPECT_EQ(RealToText(1e240, 1000).size(), 241u);
}

}  // namespace
