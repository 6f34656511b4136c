// The layout model: entries of the items and partitions groups, and the
// operations on one layout.
#include "output/forms.h"

#include <algorithm>
#include <set>
#include <utility>

#include "dictionary/fields.h"
#include "shell/errors.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Longest key and value read from a layout group.
constexpr int kMaxRead = 255;
// Fixed part of an item value (up to the body's length byte) and the offset
// of the link path of a linked field.
constexpr size_t kItemFixed = 10;
// The body starts at offset 10, so a linked field has 10 bytes for its reference before the link's
// length byte at offset 20.
constexpr size_t kItemLinkAt = 20;
// Offsets of a partition value.
constexpr size_t kPartSortAt = 3;
// The sort field's length byte is at offset 3 and its text at 4 to 7; the link's length byte
// follows at 8.
constexpr size_t kPartLinkAt = 8;

// Used where a caller passes values that must not be stored. Damaged entries read from the
// database do not come here; the decoders return false for them.
[[noreturn]] void Fault() { ReportFatal(FatalKind::InternalError); }

// The cast keeps bytes of 80h and above from turning negative where char is signed.
uint8_t Byte(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }
// Numbers inside values are stored low byte first, the reverse of the order used in keys. The
// caller checks that both bytes exist.
int Word(std::string_view s, size_t i) { return Byte(s, i) | (Byte(s, i + 1) << 8); }
void PutWord(std::string& s, int w) {
  s += static_cast<char>(w & 0xFF);
  s += static_cast<char>((w >> 8) & 0xFF);
}
// A 16-bit number high byte first, as keys hold it (byte order is number
// order).
std::string BigEndian16(int n) {
  return {static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}

// A group of db at path; false when it does not exist as a group.

// Opens the items group of the layout; false when it is missing.
bool OpenItems(const LayoutRef& lay, GroupHandle& g) {
  std::string path = kp::LayoutItems(lay.id);
  if (!hbIsGroup(lay.db, path)) return false;
  fpOpenGroup(lay.db, path, g.id());
  return true;
}

bool OpenPartitions(const LayoutRef& lay, GroupHandle& g) {
  std::string path = kp::LayoutPartitions(lay.id);
  if (!hbIsGroup(lay.db, path)) return false;
  fpOpenGroup(lay.db, path, g.id());
  return true;
}

// Steps g forward (or back) to the next readable item entry.
bool StepItem(Handle g, bool forward, LayoutItem& item) {
  std::string key, value;
  uint8_t kind = kKindValue;
  while (forward ? hbNext(g, kMaxRead, key, kMaxRead, value, &kind)
                 : hbPrev(g, kMaxRead, key, kMaxRead, value, &kind)) {
    // Groups and entries that do not decode are passed over, so one damaged entry does not end a
    // walk. DecodeItem writes to item only on success.
    if (kind == kKindValue && DecodeItem(key, value, item)) return true;
  }
  return false;
}

bool StepPartition(Handle g, bool forward, Partition& p) {
  std::string key, value;
  uint8_t kind = kKindValue;
  while (forward ? hbNext(g, kMaxRead, key, kMaxRead, value, &kind)
                 : hbPrev(g, kMaxRead, key, kMaxRead, value, &kind)) {
    if (kind == kKindValue && DecodePartition(key, value, p)) return true;
  }
  return false;
}

// Reads the entry at (line, column) when it exists and is readable.
bool GetItem(Handle g, int line, int column, LayoutItem& item) {
  std::string value;
  uint8_t kind = kKindValue;
  return hbGet(g, ItemKey(line, column), kMaxRead, value, &kind) && kind == kKindValue &&
         DecodeItem(ItemKey(line, column), value, item);
}


// Walks the entries of lines top..bottom that overlap left..right; visit
// returns false to stop.
void WalkArea(Handle g, int top, int bottom, int left, int right,
              const std::function<bool(const LayoutItem&)>& visit) {
  std::string value;
  hbGet(g, ItemKey(top, 0), kMaxRead, value);  // column 0 holds no entry: positions before line top
  LayoutItem it;
  // Keys sort by line and then column, so the first item below bottom ends the walk. Starting at
  // column 0 rather than at left also finds items that begin before the area and reach into it:
  // one at column 5 with width 10 covers 5 to 14 and overlaps 12 to 20.
  while (StepItem(g, true, it)) {
    if (it.line > bottom) break;
    if (it.line < top) continue;
    if (it.Overlaps(left, right) && !visit(it)) return;
  }
}

}  // namespace

