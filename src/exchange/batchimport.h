// `corvella import`: the records of a source file appended to an open
// database file through the Add screen's import readers and record
// completion (exchange/importrec.h: calculations, validation marks, indexes,
// a commit every kRecordsPerCommit records), in one of the seven exchange
// formats or as comma-separated values.
//
// Runs on the database open as db (writable, under its exclusive lock)
// inside a catch point; the source is only read.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/batchexport.h"
#include "storage/hbam.h"

// The formats import takes: csv, or a screen format (BatchFormat without
// json).
std::optional<BatchFormat> BatchImportFormatNamed(std::string_view name);

struct BatchImportJob {
  int layout = 0;        // layout number (1 = first); 0: the current layout
  BatchFormat format;    // kCsv or kScreen
  bool header = false;   // csv: the first row names the fields
  std::string source;    // host path of the source file
};

struct BatchImportCount {
  uint32_t read = 0;      // records added
  uint32_t invalid = 0;   // of those, marked invalid by the validation check
  uint32_t replaced = 0;  // characters without a form in the code page ("?")
  // csv with a header: the names of the header's columns that name no field
  // of the layout (code page 437, as read), in column order; they are read
  // past.
  std::vector<std::string> unmatched;
};

// Appends the records. why: one line for every result but kDone (kBadInput:
// no such layout, a layout without an importing field, a source missing or
// not of the format, a header naming no field).
BatchResult RunBatchImport(Handle db, const BatchImportJob& job, BatchProgress* progress,
                           BatchImportCount& count, std::string& why);
