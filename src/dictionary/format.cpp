// Display formats: the format bytes, the display formatter and the Format
// settings screen.
#include "dictionary/format.h"

#include <algorithm>
#include <vector>

#include "dictionary/fields.h"
#include "platform/cp437.h"
#include "shell/editing.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"
#include "values/num.h"

namespace {

// Turns stored field values into display text under control of two packed format bytes, and runs
// the screen that edits those bytes. Both paths begin by unpacking the bytes into a settings
// record and reducing the field type to one of these four kinds. For display, the kind picks a
// number, date or time formatter, and the result is then cut or padded to the item's width. For
// editing, the kind decides which settings are listed; changes collect in the settings record and
// are packed back into the bytes once, when the screen is left.
enum class Kind { Text, Number, Date, Time };

// Summaries and the other calculations format as numbers.
Kind KindOf(int fieldType) {
  // Dates and times are tested first because the last test takes every other known type that is
  // not text as a number. An unknown type falls through to Text, so its value is shown as stored
  // apart from width and justification.
  if (IsDateValued(fieldType)) return Kind::Date;
  if (IsTimeValued(fieldType)) return Kind::Time;
  if (IsKnownType(fieldType) && !IsTextValued(fieldType)) return Kind::Number;
  return Kind::Text;
}

// Format byte fields.
constexpr uint8_t kJustifyBits = 0xC0;
constexpr uint8_t kCurrencyBit = 0x20;
// The sense is inverted: a set bit means no thousands separators.
constexpr uint8_t kNoSeparatorsBit = 0x10;
constexpr uint8_t kLowBits = 0x0F;
// Written for "no rounding": 15 would make Left with a currency symbol and no
// separators the byte 255, which reads as no format at all.
constexpr uint8_t kNoRounding = 0x08;
// Sizing bits of the item that the format keeps.
constexpr uint8_t kItemSizingBits = 0x05;

// Justification bits 7-6: 00 Right, 01 Center, 10 Full, 11 Left.
constexpr int kJustifyFromBits[4] = {kJustifyRight, kJustifyCenter, kJustifyFull, kJustifyLeft};
// The inverse of kJustifyFromBits, indexed by justification code. The two tables must change
// together or a format would not survive unpacking and packing.
constexpr uint8_t kBitsFromJustify[4] = {0xC0, 0x40, 0x00, 0x80};

struct Symbol {
  const char* text;   // UTF-8
  const char* label;  // UTF-8
};
// A symbol's position here plus 1 is the index kept in the high four bits of the sizing byte, so
// reordering the rows changes the symbol of formats already stored. Fifteen is also the most that
// four bits can hold beside 0.
const Symbol kSymbols[kCurrencySymbolCount] = {
    {"$", "$"},     {"DM ", "DM "}, {"FF", "FF "},  {"£", "£ "},    {"Sfr", "Sfr"},
    {"ƒ ", "ƒ "},   {"ÖS", "ÖS "},  {"Lit", "Lit"}, {"P ", "P "},   {"Kr ", "Kr "},
    {"¥ ", "¥ "},   {"£E ", "£E "}, {"I£ ", "I£ "}, {"Kc ", "Kc "}, {" Z ", " Z "},
};

const char* const kDateStyles[kDateStyleCount] = {
    "Unformatted date", "3/04/90",          "Mar 4, 1990",   "March 4, 1990",
    "Fri, Mar 4, 1990", "Friday, March 4, 1990", "04Mar90", "04 03 1990",
};
const char* const kTimeStyles[kTimeStyleCount] = {
    "Unformatted time", "13:30:00", "13:30", "01:30:00PM", "01:30PM",
};

// Day and month names as ten-byte entries: a length byte and the letters.
// The abbreviations are the first three letters.
struct NameEntry {
  uint8_t length;
  char text[9];
};
// Entries 0 to 6 are the days from Sunday, 7 to 18 the months. The nine-letter names are spelled
// as character lists because a string literal would need a tenth character for its terminator.
constexpr NameEntry kNames[19] = {
    {6, "Sunday"},   {6, "Monday"},   {7, "Tuesday"},  {9, {'W', 'e', 'd', 'n', 'e', 's', 'd', 'a', 'y'}},
    {8, "Thursday"}, {6, "Friday"},   {8, "Saturday"}, {7, "January"},
    {8, "February"}, {5, "March"},    {5, "April"},    {3, "May"},
    {4, "June"},     {4, "July"},     {6, "August"},   {9, {'S', 'e', 'p', 't', 'e', 'm', 'b', 'e', 'r'}},
    {7, "October"},  {8, "November"}, {8, "December"},
};
constexpr int kFirstMonthEntry = 7;

// The length has to come from the entry, since a nine-letter name has no terminator. The index is
// not checked here; callers must keep it within 0 to 18.
std::string_view NameAt(int entry) {
  return std::string_view(kNames[entry].text, kNames[entry].length);
}

// Keeps just the tens and units, so 7 gives "07" and 123 would give "23". The value must not be
// negative.
std::string TwoDigits(int v) {
  std::string s;
  s += static_cast<char>('0' + v / 10 % 10);
  s += static_cast<char>('0' + v % 10);
  return s;
}

// A negative count is raised to 0 first, because converting it to size_t would ask for an enormous
// string.
std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(std::max(n, 0)), c); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Works in a fixed order: normalize and round, test the bare number against the width, add the
// symbol, turn a minus into parentheses, insert commas, then test the width again. For example
// "-1234.5" with "$", commas, no rounding and width 10 becomes "$-1234.5", "($1234.5)" and finally
// "($1,234.5)". At width 9 there is no room for the comma and "($1234.5)" is returned.
std::string NumberDisplay(std::string_view text, int width, const FormatSettings& s) {
  // A stored "?" marks a result that could not be written; it fills the whole item and must not
  // reach the number routines.
  if (text == "?") return Repeat('?', width);
  const bool rounding = s.digits >= 0;
  std::string t(text);
  // With none of the three settings on, the stored text is used as it is, without normalizing.
  if (rounding || s.currency || s.separators) {
    t = NormalizeNumber(t);
    if (rounding && !t.empty()) t = RoundNumberText(t, s.digits);
  }
  if (t.empty()) return t;
  const size_t w = static_cast<size_t>(width);
  if (t.size() > w) {
    // A cut may drop decimals, never integer digits; with rounding set the
    // decimals asked for are part of the number, so it does not fit either.
    size_t point = t.find('.');
    // The integer part counts a leading minus, so "-123.45" needs four columns before any decimals
    // can be dropped.
    size_t integerPart = point == std::string::npos ? t.size() : point;
    if (rounding || integerPart > w) return Repeat('?', width);
    // Without rounding, "1234.567" in six columns becomes "1234.5". This path returns before any
    // symbol, parentheses or commas are added. The tests that follow catch cuts that leave no
    // digit at all, as when ".5" is cut to one column.
    t.resize(w);
    if (t == "-") return Repeat('?', width);
    if (t == ".") return "0";
    if (t == "-.") return "-0";
    return t;
  }
  size_t start = 0;
  if (s.currency) {
    std::string symbol = CurrencySymbolText(s.symbol);
    t.insert(0, symbol);
    // The minus sign now stands right behind the symbol, so this is where to look for it.
    start = symbol.size();
  }
  if (start < t.size() && t[start] == '-') {
    t.erase(start, 1);
    // The parenthesis goes in front of the symbol, giving "($5)" and not "$(5)".
    t.insert(t.begin(), '(');
    t += ')';
  } else {
    // The blank takes the place of the ")" of a negative number, so with right justification the
    // last digits of both line up.
    t += ' ';
  }
  if (s.separators) {
    // Grouping counts from the decimal point or, in a whole number, from just after the last
    // digit, which steps over the closing ")" or blank.
    size_t end = t.find('.');
    if (end == std::string::npos) {
      end = t.size();
      while (end > 0 && !IsDigit(t[end - 1])) --end;
    }
    // Insertion points every third digit leftward from the point.
    for (size_t i = end; i > 3;) {
      i -= 3;
      // Stops when no digit stands to the left, so no comma follows the symbol or "(". It also
      // stops once the text fills the width, so a comma never causes a cut.
      if (!IsDigit(t[i - 1]) || t.size() >= w) break;
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(i), ',');
    }
  }
  // The symbol and the parentheses can make the text longer than the width.
  // Cutting the trailing blank, the ")" or (without rounding) decimals is
  // harmless; a cut into the integer digits would show another number.
  if (t.size() > w) {
    // Finds the end of the part that has to stay visible. "-12345" with "$" becomes "($12345)",
    // whose last digit is in column 7: width 7 passes and loses just the ")", while width 6 gives
    // question marks.
    size_t mustShow = t.find('.');
    if (rounding || mustShow == std::string::npos) mustShow = t.size();
    while (mustShow > 0 && !IsDigit(t[mustShow - 1])) --mustShow;
    if (mustShow > w) return Repeat('?', width);
  }
  // The text may still be longer than the width here; FormatValue makes the actual cut.
  return t;
}

