// The writers of the six foreign export formats: ASCII, Tabwright, Merge,
// DIF, dBASE II and dBASE III/IV. Each gives its bytes to a sink in pieces of
// at most 255 bytes; the sink writes them to the destination.
//
// Pure except for the sink; values are the lines ExportValue gives.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exportfields.h"
#include "exchange/formats.h"

// Where a writer's pieces go. Once the sink is cancelled the writers stop
// early; the sink itself ignores what comes after.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual void Write(std::string_view piece) = 0;
  virtual bool Cancelled() const { return false; }
};

// dBASE II header slots, and the most fields a dBASE record carries. A
// dBASE II file of more fields carries the first 32 in header and records; a
// dBASE III/IV file of more than 255 the first 255.
constexpr int kDbase2Slots = 32;
constexpr int kDbaseMaxFields = 255;

// What the headers tell besides the fields: the records to come (the file's
// record count or the found count) and today's date.
struct ExportHeaderInfo {
  uint32_t records = 0;
  int year = 1990, month = 1, day = 1;
};

// The fields a format's records carry (the dBASE limits above; all others).
size_t ExportedFieldCount(ExchangeFormat format, size_t entries);

// Descriptor names: dBASE II ("Unit:price", at most 10 characters) and
// dBASE III/IV ("UNIT_PRICE", through the collation, at most 11).
std::string Dbase2Name(std::string_view name);
std::string Dbase3Name(std::string_view name);

// The header: dBASE II and III/IV, DIF; nothing for the others.
void WriteExportHeader(ExchangeFormat format, const std::vector<ExportField>& fields,
                       const ExportHeaderInfo& info, ExportSink& out);
// One record: values[i] holds the lines of fields[i].
void WriteExportRecord(ExchangeFormat format, const std::vector<ExportField>& fields,
                       const std::vector<std::vector<std::string>>& values, ExportSink& out);
// The end after the last record: the byte 26 for dBASE, "-1,0" and "EOD" for
// DIF; nothing for the others.
void WriteExportTrailer(ExchangeFormat format, ExportSink& out);

// Whether the format is text that CORVELLA_EXPORT_UTF8=1 writes as UTF-8
// (ASCII, Tabwright, Merge, DIF).
bool IsTextFormat(ExchangeFormat format);
// A piece in the code page turned into UTF-8 (control characters kept).
std::string ExportUtf8(std::string_view piece);