bool LayoutItem::Overlaps(int left, int right) const {
  // An item of width 0 has its last column before its first; max lets it still occupy the column
  // it stands on.
  return column <= right && std::max(column, LastColumn()) >= left;
}

// Tells whether other is line number index of the same cut field: same column, field and link. The
// caller checks that the layout line fits.
bool LayoutItem::IsLineOfSameField(const LayoutItem& other, int index) const {
  return other.IsField() && other.column == column && other.lineIndex == index &&
         other.FieldId() == FieldId() && other.link == link;
}

int DefaultFieldWidth(int fieldType) {
  if (IsTextValued(fieldType)) return 50;
  if (IsDateValued(fieldType) || IsTimeValued(fieldType)) return 20;
  return 15;
}

std::string LayoutItem::FieldId() const {
  // The body of a field starts with its ID as a length byte and that many bytes; a line index may
  // follow. The result keeps the length byte, so 02 00 05 02 00 03 gives 02 00 05. A length of 0
  // or one past the end gives an empty ID.
  if (IsText() || body.empty()) return {};
  size_t n = Byte(body, 0);
  if (n == 0 || n + 1 > body.size()) return {};
  return body.substr(0, n + 1);
}

LayoutItem TextItem(int line, int column, std::string_view text) {
  LayoutItem it;
  it.line = line;
  it.column = column;
  it.width = static_cast<int>(text.size());
  it.attribute = kTextAttribute;
  it.fieldType = 0;
  it.body = std::string(text);
  return it;
}

LayoutItem FieldItem(int line, int column, int width, int fieldType, std::string_view fieldId,
                     std::string_view link) {
  LayoutItem it;
  it.line = line;
  it.column = column;
  it.width = width;
  it.attribute = kFieldAttribute;
  it.fieldType = static_cast<uint8_t>(fieldType);
  it.body = std::string(fieldId);
  it.link = std::string(link);
  return it;
}

std::string FieldReference(std::string_view fieldId, int lineIndex, int height) {
  std::string ref(fieldId);
  if (height > 1) ref += Comp(BigEndian16(lineIndex));
  return ref;
}

std::string ItemKey(int line, int column) {
  return Comp(BigEndian16(line) + static_cast<char>(column & 0xFF));
}

bool ParseItemKey(std::string_view key, int& line, int& column) {
  if (key.size() != 4 || Byte(key, 0) != 3) return false;
  line = (Byte(key, 1) << 8) | Byte(key, 2);
  column = Byte(key, 3);
  return line >= 1 && line <= kLastLayoutLine && column >= 1 && column <= kLastLayoutColumn;
}

// Value layout: width, attribute and field type at 0 to 2, line index at 3, height at 5, format at
// 7, sizing at 8, body length at 9 and the body from 10. Line and column are not in the value, as
// the key holds them. Sizes are checked first because each length must fit its byte or word.
std::string EncodeItem(const LayoutItem& it) {
  bool text = it.IsText();
  if ((text && it.body.size() > static_cast<size_t>(kMaxItemText)) ||
      (!text && it.body.size() > static_cast<size_t>(kMaxFieldRef)) ||
      (!text && it.link.size() > static_cast<size_t>(kMaxItemLink)) || it.width < 0 ||
      it.width > 255 || it.lineIndex < 1 || it.lineIndex > 0xFFFF || it.height < 1 ||
      it.height > 0xFFFF)
    Fault();
  std::string v;
  v += static_cast<char>(it.width);
  v += static_cast<char>(it.attribute);
  v += static_cast<char>(it.fieldType);
  PutWord(v, it.lineIndex);
  PutWord(v, it.height);
  v += static_cast<char>(it.format);
  v += static_cast<char>(it.sizing);
  v += static_cast<char>(it.body.size());
  v += it.body;
  if (!text && !it.link.empty()) {
    // Pads a short reference with zeros so that the link's length byte falls on offset 20, where
    // DecodeItem looks for it.
    v.resize(kItemLinkAt, '\0');
    v += static_cast<char>(it.link.size());
    v += it.link;
  }
  return v;
}

