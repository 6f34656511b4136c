// The database file of a command-line run (export, sqlite): read under the
// shared lock, checked, and copied to a private working file, so that the
// run may use the Find and sort engines (which write their sets into the
// file) while the user's file is never changed.
//
//   BatchSource src;
//   if (!src.Open(path, why)) ...            // why: one line, without the path
//   ... the copy is open as handle 1 (kDbHandle) until src is destroyed
//
// The copy lives in $TMPDIR (else /tmp) and is removed, with its journal,
// when the source is destroyed. Storage reports during the run go to the
// installed StorageUi; the caller runs inside a catch point.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

class BatchSource {
 public:
  BatchSource() = default;
  ~BatchSource();
  BatchSource(const BatchSource&) = delete;
  BatchSource& operator=(const BatchSource&) = delete;

  // Takes the shared lock of the file at path, reads it, runs the integrity
  // check on what was read, writes the working copy and opens it as
  // kDbHandle. REQUIRES: kDbHandle free (hbInit done). False, with why (the
  // integrity check's first problem for a damaged file), when the file
  // cannot be used.
  bool Open(const std::string& path, std::string& why);

  Handle db() const { return kDbHandle; }
  // The path the file was opened by.
  const std::string& Path() const { return path_; }
  // Records in the file as its record count says (for progress).
  uint32_t RecordCount() const { return recordCount_; }

 private:
  void Remove();
  std::string path_;
  std::string dir_;   // the working copy's directory
  std::string copy_;  // the working copy
  uint32_t recordCount_ = 0;
  bool open_ = false;
};

// Why a database file did not open, from the open's status: one line, for
// a refusal after the file's name.
std::string BatchOpenFailure(uint8_t status);
// Whether an image that does not open is a damaged file of this system
// rather than another kind of file.
bool LooksLikeDatabase(const std::string& image);

// The fields one layout shows, in reading order (line, then column): every
// field item on the first line of its item, of a field of this file whose
// type stores a value (Summary and the summary calculation left out), each
// field once. Names are the stored ones (code page 437).
struct BatchField {
  std::string id;    // field ID component
  std::string name;  // field name
  int type = 0;
};
std::vector<BatchField> LayoutFields(Handle db, std::string_view layoutId);

// The layout numbered n (1 = first in ID order); false when there is none.
bool LayoutByNumber(Handle db, int n, std::string& id);

// The stored text of one field of a record: a group of lines joined in key
// order; empty when the record has no value for the field.
std::string StoredValue(Handle db, std::string_view recordId, std::string_view fieldId);
// The stored texts of the fields of a record, in one walk of its group:
// values[i] for fields[i] (empty when the record has none). values is
// resized to fields.size().
void StoredValues(Handle db, std::string_view recordId, const std::vector<BatchField>& fields,
                  std::vector<std::string>& values);