// Style 1, a style out of range and text that does not parse as a date all give the stored text
// back unchanged, so an odd value stays visible.
std::string DateDisplay(std::string_view text, int style) {
  if (style < 2 || style > kDateStyleCount || text.empty()) return std::string(text);
  int y, m, d;
  if (!ParseDate(text, y, m, d)) return std::string(text);
  std::string month(NameAt(kFirstMonthEntry + m - 1));
  std::string weekday(NameAt(DayOfWeek(DayNumberOf(y, m, d))));
  std::string year = std::to_string(y);
  switch (style) {
    case 2:
      return DateText(y, m, d);
    case 3:
      return month.substr(0, 3) + " " + std::to_string(d) + ", " + year;
    case 4:
      return month + " " + std::to_string(d) + ", " + year;
    case 5:
      return weekday.substr(0, 3) + ", " + month.substr(0, 3) + " " + std::to_string(d) + ", " +
             year;
    case 6:
      return weekday + ", " + month + " " + std::to_string(d) + ", " + year;
    case 7:
      // Only years of the 1900s are shortened: 1990 shows as "90", but 2004 keeps its four digits
      // and cannot be mistaken for 1904.
      if (year.size() >= 4 && year.compare(0, 2, "19") == 0) year.erase(0, 2);
      return TwoDigits(d) + month.substr(0, 3) + year;
    // Style 8 puts the day before the month, so 4 March 1990 gives "04 03 1990". Years below 1000
    // are filled with zeros to keep the columns fixed.
    default: {
      std::string y4 = year;
      if (y4.size() < 4) y4.insert(0, 4 - y4.size(), '0');
      return TwoDigits(d) + " " + TwoDigits(m) + " " + y4;
    }
  }
}

