// The list callback of the navigator over items held by position (a vector,
// or anything counted and indexed): before first, after last, previous, next
// and fetch are answered here, so that a screen gives only how many items
// there are, each item's text and, when the list needs its own keys, each
// item's key.
//
// Keys: "" stands before the first item and kListEndKey after the last; an
// item's key is either the position key below or the screen's own key, which
// must be non-empty, at most 65 characters and never kListEndKey.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/navlist.h"

// The key after the last item.
inline constexpr std::string_view kListEndKey = "\xFF\xFF";

// The position key of item i (from 0): it ascends byte by byte in list
// order, so lists keyed by position may use range mode.
std::string ListPositionKey(size_t i);
// The position a position key names; -1 for any other key (the two ends
// included).
long ListPositionOf(std::string_view key);

struct ListItems {
  std::function<size_t()> count;                 // how many items there are now
  std::function<std::string(size_t i)> text;     // text of item i < count()
  // Key of item i < count(); none: the position keys.
  std::function<std::string(size_t i)> key = {};
  // With own keys only: the order of the keys. When given, previous and next
  // go by that order (the item before or after the key among all items), so
  // a key whose item went still finds its neighbours; without it such a key
  // stands before the first item. Position keys always go by position.
  std::function<bool(std::string_view a, std::string_view b)> less = {};
  // Answers kListSeek (key: the typed character); none: the navigator
  // searches the texts itself.
  std::function<bool(std::string& key, std::string& text)> seek = {};
};

// The callback over the items. It calls the functions of items on every
// operation (so it follows the items as they change) and stays valid as long
// as whatever those functions refer to.
ListCallback VectorList(ListItems items);

// The callback over a vector, each element shown by text(element), keyed by
// position. The vector is read on every call: it must outlive the callback
// and may change between calls.
template <class T, class Text>
ListCallback VectorList(const std::vector<T>& items, Text text) {
  return VectorList(ListItems{
      .count = [&items] { return items.size(); },
      .text = [&items, text](size_t i) { return std::string(text(items[i])); },
  });
}
