// Sorted record-ID sets in memory.
#include "records/findset.h"

#include <algorithm>

void IdSet::Add(std::string_view key) {
  if (sorted_ && !offsets_.empty() && IdKeyCompare(Key(offsets_.size() - 1), key) >= 0)
    sorted_ = false;
  offsets_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_.append(key);
}

void IdSet::Seal() {
  if (sorted_) return;
  // Sorted by the first eight bytes of each key's content (big-endian, so
  // that integers compare as the bytes do), the whole keys only on a tie.
  struct Item {
    uint64_t head;
    uint32_t at;
  };
  auto view = [&](uint32_t at) {
    return std::string_view(bytes_).substr(at, static_cast<uint8_t>(bytes_[at]) + size_t{1});
  };
  std::vector<Item> order;
  order.reserve(offsets_.size());
  for (uint32_t at : offsets_) {
    std::string_view k = view(at).substr(1);
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
      head = head << 8 | (i < k.size() ? static_cast<uint8_t>(k[i]) : 0u);
    order.push_back({head, at});
  }
  std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
    if (a.head != b.head) return a.head < b.head;
    return IdKeyCompare(view(a.at), view(b.at)) < 0;
  });
  // Rebuilt in order without repeats, so that a walk reads the bytes front to
  // back.
  std::string bytes;
  bytes.reserve(bytes_.size());
  offsets_.clear();
  std::string_view last;
  for (const Item& item : order) {
    std::string_view k = view(item.at);
    if (!offsets_.empty() && k == last) continue;
    offsets_.push_back(static_cast<uint32_t>(bytes.size()));
    bytes.append(k);
    last = k;
  }
  bytes_ = std::move(bytes);
  sorted_ = true;
}

void IdSet::Clear() {
  std::string().swap(bytes_);
  std::vector<uint32_t>().swap(offsets_);
  sorted_ = true;
}

size_t IdSet::LowerBound(std::string_view key, size_t from) const {
  size_t n = offsets_.size();
  if (from >= n || IdKeyCompare(Key(from), key) >= 0) return std::min(from, n);
  // Key(lo) < key; widen the step until Key(hi) >= key or the end.
  size_t lo = from, step = 1, hi = from + 1;
  while (hi < n && IdKeyCompare(Key(hi), key) < 0) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  if (hi > n) hi = n;
  // Key(lo) < key <= Key(hi) (hi == n: past the end).
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (IdKeyCompare(Key(mid), key) < 0) lo = mid;
    else hi = mid;
  }
  return hi;
}
