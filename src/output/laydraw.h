// Drawing a layout without data: the layout editor's window, and the bare
// layout the record screens show.
//
// Layout text is drawn as its characters in its attribute; a field as a run
// of its width in 16h (07h for a field of a linked file) in its attribute,
// its last character 12h when Height variable and 1Dh when Width variable.
// Items whose key is in `marked` are drawn inverted (colour: the low three
// bits moved to the background; monochrome: 70h). With partitions shown,
// screen columns 59..79 carry a bar (B3h) in column 59 and, on every line of
// a partition, 12h in column 60 for Variable height and its name from
// column 62 (a Sub-summary shows its sort field's name, after ":" when it is
// reached through a link).
//
// The record screens draw through the same walk with a LayoutFieldPainter:
// layout text as above, each field handed to the painter, which draws it
// with its data.
//
// Cost: one positioned walk over the entries of the lines drawn, whatever
// the layout's length; from an ItemSnapshot a search in memory, without
// reading the file. Damaged entries are passed over as the layout model
// reads them.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "output/forms.h"
#include "output/itemsnap.h"

// Draws the fields of a layout shown with data.
class LayoutFieldPainter {
 public:
  virtual ~LayoutFieldPainter() = default;
  // Draws the field item of entry e from e's line down to its last line or
  // to grid line lastLine, whichever comes first. e is the item's first
  // entry, or the entry on the first line drawn when the item begins above.
  virtual void DrawField(const LayoutItem& e, int lastLine) = 0;
};

// What the window shows: grid line `top` on screen row 2, grid column `left`
// on screen column 0, screen columns 0..rightEdge for items.
struct LayoutView {
  int top = 1;
  int left = 1;
  int rightEdge = 79;            // 79, or 58 with partitions shown
  bool showPartitions = false;
  std::set<std::pair<int, int>> marked;  // (line, column) keys drawn inverted
  // Names a Sub-summary's sort field; without it the label is "Sub-summary".
  std::function<std::string(const Partition&)> sortFieldName;
  // Draws the fields with data; without it fields are drawn as their runs.
  // Not owned; it must outlive the draw.
  LayoutFieldPainter* fields = nullptr;
};

// Screen rows of the window.
constexpr int kLayoutFirstRow = 2;
constexpr int kLayoutLastRow = 22;
constexpr int kLayoutWindowLines = 21;

// The attribute an item is drawn in when marked.
uint8_t MarkedAttribute(uint8_t attribute);
// The cell of one column of an item: its character (field runs and the
// sizing mark) for column index i (0-based) of the item.
uint8_t ItemChar(const LayoutItem& item, int i);

// Clears screen rows firstRow..lastRow (within 2..22) and draws the items
// (and partition labels when shown) of the lines they show. Precondition:
// lay names an existing layout of an open database.
void DrawLayoutLines(const LayoutRef& lay, const LayoutView& view, int firstRow, int lastRow);
// The same drawing from a snapshot of the layout's entries, without reading
// the file; partitions are not drawn (showPartitions is ignored).
// Precondition: items is loaded.
void DrawLayoutLines(const ItemSnapshot& items, const LayoutView& view, int firstRow, int lastRow);
