// JSON: one array holding one object per record, the field names as keys
// in layout order; numbers as JSON numbers, dates (YYYY-MM-DD) and times
// (HH:MM:SS) and texts as strings, an empty value as null. UTF-8; control
// characters escaped.
#pragma once
#include "exchange/batchwriter.h"

class BatchJsonWriter : public BatchWriter {
 public:
  void Begin(const std::vector<std::string>& names, std::string& out) override;
  void Record(const std::vector<BatchValue>& values, std::string& out) override;
  void End(std::string& out) override;

 private:
  std::vector<std::string> keys_;  // the names, quoted
  bool first_ = true;
};

// A JSON string literal of UTF-8 text.
void AppendJsonString(std::string& out, const std::string& text);
