// Link definitions, their indexes, link names and link paths.
#include "rules/linksubs.h"

#include <algorithm>
#include <map>
#include <utility>

#include "dictionary/fields.h"
#include "rules/linkchoice.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Stores links as fixed-layout records and keeps two indexes beside them, one by trigger field and
// one by normalized name. EncodeLink and DecodeLink translate between the record and LinkDef.
// CreateLink, RewriteLink and RemoveLinkDefinition change the record and its index entries
// together, so other code should not write records directly. The remaining functions read links
// back, reduce link names to a comparable form and split link paths.
constexpr int kPairBytes = 14;
constexpr int kNameSlot = 21;  // length byte and 20 characters
constexpr int kMaxLinkId = 10;

// Whether text is one sound key component of at most max bytes in all.
bool IsComponent(std::string_view text, size_t max) {
  // The first byte must count the bytes after it: "\x02" "AB" has size 3 and passes. max includes
  // that length byte.
  return !text.empty() && text.size() <= max && static_cast<uint8_t>(text[0]) >= 1 &&
         static_cast<size_t>(static_cast<uint8_t>(text[0])) + 1 == text.size();
}

bool GroupExists(Handle file, std::string_view path) {
  std::string v;
  uint8_t kind = kKindValue;
  return hbGet(file, path, 255, v, &kind) && kind == kKindGroup;
}

void EnsureGroup(Handle file, std::string_view path) {
  // An existing group is left alone, with its members.
  if (!hbExists(file, path)) hbPutEmpty(file, Afresh(path));
}

// The bare keys of the link's trigger fields and name.
void AddIndexes(Handle file, const LinkDef& link) {
  // The parent groups must be there before a member is put below them.
  EnsureLinkGroups(file);
  std::string name = NormalizeLinkName(link.name);
  if (!name.empty()) {
    EnsureGroup(file, kp::LinkNamed(name));
    hbPutEmpty(file, kp::LinkNamed(name) + link.id);
  }
  for (const LinkPair& p : link.pairs) {
    EnsureGroup(file, kp::LinkTriggersOf(p.trigger));
    hbPutEmpty(file, kp::LinkTriggersOf(p.trigger) + link.id);
  }
}

// Finds the entries through the link's name and triggers, so it needs the link as it was stored;
// given the new values, it would leave the old entries behind.
void DropIndexes(Handle file, const LinkDef& link) {
  std::string name = NormalizeLinkName(link.name);
  if (!name.empty()) fpDeleteMember(file, kp::LinkNamed(name), link.id);
  for (const LinkPair& p : link.pairs) fpDeleteMember(file, kp::LinkTriggersOf(p.trigger), link.id);
}

}  // namespace

// Gives an empty string when the name, the number of pairs or a key breaks the limits. Otherwise
// the record is a length byte, the name slot, the pair count at offset 22 and 14 bytes for each
// pair.
std::string EncodeLink(const LinkDef& link) {
  if (link.pairs.empty() || static_cast<int>(link.pairs.size()) > kMaxLinkPairs) return {};
  if (link.name.empty() || static_cast<int>(link.name.size()) > kMaxLinkName) return {};
  std::string v;
  // The number of bytes after this one: 21 for the name slot, 1 for the count and 14 per pair. One
  // pair gives 36, in a record of 37 bytes.
  v.push_back(static_cast<char>(kPairBytes * link.pairs.size() + 22));
  v.push_back(static_cast<char>(link.name.size()));
  v += link.name;
  v.resize(1 + kNameSlot, '\0');
  v.push_back(static_cast<char>(link.pairs.size()));
  for (const LinkPair& p : link.pairs) {
    if (!IsComponent(p.trigger, kMaxPairKey) || !IsComponent(p.match, kMaxPairKey)) return {};
    // Within a pair, byte 0 is zero, the trigger starts at 1 and the match at 7, each with its own
    // length byte.
    std::string pair(1, '\0');
    pair += p.trigger;
    pair.resize(7, '\0');
    pair += p.match;
    pair.resize(kPairBytes, '\0');
    v += pair;
  }
  return v;
}

