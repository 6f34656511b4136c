// Integrity check of the record layer, fed the leaf stream by the tree check.
//
// The stream comes in key order of the top level: (1) the indexes, (2) the
// settings, (3) the dictionary, (5) the records, (7) the found set, (8) the
// sort tree, (20) the invalid marks. So the index entries are all kept
// before the first record arrives, the field types are known when its values
// are read, and the records are all known when (7), (8) and (20) name them.
//
// Index entries of one token group (1)(field ID)(token) are in record ID
// order, and so are the records. Each token of a record's value is looked up
// in a hash table of its field's token groups and noted as a hit of that
// group; after the records, each group's hits (in record order) and its
// entries are one merge: an entry passed over names a record that does not
// yield the token, a hit passed over is a token missing from the index.
#include "storage/reccheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>

#include "storage/dbam.h"
#include "storage/dbsubs.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"

namespace {

// Keys of the open groups kept: the checks look at most three groups deep.
constexpr size_t kKeptKeys = 4;
// Longest key of the file: a longer token cannot be in an index.
constexpr size_t kMaxKey = 63;

using Problems = CheckProblems;

bool Is(std::string_view key, uint8_t k) { return key.size() == 1 && uint8_t(key[0]) == k; }

std::string C(std::string_view key) { return "(" + ShowBytes(key) + ")"; }

std::string At(uint32_t block, int pos) {
  return "block " + std::to_string(block) + " pos " + std::to_string(pos) + ": ";
}

// A token as the dump shows it: its bytes, and its reading when that differs.
std::string TokenShown(std::string_view token, int type) {
  std::string s = C(token);
  std::string text = DescribeToken(token, type);
  if (!text.empty() && text != ShowBytes(token)) s += " ~ " + ShowBytes(text);
  return s;
}

// The index of one field as the stream gave it.
// Keys of up to seven bytes as numbers in the same order: the bytes high
// first, zeros after them, the length last. Record IDs are that short in
// any file that fits its 65,535 blocks; longer keys compare as bytes.
constexpr size_t kShortKey = 7;
uint64_t ShortKey(std::string_view key) {
  uint64_t k = 0;
  for (size_t i = 0; i < kShortKey; ++i) k = (k << 8) | (i < key.size() ? uint8_t(key[i]) : 0);
  return (k << 8) | key.size();
}
// The first eight bytes of a token, for a comparison that rarely needs more.
uint64_t Head(std::string_view key) {
  uint64_t h = 0;
  std::memcpy(&h, key.data(), std::min<size_t>(key.size(), 8));
  return h;
}

struct IndexEntry {
  uint64_t key = 0;  // ShortKey of the record ID
  uint32_t id = 0;   // the record ID: offset in ids
  uint8_t len = 0;
  uint32_t block = 0;
  int pos = 0;
};
struct TokenGroup {
  uint64_t head = 0;   // Head of the token
  uint32_t token = 0;  // offset in tokens
  uint8_t len = 0;
  uint32_t first = 0, end = 0;  // its entries
  uint32_t next = 0;            // first entry no record has met yet
};
// A token of a record's value whose group the index has: met with the
// group's entries once all records are read.
struct Hit {
  uint32_t group = 0;
  uint32_t rec = 0;  // in records_
  uint32_t block = 0;
  int pos = 0;
};
// A record ID as the merge compares it.
struct RecordKey {
  std::string_view id;
  uint64_t key = 0;
};

// A hash of key bytes, eight at a time.
uint64_t HashBytes(std::string_view s) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

struct FieldIndex {
  std::string tokens, ids;
  std::vector<TokenGroup> groups;
  std::vector<IndexEntry> entries;
  std::vector<Hit> hits;  // in record order
  // Open addressing over the token groups, made when (1) ends: each slot is
  // the token's hash (high half) and its group number + 1 (low half), 0 free.
  std::vector<uint64_t> table;