// Builds the item in r and hands it over only when the key and all lengths hold, so on false the
// caller's item is unchanged.
bool DecodeItem(std::string_view key, std::string_view value, LayoutItem& it) {
  LayoutItem r;
  if (!ParseItemKey(key, r.line, r.column)) return false;
  if (value.size() < kItemFixed) return false;
  r.width = Byte(value, 0);
  r.attribute = Byte(value, 1);
  r.fieldType = Byte(value, 2);
  r.lineIndex = Word(value, 3);
  r.height = Word(value, 5);
  r.format = Byte(value, 7);
  r.sizing = Byte(value, 8);
  size_t n = Byte(value, 9);
  if (kItemFixed + n > value.size()) return false;
  r.body = std::string(value.substr(kItemFixed, n));
  // A link needs its length byte at offset 20 and at least one byte after it, hence a value of 22
  // bytes or more.
  if (r.IsField() && value.size() > kItemLinkAt + 1) {
    // A linked field: the body slot ends at offset 20, the link path follows.
    if (kItemFixed + n > kItemLinkAt) return false;
    size_t m = Byte(value, kItemLinkAt);
    if (kItemLinkAt + 1 + m > value.size()) return false;
    r.link = std::string(value.substr(kItemLinkAt + 1, m));
  }
  // Small damage is repaired rather than refused: height 0 becomes 1, a line index outside the
  // height becomes 1, and a width past the last column is cut to end there. A decoded item thus
  // passes the range checks when PutItem writes it back.
  if (r.height < 1) r.height = 1;
  if (r.lineIndex < 1 || r.lineIndex > r.height) r.lineIndex = 1;
  if (r.LastColumn() > kLastLayoutColumn) r.width = kLastLayoutColumn - r.column + 1;
  it = std::move(r);
  return true;
}

// A partition is keyed by its first line alone, so two cannot start on the same line, and moving
// the start means removing the old entry and putting a new one.
std::string PartitionKey(int firstLine) { return Comp(BigEndian16(firstLine)); }

bool ParsePartitionKey(std::string_view key, int& firstLine) {
  if (key.size() != 3 || Byte(key, 0) != 2) return false;
  firstLine = (Byte(key, 1) << 8) | Byte(key, 2);
  return firstLine >= 1 && firstLine <= kLastLayoutLine;
}

// Writes the kind with the variable flag, the last line, then sort field and link, each behind a
// length byte. The first line is in the key. The sort field is padded so that the link's length
// falls on offset 8.
std::string EncodePartition(const Partition& p) {
  if (p.sortField.size() > static_cast<size_t>(kMaxPartitionSortField) || p.link.size() > 63 ||
      p.last < 1 || p.last > 0xFFFF)
    Fault();
  std::string v;
  v += static_cast<char>(static_cast<uint8_t>(p.kind) | (p.variable ? kPartitionVariable : 0));
  PutWord(v, p.last);
  v += static_cast<char>(p.sortField.size());
  v += p.sortField;
  v.resize(kPartLinkAt, '\0');
  v += static_cast<char>(p.link.size());
  v += p.link;
  return v;
}

