// The sort order (14): its stored form, SortLevelOf, RemoveFromSortOrder
// (from Define's delete and for a link that goes), the "???" of a field that
// is gone, damaged entries, and the collation of text keys.
#include <gtest/gtest.h>

#include "dictionary/cursor.h"
#include "dictionary/defsubs.h"
#include "dictionary/sortorder.h"
#include "fixture/dbfixture.h"
#include "storage/dbsubs.h"

namespace {

using namespace fixture::types;

SortLevelEntry Level(const fixture::Built& b, const std::string& field, bool desc = false,
                     std::string link = {}) {
  return {.descending = desc, .type = b.type.at(field), .fieldId = b.field.at(field),
          .linkRef = std::move(link)};
}

// The order as "name" per level ("~" before a linked one, "<" for Descending).
std::vector<std::string> Names(const fixture::Built& b) {
  std::vector<std::string> out;
  for (const SortLevelEntry& e : ReadSortOrder(kDbHandle)) {
    std::string name = "?";
    for (const auto& [n, id] : b.field)
      if (e.valid && id == e.fieldId) name = n;
    out.push_back(std::string(e.linkRef.empty() ? "" : "~") + (e.descending ? "<" : "") + name);
  }
  return out;
}

struct OrderFile {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built b;
  std::string link1 = Comp(1) + Comp(9), link2 = Comp(2);
  OrderFile() {
    b = fixture::Build(path, {.fields = {{"A", kText}, {"B", kNumber}, {"C", kText}, {"D", kText}},
                              .records = {{{"A", "x"}, {"B", "2"}}, {{"A", "y"}, {"B", "1"}}},
                              .leaveOpen = true});
    EnsureSortOrder(kDbHandle);
    for (const SortLevelEntry& e : {Level(b, "A"), Level(b, "B", true), Level(b, "B", false, link1),
                                    Level(b, "C"), Level(b, "D", false, link2)})
      EXPECT_TRUE(AppendSortLevel(kDbHandle, e));
  }
};

// A level's number is one key byte: the order takes 255 levels and refuses
// a 256th, which would land on level key 0, leaving the 255 as they were.
TEST(SortOrder, TheOrderStopsAt255Levels) {
  OrderFile f;
  while (SortLevelCount(kDbHandle) < 255) ASSERT_TRUE(AppendSortLevel(kDbHandle, Level(f.b, "C", true)));
  EXPECT_FALSE(AppendSortLevel(kDbHandle, Level(f.b, "D")));
  EXPECT_EQ(SortLevelCount(kDbHandle), 255);
  std::vector<std::string> names = Names(f.b);
  ASSERT_EQ(names.size(), 255u);
  EXPECT_EQ(names.front(), "A");
  EXPECT_EQ(names.back(), "<C");
  EXPECT_FALSE(hbExists(kDbHandle, kp::SortLevel(0)));
}

TEST(SortOrder, StoredFormAndLevelLookup) {
  OrderFile f;
  // Direction, type, the field ID in 5 bytes, the link reference.
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::SortLevel(3), 255, v));
  EXPECT_EQ(v, std::string("\x01\x02", 2) + f.b.field["B"] +
                   std::string(5 - f.b.field["B"].size(), '\0') +
                   static_cast<char>(f.link1.size()) + f.link1);
  EXPECT_EQ(SortLevelOf(kDbHandle, f.b.field["B"], ""), 2);
  EXPECT_EQ(SortLevelOf(kDbHandle, f.b.field["B"], f.link1), 3);
  EXPECT_EQ(SortLevelOf(kDbHandle, f.b.field["B"], Comp(1)), 0);  // the whole reference counts
  EXPECT_EQ(SortLevelOf(kDbHandle, f.b.field["D"], ""), 0);
  // The duplicate test of Add compares the link ID only.
  EXPECT_TRUE(InSortOrder(kDbHandle, f.b.field["B"], Comp(1)));
  EXPECT_FALSE(InSortOrder(kDbHandle, f.b.field["D"], ""));
  EXPECT_EQ(SortLevelText(kDbHandle, ReadSortOrder(kDbHandle)[1]), "\x19 B");
  // A field reached through a link that cannot be followed (no such link
  // here): "???".
  EXPECT_EQ(SortLevelText(kDbHandle, ReadSortOrder(kDbHandle)[2]), "\x18 ???");
}