  std::string_view Token(const TokenGroup& g) const {
    return std::string_view(tokens).substr(g.token, g.len);
  }
  std::string_view Id(uint32_t entry) const {
    return std::string_view(ids).substr(entries[entry].id, entries[entry].len);
  }
  // Compares entry's record ID with rec: < 0, 0, > 0.
  int CompareId(uint32_t entry, const RecordKey& rec) const {
    const IndexEntry& e = entries[entry];
    if (e.len <= kShortKey && rec.id.size() <= kShortKey)
      return e.key < rec.key ? -1 : e.key > rec.key ? 1 : 0;
    return Id(entry).compare(rec.id);
  }
  void MakeTable() {
    size_t size = 16;
    while (size < 2 * groups.size()) size *= 2;
    table.assign(size, 0);
    const size_t mask = size - 1;
    for (uint32_t i = 0; i < groups.size(); ++i) {
      uint64_t h = HashBytes(Token(groups[i])) >> 32;
      size_t at = size_t(h) & mask;
      while (table[at]) at = (at + 1) & mask;  // a token met twice: the first is found
      table[at] = (h << 32) | (uint64_t(i) + 1);
    }
  }
  // The group of the token, or nullptr.
  TokenGroup* Find(std::string_view token) {
    if (table.empty()) return nullptr;
    const size_t mask = table.size() - 1;
    uint64_t h = HashBytes(token) >> 32;
    for (size_t at = size_t(h) & mask; table[at]; at = (at + 1) & mask) {
      if ((table[at] >> 32) != h) continue;
      TokenGroup& g = groups[uint32_t(table[at]) - 1];
      if (g.len == token.size() && g.head == Head(token) && (g.len <= 8 || Token(g) == token))
        return &g;
    }
    return nullptr;
  }
};

struct Field {
  bool defined = false;
  int type = -1;          // -1: no type byte
  bool reported = false;  // its values' missing type or index said once
};

// A field as the records meet it: its definition and its index, if any.
struct FieldSlot {
  std::string id;
  Field* field = nullptr;
  FieldIndex* index = nullptr;
};

class RecordLayer final : public LeafSink {
 public:
  void GroupBegin(std::string_view key, uint32_t block, int pos) override;
  void GroupEnd() override;
  void BareKey(std::string_view key, uint32_t block, int pos) override;
  void Value(std::string_view key, std::string_view value, uint32_t block, int pos) override;
  void Resume(const std::vector<std::string>& groups) override;

  std::vector<std::string> Finish();

 private:
  bool In(uint8_t top) const { return depth_ >= 1 && Is(keys_[0], top); }
  void Seal();
  void RecordValue(std::string_view fieldId, std::string_view text, uint32_t block, int pos);
  void MeetToken(FieldIndex& index, std::string_view fieldId, int type, std::string_view token,
                 uint32_t block, int pos);
  const FieldSlot* Slot(std::string_view fieldId);
  void Unbacked(const FieldIndex& index, std::string_view fieldId, const TokenGroup& g,
                uint32_t entry);
  void Missing(std::string_view fieldId, int type, std::string_view token, std::string_view rec,
               uint32_t block, int pos);
  void Merge(FieldIndex& index, std::string_view fieldId, int type);
  bool RecordExists(std::string_view id) const {
    return std::binary_search(records_.begin(), records_.end(), id);
  }
  // Steps a cursor over the records, which are in ID order, to id; true when
  // the record is there. For members of (7) and (20), which come in ID order.
  bool StepTo(size_t& cursor, std::string_view id) const {
    while (cursor < records_.size() && std::string_view(records_[cursor]) < id) ++cursor;
    return cursor < records_.size() && records_[cursor] == id;
  }

  Problems p_;
  size_t depth_ = 0;
  std::string keys_[kKeptKeys];

  std::map<std::string, FieldIndex, std::less<>> indexes_;
  FieldIndex* index_ = nullptr;  // inside (1)(field ID)
  bool sealed_ = false;
  std::map<std::string, Field, std::less<>> fields_;

