// The writers of the foreign export formats.
#include "exchange/exportwrite.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "storage/dbsubs.h"
#include "values/num.h"

namespace {

// Turns fields and values into the bytes of six foreign formats and hands them to an ExportSink
// strictly in order. A caller writes the header, then the records, then the trailer. Nothing goes
// back to patch earlier bytes, so the record count and record length must be known when the header
// is written. The dBASE headers and records have to agree on field count and widths, because a
// reader finds each cell by its position. No state is kept between calls.
constexpr int kLinePiece = 254;  // longest piece of a value of lines
constexpr size_t kMergeLine = 251;
constexpr const char* kCrLf = "\r\n";

std::string Replace(std::string_view s, char from, char to) {
  std::string out(s);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

// The lines of a value in pieces of at most 254 bytes, each changed by map.
template <class Map>
void WritePieces(const std::vector<std::string>& lines, ExportSink& out, Map map) {
  // Each line is cut on its own, so 600 bytes go out as 254, 254 and 92. An empty line writes
  // nothing, and no separator is put between lines.
  for (const std::string& l : lines)
    for (size_t at = 0; at < l.size(); at += kLinePiece)
      out.Write(map(std::string_view(l).substr(at, kLinePiece)));
}

// Low byte first: 513 (0x0201) becomes the bytes 01 02. Le32 builds on this by writing the low
// half before the high half.
std::string Le16(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Padded(std::string s, size_t n, char pad) {
  s.resize(n, pad);
  return s;
}

// Field length in a dBASE descriptor and record.
int DbaseLength(ExchangeFormat format, const ExportField& f) {
  return format == ExchangeFormat::kDbase3 && f.IsDate() ? 8 : f.width;
}

// The number test comes first. A date gets its own type only in dBASE III; in dBASE II it is
// declared as text and keeps its own width.
char DbaseType(ExchangeFormat format, const ExportField& f) {
  if (f.IsNumber()) return 'N';
  if (format == ExchangeFormat::kDbase3 && f.IsDate()) return 'D';
  return 'C';
}

// --- the text formats ---------------------------------------------------

void QuotedValue(const std::vector<std::string>& lines, ExportSink& out) {
  out.Write("\"");
  // A double quote inside the value would end the string early for a reader, so it becomes an
  // apostrophe. The length stays the same.
  WritePieces(lines, out, [](std::string_view p) { return Replace(p, '"', '\''); });
  out.Write("\"");
}

void AsciiRecord(const std::vector<ExportField>& fields,
                 const std::vector<std::vector<std::string>>& values, ExportSink& out) {
  for (size_t i = 0; i < fields.size() && !out.Cancelled(); ++i) {
    if (i > 0) out.Write(",");
    // Numbers go out bare and text in quotes. An empty number leaves nothing between its commas:
    // Ann, an empty number and Lee give "Ann",,"Lee".
    if (fields[i].IsNumber()) {
      if (!values[i].empty()) out.Write(values[i][0]);
    } else {
      QuotedValue(values[i], out);
    }
  }
  out.Write(kCrLf);
}

void TabwrightRecord(const std::vector<ExportField>& fields,
                     const std::vector<std::vector<std::string>>& values, ExportSink& out) {
  for (size_t i = 0; i < fields.size() && !out.Cancelled(); ++i) {
    if (i > 0) out.Write("\t");
    // Tab is the field separator here and values are not quoted, so a tab inside a value has to be
    // replaced or it would shift the fields after it.
    WritePieces(values[i], out, [](std::string_view p) { return Replace(p, '\t', '\x10'); });
  }
  out.Write("\r");
}

void MergeRecord(const std::vector<ExportField>& fields,
                 const std::vector<std::vector<std::string>>& values, ExportSink& out) {
  std::string buf;
  auto add = [&](const std::string& unit) {
    // A unit is never split. With 240 bytes gathered, a unit of 12 would make 252, so the line is
    // first closed with & and a line break. At most 251 bytes plus those three make 254. A single
    // unit longer than 251 gets a line of its own.
    if (!buf.empty() && buf.size() + unit.size() > kMergeLine) {
      buf += "&\r\n";
      out.Write(buf);
      buf.clear();
    }
    buf += unit;
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& lines = values[i];
    for (size_t j = 0; j < lines.size(); ++j) {
      // The backslash ends a value, so one inside the text becomes a slash. Only the last line of
      // a value gets the end mark; an empty value is the mark alone.
      std::string unit = Replace(lines[j], '\\', '/');
      if (j + 1 == lines.size()) unit += '\\';
      add(unit);
    }
    if (lines.empty()) add("\\");
    if (out.Cancelled()) return;
  }
  add("\\");
  buf += kCrLf;
  out.Write(buf);
}

void DifItem(ExportSink& out, std::string_view name, std::string_view numbers) {
  out.Write(std::string(name) + kCrLf + std::string(numbers) + kCrLf + "\"\"" + kCrLf);
}

void DifRecord(const std::vector<ExportField>& fields,
               const std::vector<std::vector<std::string>>& values, ExportSink& out) {
  // Each record opens with its own BOT mark. A number 42 then follows as 0,42 and V, while text
  // follows as 1,0 and the quoted value on the next line.
  out.Write("-1,0\r\nBOT\r\n");
  for (size_t i = 0; i < fields.size() && !out.Cancelled(); ++i) {
    // An empty number is written as an empty string: "0," with no number
    // reads as 0 in some readers and ends the table in others.
    if (fields[i].IsNumber() && !values[i].empty()) {
      out.Write("0," + values[i][0] + "\r\nV\r\n");
    } else {
      out.Write("1,0\r\n");
      QuotedValue(values[i], out);
      out.Write(kCrLf);
    }
  }
}

// --- dBASE ---------------------------------------------------------------

void Dbase2Header(const std::vector<ExportField>& fields, const ExportHeaderInfo& info,
                  ExportSink& out) {
  const size_t n = ExportedFieldCount(ExchangeFormat::kDbase2, fields.size());
  // The count starts at 1 for the blank that DbaseRecord writes before the first cell. Widths 10
  // and 5 give a record length of 16.
  uint32_t length = 1;
  for (size_t i = 0; i < n; ++i) length += fields[i].width;
  std::string h;
  h += '\x02';
  h += Le16(std::min<uint32_t>(info.records, 65535));
  h += static_cast<char>(info.month);
  h += static_cast<char>(info.day);
  h += static_cast<char>(std::clamp(info.year - 1900, 0, 255));
  h += Le16(length);
  out.Write(h);
  for (size_t i = 0; i < n; ++i) {
    const ExportField& f = fields[i];
    std::string d = Padded(Dbase2Name(f.name), 11, '\0');
    d += DbaseType(ExchangeFormat::kDbase2, f);
    d += static_cast<char>(f.width);
    d += std::string(2, '\0');
    d += static_cast<char>(f.IsNumber() ? f.decimals : 0);
    out.Write(d);
  }
  out.Write("\r");
  // Unused slots are filled with 16 zero bytes each, the size of one descriptor, so the header has
  // the same length for any number of fields and the records start at a fixed offset.
  for (size_t i = n; i < static_cast<size_t>(kDbase2Slots); ++i) out.Write(std::string(16, '\0'));
}

void Dbase3Header(const std::vector<ExportField>& fields, const ExportHeaderInfo& info,
                  ExportSink& out) {
  const size_t n = ExportedFieldCount(ExchangeFormat::kDbase3, fields.size());
  uint32_t length = 1;
  for (size_t i = 0; i < n; ++i) length += DbaseLength(ExchangeFormat::kDbase3, fields[i]);
  std::string h;
  h += '\x03';
  h += static_cast<char>(std::clamp(info.year - 1900, 0, 255));
  h += static_cast<char>(info.month);
  h += static_cast<char>(info.day);
  h += Le32(std::min<uint32_t>(info.records, 2147483647u));
  // The header size is the 32-byte block, 32 bytes for each descriptor and the two bytes written
  // after them. Three fields give 96 + 34 = 130.
  h += Le16(static_cast<uint32_t>(32 * n + 34));
  h += Le16(length);
  h += std::string(20, '\0');
  out.Write(h);
  for (size_t i = 0; i < n; ++i) {
    const ExportField& f = fields[i];
    char type = DbaseType(ExchangeFormat::kDbase3, f);
    std::string d = Padded(Dbase3Name(f.name), 11, '\0');
    d += type;
    d += std::string(4, '\0');
    d += static_cast<char>(DbaseLength(ExchangeFormat::kDbase3, f));
    d += static_cast<char>(type == 'N' ? f.decimals : 0);
    d += std::string(14, '\0');
    out.Write(d);
  }
  out.Write("\r0");
}

// The eight digits of a stored date; blanks when empty or unreadable.
std::string DbaseDate(const std::vector<std::string>& lines) {
  int y = 0, m = 0, d = 0;
  std::string text = JoinLines(lines);
  if (text.empty() || !ParseDate(text, y, m, d) || y <= 0 || y > 9999 || m < 1 || d < 1)
    return std::string(8, ' ');
  // YYYYMMDD, each part with its leading zeros.
  std::string out(8, '0');
  auto put = [&](size_t at, size_t width, int v) {
    // Digits are filled from the right, and the loop runs for the full width even when v has
    // reached 0, which gives the leading zeros: month 3 becomes 03 and year 987 becomes 0987.
    for (size_t i = at + width; i > at; v /= 10) out[--i] = static_cast<char>('0' + v % 10);
  };
  put(0, 4, y);
  put(4, 2, std::min(m, 99));
  put(6, 2, std::min(d, 99));
  return out;
}

void DbaseRecord(ExchangeFormat format, const std::vector<ExportField>& fields,
                 const std::vector<std::vector<std::string>>& values, ExportSink& out) {
  const size_t n = ExportedFieldCount(format, fields.size());
  out.Write(" ");
  for (size_t i = 0; i < n && !out.Cancelled(); ++i) {
    const ExportField& f = fields[i];
    const size_t len = static_cast<size_t>(DbaseLength(format, f));
    std::string cell;
    if (f.IsNumber()) {
      // Cutting to the width first keeps len - cell.size() from wrapping below zero. The number is
      // then aligned right: 42 in a width of 6 gets four blanks before it.
      cell = values[i].empty() ? std::string() : values[i][0].substr(0, len);
      cell.insert(0, len - cell.size(), ' ');
    } else if (format == ExchangeFormat::kDbase3 && f.IsDate()) {
      cell = DbaseDate(values[i]);
    } else if (f.IsTime()) {
      cell.assign(len, ' ');
    } else {
      // The joined value, cut to the width; a long value of lines is read
      // only as far as the width reaches.
      for (const std::string& l : values[i]) {
        cell += l.substr(0, len - cell.size());
        if (cell.size() >= len) break;
      }
      cell.resize(len, ' ');
    }
    out.Write(cell);
  }
}

}  // namespace

// Header and record writers both take their limit from here, so descriptors and cells cover the
// same fields. Fields past a dBASE limit are left out of both; the other formats take them all.
size_t ExportedFieldCount(ExchangeFormat format, size_t entries) {
  switch (format) {
    case ExchangeFormat::kDbase2: return std::min<size_t>(entries, kDbase2Slots);
    case ExchangeFormat::kDbase3: return std::min<size_t>(entries, kDbaseMaxFields);
    default: return entries;
  }
}

// Ten bytes at most leave room for a zero byte when the header pads the name to 11. Letter case is
// kept: "Unit price" becomes "Unit:price".
std::string Dbase2Name(std::string_view name) {
  std::string s(name.substr(0, 10));
  for (char& c : s) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) c = ':';
  }
  return s;
}

