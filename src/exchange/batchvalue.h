// Stored values as the command-line formats write them: UTF-8 text, numbers
// as plain decimal numbers, dates as ISO 8601 (YYYY-MM-DD), times as
// HH:MM:SS. Pure functions; results are copies.
#pragma once
#include <string>
#include <string_view>

enum class BatchKind {
  Empty,   // no value
  Text,    // text, or a stored value its type cannot read (kept as typed)
  Number,  // text is a number: -?digits(.digits)?
  Date,    // text is YYYY-MM-DD
  Time,    // text is HH:MM:SS
};

struct BatchValue {
  BatchKind kind = BatchKind::Empty;
  std::string text;  // UTF-8
};

// Code page 437 text as UTF-8; the typed line break (17) becomes "\n".
std::string TextToUtf8(std::string_view cp);

// The value of a field of the given type from its stored text (lines
// already joined).
BatchValue ConvertValue(int fieldType, std::string_view stored);

// A number text as NormalizeNumber leaves it ("-.5", "12.", "007") in the
// plain form "-0.5", "12", "7"; empty when it is not a number.
std::string PlainNumber(std::string_view text);