  std::vector<std::string> records_;
  std::vector<uint64_t> recordKeys_;  // ShortKey of each of records_
  bool inRecord_ = false;
  bool inLines_ = false;  // inside (5)(record ID)(field ID), a group of lines
  std::string linesText_;
  uint32_t linesBlock_ = 0;
  int linesPos_ = 0;
  TokenReader reader_;
  std::string tokenBytes_;                          // the tokens of one value
  std::vector<std::pair<uint32_t, uint8_t>> tokens_;  // offset and length in tokenBytes_
  std::vector<FieldSlot> slots_;                    // by field ID, made at the first record
  size_t slotAt_ = 0;                               // the slot Slot found last
  bool slotted_ = false;

  enum class Count { Missing, Bad, Read } count_ = Count::Missing;
  uint32_t recordCount_ = 0;
  std::string unposted_;  // record ID of (2)(3), empty when none

  size_t foundCursor_ = 0;
  size_t markCursor_ = 0;
  bool markRecord_ = false;  // inside (20)(record ID) of an existing record
};

void RecordLayer::GroupBegin(std::string_view key, uint32_t block, int pos) {
  const size_t d = depth_;
  if (d < kKeptKeys) keys_[d] = key;
  ++depth_;
  if (d == 0) return;
  if (In(kp::kIndexes)) {
    if (d == 1) {
      // (1)(254) is the scratch of a reindex; an index met again after the
      // records (a damaged stream) is not taken.
      index_ = sealed_ || Is(key, kp::kScratch) ? nullptr : &indexes_[std::string(key)];
    } else if (d == 2 && index_) {
      TokenGroup g;
      g.head = Head(key);
      g.token = uint32_t(index_->tokens.size());
      g.len = uint8_t(key.size());
      g.first = g.end = g.next = uint32_t(index_->entries.size());
      index_->tokens.append(key);
      index_->groups.push_back(g);
    }
  } else if (In(kp::kRecords)) {
    if (d == 1) {
      Seal();
      records_.emplace_back(key);
      recordKeys_.push_back(ShortKey(key));
      inRecord_ = true;
    } else if (d == 2 && inRecord_) {
      inLines_ = true;
      linesText_.clear();
      linesBlock_ = block;
      linesPos_ = pos;
    }
  } else if (In(kp::kDictionary)) {
    if (d == 2 && Is(keys_[1], kp::kObjects)) fields_[std::string(key)].defined = true;
  } else if (In(kp::kInvalid)) {
    if (d == 1) {
      markRecord_ = StepTo(markCursor_, key);
      if (!markRecord_)
        p_.Add(At(block, pos) + "invalid marks (20)" + C(key) + " name record " + C(key) +
               ", which does not exist");
    }
  }
}

void RecordLayer::GroupEnd() {
  if (depth_ == 0) return;
  const size_t d = depth_ - 1;  // depth of the group that ends
  if (In(kp::kIndexes)) {
    if (d == 1) index_ = nullptr;
    if (d == 0) Seal();
  } else if (In(kp::kRecords)) {
    if (d == 2 && inLines_) {
      inLines_ = false;
      RecordValue(keys_[2], linesText_, linesBlock_, linesPos_);
    }
    if (d == 1) inRecord_ = inLines_ = false;
  }
  --depth_;
}

void RecordLayer::BareKey(std::string_view key, uint32_t block, int pos) {
  const size_t d = depth_;
  if (In(kp::kIndexes)) {
    if (d == 3 && index_ && !index_->groups.empty()) {
      IndexEntry e;
      e.key = ShortKey(key);
      e.id = uint32_t(index_->ids.size());
      e.len = uint8_t(key.size());
      e.block = block;
      e.pos = pos;
      index_->ids.append(key);
      index_->entries.push_back(e);
      index_->groups.back().end = uint32_t(index_->entries.size());
    }
  } else if (In(kp::kRecords)) {
    // An empty value yields no token, but its field must still be indexed.
    if (d == 2 && inRecord_) RecordValue(key, {}, block, pos);
  } else if (In(kp::kFoundSet)) {
    if (d == 1 && !StepTo(foundCursor_, key))
      p_.Add(At(block, pos) + "found set (7) names record " + C(key) + ", which does not exist");
  } else if (In(kp::kSortTree)) {
    if (d == 3 && !RecordExists(key))
      p_.Add(At(block, pos) + "sort tree node (8)" + C(keys_[1]) + C(keys_[2]) +
             " names record " + C(key) + ", which does not exist");
  } else if (In(kp::kInvalid)) {
    if (d == 2) Value(key, {}, block, pos);
  }
}

void RecordLayer::Value(std::string_view key, std::string_view value, uint32_t block, int pos) {
  const size_t d = depth_;
  if (In(kp::kSettings)) {
    if (d != 1) return;
    if (Is(key, kp::kRecordCount)) {
      // 32 bits, low byte first, in the last four bytes.
      count_ = value.size() >= 4 ? Count::Read : Count::Bad;
      recordCount_ = 0;
      for (size_t i = value.size(); count_ == Count::Read && i > value.size() - 4; --i)
        recordCount_ = (recordCount_ << 8) | uint8_t(value[i - 1]);
    } else if (Is(key, kp::kUnposted)) {
      // One ID component, length byte first.
      if (value.size() >= 2 && uint8_t(value[0]) == value.size() - 1) unposted_ = value.substr(1);
    }
  } else if (In(kp::kDictionary)) {
    if (d == 3 && Is(keys_[1], kp::kObjects) && Is(key, kp::kFieldType) && !value.empty())
      fields_[keys_[2]].type = uint8_t(value[0]);
  } else if (In(kp::kRecords)) {
    if (d == 2 && inRecord_) RecordValue(key, value, block, pos);
    else if (d == 3 && inLines_) linesText_.append(value);
  } else if (In(kp::kInvalid)) {
    if (d == 2 && markRecord_) {
      auto f = fields_.find(key);
      if (f == fields_.end() || !f->second.defined)
        p_.Add(At(block, pos) + "invalid mark (20)" + C(keys_[1]) + C(key) + " names field " +
               C(key) + ", which is not defined");
    }
  }
}

void RecordLayer::Resume(const std::vector<std::string>& groups) {
  depth_ = groups.size();
  for (size_t i = 0; i < kKeptKeys && i < groups.size(); ++i) keys_[i] = groups[i];
  // What was open is not taken up again: the results of a damaged tree are
  // not reported.
  index_ = nullptr;
  inRecord_ = inLines_ = markRecord_ = false;
}

// The token groups become searchable; no index entry is taken after this.
void RecordLayer::Seal() {
  if (sealed_) return;
  sealed_ = true;
  index_ = nullptr;
  for (auto& [id, index] : indexes_) index.MakeTable();
}

// The field of a record's member: the dictionary and the indexes are read
// before the first record, so the table of both is made then.
const FieldSlot* RecordLayer::Slot(std::string_view fieldId) {
  if (!slotted_) {
    slotted_ = true;
    for (auto& [id, field] : fields_) {
      auto ix = indexes_.find(id);
      slots_.push_back({id, &field, ix == indexes_.end() ? nullptr : &ix->second});
    }
  }
  // A record's members come in field ID order and most records hold the
  // same fields: the slot after the last one found, or the first, is tried
  // before a search.
  if (slotAt_ + 1 < slots_.size() && slots_[slotAt_ + 1].id == fieldId) return &slots_[++slotAt_];
  if (!slots_.empty() && slots_[0].id == fieldId) return &slots_[slotAt_ = 0];
  auto it = std::lower_bound(slots_.begin(), slots_.end(), fieldId,
                             [](const FieldSlot& s, std::string_view id) { return s.id < id; });
  if (it == slots_.end() || it->id != fieldId) return nullptr;
  slotAt_ = size_t(it - slots_.begin());
  return &*it;
}

// One value of field fieldId of the current record (records_.back()).
void RecordLayer::RecordValue(std::string_view fieldId, std::string_view text, uint32_t block,
                              int pos) {
  const std::string& rec = records_.back();
  const FieldSlot* slot = Slot(fieldId);
  if (!slot || !slot->field->defined) {
    p_.Add(At(block, pos) + "record " + C(rec) + " holds a value of field " + C(fieldId) +
           ", which is not defined");
    return;
  }
  Field& f = *slot->field;
  if (f.type < 0 || !slot->index) {
    if (!f.reported)
      p_.Add(At(block, pos) + "records hold values of field " + C(fieldId) + ", which has " +
             (f.type < 0 ? "no type (3)(5)" + C(fieldId) + "(2)" : "no index (1)" + C(fieldId)));
    f.reported = true;
    return;
  }
  // The record whose changes are not posted is indexed when it is posted.
  if (!unposted_.empty() && rec == unposted_) return;
  reader_.Start(f.type, text);
  tokenBytes_.clear();
  tokens_.clear();
  Token t;
  while (reader_.Next(t)) {
    if (t.bytes.size() > kMaxKey) continue;
    tokens_.emplace_back(uint32_t(tokenBytes_.size()), uint8_t(t.bytes.size()));
    tokenBytes_ += t.bytes;
  }
  auto view = [this](const std::pair<uint32_t, uint8_t>& o) {
    return std::string_view(tokenBytes_).substr(o.first, o.second);
  };
  if (tokens_.size() > 1) {
    std::sort(tokens_.begin(), tokens_.end(), [&](const auto& a, const auto& b) { return view(a) < view(b); });
    tokens_.erase(std::unique(tokens_.begin(), tokens_.end(),
                              [&](const auto& a, const auto& b) { return view(a) == view(b); }),
                  tokens_.end());
  }
  for (const auto& o : tokens_) MeetToken(*slot->index, fieldId, f.type, view(o), block, pos);
}

void RecordLayer::MeetToken(FieldIndex& index, std::string_view fieldId, int type,
                            std::string_view token, uint32_t block, int pos) {
  if (const TokenGroup* g = index.Find(token)) {
    index.hits.push_back({uint32_t(g - index.groups.data()), uint32_t(records_.size() - 1), block, pos});
    return;
  }
  Missing(fieldId, type, token, records_.back(), block, pos);
}

void RecordLayer::Missing(std::string_view fieldId, int type, std::string_view token,
                          std::string_view rec, uint32_t block, int pos) {
  if (p_.Full()) return p_.Drop();
  p_.Add(At(block, pos) + "record " + C(rec) + ": token " + TokenShown(token, type) +
         " of field " + C(fieldId) + " is not in the index (1)" + C(fieldId));
}

// The hits of each token group, in record order, against its entries, in
// record ID order: the hits are sorted by group (counting, so that each
// group's stay in record order) and every group is then one merge.
void RecordLayer::Merge(FieldIndex& index, std::string_view fieldId, int type) {
  std::vector<uint32_t> start(index.groups.size() + 1, 0);
  for (const Hit& h : index.hits) ++start[h.group + 1];
  for (size_t g = 0; g < index.groups.size(); ++g) start[g + 1] += start[g];
  std::vector<uint32_t> order(index.hits.size());
  {
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < index.hits.size(); ++i) order[at[index.hits[i].group]++] = i;
  }
  for (uint32_t gi = 0; gi < index.groups.size(); ++gi) {
    TokenGroup& g = index.groups[gi];
    for (uint32_t k = start[gi]; k < start[gi + 1]; ++k) {
      const Hit& h = index.hits[order[k]];
      const RecordKey rec{records_[h.rec], recordKeys_[h.rec]};
      while (g.next < g.end && index.CompareId(g.next, rec) < 0) Unbacked(index, fieldId, g, g.next++);
      if (g.next < g.end && index.CompareId(g.next, rec) == 0) ++g.next;
      else Missing(fieldId, type, index.Token(g), rec.id, h.block, h.pos);
    }
    while (g.next < g.end) Unbacked(index, fieldId, g, g.next++);
  }
  index.hits.clear();
  index.hits.shrink_to_fit();
}

