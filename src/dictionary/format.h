// Display formats of field items: the two format bytes, the display formatter
// that every screen, report and export uses, and the Format settings screen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Format byte value for "no format": Left, no currency symbol, no separators,
// no rounding, unformatted date and time.
constexpr uint8_t kNoFormat = 255;

// The two display-format bytes stored with every field item. The low bits of
// the sizing byte (bits 2 and 0) are the item's sizing and belong to the layout.
struct DisplayFormat {
  uint8_t format = kNoFormat;
  uint8_t sizing = 0;
};

// Justification codes used inside the system.
enum Justification : int {
  kJustifyLeft = 0,
  kJustifyCenter = 1,
  kJustifyRight = 2,
  kJustifyFull = 3,
};

constexpr int kCurrencySymbolCount = 15;
constexpr int kDateStyleCount = 8;
constexpr int kTimeStyleCount = 5;
constexpr int kUnformattedStyle = 1;

// The format bytes unpacked. The low four bits of the format byte are the
// decimals for number kinds and the style for date and time kinds; both
// readings are given.
struct FormatSettings {
  int justification = kJustifyLeft;
  bool currency = false;
  int symbol = 1;           // currency symbol index 1..15
  bool separators = false;  // thousands separators
  int digits = -1;          // decimals 0..7, -1 for no rounding
  int style = kUnformattedStyle;  // date style 1..8, time style 1..5
};

FormatSettings UnpackFormat(uint8_t format, uint8_t sizing);
// Rebuilds both bytes for a field type from the settings that type offers
// (the others take their defaults); 255 when those are all defaults. Bits 2
// and 0 of `sizing` are kept, bits 3 and 1 cleared.
void PackFormat(const FormatSettings& settings, int fieldType, uint8_t& format,
                uint8_t& sizing);

// Currency symbol index 1..15 (0 and others read as 1): the text put in front
// of a number, and the text shown in the settings list.
std::string CurrencySymbolText(int index);
std::string CurrencySymbolLabel(int index);
// Names of the date styles 1..8 and time styles 1..5 (samples of the result);
// empty outside the range.
std::string DateStyleName(int style);
std::string TimeStyleName(int style);
// Day names, 0 Sunday .. 6 Saturday, and month names 1..12; empty outside.
std::string DayName(int weekday);
std::string MonthName(int month);

// The display text of a stored value for an item of `width` columns, at most
// maxLength characters: numbers with symbol, separators, rounding and the "?"
// rules, dates and times in their styles, then cut or justified to the width.
std::string FormatValue(int maxLength, std::string_view text, int width, uint8_t format,
                        uint8_t sizing, int fieldType);

// The Format settings screen for a field item of the given type. It draws in
// rows 14..22 (inside the panel the caller opened, whose row 13 may show the
// field's name) and restores them when it ends. Esc leaves it; both bytes are
// then rebuilt from the settings, keeping the item's sizing bits.
void EditFormat(int fieldType, uint8_t& format, uint8_t& sizing);
