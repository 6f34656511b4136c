// The text of one field item while it is typed into: the item's lines (one
// for an item of one line), its width, and the cursor. The edits follow the
// field editor's rules: insert or overwrite, BkSpc, Del, Ctrl-Del and the
// line break; in an item of several lines the text flows from line to line
// (a line longer than the width is cut at its last blank, at the width when
// it has none, and the rest goes to the start of the next line; a line that
// is shorter and does not end in a line break takes words from the next
// line while they fit; a line break (17) always ends its line).
//
// The lines run on into each other without a separator, as the record
// store reads them. Nothing here touches the screen or the file.
#pragma once
#include <string>
#include <vector>

constexpr char kLineBreakChar = 17;
// Longest text of one line (a stored value).
constexpr int kMaxLineText = 255;

struct FieldText {
  std::vector<std::string> lines;  // as many as the item has lines (at least 1)
  int width = 1;                   // the item's width, 1..240
  int line = 0;                    // cursor: line (0-based) ...
  int pos = 0;                     // ... and position in it, 0..width (width: just
                                   // right of the item)
  int Height() const { return static_cast<int>(lines.size()); }
  const std::string& Current() const { return lines[line]; }
};

enum class EditResult {
  Done,
  Unchanged,  // nothing to do (at the start of the text, past its end)
  Full,       // "Characters cannot be inserted because this field is full."
  TooLong,    // "To modify this field, first select Layout, then make the field larger."
};

// A character at the cursor (the line padded with blanks up to it first):
// inserted when insertMode is on or the cursor stands on a line break, else
// written over the character there; the cursor moves one column right (to
// the next line when the text flowed there).
EditResult TypeChar(FieldText& t, char c, bool insertMode);
// BkSpc: one column left, then as Del with insert on; at the start of a
// line after the first, the last character of the line before goes.
// Unchanged at the start of the first line.
EditResult Backspace(FieldText& t);
// Del: with insertMode the character at the cursor goes; without, it becomes
// a blank, except at the end of the text (a line's final line break, the
// character before it, the last character of a line with no line after it
// to take words from), where it goes.
EditResult DeleteChar(FieldText& t, bool insertMode);
// Ctrl-Del: the line from the cursor to its end.
EditResult DeleteToEnd(FieldText& t);
// A line break at the cursor (items of several lines): the rest of the line
// goes to the next line and the cursor to its start.
EditResult BreakLine(FieldText& t);
