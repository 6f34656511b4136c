// Link definitions: their stored form in (10)(5)(link ID), the name and
// trigger indexes (10)(3) and (10)(1), link names and link paths.
//
// A link definition pairs fields of one file (trigger fields) with fields of
// its lookup file (match fields). A link path is the concatenation of link
// IDs, each one key component: the first link belongs to the file the path
// starts from, each next one to the lookup file reached so far.
//
// Every routine opens and closes its own handles; nothing is kept.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Longest link name, and most field pairs a definition of at most 200 bytes
// holds (14 per pair + 22).
constexpr int kMaxLinkName = 20;
constexpr int kMaxLinkPairs = 12;
// Longest field key inside a pair, length byte included (in a 6-byte slot).
constexpr int kMaxPairKey = 6;

struct LinkPair {
  std::string trigger;  // field key of this file, one component
  std::string match;    // field key of the lookup file, one component
};

struct LinkDef {
  std::string id;    // link ID, one component
  std::string name;  // as typed when linking, possibly ending in " #n"
  std::vector<LinkPair> pairs;
};

// The stored value of a definition; empty when it cannot be stored (no pair,
// too many pairs, a name or key too long).
std::string EncodeLink(const LinkDef& link);
// False for a value that is no sound definition (damaged input).
bool DecodeLink(std::string_view value, LinkDef& link);

// Reads one definition of file; false when it is missing or damaged.
bool ReadLink(Handle file, std::string_view linkId, LinkDef& link);

// While held (the link session, SetupLinks to TeardownLinks), ReadLink keeps
// the definitions it read in memory per handle and link ID. The changes
// below drop them, and so does DropHeldLinks, which the session calls when
// a handle of it opens or closes a file.
void HoldLinks(bool hold);
void DropHeldLinks();
// The sound definitions of file in key order.
std::vector<LinkDef> ListLinks(Handle file);
// IDs of the links of file that fieldId triggers ((10)(1)(field)), in order.
std::vector<std::string> LinksTriggeredBy(Handle file, std::string_view fieldId);

// The file part of a link name (before " #n" or any other blank-led tail).
std::string LinkFileName(std::string_view linkName);
// The normalized name: the file name without drive, directory and
// extension, first character upper case and the others lower case, then
// the tail (" #2") as typed. Used as one key component (at most 63 bytes).
std::string NormalizeLinkName(std::string_view linkName);

// Stores a new link: ID from (10)(0), its definition, (10)(3)(name)(ID) and
// (10)(1)(trigger)(ID); the groups of (10) are made when missing. Returns
// the ID; link.id is set. Precondition: EncodeLink(link) is not empty.
std::string CreateLink(Handle file, LinkDef& link);
// Rewrites a definition whose name or pairs changed (old: as stored) and
// brings (10)(3) and (10)(1) into step.
void RewriteLink(Handle file, const LinkDef& old, const LinkDef& now);
// Removes a definition and its index entries.
void RemoveLinkDefinition(Handle file, const LinkDef& link);
// Creates (10), (10)(5), (10)(1) and (10)(3) when missing.
void EnsureLinkGroups(Handle file);

// The link of file whose normalized name is the same name as `name`; when
// several share it the user chooses one (Esc: none). False when none.
bool ResolveLinkName(Handle file, std::string_view name, std::string& linkId);

// The components of a link path; an empty vector for a path that is not a
// sequence of sound components.
std::vector<std::string> SplitLinkPath(std::string_view path);
// The first link ID of a path (empty when none).
std::string FirstLink(std::string_view path);
