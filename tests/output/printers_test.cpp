// Printer models: the list order, the control sets and the start-up strings
// of each page-length argument kind, against byte strings written out by hand.
#include "output/printers.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// List positions count from 1 and are not model ids: position 1 holds id 2, and id 0 sits at
// position 29. Positions just outside the list, 0 and 63, give kOtherPrinter instead of failing.
TEST(PrinterModels, ListOrderAndIds) {
  EXPECT_EQ(PrinterModelAt(1), 2);
  EXPECT_EQ(PrinterModelAt(29), 0);
  EXPECT_EQ(PrinterModelAt(61), kVerbosePrinter);
  EXPECT_EQ(PrinterModelAt(62), kOtherPrinter);
  EXPECT_EQ(PrinterModelAt(0), kOtherPrinter);
  EXPECT_EQ(PrinterModelAt(63), kOtherPrinter);
  // Every id but 12 and 13 is offered exactly once.
  std::vector<int> seen(kPrinterModels, 0);
  // Counting by id shows a gap as 0 and a duplicate as 2; the round trip below then checks that
  // PrinterPositionOf inverts the list.
  for (int pos = 1; pos <= kPrinterListSize; ++pos) ++seen[PrinterModelAt(pos)];
  for (int id = 0; id < kPrinterModels; ++id) {
    EXPECT_EQ(seen[id], id == 12 || id == 13 ? 0 : 1) << id;
    if (seen[id]) {
      EXPECT_EQ(PrinterModelAt(PrinterPositionOf(id)), id);
    }
  }
  EXPECT_EQ(PrinterName(37), "HP Laser Jet (portrait)");
  // An id left out of the list still has its name, while ids beyond the table, such as 64 and 255,
  // fall back to Other.
  EXPECT_EQ(PrinterName(12), "Dataproducts Prism PRO");
  EXPECT_EQ(PrinterName(255), "Other (no control codes)");
  EXPECT_EQ(PrinterControlOf(64).name, "Other (no control codes)");
  for (int id = 0; id < kPrinterModels; ++id) {
    PrinterControl pc = PrinterControlOf(id);
    EXPECT_LE(pc.name.size(), 39u);
    for (const std::string* s : {&pc.strtbld, &pc.stopbld, &pc.strcbld, &pc.stpcbld, &pc.strtund,
                                 &pc.stopund, &pc.set6lpi, &pc.set8lpi, &pc.setpgln, &pc.setpc10,
                                 &pc.setpc12, &pc.setpcxx, &pc.strtwid, &pc.stopwid, &pc.initilz})
      EXPECT_LE(s->size(), 9u) << id;
  }
}

// The fields up to paper are the input, the rest the expected result. Here pages is a length in
// lines, compared with paperLength, not a number of pages.
struct StartCase {
  const char* what;
  int id;
  int spacing, lines, paper;
  std::string codes;
  bool formFeed;
  int pages;
};

