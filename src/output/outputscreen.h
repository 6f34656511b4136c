// The Output screen: the output layout drawn with its page marks, paged in
// layout ID order with PgUp / PgDn (Ctrl-PgUp / Ctrl-PgDn for the first and
// the last), the choice stored as the output layout (2)(2) each time it
// changes, and the menu "Print records", "Export records".
//
// Preconditions: the record screens run on db; the screen owns rows 0 to 24
// while it runs; the caller redraws them (and its own layout) afterwards.
#pragma once
#include <string_view>

#include "output/report.h"

// What the screen needs of the record screens besides the report host: the
// drawing of a layout over the record shown (rows 2 to 22), and the restore
// point of the layout choice.
class OutputScreenHost : public ReportHost {
 public:
  virtual void DrawLayout(std::string_view layoutId) = 0;
  // Called once the output layout (2)(2) holds the layout the screen starts
  // on: a macro recording keeps it, a playing one may store the layout it was
  // recorded on there. Default: nothing.
  virtual void OutputLayoutRestorePoint() {}
};

// Starts on currentLayout (the record screens' current layout), or on the
// layout a playing macro puts back, and returns
// when the user leaves with Esc or a report was printed to its end.
void RunOutputScreen(const ReportSet& set, std::string_view currentLayout, OutputScreenHost& host);