// As with dates, style 1, an unknown style or an invalid time returns the stored text.
std::string TimeDisplay(std::string_view text, int style) {
  if (style < 2 || style > kTimeStyleCount || text.empty()) return std::string(text);
  int h, m, s;
  if (!ParseTime(text, h, m, s)) return std::string(text);
  const char* suffix = h < 12 ? "am" : "pm";
  // Hour 0 and hour 12 both show as 12, and 13 shows as 1.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  switch (style) {
    case 2:
      return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
    case 3:
      return TwoDigits(h) + ":" + TwoDigits(m);
    case 4:
      return TwoDigits(h12) + ":" + TwoDigits(m) + ":" + TwoDigits(s) + suffix;
    default:
      return TwoDigits(h12) + ":" + TwoDigits(m) + suffix;
  }
}

}  // namespace

// Example: format 0x22 with sizing 0x20 reads as Right, currency symbol 2, separators on and two
// decimals.
FormatSettings UnpackFormat(uint8_t format, uint8_t sizing) {
  FormatSettings s;
  int symbol = sizing >> 4;
  s.symbol = symbol == 0 ? 1 : symbol;
  // Must come before the bits are read: 255 has the currency bit set and would otherwise switch
  // the symbol on.
  if (format == kNoFormat) return s;
  s.justification = kJustifyFromBits[(format & kJustifyBits) >> 6];
  s.currency = (format & kCurrencyBit) != 0;
  s.separators = (format & kNoSeparatorsBit) == 0;
  int low = format & kLowBits;
  // Low values 8 to 15 all read as no rounding, although PackFormat writes only 8.
  s.digits = low <= 7 ? low : -1;
  // Not checked against the styles of a kind, which is unknown here. The display functions and
  // EditFormat treat a value out of range as unformatted.
  s.style = low;
  return s;
}

