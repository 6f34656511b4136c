// One record's values read in one pass.
#include "output/reportrec.h"

#include <algorithm>
#include <cstring>

#include "dictionary/formeval.h"
#include "storage/keypath.h"

// Reads the values of a report's records, one record at a time or a block ahead. RecordsAhead
// pulls IDs from the walk in blocks and hands each block to ValueBatch::Fill, which scans the
// records group once in key order and packs the values it meets. LoadFrom unpacks a held record
// into RecordValues; when it returns false, the caller can still use Load for that record. Get and
// GetAt then answer from either source. Fill and Unpack share the packed layout, so a change to
// one needs the same change in the other.
RecordValues::RecordValues(Handle db, std::string_view recordsGroup,
                           const std::vector<std::string>& fieldIds)
    : db_(db), group_(recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup)) {
  for (const std::string& f : fieldIds) {
    auto at = std::find(fields_.begin(), fields_.end(), f);
    // Taken before the push, this is the field's existing place or, for a new field, the index the
    // push is about to fill. A list of A, B, A gives slots 0, 1, 0 and two distinct fields.
    slotOf_.push_back(static_cast<size_t>(at - fields_.begin()));
    if (at == fields_.end()) {
      fields_.push_back(f);
      keys_ += f;
    }
  }
  read_.resize(fields_.size());
}

void RecordValues::Load(std::string_view recordId) {
  record_.assign(recordId);
  loaded_ = true;
  // Cleared first, so that an empty ID or a record that is not there leaves no field of the
  // previous record marked found.
  for (MemberScan::Inner& p : read_) p.found = false;
  if (fields_.empty() || recordId.empty()) return;
  // The members of the records group from this record on: the first one is
  // the record itself when it has a group.
  hbScanMembers(db_, group_, keys_, [&](const MemberScan& m) {
    // Both paths stop the scan after a single member: it starts at recordId, so another key here
    // means the record has no entry.
    if (m.key != recordId || m.kind != kKindGroup) return false;
    for (size_t i = 0; i < read_.size() && i < m.parts.size(); ++i) read_[i] = m.parts[i];
    return false;
  }, recordId);
}

bool RecordValues::GetAt(size_t index, std::string& text) const {
  if (index >= slotOf_.size()) return false;
  const MemberScan::Inner& p = read_[slotOf_[index]];
  if (!p.found || p.kind == kKindBareKey) return false;
  // A text of several lines is a group of lines, joined as the file reads it.
  if (p.kind == kKindGroup) return ReadRecordValue(db_, group_ + record_, fields_[slotOf_[index]], text);
  text = p.value;
  return true;
}

bool RecordValues::Get(std::string_view fieldId, std::string& text) const {
  auto at = std::find(fields_.begin(), fields_.end(), fieldId);
  if (at == fields_.end() || !loaded_) return ReadRecordValue(db_, group_ + record_, fieldId, text);
  const MemberScan::Inner& p = read_[static_cast<size_t>(at - fields_.begin())];
  if (!p.found || p.kind == kKindBareKey) return false;
  if (p.kind == kKindGroup) return ReadRecordValue(db_, group_ + record_, fieldId, text);
  text = p.value;
  return true;
}

namespace {

enum : uint8_t { kNone = 0, kValue = 1, kLines = 2, kBare = 3 };

// Key order of two components: their bytes after the length byte.
inline bool KeyLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  // The shared bytes decide, and a tie goes to the shorter component. AB with length 2 sorts
  // before B with length 1 although its length byte is larger: n is 2, so one byte, A against B,
  // is compared.
  const int c = n > 1 ? std::memcmp(a.data() + 1, b.data() + 1, n - 1) : 0;
  return c < 0 || (c == 0 && a.size() < b.size());
}

// One field of a packed record: its state, kind and value; moves past it.
inline void Unpack(std::string_view& packed, bool& found, uint8_t& kind, std::string_view& value) {
  // Fields must be unpacked in the order Fill packed them, absent ones too, since the next field
  // is found only by skipping this one.
  const uint8_t state = static_cast<uint8_t>(packed[0]);
  const size_t n = static_cast<uint8_t>(packed[1]);
  found = state != kNone;
  kind = state == kLines ? kKindGroup : state == kBare ? kKindBareKey : kKindValue;
  value = packed.substr(2, n);
  packed.remove_prefix(2 + n);
}

}  // namespace

bool RecordValues::LoadFrom(const ValueBatch& batch, std::string_view recordId) {
  std::string_view packed;
  // Both tests come before any change, so a false return leaves the loaded record as it was. Only
  // the number of distinct fields is compared; the same list on both sides is up to the caller.
  if (batch.fields_ != read_.size() || !batch.Find(recordId, packed)) return false;
  for (MemberScan::Inner& p : read_) {
    std::string_view v;
    Unpack(packed, p.found, p.kind, v);
    p.value.assign(v);
  }
  record_.assign(recordId);
  loaded_ = true;
  return true;
}

ValueBatch::ValueBatch(Handle db, std::string_view recordsGroup, const std::vector<std::string>& fieldIds,
                       size_t maxBytes)
    : db_(db),
      group_(recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup)),
      maxBytes_(maxBytes) {
  std::vector<std::string> distinct;
  for (const std::string& f : fieldIds)
    if (std::find(distinct.begin(), distinct.end(), f) == distinct.end()) {
      distinct.push_back(f);
      keys_ += f;
    }
  fields_ = distinct.size();
}

