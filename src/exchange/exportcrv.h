// Export to a new database file of this system: the open file's settings,
// field table, layouts, links, sort order, dependency lists, macros and
// preset record, empty indexes, then the exported records copied and
// indexed.
//
// A CrvExport owns the new file's handle (a dynamic handle) from Create to
// Close or its destruction. Preconditions: db is open; the field list is
// the one the run writes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exportfields.h"
#include "storage/hbam.h"

class CrvExport {
 public:
  CrvExport() = default;
  ~CrvExport();
  CrvExport(const CrvExport&) = delete;
  CrvExport& operator=(const CrvExport&) = delete;

  // Creates (replaces) the file and prepares it; false when it cannot be
  // created.
  bool Create(std::string_view fileName);
  // Copies the definitions of db, with outputLayout as the new file's
  // current and output layout.
  void CopyDefinitions(Handle db, std::string_view outputLayout);
  // Adds one record with the values of the fields of this file (fields of
  // linked files are left out); exported is the count so far, this one
  // included.
  void AddRecord(Handle db, std::string_view recordId, const std::vector<ExportField>& fields,
                 uint32_t exported);
  // Commits and closes the file; false when what was written could not be
  // saved.
  bool Close();
  bool IsOpen() const { return h_ != 0; }

 private:
  Handle h_ = 0;
};

// Copies the group (or value) at `from` of db to `to` of target, members
// and nested groups included; `to` is replaced.
void CopyTree(Handle db, const std::string& from, Handle target, const std::string& to);
