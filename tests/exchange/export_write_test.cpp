// The writers of the foreign export formats on small field lists: quoting
// and the characters each format replaces, the Merge line split, the DIF
// header counts, both dBASE headers and records, and the dBASE limits that
// keep header and records in agreement.
#include <gtest/gtest.h>

#include "exchange/exportwrite.h"

namespace {

// Collects the bytes of the writers in memory. Each piece handed over is also checked against the
// limit of 255 bytes, so each test that writes through this sink checks the limit as well. The
// check doesn't stop the test, and the piece is appended either way.
class StringSink : public ExportSink {
 public:
  void Write(std::string_view piece) override {
    EXPECT_LE(piece.size(), 255u);
    bytes.append(piece);
  }
  std::string bytes;
};

// The field literal is split after \x01 because a hex escape takes in all hex digits that follow:
// unsplit, "\x01a" would be read as a single escape. The same holds for b, c and d in the helpers
// below.
ExportField Text(std::string name, int width = 10) {
  return ExportField{.kind = 1, .field = "\x01" "a", .width = width, .name = std::move(name)};
}
ExportField Number(std::string name, int width = 8, int decimals = 2) {
  return ExportField{.kind = 2, .field = "\x01" "b", .width = width, .decimals = decimals,
                     .name = std::move(name)};
}
ExportField Date(std::string name, int width = 10) {
  return ExportField{.kind = 3, .field = "\x01" "c", .width = width, .name = std::move(name)};
}
ExportField Time(std::string name, int width = 6) {
  return ExportField{.kind = 10, .field = "\x01" "d", .width = width, .name = std::move(name)};
}

using Lines = std::vector<std::string>;
using Values = std::vector<Lines>;

// Uses a new sink for each call, so the result is exactly one record, without header or trailer.
std::string Record(ExchangeFormat f, const std::vector<ExportField>& fields, const Values& v) {
  StringSink s;
  WriteExportRecord(f, fields, v, s);
  return s.bytes;
}

TEST(ExportWrite, TextFormatsQuoteAndReplaceTheirOwnCharacters) {
  const std::vector<ExportField> fields = {Text("Name"), Number("Amount"), Date("When")};
  // The text holds a quote, a backslash and a tab, so one value shows what each format must
  // replace: ASCII and DIF turn quotes into apostrophes, Tabwright turns its separator, the tab,
  // into \x10, and Merge turns its separator, the backslash, into a slash.
  const Values values = {{"Say \"hi\"\\\tnow"}, {"3.14"}, {}};
  // Empty values keep their place. ASCII leaves an empty number bare but quotes empty text and
  // dates; DIF writes an empty number as an empty string entry. Merge ends each field with a
  // backslash and the record with one more, so three empty fields give four.
  const Values empty = {{}, {}, {}};
  struct Case {
    ExchangeFormat format;
    std::string full, none;
  };
  const Case cases[] = {
      {ExchangeFormat::kAscii, "\"Say 'hi'\\\tnow\",3.14,\"\"\r\n", "\"\",,\"\"\r\n"},
      {ExchangeFormat::kTabwright, "Say \"hi\"\\\x10now\t3.14\t\r", "\t\t\r"},
      {ExchangeFormat::kMerge, "Say \"hi\"/\tnow\\3.14\\\\\\\r\n", "\\\\\\\\\r\n"},
      {ExchangeFormat::kDif,
       "-1,0\r\nBOT\r\n1,0\r\n\"Say 'hi'\\\tnow\"\r\n0,3.14\r\nV\r\n1,0\r\n\"\"\r\n",
       "-1,0\r\nBOT\r\n1,0\r\n\"\"\r\n1,0\r\n\"\"\r\n1,0\r\n\"\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    EXPECT_EQ(Record(c.format, fields, values), c.full);
    EXPECT_EQ(Record(c.format, fields, empty), c.none);
  }
}

TEST(ExportWrite, ValuesOfLinesAreJoinedWithoutSeparators) {
  const std::vector<ExportField> fields = {Text("Notes", 255)};
  // The joined value has 255 + 255 + 3 = 513 characters, more than one piece may hold, so the
  // writer has to hand it over in several.
  const Lines lines = {std::string(255, 'a'), std::string(255, 'b'), "c\x11" "d"};
  const std::string joined = std::string(255, 'a') + std::string(255, 'b') + "c\x11" "d";
  EXPECT_EQ(Record(ExchangeFormat::kAscii, fields, {lines}), "\"" + joined + "\"\r\n");
  EXPECT_EQ(Record(ExchangeFormat::kTabwright, fields, {lines}), joined + "\r");
  // dBASE cuts the joined value to the width.
  EXPECT_EQ(Record(ExchangeFormat::kDbase3, fields, {lines}), " " + std::string(255, 'a'));
}

TEST(ExportWrite, MergeSplitsLongRecordsWithAnAmpersand) {
  const std::vector<ExportField> fields = {Text("A", 200), Text("B", 200), Text("C", 200)};
  // Each value counts with its backslash: 201 + 101 = 302 is over 251, so the line breaks before
  // B, and 101 + 201 breaks it again before C. A break falls between fields, after the separator.
  const Values values = {{std::string(200, 'a')}, {std::string(100, 'b')}, {std::string(200, 'c')}};
  std::string out = Record(ExchangeFormat::kMerge, fields, values);
  EXPECT_EQ(out, std::string(200, 'a') + "\\" + "&\r\n" + std::string(100, 'b') + "\\" + "&\r\n" +
                     std::string(200, 'c') + "\\\\\r\n");
  // No line is longer than 251 characters and the "&".
  size_t start = 0;
  for (size_t at; (at = out.find("\r\n", start)) != std::string::npos; start = at + 2)
    EXPECT_LE(at - start, 252u);
}

TEST(ExportWrite, DifHeaderCountsEntriesAndRecords) {
  StringSink s;
  WriteExportHeader(ExchangeFormat::kDif, {Text("A"), Number("B")}, {.records = 3}, s);
  // The field count stands under VECTORS and the record count under TUPLES.
  EXPECT_EQ(s.bytes,
            "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\n"
            "DATA\r\n0,0\r\n\"\"\r\n");
  StringSink t;
  WriteExportTrailer(ExchangeFormat::kDif, t);
  EXPECT_EQ(t.bytes, "-1,0\r\nEOD\r\n");
}

TEST(ExportWrite, DescriptorNames) {
  struct Case {
    std::string name, two, three;
  };
  // dBASE II keeps the case and puts a colon for each character it can't use, cutting the 16
  // characters of the long name to ten. dBASE III uses capitals and underscores, and spells byte
  // 0x81 (ü) as UE, so a name can grow.
  const Case cases[] = {
      {"Unit price", "Unit:price", "UNIT_PRICE"},
      {"Name", "Name", "NAME"},
      {"A very long name", "A:very:lon", "A_VERY_LONG"},
      {"#%&!", "::::", "____"},
      {"M\x81ller 2", "M:ller:2", "MUELLER_2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dbase2Name(c.name), c.two) << c.name;
    EXPECT_EQ(Dbase3Name(c.name), c.three) << c.name;
  }
}

TEST(ExportWrite, Dbase2HeaderIs521BytesWithTheEndMarkAfterTheLastField) {
  const std::vector<ExportField> fields = {Text("Unit price", 12), Number("Qty", 6, 1), Date("When")};
  StringSink s;
  // 70000 records don't fit the 16-bit count, which stays at its highest value, 65535 (ff ff).
  WriteExportHeader(ExchangeFormat::kDbase2, fields, {.records = 70000, .year = 1990, .month = 3, .day = 4}, s);
  const std::string& h = s.bytes;
  ASSERT_EQ(h.size(), 521u);
  // The explicit lengths are needed because the expected bytes contain zeros, at which a plain
  // literal would end. The date is stored as month, day and year less 1900 (0x5a is 90).
  EXPECT_EQ(h.substr(0, 8), std::string("\x02\xff\xff\x03\x04\x5a\x1d\x00", 8));  // 1 + 12 + 6 + 10
  EXPECT_EQ(h.substr(8, 16), std::string("Unit:price\0C\x0c\0\0\0", 16));
  EXPECT_EQ(h.substr(24, 16), std::string("Qty\0\0\0\0\0\0\0\0N\x06\0\0\x01", 16));
  EXPECT_EQ(h.substr(40, 16), std::string("When\0\0\0\0\0\0\0C\x0a\0\0\0", 16));
  // 8 bytes of prefix and three descriptors of 16 put the mark at 56. Zeros fill the rest up to 8
  // + 32 * 16 + 1 = 521.
  EXPECT_EQ(h[56], '\r');
  EXPECT_EQ(h.substr(57), std::string(29 * 16, '\0'));
  // Text and dates are padded on the right, numbers on the left. The date is a character field
  // here and keeps its form.
  EXPECT_EQ(Record(ExchangeFormat::kDbase2, fields, {{"Bolts"}, {"2.5"}, {"3/4/1990"}}),
            " Bolts          2.53/4/1990  ");
}

TEST(ExportWrite, Dbase3HeaderAndRecordsWithEightDigitDates) {
  const std::vector<ExportField> fields = {Text("Unit price", 12), Number("Qty", 6, 1), Date("When"),
                                           Time("At")};
  StringSink s;
  WriteExportHeader(ExchangeFormat::kDbase3, fields, {.records = 2, .year = 1990, .month = 3, .day = 4}, s);
  const std::string& h = s.bytes;
  ASSERT_EQ(h.size(), 32u * 4 + 34);
  // Here the year comes first. The count takes four bytes, then follow the header length, 0xa2 =
  // 162 = 32 + 4 * 32 + 2, and the record length, 0x21 = 33, low byte first.
  EXPECT_EQ(h.substr(0, 12), std::string("\x03\x5a\x03\x04\x02\0\0\0\xa2\x00\x21\x00", 12));  // 1+12+6+8+6
  EXPECT_EQ(h.substr(12, 20), std::string(20, '\0'));
  EXPECT_EQ(h.substr(32, 18), std::string("UNIT_PRICE\0C\0\0\0\0\x0c\0", 18));
  EXPECT_EQ(h.substr(64 + 11, 7), std::string("N\0\0\0\0\x06\x01", 7));
  // A date takes type D and 8 bytes whatever its own width, here 10, so the record length must
  // count 8 too.
  EXPECT_EQ(h.substr(96 + 11, 7), std::string("D\0\0\0\0\x08\0", 7));
  EXPECT_EQ(h.substr(128 + 11, 7), std::string("C\0\0\0\0\x06\0", 7));
  EXPECT_EQ(h.substr(160), "\r0");
  EXPECT_EQ(Record(ExchangeFormat::kDbase3, fields, {{"Bolts"}, {"12345678"}, {"12/25/2005"}, {"1:30pm"}}),
            " Bolts       12345620051225      ");
  // Empty values are blanks over the full width, which keeps the record at 33 bytes.
  EXPECT_EQ(Record(ExchangeFormat::kDbase3, fields, {{}, {}, {}, {}}), " " + std::string(32, ' '));
  StringSink t;
  WriteExportTrailer(ExchangeFormat::kDbase3, t);
  EXPECT_EQ(t.bytes, "\x1a");
}

// Beyond the slots of the header the records leave the fields out, so that
// a reader finds the record length the header gives.
TEST(ExportWrite, DbaseLimitsKeepHeaderAndRecordsInAgreement) {
  struct Case {
    ExchangeFormat format;
    int fields, carried;
    size_t headerSize;
  };
  const Case cases[] = {
      {ExchangeFormat::kDbase2, 32, 32, 521},
      {ExchangeFormat::kDbase2, 40, 32, 521},
      {ExchangeFormat::kDbase3, 255, 255, 32 * 255 + 34},
      {ExchangeFormat::kDbase3, 300, 255, 32 * 255 + 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    std::vector<ExportField> fields(c.fields, Text("F", 3));
    Values values(c.fields, Lines{"abc"});
    StringSink h;
    WriteExportHeader(c.format, fields, {}, h);
    EXPECT_EQ(h.bytes.size(), c.headerSize);
    // The casts matter where char is signed: 255 fields of 3 give 766 = 0x2fe, and the low byte
    // 0xfe would otherwise extend to a negative number and spoil the result.
    size_t recordLength = c.format == ExchangeFormat::kDbase2
                              ? static_cast<uint8_t>(h.bytes[6]) | static_cast<uint8_t>(h.bytes[7]) << 8
                              : static_cast<uint8_t>(h.bytes[10]) | static_cast<uint8_t>(h.bytes[11]) << 8;
    EXPECT_EQ(recordLength, 1u + 3u * c.carried);
    EXPECT_EQ(Record(c.format, fields, values).size(), recordLength);
    if (c.format == ExchangeFormat::kDbase2 && c.fields == 32) {
      // With all 32 slots taken the mark is the last byte of the header, at 520.
      EXPECT_EQ(h.bytes[8 + 32 * 16], '\r');
    }
  }
}

TEST(ExportWrite, Utf8KeepsControlCharacters) {
  EXPECT_EQ(ExportUtf8("M\x81ller\t\x10\r\n"), "Müller\t\x10\r\n");
  EXPECT_TRUE(IsTextFormat(ExchangeFormat::kDif));
  EXPECT_FALSE(IsTextFormat(ExchangeFormat::kDbase3));
}

}  // namespace
