// The layout model: item and partition entries in their stored form, the
// grid, and the operations on one layout's items and partitions.
//
// A layout is the node (4)(5)(layout ID). Its items group (5) holds one entry
// per line of every item, keyed by one three-byte component (line, 16 bits
// big-endian; column, 8 bits); its partitions group (10) one entry per
// partition, keyed by its first line (16 bits big-endian).
//
// Item value (offsets from 0; the storage engine keeps the count byte):
//   0 width, 1 attribute, 2 field type (0: layout text), 3-4 line index and
//   5-6 height (16-bit little-endian), 7 format (255: the type's defaults),
//   8 sizing (low three bits: 0 Fixed, 1 Width variable, 5 Height variable;
//   high four bits: currency symbol), 9 body (a length byte and the text, or
//   the field reference: the field's ID component, then for an item of
//   several lines its line index as a two-byte big-endian component). A field
//   of a linked file pads the body to offset 20 and carries its link path at
//   20 (a length byte and the path).
// Partition value: 0 kind (low three bits PartitionKind, bit 7 Variable
//   height), 1-2 last line (little-endian), 3 sort field (a length byte and
//   the ID component, at most 4 bytes), 8 link reference (a length byte and
//   the link's ID component; missing in a value of 8 bytes or fewer).
//
// Reading damaged entries: an item whose key is not three bytes, whose line
// or column lies off the grid, whose value is shorter than its fixed part
// (10 bytes) or whose body runs past the end of the value is passed over by
// every walk, as if it were not there; its width is cut so that it ends at
// column 240, a height of 0 reads as 1 and a line index outside 1..height as
// 1. A partition whose key is not two bytes, whose value is shorter than 3
// bytes, whose kind is unknown or whose last line lies above its first is
// passed over; a last line beyond the grid reads as 65000. Walks never
// change what they pass over.
//
// A LayoutRef names a layout of an open database; it holds no handles. Every
// operation takes one and opens and closes the group handles it needs before
// it returns. Storage failures go to the file error report of the storage
// engine. Results are copies, valid as long as the caller keeps them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// The grid.
constexpr int kLastLayoutLine = 65000;
constexpr int kLastLayoutColumn = 240;
// Longest layout text, field reference and link path of an item entry.
constexpr int kMaxItemText = 240;
constexpr int kMaxFieldRef = 10;
constexpr int kMaxItemLink = 230;
// Longest sort field (ID bytes after the length byte) of a partition.
constexpr int kMaxPartitionSortField = 4;
// Longest layout ID component (length byte included).
constexpr int kMaxLayoutId = 5;

// Attributes given to new items, and the format byte of the type defaults.
constexpr uint8_t kTextAttribute = 0x03;
constexpr uint8_t kFieldAttribute = 0x0B;
constexpr uint8_t kDefaultFormat = 255;
// Sizing (low three bits of the sizing byte).
constexpr uint8_t kSizingMask = 0x07;
constexpr uint8_t kFixedSize = 0;
constexpr uint8_t kWidthVariable = 1;
constexpr uint8_t kHeightVariable = 5;
// Columns between a label and its field when a field is placed with a label.
constexpr int kLabelGap = 20;

// Columns a field of the type gets when it is placed: 50 for Text and text
// calculations, 20 for dates, 15 for the rest; 15 for an unknown code.
int DefaultFieldWidth(int fieldType);

// One entry of the items group.
struct LayoutItem {
  int line = 0;    // 1..65000
  int column = 0;  // 1..240, the item's left end
  int width = 0;
  uint8_t attribute = kTextAttribute;
  uint8_t fieldType = 0;  // 0: layout text
  int lineIndex = 1;      // which line of the item this entry is, 1..height
  int height = 1;
  uint8_t format = kDefaultFormat;
  uint8_t sizing = kFixedSize;
  std::string body;  // the text, or the field reference
  std::string link;  // link path of a field of a linked file; empty otherwise

  bool IsText() const { return fieldType == 0; }
  bool IsField() const { return fieldType != 0; }
  bool IsLinked() const { return !link.empty(); }
  // The field's ID component (the field reference cut to its first
  // component); empty for text or a reference that is no component.
  std::string FieldId() const;
  // Last column the item covers.
  int LastColumn() const { return column + width - 1; }
  // Whether columns left..right meet the item; an item of width 0 still
  // takes its own column.
  bool Overlaps(int left, int right) const;
  // Whether other is line `index` of the same multi-line field as this.
  bool IsLineOfSameField(const LayoutItem& other, int index) const;
};

// A layout text entry at (line, column): width = text length, attribute 03h.
LayoutItem TextItem(int line, int column, std::string_view text);
// A field entry as placing makes it: attribute 0Bh, line index 1, height 1,
// format 255, Fixed size.
LayoutItem FieldItem(int line, int column, int width, int fieldType, std::string_view fieldId,
                     std::string_view link = {});

// The field reference of line `lineIndex` of a field item of `height`
// lines: the field ID, followed by the line index as a two-byte big-endian
// component when height > 1.
std::string FieldReference(std::string_view fieldId, int lineIndex, int height);

// The key component of an item entry (length byte 3, line, column), and its
// reading; false for a key that is not one three-byte component or lies off
// the grid.
std::string ItemKey(int line, int column);
bool ParseItemKey(std::string_view key, int& line, int& column);
// The value of an item entry, and its reading (see above); DecodeItem is
// false for an entry that is passed over. Precondition of EncodeItem: the
// item fits the limits above (text at most 240, reference at most 10, link
// at most 230 bytes, width 0..255, line index and height 1..65535).
std::string EncodeItem(const LayoutItem& item);
bool DecodeItem(std::string_view key, std::string_view value, LayoutItem& item);

