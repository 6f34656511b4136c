// Keeping the layouts in step with the field dictionary.
#include "output/fieldlayouts.h"

#include <algorithm>

#include "dictionary/fields.h"
#include "output/forms.h"
#include "output/layoutset.h"

namespace {

// Every layout of the file in ID order.
std::vector<LayoutRef> AllLayouts(Handle db) {
  std::vector<LayoutRef> out;
  std::string id;
  // The whole list is gathered before any layout is changed; id serves both as the key to go on
  // from and as the place for the next one.
  for (bool ok = FirstLayout(db, id); ok; ok = NextLayout(db, id, id)) out.push_back({db, id});
  return out;
}

// Copies the items in line and column order, so callers can put and remove entries once the walk
// over the group has ended.
std::vector<LayoutItem> AllItems(const LayoutRef& lay) {
  std::vector<LayoutItem> out;
  ForEachItem(lay, [&](const LayoutItem& it) {
    out.push_back(it);
    return true;
  });
  return out;
}

// Linked items do not count: their ID belongs to another file's dictionary, where the same ID can
// stand for a different field.
bool ShowsField(const LayoutItem& it, std::string_view fieldId) {
  return it.IsField() && !it.IsLinked() && it.FieldId() == fieldId;
}

// A label of the field: layout text whose normalized text is the name's. A
// text that normalizes to nothing is nobody's label.
bool IsLabelOf(const LayoutItem& it, const std::string& normalizedName) {
  return it.IsText() && !normalizedName.empty() && NormalizeName(it.body) == normalizedName;
}

bool IsSubSummaryOf(const Partition& p, std::string_view fieldId) {
  return p.kind == PartitionKind::SubSummary && p.link.empty() && p.sortField == fieldId;
}

}  // namespace

void PlaceNewFields(Handle db, const std::vector<std::string>& fieldIds) {
  OpenedLayout open;
  if (!OpenLayout(db, CurrentLayoutId(db), open)) return;
  const LayoutRef& lay = open.ref;
  int line = std::max(LastItemLine(lay) + 1, 2);
  for (const std::string& id : fieldIds) {
    if (line > kLastLayoutLine) break;
    FieldInfo f;
    // A key over kMaxFieldRef would make EncodeItem end in a fatal error. Skipping does not
    // advance line, so no gap is left.
    if (!ReadField(db, id, f) || !f.Complete() || id.size() > static_cast<size_t>(kMaxFieldRef))
      continue;
    PlaceField(lay, line, 1, f.type, id, {}, std::string_view(f.name));
    ++line;
  }
}

void LayoutsFieldRenamed(Handle db, std::string_view fieldId, std::string_view oldName,
                         std::string_view newName) {
  std::string old = NormalizeName(oldName);
  if (old.empty()) return;
  for (const LayoutRef& lay : AllLayouts(db)) {
    std::vector<LayoutItem> items = AllItems(lay);
    for (size_t i = 0; i < items.size(); ++i) {
      LayoutItem it = items[i];
      if (!IsLabelOf(it, old)) continue;
      // EncodeItem does not accept text over kMaxItemText, so the name is cut to that before the
      // room on the line is considered.
      std::string text(newName.substr(0, kMaxItemText));
      // Room first runs to the last column. Items come in key order, so the next item on the same
      // line, if there is one, is at i + 1. A label at column 1 with an item at column 21 has room
      // for 20 characters.
      int room = kLastLayoutColumn - it.column + 1;
      // A longer name stops before the next item on the line.
      if (static_cast<int>(text.size()) > it.width && i + 1 < items.size() &&
          items[i + 1].line == it.line)
        room = std::min(room, items[i + 1].column - it.column);
      if (static_cast<int>(text.size()) > room) text.resize(std::max(room, 0));
      it.body = text;
      it.width = static_cast<int>(text.size());
      PutItem(lay, it);
    }
  }
}

void LayoutsFieldDeleted(Handle db, std::string_view fieldId, std::string_view name) {
  std::string norm = NormalizeName(name);
  for (const LayoutRef& lay : AllLayouts(db)) {
    // Labels are matched by text alone, so layout text that merely reads like the name goes too,
    // wherever it stands.
    for (const LayoutItem& it : AllItems(lay))
      if (ShowsField(it, fieldId) || IsLabelOf(it, norm)) RemoveItem(lay, it.line, it.column);
    for (const Partition& p : ListPartitions(lay))
      if (IsSubSummaryOf(p, fieldId)) RemovePartition(lay, p.first);
  }
}

void LayoutsFieldRetyped(Handle db, std::string_view fieldId, int newType) {
  bool textual = IsTextValued(newType);
  for (const LayoutRef& lay : AllLayouts(db)) {
    for (LayoutItem it : AllItems(lay)) {
      if (!ShowsField(it, fieldId)) continue;
      if (!textual && it.height > 1) {
        if (it.lineIndex > 1) {
          RemoveItem(lay, it.line, it.column);
          continue;
        }
        it.height = 1;
        // Drops the line index that follows the field ID in the reference of a field of several
        // lines.
        it.body = it.FieldId();
      }
      it.fieldType = static_cast<uint8_t>(newType);
      PutItem(lay, it);
    }
    if (newType == Code(FieldType::Summary))
      for (const Partition& p : ListPartitions(lay))
        if (IsSubSummaryOf(p, fieldId)) RemovePartition(lay, p.first);
  }
}

// linkId must not be empty: items and partitions of the file's own fields hold an empty link and
// would match.
void LayoutsLinkDeleted(Handle db, std::string_view linkId) {
  for (const LayoutRef& lay : AllLayouts(db)) {
    for (const LayoutItem& it : AllItems(lay))
      if (it.IsField() && it.link == linkId) RemoveItem(lay, it.line, it.column);
    for (const Partition& p : ListPartitions(lay))
      if (p.kind == PartitionKind::SubSummary && p.link == linkId) RemovePartition(lay, p.first);
  }
}
