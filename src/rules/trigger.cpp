// The item-refresh index.
#include "rules/trigger.h"

#include <set>
#include <utility>

#include "output/forms.h"
#include "dictionary/fields.h"
#include "rules/linksubs.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Keeps an index from a field to the layout items that must be painted again when it changes.
// RebuildItemRefresh gathers (field, item) pairs in a sorted set and then writes them as one group
// per field; ItemsToRefresh reads one such group back. A linked item is filed under the trigger
// fields of its first link, since those belong to the record shown, and an unlinked calculation
// under its own field.
bool ShowsCalculation(int type) { return IsRecomputedType(type); }

}  // namespace

void RebuildItemRefresh(Handle db, std::string_view layoutId) {
  std::set<std::pair<std::string, std::string>> entries;  // (field key, item key)
  OpenedLayout lay;
  // With no layout, or one that cannot be opened, entries stays empty and the old index is still
  // cleared below.
  if (!layoutId.empty() && OpenLayout(db, layoutId, lay) && lay.hasItems) {
    ForEachItem(lay.ref, [&](const LayoutItem& item) {
      if (item.lineIndex != 1 || !item.IsField()) return true;
      std::string itemKey = ItemKey(item.line, item.column);
      if (item.IsLinked()) {
        LinkDef link;
        if (ReadLink(db, FirstLink(item.link), link))
          for (const LinkPair& p : link.pairs) entries.insert({p.trigger, itemKey});
      } else if (ShowsCalculation(item.fieldType) && !item.FieldId().empty()) {
        entries.insert({item.FieldId(), itemKey});
      }
      return true;
    });
  }
  const std::string index = kp::ItemRefresh();
  std::string v;
  uint8_t kind = kKindValue;
  bool exists = hbGet(db, index, 255, v, &kind) && kind == kKindGroup;
  if (entries.empty() && exists) {
    GroupHandle g;
    fpOpenGroup(db, index, g.id());
    // Already empty on disk: returning here saves a write.
    if (IsGroupEmpty(g)) return;
  }
  if (!hbExists(db, kp::Top(kp::kDependencies)))
    hbPutEmpty(db, Afresh(kp::Top(kp::kDependencies)));
  hbPutEmpty(db, Afresh(index));
  std::string group;
  for (const auto& [field, item] : entries) {
    // The set is sorted, so a field's pairs are adjacent: (A,1), (A,2), (B,1) starts group A once,
    // then B.
    if (field != group) {
      hbPutEmpty(db, Afresh(kp::ItemRefreshOf(field)));
      group = field;
    }
    hbPutEmpty(db, kp::ItemRefreshOf(field) + item);
  }
}

std::vector<std::string> ItemsToRefresh(Handle db, std::string_view fieldId) {
  std::vector<std::string> out;
  if (fieldId.empty()) return out;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::ItemRefreshOf(fieldId), 255, v, &kind) || kind != kKindGroup) return out;
  GroupHandle g;
  fpOpenGroup(db, kp::ItemRefreshOf(fieldId), g.id());
  std::string key;
  while (hbNextKey(g, 64, key)) out.push_back(key);
  return out;
}
