// Rows of comma-separated values (RFC 4180) from the character reader: a
// field in double quotes runs to the closing quote, a doubled quote inside
// standing for one, commas and line ends included; a row ends at a line end
// (CR, LF or CR LF) outside quotes, or at the end of the data (26 or the
// end of the source). Empty lines are skipped. A quote inside an unquoted
// field is kept as it stands; text after a closing quote up to the next
// comma is kept too, and a quote never closed runs to the end of the data.
//
// The characters come decoded by ImportChars (UTF-8 or the code page); a
// line end inside a quoted field becomes the line break 17.
#pragma once
#include <string>
#include <vector>

#include "exchange/importchars.h"

// The next row into row (replaced); false when the data has ended.
// REQUIRES: the first unread character is current (Advance once on a fresh
// reader); a row leaves the character after it current.
bool ReadCsvRow(ImportChars& in, std::vector<std::string>& row);
