// Word wrap of long text values: the lines of a value re-flowed to the width
// of the layout item that shows it, and the re-flow of every long text value
// of the record shown before it is drawn.
//
// Lines run on into each other without a separator (the record store reads
// them so), so a re-flow never changes the text a value holds, only where
// its lines end: the index tokens stay as they are.
#pragma once
#include <string>
#include <vector>

#include "records/screens.h"

// The line break typed by the user; it always ends its line.
constexpr char kHardBreak = 17;

// Re-flows lines to width w (1..240): a line longer than w up to its first
// line break is cut after its last blank at or before column w (at w when it
// has none) and the rest goes to the start of the following line; a line
// with a line break before its end is cut after the break; a line that does
// not end in a line break and is shorter than w takes words (each with the
// blank or line break that ends it) from the start of the following line
// while they fit. Empty lines at the end are dropped. Applying it twice
// gives what applying it once gives.
std::vector<std::string> ReflowLines(std::vector<std::string> lines, int w);

// Re-flows the long text values of the current record (rs.current in
// rs.recordsGroup) to the Text field items of the current layout: a value
// stored as a group of lines, and a plain value longer than an item of more
// than one line (made a group of lines the first time). Only lines that
// change are written. Runs inside the record screens.
void ReflowText(RecordScreens& rs);
