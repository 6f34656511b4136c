// The display formatter and the format bytes.
#include "dictionary/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "values/num.h"
#include "platform/cp437.h"
#include "fixture/types.h"

namespace {

// Justification bits of the format byte.
constexpr uint8_t kRight = 0x00, kCenter = 0x40, kFull = 0x80, kLeft = 0xC0;
// Two of these flags are negative: kNoCommas set means no separators, and kNoRound is the low
// nibble 8, the first value above the decimal counts 0 to 7.
constexpr uint8_t kCurrency = 0x20, kNoCommas = 0x10, kNoRound = 0x08;

// A format byte: justification, currency, commas and the low nibble.
constexpr uint8_t Fmt(uint8_t justify, bool currency, bool commas, uint8_t low) {
  // Commas are passed as a positive choice and stored inverted. Fmt(kLeft, true, true, 2) is 0xC0
  // | 0x20 | 0x02 = 0xE2, and without commas it is 0xF2. The low nibble is not masked, so a value
  // above 15 would spill into the flags.
  return static_cast<uint8_t>(justify | (currency ? kCurrency : 0) | (commas ? 0 : kNoCommas) |
                              low);
}
// The symbol index fills the high nibble of the sizing byte and leaves the low one zero, so other
// sizing bits can be or-ed in: Sym(4) | 0x04 is 0x44. The index must stay in 0..15, as 16 would
// shift out to 0.
constexpr uint8_t Sym(int index) { return static_cast<uint8_t>(index << 4); }

using namespace fixture::types;

// One row is one call of FormatValue with the text it must give. The rows are filled by position,
// so the order of the members matters.
struct Case {
  const char* text;
  int width;
  uint8_t format;
  uint8_t sizing;
  int type;
  const char* shown;  // UTF-8
};

// The maximum length is fixed at 255 here, so in the tables it is the width that cuts a text.
// EXPECT keeps the loop going after a mismatch, and the row is named in the message because all
// rows share one line.
void RunCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // The formatter returns code page 437 bytes, in which the pound sign is the single byte 0x9C.
    // Converting the result lets the tables spell symbols in UTF-8 while widths still count one
    // byte for each character.
    EXPECT_EQ(cp437::ToUtf8(FormatValue(255, T(c->text), c->width, c->format, c->sizing, c->type)),
              c->shown)
        << "text \"" << c->text << "\" width " << c->width << " format " << int(c->format)
        << " type " << c->type;
  }
}