bool DecodePartition(std::string_view key, std::string_view value, Partition& p) {
  Partition r;
  if (!ParsePartitionKey(key, r.first)) return false;
  if (value.size() < kPartSortAt) return false;
  uint8_t kind = Byte(value, 0);
  if ((kind & kSizingMask) > static_cast<uint8_t>(PartitionKind::Footer)) return false;
  r.kind = static_cast<PartitionKind>(kind & kSizingMask);
  r.variable = (kind & kPartitionVariable) != 0;
  r.last = Word(value, 1);
  // An end past the layout is pulled back to its last line; an end before the start makes the
  // entry unreadable.
  if (r.last > kLastLayoutLine) r.last = kLastLayoutLine;
  if (r.last < r.first) return false;
  // Sort field and link reference: what the value holds of them, each cut
  // to its slot.
  if (value.size() > kPartSortAt) {
    // The stored length is cut to the slot and then to the bytes present. The size test above
    // keeps the subtraction from going below zero.
    size_t n = std::min<size_t>(Byte(value, kPartSortAt), kMaxPartitionSortField);
    n = std::min(n, value.size() - kPartSortAt - 1);
    r.sortField = std::string(value.substr(kPartSortAt + 1, n));
  }
  if (value.size() > kPartLinkAt) {
    size_t m = std::min<size_t>(Byte(value, kPartLinkAt), value.size() - kPartLinkAt - 1);
    r.link = std::string(value.substr(kPartLinkAt + 1, m));
  }
  p = std::move(r);
  return true;
}

bool LayoutExists(Handle db, std::string_view id) {
  // An ID is one key component: a length byte that matches the rest, followed by 1 to 8 bytes. The
  // size test comes first so that the length byte can be read.
  if (id.size() < 2 || Byte(id, 0) + 1u != id.size() || id.size() > 9) return false;
  return hbIsGroup(db, kp::Layout(id));
}

// Fills out only when the layout exists; on false it keeps its old contents. A missing items group
// is merely noted in hasItems, and the item functions treat it as a layout without items.
bool OpenLayout(Handle db, std::string_view id, OpenedLayout& out) {
  if (!LayoutExists(db, id)) return false;
  out = OpenedLayout{};
  out.ref.db = db;
  out.ref.id = std::string(id);
  out.hasItems = hbIsGroup(db, kp::LayoutItems(id));
  std::string parts = kp::LayoutPartitions(id);
  // Opening can write to the database: a layout lacking its partitions group gets an empty one
  // here.
  if (!hbIsGroup(db, parts)) hbPutEmpty(db, Afresh(parts));
  // Neighbours: group members of the layout table on either side.
  GroupHandle t;
  fpOpenGroup(db, kp::LayoutTable(), t.id());
  std::string key, value;
  uint8_t kind = kKindValue;
  // Called for the position, not the value: the steps back start from this layout's entry. Entries
  // that are not groups are no layouts and are passed over.
  hbGet(t, id, kMaxRead, value, &kind);
  while (hbPrev(t, kMaxRead, key, kMaxRead, value, &kind))
    if (kind == kKindGroup) {
      out.hasPrevious = true;
      break;
    }
  // The search backwards moved the cursor, so it returns to this layout before going forward.
  hbGet(t, id, kMaxRead, value, &kind);
  while (hbNext(t, kMaxRead, key, kMaxRead, value, &kind))
    if (kind == kKindGroup) {
      out.hasNext = true;
      break;
    }
  return true;
}

// --- Items -------------------------------------------------------------------

ItemHit ItemAt(const LayoutRef& lay, int line, int column, LayoutItem* item) {
  if (line < 1 || line > kLastLayoutLine || column < 1 || column > kLastLayoutColumn)
    return ItemHit::None;
  GroupHandle g;
  if (!OpenItems(lay, g)) return ItemHit::None;
  LayoutItem it;
  // An item starting exactly here wins. Otherwise the cursor is set to this key and steps back to
  // the nearest item before it, which may be on an earlier line and then does not count.
  if (!GetItem(g, line, column, it)) {
    std::string value;
    hbGet(g, ItemKey(line, column), kMaxRead, value);
    if (!StepItem(g, false, it)) return ItemHit::None;
  }
  if (it.line != line) return ItemHit::None;
  // An item at column 10 with width 5 covers 10 to 14: column 12 is Inside, 15 is JustRight and 16
  // is None. When another item starts at 15, the exact read above has found that one as Inside.
  ItemHit hit = column <= it.LastColumn()          ? ItemHit::Inside
                : column == it.LastColumn() + 1 ? ItemHit::JustRight
                                                  : ItemHit::None;
  if (hit != ItemHit::None && item) *item = it;
  return hit;
}

