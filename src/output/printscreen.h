// The Print screen: the nine print options of the output layout as a list of
// setting lines, each edited in place and stored at once in the layout's
// settings group, and the menu "Print", "Resume printing", "Align paper",
// "Number columns" that runs the report engine.
//
// Preconditions: as PrintReport (output/report.h); the screen owns rows 0
// to 24 while it runs and leaves them for the caller to redraw.
#pragma once
#include "output/report.h"

// Returns true when a Print or Resume printing ran to its end (the caller
// then leaves Output too); false on Esc.
bool RunPrintScreen(const LayoutRef& layout, const ReportSet& set, ReportHost& host);
