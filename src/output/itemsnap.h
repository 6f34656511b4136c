// One layout's item entries read into memory, for screens that draw the same
// layout again and again (the record screens redraw a field at every key).
//
// Load reads every readable entry of the layout's items group once, in key
// order, passing over damaged entries exactly as the layout model's walks
// do (output/forms.h). The queries then answer as ItemAt, ItemsInArea,
// ItemBefore and LastItemLine would have answered from the file at the time
// of Load, without reading the file.
//
// The snapshot does not follow later changes: whoever changes the layout's
// items or switches layouts must Load it again (or Clear it). Results are
// copies, valid as long as the caller keeps them; Entries() stays valid until
// the next Load or Clear.
#pragma once
#include <string_view>
#include <vector>

#include "output/forms.h"

class ItemSnapshot {
 public:
  // Reads the entries of lay (none when its items group is missing).
  // Precondition: lay names a layout of an open database. A storage failure
  // met on the way leaves the snapshot cleared.
  void Load(const LayoutRef& lay);
  // Forgets everything; Loaded() is false until the next Load.
  void Clear();
  bool Loaded() const { return loaded_; }
  // Whether this is a snapshot of layout id of db.
  bool Of(Handle db, std::string_view id) const {
    return loaded_ && layout_.db == db && layout_.id == id;
  }

  // Every entry in key order (line, then column).
  const std::vector<LayoutItem>& Entries() const { return entries_; }
  // The entry whose key is exactly (line, column); nullptr when none.
  const LayoutItem* Find(int line, int column) const;
  // As ItemAt, ItemsInArea, ItemBefore and LastItemLine of output/forms.h.
  ItemHit At(int line, int column, LayoutItem* item = nullptr) const;
  std::vector<LayoutItem> InArea(int top, int bottom, int left, int right) const;
  bool Before(int line, int column, LayoutItem& item) const;
  int LastLine() const { return entries_.empty() ? 0 : entries_.back().line; }

 private:
  // Index of the first entry whose key is at or after (line, column).
  size_t LowerBound(int line, int column) const;

  bool loaded_ = false;
  LayoutRef layout_;
  std::vector<LayoutItem> entries_;
};
