/*
 * Holds the menu texts, list and message names and default extensions of the exchange formats in
 * one constant table, which the text calls read through Row with the format's number as the index.
 */
#include "exchange/formats.h"

namespace {
struct FormatRow {
  std::string_view menu;
  std::string_view list;
  std::string_view message;
  std::string_view importExt;
  std::string_view exportExt;
};

// Indexed by the stored code.
constexpr FormatRow kRows[kExchangeFormats] = {
    {"Corvella", "Corvella   ", "Corvella", ".db", ".crv"},
    {"ASCII", "ASCII      ", "ASCII", ".asc", ".asc"},
    {"dBASE II", "dBASE II   ", "dBASE II", ".dbf", ".dbf"},
    {"DIF", "DIF        ", "DIF", ".dif", ".dif"},
    {"Merge", "Merge      ", "Merge", ".mrg", ".mrg"},
    {"dBASE III/IV", "dBASEIII/IV", "dBASEIII/IV", ".dbf", ".dbf"},
    {"Tabwright", "Tabwright  ", "Tabwright", ".txt", ".txt"},
};

// There is no range check: f has to be a real enumerator. ExchangeFormatFromCode gives that for a
// stored byte.
const FormatRow& Row(ExchangeFormat f) { return kRows[static_cast<uint8_t>(f)]; }
}  // namespace

std::optional<ExchangeFormat> ExchangeFormatFromCode(uint8_t code) {
  // code is unsigned, so one comparison covers the range: 6 gives kTabwright, 7 gives nothing.
  if (code >= kExchangeFormats) return std::nullopt;
  return static_cast<ExchangeFormat>(code);
}

std::string_view ExchangeMenuText(ExchangeFormat f) { return Row(f).menu; }
std::string_view ExchangeListName(ExchangeFormat f) { return Row(f).list; }
std::string_view ExchangeMessageName(ExchangeFormat f) { return Row(f).message; }
std::string_view ImportExtension(ExchangeFormat f) { return Row(f).importExt; }
std::string_view ExportExtension(ExchangeFormat f) { return Row(f).exportExt; }
