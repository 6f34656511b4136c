// Reading and writing the values of many records of one records group in
// turn, through one group handle on that group. Each access starts where the
// last one ended when it lies in the same leaf block or after it, so a walk
// in record ID order reads, puts and deletes each value without a search
// from the root; any other order costs what the same call on the file
// handle costs. The file's blocks may split, merge or be freed between
// calls, through this reader or any other handle: the handle then finds its
// place again.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/fpids.h"
#include "storage/hbam.h"

class RecordReader {
 public:
  // The records group of db at recordsGroup ((5) when empty). The group is
  // opened on the first access; a file without it has no values (a put
  // then goes through db and makes it). The reader holds one dynamic
  // handle while it lives; db must stay open meanwhile.
  explicit RecordReader(Handle db, std::string_view recordsGroup = {});
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // As ReadRecordValue for the record recordId (one component) of the
  // group: the value text of fieldId, false when the record has none. Puts
  // and deletes in the file between reads are allowed.
  bool Read(std::string_view recordId, std::string_view fieldId, std::string& text);

  // The entry of fieldId in the record as hbGet gives it: false when there is
  // none; for a text of several lines (kind kKindGroup) the handle stands on
  // it, so that ValueText(handle(), value, kind) joins its lines until the
  // next call.
  bool Get(std::string_view recordId, std::string_view fieldId, std::string& value, uint8_t& kind);
  // hbPut and hbDelete of (recordId)(fieldId) in the group; a delete of a
  // missing entry changes nothing.
  void Put(std::string_view recordId, std::string_view fieldId, std::string_view value);
  void Delete(std::string_view recordId, std::string_view fieldId);

  // Reads the fields of the record named by memberKeys (components) in one
  // pass; until Forget or the next Load, Read and Get of those fields of that
  // record are answered from what was read, and Put and Delete through the
  // reader keep it current. Only for a stretch in which nothing but this
  // reader writes the record. False (nothing kept) when the record is
  // missing or could not be read.
  bool Load(std::string_view recordId, std::string_view memberKeys);
  void Forget() { loaded_ = false; }

  // The group's path, and the open handle on it (0 when the file has no
  // such group).
  const std::string& group() const { return group_; }
  Handle handle();

 private:
  std::string Rel(std::string_view recordId, std::string_view fieldId) const;
  // The loaded entry of the field of the record, or null.
  MemberScan::Inner* Loaded(std::string_view recordId, std::string_view fieldId);
  Handle db_;
  std::string group_;
  GroupHandle handle_;
  bool looked_ = false;  // whether the group was looked for
  // What Load read: the record, the fields asked for (one component each)
  // and their entries.
  bool loaded_ = false;
  std::string loadedId_;
  std::vector<std::string> loadedKeys_;
  MemberScan loadedScan_;
};

// Visits the record IDs (one component each) of the member groups of the
// group at path under db, in key order, taking them a batch at a time from
// one pass over the leaves (members that are no group are passed over). The
// visit may change the file, but not add or remove members of the group;
// it returns false to stop. Nothing is visited when path names no group.
void ForEachRecordId(Handle db, std::string_view path,
                     const std::function<bool(const std::string& recordId)>& visit);
