// The Import screen, reached from the Add menu's "Import from file": the two
// import settings of the current layout (its group (3): (4) the format code,
// (1) the source file name), each stored at once, the format menu (23), the
// source file prompt and the menu "Start importing" (9), which opens the
// source, checks it and runs the format's reader into the open file.
//
// Preconditions: the record screens' file is open; the screen owns rows 0 to
// 24 while it runs and leaves them for the caller to redraw.
#pragma once
#include "records/importer.h"
#include "rules/lookfile.h"

class ScreenImporter : public RecordImporter {
 public:
  // texts gives the messages of the FileStatus codes (not owned; nullptr:
  // none) for a source of this system that cannot be opened.
  explicit ScreenImporter(const FileStatusTexts* texts = nullptr) : texts_(texts) {}
  bool RunImportScreen(RecordScreens& rs) override;

 private:
  const FileStatusTexts* texts_;
};