// Settings that the kind does not offer are dropped, not carried along. For a number, Right with
// symbol 2, separators and two decimals packs to format 0x22 and puts 2 in the high half of the
// sizing byte.
void PackFormat(const FormatSettings& settings, int fieldType, uint8_t& format,
                uint8_t& sizing) {
  const Kind kind = KindOf(fieldType);
  // The clamped code is used below as a table index.
  int justification = std::clamp(settings.justification, 0, 3);
  bool currency = false, separators = false;
  uint8_t low = kNoRounding;
  bool defaults = justification == kJustifyLeft;
  switch (kind) {
    case Kind::Number:
      currency = settings.currency;
      separators = settings.separators;
      if (settings.digits >= 0 && settings.digits <= 7) low = static_cast<uint8_t>(settings.digits);
      defaults = defaults && !currency && !separators && low == kNoRounding;
      break;
    case Kind::Date:
    case Kind::Time: {
      int count = kind == Kind::Date ? kDateStyleCount : kTimeStyleCount;
      int style = settings.style >= 1 && settings.style <= count ? settings.style : kUnformattedStyle;
      low = static_cast<uint8_t>(style);
      defaults = defaults && style == kUnformattedStyle;
      break;
    }
    case Kind::Text:
      break;
  }
  uint8_t keep = sizing & kItemSizingBits;
  // The default settings have a single stored form, 255, and the symbol index is cleared with
  // them.
  if (defaults) {
    format = kNoFormat;
    sizing = keep;
    return;
  }
  // The low part is at most 8 for every kind, so this expression cannot produce 255 by accident.
  format = static_cast<uint8_t>(kBitsFromJustify[justification] | (currency ? kCurrencyBit : 0) |
                                (separators ? 0 : kNoSeparatorsBit) | low);
  int symbol = std::clamp(settings.symbol, 1, kCurrencySymbolCount);
  // The symbol index is stored only while currency is on; after switching it off, the next
  // unpacking starts again from symbol 1.
  sizing = static_cast<uint8_t>(keep | (currency ? symbol << 4 : 0));
}

std::string CurrencySymbolText(int index) {
  if (index < 1 || index > kCurrencySymbolCount) index = 1;
  return T(kSymbols[index - 1].text);
}

std::string CurrencySymbolLabel(int index) {
  if (index < 1 || index > kCurrencySymbolCount) index = 1;
  return T(kSymbols[index - 1].label);
}

std::string DateStyleName(int style) {
  if (style < 1 || style > kDateStyleCount) return {};
  return T(kDateStyles[style - 1]);
}

std::string TimeStyleName(int style) {
  if (style < 1 || style > kTimeStyleCount) return {};
  return T(kTimeStyles[style - 1]);
}

std::string DayName(int weekday) {
  if (weekday < 0 || weekday > 6) return {};
  return std::string(NameAt(weekday));
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) return {};
  return std::string(NameAt(kFirstMonthEntry + month - 1));
}

