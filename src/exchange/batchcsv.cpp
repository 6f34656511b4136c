// RFC 4180 rows.
#include "exchange/batchcsv.h"

namespace {

// Whether the field must be quoted: a comma, quote, CR or LF in it, or a
// blank at either end (one pass).
bool NeedsQuotes(const std::string& text) {
  if (text.empty()) return false;
  if (text.front() == ' ' || text.back() == ' ') return true;
  for (char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

void AppendCsvField(std::string& out, const std::string& text) {
  bool quote = NeedsQuotes(text);
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void BatchCsvWriter::Begin(const std::vector<std::string>& names, std::string& out) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ',';
    AppendCsvField(out, names[i]);
  }
  out += "\r\n";
}

void BatchCsvWriter::Record(const std::vector<BatchValue>& values, std::string& out) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    AppendCsvField(out, values[i].text);
  }
  out += "\r\n";
}
