// Import from another database file of this system.
//
// The source is opened for reading (shared lock, no journal; nothing of it
// is changed). Its field list is the ImportFieldList of its current layout
// ((2)(1), else its first layout), as long as the destination's list at
// most; field i of the source feeds field i of the destination. Its records
// are taken in sort order when it was left sorted (the sort tree (8)), else
// the members of its found set (7), else all its records (5), in key order.
// A plain value is copied as it is, a value held as lines line by line with
// the same keys; no conversion between types takes place. Afterwards the
// top-level key "Xlate" of the destination is removed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/asctext.h"
#include "exchange/importrec.h"
#include "storage/hbam.h"

// The field IDs the layout's items give by the ImportFieldList rules, at
// most limit of them, in memory (for a file that is only read).
std::vector<std::string> ImportFieldIds(const LayoutRef& lay, int limit);

class CorvellaImportSource {
 public:
  CorvellaImportSource() = default;
  ~CorvellaImportSource();
  // Opens the file; false with the FileStatus code in status. The open
  // database itself is refused (status kStatusSourceIsOpenFile).
  bool Open(std::string_view name, uint8_t& status);
  bool Read(ImportWriter& out, int destinationFields, const ImportStop& stop);
  void Close();
  CorvellaImportSource(const CorvellaImportSource&) = delete;
  CorvellaImportSource& operator=(const CorvellaImportSource&) = delete;

 private:
  Handle h_ = 0;
};

// Status of a source that is the open database itself (no FileStatus code).
constexpr uint8_t kStatusSourceIsOpenFile = 250;

// Removes the top-level key "Xlate" of db when it is there.
void RemoveXlate(Handle db);
