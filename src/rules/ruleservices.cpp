// The links' and validation's services to the lower layers.
#include "rules/ruleservices.h"

#include "rules/deflinks.h"
#include "rules/defvalid.h"
#include "rules/linkchoice.h"
#include "rules/linksubs.h"
#include "rules/lookfile.h"
#include "rules/uselinks.h"
#include "storage/keypath.h"

// Hands the calls of the lower layers on to the free functions of links and validation, adding
// small checks and reshaping results. The class adds no data of its own; what persists between
// calls is the match cache behind the linked values, which ResetLookups empties. The leading ::
// matters where a method and a free function share a name: without it the method would find
// itself.
void RuleServices::EditLinks() { ::EditLinks(); }

void RuleServices::EditValidation(Handle db, std::string_view startField) {
  ::EditValidation(db, startField);
}

bool RuleServices::FindLink(Handle file, std::string_view name, std::string& linkId,
                            Handle& lookup) {
  // On false, linkId and lookup may already have been written, so callers should go by the result
  // alone.
  if (!ResolveLinkName(file, name, linkId)) return false;
  LinkDef link;
  // A link that leads back to the starting file, or to handle 1, counts as not found.
  return ReadLink(file, linkId, link) && OpenLookupFile(link.name, LookupAsk::Correct, lookup) &&
         lookup != file && lookup != kDbHandle;
}

bool RuleServices::LookupValue(Handle db, std::string_view recordPath, std::string_view linkPath,
                               std::string_view fieldId, std::string& text) {
  int type = 0;
  return LinkedFieldValue(db, recordPath, linkPath, fieldId, text, type);
}

std::vector<std::string> RuleServices::TriggerFields(Handle db, std::string_view linkId) {
  std::vector<std::string> out;
  LinkDef link;
  // A link that cannot be read gives an empty list; a field that triggers two pairs is listed
  // twice.
  if (ReadLink(db, linkId, link))
    for (const LinkPair& p : link.pairs) out.push_back(p.trigger);
  return out;
}

bool RuleServices::ChooseLink(Handle file, std::string& linkId) {
  std::vector<std::string> ids;
  for (const LinkDef& link : ListLinks(file)) ids.push_back(link.id);
  return ::ChooseLink(file, ids, linkId);
}

// Lookup files stay open with the base file.
bool RuleServices::OpenPath(Handle base, std::string_view linkPath, Handle& file,
                            std::string& display) {
  // When the path cannot be followed, display is left as it was.
  if (!ReachLinkedFile(base, linkPath, file)) return false;
  display = LinkPathText(base, linkPath);
  return true;
}

void RuleServices::ResetLookups() { ClearMatchCache(); }

bool RuleServices::LinkedValue(Handle db, std::string_view linkRef, std::string_view recordId,
                               std::string_view fieldId, std::string& text, int& fieldType) {
  return LinkedFieldValue(db, kp::Record(recordId), linkRef, fieldId, text, fieldType);
}