enum class PartitionKind : uint8_t { Header = 0, Body = 1, SubSummary = 2, GrandSummary = 3, Footer = 4 };
constexpr uint8_t kPartitionVariable = 0x80;

struct Partition {
  int first = 1;
  int last = 1;
  PartitionKind kind = PartitionKind::Body;
  bool variable = false;  // Variable height (else Fixed)
  std::string sortField;  // Sub-summary: the sort field's ID component
  std::string link;       // Sub-summary: the link's ID component, or empty
};

std::string PartitionKey(int firstLine);
bool ParsePartitionKey(std::string_view key, int& firstLine);
std::string EncodePartition(const Partition& p);
bool DecodePartition(std::string_view key, std::string_view value, Partition& p);

// A layout of an open database. Valid while the database stays open and
// the layout is not deleted.
struct LayoutRef {
  Handle db = 0;
  std::string id;  // the layout ID component
  bool Valid() const { return db != 0 && !id.empty(); }
};

// What OpenLayout found.
struct OpenedLayout {
  LayoutRef ref;
  bool hasItems = false;  // the items group exists
  bool hasPrevious = false;
  bool hasNext = false;   // for the page marks
};

// Whether id is a well-formed ID component (length byte 1..8 and that many
// bytes) that names a layout node of db.
bool LayoutExists(Handle db, std::string_view id);
// Opens a layout: creates its partitions group when it is missing and tells
// whether its items group exists and whether layouts lie before and after
// it. False (nothing written) when the layout does not exist.
bool OpenLayout(Handle db, std::string_view id, OpenedLayout& out);

// --- Items ---------------------------------------------------------------

enum class ItemHit { Inside, JustRight, None };
// The entry whose key is at or before (line, column) on the same line:
// Inside when the column lies within it, JustRight when the column is the
// first one right of it, None when there is no such entry or the column lies
// further right. item receives the entry for Inside and JustRight.
ItemHit ItemAt(const LayoutRef& lay, int line, int column, LayoutItem* item = nullptr);
// The entries of the rectangle in key order (by line, then column): those
// whose line lies within top..bottom and whose columns overlap left..right,
// together with the other lines of every item of several lines that the
// rectangle cuts, so that each item comes whole.
std::vector<LayoutItem> ItemsInArea(const LayoutRef& lay, int top, int bottom, int left, int right);
// True when no entry overlaps the rectangle.
bool IsAreaEmpty(const LayoutRef& lay, int top, int bottom, int left, int right);
// Every entry in key order; visit returns false to stop. The items group
// must not be changed during the walk.
void ForEachItem(const LayoutRef& lay, const std::function<bool(const LayoutItem&)>& visit);
// The first entry after (line, column) in key order, and the last one
// before it; false when there is none.
bool ItemAfter(const LayoutRef& lay, int line, int column, LayoutItem& item);
bool ItemBefore(const LayoutRef& lay, int line, int column, LayoutItem& item);
// Line of the last entry; 0 when the layout has no items.
int LastItemLine(const LayoutRef& lay);
// Writes one entry (the items group is created when missing) or deletes it.
// Preconditions: line 1..65000, column 1..240, the item ends at or before
// column 240; otherwise an internal error.
void PutItem(const LayoutRef& lay, int line, int column, std::string_view value);
void PutItem(const LayoutRef& lay, const LayoutItem& item);
void RemoveItem(const LayoutRef& lay, int line, int column);

// Places a field (Standard layout, Include, Define). Without a label the
// field gets the type's default width cut to end at column 240 and narrowed
// to end before the first item on its line to its right; when an item
// covers the column itself nothing is placed and the result is false. With
// a label the label is stored as layout text at (line, column) and the
// field 20 columns further right (cut at column 240). Preconditions: line
// 1..65000, column 1..240 (and column + 20 <= 240 with a label).
bool PlaceField(const LayoutRef& lay, int line, int column, int fieldType,
                std::string_view fieldRef, std::string_view link = {},
                std::optional<std::string_view> label = std::nullopt);

// --- Partitions ------------------------------------------------------------

// The partition whose lines include the line.
std::optional<Partition> PartitionAt(const LayoutRef& lay, int line);
// Every partition in order of first line; visit returns false to stop. The
// partitions group must not be changed during the walk.
void ForEachPartition(const LayoutRef& lay, const std::function<bool(const Partition&)>& visit);
std::vector<Partition> ListPartitions(const LayoutRef& lay);
// On first entering Partition mode: when the layout has no partition and at
// least one item, with L the last line holding an item, Body 1..L, Header
// L+1..L+6 and Footer L+7..L+12, all Fixed height (cut at line 65000). True
// when they were made.
bool MakeDefaultPartitions(const LayoutRef& lay);
// Adds a partition over top..bottom after removing the one it replaces
// (same kind; for Sub-summary, same sort field and link, and for Sub-summary
// and Grand summary only the one on the same side of the Body) and cutting
// every other one it overlaps. Preconditions: 1 <= top <= bottom <= 65000;
// a Sub-summary names a sort field.
void AddPartition(const LayoutRef& lay, const Partition& p);
// Deletes the partition that contains the line; false when none does.
bool RemovePartitionAt(const LayoutRef& lay, int line);
void PutPartition(const LayoutRef& lay, const Partition& p);
void RemovePartition(const LayoutRef& lay, int firstLine);
