// The writers of the command-line export formats: each turns the field list
// and then one record after another into bytes appended to an output
// buffer, which the caller writes out as it grows. A writer keeps no file
// and no handle; one writer serves one export.
#pragma once
#include <string>
#include <vector>

#include "exchange/batchvalue.h"

class BatchWriter {
 public:
  virtual ~BatchWriter() = default;
  // names: the exported fields in order (UTF-8).
  virtual void Begin(const std::vector<std::string>& names, std::string& out) = 0;
  // One record: a value per name of Begin, in the same order.
  virtual void Record(const std::vector<BatchValue>& values, std::string& out) = 0;
  virtual void End(std::string& out) = 0;
};
