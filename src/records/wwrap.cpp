// Word wrap of long text values.
#include "records/wwrap.h"

#include <algorithm>
#include <map>
#include <string>

#include "dictionary/fields.h"
#include "output/forms.h"
#include "records/browse.h"
#include "records/navform.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

bool EndsWithBreak(const std::string& s) { return !s.empty() && s.back() == kHardBreak; }

// Where line s must be cut for width w; npos when it fits.
size_t CutPoint(const std::string& s, size_t w) {
  size_t brk = s.find(kHardBreak);
  size_t body = brk == std::string::npos ? s.size() : brk;
  if (body > w) {
    size_t blank = s.rfind(' ', w - 1);
    return blank == std::string::npos ? w : blank + 1;
  }
  if (brk != std::string::npos && brk + 1 < s.size()) return brk + 1;
  return std::string::npos;
}

// Columns a line takes: a final line break takes none.
size_t Columns(const std::string& s) { return EndsWithBreak(s) ? s.size() - 1 : s.size(); }

// The last of the item's lines (1-based keys), read from a group of lines.
// Members that are no line (not a two-byte key, not a value) are passed over.
std::vector<std::string> ReadLines(Handle db, const std::string& path) {
  std::map<int, std::string> byNumber;
  GroupHandle h;
  fpOpenGroup(db, path, h.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(h, 64, key, 255, value, &kind)) {
    if (kind != kKindValue || key.size() != 3 || key[0] != 2) continue;
    int n = (static_cast<uint8_t>(key[1]) << 8) | static_cast<uint8_t>(key[2]);
    if (n >= 1) byNumber[n] = value;
  }
  std::vector<std::string> lines;
  for (auto& [n, text] : byNumber) {
    if (static_cast<int>(lines.size()) < n - 1) lines.resize(static_cast<size_t>(n - 1));
    lines.push_back(text);
  }
  return lines;
}

void ReflowValue(Handle db, const std::string& path, int width, int height) {
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, path, 255, v, &kind)) return;
  std::vector<std::string> before;
  bool plain = kind == kKindValue;
  if (plain) {
    if (height <= 1 || static_cast<int>(v.size()) <= width) return;
    before = {v};
  } else if (kind == kKindGroup) {
    before = ReadLines(db, path);
  } else {
    return;
  }
  std::vector<std::string> after = ReflowLines(before, width);
  // A line longer than a value can be cannot be stored: such a value is
  // left as it is.
  for (const std::string& l : after)
    if (l.size() > 255) return;
  if (!plain && after == before) return;
  if (plain) hbPutEmpty(db, Afresh(path));
  size_t n = std::max(before.size(), after.size());
  for (size_t j = 0; j < n; ++j) {
    const std::string now = j < after.size() ? after[j] : std::string();
    const std::string was = plain || j >= before.size() ? std::string() : before[j];
    if (now == was) continue;
    std::string member = path + kp::LineKey(static_cast<int>(j) + 1);
    if (now.empty()) hbDelete(db, member);
    else hbPut(db, member, now);
  }
  // A value that went empty loses its member.
  if (after.empty()) hbDelete(db, path);
}

}  // namespace

std::vector<std::string> ReflowLines(std::vector<std::string> lines, int w) {
  const size_t width = static_cast<size_t>(std::max(w, 1));
  // Empty lines hold nothing: the text closes up over them.
  std::erase_if(lines, [](const std::string& l) { return l.empty(); });
  for (size_t k = 0; k < lines.size(); ++k) {
    size_t cut = CutPoint(lines[k], width);
    if (cut != std::string::npos && cut < lines[k].size()) {
      std::string rest = lines[k].substr(cut);
      lines[k].resize(cut);
      if (k + 1 == lines.size()) lines.emplace_back();
      lines[k + 1].insert(0, rest);
    }
    // Words come up from the following lines while they fit.
    while (k + 1 < lines.size() && !EndsWithBreak(lines[k]) && lines[k].size() < width) {
      std::string& next = lines[k + 1];
      if (next.empty()) {
        lines.erase(lines.begin() + static_cast<long>(k) + 1);
        continue;
      }
      size_t end = next.find_first_of(std::string(" ") + kHardBreak);
      size_t take = end == std::string::npos ? next.size() : end + 1;
      std::string word = next.substr(0, take);
      if (lines[k].size() + Columns(word) > width) break;
      lines[k] += word;
      next.erase(0, take);
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void ReflowText(RecordScreens& rs) {
  if (rs.current.empty() || rs.current == kNoRecord || rs.layoutId.empty()) return;
  std::string record = rs.recordsGroup + rs.current;
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(rs.db, record, 255, v, &kind) || kind != kKindGroup) return;
  // The items first: the walk must not run while values change.
  struct Target {
    std::string fieldId;
    int width, height;
  };
  std::vector<Target> targets;
  std::map<std::string, bool> isText;
  ForEachShownItem(rs, [&](const LayoutItem& item) {
    if (item.lineIndex != 1 || !item.IsField() || item.IsLinked()) return true;
    std::string id = item.FieldId();
    if (id.empty()) return true;
    auto known = isText.find(id);
    if (known == isText.end()) {
      FieldInfo info;
      bool text = ShownField(rs, id, info) && info.hasType && info.type == Code(FieldType::Text);
      known = isText.emplace(id, text).first;
    }
    if (known->second) targets.push_back({id, std::max(1, item.width), item.height});
    return true;
  });
  for (const Target& t : targets) ReflowValue(rs.db, record + t.fieldId, t.width, t.height);
}
