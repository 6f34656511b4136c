// The Export screen's wiring.
#include "output/exportrun.h"

namespace {
ExportScreen* gExport = nullptr;
}  // namespace

void SetExportScreen(ExportScreen* screen) { gExport = screen; }
ExportScreen* ExportScreenInUse() { return gExport; }
