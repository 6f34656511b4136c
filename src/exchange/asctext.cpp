/*
 * Splits delimited text into records and fields, looking at one current character at a time and
 * passing what it keeps to the writer. The three readers share one shape: an outer loop per record
 * and an inner loop per field, with StartRecord and StartField closed by EndRecord and EndField.
 * Every pass begins with Advance, which drops the character that ended the record before, so the
 * first call needs a reader still standing before its first character.
 */
#include "exchange/asctext.h"

namespace {

bool LineEnd(uint8_t c) { return c == 13 || c == 10 || c == 12 || c == kEndOfData; }

bool Stopped(const ImportStop& stop) { return stop && stop(); }

}  // namespace

bool ReadAscii(ImportChars& in, ImportWriter& out, const ImportStop& stop) {
  for (;;) {
    if (Stopped(stop)) return false;
    in.Advance();
    while (in.Current() == ' ' || in.Current() == 9 || in.Current() == 10 || in.Current() == 12 ||
           in.Current() == 13)
      in.Advance();
    if (in.Current() == kEndOfData) return true;
    out.StartRecord();
    for (;;) {
      out.StartField();
      while (in.Current() == ' ' || in.Current() == 9) in.Advance();
      uint8_t q = in.Current();
      if (q == '"' || q == '\'') {
        in.Advance();
        // The second test ends a field whose quote is never closed; it keeps what was read so far.
        while (in.Current() != q && in.Current() != kEndOfData) {
          out.Add(in.Current());
          in.Advance();
        }
        while (in.Current() != ',' && !LineEnd(in.Current())) in.Advance();
      } else {
        while (in.Current() != ',' && !LineEnd(in.Current())) {
          out.Add(in.Current());
          in.Advance();
        }
      }
      out.EndField();
      // A comma right before a line end still opens one more, empty field.
      if (in.Current() != ',') break;
      in.Advance();
    }
    out.EndRecord();
    if (in.Current() == kEndOfData) return true;
  }
}

bool ReadMerge(ImportChars& in, ImportWriter& out, const ImportStop& stop) {
  for (;;) {
    if (Stopped(stop)) return false;
    in.Advance();
    while (in.Current() == 10 || in.Current() == 12 || in.Current() == 13) in.Advance();
    if (in.Current() == kEndOfData) return true;
    out.StartRecord();
    for (;;) {
      out.StartField();
      while (in.Current() != '\\' && !LineEnd(in.Current())) {
        if (in.Current() == '&') {
          in.Advance();
          if (LineEnd(in.Current())) {
            if (in.Current() == kEndOfData) break;
            in.Advance();
            while (in.Current() == 10 || in.Current() == 12) in.Advance();
          } else {
            out.Add('&');
          }
          // The character after "&" is looked at afresh, so "&&" before a line end keeps one "&"
          // and still joins the next line.
          continue;
        }
        out.Add(in.Current());
        in.Advance();
      }
      out.EndField();
      if (in.Current() != '\\') break;
      in.Advance();
    }
    out.EndRecord();
    if (in.Current() == kEndOfData) return true;
  }
}

bool ReadTabwright(ImportChars& in, ImportWriter& out, const ImportStop& stop) {
  for (;;) {
    if (Stopped(stop)) return false;
    in.Advance();
    // Tabs are not skipped here: a leading tab means an empty first field.
    while (in.Current() == 10 || in.Current() == 12 || in.Current() == 13 || in.Current() == ' ')
      in.Advance();
    if (in.Current() == kEndOfData) return true;
    out.StartRecord();
    for (;;) {
      out.StartField();
      while (in.Current() != 9 && !LineEnd(in.Current())) {
        out.Add(in.Current() == 11 ? 17 : in.Current());
        in.Advance();
      }
      out.EndField();
      if (in.Current() != 9) break;
      in.Advance();
    }
    out.EndRecord();
    if (in.Current() == kEndOfData) return true;
  }
}
