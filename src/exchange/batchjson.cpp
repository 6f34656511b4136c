// JSON records.
#include "exchange/batchjson.h"

#include <cstdio>

// Writes records as one JSON array, appended piece by piece to the caller's string. Begin opens
// the array and prepares the quoted keys, Record adds one object, and End closes the array, so
// they must be called in that order. first_ carries over between the calls to place the commas.
void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Cast because char may be signed, and UTF-8 bytes from 0x80 up would then count as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void BatchJsonWriter::Begin(const std::vector<std::string>& names, std::string& out) {
  keys_.clear();
  for (const std::string& n : names) {
    std::string k;
    AppendJsonString(k, n);
    keys_.push_back(k + ": ");
  }
  first_ = true;
  out += '[';
}

void BatchJsonWriter::Record(const std::vector<BatchValue>& values, std::string& out) {
  out += first_ ? "\n{" : ",\n{";
  first_ = false;
  for (size_t i = 0; i < values.size() && i < keys_.size(); ++i) {
    if (i > 0) out += ", ";
    out += keys_[i];
    const BatchValue& v = values[i];
    if (v.kind == BatchKind::Empty) out += "null";
    else if (v.kind == BatchKind::Number) out += v.text;
    else AppendJsonString(out, v.text);
  }
  out += '}';
}

// With no records the result is [] on one line.
void BatchJsonWriter::End(std::string& out) { out += first_ ? "]\n" : "\n]\n"; }
