// The work under the Define screen that reaches past the field table:
// converting and removing a field's stored values (records, stored Find
// requests, the preset record), rebuilding its index, removing its
// validation rule and its sort levels, and the rename, retype and delete
// operations that combine them with the layout updates.
//
// Every routine works on the open database db, writes at once and keeps no
// state. Layouts are updated through the LayoutUpkeep the layout model
// implements above; without one layouts are left alone.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/sortorder.h"  // RemoveFromSortOrder
#include "storage/hbam.h"

// What the Define screen needs from the layouts (output/fieldlayouts.h has
// the program's one, wired by src/app).
class LayoutUpkeep {
 public:
  virtual ~LayoutUpkeep() = default;
  // Places each field (keys in order) on the current layout, one per line
  // below the last line that holds an item, label at column 1, field 20
  // columns further right, at its type's default width.
  virtual void PlaceNewFields(Handle db, const std::vector<std::string>& fieldIds) = 0;
  // Every layout after a rename: labels whose normalized text is the old
  // name get the new name.
  virtual void FieldRenamed(Handle db, std::string_view fieldId, std::string_view oldName,
                            std::string_view newName) = 0;
  // Every layout after a delete: the field's items, its labels and its
  // Sub-summary partitions go.
  virtual void FieldDeleted(Handle db, std::string_view fieldId, std::string_view name) = 0;
  // Every layout after a retype: the field's items get the new type.
  virtual void FieldRetyped(Handle db, std::string_view fieldId, int newType) = 0;
};
// Wires the layouts (not owned; they must outlive their use); nullptr: none.
void SetLayoutUpkeep(LayoutUpkeep* upkeep);
// The layouts wired, or nullptr.
LayoutUpkeep* LayoutUpkeepInUse();

// Whether stored values must be converted when a field goes from oldType to
// newType (an entry type that had values when the screen was opened, or a
// computed type with values).
bool ConversionApplies(int oldType, int newType, bool existedAtOpen);

// Converts the field's values in every record, stored Find request and the
// preset record for newType: a value is joined into one line (hard line
// breaks become blanks), then deleted when empty or longer than 200
// characters, or, for a Date or Time type, when it is not a valid date or
// time. Other values stay as they were. Nothing happens for a Text type.
void ConvertFieldValues(Handle db, std::string_view fieldId, int newType);
// Deletes the field's values from every record, stored Find request and the
// preset record.
void RemoveFieldValues(Handle db, std::string_view fieldId);
// Makes the field's index (1)(field ID) afresh from the records, tokenized
// for type.
void RebuildFieldIndex(Handle db, std::string_view fieldId, int type);
// Both in one walk over the records: with convert, ConvertFieldValues and
// the index of what is kept; without, RebuildFieldIndex.
void ConvertAndIndex(Handle db, std::string_view fieldId, int type, bool convert);
// Removes the field from the Must enter and List lists (3)(6), (3)(7), its
// attributes (7) (9) (10) and its marks in the invalid-entry index (20).
void RemoveValidationRule(Handle db, std::string_view fieldId);
// Removes the field as a user from the formula-users index (15)(6): what a
// rebuild gives once the field has no formula and nothing depends on it.
void DropFormulaUser(Handle db, std::string_view fieldId);

// Renames a field (name already checked): writes (1), rewrites formulas and
// updates every layout.
void RenameField(Handle db, std::string_view fieldId, std::string_view newName);

// Retypes a field to an entry type (Text, Number, Date, Time) or to Summary
// with the definition given (kind, summarized). Precondition: the field is
// not in use and newType differs from its type. Writes the type, drops the
// formula text, converts or removes the values and keeps the index, then
// removes the validation rule and the sort levels and updates every layout.
void RetypeField(Handle db, std::string_view fieldId, int newType, bool existedAtOpen,
                 int summaryKind = 0, std::string_view summarized = {});

// Deletes a field and every trace of it (precondition: not in use): the
// validation rule, the sort levels, the definition and its index, the
// layout items and labels, the values, and its place in the dependency
// indexes.
void DeleteField(Handle db, std::string_view fieldId);
