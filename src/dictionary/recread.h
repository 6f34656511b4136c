// Reading the values of many records of one records group in turn, through
// one group handle on that group. Each read starts where the last one ended
// when the record comes after it, so a walk in record ID order reads each
// value without a search from the root; any other order costs what
// ReadRecordValue costs.
#pragma once
#include <string>
#include <string_view>

#include "storage/fpids.h"
#include "storage/hbam.h"

class RecordReader {
 public:
  // The records group of db at recordsGroup ((5) when empty). The group is
  // opened on the first read; a file without it has no values. The reader
  // holds one dynamic handle while it lives; db must stay open meanwhile.
  explicit RecordReader(Handle db, std::string_view recordsGroup = {});
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // As ReadRecordValue for the record recordId (one component) of the
  // group: the value text of fieldId, false when the record has none. Puts
  // and deletes in the file between reads are allowed.
  bool Read(std::string_view recordId, std::string_view fieldId, std::string& text);

 private:
  Handle db_;
  std::string group_;
  GroupHandle handle_;
  bool looked_ = false;  // whether the group was looked for
};
