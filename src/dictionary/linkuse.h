// What the dictionary needs from the links, which live above it: link names
// and lookup values for formulas, the trigger fields of a link for the
// formula-users index, and the lookup files for field names and the field
// picker. rules/ruleservices.h has the program's implementation, wired by
// src/app; without one no link name resolves and lookups have no value.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

class DictionaryLinks {
 public:
  virtual ~DictionaryLinks() = default;
  // The link of `file` (handle 1 or a lookup file) whose name is the same
  // name as `name`: its ID (one component) and the open handle of its lookup
  // file, which the caller does not close. False when there is none.
  virtual bool FindLink(Handle file, std::string_view name, std::string& linkId,
                        Handle& lookupFile) = 0;
  // The value text of fieldId in the first record of the lookup file that
  // linkPath matches for the record at recordPath of db; false when nothing
  // matches or the record has no value.
  virtual bool LookupValue(Handle db, std::string_view recordPath, std::string_view linkPath,
                           std::string_view fieldId, std::string& text) = 0;
  // The trigger fields of this file of the link linkId.
  virtual std::vector<std::string> TriggerFields(Handle db, std::string_view linkId) = 0;
  // Lets the user choose a link of the file (Esc: false) and gives its ID.
  virtual bool ChooseLink(Handle file, std::string& linkId) = 0;
  // The handle of the lookup file at the end of linkPath, followed from the
  // open file `base` (handle 1, or the lookup file Zoom shows; lookup files
  // stay open while the base file is), and the path's display form; false
  // when it cannot be reached. The caller closes nothing.
  virtual bool OpenPath(Handle base, std::string_view linkPath, Handle& file,
                        std::string& display) = 0;
};

// Wires the links (not owned; they must outlive their use); nullptr: none.
void SetDictionaryLinks(DictionaryLinks* links);
// The links wired, or nullptr.
DictionaryLinks* DictionaryLinksInUse();
