// Reading record values through one positioned group handle.
#include "dictionary/recread.h"

#include "storage/dbam.h"
#include "storage/keypath.h"

RecordReader::RecordReader(Handle db, std::string_view recordsGroup)
    : db_(db), group_(recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup)) {}

bool RecordReader::Read(std::string_view recordId, std::string_view fieldId, std::string& text) {
  if (!looked_) {
    looked_ = true;
    if (hbIsGroup(db_, group_)) fpOpenGroup(db_, group_, handle_.id());
  }
  if (!handle_.IsOpen()) return false;
  std::string rel(recordId);
  rel += fieldId;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(handle_, rel, 255, v, &kind) || kind == kKindBareKey) return false;
  // A text of several lines is a group of lines: the handle stands on it.
  text = kind == kKindGroup ? ValueText(handle_, v, kind) : v;
  return true;
}
