// RFC 4180 rows from the character reader.
#include "exchange/csvread.h"

namespace {

constexpr uint8_t kLineBreak = 17;

bool AtDataEnd(ImportChars& in) { return in.AtEnd() || in.Current() == kEndOfData; }

// After a CR, the LF of a CR LF pair.
void SkipLineFeed(ImportChars& in) {
  if (!AtDataEnd(in) && in.Current() == '\n') in.Advance();
}

}  // namespace

// State is fresh for each row, and a field is pushed only at a comma or when the row finishes.
bool ReadCsvRow(ImportChars& in, std::vector<std::string>& row) {
  row.clear();
  while (!AtDataEnd(in) && (in.Current() == '\r' || in.Current() == '\n')) in.Advance();
  if (AtDataEnd(in)) return false;
  std::string field;
  bool quoted = false;  // inside a quoted part
  for (;;) {
    if (AtDataEnd(in)) break;
    uint8_t c = in.Current();
    if (quoted) {
      in.Advance();
      if (c == '"') {
        if (!AtDataEnd(in) && in.Current() == '"') {
          field += '"';
          in.Advance();
        } else {
          quoted = false;
        }
      } else if (c == '\r' || c == '\n') {
        if (c == '\r') SkipLineFeed(in);
        field += static_cast<char>(kLineBreak);
      } else {
        field += static_cast<char>(c);
      }
      continue;
    }
    if (c == ',') {
      in.Advance();
      row.push_back(std::move(field));
      field.clear();
      continue;
    }
    if (c == '\r' || c == '\n') {
      in.Advance();
      if (c == '\r') SkipLineFeed(in);
      break;
    }
    in.Advance();
    // A quote opens a quoted part only while the field is still empty, so ab"c keeps its quote.
    // After "ab" the field has text, and a further quote is ordinary.
    if (c == '"' && field.empty()) quoted = true;
    else field += static_cast<char>(c);
  }
  // The last field has no comma to push it, so it is added here even when empty: the row "a,"
  // gives a and an empty field.
  row.push_back(std::move(field));
  return true;
}
