// The paging keys while a record is being added, preset or a request page
// is shown: none of them leaves the record typed into for another one, so
// Esc, F10 and the indexes still concern the right records.
#include <gtest/gtest.h>

#include "records/add_fixture.h"

using namespace addtest;

namespace {

fixture::Recipe TwoRecords() {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}},
          .records = {{{"Name", "Widget"}, {"Amount", "1"}}, {{"Name", "Gadget"}, {"Amount", "2"}}}};
}

// Row of the Standard layout's first field (layout line 2) and the pad of an
// empty entry field outside Browse.
constexpr int kNameRow = 3;
const std::string kEmptyEntry = "\xC2\xB7\xC2\xB7\xC2\xB7";

const char* const kFirstAndLast[] = {"<Ctrl-PgUp>", "<Ctrl-PgDn>"};

TEST(AddPaging, FirstAndLastRecordKeysKeepTheNewRecordShown) {
  for (const char* k : kFirstAndLast) {
    SCOPED_TRACE(k);
    ScratchDir dir;
    auto b = Make(dir, TwoRecords());
    auto r = Browse(dir, std::string("<Alt-A>") + k + "<dump><Esc><dump>");
    ASSERT_EQ(r.screens.size(), 2u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 0, "Add"));
    EXPECT_TRUE(Contains(r.screens[0], 0, "3 Records"));
    EXPECT_TRUE(Contains(r.screens[0], kNameRow, kEmptyEntry)) << r.screens[0][kNameRow];
    EXPECT_TRUE(Contains(r.screens[0], 23,
                         "To finish adding records and return to browsing, press Esc."));
    // Esc drops the unused new record, not one of the file's.
    EXPECT_TRUE(Contains(r.screens[1], 0, "Browse"));
    EXPECT_TRUE(Contains(r.screens[1], 0, "2 Records"));
    Inspect(dir, [&] {
      EXPECT_EQ(StoredCount(), 2u);
      EXPECT_EQ(Members(kp::Top(kp::kRecords)), b.records);
      EXPECT_EQ(ValueOf(b.records[0], b.field["Name"]), "Widget");
      ExpectIndexesRebuilt(b, k);
    });
  }
}

TEST(AddPaging, TypingGoesOnInTheNewRecordAfterThePagingKeys) {
  for (const char* k : kFirstAndLast) {
    SCOPED_TRACE(k);
    ScratchDir dir;
    auto b = Make(dir, TwoRecords());
    auto r = Browse(dir, std::string("<Alt-A>Typed") + k + "ZZ<Tab>7<F10><Esc>"
                         "<Alt-F>Typedzz<F10><dump><Esc><Enter>");
    ASSERT_EQ(r.screens.size(), 1u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 0, "1 Record found"));
    EXPECT_TRUE(Contains(r.screens[0], kNameRow, "TypedZZ"));
    Inspect(dir, [&] {
      std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
      ASSERT_EQ(ids.size(), 3u);
      EXPECT_EQ(StoredCount(), 3u);
      EXPECT_EQ(ValueOf(ids[0], b.field["Name"]), "Widget");
      EXPECT_EQ(ValueOf(ids[0], b.field["Amount"]), "1");
      EXPECT_EQ(ValueOf(ids[2], b.field["Name"]), "TypedZZ");
      EXPECT_EQ(ValueOf(ids[2], b.field["Amount"]), "7");
      ExpectIndexesRebuilt(b, k);
    });
  }
}

// Preset pages over its one record and Find over its request pages: every
// paging key leaves the preset values and the pattern where they were.
TEST(AddPaging, PresetAndFindStayOnTheirOwnPages) {
  ScratchDir dir;
  auto b = Make(dir, TwoRecords());
  auto r = Browse(dir,
                  "<Alt-A><Alt-P>Acme<PgUp><PgDn><Ctrl-PgUp><Ctrl-PgDn><dump>"
                  "<Esc><dump><Esc>"
                  "<Alt-F>gadget<PgUp><PgDn><Ctrl-PgUp><Ctrl-PgDn><dump><F10><dump>");
  ASSERT_EQ(r.screens.size(), 4u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "Preset"));
  EXPECT_TRUE(Contains(r.screens[0], kNameRow, "Acme"));
  EXPECT_TRUE(Contains(r.screens[0], 23, "This is the last page."));
  // Back in Add on the new record (started before Preset, so still
  // empty), which Esc then drops.
  EXPECT_TRUE(Contains(r.screens[1], 0, "Add"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "3 Records"));
  EXPECT_TRUE(Contains(r.screens[1], kNameRow, kEmptyEntry));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Find"));
  EXPECT_TRUE(Contains(r.screens[2], kNameRow, "gadget"));
  EXPECT_TRUE(Contains(r.screens[3], 0, "1 Record found"));
  EXPECT_TRUE(Contains(r.screens[3], kNameRow, "Gadget"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 2u);
    EXPECT_EQ(Members(kp::Top(kp::kRecords)), b.records);
    EXPECT_EQ(ValueOf(b.records[1], b.field["Name"]), "Gadget");
    ExpectIndexesRebuilt(b);
  });
}

}  // namespace
