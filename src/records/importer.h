// What the Add screen needs from an import: the Import screen run from the
// Add menu's "Import from file". The exchange layer implements it and the
// program start wires it (SetRecordImporter); without one the menu item
// says that import is not available.
#pragma once
#include "records/screens.h"

class RecordImporter {
 public:
  virtual ~RecordImporter() = default;
  // Runs the Import screen on the screens' file and current layout. True
  // when an import ran to its end and no imported record was invalid; false
  // when the user left or cancelled, pressed Esc during the import, or some
  // record was invalid. The closing message, if any, is on the status line
  // (SetStatus). rs.current may name any record afterwards; the caller
  // chooses the record shown and redraws.
  virtual bool RunImportScreen(RecordScreens& rs) = 0;
};

// Installs the importer (not owned; nullptr: none). It must outlive every
// record screen that can reach it.
void SetRecordImporter(RecordImporter* importer);
RecordImporter* GetRecordImporter();
