// The export field list: which fields of the output layout an export writes,
// in reading order, with the width, decimals and name each format needs,
// and the values of one record for them.
//
// Every call works on an open database; results are copies the caller owns.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/forms.h"
#include "output/reportrec.h"
#include "storage/hbam.h"

struct ExportField {
  int kind = 1;        // field type; a number item without a format reads as 1
  std::string field;   // field ID component
  int width = 1;       // item width x item height, 1..255
  int decimals = 0;    // number kinds: the low four bits of the format byte
  std::string name;    // the field's name, at most 11 characters ("???" when gone)
  std::string link;    // link path of a field of a linked file; empty otherwise

  bool IsNumber() const { return kind == 2 || kind == 4 || kind == 7; }
  bool IsDate() const { return kind == 3 || kind == 8; }
  bool IsTime() const { return kind == 10 || kind == 11; }
  bool IsText() const { return kind == 1 || kind == 6; }
};

// The entries of the layout's items in key order (line, then column): every
// field item entry on the first line of its item (line index 1) whose type
// stores a value (all but Summary and the summary calculation). Names of
// linked fields come from the linked file (opened as needed).
std::vector<ExportField> BuildExportFields(const LayoutRef& layout);

// Stores the list in the scratch group (254)(5) of db, one entry per field
// under IDs from (254)(0), so in list order. RemoveExportScratch removes the
// whole scratch group (254).
void StoreExportFields(Handle db, const std::vector<ExportField>& fields);
void RemoveExportScratch(Handle db);
// The list as StoreExportFields left it (empty when there is none).
std::vector<ExportField> ReadExportFields(Handle db);

// The value of one entry for a record: its stored value as lines (one line
// for a plain value, none when empty; a linked field's value from the first
// matching record, none when nothing matches). Number kinds come back as
// one line, formatted with the entry's decimals and no trailing blanks.
// The stored members of one record, read in one walk of its group so that
// each field's value needs no search of its own. Valid until the next Read.
struct RecordMembers {
  struct Member {
    std::string key, value;
    uint8_t kind = kKindValue;
  };
  std::vector<Member> members;
  // Reads the record's group (5)(record ID), which must exist.
  void Read(Handle db, std::string_view recordId);
  // The same for only the fields whose components run together in keys (as
  // FieldKeys gives them), in one positioned pass over the records group.
  void ReadFields(Handle db, std::string_view recordId, std::string_view keys);
  // The same from a batch made for the fields of keys (FieldKeys split
  // into its components); false (nothing read) when it does not hold the
  // record.
  bool ReadFrom(const ValueBatch& batch, std::string_view recordId, std::string_view keys);
  const Member* Find(std::string_view fieldId) const;
};

// The distinct field components of this file's entries run together, for
// RecordMembers::ReadFields.
std::string FieldKeys(const std::vector<ExportField>& fields);
// The components of keys, one each.
std::vector<std::string> SplitKeys(std::string_view keys);

// With members (the record's, as Read left them) the values of this file's
// fields come from there.
std::vector<std::string> ExportValue(Handle db, std::string_view recordId, const ExportField& f,
                                     const RecordMembers* members = nullptr);

// The value's lines run together.
std::string JoinLines(const std::vector<std::string>& lines);

// The formatted form of a stored number for an entry (empty stays empty).
std::string ExportNumber(std::string_view stored, const ExportField& f);
