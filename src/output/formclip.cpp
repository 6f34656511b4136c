// The clipboard check on entering the layout editor.
#include "output/formclip.h"

#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "output/forms.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr int kMaxRead = 255;
constexpr char kTextEnd = 0x11;

struct Entry {
  std::string key, value;
};

std::vector<Entry> Members(Handle db, const std::string& path) {
  std::vector<Entry> out;
  if (!hbIsGroup(db, path)) return out;
  GroupHandle g;
  fpOpenGroup(db, path, g.id());
  std::string key, value;
  uint8_t kind = kKindValue;
  while (hbNext(g, kMaxRead, key, kMaxRead, value, &kind))
    if (kind == kKindValue) out.push_back({key, value});
  return out;
}

// The first component of a path; empty when it is no component.
std::string FirstComponent(std::string_view path) {
  if (path.empty()) return {};
  size_t n = static_cast<uint8_t>(path[0]);
  if (n == 0 || n + 1 > path.size()) return {};
  return std::string(path.substr(0, n + 1));
}

// Whether a copied field can still be pasted into db.
bool FieldStillFits(Handle db, const LayoutItem& it) {
  if (it.IsLinked()) {
    std::string link = FirstComponent(it.link);
    return !link.empty() && hbExists(db, kp::LinkDefinition(link));
  }
  std::string id = it.FieldId();
  FieldInfo f;
  return !id.empty() && ReadField(db, id, f) && f.hasType && f.type == it.fieldType;
}

}  // namespace

void CheckClipboard(Handle db) {
  const Handle clip = kDbHandle;
  std::vector<Entry> items = Members(clip, kp::ClipboardItems());
  if (!items.empty()) {
    for (const Entry& e : items) {
      LayoutItem it;
      // Entries that cannot be read are left alone: pasting passes over them.
      if (!DecodeItem(e.key, e.value, it) || it.IsText()) continue;
      if (!FieldStillFits(db, it)) hbDelete(clip, kp::ClipboardItems() + e.key);
    }
    return;
  }
  std::vector<Entry> texts = Members(clip, kp::ClipboardTexts());
  int line = 0;
  for (const Entry& e : texts) {
    if (++line > kLastLayoutLine) break;
    std::string text = e.value;
    if (!text.empty() && text.back() == kTextEnd) text.pop_back();
    if (text.size() > static_cast<size_t>(kMaxItemText)) text.resize(kMaxItemText);
    if (text.empty()) continue;
    hbPut(clip, kp::ClipboardItems() + ItemKey(line, 1), EncodeItem(TextItem(line, 1, text)));
  }
}
