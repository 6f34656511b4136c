// The sort order (14).
#include "dictionary/sortorder.h"

#include <algorithm>

#include "dictionary/fields.h"
#include "storage/dbam.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr const char* kGoneField = "???";

// An entry that did not decode goes back as its raw bytes, so rewriting the order for another
// level's sake leaves it as it was read.
std::vector<std::string> StoredValues(const std::vector<SortLevelEntry>& levels) {
  std::vector<std::string> values;
  for (const SortLevelEntry& e : levels) values.push_back(e.valid ? EncodeSortLevel(e) : e.raw);
  return values;
}

}  // namespace

// Layout: direction (1 ascending, 2 descending), type, the field ID as a length byte and up to
// four bytes padded with zeros to five, the link's length, the link. An ascending level of type 1
// on field (2)"AB" without a link becomes 01 01 02 41 42 00 00 00.
std::string EncodeSortLevel(const SortLevelEntry& e) {
  std::string v;
  v += static_cast<char>(e.descending ? 2 : 1);
  v += static_cast<char>(e.type);
  std::string id = e.fieldId.substr(0, 5);
  id.resize(5, '\0');
  v += id;
  // The fixed part takes 8 bytes, so a link cut at 247 keeps the value within 255 and its length
  // within one byte.
  std::string link = e.linkRef.substr(0, 255 - 8);
  v += static_cast<char>(link.size());
  v += link;
  return v;
}

// The raw bytes are kept even on failure, for StoredValues. valid is set only at the end, after
// every check has passed.
SortLevelEntry DecodeSortLevel(std::string_view v) {
  SortLevelEntry e;
  e.raw.assign(v);
  e.valid = false;
  if (v.size() < 8) return e;
  uint8_t dir = static_cast<uint8_t>(v[0]);
  size_t idLen = static_cast<uint8_t>(v[2]);
  size_t linkLen = static_cast<uint8_t>(v[7]);
  // An ID length of 1 to 4 stays inside the five-byte slot, and the link must end exactly where
  // the value does; a shorter or longer value is rejected.
  if ((dir != 1 && dir != 2) || idLen < 1 || idLen > 4 || 8 + linkLen != v.size()) return e;
  e.descending = dir == 2;
  e.type = static_cast<uint8_t>(v[1]);
  e.fieldId.assign(v.substr(2, idLen + 1));
  e.linkRef.assign(v.substr(8, linkLen));
  e.valid = true;
  return e;
}

// The first component of a link path, length byte included: (2)"AB"(1)"C" gives (2)"AB". The min
// keeps a length that runs past the end within the text.
std::string_view LinkIdOf(std::string_view linkRef) {
  if (linkRef.empty()) return {};
  size_t n = 1 + static_cast<uint8_t>(linkRef[0]);
  return linkRef.substr(0, std::min(n, linkRef.size()));
}

void EnsureSortOrder(Handle db) {
  if (!hbIsGroup(db, kp::SortOrder())) hbPutEmpty(db, Afresh(kp::SortOrder()));
}

// The callers take position i in the result as level i + 1, which holds while the keys run from 1
// without gaps.
std::vector<SortLevelEntry> ReadSortOrder(Handle db) {
  std::vector<SortLevelEntry> levels;
  if (!hbIsGroup(db, kp::SortOrder())) return levels;
  GroupHandle g;
  fpOpenGroup(db, kp::SortOrder(), g.id());
  std::string key, v;
  uint8_t kind = kKindValue;
  while (hbNext(g, 255, key, 255, v, &kind)) {
    if (kind == kKindValue) {
      levels.push_back(DecodeSortLevel(v));
    } else {
      // An entry that is no plain value still takes a place, or the levels after it would be
      // numbered one too low.
      SortLevelEntry e;
      e.valid = false;
      levels.push_back(e);
    }
  }
  return levels;
}

int SortLevelCount(Handle db) { return static_cast<int>(ReadSortOrder(db).size()); }

// Replaces the whole group and numbers the levels from 1 again, which closes gaps left by removed
// ones. Levels past kMaxSortOrderLevels are dropped.
void WriteSortOrder(Handle db, const std::vector<SortLevelEntry>& levels) {
  std::vector<std::string> values = StoredValues(levels);
  hbPutEmpty(db, Afresh(kp::SortOrder()));
  for (size_t i = 0; i < values.size() && i < static_cast<size_t>(kMaxSortOrderLevels); ++i)
    hbPut(db, kp::SortLevel(static_cast<uint8_t>(i + 1)), values[i]);
}

bool AppendSortLevel(Handle db, const SortLevelEntry& e) {
  EnsureSortOrder(db);
  int n = SortLevelCount(db);
  if (n >= kMaxSortOrderLevels) return false;
  hbPut(db, kp::SortLevel(static_cast<uint8_t>(n + 1)), EncodeSortLevel(e));
  return true;
}

