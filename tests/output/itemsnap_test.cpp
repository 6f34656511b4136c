// The snapshot of a layout's entries answers every item query as the layout
// model answers it from the file: compared on random layouts with items of
// several lines (whole, cut short and out of step), items of width 0 and
// damaged entries of every kind the model passes over.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixture/dbfixture.h"
#include "output/forms.h"
#include "output/itemsnap.h"
#include "storage/keypath.h"

using namespace std::string_literals;

namespace {

// Puts the compared members into one string, so a mismatch prints both items in readable form. A
// member left out here goes unchecked in the comparisons below.
std::string Describe(const LayoutItem& it) {
  return std::to_string(it.line) + "," + std::to_string(it.column) + " w=" +
         std::to_string(it.width) + " t=" + std::to_string(it.fieldType) + " " +
         std::to_string(it.lineIndex) + "/" + std::to_string(it.height) + " " + it.body + "|" +
         it.link;
}

// Keeps the order of the items, so two lists with the same items in a different order count as
// different.
std::vector<std::string> Describe(const std::vector<LayoutItem>& items) {
  std::vector<std::string> out;
  for (const LayoutItem& it : items) out.push_back(Describe(it));
  return out;
}

// Items on lines 1..20, columns 1..60, of every shape the walks treat apart.
void FillRandomly(const LayoutRef& lay, unsigned seed) {
  std::mt19937 rng(seed);
  // Gives 0 to n-1, so n must be positive.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string items = kp::LayoutItems(lay.id);
  // Forty entries share 20 lines and 60 columns, so some may fall on the same key or overlap.
  for (int n = 0; n < 40; ++n) {
    int line = 1 + pick(20), column = 1 + pick(60);
    switch (pick(7)) {
      case 0:
      case 1:
        PutItem(lay, TextItem(line, column, std::string(1 + pick(6), char('a' + pick(26)))));
        break;
      case 2: {  // a field of up to four lines, some of them missing or out of step
        int height = 2 + pick(3);
        std::string id = "\x01"s + char(1 + pick(3));
        for (int j = 1; j <= height && line + j - 1 <= 20; ++j) {
          if (pick(6) == 0) continue;
          LayoutItem it = FieldItem(line + j - 1, column, pick(4) == 0 ? 0 : 1 + pick(12), 1, id);
          // One line in eight takes a random index, which may still happen to be the right one.
          // The body is built from that index, so the entry agrees with itself and is out of step
          // only with its neighbours.
          it.lineIndex = pick(8) == 0 ? 1 + pick(height) : j;
          it.height = height;
          it.body = FieldReference(id, it.lineIndex, height);
          PutItem(lay, it);
        }
        break;
      }
      case 3:
        PutItem(lay, FieldItem(line, column, pick(3) == 0 ? 0 : 1 + pick(15), 2, "\x01\x05",
                               pick(2) ? "" : "\x01\x09"));
        break;
      case 4:  // a key that is no item key, a value too short, a group
        // The s suffix keeps the zero byte in the key; a plain literal would end there.
        hbPut(lay.db, items + "\x02\x00"s + char(line), "\x05\x03\x01"s);
        hbPut(lay.db, items + ItemKey(line, column), "\x05\x03"s);
        break;
      case 5:
        // The key has the form of an item key but holds a group instead of a value.
        hbPutEmpty(lay.db, Afresh(items + ItemKey(line, column)));
        break;
      default:
        PutItem(lay, TextItem(line, column, "x"));
        break;
    }
  }
}

TEST(ItemSnapshot, AnswersAsTheLayoutModelDoesOnRandomLayouts) {
  fixture::StorageScope storage;
  fixture::TempDbPath path{"itemsnap"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    // Names the seed in failure messages, so that the layout can be built again alone.
    SCOPED_TRACE("seed " + std::to_string(seed));
    fixture::Built b = fixture::Build(path, {.layout = fixture::LayoutFill::Empty, .leaveOpen = true});
    LayoutRef lay{kDbHandle, b.layout};
    FillRandomly(lay, seed);
    ItemSnapshot snap;
    snap.Load(lay);
    ASSERT_TRUE(snap.Of(kDbHandle, b.layout));

    std::vector<LayoutItem> all;
    ForEachItem(lay, [&](const LayoutItem& it) {
      all.push_back(it);
      return true;
    });
    EXPECT_EQ(Describe(snap.Entries()), Describe(all));
    EXPECT_EQ(snap.LastLine(), LastItemLine(lay));

    for (int line : {0, 1, 2, 5, 9, 13, 17, 20, 21, 65000, 65001}) {
      for (int column = 0; column <= 62; ++column) {
        LayoutItem fromFile, fromSnap;
        ItemHit a = ItemAt(lay, line, column, &fromFile);
        ItemHit s = snap.At(line, column, &fromSnap);
        ASSERT_EQ(static_cast<int>(s), static_cast<int>(a)) << line << "," << column;
        // The item is compared only on a hit; without one, its contents mean nothing to the test.
        if (a != ItemHit::None) {
          EXPECT_EQ(Describe(fromSnap), Describe(fromFile));
        }
        bool before = ItemBefore(lay, line, column, fromFile);
        ASSERT_EQ(snap.Before(line, column, fromSnap), before) << line << "," << column;
        if (before) {
          EXPECT_EQ(Describe(fromSnap), Describe(fromFile));
        }
      }
    }
    std::mt19937 rng(seed);
    for (int n = 0; n < 200; ++n) {
      int top = 1 + static_cast<int>(rng() % 22), bottom = top + static_cast<int>(rng() % 8);
      int left = 1 + static_cast<int>(rng() % 60), right = left + static_cast<int>(rng() % 40);
      EXPECT_EQ(Describe(snap.InArea(top, bottom, left, right)),
                Describe(ItemsInArea(lay, top, bottom, left, right)))
          << top << ".." << bottom << " x " << left << ".." << right;
    }
    hbClose(kDbHandle);
  }
}

TEST(ItemSnapshot, AMissingItemsGroupIsAnEmptyLayoutAndClearForgetsIt) {
  fixture::StorageScope storage;
  fixture::TempDbPath path{"itemsnap2"};
  fixture::Built b = fixture::Build(path, {.layout = fixture::LayoutFill::Empty, .leaveOpen = true});
  LayoutRef lay{kDbHandle, b.layout};
  // Removes the whole items group, which differs from a layout whose group exists but is empty.
  hbDelete(kDbHandle, kp::LayoutItems(lay.id));
  ItemSnapshot snap;
  snap.Load(lay);
  // A snapshot without entries still counts as loaded for this layout. Callers can thus tell an
  // empty layout from one not yet read, the state Clear returns to.
  EXPECT_TRUE(snap.Of(kDbHandle, b.layout));
  EXPECT_TRUE(snap.Entries().empty());
  EXPECT_EQ(snap.At(1, 1), ItemHit::None);
  EXPECT_EQ(snap.LastLine(), 0);
  snap.Clear();
  EXPECT_FALSE(snap.Loaded());
  EXPECT_FALSE(snap.Of(kDbHandle, b.layout));
  hbClose(kDbHandle);
}

}  // namespace
