// The layout side of changes to the field dictionary: placing the fields made
// on the Define screen, and keeping every layout of the file in step when a
// field is renamed, retyped or deleted, or a link is deleted.
//
// The Define screen reaches these through its LayoutUpkeep interface
// (FieldLayouts below, wired by src/app; the dictionary lies below this layer). Every call takes
// the database handle and visits the layouts of that file only; items of lookup files are never
// touched.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/defsubs.h"
#include "storage/hbam.h"

// Places the fields on the current layout in the order given, one per line
// from the line below the last line holding an item (line 2 on a layout
// without items): the name as a label at column 1, the field at column 21
// with the default width of its type. Keys that name no field are passed
// over, and so are damaged definitions (no name or an unknown type);
// nothing is placed below line 65000.
void PlaceNewFields(Handle db, const std::vector<std::string>& fieldIds);
// Every text label whose normalized text is the old name gets the new name,
// cut so that it ends before the next item on its line when the new name
// is longer than the label was.
void LayoutsFieldRenamed(Handle db, std::string_view fieldId, std::string_view oldName,
                         std::string_view newName);
// Removes every item of this file that shows the field, every label whose
// normalized text is the field's name and every Sub-summary partition whose
// sort field is the field.
void LayoutsFieldDeleted(Handle db, std::string_view fieldId, std::string_view name);
// Every item of this file that shows the field gets the new type code; for a
// type other than Text and text calculation an item of several lines keeps
// only its first line. For Summary the field's Sub-summary partitions go.
void LayoutsFieldRetyped(Handle db, std::string_view fieldId, int newType);

// The Define screen's layout updates (dictionary/defsubs.h): the four above.
class FieldLayouts : public LayoutUpkeep {
 public:
  void PlaceNewFields(Handle db, const std::vector<std::string>& fieldIds) override {
    ::PlaceNewFields(db, fieldIds);
  }
  void FieldRenamed(Handle db, std::string_view fieldId, std::string_view oldName,
                    std::string_view newName) override {
    LayoutsFieldRenamed(db, fieldId, oldName, newName);
  }
  void FieldDeleted(Handle db, std::string_view fieldId, std::string_view name) override {
    LayoutsFieldDeleted(db, fieldId, name);
  }
  void FieldRetyped(Handle db, std::string_view fieldId, int newType) override {
    LayoutsFieldRetyped(db, fieldId, newType);
  }
};
// Removes every item whose link path is that link alone and every
// Sub-summary partition reached through it.
void LayoutsLinkDeleted(Handle db, std::string_view linkId);
