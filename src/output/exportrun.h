// The Export screen as the Output screen reaches it. Export lives above the
// output layer (in exchange), so the screen is an interface here that
// src/app wires; without one "Export records" says it is not available.
//
// Preconditions of Run: the record screens run on set.db and the layout
// exists; the screen owns rows 0 to 24 while it runs.
#pragma once

#include "output/forms.h"
#include "output/report.h"

class ExportScreen {
 public:
  virtual ~ExportScreen() = default;
  // Runs the Export screen on the output layout for the record set; the
  // host's current record follows the export. True when an export ran to
  // its end (the Output screen then ends too); false after Esc, a cancelled
  // run or a failed destination.
  virtual bool Run(const LayoutRef& outputLayout, const ReportSet& set, ReportHost& host) = 0;
};

// Wires the screen (not owned; it must outlive its use); nullptr: none.
void SetExportScreen(ExportScreen* screen);
// The screen wired, or nullptr.
ExportScreen* ExportScreenInUse();