std::vector<LayoutItem> ItemsInArea(const LayoutRef& lay, int top, int bottom, int left,
                                    int right) {
  std::vector<LayoutItem> out;
  GroupHandle g;
  if (!OpenItems(lay, g)) return out;
  WalkArea(g, top, bottom, left, right, [&](const LayoutItem& it) {
    out.push_back(it);
    return true;
  });
  // The lines of cut items outside the area, found entry by entry so that a
  // damaged height never leads far.
  std::vector<LayoutItem> extra;
  for (const LayoutItem& it : out) {
    if (it.height <= 1) continue;
    LayoutItem o;
    for (int l = it.line - 1, j = it.lineIndex - 1; j >= 1 && l >= 1 && l < top; --l, --j) {
      if (!GetItem(g, l, it.column, o) || !it.IsLineOfSameField(o, j)) break;
      extra.push_back(o);
    }
    for (int l = it.line + 1, j = it.lineIndex + 1;
         j <= it.height && l <= kLastLayoutLine && l > bottom; ++l, ++j) {
      if (!GetItem(g, l, it.column, o) || !it.IsLineOfSameField(o, j)) break;
      extra.push_back(o);
    }
  }
  if (extra.empty()) return out;
  out.insert(out.end(), extra.begin(), extra.end());
  auto key = [](const LayoutItem& a) { return std::make_pair(a.line, a.column); };
  // The extra lines were appended at the end; sorting restores the line and column order that the
  // plain walk gives.
  std::sort(out.begin(), out.end(), [&](const LayoutItem& a, const LayoutItem& b) {
    return key(a) < key(b);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [&](const LayoutItem& a, const LayoutItem& b) { return key(a) == key(b); }),
            out.end());
  return out;
}

bool IsAreaEmpty(const LayoutRef& lay, int top, int bottom, int left, int right) {
  GroupHandle g;
  if (!OpenItems(lay, g)) return true;
  bool empty = true;
  WalkArea(g, top, bottom, left, right, [&](const LayoutItem&) {
    empty = false;
    return false;
  });
  return empty;
}

// The group stays open while visit runs. Code that changes the layout should collect the items
// first, as fieldlayouts.cpp does.
void ForEachItem(const LayoutRef& lay, const std::function<bool(const LayoutItem&)>& visit) {
  GroupHandle g;
  if (!OpenItems(lay, g)) return;
  LayoutItem it;
  while (StepItem(g, true, it))
    if (!visit(it)) return;
}

bool ItemAfter(const LayoutRef& lay, int line, int column, LayoutItem& item) {
  GroupHandle g;
  if (!OpenItems(lay, g)) return false;
  std::string value;
  // Sets the cursor to this position whether or not an item starts there, so the step finds a
  // strictly later item. Passing column 0 includes an item at column 1 of the line.
  hbGet(g, ItemKey(line, column), kMaxRead, value);
  return StepItem(g, true, item);
}

bool ItemBefore(const LayoutRef& lay, int line, int column, LayoutItem& item) {
  GroupHandle g;
  if (!OpenItems(lay, g)) return false;
  std::string value;
  // An item starting exactly at this position is not returned, but one that starts earlier and
  // extends over it is.
  hbGet(g, ItemKey(line, column), kMaxRead, value);
  return StepItem(g, false, item);
}

int LastItemLine(const LayoutRef& lay) {
  GroupHandle g;
  if (!OpenItems(lay, g)) return 0;
  hbSeekEnd(g);
  LayoutItem it;
  // 0 stands for a layout without items, since lines count from 1. PlaceNewFields and
  // MakeDefaultPartitions rely on this.
  return StepItem(g, false, it) ? it.line : 0;
}

