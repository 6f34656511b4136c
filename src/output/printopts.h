// The print options of a layout: nine values in the layout's settings group
// (4)(5)(layout ID)(2), each a byte string under its own key, read with
// their defaults and written one at a time.
//
// Stored forms: (1) destination, at most 14 characters ("LPT1:"); (5) one
// byte, the printer model id (1); (7) one byte, character spacing 0 Wide,
// 1 Wide compressed, 2 Normal, 3 Compressed (2); (8) one byte, line spacing
// 0 six, 1 eight lines per inch (0); (6) paper length, at most three digits
// ("66"); (9) one byte, pause between pages 1 Yes, 0 No (0); (11) number of
// labels, one digit ("1"); (12) label width, at most two digits (empty);
// (13) one byte, Divide Body 1 Yes, 0 No (0).
//
// Every routine works on the open database db; results are copies.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/hbam.h"

namespace printopt {
constexpr uint8_t kDestination = 1;
constexpr uint8_t kModel = 5;
constexpr uint8_t kPaperLength = 6;
constexpr uint8_t kCharSpacing = 7;
constexpr uint8_t kLineSpacing = 8;
constexpr uint8_t kPause = 9;
constexpr uint8_t kLabels = 11;
constexpr uint8_t kLabelWidth = 12;
constexpr uint8_t kDivideBody = 13;
}  // namespace printopt

constexpr int kMaxDestination = 14;

struct PrintOptions {
  std::string destination = "LPT1:";
  int model = 1;        // as stored (0..255); printing reads above 63 as 1
  int charSpacing = 2;  // CharSpacing
  int lineSpacing = 0;  // LineSpacing
  std::string paperLength = "66";
  bool pause = false;
  std::string labels = "1";
  std::string labelWidth;
  bool divideBody = false;

  // Interpretation at print time.
  int PaperLength() const;   // the signed decimal value (0 when none)
  int LabelsAcross() const;  // 1..9, else 1
  int LabelWidth() const;    // the digits' value, 0 when empty
};

// The options of the layout; with createMissing every missing value is
// written with its default (the settings group made when missing). A value
// of the wrong length reads as the default.
PrintOptions ReadPrintOptions(Handle db, std::string_view layoutId, bool createMissing);
// Writes one option's stored bytes (the settings group made when missing).
void WritePrintOption(Handle db, std::string_view layoutId, uint8_t key, std::string_view value);
// Writes every option.
void WritePrintOptions(Handle db, std::string_view layoutId, const PrintOptions& o);
