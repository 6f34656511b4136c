// The sort tree kept in step with changed and removed records.
#include "records/sortkeep.h"

#include <set>
#include <string>
#include <vector>

#include "dictionary/sortorder.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// The top node's ID: the first one a sort hands out.
std::string TopNodeId() {
  std::string id;
  dbIncrementId(16, id);
  return id;
}

}  // namespace

// Looks into the key groups of node after node instead of following the record's keys, and stops
// after the first node that holds the ID.
bool RemoveFromSortTree(Handle db, std::string_view recordId) {
  const std::string tree = kp::Top(kp::kSortTree);
  const std::string parentLink = Comp(kp::kParentLink);
  for (const std::string& node : GroupMemberKeys(db, tree)) {
    std::string nodePath = tree + node;
    if (!hbIsGroup(db, nodePath)) continue;
    // Collected first and deleted once the handle is closed, so the node is not changed while it
    // is being walked.
    std::vector<std::string> hit;
    {
      GroupHandle h;
      fpOpenGroup(db, nodePath, h.id());
      std::string key;
      uint8_t kind = 0;
      while (hbNextKey(h, 64, key, &kind))
        if (kind == kKindGroup && hbExists(db, nodePath + key + std::string(recordId)))
          hit.push_back(key);
    }
    if (hit.empty()) continue;
    for (const std::string& key : hit) fpDeleteMember(db, nodePath + key, recordId);
    // Empty nodes go, up the parent links; the top node stays.
    std::string path = nodePath;
    // The limit ends the climb even if parent links should form a circle.
    for (int depth = 0; depth < 64; ++depth) {
      std::vector<std::string> left = GroupMemberKeys(db, path);
      if (left.size() > 1 || (left.size() == 1 && left[0] != parentLink)) break;
      std::string link;
      uint8_t kind = 0;
      // A node without a parent link ends the climb, which is how the top node stays.
      if (!hbGet(db, path + parentLink, 255, link, &kind) || kind != kKindValue) break;
      // A link is the parent's ID followed by the key there, each led by its length byte. For 01
      // 02 03 41 42 43, idLen is 1 + 1 = 2: the parent is 01 02 and the key 03 41 42 43.
      size_t idLen = link.empty() ? 0 : static_cast<uint8_t>(link[0]) + 1u;
      // With no key after the ID, the delete below would hit the parent itself.
      if (idLen >= link.size()) break;
      hbDelete(db, path);
      std::string parent = tree + link.substr(0, idLen);
      hbDelete(db, parent + link.substr(idLen));
      path = parent;
    }
    return true;
  }
  return false;
}

bool ResortRecord(Handle db, Handle oldValues, std::string_view recordId) {
  const std::string tree = kp::Top(kp::kSortTree);
  const std::string top = tree + TopNodeId();
  if (!hbIsGroup(db, top)) return false;
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  if (levels.empty()) return false;
  // Only a change of a sort field moves the record.
  std::set<std::string> changed;
  {
    // PostRecord has already passed this handle to ReindexRecord, so reading starts from a rewound
    // duplicate.
    GroupHandle h;
    fpDupHandle(oldValues, h.id());
    hbRewind(h);
    std::string key;
    while (hbNextKey(h, 64, key)) changed.insert(key);
  }
  bool sortField = false;
  for (const SortLevelEntry& e : levels)
    if (e.valid && e.linkRef.empty() && changed.count(e.fieldId)) sortField = true;
  // A record that was not in the tree, such as one outside the sorted set, is not added to it.
  if (!sortField || !RemoveFromSortTree(db, recordId)) return false;

  std::vector<std::string> keys = RecordSortKeys(db, recordId);
  if (keys.empty()) return false;
  // New nodes are numbered after the last one of the tree.
  std::string lastId = TopNodeId();
  for (const std::string& id : GroupMemberKeys(db, tree)) lastId = id;
  std::string nodeId = TopNodeId();
  // All keys but the last lead from node to node, sharing those that exist. With three keys, two
  // steps are made and the third key holds the record; with one key it goes straight into the top
  // node.
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    std::string child;
    uint8_t kind = 0;
    if (hbGet(db, tree + nodeId + keys[i], 255, child, &kind) && kind == kKindValue &&
        hbIsGroup(db, tree + child)) {
      nodeId = child;
      continue;
    }
    dbIncrementId(16, lastId);
    hbPutEmpty(db, Afresh(tree + lastId));
    // Written in the form RemoveFromSortTree splits when it climbs.
    hbPut(db, tree + lastId + Comp(kp::kParentLink), nodeId + keys[i]);
    hbPut(db, tree + nodeId + keys[i], lastId);
    nodeId = lastId;
  }
  hbPutEmpty(db, tree + nodeId + keys.back() + std::string(recordId));
  return true;
}
