// The report engine: prints the found set, in its sort order, through an
// output layout onto pages (Header and Footer on every page, leading and
// trailing Grand summary and Sub-summary bands, the Body once per record or
// several records across for labels, page numbers, date and time) to a
// file, a printer command or the screen, with the codes of a printer model.
//
// Preconditions: db is open; the layout exists; while a run lasts the
// caller changes neither the found set nor the sort tree. A run reads the
// records and never changes them, the found set or the sort order (the
// summary cache (9) may gain entries). Messages of a run (a refused
// destination, a failed write) are left on the message line.
#pragma once
#include <string>
#include <string_view>

#include "output/forms.h"
#include "storage/hbam.h"

// What the engine needs from the record screens: their current record, and
// values the output layer cannot read itself. The default implementations
// serve runs outside the record screens (tests, benchmarks).
class ReportHost {
 public:
  virtual ~ReportHost() = default;
  // The record the record screens stand on (Resume printing starts there);
  // empty when none.
  virtual std::string CurrentRecord() { return {}; }
  // The engine keeps the record screens on the record being printed, so that
  // summaries of the current group and Resume printing follow it.
  virtual void SetCurrentRecord(std::string_view recordId) {}
  // The text of line `lineIndex` (> 1) of a multi-line Text item, wrapped to
  // the item's width; the default gives empty.
  virtual std::string WrappedLine(Handle db, std::string_view recordsGroup,
                                  std::string_view recordId, const LayoutItem& item,
                                  int lineIndex) {
    return {};
  }
  // The value and type of a field of a linked file for the record; false
  // when there is no match (the default: never).
  virtual bool LinkedValue(std::string_view recordId, const LayoutItem& item, std::string& text,
                           int& fieldType) {
    return false;
  }
};

enum class PrintAction { Print = 1, Resume = 2, Align = 3, NumberColumns = 4 };

// The records a run prints.
struct ReportSet {
  Handle db = 0;
  std::string recordSet;     // path of the found set ((7)) or all records ((5))
  std::string recordsGroup;  // where the record groups are; (5) when empty
  bool sorted = false;       // print in the order of the sort tree (8)
};

enum class PrintOutcome {
  Completed,  // the report reached its end
  Cancelled,  // Esc, a failed write, a "?" summary
  Refused,    // the destination could not be used; nothing printed
};

// Runs one action of the Print screen with the options stored on the layout
// (created with their defaults when missing).
PrintOutcome PrintReport(PrintAction action, const LayoutRef& layout, const ReportSet& set,
                         ReportHost& host);

// Messages of a run.
extern const char* const kPrintUnsuccessful;
extern const char* const kPrintPathNotFound;