void PutItem(const LayoutRef& lay, int line, int column, std::string_view value) {
  if (line < 1 || line > kLastLayoutLine || column < 1 || column > kLastLayoutColumn) Fault();
  // The first byte of an encoded item is its width, so this checks that the item ends within the
  // layout. Overlap with other items is not checked; that is left to the caller.
  if (!value.empty() && column + Byte(value, 0) - 1 > kLastLayoutColumn) Fault();
  hbPut(lay.db, kp::LayoutItems(lay.id) + ItemKey(line, column), value);
}

void PutItem(const LayoutRef& lay, const LayoutItem& item) {
  PutItem(lay, item.line, item.column, EncodeItem(item));
}

void RemoveItem(const LayoutRef& lay, int line, int column) {
  // Positions outside the layout are ignored here, whereas PutItem treats them as a fatal error.
  if (line < 1 || line > kLastLayoutLine || column < 1 || column > kLastLayoutColumn) return;
  hbDelete(lay.db, kp::LayoutItems(lay.id) + ItemKey(line, column));
}

// With a label, the text goes at column and the field kLabelGap columns further on, without
// looking for other items, so the caller must pick a free stretch. Without one, the field is
// fitted in before the next item, or false is returned and nothing is written.
bool PlaceField(const LayoutRef& lay, int line, int column, int fieldType,
                std::string_view fieldRef, std::string_view link,
                std::optional<std::string_view> label) {
  if (line < 1 || line > kLastLayoutLine || column < 1 || column > kLastLayoutColumn) Fault();
  if (label) {
    if (column + kLabelGap > kLastLayoutColumn) Fault();
    // A label never reaches the field: names are at most 19 characters.
    std::string_view text = label->substr(0, kLabelGap);
    PutItem(lay, TextItem(line, column, text));
    column += kLabelGap;
  }
  int width = std::min(DefaultFieldWidth(fieldType), kLastLayoutColumn - column + 1);
  if (!label) {
    GroupHandle g;
    if (OpenItems(lay, g)) {
      std::optional<LayoutItem> met;
      // The walk meets items from left to right, so stopping at the first gives the nearest one.
      WalkArea(g, line, line, column, column + width - 1, [&](const LayoutItem& it) {
        met = it;
        return false;
      });
      if (met) {
        // An item covering the start column leaves no room. One further right limits the width: a
        // text field at column 10 would take 50 columns, but an item at column 30 cuts it to 20,
        // ending at column 29.
        if (met->column <= column) return false;
        width = met->column - column;
      }
    }
  }
  PutItem(lay, FieldItem(line, column, width, fieldType, fieldRef, link));
  return true;
}

// --- Partitions ----------------------------------------------------------------

std::optional<Partition> PartitionAt(const LayoutRef& lay, int line) {
  if (line < 1 || line > kLastLayoutLine) return std::nullopt;
  GroupHandle g;
  if (!OpenPartitions(lay, g)) return std::nullopt;
  std::string key = PartitionKey(line), value;
  uint8_t kind = kKindValue;
  Partition p;
  // Tries a partition starting on this line, then the nearest one starting above it. An unreadable
  // entry on the line is passed over in the same way.
  if (!(hbGet(g, key, kMaxRead, value, &kind) && kind == kKindValue &&
        DecodePartition(key, value, p))) {
    hbGet(g, key, kMaxRead, value);
    if (!StepPartition(g, false, p)) return std::nullopt;
  }
  if (p.last < line) return std::nullopt;
  return p;
}

void ForEachPartition(const LayoutRef& lay, const std::function<bool(const Partition&)>& visit) {
  GroupHandle g;
  if (!OpenPartitions(lay, g)) return;
  Partition p;
  while (StepPartition(g, true, p))
    if (!visit(p)) return;
}

std::vector<Partition> ListPartitions(const LayoutRef& lay) {
  std::vector<Partition> out;
  ForEachPartition(lay, [&](const Partition& p) {
    out.push_back(p);
    return true;
  });
  return out;
}

