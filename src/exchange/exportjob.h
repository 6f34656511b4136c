// One export run: the settings on the output layout, the destination opened
// (with the replace question), the field list, the header, the records of
// the record set in its order from the first or the current record, the
// trailer, and the destination closed.
//
// Preconditions: the record screens run on set.db; the layout exists. The
// open database is changed only in the layout's settings, the scratch group
// (254), which is gone when the run returns, and the host's current record.
#pragma once
#include <string>
#include <string_view>

#include "exchange/formats.h"
#include "output/forms.h"
#include "output/report.h"

// The export settings (2)(4) and (2)(10) of a layout.
constexpr uint8_t kExportTypeKey = 4;
constexpr uint8_t kExportDestinationKey = 10;
constexpr int kMaxExportName = 64;

struct ExportSettings {
  ExchangeFormat format = ExchangeFormat::kCorvella;
  std::string destination;
};

// Reads the settings; with createMissing the group and each missing value
// are stored with their defaults. A stored code outside 0..6 reads as 0.
ExportSettings ReadExportSettings(Handle db, std::string_view layoutId, bool createMissing);
void WriteExportType(Handle db, std::string_view layoutId, ExchangeFormat format);
void WriteExportDestination(Handle db, std::string_view layoutId, std::string_view name);

// Messages of a run, shown on the note line when the settings come back.
extern const char* const kExportUnsuccessful;
extern const char* const kExportPathNotFound;

struct ExportOutcome {
  bool completed = false;  // ran to its end
  std::string note;        // a failure message; empty when none
};

// Runs an export from the first record, or (resume) from the host's current
// record.
ExportOutcome RunExport(bool resume, const LayoutRef& layout, const ReportSet& set,
                        ReportHost& host);