// A positive number ends in a blank where a negative one has its ")", so the digits of both line
// up. The blank counts as width: "12.5" with two decimals becomes "$12.50 ", 7 characters, and
// gets two blanks in front at width 9. Rounding goes away from zero at a half, so -.5 with no
// decimals shows as "(1)".
TEST(FormatValue, Numbers) {
  // Two cases of overflow differ. If the bare number is too wide, the decoration goes and
  // unrounded decimals are cut: "12.5678" at width 6 gives "12.567". If only the decorated text is
  // too wide, its end is cut: at width 7 it gives "$12.567". Where a cut would take an integer
  // digit or a rounded decimal, question marks fill the width. Separators go in from the right
  // while the text with its blank is still shorter than the width, so 1234567 gets one comma at
  // width 9 and none at 8.
  const Case cases[] = {
      // Rounding, currency symbol and justification.
      {"123.456", 5, Fmt(kRight, false, false, 2), 0, kNumber, "?????"},
      {"12.5", 9, Fmt(kRight, true, false, 2), Sym(1), kNumber, "  $12.50 "},
      {"12.5", 9, Fmt(kRight, true, false, 2), Sym(0), kNumber, "  $12.50 "},  // 0 reads as 1
      {"-12.5", 10, Fmt(kLeft, true, false, kNoRound), Sym(1), kNumber, "($12.5)"},
      {"-5", 10, Fmt(kLeft, true, false, kNoRound), Sym(2), kNumber, "(DM 5)"},
      {"5", 10, Fmt(kLeft, true, false, kNoRound), Sym(3), kNumber, "FF5 "},
      {"5", 10, Fmt(kLeft, true, false, kNoRound), Sym(4), kNumber, "£5 "},
      {"5", 10, Fmt(kLeft, true, false, kNoRound), Sym(7), kNumber, "ÖS5 "},
      {"5", 10, Fmt(kLeft, true, false, kNoRound), Sym(15), kNumber, " Z 5 "},
      {"$1,234.50", 12, Fmt(kLeft, true, false, kNoRound), Sym(1), kNumber, "$1234.50 "},
      {"9.99", 10, Fmt(kLeft, false, false, 1), 0, kNumber, "10.0 "},
      {"-.5", 10, Fmt(kLeft, false, false, 0), 0, kNumber, "(1)"},
      {"abc", 10, Fmt(kLeft, false, false, 2), 0, kNumber, ""},
      {"", 5, Fmt(kRight, true, true, 2), Sym(1), kNumber, ""},
      {"1e5", 10, Fmt(kLeft, false, false, 0), 0, kNumber, "15 "},
      {"12", 8, Fmt(kCenter, false, false, kNoRound), 0, kNumber, "  12 "},
      {"12", 8, Fmt(kFull, false, false, kNoRound), 0, kNumber, "12 "},
      {"-12.5", 10, Fmt(kRight, true, false, 0x0F), Sym(1), kNumber, "   ($12.5)"},  // 9..15: no rounding
      // No format: the text as typed, negatives in parentheses.
      {"12.5", 10, kNoFormat, 0, kNumber, "12.5 "},
      {"-5", 10, kNoFormat, 0, kNumber, "(5)"},
      {"1,234", 10, kNoFormat, 0, kNumber, "1,234 "},
      // Separators: every third digit left of the point, while shorter than the width.
      {"-1234567", 12, Fmt(kLeft, false, true, kNoRound), 0, kNumber, "(1,234,567)"},
      {"1234567", 12, Fmt(kRight, false, true, kNoRound), 0, kNumber, "  1,234,567 "},
      {"1234567", 9, Fmt(kLeft, false, true, kNoRound), 0, kNumber, "1234,567 "},
      {"1234567", 8, Fmt(kLeft, false, true, kNoRound), 0, kNumber, "1234567 "},
      {"1234.5", 12, Fmt(kLeft, true, true, kNoRound), Sym(1), kNumber, "$1,234.5 "},
      {"-1234.5", 12, Fmt(kLeft, true, true, 2), Sym(1), kNumber, "($1,234.50)"},
      {"123", 12, Fmt(kLeft, true, true, kNoRound), Sym(1), kNumber, "$123 "},
      {".5", 12, Fmt(kLeft, false, true, kNoRound), 0, kNumber, ".5 "},
      // Too wide: decimals are cut, integer digits never.
      {"1234.5678", 6, kNoFormat, 0, kNumber, "1234.5"},
      {"-1234.5678", 6, Fmt(kRight, true, true, kNoRound), Sym(1), kNumber, "-1234."},
      {"1234567", 5, kNoFormat, 0, kNumber, "?????"},
      {"-5.5", 1, kNoFormat, 0, kNumber, "?"},
      {"-.5", 2, kNoFormat, 0, kNumber, "-0"},
      {".55", 1, kNoFormat, 0, kNumber, "0"},
      {"12.345", 3, Fmt(kLeft, false, false, 1), 0, kNumber, "???"},
      {"12.345", 4, Fmt(kLeft, false, false, 1), 0, kNumber, "12.3"},
      {"?", 4, Fmt(kLeft, false, false, 2), 0, kNumber, "????"},
      {"?", 3, kNoFormat, 0, kSummary, "???"},
      {"5", 0, kNoFormat, 0, kNumber, ""},
      // A decorated text longer than the width loses its blank, ")" or
      // unrounded decimals, never integer digits nor rounded decimals.
      {"12.5", 4, kNoFormat, 0, kNumber, "12.5"},
      {"-1234", 6, Fmt(kLeft, true, false, kNoRound), Sym(1), kNumber, "($1234"},
      {"-1234", 5, Fmt(kLeft, true, false, kNoRound), Sym(1), kNumber, "?????"},
      {"12.5678", 7, Fmt(kLeft, true, false, kNoRound), Sym(1), kNumber, "$12.567"},
      {"12.5678", 6, Fmt(kLeft, true, false, kNoRound), Sym(1), kNumber, "12.567"},
      {"12.50", 6, Fmt(kRight, true, false, 2), Sym(1), kNumber, "$12.50"},
      {"12.50", 5, Fmt(kRight, true, false, 2), Sym(1), kNumber, "?????"},
      {"1234", 6, Fmt(kLeft, true, false, 0), Sym(2), kNumber, "??????"},
      {"7", 4, Fmt(kRight, false, false, 0), 0, kCalcNumber, "  7 "},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// For a date the low nibble picks a style instead of a decimal count, and no closing blank is
// added. A two-digit year belongs to the 1900s, so "3/4/05" keeps "05" while 2005 needs four
// digits. A year typed with three digits is taken literally: 088 is the year 88, not 1988.
TEST(FormatValue, Dates) {
  // A date that is too long is simply cut, without question marks: "March 4, 1990" at width 8
  // leaves "March 4,". Centering puts half of the spare room in front, so 11 characters at width
  // 15 get two blanks.
  const Case cases[] = {
      {"3/4/90", 30, Fmt(kLeft, false, false, 1), 0, kDate, "3/4/90"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 2), 0, kDate, "3/04/90"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 3), 0, kDate, "Mar 4, 1990"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 4), 0, kDate, "March 4, 1990"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 5), 0, kDate, "Sun, Mar 4, 1990"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 6), 0, kDate, "Sunday, March 4, 1990"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 7), 0, kDate, "04Mar90"},
      {"3/4/90", 30, Fmt(kLeft, false, false, 8), 0, kDate, "04 03 1990"},
      {"03/04/1990", 30, Fmt(kLeft, false, false, 2), 0, kCalcDate, "3/04/90"},
      {"3/4/2005", 30, Fmt(kLeft, false, false, 7), 0, kDate, "04Mar2005"},
      {"3/4/05", 30, Fmt(kLeft, false, false, 7), 0, kDate, "04Mar05"},
      {"3/4/088", 30, Fmt(kLeft, false, false, 8), 0, kDate, "04 03 0088"},
      {"3/4/088", 30, Fmt(kLeft, false, false, 3), 0, kDate, "Mar 4, 88"},
      {"12/25/2005", 30, Fmt(kLeft, false, false, 2), 0, kDate, "12/25/2005"},
      {"1/1/1900", 30, Fmt(kLeft, false, false, 2), 0, kDate, "1/01/1900"},
      {"9/12/90", 30, Fmt(kLeft, false, false, 6), 0, kDate, "Wednesday, September 12, 1990"},
      {"2/30/90", 30, Fmt(kLeft, false, false, 3), 0, kDate, "2/30/90"},  // shown as stored
      {"3/4/90", 30, Fmt(kLeft, false, false, 0), 0, kDate, "3/4/90"},    // unknown styles
      {"3/4/90", 30, Fmt(kLeft, false, false, 9), 0, kDate, "3/4/90"},
      {"3/4/90", 30, kNoFormat, 0, kDate, "3/4/90"},
      {"3/4/90", 15, Fmt(kRight, false, false, 3), 0, kDate, "    Mar 4, 1990"},
      {"3/4/90", 15, Fmt(kCenter, false, false, 3), 0, kDate, "  Mar 4, 1990"},
      {"3/4/90", 8, Fmt(kRight, false, false, 4), 0, kDate, "March 4,"},
      {"", 8, Fmt(kRight, false, false, 4), 0, kDate, ""},
  };
  RunCases(std::begin(cases), std::end(cases));
  // The weekday names over one week.
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                        "Saturday"};
  // March 4, 1990 is a Sunday, so day 4 + i falls on days[i], up to Saturday the 10th.
  for (int i = 0; i < 7; ++i) {
    std::string shown = FormatValue(255, "3/" + std::to_string(4 + i) + "/90", 40,
                                    Fmt(kLeft, false, false, 6), 0, kDate);
    // Style 6 puts a comma right after the weekday. If the date came back unformatted there would
    // be no comma, and substr would then compare the whole text and fail.
    EXPECT_EQ(shown.substr(0, shown.find(',')), days[i]);
  }
}