void ValueBatch::Fill(const std::vector<std::string_view>& ids) {
  ids_.clear();
  values_.clear();
  held_.clear();
  idAt_.clear();
  if (ids.empty() || fields_ == 0) return;
  // An open hash table of at least twice the IDs' slots.
  size_t slots = 16;
  while (slots < 2 * ids.size()) slots *= 2;
  // The size is a power of two because Slot masks the hash with size - 1, and at least half the
  // slots stay free, which ends each probe. 100 IDs take 256 slots.
  table_.assign(slots, kNotHeld);
  std::string_view from = ids.front(), to = ids.front();
  for (std::string_view id : ids) {
    if (KeyLess(id, from)) from = id;
    if (KeyLess(to, id)) to = id;
    uint32_t& slot = Slot(id);
    // A repeated ID keeps its first entry, so held_ counts distinct IDs.
    if (slot != kNotHeld) continue;
    slot = static_cast<uint32_t>(held_.size());
    idAt_.push_back(static_cast<uint32_t>(ids_.size()));
    ids_ += id;
    held_.push_back(kNotHeld);
  }
  // A pass reads a record for about a quarter of what the two searches of
  // a record read alone cost: it goes over at most kPassShare records per
  // record asked for. The values take about as much room as the last
  // batch's did.
  values_.reserve(std::min(maxBytes_ + 2 * 256 * fields_, lastBytes_));
  const size_t limit = kPassShare * held_.size();
  size_t passed = 0, found = 0;
  const std::string last(to);  // ids may be views into ids_
  hbScanMembers(db_, group_, keys_, [&](const MemberScan& m) {
    if (KeyLess(last, m.key)) return false;
    // With 50 distinct IDs the 201st record in range ends the pass. Values packed so far stay
    // usable, but pays_ is never set back, so RecordsAhead takes single records from then on.
    if (++passed > limit) {
      pays_ = false;
      return false;
    }
    const uint32_t at = Slot(m.key);
    if (at == kNotHeld) return true;
    // Tested before a record is packed, so records are held whole and the last one may carry the
    // size past maxBytes_.
    if (values_.size() >= maxBytes_) return false;
    held_[at] = static_cast<uint32_t>(values_.size());
    for (size_t i = 0; i < fields_; ++i) {
      uint8_t state = kNone;
      std::string_view v;
      // A record that is no group is still held, with each field marked absent, and so needs no
      // read of its own.
      if (m.kind == kKindGroup && i < m.parts.size() && m.parts[i].found) {
        state = m.parts[i].kind == kKindGroup ? kLines : m.parts[i].kind == kKindBareKey ? kBare : kValue;
        if (state == kValue) v = m.parts[i].value;
      }
      values_ += static_cast<char>(state);
      values_ += static_cast<char>(v.size());
      values_ += v;
    }
    return ++found < held_.size();
  }, from);
  lastBytes_ = values_.size() + values_.size() / 8;
}

uint32_t& ValueBatch::Slot(std::string_view id) const {
  const size_t mask = table_.size() - 1;
  for (size_t i = std::hash<std::string_view>{}(id) & mask;; i = (i + 1) & mask) {
    uint32_t& s = table_[i];
    if (s == kNotHeld) return s;
    // A component is its length byte and bytes.
    const uint32_t at = idAt_[s];
    if (std::string_view(ids_).substr(at, 1 + static_cast<uint8_t>(ids_[at])) == id) return s;
  }
}

bool ValueBatch::Find(std::string_view recordId, std::string_view& packed) const {
  if (table_.empty()) return false;
  const uint32_t at = Slot(recordId);
  if (at == kNotHeld || held_[at] == kNotHeld) return false;
  // The view runs to the end of values_, not of the record; readers stop after fields_ fields.
  packed = std::string_view(values_).substr(held_[at]);
  return true;
}

size_t ValueBatch::Held() const {
  size_t n = 0;
  for (uint32_t h : held_) n += h != kNotHeld;
  return n;
}

bool ValueBatch::Visit(std::string_view recordId, const FieldVisit& visit) const {
  std::string_view packed;
  if (!Find(recordId, packed)) return false;
  for (size_t i = 0; i < fields_; ++i) {
    bool found = false;
    uint8_t kind = kKindValue;
    std::string_view v;
    Unpack(packed, found, kind, v);
    visit(i, found, kind, v);
  }
  return true;
}

RecordsAhead::RecordsAhead(Step step, ValueBatch* batch, size_t block)
    : step_(std::move(step)), batch_(batch), block_(std::max<size_t>(block, 1)) {}

bool RecordsAhead::Next(std::string& recordId, int& breakLevel) {
  if (next_ == at_.size()) Take();
  if (next_ == at_.size()) return false;
  const size_t from = at_[next_];
  const size_t end = next_ + 1 < at_.size() ? at_[next_ + 1] : ids_.size();
  recordId.assign(ids_, from, end - from);
  breakLevel = break_[next_++];
  return true;
}

void RecordsAhead::Take() {
  const bool batched = batch_ && batch_->Pays();
  const size_t want = batched ? block_ : 1;
  ids_.clear();
  at_.clear();
  break_.clear();
  next_ = 0;
  std::string id;
  while (!done_ && at_.size() < want) {
    int brk = 0;
    if (!step_(id, brk)) {
      done_ = true;
      break;
    }
    at_.push_back(static_cast<uint32_t>(ids_.size()));
    ids_ += id;
    // 300 is stored as 255 and -1 as 0.
    break_.push_back(static_cast<uint8_t>(std::clamp(brk, 0, 255)));
  }
  if (!batched || at_.empty()) return;
  // The views are made only once ids_ is complete, as appending can move its buffer.
  std::vector<std::string_view> ids;
  ids.reserve(at_.size());
  for (size_t i = 0; i < at_.size(); ++i) {
    const size_t end = i + 1 < at_.size() ? at_[i + 1] : ids_.size();
    ids.emplace_back(std::string_view(ids_).substr(at_[i], end - at_[i]));
  }
  batch_->Fill(ids);
}
