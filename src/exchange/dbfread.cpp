/*
 * Checks a dBASE II or dBASE III/IV header and turns the live records behind it into text fields
 * for an ImportWriter. A header reader fills the field list and leaves the source at the first
 * record, where ReadDbaseRecords must take over with that same list. The descriptors' lengths
 * alone cut up a record, so both header readers refuse a file whose lengths do not add up to its
 * stated record length.
 */
#include "exchange/dbfread.h"

namespace {

uint8_t At(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }
int Word(const std::string& s, size_t i) { return At(s, i) | At(s, i + 1) << 8; }

bool NameValid(const std::string& d, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    uint8_t c = At(d, i);
    if (c != 0 && (c < '0' || c > 'z')) return false;
  }
  return true;
}

bool RecordLengthAgrees(int recordLength, const std::vector<DbfField>& fields) {
  long sum = 1;
  for (const DbfField& f : fields) sum += f.length;
  return sum == recordLength;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

bool ReadDbase2Header(ImportBytes& in, std::vector<DbfField>& fields) {
  fields.clear();
  std::string head;
  if (in.Take(8, head) != 8 || At(head, 0) != 2) return false;
  int recordLength = Word(head, 6);
  bool listEnded = false;
  // All 32 slots are read even after the list has ended, since the records start at a fixed place:
  // 8 + 32 * 16 + 1 = 521 bytes in.
  for (int i = 0; i < 32; ++i) {
    std::string d;
    if (in.Take(16, d) != 16) return false;
    if (listEnded) continue;
    if (At(d, 0) == 13) {
      listEnded = true;
      continue;
    }
    char type = d[11];
    if ((type != 'C' && type != 'L' && type != 'N') || !NameValid(d, 10)) return false;
    fields.push_back({type, At(d, 12)});
  }
  std::string mark;
  if (in.Take(1, mark) != 1) return false;
  return RecordLengthAgrees(recordLength, fields);
}

bool ReadDbase3Header(ImportBytes& in, std::vector<DbfField>& fields) {
  fields.clear();
  std::string head;
  if (in.Take(32, head) != 32) return false;
  uint8_t version = At(head, 0);
  if (version != 3 && version != 131 && version != 132) return false;
  int headerLength = Word(head, 8), recordLength = Word(head, 10);
  for (;;) {
    std::string first;
    if (in.Take(1, first) != 1) return false;
    if (At(first, 0) == 13) break;
    if (fields.size() == kDbfMaxFields) return false;
    std::string rest;
    if (in.Take(31, rest) != 31) return false;
    std::string d = first + rest;
    char type = d[11];
    if (std::string_view("CDLMNR").find(type) == std::string_view::npos || !NameValid(d, 11))
      return false;
    fields.push_back({type, At(d, 16)});
  }
  // With two fields the limit is 32 * 2 + 33 = 97, the bytes read so far; a stated length of 98 or
  // more means one more byte before the first record.
  if (headerLength > 32 * static_cast<int>(fields.size()) + 33) {
    std::string extra;
    in.Take(1, extra);
  }
  return RecordLengthAgrees(recordLength, fields);
}

bool ReadDbaseRecords(ImportBytes& in, const std::vector<DbfField>& fields, ImportWriter& out,
                      const ImportStop& stop) {
  size_t length = 0;
  for (const DbfField& f : fields) length += f.length;
  std::string data;
  for (;;) {
    // Asked between records, so a stopped run has no record half written; false is returned for a
    // stop alone.
    if (stop && stop()) return false;
    uint8_t flag;
    if (!in.Next(flag)) return true;
    if (flag == kEndOfData) continue;
    // The whole record first: one the data ends inside is not imported.
    if (in.Take(length, data) != length) return true;
    if (flag != ' ') continue;
    out.StartRecord();
    size_t pos = 0;
    for (const DbfField& f : fields) {
      std::string v = data.substr(pos, f.length);
      pos += f.length;
      if (f.type == 'D') {
        if (v.empty() || v[0] == ' ') v.clear();
        else if (v.size() == 8) v = v.substr(4, 2) + "/" + v.substr(6, 2) + "/" + v.substr(0, 4);
      } else if (f.type == 'N') {
        // For an all-blank number find_first_not_of gives npos, and the whole value is erased.
        v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
      }
      out.WholeField(TrimRight(v));
    }
    out.EndRecord();
  }
}