// An index entry that no record's value yields.
void RecordLayer::Unbacked(const FieldIndex& index, std::string_view fieldId, const TokenGroup& g,
                           uint32_t entry) {
  std::string_view id = index.Id(entry);
  if (!unposted_.empty() && id == unposted_) return;
  if (p_.Full()) return p_.Drop();
  auto f = fields_.find(fieldId);
  int type = f != fields_.end() ? f->second.type : -1;
  const IndexEntry& e = index.entries[entry];
  std::string what = At(e.block, e.pos) + "index entry (1)" + C(fieldId) +
                     (type < 0 ? C(index.Token(g)) : TokenShown(index.Token(g), type)) + C(id);
  if (RecordExists(id))
    p_.Add(what + ": the value of field " + C(fieldId) + " in record " + C(id) +
           " does not yield the token");
  else
    p_.Add(what + " names record " + C(id) + ", which does not exist");
}

std::vector<std::string> RecordLayer::Finish() {
  Seal();
  for (auto& [fieldId, index] : indexes_) {
    auto f = fields_.find(fieldId);
    if (f == fields_.end() || !f->second.defined) {
      p_.Add("index (1)" + C(fieldId) + " belongs to field " + C(fieldId) +
             ", which is not defined");
      continue;
    }
    if (f->second.type >= 0) {
      Merge(index, fieldId, f->second.type);
    } else if (!index.entries.empty() && !f->second.reported) {
      // Without the type no value can be read: the entries are not weighed.
      p_.Add("index (1)" + C(fieldId) + " belongs to field " + C(fieldId) +
             ", which has no type (3)(5)" + C(fieldId) + "(2)");
    }
  }
  const size_t n = records_.size();
  const std::string held = "(5) holds " + std::to_string(n) + " record" + (n == 1 ? "" : "s");
  if (count_ == Count::Read && recordCount_ != n)
    p_.Add("the record count (2)(4) is " + std::to_string(recordCount_) + " but " + held);
  else if (count_ == Count::Bad)
    p_.Add("the record count (2)(4) is shorter than four bytes; " + held);
  else if (count_ == Count::Missing && n > 0)
    p_.Add("the record count (2)(4) is missing; " + held);
  return p_.Take();
}