std::string FormatValue(int maxLength, std::string_view text, int width, uint8_t format,
                        uint8_t sizing, int fieldType) {
  const FormatSettings s = UnpackFormat(format, sizing);
  // Raising a negative width to 0 keeps the later conversions to size_t valid.
  width = std::clamp(width, 0, kMaxValueLength);
  std::string out;
  switch (KindOf(fieldType)) {
    case Kind::Number:
      out = NumberDisplay(text, width, s);
      break;
    case Kind::Date:
      out = DateDisplay(text, s.style);
      break;
    case Kind::Time:
      out = TimeDisplay(text, s.style);
      break;
    case Kind::Text:
      out = std::string(text);
      break;
  }
  // An empty value stays empty and is not filled with blanks.
  if (!out.empty()) {
    const size_t w = static_cast<size_t>(width);
    if (out.size() > w) {
      out.resize(w);
    } else if (s.justification == kJustifyRight) {
      // Right and Center add blanks only in front; nothing is added behind the text, and Left and
      // Full add none. Centering "abc" in eight columns puts two blanks before it, the odd one
      // being left to the right side.
      out.insert(0, w - out.size(), ' ');
    } else if (s.justification == kJustifyCenter) {
      out.insert(0, (w - out.size()) / 2, ' ');
    }
  }
  // Applied after justification, so leading blanks count toward maxLength.
  size_t limit = static_cast<size_t>(std::clamp(maxLength, 0, kMaxValueLength));
  if (out.size() > limit) out.resize(limit);
  return out;
}

// ---------------------------------------------------------------------------
// Format settings screen

