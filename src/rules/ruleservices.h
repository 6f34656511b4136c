// The links' and validation's services to the layers below them, in one
// object that src/app wires at start: the Define menu's Link Files and
// Validate screens, link names, lookup values and trigger fields for the
// dictionary's formulas, the lookup files of field names and the field
// picker, and the linked values of sort levels.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/define.h"
#include "dictionary/linkuse.h"
#include "storage/dbsubs.h"

class RuleServices : public DefineScreens, public DictionaryLinks, public SortLinks {
 public:
  // DefineScreens
  void EditLinks() override;
  void EditValidation(Handle db, std::string_view startField) override;
  // DictionaryLinks
  bool FindLink(Handle file, std::string_view name, std::string& linkId,
                Handle& lookupFile) override;
  bool LookupValue(Handle db, std::string_view recordPath, std::string_view linkPath,
                   std::string_view fieldId, std::string& text) override;
  std::vector<std::string> TriggerFields(Handle db, std::string_view linkId) override;
  bool ChooseLink(Handle file, std::string& linkId) override;
  bool OpenPath(Handle base, std::string_view linkPath, Handle& file,
                std::string& display) override;
  // SortLinks
  void ResetLookups() override;
  bool LinkedValue(Handle db, std::string_view linkRef, std::string_view recordId,
                   std::string_view fieldId, std::string& text, int& fieldType) override;
};
