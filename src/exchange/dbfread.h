// The dBASE II and dBASE III/IV readers: the header check and the records,
// read as bytes (not through the character reader), numbers little-endian.
//
// dBASE II header, 521 bytes: 0 version (2), 1-2 record count, 3-5 date, 6-7
// record length; 32 field descriptors of 16 bytes (0-10 name, 11 type "C",
// "L" or "N", 12 length), the list ending at a descriptor whose first byte
// is 13; one byte end mark.
// dBASE III/IV header: 32 bytes (0 version 3, 131 or 132; 4-7 record count;
// 8-9 header length H; 10-11 record length), then 32-byte descriptors (0-10
// name, 11 type "C", "D", "L", "M", "N" or "R", 16 length) up to a byte 13;
// one byte more when H > 32 * fields + 33.
// A name byte must be 0 or "0".."z". A header listing more than 128 fields,
// or whose record length is not one flag byte plus the field lengths, is
// refused as not valid.
//
// Records: a flag byte, then the fields at their lengths. A blank starts a
// live record, 26 is skipped, any other byte marks a deleted record, read and
// dropped. "D" (YYYYMMDD) becomes MM/DD/YYYY (a blank first character: empty),
// "N" loses leading blanks; every field loses trailing blanks and is stored
// whole. A record the data ends inside is not imported.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/asctext.h"
#include "exchange/importchars.h"
#include "exchange/importrec.h"

constexpr int kDbfMaxFields = 128;

struct DbfField {
  char type = 'C';
  int length = 0;
};

// Reads and checks the header; false when the source is no such file.
bool ReadDbase2Header(ImportBytes& in, std::vector<DbfField>& fields);
bool ReadDbase3Header(ImportBytes& in, std::vector<DbfField>& fields);

// The records after the header.
bool ReadDbaseRecords(ImportBytes& in, const std::vector<DbfField>& fields, ImportWriter& out,
                      const ImportStop& stop);
