/*
 * Reads a DIF header and turns the value pairs after it into records, one field per pair. The only
 * state between reads is the character reader's position: a line or number read first steps off
 * the character that ended the one before, and stops on its own terminator without consuming it.
 * ReadDifHeader leaves the source on such a terminator, so ReadDifData can go on with a DifLines
 * of its own, but only right after the header has succeeded.
 */
#include "exchange/difread.h"

#include <cstdint>

namespace {

struct Pair {
  int type = 0;
  std::string numeric;
  std::string text;
};

bool Terminator(uint8_t c) { return c == 13 || c == 10 || c == kEndOfData; }

class DifLines {
 public:
  explicit DifLines(ImportChars& in) : in_(in) {}

  // Moves off the character that ended the last read (a CR and the LF after
  // it count as one line end).
  void Step() {
    uint8_t was = in_.Current();
    in_.Advance();
    if (was == 13 && in_.Current() == 10) in_.Advance();
  }

  std::string TextLine() {
    Step();
    std::string s;
    while (!Terminator(in_.Current())) {
      // Characters past 255 are still consumed, so that the next read starts on the next line.
      if (s.size() < 255) s.push_back(static_cast<char>(in_.Current()));
      in_.Advance();
    }
    size_t a = s.find_first_not_of(' ');
    s.erase(0, a == std::string::npos ? s.size() : a);
    if (!s.empty() && s[0] == '"') {
      s.erase(0, 1);
      size_t q = s.rfind('"');
      if (q != std::string::npos) s.erase(q);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  int Number() {
    Step();
    bool negative = false;
    uint16_t v = 0;
    // Stopping at the comma lets the next read step over it: in 0,1.5 the type is 0, and the
    // TextLine in ValuePair then gets 1.5 as text, decimals included.
    while (!Terminator(in_.Current()) && in_.Current() != ',') {
      uint8_t c = in_.Current();
      if (c == '-') negative = true;
      else if (c >= '0' && c <= '9') v = static_cast<uint16_t>(v * 10 + (c - '0'));
      in_.Advance();
    }
    int16_t n = static_cast<int16_t>(negative ? static_cast<uint16_t>(-v) : v);
    return n;
  }

  Pair ValuePair() {
    Pair p;
    p.type = Number();
    p.numeric = TextLine();
    p.text = TextLine();
    if (!p.numeric.empty()) p.numeric = NormaliseDifNumber(p.numeric);
    return p;
  }

  bool AtEnd() const { return in_.AtEnd(); }

 private:
  ImportChars& in_;
};

bool Marker(const Pair& p, const char* what) { return p.type == -1 && p.text == what; }

}  // namespace

std::string NormaliseDifNumber(std::string text) {
  size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mant = text.substr(0, e);
  // The point marks where the shifting starts and also stops the removal of trailing zeros: 15E2
  // becomes 15., then 1500., and keeps its zeros.
  if (mant.find('.') == std::string::npos) mant += '.';
  bool negative = false;
  long exp = 0;
  for (size_t i = e + 1; i < text.size(); ++i) {
    if (text[i] == '-') negative = true;
    else if (text[i] >= '0' && text[i] <= '9' && exp <= 1000) exp = exp * 10 + (text[i] - '0');
  }
  if (exp > 250) return "??????????";
  if (negative) exp = -exp;
  for (; exp > 0; --exp) {
    size_t p = mant.find('.');
    if (p + 1 == mant.size()) mant.insert(p, "0");
    else std::swap(mant[p], mant[p + 1]);
  }
  for (; exp < 0; ++exp) {
    size_t p = mant.find('.');
    if (p == 0) {
      mant.insert(0, "0");
      p = 1;
    }
    // There is no digit to move over the point, only a sign for instance: -.5E-1 gets a zero after
    // the point and becomes -.05.
    if (mant[p - 1] < '0' || mant[p - 1] > '9') mant.insert(p + 1, "0");
    else std::swap(mant[p - 1], mant[p]);
  }
  while (!mant.empty() && mant.back() == '0') mant.pop_back();
  return mant;
}

bool ReadDifHeader(ImportChars& in, int& tuples) {
  tuples = -1;
  // "TABLE", the line end, "0,1". Files written on this host end their
  // lines with a line feed alone; that is taken as well.
  auto expect = [&](std::string_view text) {
    for (char c : text) {
      in.Advance();
      if (in.Current() != static_cast<uint8_t>(c)) return false;
    }
    return true;
  };
  if (!expect("TABLE")) return false;
  in.Advance();
  if (in.Current() == 13) in.Advance();
  if (in.Current() != 10 || !expect("0,1")) return false;
  // The rest of the TABLE item: its line end and its string.
  in.Advance();
  while (!Terminator(in.Current())) in.Advance();
  DifLines lines(in);
  lines.TextLine();
  for (;;) {
    if (lines.AtEnd()) return false;
    std::string topic = lines.TextLine().substr(0, 12);
    // This number is read only to reach the comma; the next Number steps over it and gets the
    // value, 2 in 0,2.
    lines.Number();
    int value = lines.Number();
    lines.TextLine();
    if (topic == "TUPLES") tuples = value;
    if (topic == "DATA") return true;
  }
}

bool ReadDifData(ImportChars& in, int tuples, ImportWriter& out, const ImportStop& stop) {
  DifLines lines(in);
  Pair last = lines.ValuePair();
  if (tuples == 0) return true;
  for (;;) {
    if (stop && stop()) return false;
    if (Marker(last, "EOD") || lines.AtEnd()) return true;
    out.StartRecord();
    for (;;) {
      Pair p = lines.ValuePair();
      // The marker that closes a row may also open the next, so it is kept in last for the outer
      // loop. It is tested before AtEnd, so an EOD at the very end of the source still completes
      // its row.
      if (Marker(p, "BOT") || Marker(p, "EOD")) {
        last = p;
        break;
      }
      if (lines.AtEnd()) {
        // The data ended inside the row.
        out.DropRecord();
        return true;
      }
      out.StartField();
      const std::string& v = p.type == 0 ? p.numeric : p.type == 1 ? p.text : std::string();
      for (char c : v) out.Add(static_cast<uint8_t>(c));
      out.EndField();
    }
    out.EndRecord();
  }
}
