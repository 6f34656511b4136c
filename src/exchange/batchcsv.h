// Comma-separated values as RFC 4180 has them: UTF-8, a header row of the
// field names, records separated by CRLF, a field quoted when it holds a
// comma, a quote, CR or LF (quotes doubled inside), or begins or ends with
// a blank. Numbers, dates and times are written in the forms of
// exchange/batchvalue.h; an empty value is an empty field.
#pragma once
#include "exchange/batchwriter.h"

class BatchCsvWriter : public BatchWriter {
 public:
  void Begin(const std::vector<std::string>& names, std::string& out) override;
  void Record(const std::vector<BatchValue>& values, std::string& out) override;
  void End(std::string& out) override {}
};

// One field of a row, quoted when it needs to be.
void AppendCsvField(std::string& out, const std::string& text);
