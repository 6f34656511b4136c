// The layout editor reached through Zoom: it edits the lookup file shown,
// so Include and the sort-field picker of a Sub-summary list that file's
// fields, and what they place names that file's fields.
#include <gtest/gtest.h>

#include "rules/links_fixture.h"
#include "storage/hbcheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

bool ScreenShows(const std::vector<std::string>& s, const std::string& text) {
  for (const std::string& row : s)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

TEST(LayoutEditorInZoom, PickersListTheFieldsOfTheFileShown) {
  ScratchDir dir;
  links_test::Pair p;
  {
    fixture::StorageScope storage;
    p = links_test::MakePair(dir, {{{"Code", "A1"}, {"Qty", "3"}}});
  }
  std::string down14;
  for (int i = 0; i < 14; ++i) down14 += "<Down>";
  // Zoom from Code into parts.db, Layout (the cursor where it was, on
  // Code's line 2); on line 16 Include the third field of the list; in
  // Partition mode a Sub-summary on line 16 sorted by the third field.
  auto r = RunKeys(dir,
                   "<Alt-Z><F2>L<Enter>" + down14 + "<Ctrl-Left><F2>I<Enter><dump>" +
                       "<Down><Down><Enter><F2>P<Enter><F2>C<Enter><Enter>S<Enter><dump>"
                       "<Down><Down><Enter>F<Enter><dump><Esc><Esc><dump><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 4u) << r.out;
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    const auto& s = r.screens[i];
    // Each name after the list's mark, from row 4 of the list window.
    const char* names[] = {"Code", "Price", "Maker"};
    for (int row = 4; row <= 6; ++row)
      EXPECT_NE(s[row].substr(0, 12).find(names[row - 4]), std::string::npos) << s[row];
    EXPECT_FALSE(ScreenShows(s, "Qty"));
  }
  // The Sub-summary is labelled with the lookup file's field name.
  EXPECT_TRUE(Contains(r.screens[2], 17, "Maker")) << r.screens[2][17];
  EXPECT_TRUE(Contains(r.screens[3], 0, "\u00bbparts")) << r.screens[3][0];

  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
  LayoutRef lay{kDbHandle, CurrentLayoutId(kDbHandle)};
  LayoutItem it;
  ASSERT_EQ(ItemAt(lay, 16, 1, &it), ItemHit::Inside);
  EXPECT_EQ(it.FieldId(), p.parts.field["Maker"]);
  EXPECT_EQ(it.fieldType, links_test::kText);
  EXPECT_TRUE(it.link.empty());
  bool found = false;
  for (const Partition& part : ListPartitions(lay))
    if (part.first == 16) {
      found = true;
      EXPECT_EQ(part.kind, PartitionKind::SubSummary);
      EXPECT_EQ(part.sortField, p.parts.field["Maker"]);
      EXPECT_TRUE(part.link.empty());
    }
  EXPECT_TRUE(found);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckFile(dir / "parts.db"), std::vector<std::string>{});
  // The base file's layout is as it was.
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  LayoutRef base{kDbHandle, CurrentLayoutId(kDbHandle)};
  EXPECT_EQ(ItemAt(base, 16, 1), ItemHit::None);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckFile(dir / "t.db"), std::vector<std::string>{});
}

}  // namespace