namespace {

enum class Setting { Justification, Currency, Commas, Digits, DateStyle, TimeStyle };

// Geometry: the settings list in rows 15..22 of the panel, labels from column
// 17 padded to 20, values from column 37; choice lists open under the values.
constexpr int kAreaTop = 14;
constexpr int kListTop = 15;
constexpr int kListBottom = 22;
constexpr int kListLeft = 15;
constexpr int kValueCol = 37;
constexpr int kChoiceLeft = kValueCol - 2;
constexpr int kChoiceRight = kChoiceLeft + 25;
constexpr int kLabelWidth = 20;

// Menus of the menu table used here.
constexpr int kYesNoMenu = 21;
constexpr int kJustifyMenu = 51;

// The order here is the order on the screen, and EditFormat uses the list position to find the
// setting again.
std::vector<Setting> SettingsOffered(int fieldType) {
  switch (KindOf(fieldType)) {
    case Kind::Number:
      return {Setting::Justification, Setting::Currency, Setting::Commas, Setting::Digits};
    case Kind::Date:
      return {Setting::Justification, Setting::DateStyle};
    case Kind::Time:
      return {Setting::Justification, Setting::TimeStyle};
    case Kind::Text:
      break;
  }
  return {Setting::Justification};
}

std::string SettingLabel(Setting s) {
  switch (s) {
    case Setting::Justification:
      return "Justification:";
    case Setting::Currency:
      return "Currency symbol:";
    case Setting::Commas:
      return "Commas:";
    case Setting::Digits:
      return "Number of digits:";
    case Setting::DateStyle:
      return "Date style:";
    case Setting::TimeStyle:
      return "Time style:";
  }
  return {};
}

std::string SettingValue(Setting s, const FormatSettings& f) {
  switch (s) {
    case Setting::Justification: {
      static const char* const kNames[4] = {"Left", "Center", "Right", "Full"};
      return kNames[std::clamp(f.justification, 0, 3)];
    }
    case Setting::Currency:
      return f.currency ? CurrencySymbolLabel(f.symbol) : "No";
    case Setting::Commas:
      return f.separators ? "Yes" : "No";
    case Setting::Digits:
      // No rounding shows as a blank, matching the blank the user types to get it. One character
      // is enough because digits stays within 0 to 7.
      return f.digits >= 0 ? std::string(1, static_cast<char>('0' + f.digits)) : std::string();
    case Setting::DateStyle:
      return DateStyleName(f.style);
    case Setting::TimeStyle:
      return TimeStyleName(f.style);
  }
  return {};
}

std::string SettingLine(Setting s, const FormatSettings& f) {
  std::string line = SettingLabel(s);
  // Pads every label to the same length so the values start in kValueCol, where ChangeSetting
  // edits the digits.
  line.resize(kLabelWidth, ' ');
  return line + SettingValue(s, f);
}

void ShowSettingsNote() { ShowNote(T("To change a setting, position the cursor, then press ◄──┘.")); }

// Lets the user pick a position of items in a list under the values; 0 on Esc.
int ChooseFromList(const std::vector<std::string>& items, int current) {
  // The list covers the value column of every row, so the values are wiped here. EditFormat draws
  // them again with kListRedisplay after the change.
  scr::ClearWindow(0, kListTop, kChoiceLeft, kListBottom, scr::kCols - 1, scr::kAttrWork);
  ListWindow window;
  window.top = kListTop;
  window.bottom = kListBottom;
  window.left = kChoiceLeft;
  window.right = kChoiceRight;
  window.lastRow = window.top - 1;
  window.currentRow = window.top;
  ListRows rows;
  ListCallback callback = VectorList(items, [](const std::string& item) { return item; });
  int mode = kListStart;
  // Opens on the current choice when there is one; 0 means none and starts the list from the
  // beginning.
  if (current >= 1 && current <= static_cast<int>(items.size())) {
    rows.key = ListPositionKey(static_cast<size_t>(current - 1));
    mode = kListRedisplay;
  }
  int chosen = 0;
  for (;;) {
    KeyCode k = NavigateList(mode, window, rows, callback);
    if (k == key::Esc) break;
    if ((k == key::Enter || k == key::F10) && ListPositionOf(rows.key) >= 0) {
      // List positions count from 0 and choices from 1, which leaves 0 free to mean Esc.
      chosen = static_cast<int>(ListPositionOf(rows.key) + 1);
      break;
    }
    Chime();
    mode = kListNavigate;
  }
  scr::ClearWindow(0, kListTop, kChoiceLeft, kListBottom, scr::kCols - 1, scr::kAttrWork);
  return chosen;
}

std::vector<std::string> SymbolLabels() {
  std::vector<std::string> v;
  for (int i = 1; i <= kCurrencySymbolCount; ++i) v.push_back(CurrencySymbolLabel(i));
  return v;
}

std::vector<std::string> StyleNames(bool date) {
  std::vector<std::string> v;
  int count = date ? kDateStyleCount : kTimeStyleCount;
  for (int i = 1; i <= count; ++i) v.push_back(date ? DateStyleName(i) : TimeStyleName(i));
  return v;
}

// A cancelled choice leaves the settings as they were. The row matters only for the digits, which
// are edited in place.
void ChangeSetting(Setting s, FormatSettings& f, int row) {
  switch (s) {
    case Setting::Justification: {
      int choice = Menu(kJustifyMenu);
      // Full is not among the accepted choices, so an item that already has it keeps it until one
      // of the other three is picked.
      if (choice >= 1 && choice <= 3) f.justification = choice - 1;  // Left, Center, Right
      break;
    }
    case Setting::Currency: {
      int choice = Menu(kYesNoMenu);
      if (choice == 1) {
        int symbol = ChooseFromList(SymbolLabels(), f.currency ? f.symbol : 0);
        // Leaving the symbol list with Esc changes neither field, so answering Yes alone does not
        // switch the currency on.
        if (symbol != 0) {
          f.currency = true;
          f.symbol = symbol;
        }
      } else if (choice == 2) {
        f.currency = false;
      }
      break;
    }
    case Setting::Commas: {
      int choice = Menu(kYesNoMenu);
      if (choice == 1) f.separators = true;
      if (choice == 2) f.separators = false;
      break;
    }
    case Setting::Digits: {
      ShowNote(T("Type the number of decimal digits to display.  Leave blank for no rounding."));
      scr::ClearWindow(0, row, kValueCol, row, scr::kCols - 1, scr::kAttrWork);
      scr::WriteText(scr::kAttrWork, row, kValueCol + 2, "(0 - 7)");
      std::string text = f.digits >= 0 ? std::string(1, static_cast<char>('0' + f.digits)) : "";
      if (EditDigits(1, text, row, kValueCol)) {
        if (!text.empty() && IsDigit(text[0])) {
          // A typed 8 or 9 becomes 7, the largest number of decimals the format byte can hold.
          f.digits = std::min(text[0] - '0', 7);
        } else {
          f.digits = -1;
        }
      }
      // Removes the "(0 - 7)" hint along with the edited digit; the redisplay in EditFormat then
      // writes the new value.
      scr::ClearWindow(0, row, kValueCol, row, scr::kCols - 1, scr::kAttrWork);
      break;
    }
    case Setting::DateStyle:
    case Setting::TimeStyle: {
      bool date = s == Setting::DateStyle;
      int count = date ? kDateStyleCount : kTimeStyleCount;
      int current = f.style >= 1 && f.style <= count ? f.style : kUnformattedStyle;
      int style = ChooseFromList(StyleNames(date), current);
      if (style != 0) f.style = style;
      break;
    }
  }
}

}  // namespace

