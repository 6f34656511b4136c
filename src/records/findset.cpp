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
  auto view = [&](uint32_t at) {
    return std::string_view(bytes_).substr(at, static_cast<uint8_t>(bytes_[at]) + size_t{1});
  };
  std::vector<uint32_t> order = offsets_;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return IdKeyCompare(view(a), view(b)) < 0; });
  order.erase(std::unique(order.begin(), order.end(),
                          [&](uint32_t a, uint32_t b) { return view(a) == view(b); }),
              order.end());
  // Rebuilt in order, so that a walk reads the bytes front to back.
  std::string bytes;
  bytes.reserve(bytes_.size());
  offsets_.clear();
  for (uint32_t at : order) {
    offsets_.push_back(static_cast<uint32_t>(bytes.size()));
    bytes.append(view(at));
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
