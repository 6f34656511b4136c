// One layout's item entries held in memory.
#include "output/itemsnap.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps one layout's item entries in a vector and answers position and rectangle queries from it
// by binary search. Load fills the vector in the order ForEachItem delivers, by line and then
// column, and nothing sorts it again. Find, At, InArea and Before start from LowerBound, so a
// vector out of that order would make them miss entries.
bool KeyLess(const LayoutItem& a, int line, int column) {
  return a.line < line || (a.line == line && a.column < column);
}

}  // namespace

// Entries collect in a local vector and loaded_ is set last, so a walk that does not return
// normally leaves the cleared state behind.
void ItemSnapshot::Load(const LayoutRef& lay) {
  Clear();
  std::vector<LayoutItem> read;
  ForEachItem(lay, [&](const LayoutItem& it) {
    read.push_back(it);
    return true;
  });
  entries_ = std::move(read);
  layout_ = lay;
  loaded_ = true;
}

void ItemSnapshot::Clear() {
  loaded_ = false;
  layout_ = LayoutRef{};
  entries_.clear();
}

size_t ItemSnapshot::LowerBound(int line, int column) const {
  // With entries at (3,10), (3,40) and (5,1), the key (3,11) gives index 1, (4,0) gives 2 and
  // (6,1) gives 3, the size.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(line, column),
                             [](const LayoutItem& a, const std::pair<int, int>& k) {
                               return KeyLess(a, k.first, k.second);
                             });
  return static_cast<size_t>(it - entries_.begin());
}

const LayoutItem* ItemSnapshot::Find(int line, int column) const {
  size_t i = LowerBound(line, column);
  if (i < entries_.size() && entries_[i].line == line && entries_[i].column == column)
    return &entries_[i];
  return nullptr;
}

ItemHit ItemSnapshot::At(int line, int column, LayoutItem* item) const {
  if (line < 1 || line > kLastLayoutLine || column < 1 || column > kLastLayoutColumn)
    return ItemHit::None;
  // The entry at the key itself, else the one before it.
  const LayoutItem* it = Find(line, column);
  // With no exact match, entry i lies after the key, so i - 1 is the nearest one before it,
  // possibly on an earlier line.
  if (!it) {
    size_t i = LowerBound(line, column);
    if (i == 0) return ItemHit::None;
    it = &entries_[i - 1];
  }
  if (it->line != line) return ItemHit::None;
  // An item at column 10 of width 5 covers 10..14: column 14 is Inside, 15 JustRight, 16 None.
  ItemHit hit = column <= it->LastColumn()        ? ItemHit::Inside
                : column == it->LastColumn() + 1 ? ItemHit::JustRight
                                                 : ItemHit::None;
  if (hit != ItemHit::None && item) *item = *it;
  return hit;
}

std::vector<LayoutItem> ItemSnapshot::InArea(int top, int bottom, int left, int right) const {
  std::vector<LayoutItem> out;
  // Column 0 precedes the grid, so the scan starts at the first entry of line top.
  for (size_t i = LowerBound(top, 0); i < entries_.size() && entries_[i].line <= bottom; ++i)
    if (entries_[i].Overlaps(left, right)) out.push_back(entries_[i]);
  // The lines of cut items outside the area, entry by entry as the layout
  // model finds them, so that a damaged height never leads far.
  std::vector<LayoutItem> extra;
  for (const LayoutItem& it : out) {
    if (it.height <= 1) continue;
    for (int l = it.line - 1, j = it.lineIndex - 1; j >= 1 && l >= 1 && l < top; --l, --j) {
      const LayoutItem* o = Find(l, it.column);
      if (!o || !it.IsLineOfSameField(*o, j)) break;
      extra.push_back(*o);
    }
    for (int l = it.line + 1, j = it.lineIndex + 1;
         j <= it.height && l <= kLastLayoutLine && l > bottom; ++l, ++j) {
      const LayoutItem* o = Find(l, it.column);
      if (!o || !it.IsLineOfSameField(*o, j)) break;
      extra.push_back(*o);
    }
  }
  if (extra.empty()) return out;
  out.insert(out.end(), extra.begin(), extra.end());
  auto key = [](const LayoutItem& a) { return std::make_pair(a.line, a.column); };
  // The extra lines sit at the end, so key order must be restored; std::unique also needs equal
  // keys side by side.
  std::sort(out.begin(), out.end(),
            [&](const LayoutItem& a, const LayoutItem& b) { return key(a) < key(b); });
  out.erase(std::unique(out.begin(), out.end(),
                        [&](const LayoutItem& a, const LayoutItem& b) { return key(a) == key(b); }),
            out.end());
  return out;
}

bool ItemSnapshot::Before(int line, int column, LayoutItem& item) const {
  size_t i = LowerBound(line, column);
  if (i == 0) return false;
  item = entries_[i - 1];
  return true;
}