void EditFormat(int fieldType, uint8_t& format, uint8_t& sizing) {
  FormatSettings settings = UnpackFormat(format, sizing);
  const std::vector<Setting> offered = SettingsOffered(fieldType);
  const Kind kind = KindOf(fieldType);
  // The low four bits may hold a number outside the styles, such as 0 or 15. Without this the
  // value would show blank, since the style names are empty out of range.
  if ((kind == Kind::Date && (settings.style < 1 || settings.style > kDateStyleCount)) ||
      (kind == Kind::Time && (settings.style < 1 || settings.style > kTimeStyleCount))) {
    settings.style = kUnformattedStyle;
  }

  // Saved before the window is cleared, so the caller's rows can be put back at the end.
  scr::SavedRect saved = scr::SaveRect(kAreaTop, 0, kListBottom, scr::kCols - 1);
  scr::ClearWindow(0, kAreaTop, 0, kListBottom, scr::kCols - 1, scr::kAttrWork);

  std::vector<std::string> lines(offered.size());
  // Rewrites the strings in place and never resizes the vector from which the list callback is
  // made once below.
  auto refresh = [&]() {
    for (size_t i = 0; i < offered.size(); ++i) lines[i] = SettingLine(offered[i], settings);
  };
  refresh();
  ListCallback callback = VectorList(lines, [](const std::string& line) { return line; });
  ListWindow window;
  window.top = kListTop;
  window.bottom = kListBottom;
  window.left = kListLeft;
  window.right = scr::kCols - 1;
  window.lastRow = window.top - 1;
  window.currentRow = window.top;
  ListRows rows;
  int mode = kListStart;
  for (;;) {
    // Shown again on every pass because editing the digits replaces the note with its own.
    ShowSettingsNote();
    KeyCode k = NavigateList(mode, window, rows, callback);
    if (k == key::Esc) break;
    if ((k == key::Enter || k == key::F10) && !rows.key.empty()) {
      int pos = static_cast<int>(ListPositionOf(rows.key) + 1);
      if (pos >= 1 && pos <= static_cast<int>(offered.size())) {
        ChangeSetting(offered[static_cast<size_t>(pos - 1)], settings, window.currentRow);
        refresh();
      }
      // The changed value and anything a choice list wiped have to be drawn again, so plain
      // navigation is not enough here.
      mode = kListRedisplay;
      continue;
    }
    Chime();
    mode = kListNavigate;
  }

  // Esc is the one way out and does not undo: changes made on the screen are packed here. The
  // bytes are rebuilt even when nothing was changed, which drops stored settings the field type
  // does not offer.
  PackFormat(settings, fieldType, format, sizing);
  ShowNote("");
  scr::RestoreRect(saved);
}
