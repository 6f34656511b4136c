// Drawing a layout without data.
#include "output/laydraw.h"

#include <algorithm>
#include <vector>

#include "shell/screen.h"

namespace {

// Draws a range of screen rows of the layout window from the grid lines they show. Both
// DrawLayoutLines overloads limit the rows to the window and pass DrawItems a lookup, one reading
// the database and one a snapshot. DrawItems clears the rows, turns them into grid lines, and
// writes each item's cells or hands fields to the painter. It also passes back the line range,
// which the database overload uses to place the partition labels.
constexpr uint8_t kFieldRun = 0x16;
constexpr uint8_t kLinkedRun = 0x07;
constexpr uint8_t kHeightMark = 0x12;
constexpr uint8_t kWidthMark = 0x1D;
constexpr uint8_t kBar = 0xB3;
constexpr int kLabelBarColumn = 59;
constexpr int kLabelMarkColumn = 60;
constexpr int kLabelTextColumn = 62;

// An unset callback and an empty name both end in the fallback label. The link colon is put before
// the fallback as well.
std::string PartitionLabel(const Partition& p, const LayoutView& view) {
  switch (p.kind) {
    case PartitionKind::Header: return "Header";
    case PartitionKind::Body: return "Body";
    case PartitionKind::GrandSummary: return "Grand Summary";
    case PartitionKind::Footer: return "Footer";
    case PartitionKind::SubSummary: break;
  }
  std::string name = view.sortFieldName ? view.sortFieldName(p) : std::string();
  if (name.empty()) name = "Sub-summary";
  return p.link.empty() ? name : ":" + name;
}

}  // namespace

// Only the three low colour bits survive: 1Eh gives 6 shifted up, 60h, so the foreground becomes 0
// and the old background and intensity are dropped.
uint8_t MarkedAttribute(uint8_t a) {
  if (scr::gMonochrome) return 0x70;
  return static_cast<uint8_t>((a & 7) << 4);
}

// Expects i >= 0. Text shorter than its width is filled with blanks. The sizing mark is tested
// before the run character, so a sizable field one column wide shows just its mark.
uint8_t ItemChar(const LayoutItem& it, int i) {
  if (it.IsText()) return i < static_cast<int>(it.body.size()) ? static_cast<uint8_t>(it.body[i]) : ' ';
  if (i == it.width - 1) {
    uint8_t sizing = it.sizing & kSizingMask;
    if (sizing == kHeightVariable) return kHeightMark;
    if (sizing == kWidthVariable) return kWidthMark;
  }
  return it.IsLinked() ? kLinkedRun : kFieldRun;
}

namespace {

// The window's rows firstRow..lastRow cleared and the items among `items`
// that lie on grid lines firstLine..lastLine drawn; returns false when the
// rows lie below the grid.
template <class ItemsOf>
bool DrawItems(ItemsOf&& itemsOf, const LayoutView& view, int firstRow, int lastRow,
               int& firstLine, int& lastLine) {
  int right = std::clamp(view.rightEdge, 0, scr::kCols - 1);
  scr::ClearWindow(0, firstRow, 0, lastRow, scr::kCols - 1, scr::kAttrWork);
  firstLine = view.top + (firstRow - kLayoutFirstRow);
  lastLine = std::min(view.top + (lastRow - kLayoutFirstRow), kLastLayoutLine);
  if (firstLine > kLastLayoutLine) return false;
  int leftCol = view.left, rightCol = view.left + right;
  for (const LayoutItem& it : itemsOf(firstLine, lastLine, leftCol, rightCol)) {
    if (it.line < firstLine || it.line > lastLine) continue;  // other lines of a cut item
    if (view.fields && it.IsField()) {
      // The painter draws a field whole from its first line drawn.
      if (it.lineIndex == 1 || it.line == firstLine) view.fields->DrawField(it, lastLine);
      continue;
    }
    int row = kLayoutFirstRow + (it.line - view.top);
    bool marked = view.marked.count({it.line, it.column}) != 0;
    uint8_t attr = marked ? MarkedAttribute(it.attribute) : it.attribute;
    int width = std::max(it.width, 0);
    for (int i = 0; i < width; ++i) {
      int col = it.column + i - view.left;
      // Columns grow with i, so cells left of the window are skipped one by one, while the first
      // cell past the right edge ends the item.
      if (col < 0) continue;
      if (col > right) break;
      scr::WriteChar(attr, row, col, ItemChar(it, i));
    }
  }
  return true;
}

}  // namespace

void DrawLayoutLines(const LayoutRef& lay, const LayoutView& view, int firstRow, int lastRow) {
  firstRow = std::max(firstRow, kLayoutFirstRow);
  lastRow = std::min(lastRow, kLayoutLastRow);
  if (firstRow > lastRow) return;
  int firstLine = 0, lastLine = 0;
  bool onGrid = DrawItems(
      [&](int top, int bottom, int left, int right) { return ItemsInArea(lay, top, bottom, left, right); },
      view, firstRow, lastRow, firstLine, lastLine);
  if (!view.showPartitions) return;
  // The bar is drawn before the onGrid test, so it also runs down rows below the grid's last line.
  for (int row = firstRow; row <= lastRow; ++row) {
    scr::WriteChar(scr::kAttrWork, row, kLabelBarColumn, kBar);
  }
  if (!onGrid) return;
  for (const Partition& p : ListPartitions(lay)) {
    if (p.last < firstLine || p.first > lastLine) continue;
    std::string label = PartitionLabel(p, view);
    // Labels the overlap of partition and drawn lines: a partition on 5..12 in a window showing
    // 10..30 gets its label on 10..12.
    for (int line = std::max(p.first, firstLine); line <= std::min(p.last, lastLine); ++line) {
      int row = kLayoutFirstRow + (line - view.top);
      if (p.variable) scr::WriteChar(scr::kAttrWork, row, kLabelMarkColumn, kHeightMark);
      scr::WriteText(scr::kAttrWork, row, kLabelTextColumn, label);
    }
  }
}

// No labels follow here, so the result of DrawItems and the line range are not used.
void DrawLayoutLines(const ItemSnapshot& items, const LayoutView& view, int firstRow, int lastRow) {
  firstRow = std::max(firstRow, kLayoutFirstRow);
  lastRow = std::min(lastRow, kLayoutLastRow);
  if (firstRow > lastRow) return;
  int firstLine = 0, lastLine = 0;
  DrawItems([&](int top, int bottom, int left, int right) { return items.InArea(top, bottom, left, right); },
            view, firstRow, lastRow, firstLine, lastLine);
}
