// `corvella export`: the records of a database file, selected and ordered
// as Find and Sort would (exchange/batchselect.h), written through one
// layout in a command-line format (csv, json) or in the seven formats of
// the Export screen, through that screen's own writers.
//
// Runs on a BatchSource (handle 1) inside a catch point; writes only to the
// AtomicOutput it is given, and to the source only when that is a copy
// (patterns, sort levels or a screen format need one).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/batchselect.h"
#include "exchange/batchsource.h"
#include "exchange/formats.h"
#include "platform/atomicout.h"

// Progress of a long run; the command line draws it.
class BatchProgress {
 public:
  virtual ~BatchProgress() = default;
  // done of total records (total 0: not known).
  virtual void Step(uint64_t done, uint64_t total) = 0;
};

// The formats the command line names: its own two, or one of the Export
// screen's seven by its lower-case name (corvella, ascii, dbase2, dbase3,
// dif, merge, tabwright).
struct BatchFormat {
  enum Kind { kCsv, kJson, kScreen } kind = kCsv;
  ExchangeFormat screen = ExchangeFormat::kAscii;  // kind kScreen
};
std::optional<BatchFormat> BatchFormatNamed(std::string_view name);
// The names in the order --help lists them.
const std::vector<std::string>& BatchFormatNames();

// What an export is asked for; texts in code page 437.
struct BatchExportJob {
  int layout = 0;  // layout number (1 = first); 0: the output layout
  std::vector<BatchFindTerm> finds;
  std::vector<BatchSortTerm> sorts;
  BatchFormat format;
};

// The writer of one of the seven formats: writes the records in order
// through the layout to the file at path, which it creates (and may
// replace). False with why (one line) when it could not.
class ScreenFormatExport {
 public:
  virtual ~ScreenFormatExport() = default;
  virtual bool Export(Handle db, std::string_view layoutId, BatchRecords& records,
                      const std::string& path, BatchProgress* progress, std::string& why) = 0;
};
// The writer of a screen format, or nullptr while it cannot be reached
// from the command line (exchange/batchscreen.h has all seven).
ScreenFormatExport* ScreenFormatExporter(ExchangeFormat f);

// Results of RunBatchExport.
enum class BatchResult { kDone, kBadInput, kUnavailable, kWriteFailed };

// Selects, orders and writes. why: one line for every result but kDone
// (for kWriteFailed the device's reason).
BatchResult RunBatchExport(BatchSource& src, const BatchExportJob& job, AtomicOutput& out,
                           BatchProgress* progress, std::string& why);
