// Lookups seen from the other layers: a formula naming a field of a lookup
// file, the field picker's Lookup and Return to base file, and the names of
// linked fields.
#include <gtest/gtest.h>

#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "dictionary/formula.h"
#include "dictionary/pickfld.h"
#include "dictionary/recalc.h"
#include "links_fixture.h"
#include "rules/deflinks.h"

using links_test::InDir;
using links_test::MakePair;
using testutil::ScratchDir;

namespace {

TEST(LookupFormula, ACalculationUsesTheFirstMatchingRecord) {
  ScratchDir dir;
  fixture::StorageScope storage;
  storage.keys.answer = key::Esc;
  auto p = MakePair(dir,
                    {{{"Code", "A1"}, {"Qty", "2"}}, {{"Code", "B2"}, {"Qty", "3"}},
                     {{"Code", "ZZ"}, {"Qty", "4"}}},
                    true);
  InDir in(dir);
  std::string cost = CreateField(kDbHandle, "Cost", 4);
  CompiledFormula c = CompileFormula(kDbHandle, "parts:Price * Qty", cost);
  ASSERT_TRUE(c.ok) << c.message;
  hbPut(kDbHandle, kp::FieldAttr(cost, kAttrCompiled), c.code);
  hbPut(kDbHandle, kp::FieldAttr(cost, kAttrFormula), "parts:Price * Qty");
  RebuildFormulaUsers(kDbHandle);
  // The link is used by a calculation (the Link Files screen refuses to
  // delete it) and its trigger field has the calculation as a user.
  EXPECT_TRUE(hbExists(kDbHandle, kp::FormulaLinkUsers(p.link)));
  EXPECT_TRUE(hbExists(kDbHandle, kp::FormulaUsersOf(p.base.field["Code"]) + cost));
  RecalculateField(kDbHandle, cost);
  // B2: the first of two matches; no match reads as 0.
  const char* want[] = {"20", "60", "0"};
  for (size_t i = 0; i < 3; ++i) {
    std::string v;
    hbGet(kDbHandle, kp::Record(p.base.records[i]) + cost, 255, v);
    EXPECT_EQ(v, want[i]) << i;
  }
  // A name that is no link of the file does not compile.
  EXPECT_FALSE(CompileFormula(kDbHandle, "nuts:Price * Qty", cost).ok);
  // The link renamed on the Link Files screen: the formula text follows.
  RenameLinkInFormulas(kDbHandle, "parts", "bolts.db");
  std::string text;
  hbGet(kDbHandle, kp::FieldAttr(cost, kAttrFormula), 255, text);
  EXPECT_EQ(text, "Bolts:Price * Qty");  // the normalized name
  hbClose(kDbHandle);
}

TEST(FieldPicker, LookupIntoALinkedFileAndReturnToTheBaseFile) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {}, true);
  InDir in(dir);
  // F2, Lookup, the one link, Down to Price, Enter.
  storage.keys.queued = {key::F2, key::Enter, key::Enter, key::Down, key::Enter};
  PickedField picked;
  ASSERT_TRUE(PickField("Pick", "", true, picked));
  EXPECT_EQ(picked.linkPath, p.link);
  EXPECT_EQ(picked.fieldId, p.parts.field["Price"]);
  EXPECT_EQ(picked.type, links_test::kNumber);
  EXPECT_TRUE(storage.keys.Saw("parts:")) << "the link path above the list";
  EXPECT_EQ(FieldNameOf(picked.linkPath, picked.fieldId), "parts:Price");
  // In the lookup file the menu offers Return to base file (item 2).
  storage.keys.prompts.clear();
  storage.keys.queued = {key::F2, key::Enter, key::Enter, key::F2, key::End, key::Enter,
                         key::Down, key::Enter};
  ASSERT_TRUE(PickField("Pick", "", true, picked));
  EXPECT_TRUE(picked.linkPath.empty());
  EXPECT_EQ(picked.fieldId, p.base.field["Qty"]);
  EXPECT_TRUE(storage.keys.Saw("Return to base file"));
  hbClose(kDbHandle);
}

}  // namespace
