// The seven formats of the Export screen on the command line: the screen's
// own field list, writers and database-file export (exchange/exportwrite.h,
// exchange/exportcrv.h) driven over the records a BatchRecords selected,
// without a screen, a key or a question.
//
// ScreenFormatExporter (exchange/batchexport.h) answers the instances kept
// here; they hold no state between runs and live for the whole program.
#pragma once
#include "exchange/batchexport.h"

// The exporter of one screen format (never nullptr).
ScreenFormatExport& ScreenExporterFor(ExchangeFormat f);
