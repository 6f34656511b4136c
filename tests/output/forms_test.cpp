// The layout model on real database files: entry byte forms against entries
// built by hand, ItemAt and the area walks, placing fields, the partition
// rules, the layouts of a file with create and delete, the layout side of
// field changes, the clipboard check, and damaged entries.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "output/fieldlayouts.h"
#include "output/formclip.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "platform/cp437.h"
#include "shell/screen.h"
#include "storage/reccheck.h"
#include "storage/keypath.h"
#include "fixture/dbfixture.h"

using namespace std::string_literals;

namespace {

// The message line without its surrounding blanks.
std::string Message() {
  // Row 24 is read cell by cell and only blanks at the two ends are cut, so blanks inside a
  // message count in a comparison. A line of blanks alone gives an empty string.
  std::string s;
  for (int c = 0; c < scr::kCols; ++c) s += static_cast<char>(scr::gCells[24][c].ch);
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// One line per entry, "line,column w=.. t=.. i=../h=.. text|ref" for
// comparisons that read well in a failure.
std::string Describe(const LayoutItem& it) {
  // Attribute, format, sizing and the link's own bytes are not part of this text. A test that
  // cares about them has to compare the encoded bytes or the single member.
  std::string s = std::to_string(it.line) + "," + std::to_string(it.column) +
                  " w=" + std::to_string(it.width) + " t=" + std::to_string(it.fieldType);
  // A one-line item shows no line part, so an entry whose height was read as 1 looks the same as
  // one stored with height 1.
  if (it.height > 1) s += " " + std::to_string(it.lineIndex) + "/" + std::to_string(it.height);
  if (it.IsText()) s += " '" + it.body + "'";
  else s += " #" + std::to_string(static_cast<uint8_t>(it.body.back()));
  if (it.IsLinked()) s += " link";
  return s;
}

std::vector<std::string> Describe(const std::vector<LayoutItem>& items) {
  std::vector<std::string> out;
  for (const LayoutItem& it : items) out.push_back(Describe(it));
  return out;
}

std::vector<std::string> AllItems(const LayoutRef& lay) {
  std::vector<std::string> out;
  // The callback returns true for each entry, and the comparisons built on this list rely on the
  // walk then running to the end of the layout.
  ForEachItem(lay, [&](const LayoutItem& it) {
    out.push_back(Describe(it));
    return true;
  });
  return out;
}

// Sort field and link are references in byte form. Both stand before the flag, so a variable
// partition without them is written P(kind, first, last, {}, {}, true).
Partition P(PartitionKind kind, int first, int last, std::string sort = {}, std::string link = {},
            bool variable = false) {
  Partition p;
  p.kind = kind;
  p.first = first;
  p.last = last;
  p.sortField = std::move(sort);
  p.link = std::move(link);
  p.variable = variable;
  return p;
}

std::string Describe(const Partition& p) {
  // The table is indexed by the enum's value, so its order must follow PartitionKind: Header is 0
  // and Footer is 4.
  static const char* kNames[] = {"Header", "Body", "Sub", "Grand", "Footer"};
  std::string s = std::string(kNames[static_cast<int>(p.kind)]) + " " + std::to_string(p.first) +
                  ".." + std::to_string(p.last);
  // Only the last byte of the sort field is shown and the link is left out. Two sub-summaries on
  // field 1, one of them through a link, therefore both read "by 1".
  if (!p.sortField.empty()) s += " by " + std::to_string(static_cast<uint8_t>(p.sortField.back()));
  if (p.variable) s += " var";
  return s;
}

std::vector<std::string> Describe(const std::vector<Partition>& ps) {
  std::vector<std::string> out;
  for (const Partition& p : ps) out.push_back(Describe(p));
  return out;
}

using Lines = std::vector<std::string>;

constexpr PartitionKind kHeader = PartitionKind::Header, kBody = PartitionKind::Body,
                        kSub = PartitionKind::SubSummary, kGrand = PartitionKind::GrandSummary,
                        kFooter = PartitionKind::Footer;

// Make has to run before the other helpers are of use: it builds the file at path_, leaves it open
// under kDbHandle and fills built_, from which Field takes its keys. A test then works on the
// returned LayoutRef and usually ends with Problems, which examines the file as a whole.
class LayoutTest : public ::testing::Test {
 protected:
  // A file open as handle 1 with the fields, its first layout empty.
  LayoutRef Make(std::vector<fixture::Field> fields = {},
                 fixture::LayoutFill fill = fixture::LayoutFill::Empty,
                 std::vector<fixture::Item> items = {}) {
    // The names and keys of the new fields stay in built_. A second call would replace them, so a
    // test that needs further layouts adds them with MakeEmptyLayout or CreateLayout instead.
    built_ = fixture::Build(path_, {.fields = std::move(fields),
                                    .layout = fill,
                                    .items = std::move(items),
                                    .leaveOpen = true});
    return LayoutRef{kDbHandle, built_.layout};
  }
  // at() throws for a name that was not passed to Make, so a misspelt field ends the test instead
  // of giving an empty key.
  std::string Field(const std::string& name) { return built_.field.at(name); }
  // The check is given a path, not the open handle, so changes still held in memory are flushed to
  // the file first. An empty result means nothing was reported.
  std::vector<std::string> Problems() {
    hbFlushAll();
    return CheckDatabaseFile(path_);
  }

  // Members are built in this order and destroyed in reverse, so the storage scope is there before
  // the path and the built file, and outlasts both.
  fixture::StorageScope storage_;
  fixture::TempDbPath path_{"forms"};
  fixture::Built built_;
};

// ---------------------------------------------------------------------------
// Byte forms

TEST(LayoutEntries, ItemAndPartitionValuesAreTheHandBuiltBytes) {
  // The literals below carry the s suffix because they contain zero bytes. Without it the
  // conversion to std::string would stop at the first zero, and the key 03 00 02 01 would be the
  // single byte 03.
  struct Case {
    const char* what;
    LayoutItem item;
    std::string key, value;
  };
  // Line index, height and body belong together: an entry of a field of several lines repeats its
  // line number in the reference, so all three are set by hand after FieldItem has made a one-line
  // item.
  LayoutItem lines = FieldItem(7, 10, 30, 1, "\x01\x01", {});
  lines.lineIndex = 2;
  lines.height = 3;
  lines.body = FieldReference("\x01\x01", 2, 3);
  // Each member gets a value of its own so that swapped bytes would show: 0E, 04 and 21 can be
  // found again in the expected value. Column 240 is the last one of the grid, and F0 in the key.
  LayoutItem styled = FieldItem(1, 240, 1, 3, "\x02\x80\x81", {});
  styled.attribute = 0x0E;
  styled.format = 4;
  styled.sizing = 0x21;  // currency symbol 2, Width variable
  const Case cases[] = {
      {"text", TextItem(2, 1, "Name"), "\x03\x00\x02\x01"s,
       "\x04\x03\x00\x01\x00\x01\x00\xFF\x00\x04Name"s},
      {"field", FieldItem(2, 21, 15, 2, "\x01\x01"), "\x03\x00\x02\x15"s,
       "\x0F\x0B\x02\x01\x00\x01\x00\xFF\x00\x02\x01\x01"s},
      {"line 2 of 3", lines, "\x03\x00\x07\x0A"s,
       "\x1E\x0B\x01\x02\x00\x03\x00\xFF\x00\x05\x01\x01\x02\x00\x02"s},
      {"format and sizing", styled, "\x03\x00\x01\xF0"s,
       "\x01\x0E\x03\x01\x00\x01\x00\x04\x21\x03\x02\x80\x81"s},
      {"linked field", FieldItem(300, 5, 15, 2, "\x01\x03", "\x01\x07"), "\x03\x01\x2C\x05"s,
       "\x0F\x0B\x02\x01\x00\x01\x00\xFF\x00\x02\x01\x03"s + std::string(8, '\0') +
           "\x02\x01\x07"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Line numbers in keys have the high byte first, so that entries sort by line: 300 is 01 2C.
    // Numbers of two bytes inside the values have the low byte first, as in 02 00 for line index
    // 2.
    EXPECT_EQ(ItemKey(c.item.line, c.item.column), c.key);
    EXPECT_EQ(EncodeItem(c.item), c.value);
    LayoutItem back;
    ASSERT_TRUE(DecodeItem(c.key, c.value, back));
    // Encoding the decoded item again compares the members that Describe leaves out, such as
    // attribute, format and sizing.
    EXPECT_EQ(EncodeItem(back), c.value);
    EXPECT_EQ(Describe(back), Describe(c.item));
  }
  // Count bytes: text length + 10, reference length + 10, link length + 21.
  EXPECT_EQ(EncodeItem(cases[0].item).size(), 4u + 10);
  EXPECT_EQ(EncodeItem(cases[1].item).size(), 2u + 10);
  // With a link the reference sits in a slot of ten bytes filled up with zeros, so the link begins
  // at a fixed place: 9 fixed bytes, 1 length, 10 slot, 1 link length and 2 link bytes make 23.
  // Without a link the reference takes just its own length, 9 + 1 + 2 = 12.
  EXPECT_EQ(EncodeItem(cases[4].item).size(), 2u + 21);

  struct PCase {
    Partition p;
    std::string key, value;
  };
  const PCase pcases[] = {
      {P(kBody, 1, 14), "\x02\x00\x01"s, "\x01\x0E\x00\x00\x00\x00\x00\x00\x00"s},
      {P(kFooter, 300, 65000, {}, {}, true), "\x02\x01\x2C"s,
       "\x84\xE8\xFD\x00\x00\x00\x00\x00\x00"s},
      {P(kSub, 20, 21, "\x01\x05", "\x01\x02", true), "\x02\x00\x14"s,
       "\x82\x15\x00\x02\x01\x05\x00\x00\x02\x01\x02"s},
  };
  for (const PCase& c : pcases) {
    SCOPED_TRACE(Describe(c.p));
    // The key holds the first line and nothing else, so a layout can store only one partition for
    // a given first line. The last line is in the value, low byte first: 65000 is E8 FD.
    EXPECT_EQ(PartitionKey(c.p.first), c.key);
    // The top bit of the first byte is the variable flag, the rest is the kind, which makes 82 a
    // variable sub-summary. The sort field has a slot of four bytes, so a partition without link
    // takes 1 + 2 + 1 + 4 + 1 = 9 bytes.
    EXPECT_EQ(EncodePartition(c.p), c.value);
    Partition back;
    ASSERT_TRUE(DecodePartition(c.key, c.value, back));
    EXPECT_EQ(EncodePartition(back), c.value);
  }
}

// Two outcomes are kept apart. An entry whose key or lengths do not work out is refused, while one
// that is whole but has a number out of range is read with that number brought back into range, so
// it can still be shown and edited.
TEST(LayoutEntries, DamagedEntriesHaveADefinedReading) {
  const std::string key = "\x03\x00\x02\x05"s;
  // These nine bytes are everything before the body length. The cases add a body to them, or leave
  // it off to get a value that ends too early.
  const std::string fixed = "\x0A\x03\x00\x01\x00\x01\x00\xFF\x00"s;  // width 10, text
  struct Case {
    const char* what;
    std::string key, value;
    bool read;
    std::string expect;  // Describe() when read
  };
  // Worked readings of the last three cases: width 255 at column 238 leaves 240 - 238 + 1 = 3
  // columns, height 0 counts as 1, and line index 7 in a field of 2 lines falls back to 1, not to
  // the nearest line. The linked body is refused because its length 12 exceeds the slot of 10.
  const Case cases[] = {
      {"key of two bytes", "\x02\x00\x02"s, fixed + "\x02Hi"s, false, ""},
      {"key of four bytes", "\x04\x00\x02\x05\x01"s, fixed + "\x02Hi"s, false, ""},
      {"line 0", "\x03\x00\x00\x05"s, fixed + "\x02Hi"s, false, ""},
      {"column 0", "\x03\x00\x02\x00"s, fixed + "\x02Hi"s, false, ""},
      {"column 241", "\x03\x00\x02\xF1"s, fixed + "\x02Hi"s, false, ""},
      {"empty value", key, "", false, ""},
      {"value shorter than its fixed part", key, "\x0A\x03\x00\x01"s, false, ""},
      {"no body length", key, fixed, false, ""},
      {"body longer than the value", key, fixed + "\x09Hi"s, false, ""},
      {"linked body past its slot", key,
       "\x0F\x0B\x02\x01\x00\x01\x00\xFF\x00\x0C"s + std::string(12, '\1') + "\x02\x01\x07"s, false,
       ""},
      {"link longer than the value", key,
       "\x0F\x0B\x02\x01\x00\x01\x00\xFF\x00\x02\x01\x03"s + std::string(8, '\0') + "\x09\x01\x07"s,
       false, ""},
      {"width past column 240", "\x03\x00\x02\xEE"s, "\xFF"s + fixed.substr(1) + "\x02Hi"s, true,
       "2,238 w=3 t=0 'Hi'"},
      {"height 0", key, "\x05\x0B\x01\x01\x00\x00\x00\xFF\x00\x02\x01\x01"s, true,
       "2,5 w=5 t=1 #1"},
      {"line index above height", key, "\x05\x0B\x01\x07\x00\x02\x00\xFF\x00\x02\x01\x01"s, true,
       "2,5 w=5 t=1 1/2 #1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutItem it;
    // A wrong result ends the test here, since comparing the item after a refused decode would say
    // nothing.
    ASSERT_EQ(DecodeItem(c.key, c.value, it), c.read);
    if (c.read) {
      EXPECT_EQ(Describe(it), c.expect);
    }
  }

  struct PCase {
    const char* what;
    std::string key, value;
    bool read;
    std::string expect;
  };
  // Partitions are read more leniently than items. Three bytes, kind and last line, are enough,
  // and missing or overlong references do not cost the entry: a sort length of 63 is cut to the
  // four bytes of the slot, whose last byte is 7. A last line of 65535 becomes 65000, but one
  // above the first line is refused.
  const PCase pcases[] = {
      {"count 8: no link reference", "\x02\x00\x05"s, "\x02\x09\x00\x02\x01\x05\x00\x00"s, true,
       "Sub 5..9 by 5"},
      {"count 3: kind and last line only", "\x02\x00\x05"s, "\x01\x09\x00"s, true, "Body 5..9"},
      {"count 2", "\x02\x00\x05"s, "\x01\x09"s, false, ""},
      {"unknown kind", "\x02\x00\x05"s, "\x05\x09\x00\x00\x00\x00\x00\x00\x00"s, false, ""},
      {"last line above first", "\x02\x00\x05"s, "\x01\x04\x00\x00\x00\x00\x00\x00\x00"s, false,
       ""},
      {"last line past the grid", "\x02\x00\x05"s, "\x04\xFF\xFF\x00\x00\x00\x00\x00\x00"s, true,
       "Footer 5..65000"},
      {"sort field longer than its slot", "\x02\x00\x05"s,
       "\x02\x09\x00\x3F\x01\x05\x07\x07\x00"s, true, "Sub 5..9 by 7"},
      {"link longer than the value", "\x02\x00\x05"s,
       "\x02\x09\x00\x02\x01\x05\x00\x00\x30\x01"s, true, "Sub 5..9 by 5"},
      {"key of three bytes", "\x03\x00\x05\x01"s, "\x01\x09\x00"s, false, ""},
  };
  for (const PCase& c : pcases) {
    SCOPED_TRACE(c.what);
    Partition p;
    ASSERT_EQ(DecodePartition(c.key, c.value, p), c.read);
    if (c.read) {
      // Describe shows no link, so the case with the overlong link proves only that the partition
      // and its sort field survive.
      EXPECT_EQ(Describe(p), c.expect);
    }
  }
}

TEST(LayoutEntries, DefaultWidthsByType) {
  // The table starts at type 1, hence the index t - 1 below. A type outside 1 to 11 gets 15, as
  // the two calls after the loop show.
  const int widths[] = {50, 15, 20, 15, 15, 50, 15, 20, 15, 20, 20};
  for (int t = 1; t <= 11; ++t) EXPECT_EQ(DefaultFieldWidth(t), widths[t - 1]) << t;
  EXPECT_EQ(DefaultFieldWidth(0), 15);
  EXPECT_EQ(DefaultFieldWidth(200), 15);
}

// ---------------------------------------------------------------------------
// Items of a layout

TEST_F(LayoutTest, TheStandardPlacementIsStoredInItsByteForm) {
  LayoutRef lay = Make({{"Name", 1}, {"Born", 3}}, fixture::LayoutFill::Standard);
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::LayoutItems(lay.id) + "\x03\x00\x02\x01"s, 255, v));
  EXPECT_EQ(v, "\x04\x03\x00\x01\x00\x01\x00\xFF\x00\x04Name"s);
  ASSERT_TRUE(hbGet(kDbHandle, kp::LayoutItems(lay.id) + "\x03\x00\x03\x15"s, 255, v));
  EXPECT_EQ(v, "\x14\x0B\x03\x01\x00\x01\x00\xFF\x00\x02"s + Field("Born"));
  EXPECT_EQ(AllItems(lay), (Lines{"2,1 w=4 t=0 'Name'", "2,21 w=50 t=1 #1", "3,1 w=4 t=0 'Born'",
                                  "3,21 w=20 t=3 #2"}));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, ItemAtGivesItsThreeResults) {
  LayoutRef lay = Make();
  PutItem(lay, TextItem(2, 1, "Name"));
  PutItem(lay, FieldItem(2, 21, 15, 2, "\x01\x01"));
  PutItem(lay, TextItem(3, 5, "X"));
  struct Case {
    int line, column;
    ItemHit hit;
    int itemColumn;
  };
  const Case cases[] = {
      {2, 1, ItemHit::Inside, 1},    {2, 4, ItemHit::Inside, 1},     {2, 5, ItemHit::JustRight, 1},
      {2, 6, ItemHit::None, 0},      {2, 20, ItemHit::None, 0},      {2, 21, ItemHit::Inside, 21},
      {2, 35, ItemHit::Inside, 21},  {2, 36, ItemHit::JustRight, 21}, {2, 37, ItemHit::None, 0},
      {1, 1, ItemHit::None, 0},      {3, 4, ItemHit::None, 0},       {3, 5, ItemHit::Inside, 5},
      {3, 6, ItemHit::JustRight, 5}, {4, 1, ItemHit::None, 0},       {0, 0, ItemHit::None, 0},
      {2, 241, ItemHit::None, 0},    {65001, 1, ItemHit::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + "," + std::to_string(c.column));
    LayoutItem it;
    EXPECT_EQ(ItemAt(lay, c.line, c.column, &it), c.hit);
    // The item is looked at only on a hit. For JustRight it is the item to the left, so column 36
    // reports the field that starts at 21.
    if (c.hit != ItemHit::None) {
      EXPECT_EQ(it.column, c.itemColumn);
    }
  }
}

TEST_F(LayoutTest, AreaWalksYieldWholeItemsInKeyOrder) {
  LayoutRef lay = Make();
  for (int j = 1; j <= 3; ++j) {  // a field of three lines at column 10, lines 5..7
    LayoutItem it = FieldItem(4 + j, 10, 10, 1, "\x01\x01");
    it.lineIndex = j;
    it.height = 3;
    // The line number must go into the body too. With height and index alone, the three entries
    // would all refer to the field without a line.
    it.body = FieldReference("\x01\x01", j, 3);
    PutItem(lay, it);
  }
  PutItem(lay, TextItem(6, 1, "abc"));
  PutItem(lay, TextItem(9, 30, "end"));

  EXPECT_EQ(Describe(ItemsInArea(lay, 6, 6, 1, 80)),
            (Lines{"5,10 w=10 t=1 1/3 #1", "6,1 w=3 t=0 'abc'", "6,10 w=10 t=1 2/3 #2",
                   "7,10 w=10 t=1 3/3 #3"}));
  // An item starting left of the area overlaps it; one ending before does not.
  EXPECT_EQ(Describe(ItemsInArea(lay, 6, 6, 3, 9)), (Lines{"6,1 w=3 t=0 'abc'"}));
  // The field covers columns 10 to 19, so an area that starts at column 20 just misses it.
  EXPECT_EQ(Describe(ItemsInArea(lay, 1, 65000, 20, 240)), (Lines{"9,30 w=3 t=0 'end'"}));
  EXPECT_EQ(Describe(ItemsInArea(lay, 7, 9, 1, 240)),
            (Lines{"5,10 w=10 t=1 1/3 #1", "6,10 w=10 t=1 2/3 #2", "7,10 w=10 t=1 3/3 #3",
                   "9,30 w=3 t=0 'end'"}));
  // "abc" ends at column 3 and the field begins at 10, so 4 to 9 is the gap between them. One more
  // column on the right reaches the field.
  EXPECT_TRUE(IsAreaEmpty(lay, 6, 6, 4, 9));
  EXPECT_FALSE(IsAreaEmpty(lay, 6, 6, 4, 10));
  EXPECT_TRUE(IsAreaEmpty(lay, 8, 8, 1, 240));
  EXPECT_EQ(LastItemLine(lay), 9);

  LayoutItem it;
  // The neighbours are single entries, not whole items, and the given place itself does not count:
  // after 6,1 comes 6,10 and before it 5,10.
  ASSERT_TRUE(ItemAfter(lay, 6, 1, it));
  EXPECT_EQ(Describe(it), "6,10 w=10 t=1 2/3 #2");
  ASSERT_TRUE(ItemBefore(lay, 6, 1, it));
  EXPECT_EQ(Describe(it), "5,10 w=10 t=1 1/3 #1");
  EXPECT_FALSE(ItemAfter(lay, 9, 30, it));

  RemoveItem(lay, 9, 30);
  // The last line now comes from the third line of the field, not from the line where the field
  // starts.
  EXPECT_EQ(LastItemLine(lay), 7);
}

TEST_F(LayoutTest, PlacingAFieldFitsItIntoTheFreeSpace) {
  // The width placed is the smallest of three: the default for the type, the columns left up to
  // 240, and the columns before the next item. Type 1 would take 50, but at column 20 with an item
  // at column 30 it gets 10.
  LayoutRef lay = Make();
  PutItem(lay, TextItem(4, 30, "Total"));
  PutItem(lay, TextItem(5, 30, "Total"));
  struct Case {
    const char* what;
    int line, column, type;
    bool placed;
    int width;
  };
  const Case cases[] = {
      {"cut at column 240", 1, 235, 2, true, 6},
      {"at column 240", 2, 240, 1, true, 1},
      {"shrinks before the next item", 4, 20, 1, true, 10},
      {"right before the next item", 5, 29, 2, true, 1},
      {"on the item", 4, 30, 2, false, 0},
      {"inside the item", 4, 33, 2, false, 0},
      {"right after the item", 4, 35, 3, true, 20},
  };
  // The cases share one layout and their fields stay in it. They do not disturb each other because
  // the field put at 4,20 ends at column 29, before "Total", and the one at 4,35 begins behind it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PlaceField(lay, c.line, c.column, c.type, "\x01\x01"), c.placed);
    LayoutItem it;
    if (c.placed) {
      ASSERT_EQ(ItemAt(lay, c.line, c.column, &it), ItemHit::Inside);
      EXPECT_EQ(it.width, c.width);
      // Comparing the encoded bytes shows that only the width was adapted, with all other members
      // as FieldItem sets them.
      EXPECT_EQ(EncodeItem(it), EncodeItem(FieldItem(c.line, c.column, c.width, c.type, "\x01\x01")));
    }
  }
  // With a label nothing is tested: the label at the column, the field 20 further.
  EXPECT_TRUE(PlaceField(lay, 10, 1, 10, "\x01\x02", {}, std::string_view("Start")));
  // Type 10 has a default width of 20, and the label takes the length of its text.
  EXPECT_EQ(Describe(ItemsInArea(lay, 10, 10, 1, 240)),
            (Lines{"10,1 w=5 t=0 'Start'", "10,21 w=20 t=10 #2"}));
  EXPECT_TRUE(Problems().empty());
}

// ---------------------------------------------------------------------------
// Partitions

TEST_F(LayoutTest, AddingAPartitionReplacesAndCutsTheOthers) {
  // Adding works in two steps. First the partition that the new one replaces goes, then those that
  // share lines with it are cut. The two sort fields tell sub-summaries apart: the same field
  // reached directly and through a link counts as two.
  const std::string f1 = "\x01\x01", f2 = "\x01\x02";
  struct Case {
    const char* what;
    std::vector<Partition> before;
    Partition add;
    Lines after;
  };
  // For overlaps the first line decides. A partition that starts above the new one ends just
  // before it and loses what lay below: 1..30 around 10..12 becomes 1..9, not two pieces. One that
  // starts inside moves to the line after it: 11..20 against 8..12 becomes 13..20, and it goes
  // altogether if no line is left. For grand summaries and sub-summaries the side of the body
  // matters when one is replaced.
  const Case cases[] = {
      {"a header cuts the body", {P(kBody, 1, 20)}, P(kHeader, 15, 25),
       {"Body 1..14", "Header 15..25"}},
      {"a second header replaces the first", {P(kHeader, 1, 3), P(kBody, 4, 20)},
       P(kHeader, 30, 32), {"Body 4..20", "Header 30..32"}},
      {"a second body replaces the first", {P(kBody, 1, 20), P(kFooter, 21, 22)},
       P(kBody, 30, 40), {"Footer 21..22", "Body 30..40"}},
      {"a trailing grand summary replaces the trailing one only",
       {P(kGrand, 1, 2), P(kBody, 3, 10), P(kGrand, 11, 12)}, P(kGrand, 20, 21),
       {"Grand 1..2", "Body 3..10", "Grand 20..21"}},
      {"a leading grand summary replaces the leading one only",
       {P(kGrand, 1, 1), P(kBody, 3, 10), P(kGrand, 11, 12)}, P(kGrand, 2, 2),
       {"Grand 2..2", "Body 3..10", "Grand 11..12"}},
      {"a first trailing grand summary keeps the leading one", {P(kGrand, 1, 2), P(kBody, 3, 10)},
       P(kGrand, 11, 12), {"Grand 1..2", "Body 3..10", "Grand 11..12"}},
      {"sub-summaries of another sort field stay", {P(kBody, 1, 10), P(kSub, 11, 12, f1)},
       P(kSub, 13, 14, f2), {"Body 1..10", "Sub 11..12 by 1", "Sub 13..14 by 2"}},
      {"a sub-summary of the same field on the same side goes",
       {P(kBody, 1, 10), P(kSub, 11, 12, f1)}, P(kSub, 15, 16, f1),
       {"Body 1..10", "Sub 15..16 by 1"}},
      {"the same field through a link is another sort field",
       {P(kBody, 1, 10), P(kSub, 11, 12, f1, "\x01\x03")}, P(kSub, 15, 16, f1),
       {"Body 1..10", "Sub 11..12 by 1", "Sub 15..16 by 1"}},
      {"without a body the one met last goes", {P(kGrand, 1, 2), P(kGrand, 5, 6)},
       P(kGrand, 10, 11), {"Grand 1..2", "Grand 10..11"}},
      {"a partition starting inside moves below", {P(kBody, 1, 10), P(kFooter, 11, 20)},
       P(kHeader, 8, 12), {"Body 1..7", "Header 8..12", "Footer 13..20"}},
      {"one line left below", {P(kBody, 1, 10), P(kFooter, 11, 13)}, P(kHeader, 8, 12),
       {"Body 1..7", "Header 8..12", "Footer 13..13"}},
      {"a partition wholly inside goes", {P(kBody, 1, 30), P(kFooter, 40, 45)},
       P(kHeader, 35, 50), {"Body 1..30", "Header 35..50"}},
      {"a partition around the new one keeps its lines above", {P(kBody, 1, 30)},
       P(kSub, 10, 12, f1, {}, true), {"Body 1..9", "Sub 10..12 by 1 var"}},
      {"the same first line", {P(kBody, 5, 30)}, P(kHeader, 5, 6),
       {"Header 5..6", "Body 7..30"}},
  };
  // This call only opens the file. The cases use layouts of their own, so partitions from one case
  // cannot cut those of the next.
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutRef lay = MakeEmptyLayout(kDbHandle);
    // PutPartition stores the starting state as given. The replacing and cutting happens in
    // AddPartition, so states that AddPartition would not produce, such as two grand summaries
    // without a body, can be set up.
    for (const Partition& p : c.before) PutPartition(lay, p);
    AddPartition(lay, c.add);
    // The list comes in order of the first line, not of kind, which is why a footer can stand
    // before a body.
    EXPECT_EQ(Describe(ListPartitions(lay)), c.after);
  }
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, PartitionAtRemovingAndTheDefaultPartitions) {
  LayoutRef lay = Make();
  EXPECT_FALSE(MakeDefaultPartitions(lay));  // no items: none made
  EXPECT_TRUE(ListPartitions(lay).empty());
  PutItem(lay, TextItem(2, 1, "a"));
  PutItem(lay, TextItem(5, 10, "b"));
  EXPECT_TRUE(MakeDefaultPartitions(lay));
  EXPECT_EQ(Describe(ListPartitions(lay)), (Lines{"Body 1..5", "Header 6..11", "Footer 12..17"}));
  EXPECT_FALSE(MakeDefaultPartitions(lay));  // only while there are none

  struct Case {
    int line;
    const char* found;
  };
  const Case cases[] = {{1, "Body 1..5"},     {5, "Body 1..5"},     {6, "Header 6..11"},
                        {11, "Header 6..11"}, {17, "Footer 12..17"}, {18, ""},
                        {0, ""},              {65000, ""}};
  for (const Case& c : cases) {
    std::optional<Partition> p = PartitionAt(lay, c.line);
    // An empty string in the table stands for a line that belongs to no partition.
    EXPECT_EQ(p ? Describe(*p) : "", c.found) << c.line;
  }
  // A line inside the partition is enough, here 8 in 6..11. The second call finds the place free,
  // and the gap is not closed by the neighbours.
  EXPECT_TRUE(RemovePartitionAt(lay, 8));
  EXPECT_FALSE(RemovePartitionAt(lay, 8));
  EXPECT_EQ(Describe(ListPartitions(lay)), (Lines{"Body 1..5", "Footer 12..17"}));

  // Items near the end of the grid: the partitions stop at line 65000.
  LayoutRef low = MakeEmptyLayout(kDbHandle);
  PutItem(low, TextItem(64995, 1, "x"));
  EXPECT_TRUE(MakeDefaultPartitions(low));
  // Only five lines are left after 64995, so the header is cut to them and the footer, which would
  // start past the grid, is not made.
  EXPECT_EQ(Describe(ListPartitions(low)), (Lines{"Body 1..64995", "Header 64996..65000"}));
}