// Checks the partition's own range but not its neighbours; AddPartition is the call that clears
// the lines first.
void PutPartition(const LayoutRef& lay, const Partition& p) {
  if (p.first < 1 || p.first > kLastLayoutLine || p.last < p.first || p.last > kLastLayoutLine)
    Fault();
  hbPut(lay.db, kp::LayoutPartitions(lay.id) + PartitionKey(p.first), EncodePartition(p));
}

void RemovePartition(const LayoutRef& lay, int firstLine) {
  if (firstLine < 1 || firstLine > kLastLayoutLine) return;
  hbDelete(lay.db, kp::LayoutPartitions(lay.id) + PartitionKey(firstLine));
}

bool MakeDefaultPartitions(const LayoutRef& lay) {
  if (!ListPartitions(lay).empty()) return false;
  int last = LastItemLine(lay);
  if (last == 0) return false;
  auto put = [&](PartitionKind kind, int first, int lastLine) {
    // Near the end of the layout a partition is shortened, or left out when it would start past
    // the last line.
    if (first > kLastLayoutLine) return;
    Partition p;
    p.kind = kind;
    p.first = first;
    p.last = std::min(lastLine, kLastLayoutLine);
    PutPartition(lay, p);
  };
  put(PartitionKind::Body, 1, last);
  put(PartitionKind::Header, last + 1, last + 6);
  put(PartitionKind::Footer, last + 7, last + 12);
  return true;
}

void AddPartition(const LayoutRef& lay, const Partition& np) {
  if (np.first < 1 || np.first > np.last || np.last > kLastLayoutLine) Fault();
  // Summaries can stand both before and after the Body, so a new one replaces its like on its own
  // side only. Other kinds occur once.
  bool sided = np.kind == PartitionKind::SubSummary || np.kind == PartitionKind::GrandSummary;
  if (np.kind == PartitionKind::SubSummary && np.sortField.empty()) Fault();
  // A copy taken before any change; the loops below edit the group while going through it.
  std::vector<Partition> all = ListPartitions(lay);
  std::optional<int> bodyFirst;
  for (const Partition& p : all)
    if (p.kind == PartitionKind::Body) bodyFirst = p.first;

  auto sameKind = [&](const Partition& p) {
    if (p.kind != np.kind) return false;
    if (np.kind == PartitionKind::SubSummary)
      return p.sortField == np.sortField && p.link == np.link;
    return true;
  };
  // The partition the new one replaces.
  std::set<int> replaced;
  if (!sided) {
    for (const Partition& p : all)
      if (sameKind(p)) replaced.insert(p.first);
  } else {
    std::optional<int> pick;
    for (const Partition& p : all) {
      if (!sameKind(p)) continue;
      if (!bodyFirst) pick = p.first;  // the one met last
      else if ((p.first < *bodyFirst) == (np.first < *bodyFirst)) pick = p.first;
    }
    if (pick) replaced.insert(*pick);
  }
  for (const Partition& p : all) {
    if (replaced.count(p.first)) {
      RemovePartition(lay, p.first);
      continue;
    }
    if (p.last < np.first || p.first > np.last) continue;
    // A partition starting above the new one keeps just its lines above it, under the same key: 1
    // to 10 with a new 8 to 12 becomes 1 to 7.
    if (p.first < np.first) {
      Partition cut = p;
      cut.last = np.first - 1;
      PutPartition(lay, cut);
    } else if (p.last > np.last) {
      // The start moves, and with it the key, so the old entry is removed first: 5 to 15 with a
      // new 3 to 8 becomes 9 to 15.
      RemovePartition(lay, p.first);
      Partition moved = p;
      moved.first = np.last + 1;
      PutPartition(lay, moved);
    } else {
      RemovePartition(lay, p.first);
    }
  }
  // Goes in last: an old partition starting on the same line has the same key, and its removal
  // above would otherwise take the new one away.
  PutPartition(lay, np);
}

// Any line within the partition will do. Its neighbours do not grow, so its lines then belong to
// no partition.
bool RemovePartitionAt(const LayoutRef& lay, int line) {
  std::optional<Partition> p = PartitionAt(lay, line);
  if (!p) return false;
  RemovePartition(lay, p->first);
  return true;
}
