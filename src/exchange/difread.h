// The DIF reader, through the character reader.
//
// A DIF file is a header of items and then the data as value pairs, each
// item and pair on lines of its own:
//   TABLE / 0,1 / ""          header items: topic, "vector,value", string
//   VECTORS / 0,3 / ""        (the columns, not used)
//   TUPLES / 0,2 / ""         (the rows; 0 imports nothing, missing: unknown)
//   DATA / 0,0 / ""           (the end of the header)
//   -1,0 / BOT                a row begins
//   0,1.5 / V                 type 0: the numeric part is the value
//   1,0 / "text"              type 1: the string is the value
//   -1,0 / EOD                the data ends
// The file must begin with exactly "TABLE", CR, LF, "0,1" (or "TABLE", LF,
// "0,1", as files made on this host have it); the header must reach "DATA".
// Lines end at a carriage return, a line feed or both.
// A text line keeps at most 255 characters, loses leading blanks, a leading
// double quote with everything from the last double quote on, and trailing
// blanks. A number reads "-" and digits up to a "," or the line end, other
// characters ignored, in 16 bits. A row the data ends inside is not
// imported.
#pragma once
#include <string>

#include "exchange/asctext.h"
#include "exchange/importchars.h"
#include "exchange/importrec.h"

// Reads and checks the header; false when the source is no DIF file.
// tuples receives the row count, -1 when the header gives none.
bool ReadDifHeader(ImportChars& in, int& tuples);
bool ReadDifData(ImportChars& in, int tuples, ImportWriter& out, const ImportStop& stop);

// A numeric part written with an exponent, normalised: 1.5E3 -> 1500.,
// 2.50E-2 -> .025, an exponent beyond 250 -> "??????????". Without "E" the
// text is returned as it stands.
std::string NormaliseDifNumber(std::string text);
