// The record screens' side of the layout editor: where their cursor was,
// and the find requests they keep.
#pragma once
#include "output/layedit.h"

class RecordScreensLayoutHost : public LayoutEditorHost {
 public:
  // The cursor of the record screens when the editor is entered.
  RecordScreensLayoutHost(int line, int column) : line_(line), column_(column) {}
  void CursorPosition(int& line, int& column) override;
  // Find request pages (6)(5)(request ID) hold one member per field ID.
  void DropFindCriteria(Handle db, const std::set<std::string>& keepFields) override;

 private:
  int line_, column_;
};
