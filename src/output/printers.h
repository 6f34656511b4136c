// The printer models: one table of control sets (the byte strings that
// switch bold, underline, spacing and page length), the 64 model ids with
// their names and sets, the order of the Print screen's printer list, and
// the start-up string a print run sends first.
//
// Everything here is constant data and pure functions; results are copies.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Model ids run 0..63; an id above 63 reads as kOtherPrinter.
constexpr int kPrinterModels = 64;
constexpr int kOtherPrinter = 1;        // "Other (no control codes)", the default
constexpr int kVerbosePrinter = 61;     // "Verbose Codes Only (reserved)"
// Positions of the Print screen's printer list.
constexpr int kPrinterListSize = 62;

// Kinds of the page-length argument (pglnarg).
enum PageLengthKind : uint8_t {
  kPgNone = 0,         // nothing
  kPgByte = 1,         // one byte of value P
  kPgTwoDigits = 2,    // P (capped at 99) as two digits
  kPgTwoDigitsP = 3,   // as 2, then "p"
  kPgLines6ths = 6,    // P*8 (6 lpi) or P*6 (8 lpi) as three digits, then "$"
  kPgInches = 7,       // P (6 lpi) or P*6/8 (8 lpi) as two digits
  kPgTwoDigitsCapP = 8 // as 2, then "P"; the engine's P shrinks by one inch
};

// The control record of a model. Each code is at most 9 bytes; empty: the
// printer has no such code.
struct PrinterControl {
  std::string strtbld, stopbld;  // bold on / off
  std::string strcbld, stpcbld;  // bold on / off while printing compressed
  std::string strtund, stopund;  // underline on / off
  std::string set6lpi, set8lpi;  // 6 / 8 lines per inch
  std::string setpgln;           // page-length command; its argument follows
  uint8_t pglnarg = kPgNone;     // PageLengthKind
  std::string setpc10, setpc12, setpcxx;  // 10 cpi, 12 cpi (never sent), compressed
  std::string strtwid, stopwid;  // wide on / off
  std::string initilz;           // initialise
  std::string name;              // at most 39 characters
};

// Character spacing and line spacing as the print options store them.
enum CharSpacing : uint8_t { kWide = 0, kWideCompressed = 1, kNormalPitch = 2, kCompressed = 3 };
enum LineSpacing : uint8_t { kSixLpi = 0, kEightLpi = 1 };

// Position 1..62 of the printer list to the model id; any other position
// gives kOtherPrinter.
int PrinterModelAt(int position);
// The list position (1..62) of a model id; 0 for the ids the list does not
// offer (12 and 13).
int PrinterPositionOf(int id);
// The id as printing reads it: above 63 (or below 0) it is kOtherPrinter.
int NormalPrinterId(int id);
// The control record of the model (ids read through NormalPrinterId).
PrinterControl PrinterControlOf(int id);
// The model's name alone.
std::string PrinterName(int id);

// What a print run learns from the start-up.
struct PrinterStart {
  std::string codes;      // the start-up string (at most 90 bytes)
  bool formFeed = true;   // pages end with a form feed (else blank lines)
  int paperLength = 66;   // the paper length the engine paginates with
};
// The start-up string of a run (see the table of argument kinds above);
// paperLength is P as the options give it. Wide compressed and Compressed
// make the compressed bold codes the run's bold codes: the caller takes
// them from RunBoldCodes.
PrinterStart PrinterStartup(const PrinterControl& pc, int id, int charSpacing, int lineSpacing,
                            int paperLength);
// The bold codes a run uses: the compressed pair for Wide compressed and
// Compressed, else the plain pair.
void RunBoldCodes(const PrinterControl& pc, int charSpacing, std::string& on, std::string& off);

// Paper-length limits the Print screen keeps: 0 for no upper limit (kind
// 0), 127 for a single-byte argument, 99 for the rest.
int PaperLengthLimit(const PrinterControl& pc);
// The hint shown while typing the paper length: "(1 - 127)", "(1 - 99) " or
// empty.
std::string PaperLengthHint(const PrinterControl& pc);
// A typed or stored paper length kept within the model's limit: a text that
// is no number or below 1 becomes 66; above the limit, the limit.
int ClampPaperLength(const PrinterControl& pc, std::string_view text);