TEST(SortOrder, RemoveFromSortOrderRenumbers) {
  struct Case {
    const char* what;
    bool link1, link2;  // which link reference is given
    const char* field;  // "" for any field
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"a field of this file", false, false, "B", {"A", "~B", "C", "~D"}},
      {"a field of this file, level 4", false, false, "C", {"A", "<B", "~B", "~D"}},
      {"a link that goes", true, false, "", {"A", "<B", "C", "~D"}},
      {"a field of a link", false, true, "D", {"A", "<B", "~B", "C"}},
      {"a field not in the order", false, false, "D", {"A", "<B", "~B", "C", "~D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrderFile f;
    std::string link = c.link1 ? f.link1 : c.link2 ? f.link2 : "";
    std::string field = *c.field ? f.b.field[c.field] : "";
    RemoveFromSortOrder(kDbHandle, link, field);
    EXPECT_EQ(Names(f.b), c.left);
  }
  // Define's delete of a field that is level 2.
  OrderFile f;
  DeleteField(kDbHandle, f.b.field["B"]);
  EXPECT_EQ(Names(f.b), (std::vector<std::string>{"A", "~B", "C", "~D"}));
}

TEST(SortOrder, EditingLevels) {
  OrderFile f;
  MoveSortLevel(kDbHandle, 5, 1);
  EXPECT_EQ(Names(f.b), (std::vector<std::string>{"~D", "A", "<B", "~B", "C"}));
  MoveSortLevel(kDbHandle, 1, 4);
  EXPECT_EQ(Names(f.b), (std::vector<std::string>{"A", "<B", "~B", "~D", "C"}));
  RemoveSortLevel(kDbHandle, 2);
  EXPECT_EQ(Names(f.b), (std::vector<std::string>{"A", "~B", "~D", "C"}));
  ToggleSortDirection(kDbHandle, 4);
  ToggleSortDirection(kDbHandle, 4);
  ToggleSortDirection(kDbHandle, 1);
  EXPECT_EQ(Names(f.b), (std::vector<std::string>{"<A", "~B", "~D", "C"}));
  // Out of range: nothing happens.
  MoveSortLevel(kDbHandle, 0, 2);
  MoveSortLevel(kDbHandle, 2, 9);
  RemoveSortLevel(kDbHandle, 7);
  ToggleSortDirection(kDbHandle, 0);
  EXPECT_EQ(SortLevelCount(kDbHandle), 4);
  ClearSortOrder(kDbHandle);
  EXPECT_EQ(SortLevelCount(kDbHandle), 0);
  EXPECT_TRUE(hbExists(kDbHandle, kp::SortOrder()));
}

TEST(SortOrder, AGoneFieldAndDamagedEntries) {
  OrderFile f;
  // A field deleted without the order being updated: "???", sorted as empty
  // (both records in one group, in record order).
  hbDelete(kDbHandle, kp::FieldDef(f.b.field["A"]));
  std::vector<SortLevelEntry> levels = ReadSortOrder(kDbHandle);
  EXPECT_EQ(SortLevelText(kDbHandle, levels[0]), "\x18 ???");
  WriteSortOrder(kDbHandle, {levels[0]});
  {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    ASSERT_EQ(SortFoundSet(kDbHandle, records), 1);
  }
  std::string rid;
  int brk = 0;
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  EXPECT_EQ(rid, f.b.records[0]);
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  EXPECT_EQ(rid, f.b.records[1]);
  EXPECT_EQ(brk, 2);
  CursorResetAll();

  // Entries that are not of the stored form read as "???" and keep their
  // bytes when levels around them move.
  hbPut(kDbHandle, kp::SortLevel(2), "junk");
  hbPutEmpty(kDbHandle, Afresh(kp::SortLevel(3)));
  hbPut(kDbHandle, kp::SortLevel(4), EncodeSortLevel(Level(f.b, "C")));
  levels = ReadSortOrder(kDbHandle);
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_FALSE(levels[1].valid);
  EXPECT_FALSE(levels[2].valid);
  EXPECT_EQ(SortLevelText(kDbHandle, levels[1]), "\x18 ???");
  MoveSortLevel(kDbHandle, 4, 1);
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::SortLevel(3), 255, v));
  EXPECT_EQ(v, "junk");
  EXPECT_EQ(SortLevelOf(kDbHandle, f.b.field["C"], ""), 1);
  RemoveFromSortOrder(kDbHandle, "", f.b.field["C"]);
  EXPECT_EQ(SortLevelCount(kDbHandle), 3);
  // Sorting by a damaged order reports it and still sorts.
  f.storage.keys.prompts.clear();
  {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    EXPECT_EQ(SortFoundSet(kDbHandle, records), 1);
  }
  EXPECT_TRUE(f.storage.keys.Saw("Error in file"));
  for (std::string_view bad : {std::string_view(""), std::string_view("\x01\x01\x00", 3),
                               std::string_view("\x03\x01\x01\x05\x00\x00\x00\x00", 8),
                               std::string_view("\x01\x01\x01\x05\x00\x00\x00\x05\x01", 9)})
    EXPECT_FALSE(DecodeSortLevel(bad).valid);
}

TEST(SortOrder, CollateText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"M\x81ller\x01", "Mueller\x01"},
      {"Stra\xE1" "e\x01", "StraSse\x01"},
      {"\x8E\x99\x9A\x84\x94\x91\x92\x01", "AeOeUeaeoeaeAe\x01"},
      {"\x80\x87\x82\x8A\x83\xA4\xA5\xA6\xA7\x98\x01", "CceeanNaoy\x01"},
      {"\x9B\x9C\x9F\x01", "\x9B\x9C\x9F\x01"},
      {"Plain ASCII, Upper and lower\x01", "Plain ASCII, Upper and lower\x01"},
      {"ends\x7F", "ends\x01"},  // the last character becomes the separator
  };
  for (const Case& c : cases) {
    std::string key = c.in;
    CollateText(key);
    EXPECT_EQ(key, c.out) << c.in;
  }
}

}  // namespace