TEST(PrinterModels, StartupStrings) {
  // Literals are split after \x1B where the next character is a hex digit, which would otherwise
  // join the escape; those holding \x00 need the s suffix, or the string would end there. Lengths
  // are sent as a raw byte (\x42 is 66), as two digits capped at 99, or in 48ths of an inch for
  // kind 6: 66 lines at 8 lpi are 66 * 6 = 396. Kind 7 converts to sixths, so 66 at 8 lpi becomes
  // 49, rounded down. The Laser Jet rows report one inch less than they send: 66 - 6 = 60 and 99 -
  // 8 = 91.
  const StartCase cases[] = {
      {"IBM Graphics", 0, kNormalPitch, kSixLpi, 66,
       "\r\x1BW\x00\x12\x1B" "2\x1B" "C\x42\x1B-\x00\x1B" "F"s, true, 66},
      {"HP Laser Jet portrait, compressed", 37, kCompressed, kSixLpi, 66,
       "\r\x1B" "E\x1B&l0O\x1B(0U\x1B(s0P\x1B(s12h12v\x1B&l6D\x1B&l66P\x1B&d@\x1B(s0B", true, 60},
      {"HP Laser Jet portrait at 8 lpi", 37, kNormalPitch, kEightLpi, 120,
       "\r\x1B" "E\x1B&l0O\x1B(0U\x1B(s0P\x1B(s10h12v\x1B&l8D\x1B&l99P\x1B&d@\x1B(s0B", true, 91},
      {"Prowriter at 66", 3, kNormalPitch, kSixLpi, 66,
       "\r\x0F\x1BN\x1B" "A\x1BY\x1B\x22", true, 66},
      {"Prowriter at 70", 3, kNormalPitch, kSixLpi, 70,
       "\r\x0F\x1BN\x1B" "A\x1BY\x1B\x22", false, 70},
      {"Prowriter at 88, 8 lpi, wide", 3, kWide, kEightLpi, 88,
       "\r\x0E\x1BN\x1B" "B\x1BY\x1B\x22", true, 88},
      {"kind 2 at 120 (C. Itoh A10)", 6, kNormalPitch, kSixLpi, 120,
       "\r\x1B" "E12\x1BL08\x1B" "F99\x1B&", true, 99},
      {"kind 3 (Siemens)", 23, kCompressed, kSixLpi, 7,
       "\r\x1B<\x1B[4w\x1B[12x\x1B[07p\x1B" "9", true, 7},
      {"kind 6 (Prism)", 11, kNormalPitch, kEightLpi, 66,
       "\r\x02\x1D\x1B" "B,6$\x1BL,396$", true, 66},
      {"kind 6, four digits", 11, kNormalPitch, kSixLpi, 127,
       "\r\x02\x1D\x1B" "B,8$\x1BL,1016$", true, 127},
      {"kind 7 (Toshiba) at 8 lpi", 40, kWideCompressed, kEightLpi, 66,
       "\r\x1B!\x1B" "E08\x1BL06\x1B" "F49\x1BJ", true, 66},
      {"kind 7 at 6 lpi, one digit", 40, kNormalPitch, kSixLpi, 5,
       "\r\x1B\x22\x1B" "E12\x1BL08\x1B" "F05\x1BJ", true, 5},
      {"kind 1 compressed bold (Epson FX)", 15, kCompressed, kSixLpi, 66,
       "\r\x1BW\x00\x0F\x1B" "2\x1B" "C\x42\x1B-\x00\x1BH"s, true, 66},
      {"Other", 1, kNormalPitch, kSixLpi, 66, "", true, 66},
      {"Other at 60", 1, kNormalPitch, kSixLpi, 60, "", false, 60},
      {"id 255", 255, kNormalPitch, kSixLpi, 66, "", true, 66},
      {"Verbose", 61, kNormalPitch, kSixLpi, 66,
       "", true, 66},
  };
  for (const StartCase& c : cases) {
    std::string want = c.codes;
    // The verbose model's codes spell out control names, so this string shows the order of the
    // start-up sequence after the carriage return: initialise first, then width, pitch, line
    // spacing, page length, underline and bold.
    if (c.id == kVerbosePrinter)
      want = "\r\x1Binitilz~\x1Bstopwid~\x1Bsetpc10~\x1Bset6lpi~\x1Bsetpgln~\x1Bstopund~"
             "\x1Bstopbld~";
    PrinterStart st =
        PrinterStartup(PrinterControlOf(c.id), c.id, c.spacing, c.lines, c.paper);
    EXPECT_EQ(st.codes, want) << c.what;
    EXPECT_LE(st.codes.size(), 90u) << c.what;
    // Models without a length command expect a form feed only for 11-inch paper, 66 lines at 6 lpi
    // or 88 at 8 lpi; 60 and 70 lines turn it off.
    EXPECT_EQ(st.formFeed, c.formFeed) << c.what;
    EXPECT_EQ(st.paperLength, c.pages) << c.what;
  }
}

TEST(PrinterModels, PaperLengthLimits) {
  PrinterControl byte = PrinterControlOf(0), digits = PrinterControlOf(6), none = PrinterControlOf(1);
  EXPECT_EQ(PaperLengthHint(byte), "(1 - 127)");
  // The trailing blank keeps this hint as wide as "(1 - 127)".
  EXPECT_EQ(PaperLengthHint(digits), "(1 - 99) ");
  EXPECT_EQ(PaperLengthHint(none), "");
  struct {
    const char* text;
    int byte, digits, none;
  } cases[] = {{"66", 66, 66, 66}, {"0", 66, 66, 66},   {"999", 127, 99, 999}, {"abc", 66, 66, 66},
               {"", 66, 66, 66},   {"-5", 66, 66, 66}, {"128", 127, 99, 128}, {" 12", 12, 12, 12}};
  // Zero, negative, empty and non-numeric text all become 66. Larger numbers stop at the model's
  // limit, so "128" gives 127 or 99, but stays 128 where no length command sets a limit.
  for (const auto& c : cases) {
    EXPECT_EQ(ClampPaperLength(byte, c.text), c.byte) << c.text;
    EXPECT_EQ(ClampPaperLength(digits, c.text), c.digits) << c.text;
    EXPECT_EQ(ClampPaperLength(none, c.text), c.none) << c.text;
  }
}

}  // namespace
