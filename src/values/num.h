// Values as text: which typed texts are dates and times, the day numbers and
// seconds that formulas compute with, number texts and their rounding, and the
// canonical texts the system writes.
//
// Every routine takes any text (any length, any bytes) and gives a defined
// result; texts produced are at most kMaxValueLength characters.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Longest value text of a record.
constexpr int kMaxValueLength = 255;

// Calendar helpers (proleptic Gregorian).
bool IsLeapYear(int year);
// Days of a month; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// Day number of a date, 1 January of year 1 being day 1. No range checks.
int32_t DayNumberOf(int year, int month, int day);
// Day of the week of a day number: 0 Sunday ... 6 Saturday (day 1 is a Monday).
int DayOfWeek(int32_t dayNumber);

// Date input: month, one separator, day, one separator, year; years of at most
// two digits get 1900 added. True for an empty text (outputs 0) and for a valid
// date; on failure the outputs hold the numbers as read.
bool ParseDate(std::string_view text, int& year, int& month, int& day);
// Empty or a valid date. With `pattern`, a Find pattern: comparison marks in
// front, an optional range mark and second date after, and 0/0/0 accepted.
bool IsValidDate(std::string_view text, bool pattern);

// Time input: hour, then minutes and seconds, an optional am/pm marker; hours
// 1 to 12 need the marker. True for an empty text (outputs 0) and for a valid
// time (outputs on the 24-hour clock); on failure the numbers as read.
bool ParseTime(std::string_view text, int& hour, int& minute, int& second);
// Empty or a valid time. With `pattern` as for dates; 24:00:00 is accepted.
bool IsValidTime(std::string_view text, bool pattern);

// Canonical texts: 3/04/90, 12/25/2005; 01:30:00am, 12:15:00pm, 13:30:00.
std::string DateText(int year, int month, int day);
std::string TimeText(int hour, int minute, int second);

// Day number of a date text; 0 when the text is empty or not a valid date.
int32_t DateToDayNumber(std::string_view text);
// Canonical date of a day number; below 1 counts as 0, which gives 1/00/0001.
std::string DayNumberToDate(int32_t dayNumber);
// Seconds after midnight; -1 when the text is empty or not a valid time.
int32_t TimeToSeconds(std::string_view text);
// Canonical time of a count of seconds, folded into 0..86399 with the
// modulus 86399 that stored values rely on (86400 gives 00:00:01, -1 23:59:58).
std::string SecondsToTime(int32_t seconds);

// Keeps the characters that form a number: $1,234.50 -> 1234.50, 007 -> 7,
// 0.5 -> .5, abc -> empty.
std::string NormalizeNumber(std::string_view text);
// Rounds a number text to `digits` decimals (0 to kMaxValueLength) on the
// decimal text: 2.345 -> 2.35, 9.99 (1) -> 10.0, .5 (2) -> .50. A text without
// any digit (empty, "?") is returned unchanged.
std::string RoundNumberText(std::string_view text, int digits);
// Number text of a real with 14 significant digits: .5, 100, -.25. "?" when the
// real is not finite or its decimal exponent exceeds maxLength - 15 in size
// (a maxLength above kMaxValueLength counts as kMaxValueLength).
std::string RealToText(double value, int maxLength);
// Decimal conversion of a number text as NormalizeNumber leaves it (optional
// "-", digits with at most one "."); false when the text is not such a number.
bool TextToReal(std::string_view text, double& value);
