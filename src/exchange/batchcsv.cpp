// RFC 4180 rows.
#include "exchange/batchcsv.h"

void AppendCsvField(std::string& out, const std::string& text) {
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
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