std::string Dbase3Name(std::string_view name) {
  std::string s(name);
  s += '\x01';
  CollateText(s);
  // The extra byte is there only for the CollateText call, and the last byte of the result is
  // dropped again before the length limit and the character rules apply.
  if (!s.empty()) s.pop_back();
  if (s.size() > 11) s.resize(11);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!ok) c = '_';
  }
  return s;
}

void WriteExportHeader(ExchangeFormat format, const std::vector<ExportField>& fields,
                       const ExportHeaderInfo& info, ExportSink& out) {
  switch (format) {
    case ExchangeFormat::kDbase2: Dbase2Header(fields, info, out); break;
    case ExchangeFormat::kDbase3: Dbase3Header(fields, info, out); break;
    case ExchangeFormat::kDif:
      DifItem(out, "TABLE", "0,1");
      DifItem(out, "VECTORS", "0," + std::to_string(fields.size()));
      DifItem(out, "TUPLES", "0," + std::to_string(info.records));
      DifItem(out, "DATA", "0,0");
      break;
    default: break;
  }
}

// The two vectors run in parallel: values needs an entry for each field, with an empty list of
// lines for an empty value.
void WriteExportRecord(ExchangeFormat format, const std::vector<ExportField>& fields,
                       const std::vector<std::vector<std::string>>& values, ExportSink& out) {
  switch (format) {
    case ExchangeFormat::kAscii: AsciiRecord(fields, values, out); break;
    case ExchangeFormat::kTabwright: TabwrightRecord(fields, values, out); break;
    case ExchangeFormat::kMerge: MergeRecord(fields, values, out); break;
    case ExchangeFormat::kDif: DifRecord(fields, values, out); break;
    case ExchangeFormat::kDbase2:
    case ExchangeFormat::kDbase3: DbaseRecord(format, fields, values, out); break;
    case ExchangeFormat::kCorvella: break;
  }
}

void WriteExportTrailer(ExchangeFormat format, ExportSink& out) {
  if (format == ExchangeFormat::kDbase2 || format == ExchangeFormat::kDbase3) out.Write("\x1a");
  if (format == ExchangeFormat::kDif) out.Write("-1,0\r\nEOD\r\n");
}

// Decides whether the run may convert to UTF-8. dBASE is excluded because a character can grow
// from one byte to several, which would break its fixed cell widths.
bool IsTextFormat(ExchangeFormat format) {
  return format == ExchangeFormat::kAscii || format == ExchangeFormat::kTabwright ||
         format == ExchangeFormat::kMerge || format == ExchangeFormat::kDif;
}

std::string ExportUtf8(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (char c : piece) {
    auto b = static_cast<uint8_t>(c);
    // Bytes below 0x80 pass unchanged, so separators, quotes and line ends survive. Each higher
    // byte is a whole character in code page 437, so a value cut at any byte still converts
    // correctly: 0x82 (é) becomes the two bytes C3 A9.
    if (b < 0x80) out += c;
    else cp437::AppendUtf8(out, cp437::ToUnicode(b));
  }
  return out;
}
