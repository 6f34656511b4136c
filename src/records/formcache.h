// What the record screens draw the current record through, held in memory:
// the current layout's item entries and the definitions of the fields they
// show. One FormCache lives in the screens' state (RecordScreens::shown); a
// key that redraws a field reads neither the layout nor the dictionary.
//
// Lifetime: it is loaded by OpenCurrentLayout (records/navform.h), which the
// screens call whenever the layout or the fields may have changed: at the
// start, after Define (fields renamed, retyped, deleted, and the items Define
// places or removes), after the layout editor, after Zoom in and out (the
// other file), after an abort (a failed operation rolled back, which may
// undo any of these) and when Output switches layouts. It dies with the
// state when the file closes. Whoever changes the current layout's items or
// the dictionary while the record screens run, and does not end in
// OpenCurrentLayout, must call Forget.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "dictionary/fields.h"
#include "output/itemsnap.h"

class FormCache {
 public:
  // Reads the layout's entries afresh and forgets every field definition.
  // Precondition: lay names a layout of an open database. A storage failure
  // on the way leaves the cache empty (it is then loaded again on use).
  void Load(const LayoutRef& lay);
  // Empties it: the next use reads the layout again.
  void Forget();
  // Whether it holds layout `id` of db.
  bool Holds(Handle db, std::string_view id) const { return items_.Of(db, id); }
  // The entries; valid until the next Load or Forget.
  const ItemSnapshot& Items() const { return items_; }
  // The definition of field `id` of db as ReadField gives it; false when the
  // dictionary has no entry. Read from the file the first time it is asked
  // for after a Load, then kept. Precondition: Holds(db, ...).
  bool Field(Handle db, std::string_view id, FieldInfo& info);

 private:
  struct Definition {
    bool present = false;
    FieldInfo info;
  };
  ItemSnapshot items_;
  std::map<std::string, Definition, std::less<>> fields_;
};
