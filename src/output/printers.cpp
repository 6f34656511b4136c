// The printer models: the control sets as one table, the models' names and
// sets, the printer list, and the start-up string.
#include "output/printers.h"

#include <cstdio>

using namespace std::string_literals;

namespace {

// A control set, fields in the order of PrinterControl (name excluded).
struct ControlSet {
  // The table below fills these by position, so a field moved or added here shifts every set. They
  // are std::string because some codes contain a zero byte.
  std::string strtbld, stopbld, strcbld, stpcbld, strtund, stopund, set6lpi, set8lpi, setpgln;
  // Tells how PrinterStartup writes the paper length after setpgln, as a raw byte, as digits or
  // not at all.
  uint8_t pglnarg;
  std::string setpc10, setpc12, setpcxx, strtwid, stopwid, initilz;
};

// Kept as a literal of its own because a hex escape takes in every hex digit after it: "\x1B" "E"
// is two characters, while "\x1BE" would be read as one escape. Codes ending in a zero byte need
// the s suffix, or the conversion from a plain literal would stop before that byte.
#define ESC "\x1B"
#define NONE ""

// Sets 1..36 (index 0 is set 1). Set 35 is the verbose set: ESC, the
// field's name and "~". Sets 14 and 15 select the line spacing with
// ESC &l6D / ESC &l8D alone.
const ControlSet kSets[36] = {
    /* 1 */ {ESC "W", ESC "&", ESC "W", ESC "&", ESC "E", ESC "R", ESC "\x1E\x09", ESC "\x1E\x07",
             ESC "\x0C", kPgByte, ESC "\x1F\x0D", ESC "\x1F\x0B", ESC "\x1F\x0B", NONE, NONE, NONE},
    /* 2 */ {ESC "!", ESC "\x22", ESC "!", ESC "\x22", ESC "X", ESC "Y", ESC "A", ESC "B", NONE,
             kPgNone, ESC "N", ESC "E", ESC "Q", "\x0E", "\x0F", NONE},
    /* 3 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
             ESC "C", kPgByte, "\x12", "\x12", "\x0F", ESC "W" "\x01", ESC "W" "\x00"s, NONE},
    /* 4 */ {ESC "!", ESC "\x22", ESC "!", ESC "\x22", ESC "X", ESC "Y", ESC "A", ESC "B", NONE,
             kPgNone, ESC "H", ESC "E", ESC "Q", "\x0E", "\x0F", NONE},
    /* 5 */ {ESC "W", ESC "&", ESC "W", ESC "&", NONE, NONE, ESC "L08", ESC "L06", ESC "F",
             kPgTwoDigits, ESC "E12", ESC "E10", ESC "E10", NONE, NONE, NONE},
    /* 6 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "L08", ESC "L06", ESC "F", kPgTwoDigits,
             ESC "E12", ESC "E10", ESC "E10", NONE, NONE, NONE},
    /* 7 */ {ESC "G", ESC "H", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
             NONE, kPgNone, NONE, NONE, NONE, ESC "W" "\x01", ESC "W" "\x00"s, NONE},
    /* 8 */ {ESC "[1m", ESC "[22m", ESC "[1m", ESC "[22m", ESC "[4m", ESC "[24m", ESC "[0 L",
             ESC "[4 L", NONE, kPgNone, ESC "[0 K", ESC "[1 K", ESC "[1 K", NONE, NONE,
             ESC "c" ESC ";"},
    /* 9 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
             ESC "C", kPgByte, ESC "P", ESC "M", ESC "M", ESC "W" "\x01", ESC "W" "\x00"s, NONE},
    /* 10 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "L08", ESC "L06", ESC "F", kPgTwoDigits,
              ESC "E12", ESC "E10", ESC "E10", NONE, NONE, NONE},
    /* 11 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "808", ESC "806", NONE, kPgNone, ESC "P",
              ESC "E", ESC "E", NONE, NONE, NONE},
    /* 12 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "B,8$", ESC "B,6$", ESC "L,", kPgLines6ths,
              "\x1D", "\x1E", "\x1F", "\x01", "\x02", NONE},
    /* 13 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
              ESC "C", kPgByte, "\x12" ESC "P", "\x12" ESC "M", "\x0F", ESC "W" "\x01",
              ESC "W" "\x00"s, NONE},
    /* 14 */ {ESC "(s3B", ESC "(s0B", ESC "(s3B", ESC "(s0B", ESC "&d0D", ESC "&d@", ESC "&l6D",
              ESC "&l8D", ESC "&l", kPgTwoDigitsCapP, ESC "(s10h12v", ESC "(s12h12v",
              ESC "(s12h12v", NONE, ESC "(0U" ESC "(s0P", ESC "E" ESC "&l0O"},
    /* 15 */ {ESC "(s3B", ESC "(s0B", ESC "(s3B", ESC "(s0B", ESC "&d0D", ESC "&d@", ESC "&l6D",
              ESC "&l8D", NONE, kPgNone, ESC "(s10h12v", ESC "(s12h12v", ESC "(s12h12v", NONE,
              ESC "(0U" ESC "(s0P", ESC "E" ESC "&l1O"},
    /* 16 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
              ESC "C", kPgByte, "\x12", ESC ":", ESC "M", ESC "W" "\x01", ESC "W" "\x00"s, ESC "k"},
    /* 17 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
              ESC "C", kPgByte, "\x12", ESC ":", ESC "M", ESC "W" "\x01", ESC "W" "\x00"s, ESC "l"},
    /* 18 */ {ESC "W", ESC "&", ESC "W", ESC "&", NONE, NONE, ESC "\x1E\x09", ESC "\x1E\x07",
              ESC "\x0C", kPgByte, ESC "\x1F\x0D", ESC "\x1F\x0B", ESC "\x1F\x0B", NONE, NONE, NONE},
    /* 19 */ {ESC "G", ESC "H", ESC "G", ESC "H", ESC "-", ESC "'", ESC "2", ESC "0", ESC "C",
              kPgByte, ESC "S", ESC "I", ESC "I", NONE, NONE, NONE},
    /* 20 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "]W", ESC "]U", NONE, kPgNone, ESC "]L",
              ESC "]J", ESC "]J", NONE, NONE, NONE},
    /* 21 */ {ESC "H", ESC "I", ESC "H", ESC "I", ESC "C", ESC "D", ESC "6", ESC "8", ESC "F",
              kPgTwoDigits, "\x1E", "\x1C", "\x1D", NONE, NONE, NONE},
    /* 22 */ {NONE, NONE, NONE, NONE, ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0", ESC "C",
              kPgByte, "\x12", "\x12", "\x0F", ESC "W1", ESC "W0", NONE},
    /* 23 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
              ESC "C", kPgByte, ESC "P", ESC "M", "\x0F", ESC "W" "\x01", ESC "W" "\x00"s, ESC "@"},
    /* 24 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
              ESC "&l", kPgTwoDigitsCapP, ESC "P", ESC "M", "\x0F", ESC "W" "\x01",
              ESC "W" "\x00"s, ESC "&l1O"},
    /* 25 */ {ESC "Q", ESC "R", ESC "Q", ESC "R", ESC "I", ESC "J", ESC "L08", ESC "L06", ESC "F",
              kPgTwoDigits, ESC "E12", ESC "E10", ESC "E10", NONE, NONE, NONE},
    /* 26 */ {NONE, NONE, NONE, NONE, ESC "0", ESC "9", ESC "[12x", ESC "[09x", ESC "[",
              kPgTwoDigitsP, ESC "[1w", ESC "[2w", ESC "[4w", ESC "8", ESC "<", NONE},
    /* 27 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "\x1E\x09", ESC "\x1E\x07", NONE, kPgNone,
              ESC "\x1F\x0D", ESC "\x1F\x0B", ESC "\x1F\x0B", NONE, NONE, NONE},
    /* 28 */ {ESC "E", ESC "F", ESC "G", ESC "H", ESC "-" "\x01", ESC "-" "\x00"s, ESC "2", ESC "0",
              ESC "C", kPgByte, ESC "B" "\x01", ESC "B" "\x02", ESC "B" "\x03", ESC "W" "\x01",
              ESC "W" "\x00"s, NONE},
    /* 29 */ {ESC "E", ESC "F", ESC "G", ESC "H", NONE, NONE, ESC "2", ESC "0", ESC "C", kPgByte,
              ESC "y", ESC "z", ESC "P", ESC "S", ESC "T", ESC "@"},
    /* 30 */ {ESC "Q", ESC "R", ESC "Q", ESC "R", ESC "I", ESC "J", ESC "\x1E\x09", ESC "\x1E\x07",
              ESC "F", kPgTwoDigits, ESC "y", ESC "z", ESC "z", NONE, NONE, ESC "\x0D" "P"},
    /* 31 */ {NONE, NONE, NONE, NONE, ESC "I", ESC "J", ESC "L08", ESC "L06", ESC "F", kPgInches,
              ESC "E12", ESC "E10", ESC "E08", ESC "!", ESC "\x22", NONE},
    /* 32 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "\x1E\x09", ESC "\x1E\x07", ESC "\x0C",
              kPgByte, ESC "\x1F\x0D", ESC "\x1F\x0B", ESC "\x1F\x0B", NONE, NONE, NONE},
    /* 33 */ {NONE, NONE, NONE, NONE, NONE, NONE, ESC "A", ESC "B", ESC "Z", kPgByte, ESC "N",
              ESC "N", ESC "N", "\x0E", "\x0F", NONE},
    /* 34 */ {ESC "b", ESC "p", ESC "b", ESC "p", ESC "u", ESC "w", NONE, NONE, NONE, kPgNone, NONE,
              NONE, NONE, NONE, NONE, NONE},
    /* 35 */ {ESC "strtbld~", ESC "stopbld~", ESC "strcbld~", ESC "stpcbld~", ESC "strtund~",
              ESC "stopund~", ESC "set6lpi~", ESC "set8lpi~", ESC "setpgln~", kPgNone,
              ESC "setpc10~", ESC "setpc12~", ESC "setpcxx~", ESC "strtwid~", ESC "stopwid~",
              ESC "initilz~"},
    /* 36 */ {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, kPgNone, NONE, NONE, NONE,
              NONE, NONE, NONE},
};

#undef ESC
#undef NONE

// The position in kModels is the model id, so entries can't be reordered without changing what an
// id means. Several models share one set: ids 15, 17 and 25 all use set 13.
struct ModelEntry {
  const char* name;
  uint8_t set;  // 1..36
};

// By model id.
const ModelEntry kModels[kPrinterModels] = {
    {"IBM Graphics", 3},  // 0
    {"Other (no control codes)", 36},  // 1
    {"Brother HR-15/25", 1},  // 2
    {"C. Itoh 8510 (Prowriter)", 2},  // 3
    {"C. Itoh 8510 (IBM mode)", 3},  // 4
    {"C. Itoh 8600", 4},  // 5
    {"C. Itoh A10", 5},  // 6
    {"C. Itoh F10 (Starwriter)", 6},  // 7
    {"Comrex II", 1},  // 8
    {"Daisy M45", 10},  // 9
    {"DaisyWriter 2000", 11},  // 10
    {"Dataproducts Prism", 12},  // 11
    {"Dataproducts Prism PRO", 36},  // 12
    {"Dataproducts Prism RGB", 36},  // 13
    {"Dynax 15", 1},  // 14
    {"Epson FX", 13},  // 15
    {"Epson MX", 3},  // 16
    {"Epson RX", 13},  // 17
    {"Juki 6100", 18},  // 18
    {"NEC 3550 Spinwriter", 19},  // 19
    {"Okidata 82, 84, 92, 93", 21},  // 20
    {"Okidata 82, 84, 92, 93 (IBM mode)", 22},  // 21
    {"Qume Sprint 11", 25},  // 22
    {"Siemens PT88, 89", 26},  // 23
    {"Siemens PT88, 89 (IBM mode)", 3},  // 24
    {"Smith-Corona D-200, 300", 13},  // 25
    {"Star Delta-10/15", 28},  // 26
    {"Star Gemini-10X/15X", 28},  // 27
    {"Star Radix-10/15", 28},  // 28
    {"Diablo 630 ECS", 1},  // 29
    {"HP Think Jet", 14},  // 30
    {"Canon Color Ink Jet", 7},  // 31
    {"Transtar 120/130", 32},  // 32
    {"Transtar 315", 33},  // 33
    {"TI 855 (DP mode)", 29},  // 34
    {"TI 855 (WP mode)", 30},  // 35
    {"NEC 7730 Spinwriter", 20},  // 36
    {"HP Laser Jet (portrait)", 14},  // 37
    {"Epson LQ-1500", 9},  // 38
    {"SilverReed EXP 400/500/550", 27},  // 39
    {"Toshiba P1340/1350", 31},  // 40
    {"Xerox 4045 Laser CP", 34},  // 41
    {"HP Laser Jet (landscape)", 15},  // 42
    {"Panasonic 1624, 1124, 1191, 1180", 9},  // 43
    {"Panasonic (IBM mode)", 3},  // 44
    {"Panasonic KXP4450 (portrait) EpsonFX", 23},  // 45
    {"Panasonic KXP4450 (landscape) EpsonFX", 24},  // 46
    {"NEC Pinwriters", 9},  // 47
    {"NEC Silentwriter", 14},  // 48
    {"NEC Silentwriter (landscape)", 15},  // 49
    {"HP Laser Jet Series II (portrait)", 14},  // 50
    {"HP Laser Jet Series III (portrait)", 14},  // 51
    {"HP Desk Jet", 14},  // 52
    {"Okidata Microline and Plus", 9},  // 53
    {"Citizen", 9},  // 54
    {"IBM Laser 4019/4019E (portrait)", 16},  // 55
    {"IBM Laser 4019/4019E (landscape)", 17},  // 56
    {"Canon LBP-8 II", 8},  // 57
    {"HP Desk Jet Plus", 14},  // 58
    {"HP Laser Jet Series II (landscape)", 15},  // 59
    {"HP Laser Jet Series III (landscape)", 15},  // 60
    {"Verbose Codes Only (reserved)", 35},  // 61
    {"Okidata Laserline 6", 14},  // 62
    {"Okidata Laserline 6 (landscape)", 15},  // 63
};

// The printer list: position - 1 to model id.
const uint8_t kListOrder[kPrinterListSize] = {
    2, 3, 4, 5, 6, 7, 31, 57, 54, 8, 9, 10, 11, 29, 14, 15, 38, 16, 17, 52, 58, 37, 42, 50, 59, 51, 60, 30, 0, 55, 56, 18, 47, 48, 49, 19, 36, 20, 21, 53, 62, 63, 43, 44, 45, 46, 22, 23, 24, 39, 25, 26, 27, 28, 34, 35, 40, 32, 33, 41, 61, 1,
};

// kWideCompressed is both wide and compressed, so it passes here and also counts as wide in
// PrinterStartup.
bool Compressed(int spacing) { return spacing == kWideCompressed || spacing == kCompressed; }

// value right-aligned in width digits, zero-filled; a longer value in full.
std::string Digits(int value, int width) {
  char buf[16];
  // 8 in width 2 gives "08" and 528 in width 3 gives "528".
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

// Positions count from 1: position 1 is model 2 and position 29 is model 0. Anything outside the
// list gives kOtherPrinter.
int PrinterModelAt(int position) {
  if (position < 1 || position > kPrinterListSize) return kOtherPrinter;
  return kListOrder[position - 1];
}

// The reverse of PrinterModelAt by linear search. 0 means that the model isn't in the list, as
// with ids 12 and 13, which have a table entry but no list position.
int PrinterPositionOf(int id) {
  for (int i = 0; i < kPrinterListSize; ++i)
    if (kListOrder[i] == id) return i + 1;
  return 0;
}

// The other functions index kModels through this, so an id out of range falls back to
// kOtherPrinter and never reads past the table.
int NormalPrinterId(int id) { return id < 0 || id >= kPrinterModels ? kOtherPrinter : id; }

PrinterControl PrinterControlOf(int id) {
  const ModelEntry& m = kModels[NormalPrinterId(id)];
  // Set numbers start at 1 and the array at 0: model 30 has set 14, which is kSets[13].
  const ControlSet& s = kSets[m.set - 1];
  PrinterControl pc;
  pc.strtbld = s.strtbld;
  pc.stopbld = s.stopbld;
  pc.strcbld = s.strcbld;
  pc.stpcbld = s.stpcbld;
  pc.strtund = s.strtund;
  pc.stopund = s.stopund;
  pc.set6lpi = s.set6lpi;
  pc.set8lpi = s.set8lpi;
  pc.setpgln = s.setpgln;
  pc.pglnarg = s.pglnarg;
  pc.setpc10 = s.setpc10;
  pc.setpc12 = s.setpc12;
  pc.setpcxx = s.setpcxx;
  pc.strtwid = s.strtwid;
  pc.stopwid = s.stopwid;
  pc.initilz = s.initilz;
  pc.name = m.name;
  return pc;
}

std::string PrinterName(int id) { return kModels[NormalPrinterId(id)].name; }

// Bold has separate codes for compressed print. Both strings come from the same pair, so a run is
// switched off by the code that matches the one that started it.
void RunBoldCodes(const PrinterControl& pc, int charSpacing, std::string& on, std::string& off) {
  on = Compressed(charSpacing) ? pc.strcbld : pc.strtbld;
  off = Compressed(charSpacing) ? pc.stpcbld : pc.stopbld;
}

// Builds the codes sent before the first page, in a fixed order: reset, width, pitch, line
// spacing, page length, then underline and bold off. The result also says whether form feeds can
// be used and how many lines the page is taken to have, which may differ from paperLength.
PrinterStart PrinterStartup(const PrinterControl& pc, int id, int charSpacing, int lineSpacing,
                            int paperLength) {
  PrinterStart st;
  int p = paperLength;
  // Any code other than kEightLpi is taken as six lines to the inch.
  bool six = lineSpacing != kEightLpi;
  bool wide = charSpacing == kWide || charSpacing == kWideCompressed;
  std::string& s = st.codes;
  // The one byte here that doesn't come from the control set. Set 36 has only empty codes, so for
  // a model using it nothing else is added.
  if (NormalPrinterId(id) != kOtherPrinter) s += '\r';
  // The initialising codes must come first, since a printer reset such as ESC E in sets 14 and 15
  // would undo settings sent before it.
  s += pc.initilz;
  // The off code is sent when wide print isn't wanted, so the result doesn't depend on the mode
  // the printer was left in.
  s += wide ? pc.strtwid : pc.stopwid;
  // Only two pitches are chosen between here; setpc12 takes no part.
  s += Compressed(charSpacing) ? pc.setpcxx : pc.setpc10;
  s += six ? pc.set6lpi : pc.set8lpi;
  st.formFeed = true;
  // The page length argument has to follow this code directly, so nothing may be added between
  // here and the switch.
  s += pc.setpgln;
  int inchLines = six ? 6 : 8;
  switch (pc.pglnarg) {
    case kPgNone:
      // The length can't be set on such a printer, so form feeds are used only for an 11 inch
      // page: 66 lines at six to the inch or 88 at eight. A length of 60 at six gives false.
      st.formFeed = (six && p == 66) || (!six && p == 88);
      break;
    case kPgByte:
      // The length goes out as one raw byte, 66 as 42h. PaperLengthLimit gives 127 for this kind,
      // which fits; a value above 255 would lose its high bits.
      s += static_cast<char>(static_cast<uint8_t>(p));
      break;
    case kPgTwoDigits:
    case kPgTwoDigitsP:
    case kPgTwoDigitsCapP:
      // The cut to 99 keeps the argument at two digits and also carries over to st.paperLength
      // below.
      if (p > 99) p = 99;
      s += Digits(p, 2);
      if (pc.pglnarg == kPgTwoDigitsP) s += 'p';
      if (pc.pglnarg == kPgTwoDigitsCapP) s += 'P';
      break;
    case kPgLines6ths:
      // Gives the page height in 48ths of an inch whatever the spacing: 66 lines at six and 88 at
      // eight both give "528$".
      s += Digits(six ? p * 8 : p * 6, 3);
      s += '$';
      break;
    case kPgInches:
      // The count is always in lines of a sixth of an inch: 88 lines at eight to the inch are sent
      // as 66. The division rounds down, so 90 gives 67.
      s += Digits(six ? p : p * 6 / 8, 2);
      break;
    default:
      break;
  }
  // For this kind the page is taken as one inch shorter than the length sent: 66 lines at six to
  // the inch send "66P" but return 60, and 88 at eight return 80.
  if (pc.pglnarg == kPgTwoDigitsCapP) st.paperLength = p - inchLines;
  else st.paperLength = p;
  std::string on, off;
  // Ends with underline and bold off, so that the first line starts plain; the bold code is the
  // one for the chosen spacing.
  RunBoldCodes(pc, charSpacing, on, off);
  s += pc.stopund;
  s += off;
  return st;
}

// 0 means no limit, not a limit of zero; ClampPaperLength tests for that. Every kind other than
// kPgNone and kPgByte gets 99, the most that two digits hold.
int PaperLengthLimit(const PrinterControl& pc) {
  if (pc.pglnarg == kPgNone) return 0;
  return pc.pglnarg == kPgByte ? 127 : 99;
}

std::string PaperLengthHint(const PrinterControl& pc) {
  switch (PaperLengthLimit(pc)) {
    case 127: return "(1 - 127)";
    // The trailing space makes both hints nine characters long, so either covers the other on the
    // screen.
    case 99: return "(1 - 99) ";
    default: return {};
  }
}

// Reads a typed length with spaces allowed around it and a sign before it. Empty text, other
// characters, a minus sign or a value below 1 give 66; so "+70" gives 70 while "12a" and "0" give
// 66. A value above the limit is cut to it: "200" becomes 127 for kPgByte but stays 200 for
// kPgNone.
int ClampPaperLength(const PrinterControl& pc, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  long v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    // Digits stop counting once v reaches 100000, so it can't pass 999999 and fits an int however
    // long the text is. Later digits are still read, so that the end test below holds.
    if (v < 100000) v = v * 10 + (text[i] - '0');
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // i short of the end means that something other than digits and trailing spaces was typed.
  if (!any || i != text.size() || neg || v < 1) return 66;
  int limit = PaperLengthLimit(pc);
  if (limit && v > limit) return limit;
  return static_cast<int>(v);
}
