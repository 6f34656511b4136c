// What leaving a field repaints on a layout with lookup items: the left
// field and the items that field triggers, never the whole record, so the
// note and the menu line say what the field's own checks said.
#include <gtest/gtest.h>

#include "dictionary/fields.h"
#include "output/forms.h"
#include "rules/links_fixture.h"
#include "rules/validrules.h"
#include "storage/hbcheck.h"

using testutil::At;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;
// Screen rows of the Standard layout's Code and Qty (layout lines 2, 3), the
// linked Price and Maker (lines 4, 5) and the linked summary (line 6).
constexpr int kCodeRow = 3, kQtyRow = 4, kPriceRow = 5, kMakerRow = 6, kSumRow = 7;
constexpr size_t kFieldColumn = 20;

std::string Shown(const std::vector<std::string>& s) {
  std::string out;
  for (const std::string& row : s) out += row + "\n";
  return out;
}

// The attribute byte (two hex digits) at a row and column of an <attrs> dump.
std::string AttrAt(const std::vector<std::string>& a, int row, size_t column) {
  return row < static_cast<int>(a.size()) ? a[row].substr(column * 2, 2) : std::string();
}

TEST(LookupRepaint, TheValidationMessageOutlivesTheLookupItems) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    // ZZ matches no part: every lookup item says "No records match." when painted.
    auto p = links_test::MakePair(dir, {{{"Code", "ZZ"}, {"Qty", "5"}}}, true);
    const std::string qty = p.base.field["Qty"];
    WriteRuleFlags(kDbHandle, qty, kRuleRange);
    PutBound(kDbHandle, qty, links_test::kNumber, true, "1");
    PutBound(kDbHandle, qty, links_test::kNumber, false, "10");
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir,
                   "<Alt-M><dump><Tab><Ctrl-Del>50<Tab><dump><attrs>"
                   "<BkTab><Ctrl-Del>7<Tab><dump><attrs><Esc><Esc><Enter>",
                   "t.db");
  ASSERT_EQ(r.screens.size(), 5u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 23, "No records match.")) << Shown(r.screens[0]);
  const auto& invalid = r.screens[1];
  EXPECT_TRUE(Contains(invalid, 23,
                       "This field is invalid.  Its value should be in the validation range."))
      << Shown(invalid);
  EXPECT_TRUE(Contains(invalid, 24, "_ Override")) << Shown(invalid);
  EXPECT_TRUE(Contains(invalid, kPriceRow, "Price"));
  // The left field is painted as invalid, its neighbour as it was.
  const std::string plain = AttrAt(r.screens[2], kCodeRow, kFieldColumn);
  EXPECT_NE(AttrAt(r.screens[2], kQtyRow, kFieldColumn), plain);
  // Corrected: painted plain again, and the note free of the old message.
  EXPECT_TRUE(Contains(r.screens[3], kQtyRow, "7")) << Shown(r.screens[3]);
  EXPECT_FALSE(Contains(r.screens[3], 23, "This field is invalid.")) << Shown(r.screens[3]);
  EXPECT_EQ(AttrAt(r.screens[4], kQtyRow, kFieldColumn), plain);
  EXPECT_TRUE(CheckFile(dir / "t.db").empty());
}

// The trigger itself fails its rule and matches nothing: the items it
// triggers are painted with the new value, the validation message stays.
TEST(LookupRepaint, AnInvalidTriggerKeepsItsValidationMessage) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    auto p = links_test::MakePair(dir, {{{"Code", "A1"}, {"Qty", "5"}}}, true);
    const std::string code = p.base.field["Code"];
    WriteRuleFlags(kDbHandle, code, kRuleList);
    PutListItem(kDbHandle, code, links_test::kText, "A1");
    PutListItem(kDbHandle, code, links_test::kText, "B2");
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir, "<Alt-M><dump><Ctrl-Del>ZZ<Tab><dump><Alt-O><Esc><Esc><Enter>", "t.db");
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], kPriceRow, "10")) << Shown(r.screens[0]);
  const auto& invalid = r.screens[1];
  EXPECT_TRUE(Contains(invalid, 23,
                       "This field is invalid.  Its value should be in the validation list."))
      << Shown(invalid);
  EXPECT_TRUE(Contains(invalid, 24, "_ Override")) << Shown(invalid);
  EXPECT_FALSE(Contains(invalid, kPriceRow, "10")) << Shown(invalid);
  EXPECT_FALSE(Contains(invalid, kMakerRow, "Acme")) << Shown(invalid);
  EXPECT_TRUE(CheckFile(dir / "t.db").empty());
}

TEST(LookupRepaint, ATriggerChangeRepaintsItsItemsOnly) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    auto p = links_test::MakePair(dir, {{{"Code", "B2"}, {"Qty", "5"}}}, true);
    hbClose(kDbHandle);
  }
  // B2 has two matches: the multiple-match message, then A1 has one.
  auto r = RunKeys(dir, "<Alt-M><dump><Ctrl-Del>A1<Tab><dump><Esc><Esc><Enter>", "t.db");
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 23, "Multiple records match.")) << Shown(r.screens[0]);
  EXPECT_TRUE(Contains(r.screens[1], kPriceRow, "10")) << Shown(r.screens[1]);
  EXPECT_TRUE(Contains(r.screens[1], kMakerRow, "Acme")) << Shown(r.screens[1]);
  EXPECT_TRUE(Contains(r.screens[1], kCodeRow, "A1"));
  EXPECT_FALSE(Contains(r.screens[1], 23, "Multiple records match.")) << Shown(r.screens[1]);
  EXPECT_TRUE(CheckFile(dir / "t.db").empty());
}

// Paging in Browse onto a record whose layout shows a summary of the lookup
// file: the wait message of the summary leaves the menu line as it was.
TEST(LookupRepaint, ALookupSummaryKeepsTheBrowseMenuLine) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    auto p = links_test::MakePair(dir, {{{"Code", "A1"}}, {{"Code", "B2"}}}, false);
    ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
    std::string total = CreateField(kDbHandle, "Total", kSummary);
    WriteSummaryDefinition(kDbHandle, total, static_cast<int>(SummaryKind::Total),
                           p.parts.field["Price"]);
    RebuildSummaryUsers(kDbHandle);
    hbClose(kDbHandle);
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    LayoutRef lay{kDbHandle, p.base.layout};
    PutItem(lay, TextItem(6, 1, "Total"));
    PutItem(lay, FieldItem(6, 21, 10, kSummary, total, p.link));
    hbClose(kDbHandle);
  }
  auto r = RunKeys(dir, "<dump><PgDn><dump><PgUp><dump><Esc><Enter>", "t.db");
  ASSERT_EQ(r.screens.size(), 3u) << r.out;
  const std::string menu = r.screens[0][24];
  EXPECT_TRUE(Contains(r.screens[0], 24, "Find")) << Shown(r.screens[0]);
  EXPECT_EQ(At(r.screens[0], kSumRow, kFieldColumn).substr(0, 2), "10") << Shown(r.screens[0]);
  // B2: the total of its two parts.
  EXPECT_EQ(At(r.screens[1], kSumRow, kFieldColumn).substr(0, 2), "41") << Shown(r.screens[1]);
  EXPECT_EQ(r.screens[1][24], menu) << Shown(r.screens[1]);
  EXPECT_EQ(r.screens[2][24], menu) << Shown(r.screens[2]);
}

}  // namespace
