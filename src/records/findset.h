// Record sets held in memory while a search runs: the record IDs of a set as
// one-component keys (length byte and bytes), kept sorted in the order the
// tree keeps members (their bytes compared as unsigned, the length byte
// aside) and each once. The search (findeval.cpp) builds its intermediate sets
// here and writes only the found set into the file; a set that would take the
// search past its memory budget goes to a scratch group instead.
//
// A set is filled by Add in any order, then Seal sorts it and drops repeated
// keys; the reads (Size, Key, LowerBound, Contains) need a sealed set. Keys are
// copied in: the views Key returns stay valid until the next Add or Clear.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Memory the intermediate sets of one search may take, in bytes (IdSet::Bytes
// of all its live sets); past it a set is spilled into a scratch group.
constexpr size_t kFindSetBudget = size_t{4} << 20;

class IdSet {
 public:
  // key: a one-component key path (1..63 bytes after its length byte).
  void Add(std::string_view key);
  // Sorts and removes repeats; cheap when the keys came in order.
  void Seal();
  void Clear();

  bool Sealed() const { return sorted_; }
  size_t Size() const { return offsets_.size(); }
  bool Empty() const { return offsets_.empty(); }
  // The i-th key (i < Size()) of a sealed set, with its length byte.
  std::string_view Key(size_t i) const {
    uint32_t at = offsets_[i];
    return std::string_view(bytes_).substr(at, static_cast<uint8_t>(bytes_[at]) + size_t{1});
  }
  // The first index at or after from whose key is not less than key (Size()
  // when there is none); a gallop from `from`, so a walk in order costs a
  // few compares per step.
  size_t LowerBound(std::string_view key, size_t from = 0) const;
  bool Contains(std::string_view key) const {
    size_t i = LowerBound(key);
    return i < Size() && Key(i) == key;
  }
  // Memory the set takes (its key bytes and their offsets).
  size_t Bytes() const { return bytes_.size() + offsets_.size() * sizeof(uint32_t); }

 private:
  std::string bytes_;              // the keys one after another
  std::vector<uint32_t> offsets_;  // where each key starts in bytes_
  bool sorted_ = true;             // keys so far are in order and distinct
};

// Order of two one-component keys as the tree keeps them.
inline int IdKeyCompare(std::string_view a, std::string_view b) {
  return a.substr(1).compare(b.substr(1));
}
