// The seven exchange formats of import and export: their codes as stored in
// the layout's import (3) and export (2) settings, the texts of the format
// menu (23), the names shown in the settings lists and in the "Not a valid"
// message, and the default extensions, which differ for this system's own
// files (".db" when read, ".crv" when written).
//
// Every call is pure; the returned views point into static tables and stay
// valid for the life of the program.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

enum class ExchangeFormat : uint8_t {
  kCorvella = 0,
  kAscii = 1,
  kDbase2 = 2,
  kDif = 3,
  kMerge = 4,
  kDbase3 = 5,
  kTabwright = 6,
};

constexpr int kExchangeFormats = 7;

// The format with stored code `code`, or nothing for a code outside 0..6
// (a damaged or foreign settings group).
std::optional<ExchangeFormat> ExchangeFormatFromCode(uint8_t code);

// The text of the format's item in menu 23 ("dBASE III/IV").
std::string_view ExchangeMenuText(ExchangeFormat f);

// The format's name in the settings list, 11 characters, blank-padded
// ("dBASEIII/IV").
std::string_view ExchangeListName(ExchangeFormat f);

// The name in "Not a valid ... file." (the list name without its padding).
std::string_view ExchangeMessageName(ExchangeFormat f);

// The default extension, with its dot: for reading (import) or writing
// (export); they differ only for kCorvella.
std::string_view ImportExtension(ExchangeFormat f);
std::string_view ExportExtension(ExchangeFormat f);