// Checks each length before it cuts, so a short or damaged record gives false and no read past its
// end. name and pairs may then be partly filled, and the id is never touched.
bool DecodeLink(std::string_view v, LinkDef& link) {
  link.name.clear();
  link.pairs.clear();
  if (v.size() < 23) return false;
  size_t nameLen = static_cast<uint8_t>(v[1]);
  if (nameLen == 0 || nameLen > static_cast<size_t>(kMaxLinkName)) return false;
  link.name = std::string(v.substr(2, nameLen));
  size_t pairs = static_cast<uint8_t>(v[22]);
  if (pairs == 0 || pairs > static_cast<size_t>(kMaxLinkPairs)) return false;
  // With two pairs the record needs 23 + 28 = 51 bytes; bytes beyond that are ignored.
  if (v.size() < 23 + kPairBytes * pairs) return false;
  for (size_t i = 0; i < pairs; ++i) {
    std::string_view p = v.substr(23 + kPairBytes * i, kPairBytes);
    LinkPair pair;
    size_t t = static_cast<uint8_t>(p[1]);
    size_t m = static_cast<uint8_t>(p[7]);
    if (t == 0 || t >= static_cast<size_t>(kMaxPairKey) || m == 0 ||
        m >= static_cast<size_t>(kMaxPairKey))
      return false;
    pair.trigger = std::string(p.substr(1, t + 1));
    pair.match = std::string(p.substr(7, m + 1));
    link.pairs.push_back(pair);
  }
  return true;
}

namespace {

// Definitions read while the links are held, by handle and link ID.
bool gHeld = false;
std::map<std::pair<Handle, std::string>, LinkDef> gHeldLinks;

}  // namespace

void HoldLinks(bool hold) {
  gHeld = hold;
  gHeldLinks.clear();
}

void DropHeldLinks() { gHeldLinks.clear(); }

bool ReadLink(Handle file, std::string_view linkId, LinkDef& link) {
  if (!IsComponent(linkId, kMaxLinkId)) return false;
  if (gHeld) {
    auto it = gHeldLinks.find({file, std::string(linkId)});
    if (it != gHeldLinks.end()) {
      link = it->second;
      return true;
    }
  }
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(file, kp::LinkDefinition(linkId), 255, v, &kind) || kind != kKindValue) return false;
  link.id = std::string(linkId);
  if (!DecodeLink(v, link)) return false;
  if (gHeld) gHeldLinks[{file, std::string(linkId)}] = link;
  return true;
}

std::vector<LinkDef> ListLinks(Handle file) {
  std::vector<LinkDef> out;
  if (!GroupExists(file, kp::LinkDefinitions())) return out;
  GroupHandle g;
  fpOpenGroup(file, kp::LinkDefinitions(), g.id());
  std::string key, value;
  uint8_t kind = kKindValue;
  while (hbNext(g, 64, key, 255, value, &kind)) {
    LinkDef link;
    link.id = key;
    // Members that are groups, have an unsound key or do not decode are left out without notice.
    if (kind == kKindValue && IsComponent(key, kMaxLinkId) && DecodeLink(value, link))
      out.push_back(link);
  }
  return out;
}

std::vector<std::string> LinksTriggeredBy(Handle file, std::string_view fieldId) {
  std::vector<std::string> out;
  if (fieldId.empty() || !GroupExists(file, kp::LinkTriggersOf(fieldId))) return out;
  GroupHandle g;
  fpOpenGroup(file, kp::LinkTriggersOf(fieldId), g.id());
  std::string key;
  LinkDef link;
  while (hbNextKey(g, 64, key))
    if (ReadLink(file, key, link)) out.push_back(key);
  return out;
}

std::string LinkFileName(std::string_view linkName) {
  size_t start = linkName.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string_view s = linkName.substr(start);
  size_t blank = s.find(' ');
  // Without a blank, find gives npos and the whole rest is the file name.
  return std::string(s.substr(0, blank));
}

