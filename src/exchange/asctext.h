// The readers of the three text formats, record by record from the character
// reader into the writer, until the data ends or stop() (asked between
// records only) says to stop. Returns false when stop() ended the run.
//
// ASCII: records of fields separated by ","; a record ends at a carriage
// return, line feed, form feed or 26. Blanks, tabs and line ends before a
// record are skipped, blanks and tabs before a field. A field opened by a
// double quote or an apostrophe runs to the next same quote (commas and line
// ends included, no doubling), and what follows it up to the next "," or line
// end is skipped; otherwise it runs to the next "," or line end.
//
// Merge: fields separated by "\", a record per line; line ends before a
// record are skipped (blanks are kept). "&" directly before a line end joins
// the next line to the field (the "&", the line end and the line feeds and
// form feeds after it are dropped).
//
// Tabwright: fields separated by tabs, a record per line; blanks and line
// ends before a record are skipped; a vertical tab (11) in a field is a line
// break, stored as 17.
//
// In every format trailing blanks of a value are removed and the character
// 17 closes a line of the value.
#pragma once
#include <functional>

#include "exchange/importchars.h"
#include "exchange/importrec.h"

using ImportStop = std::function<bool()>;

bool ReadAscii(ImportChars& in, ImportWriter& out, const ImportStop& stop);
bool ReadMerge(ImportChars& in, ImportWriter& out, const ImportStop& stop);
bool ReadTabwright(ImportChars& in, ImportWriter& out, const ImportStop& stop);
