// Show index in Add: the distinct indexed values of the field at the cursor
// on the panel; choosing one types it into the field; on a calculation field
// the index is shown read-only.
#include <gtest/gtest.h>

#include "records/add_fixture.h"

using namespace addtest;

namespace {

using namespace fixture::types;

fixture::Recipe WithTotal() {
  return {.fields = {{"Name", kText}, {"Total", kCalcNumber}, {"At", kTime}},
          .records = {{{"Name", "Bob Ann"}, {"Total", "12"}, {"At", "1:30 pm"}},
                      {{"Name", "Cy"}, {"Total", "-3"}, {"At", "13:30"}},
                      {{"Name", "Ann"}, {"At", "9:05 am"}}}};
}

TEST(AddShowIndex, ChoosingAValueTypesItIntoTheField) {
  ScratchDir dir;
  auto b = Make(dir, WithTotal());
  auto r = Browse(dir, "<Alt-A><Alt-S><dump><Down><Enter><dump><Tab><Alt-S><Enter><F10><Esc><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  const auto& panel = r.screens[0];
  EXPECT_TRUE(Contains(panel, 13, "Name"));
  EXPECT_TRUE(Contains(panel, 14, "Ann"));
  EXPECT_TRUE(Contains(panel, 15, "Bob"));
  EXPECT_TRUE(Contains(panel, 16, "Cy"));
  EXPECT_TRUE(Contains(panel, 23, "To select an item, press ◄──┘.  To cancel, press Esc."));
  // The panel is gone and the value typed, followed by Right.
  EXPECT_EQ(At(r.screens[1], 3, 20).substr(0, 3), "Bob");
  Inspect(dir, [&] {
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ValueOf(ids[3], b.field["Name"]), "Bob");
    // The first time of the index, 09:05:00, in its display form.
    EXPECT_EQ(ValueOf(ids[3], b.field["At"]), "09:05:00am");
    ExpectIndexesRebuilt(b);
  });
}

TEST(AddShowIndex, ACalculationFieldIsShownReadOnlyAndOtherRefusals) {
  ScratchDir dir;
  Make(dir, WithTotal());
  auto r = Browse(dir, "<Alt-A><Down><Alt-S><dump><Enter><Esc><dump><Down><Down><Alt-S><dump><Esc><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "To return from viewing the index, press Esc."));
  EXPECT_TRUE(Contains(r.screens[0], 14, "-3"));
  EXPECT_TRUE(Contains(r.screens[0], 15, "12"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "Add"));
  EXPECT_FALSE(Contains(r.screens[1], 4, "12"));
  EXPECT_TRUE(Contains(r.screens[2], 23, "Position the cursor within a field before selecting Show index."));
}

TEST(AddShowIndex, AnEmptyIndex) {
  ScratchDir dir;
  Make(dir, {.fields = {{"Name", kText}}, .records = {{{"Name", "-"}}}});
  auto r = Browse(dir, "<Alt-A><Alt-S><dump><Esc><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "The index for this field is empty."));
}

}  // namespace