// Drops path and extension, sets the case and keeps the tail: "c:\data\CLIENTS.DBF  #2" becomes
// "Clients #2". Case changes touch A to Z alone. A name with nothing left before the dot gives an
// empty string.
std::string NormalizeLinkName(std::string_view linkName) {
  std::string file = LinkFileName(linkName);
  size_t slash = file.find_last_of("/\\:");
  if (slash != std::string::npos) file.erase(0, slash + 1);
  size_t dot = file.find('.');
  if (dot != std::string::npos) file.erase(dot);
  if (file.empty()) return {};
  for (size_t i = 0; i < file.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(file[i]);
    if (i == 0 && c >= 'a' && c <= 'z') file[i] = static_cast<char>(c - 32);
    if (i > 0 && c >= 'A' && c <= 'Z') file[i] = static_cast<char>(c + 32);
  }
  // The tail (" #2") follows as typed.
  size_t start = linkName.find_first_not_of(' ');
  // start is valid here, as a name of blanks has already returned above.
  std::string_view rest = linkName.substr(start);
  size_t blank = rest.find(' ');
  if (blank != std::string_view::npos) {
    std::string_view tail = rest.substr(blank);
    size_t t = tail.find_first_not_of(' ');
    size_t e = tail.find_last_not_of(' ');
    if (t != std::string_view::npos) file += " " + std::string(tail.substr(t, e - t + 1));
  }
  if (file.size() > 63) file.resize(63);
  return file;
}

void EnsureLinkGroups(Handle file) {
  EnsureGroup(file, kp::LinkTable());
  EnsureGroup(file, kp::LinkDefinitions());
  EnsureGroup(file, kp::LinkTriggers());
  EnsureGroup(file, kp::LinkNames());
}

std::string CreateLink(Handle file, LinkDef& link) {
  DropHeldLinks();
  EnsureLinkGroups(file);
  GroupHandle table;
  fpOpenGroup(file, kp::LinkTable(), table.id());
  std::string id;
  dbNextId(table, kMaxLinkId, id);
  table.Close();
  link.id = id;
  hbPut(file, kp::LinkDefinition(id), EncodeLink(link));
  AddIndexes(file, link);
  return id;
}

void RewriteLink(Handle file, const LinkDef& old, const LinkDef& now) {
  DropHeldLinks();
  DropIndexes(file, old);
  hbPut(file, kp::LinkDefinition(now.id), EncodeLink(now));
  AddIndexes(file, now);
}

void RemoveLinkDefinition(Handle file, const LinkDef& link) {
  DropHeldLinks();
  DropIndexes(file, link);
  hbDelete(file, kp::LinkDefinition(link.id));
}

bool ResolveLinkName(Handle file, std::string_view name, std::string& linkId) {
  std::string want = NormalizeLinkName(name);
  if (want.empty()) return false;
  std::vector<std::string> ids;
  // Compares with every definition and does not use the name index, so both sides pass through the
  // same normalizing.
  for (const LinkDef& link : ListLinks(file))
    if (SameName(NormalizeLinkName(link.name), want)) ids.push_back(link.id);
  if (ids.empty()) return false;
  if (ids.size() == 1) {
    linkId = ids.front();
    return true;
  }
  // Several links share the name, so the user decides; a cancelled choice gives false.
  return ChooseLink(file, ids, linkId);
}

// Cuts "\x01" "A" "\x02" "BC" into two parts, each keeping its length byte so that it can serve as
// a link ID. A zero length or one that runs past the end makes the whole result empty, not just
// the rest.
std::vector<std::string> SplitLinkPath(std::string_view path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t len = static_cast<uint8_t>(path[pos]);
    if (len == 0 || pos + 1 + len > path.size()) return {};
    out.emplace_back(path.substr(pos, len + 1));
    pos += len + 1;
  }
  return out;
}

std::string FirstLink(std::string_view path) {
  // Splits the entire path, so damage further along gives an empty result even when the first link
  // is sound.
  std::vector<std::string> parts = SplitLinkPath(path);
  return parts.empty() ? std::string() : parts.front();
}
