// The record screens' layout items and field definitions in memory.
#include "records/formcache.h"

// Keeps the layout's items and the field definitions read so far, and always empties both
// together, so definitions never outlast the layout they were read for.
void FormCache::Load(const LayoutRef& lay) {
  Forget();
  items_.Load(lay);
}

void FormCache::Forget() {
  items_.Clear();
  fields_.clear();
}

bool FormCache::Field(Handle db, std::string_view id, FieldInfo& info) {
  auto found = fields_.find(id);
  if (found == fields_.end()) {
    Definition d;
    // A missing field is remembered too, so asking again reads nothing; info is then left
    // untouched.
    d.present = ReadField(db, id, d.info);
    found = fields_.emplace(std::string(id), std::move(d)).first;
  }
  if (found->second.present) info = found->second.info;
  return found->second.present;
}
