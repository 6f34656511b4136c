// The list callback over items held by position.
#include "shell/vectorlist.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Position keys: '#' and eight hexadecimal digits.
constexpr char kPositionMark = '#';
constexpr size_t kPositionKeySize = 9;

// Walks a list without keeping a cursor: each step is worked out from the key passed in, which is
// then replaced by the key of the item reached. An empty key stands before the first item and
// kListEndKey after the last.
class ItemList {
 public:
  explicit ItemList(ListItems items) : items_(std::move(items)) {}

  bool operator()(int op, std::string& key, std::string& text) const {
    // Counted anew on each call, so a list that grew or shrank between calls is handled by its
    // present size.
    const size_t n = items_.count();
    switch (op) {
      case kListBeforeFirst:
        key.clear();
        return true;
      case kListAfterLast:
        key = kListEndKey;
        return true;
      case kListFetch: {
        long i = IndexOf(key, n);
        return i >= 0 && Set(static_cast<size_t>(i), key, text);
      }
      case kListNext:
        return Next(key, text, n);
      case kListPrev:
        return Prev(key, text, n);
      case kListSeek:
        return items_.seek && items_.seek(key, text);
      default:
        return false;
    }
  }

 private:
  bool Positional() const { return !items_.key; }
  std::string KeyAt(size_t i) const { return Positional() ? ListPositionKey(i) : items_.key(i); }

  bool Set(size_t i, std::string& key, std::string& text) const {
    key = KeyAt(i);
    text = items_.text(i);
    return true;
  }

  // The item the key names; -1 for none.
  long IndexOf(std::string_view key, size_t n) const {
    if (Positional()) {
      long i = ListPositionOf(key);
      return i >= 0 && static_cast<size_t>(i) < n ? i : -1;
    }
    if (key.empty() || key == kListEndKey) return -1;
    // The first match wins, so without less the keys must be distinct: with A, B, B, C a step on
    // from B would reach the second B and never C.
    for (size_t i = 0; i < n; ++i)
      if (items_.key(i) == key) return static_cast<long>(i);
    return -1;
  }

  bool Next(std::string& key, std::string& text, size_t n) const {
    if (key == kListEndKey) return false;
    if (key.empty()) return n > 0 && Set(0, key, text);
    if (Positional()) {
      long i = ListPositionOf(key);
      // Key "#00000004" leads to item 5; a key that is no position starts at item 0.
      size_t at = i < 0 ? 0 : static_cast<size_t>(i) + 1;
      return at < n && Set(at, key, text);
    }
    // Searching by order lets the walk go on from a key whose item is gone. The items must be
    // sorted by less, since the first greater one is taken.
    if (items_.less) {
      for (size_t i = 0; i < n; ++i)
        if (items_.less(key, items_.key(i))) return Set(i, key, text);
      return false;
    }
    size_t at = static_cast<size_t>(IndexOf(key, n) + 1);  // an unknown key: the first
    return at < n && Set(at, key, text);
  }

  bool Prev(std::string& key, std::string& text, size_t n) const {
    if (key.empty()) return false;
    if (key == kListEndKey) return n > 0 && Set(n - 1, key, text);
    if (Positional()) {
      long i = ListPositionOf(key);
      if (i <= 0) return false;
      // With 6 items, position 3 gives item 2, and position 10, left from a longer list, gives
      // item 5.
      size_t at = std::min(static_cast<size_t>(i), n);  // past the end: the last
      return at > 0 && Set(at - 1, key, text);
    }
    if (items_.less) {
      // Scanned from the end, so the first hit is the nearest item below the key.
      for (size_t i = n; i > 0; --i)
        if (items_.less(items_.key(i - 1), key)) return Set(i - 1, key, text);
      return false;
    }
    long i = IndexOf(key, n);  // an unknown key stands before the first
    return i > 0 && Set(static_cast<size_t>(i - 1), key, text);
  }

  ListItems items_;
};

}  // namespace

// Item 26 gives "#0000001a". The mask keeps the number to eight digits, so the key fits the buffer
// with its terminating zero.
std::string ListPositionKey(size_t i) {
  char buf[kPositionKeySize + 1];
  std::snprintf(buf, sizeof buf, "%c%08zx", kPositionMark, i & 0xFFFFFFFFu);
  return buf;
}

// Reverses ListPositionKey: "#0000001a" gives 1 * 16 + 10 = 26. Capital digits are refused, as the
// key writer produces small ones; an empty key or another length gives -1.
long ListPositionOf(std::string_view key) {
  if (key.size() != kPositionKeySize || key[0] != kPositionMark) return -1;
  long i = 0;
  for (char c : key.substr(1)) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return -1;
    i = i * 16 + d;
  }
  return i;
}

ListCallback VectorList(ListItems items) { return ItemList(std::move(items)); }
