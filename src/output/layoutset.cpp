// The layouts of a database: order, current and output layout, create and
// delete.
#include "output/layoutset.h"

#include "dictionary/fields.h"
#include "platform/cp437.h"
#include "shell/errors.h"
#include "shell/messages.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Holds the longest item value: a linked field's path starts at offset 20 and takes a length byte
// plus up to 230 bytes, 251 in all.
constexpr int kMaxRead = 255;
// Nesting below a layout's settings groups that a copy follows; deeper
// groups are not made by this system.
constexpr int kMaxCopyDepth = 16;

// Steps through the layout table from id (or an end) to the next group
// member in the direction given.
bool Neighbour(Handle db, std::string_view id, bool forward, std::string& out) {
  // The table must exist as a group before it is opened below; a database without one simply has
  // no neighbour.
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::LayoutTable(), kMaxRead, v, &kind) || kind != kKindGroup) return false;
  GroupHandle t;
  fpOpenGroup(db, kp::LayoutTable(), t.id());
  // Only positions the walk, so the result is ignored: id may name a deleted layout, and the step
  // then starts from where its key would lie. An empty id going forward starts before the first
  // member.
  if (!id.empty()) hbGet(t, id, kMaxRead, v, &kind);
  else if (!forward) hbSeekEnd(t);
  std::string key;
  while (forward ? hbNext(t, kMaxRead, key, kMaxRead, v, &kind)
                 : hbPrev(t, kMaxRead, key, kMaxRead, v, &kind)) {
    // Plain values among the members are stepped over. Nine bytes is the longest ID component, a
    // length byte plus 8.
    if (kind == kKindGroup && key.size() <= 9) {
      // Written only on success and after id was last read, so a caller may pass one string as
      // both id and out, as CountLayouts does.
      out = key;
      return true;
    }
  }
  return false;
}

// Copies every member of the group at src (of db) into the group at dest,
// groups with their contents.
void CopyGroup(Handle db, const std::string& src, const std::string& dest, int depth) {
  // Depth starts at 0, so 17 levels are copied; anything deeper is dropped without a report.
  if (depth > kMaxCopyDepth) return;
  // Made before any member is read, so an empty source group still gives a group at dest.
  hbPutEmpty(db, Afresh(dest));
  // The members are gathered first and written after the block has closed the source handle, so
  // the walk never runs over a group being changed and recursion holds no handles open.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> groups, bare;
  {
    GroupHandle g;
    fpOpenGroup(db, src, g.id());
    std::string key, value;
    uint8_t kind = kKindValue;
    while (hbNext(g, kMaxRead, key, kMaxRead, value, &kind)) {
      if (kind == kKindGroup) groups.push_back(key);
      else if (kind == kKindBareKey) bare.push_back(key);
      else values.emplace_back(key, value);
    }
  }
  // Keys come with their length byte, so appending one to a path gives the member's path.
  for (const auto& [k, v] : values) hbPut(db, dest + k, v);
  for (const std::string& k : bare) hbPutEmpty(db, dest + k);
  for (const std::string& k : groups) CopyGroup(db, src + k, dest + k, depth + 1);
}

// Reads a layout ID setting; the stored ID when it names a layout.
bool StoredLayout(Handle db, uint8_t setting, std::string& id) {
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::Setting(setting), kMaxRead, v, &kind) || kind != kKindValue) return false;
  // RemoveLayout leaves the settings alone, so a stored ID can name a deleted layout; it is
  // refused here and the callers fall back. id stays unchanged on false.
  if (!LayoutExists(db, v)) return false;
  id = v;
  return true;
}

void FillStandard(const LayoutRef& lay) {
  int line = 2;
  for (const FieldInfo& f : ListFields(lay.db)) {
    if (line > kLastLayoutLine) break;
    if (!f.Complete() || f.id.size() > static_cast<size_t>(kMaxFieldRef)) continue;
    PlaceField(lay, line, 1, f.type, f.id, {}, std::string_view(f.name));
    ++line;
  }
}

}  // namespace

bool FirstLayout(Handle db, std::string& id) { return Neighbour(db, {}, true, id); }
bool LastLayout(Handle db, std::string& id) { return Neighbour(db, {}, false, id); }
bool PreviousLayout(Handle db, std::string_view id, std::string& prev) {
  if (id.empty()) return false;
  return Neighbour(db, id, false, prev);
}
bool NextLayout(Handle db, std::string_view id, std::string& next) {
  if (id.empty()) return false;
  return Neighbour(db, id, true, next);
}

