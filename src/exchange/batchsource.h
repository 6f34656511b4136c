// The database file of a command-line run (export, sqlite): read under the
// shared lock and checked. A run that only reads uses the file in place,
// opened for reading (the engine refuses every change of it); a run whose
// engines write (Find and Sort put their sets into the file, the Export
// screen's writers their field list) works on a private copy, so that the
// user's file is never changed.
//
//   BatchSource src;
//   if (!src.Open(path, why, BatchSource::Use::kRead)) ...   // why: one line, without the path
//   ... the file or its copy is open as handle 1 (kDbHandle) until src is destroyed
//
// A copy lives in $TMPDIR (else /tmp) and is removed, with its journal, when
// the source is destroyed; lookup files are then looked for beside the
// user's file, as they would be for the file itself. Storage reports during
// the run go to the installed StorageUi; the caller runs inside a catch
// point.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "storage/hbam.h"

class BatchSource {
 public:
  BatchSource() = default;
  ~BatchSource();
  BatchSource(const BatchSource&) = delete;
  BatchSource& operator=(const BatchSource&) = delete;

  // How the run uses the file. kRead: it only reads; the file is opened in
  // place (a journal left behind still makes a copy, rolled back from it,
  // since the file itself must not be rolled back). kWrite: the run writes
  // the handle; it always gets a copy.
  enum class Use { kRead, kWrite };

  // Takes the shared lock of the file at path, reads it, runs the integrity
  // check on what was read and opens the file (kRead) or a working copy of
  // it as kDbHandle; the lock is held until the source is destroyed.
  // REQUIRES: kDbHandle free (hbInit done). False, with why (the integrity
  // check's first problem for a damaged file), when the file cannot be used.
  bool Open(const std::string& path, std::string& why, Use use = Use::kWrite);
  // Whether the run works on a copy (else on the file itself, for reading).
  bool OnCopy() const { return !copy_.empty(); }

  Handle db() const { return kDbHandle; }
  // The path the file was opened by.
  const std::string& Path() const { return path_; }
  // Records in the file as its record count says (for progress).
  uint32_t RecordCount() const { return recordCount_; }

 private:
  void Remove();
  bool OpenChecked(const std::string& file, const std::string& image, bool reading,
                   std::string& why);
  std::string path_;
  PlatformFile lock_;  // the user's file, holding its shared lock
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
// Every record of (5) in record ID order, read in one pass over the group:
// visit gets the record ID (one component) and values[i] for fields[i], as
// StoredValues gives them; both are valid during the call only. visit
// returns false to stop; it must not change the file.
using RecordValuesVisit =
    std::function<bool(std::string_view recordId, const std::vector<std::string_view>& values)>;
void ForEachRecordValues(Handle db, const std::vector<BatchField>& fields,
                         const RecordValuesVisit& visit);
