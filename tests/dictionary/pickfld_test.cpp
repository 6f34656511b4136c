// The field picker in-process: keys from a script, the file from the fixture.
#include <gtest/gtest.h>

#include "dictionary/pickfld.h"
#include "fixture/database.h"
#include "platform/keyscript.h"

namespace {

using namespace fixture::types;

struct PickRun {
  bool chosen = false;
  PickedField field;
  std::string screen;  // the screen when the picker ended
  std::string bells;
};

// Runs the picker with the keys of script on the open file.
PickRun Pick(const std::string& script, bool lookups) {
  ScriptKeySource keys(script);
  KeySource* saved = GetKeySource();
  SetKeySource(&keys);
  PickRun r;
  r.chosen = PickField("To choose a field, press ENTER.", "", lookups, r.field);
  r.screen = scr::DumpText();
  SetKeySource(saved);
  return r;
}

TEST(PickField, ChoosesInKeyOrderAndCancels) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto b = fixture::Build(path, {.fields = {{"Name", kText}, {"Qty", kNumber}, {"Due", kDate}},
                                 .leaveOpen = true});
  hbDelete(kDbHandle, kp::FieldAttr(b.field["Qty"], kAttrType));  // damaged: not listed
  PickRun r = Pick("<Down><Enter>", false);
  ASSERT_TRUE(r.chosen);
  EXPECT_EQ(r.field.fieldId, b.field["Due"]);
  EXPECT_EQ(r.field.type, kDate);
  EXPECT_TRUE(r.field.linkPath.empty());
  EXPECT_NE(r.screen.find("To choose a field, press ENTER."), std::string::npos);
  EXPECT_NE(r.screen.find("■ Due"), std::string::npos);
  EXPECT_EQ(r.screen.find("Qty"), std::string::npos);
  // F2 without lookups and F3 chime; Esc cancels.
  EXPECT_FALSE(Pick("<F2><F3><Esc>", false).chosen);
  // Typing a letter moves to the field that starts with it.
  PickRun t = Pick("d<Enter>", false);
  ASSERT_TRUE(t.chosen);
  EXPECT_EQ(t.field.fieldId, b.field["Due"]);
}

TEST(PickField, LookupNeedsLinks) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto b = fixture::Build(path, {.fields = {{"Name", kText}}, .leaveOpen = true});
  // F2, "Lookup": refused in a file without links; the list goes on.
  PickRun r = Pick("<F2><Enter><Enter>", true);
  ASSERT_TRUE(r.chosen);
  EXPECT_EQ(r.field.fieldId, b.field["Name"]);
  EXPECT_NE(r.screen.find("To use lookup fields, first Link files."), std::string::npos);
}

}  // namespace