int CountLayouts(Handle db) {
  int n = 0;
  std::string id;
  for (bool ok = FirstLayout(db, id); ok; ok = NextLayout(db, id, id)) ++n;
  return n;
}

LayoutRef MakeEmptyLayout(Handle db) {
  std::string id;
  {
    GroupHandle layouts;
    fpMakeGroup(db, kp::Layouts(), layouts.id());
    dbNextId(layouts, kMaxLayoutId, id);
  }
  // The handle on the layouts group is closed by now; it was needed only to draw the ID.
  hbPutEmpty(db, Afresh(kp::LayoutItems(id)));
  return LayoutRef{db, id};
}

std::string CurrentLayoutId(Handle db) {
  std::string id;
  if (StoredLayout(db, kp::kCurrentLayout, id)) return id;
  if (!FirstLayout(db, id)) id = MakeEmptyLayout(db).id;
  SetCurrentLayoutId(db, id);
  return id;
}

void SetCurrentLayoutId(Handle db, std::string_view id) {
  hbPut(db, kp::Setting(kp::kCurrentLayout), id);
}

std::string OutputLayoutId(Handle db) {
  std::string id;
  if (StoredLayout(db, kp::kOutputLayout, id)) return id;
  // This can itself write the current layout setting, and even create a layout in an empty file.
  id = CurrentLayoutId(db);
  SetOutputLayoutId(db, id);
  return id;
}

void SetOutputLayoutId(Handle db, std::string_view id) {
  hbPut(db, kp::Setting(kp::kOutputLayout), id);
}

LayoutRef CreateLayout(const LayoutRef& from, NewLayoutKind kind) {
  Handle db = from.db;
  std::string id;
  {
    GroupHandle layouts;
    fpMakeGroup(db, kp::Layouts(), layouts.id());
    dbNextId(layouts, kMaxLayoutId, id);
  }
  LayoutRef lay{db, id};
  hbPutEmpty(db, Afresh(kp::Layout(id)));
  std::vector<uint8_t> copied = {kp::kLayoutPrintSettings, kp::kLayoutImportSettings};
  if (kind == NewLayoutKind::Copy) {
    copied.push_back(kp::kLayoutItems);
    copied.push_back(kp::kLayoutPartitions);
  }
  for (uint8_t m : copied) {
    std::string src = kp::LayoutMember(from.id, m);
    // When the source layout or the group is missing, nothing is copied and no error is raised.
    if (LayoutExists(db, from.id) && hbIsGroup(db, src))
      CopyGroup(db, src, kp::LayoutMember(id, m), 0);
  }
  // Also covers a Copy whose source had no items group, so every new layout ends up with one.
  if (kind != NewLayoutKind::Copy || !hbIsGroup(db, kp::LayoutItems(id)))
    hbPutEmpty(db, Afresh(kp::LayoutItems(id)));
  ShowMessage("Layout created.");
  if (kind == NewLayoutKind::Standard) FillStandard(lay);
  return lay;
}

bool RemoveLayout(LayoutRef& lay) {
  std::string next;
  // With layouts 1, 2 and 3, removing 2 moves to 3 and removing 3 moves to 2. lay.id changes only
  // after the delete, which still needs the old ID for its path.
  if (!NextLayout(lay.db, lay.id, next) && !PreviousLayout(lay.db, lay.id, next)) return false;
  hbDelete(lay.db, kp::Layout(lay.id));
  lay.id = next;
  return true;
}

bool DeleteLayout(LayoutRef& lay) {
  std::string other;
  // Checked before asking, so the user is never asked to confirm a deletion that would be refused;
  // RemoveLayout finds the neighbour again itself.
  if (!NextLayout(lay.db, lay.id, other) && !PreviousLayout(lay.db, lay.id, other)) {
    ShowMessage("This is the only layout.  It cannot be deleted.");
    Chime();
    return false;
  }
  if (!AskContinue(T("To delete this layout, press ◄──┘.  To cancel, press Esc."))) {
    ShowMessage("");
    return false;
  }
  RemoveLayout(lay);
  ShowMessage("Layout deleted.");
  return true;
}