// ---------------------------------------------------------------------------
// The layouts of a file

TEST_F(LayoutTest, CurrentLayoutIdFallsBackToTheFirstLayout) {
  // An id is a key component: a length byte followed by the number, so the second layout is 01 02.
  // The stored setting is accepted only if it is exactly one such component and names a layout
  // that exists.
  Make();
  LayoutRef second = MakeEmptyLayout(kDbHandle);
  LayoutRef third = MakeEmptyLayout(kDbHandle);
  EXPECT_EQ(second.id, "\x01\x02"s);
  EXPECT_EQ(CountLayouts(kDbHandle), 3);
  const std::string first = "\x01\x01"s;
  struct Case {
    const char* what;
    std::string stored;
    std::string expect;
  };
  const Case cases[] = {
      {"an existing layout", third.id, third.id},
      {"a layout that no longer exists", "\x01\x09"s, first},
      {"an empty value", "", first},
      {"a length byte that does not fit", "\x05\x02"s, first},
      {"two components", "\x01\x02\x01\x03"s, first},
      {"a text", "layout", first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hbPut(kDbHandle, kp::Setting(kp::kCurrentLayout), c.stored);
    EXPECT_EQ(CurrentLayoutId(kDbHandle), c.expect);
    std::string v;
    // The setting is read directly from the file here, because asking CurrentLayoutId again would
    // give the right answer even if the repaired value had not been stored.
    ASSERT_TRUE(hbGet(kDbHandle, kp::Setting(kp::kCurrentLayout), 255, v));
    EXPECT_EQ(v, c.expect);  // written back
  }
  // The current layout as a group member of another kind.
  hbPutEmpty(kDbHandle, Afresh(kp::Setting(kp::kCurrentLayout)));
  EXPECT_EQ(CurrentLayoutId(kDbHandle), first);

  // The output layout falls back to the current one.
  SetCurrentLayoutId(kDbHandle, second.id);
  hbPut(kDbHandle, kp::Setting(kp::kOutputLayout), "\x01\x44"s);
  EXPECT_EQ(OutputLayoutId(kDbHandle), second.id);

  // A file whose layouts are all gone gets a new empty one.
  hbPutEmpty(kDbHandle, Afresh(kp::LayoutTable()));
  std::string id = CurrentLayoutId(kDbHandle);
  // Emptying the table does not restart the numbering: three layouts were made before, so the new
  // one is 4 and no old id is used again. Once the whole container is deleted further down,
  // counting begins at 1.
  EXPECT_EQ(id, "\x01\x04"s);
  OpenedLayout open;
  ASSERT_TRUE(OpenLayout(kDbHandle, id, open));
  // A layout made as a replacement has its items group from the start, although nothing is in it.
  EXPECT_TRUE(open.hasItems);
  // And so does one without the layouts container.
  hbDelete(kDbHandle, kp::Layouts());
  id = CurrentLayoutId(kDbHandle);
  EXPECT_EQ(id, "\x01\x01"s);
  EXPECT_TRUE(OpenLayout(kDbHandle, id, open));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, OpeningAndPagingFollowIdOrder) {
  // The three layouts get rising ids, so the order of creation is also the order of paging.
  LayoutRef a = Make();
  LayoutRef b = MakeEmptyLayout(kDbHandle);
  LayoutRef c = MakeEmptyLayout(kDbHandle);
  // A plain value among the layouts, with an id behind the others. Paging on from the last real
  // layout meets this entry and must not offer it.
  hbPut(kDbHandle, kp::LayoutTable() + "\x01\x7E"s, "not a layout");
  std::string id;
  EXPECT_FALSE(PreviousLayout(kDbHandle, a.id, id));
  ASSERT_TRUE(NextLayout(kDbHandle, a.id, id));
  EXPECT_EQ(id, b.id);
  ASSERT_TRUE(NextLayout(kDbHandle, b.id, id));
  EXPECT_EQ(id, c.id);
  EXPECT_FALSE(NextLayout(kDbHandle, c.id, id));  // the value entry is no layout
  ASSERT_TRUE(PreviousLayout(kDbHandle, c.id, id));
  EXPECT_EQ(id, b.id);

  struct Case {
    LayoutRef lay;
    bool previous, next;
  };
  // Opening also tells whether there is a layout on either side. The first, middle and last layout
  // cover the combinations that three layouts can give.
  for (const Case& k : {Case{a, false, true}, Case{b, true, true}, Case{c, true, false}}) {
    OpenedLayout open;
    ASSERT_TRUE(OpenLayout(kDbHandle, k.lay.id, open));
    EXPECT_EQ(open.hasPrevious, k.previous);
    EXPECT_EQ(open.hasNext, k.next);
    EXPECT_TRUE(hbExists(kDbHandle, kp::LayoutPartitions(k.lay.id)));  // made when missing
  }
  OpenedLayout open;
  // Three kinds of id are refused: one that names a plain value, one that names nothing, and one
  // whose length byte does not match its bytes.
  EXPECT_FALSE(OpenLayout(kDbHandle, "\x01\x7E"s, open));
  EXPECT_FALSE(OpenLayout(kDbHandle, "\x01\x50"s, open));
  EXPECT_FALSE(OpenLayout(kDbHandle, "\x07\x01"s, open));
  // A layout without its items group opens and says so.
  hbDelete(kDbHandle, kp::LayoutItems(b.id));
  ASSERT_TRUE(OpenLayout(kDbHandle, b.id, open));
  EXPECT_FALSE(open.hasItems);
  // The queries treat the missing group like an empty layout, so callers need not look at hasItems
  // before they ask for items.
  EXPECT_EQ(ItemAt(b, 1, 1), ItemHit::None);
  EXPECT_TRUE(ItemsInArea(b, 1, 65000, 1, 240).empty());
  EXPECT_EQ(LastItemLine(b), 0);
}

TEST_F(LayoutTest, CreatingLayoutsCopiesWhatEachKindTakes) {
  // The source has items that differ from the standard placement, a partition, and an entry in
  // each of two settings groups, so that it shows what a kind of new layout took over. Copy takes
  // it all, Standard builds its own items and no partitions, and Empty has an items group with
  // nothing in it. The settings come along with each kind.
  LayoutRef from = Make({{"Name", 1}, {"Amount", 2}}, fixture::LayoutFill::Items,
                        {{.line = 1, .column = 1, .text = "Report"},
                         {.line = 3, .column = 5, .field = "Amount"}});
  hbPut(kDbHandle, kp::LayoutMember(from.id, kp::kLayoutPrintSettings) + "\x01\x05"s, "66");
  hbPut(kDbHandle, kp::LayoutMember(from.id, kp::kLayoutImportSettings) + "\x01\x04\x01\x01"s, "x");
  PutPartition(from, P(kBody, 1, 3));

  auto member = [&](const LayoutRef& lay, uint8_t m, const std::string& rest) {
    std::string v;
    return hbGet(kDbHandle, kp::LayoutMember(lay.id, m) + rest, 255, v) ? v : "<none>";
  };
  LayoutRef copy = CreateLayout(from, NewLayoutKind::Copy);
  EXPECT_EQ(copy.id, "\x01\x02"s);
  EXPECT_EQ(Message(), "Layout created.");
  EXPECT_EQ(AllItems(copy), AllItems(from));
  EXPECT_EQ(Describe(ListPartitions(copy)), (Lines{"Body 1..3"}));
  EXPECT_EQ(member(copy, kp::kLayoutPrintSettings, "\x01\x05"s), "66");
  EXPECT_EQ(member(copy, kp::kLayoutImportSettings, "\x01\x04\x01\x01"s), "x");

  LayoutRef standard = CreateLayout(from, NewLayoutKind::Standard);
  EXPECT_EQ(AllItems(standard), (Lines{"2,1 w=4 t=0 'Name'", "2,21 w=50 t=1 #1",
                                       "3,1 w=6 t=0 'Amount'", "3,21 w=15 t=2 #2"}));
  EXPECT_TRUE(ListPartitions(standard).empty());
  EXPECT_EQ(member(standard, kp::kLayoutPrintSettings, "\x01\x05"s), "66");

  LayoutRef empty = CreateLayout(from, NewLayoutKind::Empty);
  // The group must exist even without entries, since a layout without it opens with hasItems
  // false.
  EXPECT_TRUE(hbExists(kDbHandle, kp::LayoutItems(empty.id)));
  EXPECT_TRUE(AllItems(empty).empty());
  EXPECT_EQ(member(empty, kp::kLayoutImportSettings, "\x01\x04\x01\x01"s), "x");
  // The layout being edited is the caller's to make current.
  EXPECT_EQ(CurrentLayoutId(kDbHandle), from.id);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, StandardLayoutOfThirtyFields) {
  std::vector<fixture::Field> fields;
  // The types run through 1 to 3. Field 30 gets 1 + 30 % 3 = 1, which gives the width of 50
  // checked below.
  for (int i = 1; i <= 30; ++i) fields.push_back({"Field number " + std::to_string(i), 1 + i % 3});
  LayoutRef from = Make(fields);
  LayoutRef lay = CreateLayout(from, NewLayoutKind::Standard);
  EXPECT_EQ(LastItemLine(lay), 31);
  EXPECT_EQ(Describe(ItemsInArea(lay, 31, 31, 1, 240)),
            (Lines{"31,1 w=15 t=0 'Field number 30'", "31,21 w=50 t=1 #30"}));
  EXPECT_EQ(AllItems(lay).size(), 60u);
}

TEST_F(LayoutTest, DeletingLayouts) {
  LayoutRef a = Make();
  // DeleteLayout changes the reference it is given to the layout that opens next. A copy is passed
  // so that the original stays usable in the checks.
  LayoutRef only = a;
  EXPECT_FALSE(DeleteLayout(only));
  EXPECT_EQ(Message(), "This is the only layout.  It cannot be deleted.");
  EXPECT_TRUE(LayoutExists(kDbHandle, a.id));

  LayoutRef b = MakeEmptyLayout(kDbHandle);
  LayoutRef c = MakeEmptyLayout(kDbHandle);
  PutItem(b, TextItem(1, 1, "gone"));
  // Esc answers the question before the deletion. The call then returns false and leaves both the
  // reference and the layout as they were.
  storage_.keys.queued = {key::Esc};
  LayoutRef lay = b;
  EXPECT_FALSE(DeleteLayout(lay));
  EXPECT_TRUE(storage_.keys.Saw(T("To delete this layout, press ◄──┘.  To cancel, press Esc.")));
  EXPECT_EQ(lay.id, b.id);
  EXPECT_TRUE(LayoutExists(kDbHandle, b.id));

  EXPECT_TRUE(DeleteLayout(lay));  // the middle one: the next one opens
  // Deleting 2 of 1, 2, 3 moves the reference on to 3. Deleting 3 has no next layout to go to, so
  // it moves back to 1.
  EXPECT_EQ(lay.id, c.id);
  EXPECT_EQ(Message(), "Layout deleted.");
  EXPECT_FALSE(hbExists(kDbHandle, kp::Layout(b.id)));
  EXPECT_TRUE(DeleteLayout(lay));  // the last one: the previous one opens
  EXPECT_EQ(lay.id, a.id);
  EXPECT_EQ(CountLayouts(kDbHandle), 1);
  EXPECT_TRUE(Problems().empty());
}

// ---------------------------------------------------------------------------
// Field changes

TEST_F(LayoutTest, NewFieldsArePlacedBelowTheLastItem) {
  LayoutRef lay = Make({{"Name", 1}, {"Amount", 2}, {"Paid on", 3}}, fixture::LayoutFill::Standard);
  EXPECT_EQ(AllItems(lay), (Lines{"2,1 w=4 t=0 'Name'", "2,21 w=50 t=1 #1", "3,1 w=6 t=0 'Amount'",
                                  "3,21 w=15 t=2 #2", "4,1 w=7 t=0 'Paid on'",
                                  "4,21 w=20 t=3 #3"}));
  std::string at = CreateField(kDbHandle, "At", 10);
  PlaceNewFields(kDbHandle, {at, "\x01\x55"s});  // a key without a field is passed over
  EXPECT_EQ(Describe(ItemsInArea(lay, 5, 65000, 1, 240)),
            (Lines{"5,1 w=2 t=0 'At'", "5,21 w=20 t=10 #4"}));
}

TEST_F(LayoutTest, RenamingAFieldRenamesItsLabelsInEveryLayout) {
  // The labels try out the matching and the room. Case and a closing point do not matter, so
  // "QTY." is a label of Qty, while "Qty no" is a different text and stays.
  LayoutRef a = Make({{"Qty", 2}}, fixture::LayoutFill::Items,
                     {{.line = 1, .column = 1, .text = "Qty"},
                      {.line = 1, .column = 5, .field = "Qty"},
                      {.line = 2, .column = 1, .text = "QTY."},
                      {.line = 3, .column = 1, .text = "Qty"},
                      {.line = 3, .column = 4, .text = "!"},
                      {.line = 4, .column = 236, .text = "qty"},
                      {.line = 5, .column = 1, .text = "Qty no"},
                      {.line = 6, .column = 1, .text = "---"}});
  LayoutRef b = MakeEmptyLayout(kDbHandle);
  PutItem(b, TextItem(1, 1, "Qty"));
  PutItem(b, FieldItem(1, 21, 15, 2, Field("Qty")));
  // The call gets the old and the new name and rewrites labels only; field items refer to the
  // field by key and need no change. A label may grow up to the next item: from column 1 to an
  // item at 5 there is room for "Quan", and from 236 to the edge at 240 for "Quant".
  LayoutsFieldRenamed(kDbHandle, Field("Qty"), "Qty", "Quantity");
  EXPECT_EQ(AllItems(a), (Lines{"1,1 w=4 t=0 'Quan'", "1,5 w=15 t=2 #1", "2,1 w=8 t=0 'Quantity'",
                                "3,1 w=3 t=0 'Qua'", "3,4 w=1 t=0 '!'", "4,236 w=5 t=0 'Quant'",
                                "5,1 w=6 t=0 'Qty no'", "6,1 w=3 t=0 '---'"}));
  EXPECT_EQ(AllItems(b), (Lines{"1,1 w=8 t=0 'Quantity'", "1,21 w=15 t=2 #1"}));
  // A shorter name takes its own width.
  LayoutsFieldRenamed(kDbHandle, Field("Qty"), "QUANTITY", "N");
  EXPECT_EQ(AllItems(b), (Lines{"1,1 w=1 t=0 'N'", "1,21 w=15 t=2 #1"}));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, DeletingAFieldRemovesItsItemsLabelsAndSubSummaries) {
  // Amount is field 1 and Name field 2, so what remains afterwards shows #2 for the file's own
  // field. The linked item also ends in 1 but belongs to another file's fields.
  LayoutRef a = Make({{"Amount", 2}, {"Name", 1}}, fixture::LayoutFill::Standard);
  const std::string amount = Field("Amount");
  PutItem(a, FieldItem(9, 1, 15, 2, amount, "\x01\x03"));  // the lookup file's field of that key
  PutPartition(a, P(kBody, 1, 8));
  PutPartition(a, P(kSub, 10, 11, amount));
  // This sub-summary has the same sort key as the one before it but reaches it through a link. It
  // has to stay, so the deletion must compare the link as well as the key.
  PutPartition(a, P(kSub, 12, 13, amount, "\x01\x03"));
  PutPartition(a, P(kSub, 14, 15, Field("Name")));
  // The copy is made while all items are still in place, so both layouts start out alike and the
  // loop below can expect the same result in each.
  LayoutRef b = CreateLayout(a, NewLayoutKind::Copy);
  LayoutsFieldDeleted(kDbHandle, amount, "Amount");
  for (const LayoutRef& lay : {a, b}) {
    EXPECT_EQ(AllItems(lay), (Lines{"3,1 w=4 t=0 'Name'", "3,21 w=50 t=1 #2", "9,1 w=15 t=2 #1 link"}));
    EXPECT_EQ(Describe(ListPartitions(lay)), (Lines{"Body 1..8", "Sub 12..13 by 1", "Sub 14..15 by 2"}));
  }
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, RetypingAFieldKeepsItsItemsInStep) {
  // Three cases in one layout: a field of three lines that changes type, another field of two
  // lines that must not be touched, and a one-line item that gets its own look below.
  LayoutRef lay = Make({{"Notes", 1}, {"Other", 1}}, fixture::LayoutFill::Items,
                       {{.line = 2, .column = 1, .field = "Notes", .width = 30, .height = 3},
                        {.line = 2, .column = 40, .field = "Other", .height = 2},
                        {.line = 8, .column = 1, .field = "Notes"}});
  LayoutItem styled;
  ASSERT_EQ(ItemAt(lay, 8, 1, &styled), ItemHit::Inside);
  // Attribute and format are set to values of their own so that a retype that built the item
  // afresh, instead of changing its type, would be noticed.
  styled.attribute = 0x0E;
  styled.format = 3;
  PutItem(lay, styled);
  PutPartition(lay, P(kSub, 10, 11, Field("Notes")));

  LayoutsFieldRetyped(kDbHandle, Field("Notes"), 6);  // still text: the lines stay
  EXPECT_EQ(AllItems(lay), (Lines{"2,1 w=30 t=6 1/3 #1", "2,40 w=50 t=1 1/2 #1", "3,1 w=30 t=6 2/3 #2",
                                  "3,40 w=50 t=1 2/2 #2", "4,1 w=30 t=6 3/3 #3", "8,1 w=50 t=6 #1"}));
  LayoutsFieldRetyped(kDbHandle, Field("Notes"), 2);
  EXPECT_EQ(AllItems(lay), (Lines{"2,1 w=30 t=2 #1", "2,40 w=50 t=1 1/2 #1", "3,40 w=50 t=1 2/2 #2",
                                  "8,1 w=50 t=2 #1"}));
  LayoutItem it;
  ASSERT_EQ(ItemAt(lay, 2, 1, &it), ItemHit::Inside);
  EXPECT_EQ(it.body, Field("Notes"));  // the line component is gone with the other lines
  ASSERT_EQ(ItemAt(lay, 8, 1, &it), ItemHit::Inside);
  EXPECT_EQ(it.attribute, 0x0E);
  EXPECT_EQ(it.format, 3);
  // The sub-summary has outlasted the changes to types 6 and 2. The change to type 5 below is the
  // one that removes it.
  EXPECT_EQ(ListPartitions(lay).size(), 1u);
  LayoutsFieldRetyped(kDbHandle, Field("Notes"), 5);
  EXPECT_TRUE(ListPartitions(lay).empty());
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, DeletingALinkRemovesWhatItReaches) {
  LayoutRef lay = Make();
  // This item goes because its link is exactly the deleted one. The next item's path only begins
  // with the same link, and the third uses none.
  PutItem(lay, FieldItem(1, 1, 15, 2, "\x01\x01", "\x01\x03"));
  PutItem(lay, FieldItem(2, 1, 15, 2, "\x01\x01", "\x01\x03\x01\x04"));  // a longer path stays
  PutItem(lay, FieldItem(3, 1, 15, 2, "\x01\x01"));
  PutPartition(lay, P(kSub, 5, 6, "\x01\x01", "\x01\x03"));
  PutPartition(lay, P(kSub, 7, 8, "\x01\x01"));
  LayoutsLinkDeleted(kDbHandle, "\x01\x03");
  EXPECT_EQ(AllItems(lay), (Lines{"2,1 w=15 t=2 #1 link", "3,1 w=15 t=2 #1"}));
  // Partitions follow the same rule: the sub-summary on the same field without a link is kept.
  EXPECT_EQ(Describe(ListPartitions(lay)), (Lines{"Sub 7..8 by 1"}));
}

// ---------------------------------------------------------------------------
// Clipboard

TEST_F(LayoutTest, TheClipboardCheckDropsCopiedFieldsThatNoLongerFit) {
  Make({{"Name", 1}, {"Amount", 2}});
  // Clipboard items have the same key and value form as items in a layout, only below another
  // group, so the encoders for layouts serve here too.
  auto put = [](const LayoutItem& it) {
    hbPut(kDbHandle, kp::ClipboardItems() + ItemKey(it.line, it.column), EncodeItem(it));
  };
  put(TextItem(1, 1, "Label"));
  put(FieldItem(1, 21, 50, 1, Field("Name")));
  put(FieldItem(2, 21, 15, 3, Field("Amount")));       // type differs
  put(FieldItem(3, 21, 15, 2, "\x01\x33"));            // no such field
  put(FieldItem(4, 21, 15, 2, "\x01\x01", "\x01\x09")); // no such link
  // Only the definition of link 2 is made. The item put through it stays although its type 2
  // differs from field 1 of this file, which has type 1: a linked item is not compared with this
  // file's own fields.
  hbPutEmpty(kDbHandle, Afresh(kp::LinkDefinition("\x01\x02")));
  put(FieldItem(5, 21, 15, 2, "\x01\x01", "\x01\x02"));
  hbPut(kDbHandle, kp::ClipboardItems() + "\x01\x07"s, "damaged");  // left alone
  CheckClipboard(kDbHandle);
  std::vector<std::string> keys;
  {
    // The group is read key by key because a walk over items would pass over the damaged entry,
    // and the test needs to see that it is still there.
    GroupHandle g;
    fpOpenGroup(kDbHandle, kp::ClipboardItems(), g.id());
    std::string k;
    while (hbNextKey(g, 255, k)) keys.push_back(k);
  }
  // The damaged key comes last although its length byte is the smallest. The order goes by the
  // bytes after the length, and 00 01 01 comes before 07.
  EXPECT_EQ(keys, (Lines{ItemKey(1, 1), ItemKey(1, 21), ItemKey(5, 21), "\x01\x07"s}));
}

TEST_F(LayoutTest, TheClipboardCheckTurnsTextLinesIntoItems) {
  Make();
  // A text line may end in the byte 11 hex, which does not become part of the item: "First line"
  // gives a width of 10. A line with nothing but that byte gives no item, and a line without it is
  // taken whole.
  hbPut(kDbHandle, kp::ClipboardTexts() + ItemKey(1, 1), "First line\x11");
  hbPut(kDbHandle, kp::ClipboardTexts() + ItemKey(2, 1), "\x11");
  hbPut(kDbHandle, kp::ClipboardTexts() + ItemKey(3, 1), "Third");
  CheckClipboard(kDbHandle);
  std::vector<std::string> items;
  {
    GroupHandle g;
    fpOpenGroup(kDbHandle, kp::ClipboardItems(), g.id());
    std::string k, v;
    while (hbNext(g, 255, k, 255, v)) {
      LayoutItem it;
      ASSERT_TRUE(DecodeItem(k, v, it));
      items.push_back(Describe(it));
      // Describe does not show the attribute, so it is checked on its own.
      EXPECT_EQ(it.attribute, kTextAttribute);
    }
  }
  EXPECT_EQ(items, (Lines{"1,1 w=10 t=0 'First line'", "3,1 w=5 t=0 'Third'"}));
  EXPECT_TRUE(hbExists(kDbHandle, kp::ClipboardTexts() + ItemKey(1, 1)));  // kept for macros
}

// ---------------------------------------------------------------------------
// Damaged entries in a file

TEST_F(LayoutTest, DamagedEntriesArePassedOverAndKept) {
  LayoutRef lay = Make({{"Qty", 2}}, fixture::LayoutFill::Standard);
  const std::string items = kp::LayoutItems(lay.id);
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"\x02\x00\x02"s, "\x04\x03\x00\x01\x00\x01\x00\xFF\x00\x03Qty"s},  // key of two bytes
      {"\x03\x00\x02\x0A"s, "\x04\x03\x00"s},                          // shorter than its fixed part
      {"\x03\x00\x02\x10"s, "\x04\x03\x00\x01\x00\x01\x00\xFF\x00\x20Qty"s},  // body past the end
      {"\x04\x00\x02\x11\x00"s, "\x04\x03\x00\x01\x00\x01\x00\xFF\x00\x03Qty"s},  // four bytes
  };
  for (const auto& [k, v] : damaged) hbPut(kDbHandle, items + k, v);
  hbPut(kDbHandle, kp::LayoutPartitions(lay.id) + "\x02\x00\x01"s, "\x01");
  hbPut(kDbHandle, kp::LayoutPartitions(lay.id) + "\x01\x05"s, "\x01\x05\x00");

  EXPECT_EQ(AllItems(lay), (Lines{"2,1 w=3 t=0 'Qty'", "2,21 w=15 t=2 #1"}));
  // Columns 10 and 17 are places where damaged entries are stored. They give no hit there, nor do
  // they hide the label from the lookup at column 4.
  EXPECT_EQ(ItemAt(lay, 2, 10), ItemHit::None);
  EXPECT_EQ(ItemAt(lay, 2, 17), ItemHit::None);
  EXPECT_EQ(ItemAt(lay, 2, 4), ItemHit::JustRight);
  EXPECT_EQ(ItemsInArea(lay, 1, 3, 1, 240).size(), 2u);
  EXPECT_TRUE(ListPartitions(lay).empty());
  EXPECT_FALSE(PartitionAt(lay, 1).has_value());
  EXPECT_TRUE(PlaceField(lay, 2, 5, 2, "\x01\x01"));  // damaged entries take no room
  LayoutItem placed;
  ASSERT_EQ(ItemAt(lay, 2, 5, &placed), ItemHit::Inside);
  // The full default width fits: columns 5 to 19 lie before the field at 21. Had the damaged entry
  // at column 10 counted as an item, only 5 columns would have been left.
  EXPECT_EQ(placed.width, 15);
  // The field has to go before the rename. With an item at column 5 the label would be cut to
  // "Quan", and the deletion below, which looks for "Quantity", would leave it in the layout.
  RemoveItem(lay, 2, 5);
  LayoutsFieldRenamed(kDbHandle, Field("Qty"), "Qty", "Quantity");
  LayoutsFieldRetyped(kDbHandle, Field("Qty"), 3);
  // The name given is the one the label carries after the rename, because labels are found by
  // their text.
  LayoutsFieldDeleted(kDbHandle, Field("Qty"), "Quantity");
  EXPECT_TRUE(AllItems(lay).empty());
  // The rename, the retype and the deletion each went through this layout, and the damaged values
  // must have come out byte for byte the same.
  for (const auto& [k, v] : damaged) {
    std::string now;
    EXPECT_TRUE(hbGet(kDbHandle, items + k, 255, now) && now == v) << "lost a damaged entry";
  }
  EXPECT_TRUE(Problems().empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// Randomized: the walks against a plain model of the entries, and the
// partition rules against their invariants.

namespace {

// An item as a whole, while the file holds one entry for each of its lines. Texts have a height of
// 1.
struct ModelItem {
  int line, column, width, height;
  bool text;
};

TEST_F(LayoutTest, RandomLayoutsAgreeWithAPlainModel) {
  LayoutRef lay = Make();
  // The seed is fixed, so a failure at a given step comes back on the next run with the same
  // standard library. Another library may draw other numbers, since the distribution's method is
  // left to it.
  std::mt19937 rng(20261224);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<ModelItem> model;
  // Every entry of the model, (line, column) -> the item's index.
  auto entries = [&]() {
    // The map has the order of the keys in the file, line before column. Its values are positions
    // in the model, which shift when an item is erased, so the map is built anew after a change
    // and not kept.
    std::map<std::pair<int, int>, size_t> e;
    for (size_t i = 0; i < model.size(); ++i)
      for (int j = 0; j < model[i].height; ++j) e[{model[i].line + j, model[i].column}] = i;
    return e;
  };
  for (int step = 0; step < 400; ++step) {
    // Of ten values four add a text, two add a field of 2 to 4 lines and four remove an item. With
    // nothing to remove, those four add a field instead.
    int op = pick(0, 9);
    if (op < 6 || model.empty()) {
      ModelItem m{pick(1, 30), pick(1, 240), 0, op < 4 ? 1 : pick(2, 4), op < 4};
      // The width is capped at the right edge, so column 235 allows at most 6. A width of 0 can
      // occur and is wanted: it is the edge case for the lookups below.
      m.width = std::min(pick(0, 20), kLastLayoutColumn - m.column + 1);
      // Only free places: an item's lines never land on another's entry.
      auto e = entries();
      bool free = true;
      // Free means that no other entry starts at the same line and column. Items may still run
      // into each other's columns, and the model has to answer for that as well.
      for (int j = 0; j < m.height; ++j) free = free && !e.count({m.line + j, m.column});
      if (!free) continue;
      for (int j = 1; j <= m.height; ++j) {
        LayoutItem it = m.text ? TextItem(m.line, m.column, std::string(m.width, 'x'))
                               : FieldItem(m.line + j - 1, m.column, m.width, 1, "\x01\x01");
        if (!m.text) {
          it.lineIndex = j;
          it.height = m.height;
          // The reference is built from the line within the item, j, while the entry's place is
          // counted from the item's first line.
          it.body = FieldReference("\x01\x01", j, m.height);
        }
        PutItem(lay, it);
      }
      model.push_back(m);
    } else {
      size_t i = pick(0, static_cast<int>(model.size()) - 1);
      // RemoveItem takes away a single entry, so a field of several lines needs one call for each
      // line.
      for (int j = 0; j < model[i].height; ++j) RemoveItem(lay, model[i].line + j, model[i].column);
      model.erase(model.begin() + i);
    }
    auto e = entries();
    // ItemAt at a few places.
    for (int k = 0; k < 5; ++k) {
      int line = pick(1, 33), col = pick(1, 240);
      ItemHit want = ItemHit::None;
      // upper_bound finds the first entry behind the place, and one step back is the last entry at
      // or before it, which counts only if it is on the same line. This nearest entry alone
      // decides, even if a wider one further left reaches over the place.
      auto at = e.upper_bound({line, col});
      if (at != e.begin() && (--at)->first.first == line) {
        // With column 10 and width 4 the last column is 13, so 13 is Inside and 14 JustRight. With
        // width 0 the last column is 9, and the item's own column is already JustRight.
        int last = at->first.second + model[at->second].width - 1;
        want = col <= last ? ItemHit::Inside : col == last + 1 ? ItemHit::JustRight : ItemHit::None;
      }
      ASSERT_EQ(ItemAt(lay, line, col), want) << "step " << step << " at " << line << "," << col;
    }
    // ItemsInArea and IsAreaEmpty over a random rectangle.
    int top = pick(1, 33), bottom = std::min(top + pick(0, 6), kLastLayoutLine);
    int left = pick(1, 240), right = std::min(left + pick(0, 60), kLastLayoutColumn);
    // The set holds items, not entries. One line inside the rectangle is enough to mark the item,
    // and the second loop then collects its other lines too. For this test an item of width 0
    // counts as one column wide.
    std::set<size_t> hit;
    for (const auto& [key, i] : e) {
      const ModelItem& m = model[i];
      if (key.first >= top && key.first <= bottom && m.column <= right &&
          std::max(m.column, m.column + m.width - 1) >= left)
        hit.insert(i);
    }
    std::vector<std::pair<int, int>> want;
    for (const auto& [key, i] : e)
      if (hit.count(i)) want.push_back(key);
    std::vector<std::pair<int, int>> got;
    for (const LayoutItem& it : ItemsInArea(lay, top, bottom, left, right))
      got.push_back({it.line, it.column});
    ASSERT_EQ(got, want) << "step " << step;
    ASSERT_EQ(IsAreaEmpty(lay, top, bottom, left, right), want.empty());
    // The last key of the map has the highest line, and an empty layout gives 0.
    ASSERT_EQ(LastItemLine(lay), e.empty() ? 0 : e.rbegin()->first.first);
  }
  EXPECT_TRUE(Problems().empty());
}

TEST_F(LayoutTest, RandomPartitionsKeepTheirInvariants) {
  LayoutRef lay = Make();
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Two sort fields are enough to get sub-summaries that replace each other as well as ones that
  // stay side by side.
  const std::string sorts[] = {"\x01\x01", "\x01\x02"};
  for (int step = 0; step < 300; ++step) {
    if (pick(0, 9) == 0) {
      RemovePartitionAt(lay, pick(1, 60));
    } else {
      Partition p;
      p.kind = static_cast<PartitionKind>(pick(0, 4));
      p.first = pick(1, 60);
      // First lines go up to 60 and last lines up to 68. Cutting does not make a partition longer,
      // so the owner table of 70 lines has room for them.
      p.last = p.first + pick(0, 8);
      p.variable = pick(0, 1) == 1;
      if (p.kind == PartitionKind::SubSummary) p.sortField = sorts[pick(0, 1)];
      AddPartition(lay, p);
      // The partition just added must be there with its full range. Where lines collide the older
      // ones give way, never the new one.
      std::optional<Partition> at = PartitionAt(lay, p.first);
      ASSERT_TRUE(at && at->first == p.first && at->last == p.last) << "step " << step;
    }
    std::vector<Partition> ps = ListPartitions(lay);
    int counts[5] = {};
    // The number of the partition that holds a line, or -1. A line claimed twice is an overlap,
    // and the table is used again below to check PartitionAt.
    std::vector<int> owner(70, -1);
    for (size_t i = 0; i < ps.size(); ++i) {
      ++counts[static_cast<int>(ps[i].kind)];
      for (int l = ps[i].first; l <= ps[i].last; ++l) {
        ASSERT_EQ(owner[l], -1) << "partitions overlap on line " << l << " at step " << step;
        owner[l] = static_cast<int>(i);
      }
    }
    // The numbers are the kinds Header, Body and Footer, which a layout has at most once.
    // Sub-summaries and grand summaries are not limited here because several of them are allowed.
    ASSERT_LE(counts[0], 1);
    ASSERT_LE(counts[1], 1);
    ASSERT_LE(counts[4], 1);
    // The lookup by line has to agree with the list on the gaps too, so lines that no partition
    // holds are asked for as well, up to 69, past the highest possible last line.
    for (int l = 1; l < 70; ++l) {
      std::optional<Partition> at = PartitionAt(lay, l);
      ASSERT_EQ(at.has_value(), owner[l] != -1) << l;
      if (at) {
        ASSERT_EQ(at->first, ps[owner[l]].first);
      }
    }
  }
  EXPECT_TRUE(Problems().empty());
}

}  // namespace