// Styles 4 and 5 use the 12-hour clock, where midnight and noon both show as 12; in the 24-hour
// style 2 midnight is 00:00:00. A style without seconds drops them and does not round: 23:59:58
// shows as 11:59pm.
TEST(FormatValue, Times) {
  const Case cases[] = {
      {"13:30", 20, Fmt(kLeft, false, false, 1), 0, kTime, "13:30"},
      {"13:30", 20, Fmt(kLeft, false, false, 2), 0, kTime, "13:30:00"},
      {"13:30", 20, Fmt(kLeft, false, false, 3), 0, kTime, "13:30"},
      {"13:30", 20, Fmt(kLeft, false, false, 4), 0, kTime, "01:30:00pm"},
      {"13:30", 20, Fmt(kLeft, false, false, 5), 0, kTime, "01:30pm"},
      {"12:00 am", 20, Fmt(kLeft, false, false, 2), 0, kTime, "00:00:00"},
      {"12:00 am", 20, Fmt(kLeft, false, false, 4), 0, kTime, "12:00:00am"},
      {"12:15 pm", 20, Fmt(kLeft, false, false, 5), 0, kTime, "12:15pm"},
      {"9:05:07 am", 20, Fmt(kLeft, false, false, 4), 0, kCalcTime, "09:05:07am"},
      {"23:59:58", 20, Fmt(kLeft, false, false, 5), 0, kCalcTime, "11:59pm"},
      {"1:30", 20, Fmt(kLeft, false, false, 2), 0, kTime, "1:30"},  // invalid: as stored
      {"13:30", 20, Fmt(kLeft, false, false, 6), 0, kTime, "13:30"},
      {"13:30", 10, Fmt(kRight, false, false, 3), 0, kTime, "     13:30"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(FormatValue, TextsAndLimits) {
  // Text is cut at the width and gets neither a closing blank nor parentheses. Centering "hello"
  // at width 8 leaves 3 spare places, of which 3 / 2 = 1 goes in front.
  const Case cases[] = {
      {"hello", 3, kNoFormat, 0, kText, "hel"},
      {"hello", 8, Fmt(kRight, false, false, kNoRound), 0, kText, "   hello"},
      {"hello", 8, Fmt(kCenter, false, false, kNoRound), 0, kCalcText, " hello"},
      {"-5", 8, Fmt(kLeft, true, true, 2), Sym(1), kText, "-5"},  // no number rules for text
      {"-5", 8, kNoFormat, 0, 0, "-5"},                           // unknown type: as text
  };
  RunCases(std::begin(cases), std::end(cases));
  // The maximum length applies on top of the width, and the smaller one wins: 3 against 8.
  EXPECT_EQ(FormatValue(3, "hello", 8, kNoFormat, 0, kText), "hel");
  // A negative maximum counts as zero.
  EXPECT_EQ(FormatValue(-1, "hello", 8, kNoFormat, 0, kText), "");
  // The longest values, widths beyond a value, separators only.
  std::string nines(255, '9');
  // The digits fill the width exactly, so the closing blank is given up and not a digit.
  EXPECT_EQ(FormatValue(255, nines, 255, kNoFormat, 0, kNumber), nines);
  // Seven decimals would add 8 characters to the 255 digits, so the number cannot be shown. The
  // question marks stop at 255, although the width asks for 1000.
  EXPECT_EQ(FormatValue(255, nines, 1000, Fmt(kRight, true, true, 7), Sym(5), kNumber),
            std::string(255, '?'));
  // Commas are dropped when the number is read, and nothing is left. The result is empty, with no
  // symbol and no zeros.
  EXPECT_EQ(FormatValue(255, std::string(255, ','), 20, Fmt(kRight, true, true, 2), Sym(1),
                        kNumber),
            "");
  // A text that is no date is shown as stored, and the width still cuts it.
  EXPECT_EQ(FormatValue(255, std::string(255, '/'), 20, Fmt(kRight, false, false, 3), 0, kDate),
            std::string(20, '/'));
  EXPECT_EQ(FormatValue(255, "12", -4, Fmt(kRight, false, false, 2), 0, kNumber), "");
}

// Any stored text, format, width and type: the display text never exceeds
// the width or the maximum length asked for.
TEST(FormatValue, AnyInputGivesABoundedText) {
  // The fixed seed lets a failing text come up again on the next run.
  std::mt19937 rng(4711);
  // Nines are repeated to provoke rounding that carries into a new digit, and points and commas to
  // give malformed numbers. The byte 0x9C stands last because a hex escape would swallow hex
  // digits that follow it.
  const std::string alphabet = "0123456789999.--,,$e ?/:apmAPM\x9C";
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  // Widths and maximum lengths run below zero and past 255 on purpose, so that both ends of the
  // limits are reached.
  std::uniform_int_distribution<int> length(0, 255), byte(0, 255), type(0, 12),
      width(-3, 300), maxLength(-1, 300);
  for (int i = 0; i < 20000; ++i) {
    // Every seventh text has the full 255 characters; the others have 0 to 23, where most of the
    // formatting cases lie.
    std::string text(static_cast<size_t>(i % 7 == 0 ? 255 : length(rng) % 24), ' ');
    // Every eleventh text is made of arbitrary bytes, zero included, so the formatter is also
    // tried outside the alphabet.
    for (char& c : text) c = i % 11 == 0 ? static_cast<char>(byte(rng)) : alphabet[pick(rng)];
    int w = width(rng), m = maxLength(rng);
    std::string shown = FormatValue(m, text, w, static_cast<uint8_t>(byte(rng)),
                                    static_cast<uint8_t>(byte(rng)), type(rng));
    // A negative width allows no character at all, and none allows more than 255. ASSERT stops at
    // the first failure instead of reporting thousands.
    ASSERT_LE(shown.size(), static_cast<size_t>(std::clamp(w, 0, 255))) << text;
    ASSERT_LE(shown.size(), static_cast<size_t>(std::clamp(m, 0, 255))) << text;
  }
  // A number of 200 digits with separators and a symbol in a wide item.
  std::string digits(200, '8');
  // With its blank the number takes 201 places, and 66 separators would make 267. Only 54 of them
  // go in before the width of 255 is reached.
  EXPECT_EQ(FormatValue(255, digits, 255, Fmt(kRight, false, true, kNoRound), 0, kNumber).size(),
            255u);
  EXPECT_EQ(FormatValue(255, digits + ".5", 150, Fmt(kRight, true, true, 0), Sym(2), kNumber),
            std::string(150, '?'));
}

TEST(FormatBytes, Unpack) {
  // The no-format byte is a case of its own: currency stays off although the sizing byte names
  // symbol 15.
  FormatSettings none = UnpackFormat(kNoFormat, 0xF5);
  EXPECT_EQ(none.justification, kJustifyLeft);
  EXPECT_FALSE(none.currency);
  EXPECT_FALSE(none.separators);
  // Minus one means no rounding, while 0 would round to a whole number.
  EXPECT_EQ(none.digits, -1);
  EXPECT_EQ(none.style, kUnformattedStyle);

  // The bytes are 0x23 and 0xC5. The low bits of the sizing byte must not leak into the symbol
  // index.
  FormatSettings s = UnpackFormat(Fmt(kRight, true, true, 3), Sym(12) | 0x05);
  EXPECT_EQ(s.justification, kJustifyRight);
  EXPECT_TRUE(s.currency);
  EXPECT_EQ(s.symbol, 12);
  EXPECT_TRUE(s.separators);
  EXPECT_EQ(s.digits, 3);
  // The same nibble fills digits and style, because unpacking is not told the type of the item.
  EXPECT_EQ(s.style, 3);
  EXPECT_EQ(UnpackFormat(Fmt(kFull, false, false, 9), 0).justification, kJustifyFull);
  EXPECT_EQ(UnpackFormat(Fmt(kCenter, false, false, 9), 0).digits, -1);
}

TEST(FormatBytes, Pack) {
  // The sizing byte goes in as well as out, since packing keeps some of its old bits; the format
  // byte is only an output.
  struct PackCase {
    FormatSettings settings;
    int type;
    uint8_t sizingIn;
    uint8_t format, sizing;
  };
  FormatSettings defaults;
  FormatSettings right = defaults;
  right.justification = kJustifyRight;
  FormatSettings money = defaults;
  money.currency = true;
  money.symbol = 4;
  money.separators = true;
  money.digits = 2;
  FormatSettings style3 = defaults;
  style3.style = 3;
  FormatSettings noRounding = defaults;
  noRounding.currency = true;
  noRounding.symbol = 9;
  // This copy must come after the fields of money are set. It keeps symbol 4 with the currency
  // off, to show that the index is then not written.
  FormatSettings noSymbol = money;
  noSymbol.currency = false;
  // Settings that a type does not use are ignored: money on a date packs to no format at all. Only
  // bits 2 and 0 of the old sizing byte survive, so 0xFA leaves 0x00 and 0xFF leaves 0x05.
  const PackCase cases[] = {
      {defaults, kNumber, 0x00, kNoFormat, 0x00},
      {defaults, kNumber, 0xFF, kNoFormat, 0x05},  // sizing bits 2 and 0 kept
      {noRounding, kNumber, 0x00, Fmt(kLeft, true, false, kNoRound), Sym(9)},  // not 255
      {right, kNumber, 0x01, Fmt(kRight, false, false, kNoRound), 0x01},
      {money, kNumber, 0x04, Fmt(kLeft, true, true, 2), static_cast<uint8_t>(Sym(4) | 0x04)},
      {noSymbol, kNumber, 0xFA, Fmt(kLeft, false, true, 2), 0x00},
      {money, kText, 0x05, kNoFormat, 0x05},  // text offers justification only
      {right, kText, 0x00, Fmt(kRight, false, false, kNoRound), 0x00},
      {money, kDate, 0x00, kNoFormat, 0x00},
      {style3, kDate, 0x00, Fmt(kLeft, false, false, 3), 0x00},
      {style3, kTime, 0x00, Fmt(kLeft, false, false, 3), 0x00},
      {right, kTime, 0x00, Fmt(kRight, false, false, 1), 0x00},
  };
  for (const PackCase& c : cases) {
    // The start value 0x5A is in none of the expected results, so a format byte left unwritten is
    // noticed.
    uint8_t format = 0x5A, sizing = c.sizingIn;
    PackFormat(c.settings, c.type, format, sizing);
    EXPECT_EQ(format, c.format) << "type " << c.type << " sizing " << int(c.sizingIn);
    EXPECT_EQ(sizing, c.sizing) << "type " << c.type << " sizing " << int(c.sizingIn);
  }
}

// Rebuilding the bytes from what they hold never changes what an item shows.
TEST(FormatBytes, RepackKeepsDisplay) {
  const char* values[] = {"-1234.5678", "7", "3/4/90", "13:30", "hello"};
  for (int type : {kText, kNumber, kDate, kTime}) {
    // The counter is an int because a uint8_t would wrap at 255 and the loop would not end.
    for (int format = 0; format < 256; ++format) {
      // Steps of 0x11 give 0x00, 0x11 up to 0xFF, so 16 rounds meet every symbol index and every
      // low nibble once.
      for (int sizing = 0; sizing < 256; sizing += 0x11) {
        uint8_t f = static_cast<uint8_t>(format), z = static_cast<uint8_t>(sizing);
        // The settings are unpacked before PackFormat starts, so it may overwrite the two bytes
        // they came from. The loop counters keep the originals for the comparison.
        PackFormat(UnpackFormat(f, z), type, f, z);
        ASSERT_EQ(z & 0x0F, sizing & 0x05);
        for (const char* v : values) {
          // The shown texts are compared and not the bytes, because different bytes can mean the
          // same: low nibbles 9 to 15 all stand for no rounding and are packed as 8.
          ASSERT_EQ(FormatValue(255, v, 16, f, z, type),
                    FormatValue(255, v, 16, static_cast<uint8_t>(format),
                                static_cast<uint8_t>(sizing), type))
              << "type " << type << " format " << format << " sizing " << sizing << " " << v;
        }
      }
    }
  }
}

TEST(FormatTables, NamesAndSymbols) {
  // The text is what goes in front of a number, and the label pads it to two characters. Some
  // symbols, such as 6 and 11, have a blank in the text itself.
  EXPECT_EQ(CurrencySymbolText(4), "\x9C");
  EXPECT_EQ(CurrencySymbolLabel(4), "\x9C ");
  EXPECT_EQ(CurrencySymbolText(6), "\x9F ");
  EXPECT_EQ(CurrencySymbolText(7), "\x99S");
  EXPECT_EQ(CurrencySymbolText(11), "\x9D ");
  EXPECT_EQ(CurrencySymbolText(0), "$");
  // The style names are sample texts and not output of FormatValue, which gives Sunday for this
  // date and a small "pm" for times.
  EXPECT_EQ(DateStyleName(6), "Friday, March 4, 1990");
  EXPECT_EQ(TimeStyleName(4), "01:30:00PM");
  EXPECT_EQ(DateStyleName(9), "");
  // Days count from Monday as 1 here, and months from January as 1. Numbers out of range give an
  // empty name.
  EXPECT_EQ(DayName(3), "Wednesday");
  EXPECT_EQ(MonthName(9), "September");
  EXPECT_EQ(MonthName(13), "");
}

}  // namespace
