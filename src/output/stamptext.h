// Today's date and the time of day as text, the way page headers and footers
// print them ("//" and "::") and the way macros type them.
//
//   date: month/day/year, the month without a leading zero, the day with one;
//         the year in two digits in the 1900s except 1900, else in full.
//   time: hh:mm:ss, "am" added for hours 1 to 11 and "pm" for 12.
//
// Both read the clock (CORVELLA_CLOCK when set) at the call and return a
// fresh string of at most 10 characters.
#pragma once
#include <string>

std::string TodayText();
std::string NowText();
