// Zoom from a sorted file and back: paging goes on in sort order from the
// record shown, in Browse and in Modify.
#include <gtest/gtest.h>

#include "dictionary/sortorder.h"
#include "rules/links_fixture.h"
#include "storage/hbcheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

// Screen row of the Standard layout's Qty field (layout line 3).
constexpr int kQtyRow = 4;

// Five records whose Qty order (10, 20, 30, 40, 50) is not their ID order,
// sorted by Qty; every Code matches a record of parts.db.
void MakeSortedPair(const ScratchDir& dir) {
  fixture::StorageScope storage;
  links_test::Pair p = links_test::MakePair(dir,
                                            {{{"Code", "A1"}, {"Qty", "30"}},
                                             {{"Code", "B2"}, {"Qty", "10"}},
                                             {{"Code", "A1"}, {"Qty", "50"}},
                                             {{"Code", "B2"}, {"Qty", "20"}},
                                             {{"Code", "A1"}, {"Qty", "40"}}},
                                            true);
  AppendSortLevel(kDbHandle, {.type = links_test::kNumber, .fieldId = p.base.field["Qty"]});
  hbClose(kDbHandle);
}

std::string QtyShown(const std::vector<std::string>& screen) {
  std::string s = testutil::At(screen, kQtyRow, 20).substr(0, 2);
  return s;
}

TEST(ZoomSorted, PagingResumesFromTheRecordShown) {
  struct Case {
    const char* name;
    const char* enter;  // keys before the Zoom, from the first record (Qty 10)
    const char* mode;   // row 0 after the return
  };
  const Case cases[] = {
      {"Browse", "<PgDn><PgDn>", "Browse"},
      {"Modify", "<PgDn><PgDn><Alt-M>", "Modify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    MakeSortedPair(dir);
    auto r = RunKeys(dir,
                     std::string("<Alt-S><Alt-S>") + c.enter +
                         "<Alt-Z><dump><Esc><dump><PgUp><dump><PgDn><dump><PgDn><dump>"
                         "<Alt-Z><Esc><PgDn><dump><PgDn><dump>",
                     "t.db");
    ASSERT_EQ(r.screens.size(), 7u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 0, "\u00bbparts")) << r.screens[0][0];
    const auto& back = r.screens[1];
    EXPECT_TRUE(Contains(back, 0, c.mode)) << back[0];
    EXPECT_TRUE(Contains(back, 0, "sorted")) << back[0];
    EXPECT_EQ(QtyShown(back), "30");
    EXPECT_EQ(QtyShown(r.screens[2]), "20");
    EXPECT_EQ(QtyShown(r.screens[3]), "30");
    EXPECT_EQ(QtyShown(r.screens[4]), "40");
    // A second Zoom from there, and on to the end of the order.
    EXPECT_EQ(QtyShown(r.screens[5]), "50");
    EXPECT_TRUE(Contains(r.screens[6], 23, "This is the last page."));
    EXPECT_EQ(QtyShown(r.screens[6]), "50");
    EXPECT_TRUE(CheckFile(dir / "t.db").empty());
    EXPECT_TRUE(CheckFile(dir / "parts.db").empty());
  }
}

}  // namespace
