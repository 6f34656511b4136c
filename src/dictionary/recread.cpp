// Reading and writing record values through one positioned group handle.
#include "dictionary/recread.h"

#include "storage/dbam.h"
#include "storage/keypath.h"

RecordReader::RecordReader(Handle db, std::string_view recordsGroup)
    : db_(db), group_(recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup)) {}

Handle RecordReader::handle() {
  if (!looked_) {
    looked_ = true;
    // One search from the root finds the group; the handle opens where the
    // file handle then stands.
    std::string v;
    uint8_t kind = kKindValue;
    if (hbGet(db_, group_, 255, v, &kind) && kind == kKindGroup)
      fpOpenGroupAtCurrent(db_, handle_.id());
    // After a file error report the number holds no handle.
    if (handle_.IsOpen() && !hbInUse(handle_)) handle_.Close();
  }
  return handle_;
}

std::string RecordReader::Rel(std::string_view recordId, std::string_view fieldId) const {
  std::string rel;
  rel.reserve(recordId.size() + fieldId.size());
  rel += recordId;
  rel += fieldId;
  return rel;
}

bool RecordReader::Load(std::string_view recordId, std::string_view memberKeys) {
  loaded_ = false;
  const Handle h = handle();
  if (!h || !hbReadMember(h, recordId, memberKeys, loadedScan_) ||
      loadedScan_.kind != kKindGroup)
    return false;
  loadedKeys_.clear();
  for (size_t i = 0; i < memberKeys.size(); i += 1 + static_cast<uint8_t>(memberKeys[i]))
    loadedKeys_.emplace_back(memberKeys.substr(i, 1 + static_cast<uint8_t>(memberKeys[i])));
  if (loadedKeys_.size() != loadedScan_.parts.size()) return false;
  loadedId_.assign(recordId);
  loaded_ = true;
  return true;
}

MemberScan::Inner* RecordReader::Loaded(std::string_view recordId, std::string_view fieldId) {
  if (!loaded_ || recordId != loadedId_) return nullptr;
  for (size_t i = 0; i < loadedKeys_.size(); ++i)
    if (loadedKeys_[i] == fieldId) return &loadedScan_.parts[i];
  return nullptr;
}

bool RecordReader::Get(std::string_view recordId, std::string_view fieldId, std::string& value,
                       uint8_t& kind) {
  kind = kKindValue;
  // A text of several lines is read from the tree, where the handle can
  // stand on it.
  if (const MemberScan::Inner* part = Loaded(recordId, fieldId);
      part && part->kind != kKindGroup) {
    kind = part->kind;
    value = part->value;
    return part->found;
  }
  const Handle h = handle();
  if (!h) {
    value.clear();
    return false;
  }
  return hbGet(h, Rel(recordId, fieldId), 255, value, &kind);
}

bool RecordReader::Read(std::string_view recordId, std::string_view fieldId, std::string& text) {
  std::string v;
  uint8_t kind = kKindValue;
  if (!Get(recordId, fieldId, v, kind) || kind == kKindBareKey) return false;
  // A text of several lines is a group of lines: the handle stands on it.
  text = kind == kKindGroup ? ValueText(handle_, v, kind) : v;
  return true;
}

void RecordReader::Put(std::string_view recordId, std::string_view fieldId,
                       std::string_view value) {
  // Without the group, the put through the file makes it as hbPut does.
  if (const Handle h = handle()) hbPut(h, Rel(recordId, fieldId), value);
  else hbPut(db_, group_ + Rel(recordId, fieldId), value);
  if (MemberScan::Inner* part = Loaded(recordId, fieldId)) {
    part->found = true;
    part->kind = value.empty() ? kKindBareKey : kKindValue;
    part->value.assign(value);
  }
}

void RecordReader::Delete(std::string_view recordId, std::string_view fieldId) {
  if (const Handle h = handle()) hbDelete(h, Rel(recordId, fieldId));
  if (MemberScan::Inner* part = Loaded(recordId, fieldId)) *part = MemberScan::Inner{};
}

void ForEachRecordId(Handle db, std::string_view path,
                     const std::function<bool(const std::string& recordId)>& visit) {
  // A batch's IDs are copied before any is visited: the visits may change
  // the leaves the pass reads.
  constexpr size_t kBatch = kRecordsPerCommit;
  std::vector<std::string> batch;
  std::string from;
  for (bool more = true; more;) {
    batch.clear();
    more = false;
    hbScanMembers(db, path, {}, [&](const MemberScan& m) {
      if (m.kind != kKindGroup || (!from.empty() && m.key == from)) return true;
      if (batch.size() == kBatch) {
        more = true;
        return false;
      }
      batch.emplace_back(m.key);
      return true;
    }, from);
    if (!batch.empty()) from = batch.back();
    for (const std::string& id : batch)
      if (!visit(id)) return;
  }
}