// The record layer's problems on a sound tree; the tree's otherwise. A
// file that could not be read (unread) has no tree to speak of.
std::vector<std::string> Combined(std::vector<std::string> tree, RecordLayer& records,
                                  std::vector<std::string>* notes, bool unread = false) {
  if (tree.empty()) return records.Finish();
  if (notes && !unread) notes->push_back("the record layer was not checked: the tree is damaged");
  return tree;
}

}  // namespace

std::vector<std::string> CheckDatabaseImage(std::string_view image,
                                            std::vector<std::string>* notes) {
  RecordLayer records;
  return Combined(CheckImage(image, notes, &records), records, notes);
}

std::vector<std::string> CheckDatabaseFile(const std::string& path,
                                           std::vector<std::string>* notes) {
  RecordLayer records;
  std::vector<std::string> tree = CheckFile(path, notes, &records);
  bool unread = tree.size() == 1 && tree[0] == "cannot read " + path;
  return Combined(std::move(tree), records, notes, unread);
}

int RunCheckCommand(const std::string& path) {
  std::string why;
  std::vector<std::string> notes;
  if (!RollBackFirst(path, why, &notes)) {
    std::cout << why << "\n";
    return 1;
  }
  std::vector<std::string> problems = CheckDatabaseFile(path, &notes);
  for (const std::string& n : notes) std::cout << "note: " << n << "\n";
  if (problems.empty()) {
    std::cout << "ok\n";
    return 0;
  }
  for (const std::string& s : problems) std::cout << s << "\n";
  return 1;
}
