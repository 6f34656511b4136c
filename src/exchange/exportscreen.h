// The Export screen: the two settings of the output layout (export type and
// destination file) in a list, the format menu, the destination entry, and
// menu 22 ("Export", "Resume exporting"). The program's ExportScreen
// (output/exportrun.h), wired by src/app.
#pragma once

#include "output/exportrun.h"

class ExchangeExportScreen : public ExportScreen {
 public:
  bool Run(const LayoutRef& outputLayout, const ReportSet& set, ReportHost& host) override;
};
