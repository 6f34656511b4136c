// Date and time stamps of reports and macros.
#include "output/stamptext.h"

#include <cstdio>

#include "platform/files.h"

// Formats the platform's date and time readings as text, keeping no state between calls.
std::string TodayText() {
  int y = 0, m = 0, d = 0;
  Today(y, m, d);
  char buf[32];
  // 7 March gives 3/07/95 in 1995 but 3/07/1900 in 1900.
  if (y >= 1900 && y <= 1999 && y % 100 != 0) std::snprintf(buf, sizeof buf, "%d/%02d/%02d", m, d, y % 100);
  else std::snprintf(buf, sizeof buf, "%d/%02d/%d", m, d, y);
  return buf;
}

std::string NowText() {
  int h = 0, m = 0, s = 0;
  TimeOfDay(h, m, s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  std::string t = buf;
  // Hour 0 and hours 13 to 23 get no suffix.
  if (h >= 1 && h <= 11) t += "am";
  else if (h == 12) t += "pm";
  return t;
}