// Works from a copy of all values, so overwriting a level loses nothing. Equal or out-of-range
// positions change nothing.
void MoveSortLevel(Handle db, int from, int to) {
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  int n = static_cast<int>(levels.size());
  if (from == to || from < 1 || to < 1 || from > n || to > n) return;
  std::vector<std::string> values = StoredValues(levels);
  std::string moved = values[from - 1];
  // The levels between move one place toward the old position; only the
  // entries that change are written again.
  if (to < from) {
    // From 4 to 2: level 4 gets old level 3 (values[2]), level 3 gets old level 2 (values[1]),
    // then level 2 gets the moved one.
    for (int l = from; l > to; --l) hbPut(db, kp::SortLevel(static_cast<uint8_t>(l)), values[l - 2]);
  } else {
    // From 1 to 3: level 1 gets old level 2 (values[1]), level 2 gets old level 3 (values[2]),
    // then level 3 gets the moved one.
    for (int l = from; l < to; ++l) hbPut(db, kp::SortLevel(static_cast<uint8_t>(l)), values[l]);
  }
  hbPut(db, kp::SortLevel(static_cast<uint8_t>(to)), moved);
}

void RemoveSortLevel(Handle db, int level) {
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  if (level < 1 || level > static_cast<int>(levels.size())) return;
  levels.erase(levels.begin() + (level - 1));
  WriteSortOrder(db, levels);
}

void ToggleSortDirection(Handle db, int level) {
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  if (level < 1 || level > static_cast<int>(levels.size())) return;
  SortLevelEntry& e = levels[level - 1];
  if (!e.valid) return;
  e.descending = !e.descending;
  hbPut(db, kp::SortLevel(static_cast<uint8_t>(level)), EncodeSortLevel(e));
}

void ClearSortOrder(Handle db) { hbPutEmpty(db, Afresh(kp::SortOrder())); }

// Compares only the first link, so a field reached through the same first link but a different
// second one counts as present. SortLevelOf compares the whole path.
bool InSortOrder(Handle db, std::string_view fieldId, std::string_view linkRef) {
  for (const SortLevelEntry& e : ReadSortOrder(db))
    if (e.valid && e.fieldId == fieldId && LinkIdOf(e.linkRef) == LinkIdOf(linkRef)) return true;
  return false;
}

int SortLevelOf(Handle db, std::string_view fieldId, std::string_view linkRef) {
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i].valid && levels[i].fieldId == fieldId && levels[i].linkRef == linkRef)
      return static_cast<int>(i + 1);
  return 0;
}

// An empty fieldId removes every level under that first link; an empty linkRef matches only levels
// of the base file. Undecodable levels stay.
void RemoveFromSortOrder(Handle db, std::string_view linkRef, std::string_view fieldId) {
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  auto goes = [&](const SortLevelEntry& e) {
    return e.valid && LinkIdOf(e.linkRef) == LinkIdOf(linkRef) &&
           (fieldId.empty() || e.fieldId == fieldId);
  };
  size_t before = levels.size();
  levels.erase(std::remove_if(levels.begin(), levels.end(), goes), levels.end());
  if (levels.size() != before) WriteSortOrder(db, levels);
}

// The test is on the end of the name, so anything FieldNameOf puts before the missing-field text
// is dropped too.
std::string SortFieldName(Handle db, std::string_view fieldId, std::string_view linkRef) {
  std::string name = FieldNameOf(db, linkRef, fieldId);
  std::string_view missing = kMissingFieldText;
  if (name.size() >= missing.size() && name.compare(name.size() - missing.size(), missing.size(),
                                                    missing) == 0)
    return kGoneField;
  return name;
}

std::string SortLevelText(Handle db, const SortLevelEntry& e) {
  std::string text(1, static_cast<char>(e.descending ? 0x19 : 0x18));
  text += ' ';
  text += e.valid ? SortFieldName(db, e.fieldId, e.linkRef) : std::string(kGoneField);
  return text;
}

// Gives one key per level, up to kMaxSortLevels, even where the level is damaged or the value is
// missing, so that keys of different records line up by position.
std::vector<std::string> RecordSortKeys(Handle db, std::string_view recordId) {
  std::vector<SortLevelEntry> levels = ReadSortOrder(db);
  if (levels.size() > static_cast<size_t>(kMaxSortLevels)) levels.resize(kMaxSortLevels);
  std::vector<std::string> keys;
  const bool haveTable = hbIsGroup(db, kp::FieldTable());
  GroupHandle fields;
  if (haveTable) fpOpenGroup(db, kp::FieldTable(), fields.id());
  SortLinks* links = SortLinksInUse();
  if (links) links->ResetLookups();
  for (const SortLevelEntry& e : levels) {
    int type = e.valid ? e.type : 1;
    std::string text;
    if (e.valid && !e.linkRef.empty()) {
      if (!links || !links->LinkedValue(db, e.linkRef, recordId, e.fieldId, text, type))
        text.clear();
    } else if (e.valid) {
      // The type in the field table takes precedence over the one stored in the level, which may
      // date from before a retype. A field no longer in the table sorts as empty text.
      uint8_t stored = 0;
      if (haveTable && ReadFieldType(fields, e.fieldId, stored)) {
        type = stored;
        std::string v;
        uint8_t kind = kKindValue;
        GroupHandle rec;
        if (hbIsGroup(db, kp::Record(recordId))) {
          fpOpenGroup(db, kp::Record(recordId), rec.id());
          if (hbGet(rec, e.fieldId, 255, v, &kind)) text = ValueText(rec, v, kind);
        }
      }
    }
    keys.push_back(Comp(LevelKey(type, text, e.valid && e.descending)));
  }
  return keys;
}
