// Helpers of the import tests: a file with text fields on its layout, a
// source given as bytes read by one format's reader into it, and what the
// records hold afterwards.
#pragma once
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/asctext.h"
#include "exchange/dbfread.h"
#include "exchange/difread.h"
#include "exchange/formats.h"
#include "exchange/importchars.h"
#include "exchange/importrec.h"
#include "records/add_fixture.h"

namespace importtest {

using namespace addtest;

// Each record's values in the order of the fields given ("<none>": no value).
using Rows = std::vector<std::vector<std::string>>;

// Reads bytes as format f into the open file (handle 1) through its current
// layout; false when the header check refused them.
inline bool ReadInto(ExchangeFormat f, const std::string& bytes, const std::string& layout,
                     uint32_t* invalid = nullptr, uint32_t* replaced = nullptr) {
  LayoutRef lay{kDbHandle, layout};
  ImportFieldList fields(lay);
  ImportWriter out(lay, fields);
  MemoryImportSource src(bytes);
  bool ok = true;
  if (f == ExchangeFormat::kDbase2 || f == ExchangeFormat::kDbase3) {
    ImportBytes in(src);
    std::vector<DbfField> dbf;
    ok = f == ExchangeFormat::kDbase2 ? ReadDbase2Header(in, dbf) : ReadDbase3Header(in, dbf);
    if (ok) ReadDbaseRecords(in, dbf, out, {});
  } else {
    ImportChars in(src);
    switch (f) {
      case ExchangeFormat::kAscii: ReadAscii(in, out, {}); break;
      case ExchangeFormat::kMerge: ReadMerge(in, out, {}); break;
      case ExchangeFormat::kTabwright: ReadTabwright(in, out, {}); break;
      case ExchangeFormat::kDif: {
        int tuples = -1;
        ok = ReadDifHeader(in, tuples);
        if (ok) ReadDifData(in, tuples, out, {});
        break;
      }
      default: break;
    }
    if (replaced) *replaced = in.Replaced();
  }
  out.Finish();
  if (invalid) *invalid = out.Invalid();
  return ok;
}

inline Rows StoredRows(const fixture::Built& b, const std::vector<std::string>& names) {
  Rows rows;
  for (const std::string& rid : Members(kp::Top(kp::kRecords))) {
    std::vector<std::string> row;
    for (const std::string& n : names) row.push_back(ValueOf(rid, b.field.at(n)));
    rows.push_back(row);
  }
  return rows;
}

// dBASE III bytes: fields (name, type, length), records (flag byte and the
// fields' bytes as they stand), then 26.
struct DbfColumn {
  std::string name;
  char type = 'C';
  int length = 10;
};
inline std::string Dbase3(const std::vector<DbfColumn>& cols, const std::vector<std::string>& records,
                          int version = 3) {
  int recordLength = 1;
  for (const DbfColumn& c : cols) recordLength += c.length;
  int headerLength = 32 + 32 * static_cast<int>(cols.size()) + 1;
  std::string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[4] = static_cast<char>(records.size());
  h[8] = static_cast<char>(headerLength & 0xFF);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recordLength & 0xFF);
  h[11] = static_cast<char>(recordLength >> 8);
  for (const DbfColumn& c : cols) {
    std::string d(32, '\0');
    d.replace(0, c.name.size(), c.name);
    d[11] = c.type;
    d[16] = static_cast<char>(c.length);
    h += d;
  }
  h += '\r';
  for (const std::string& r : records) h += r;
  return h + '\x1a';
}

inline std::string Dif(const std::string& body, int tuples = 2) {
  return "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0," + std::to_string(tuples) +
         "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n" + body;
}

}  // namespace importtest
