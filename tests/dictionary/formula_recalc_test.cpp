// Recalculation over every record (progress, Esc, the index), the kinds of
// users after a result kind changes, renaming in formula texts, and damaged
// files: deleted fields, damaged codes and cyclic dependency groups.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fixture/database.h"
#include "dictionary/defsubs.h"
#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "dictionary/formula.h"
#include "dictionary/recalc.h"
#include "storage/hbcheck.h"
#include "storage/reccheck.h"

namespace {

using namespace fixture::types;

class RecalcTest : public ::testing::Test {
 protected:
  // Record r gets Qty r % 7, so the expected results follow from its place in ids: r = 8 has Qty
  // 1. No formula exists at this point, so no calculated value is stored yet.
  void Make(int records) {
    b = fixture::Build(path, {.fields = {{"Qty", kNumber}, {"Due", kDate}, {"Price", kCalc},
                                         {"Total", kCalc}, {"Twice", kCalc}},
                              .leaveOpen = true});
    for (int i = 0; i < records; ++i)
      ids.push_back(fixture::AddRecord(b, {{"Qty", std::to_string(i % 7)}, {"Due", "3/01/90"}}));
  }
  // Stores code, text and result type by hand, then rebuilds the users so that changes reach this
  // field. It calculates nothing: records keep their old values until a test calls
  // RecalculateField or a similar function. A failed ASSERT_TRUE leaves this helper but not the
  // test that called it.
  void Define(const char* field, const char* text) {
    const std::string id = b.field[field];
    CompiledFormula c = CompileFormula(kDbHandle, text, id);
    ASSERT_TRUE(c.ok) << text << ": " << c.message;
    hbPut(kDbHandle, kp::FieldAttr(id, kAttrCompiled), c.code);
    hbPut(kDbHandle, kp::FieldAttr(id, kAttrFormula), text);
    WriteFieldType(kDbHandle, id, TypeOfKind(c.kind));
    RebuildFormulaUsers(kDbHandle);
  }
  std::string Value(size_t r, const char* field) {
    std::string t;
    return ReadRecordValue(kDbHandle, kp::Record(ids[r]), b.field[field], t) ? t : "<none>";
  }
  int Type(const char* field) {
    FieldInfo f;
    ReadField(kDbHandle, b.field[field], f);
    return f.type;
  }
  // Walks two levels, tokens and then the records under each token, and counts the pairs. Records
  // that share a value still count one by one, so 50 records with one token each give 50, although
  // Qty takes just seven values.
  size_t IndexSize(const char* field) {
    size_t n = 0;
    std::string token, rid;
    GroupHandle g;
    fpOpenGroup(kDbHandle, kp::FieldIndex(b.field[field]), g.id());
    while (hbNextKey(g, 255, token)) {
      GroupHandle t;
      fpOpenGroup(kDbHandle, kp::FieldIndex(b.field[field]) + token, t.id());
      while (hbNextKey(t, 255, rid)) ++n;
    }
    return n;
  }
  fixture::StorageScope storage;
  fixture::TempDbPath path{"recalc"};
  fixture::Built b;
  std::vector<std::string> ids;
};

TEST_F(RecalcTest, EveryRecordWithItsUsersProgressAndEsc) {
  Make(50);
  Define("Price", "Qty*2");
  Define("Total", "Price+1");
  EXPECT_TRUE(RecalculateField(kDbHandle, b.field["Price"]));
  for (size_t r = 0; r < ids.size(); ++r) {
    EXPECT_EQ(Value(r, "Price"), std::to_string(2 * (r % 7)));
    EXPECT_EQ(Value(r, "Total"), std::to_string(2 * (r % 7) + 1));
  }
  EXPECT_EQ(IndexSize("Price"), 50u);
  EXPECT_EQ(IndexSize("Total"), 50u);
  // The formula changes; Esc after the first record: the others keep their
  // values and their index entries.
  Define("Price", "Qty*3");
  storage.keys.waiting = {key::Esc};
  storage.keys.queued = {key::Esc};
  EXPECT_FALSE(RecalculateField(kDbHandle, b.field["Price"]));
  storage.keys.waiting.clear();
  EXPECT_TRUE(storage.keys.Saw("Now calculating record 1"));
  EXPECT_EQ(Value(1, "Price"), "2");
  EXPECT_EQ(Value(1, "Total"), "3");
  EXPECT_EQ(IndexSize("Price"), 50u);
  EXPECT_TRUE(RecalculateField(kDbHandle, b.field["Price"]));
  EXPECT_EQ(Value(1, "Price"), "3");
  EXPECT_EQ(Value(1, "Total"), "4");
  EXPECT_EQ(IndexSize("Price"), 50u);
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckDatabaseFile(path).empty());
}

TEST_F(RecalcTest, AResultKindChangeRetypesTheUsers) {
  Make(3);
  Define("Price", "Qty+1");
  Define("Total", "Price*2");
  Define("Twice", "Total-Qty");
  EXPECT_EQ(Type("Total"), 7);
  // Price becomes a date: Total (date * number) and Twice (date - number)
  // become dates.
  Define("Price", "Due+Qty");
  // Define retyped Price alone. The users are returned with their new types in dependency order:
  // Twice takes its kind from Total, so Total has to be settled first.
  auto changed = RefreshUserTypes(kDbHandle, b.field["Price"]);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0], std::make_pair(b.field["Total"], 8));
  EXPECT_EQ(changed[1], std::make_pair(b.field["Twice"], 8));
  EXPECT_EQ(Type("Total"), 8);
  EXPECT_EQ(Type("Twice"), 8);
  EXPECT_TRUE(RecalculateField(kDbHandle, b.field["Price"], 7));
  // Record 1 has Qty 1, so 3/01/90 + 1 gives 3/02/90.
  EXPECT_EQ(Value(1, "Price"), "3/02/90");
}

TEST_F(RecalcTest, RenameRewritesTheFormulaTexts) {
  Make(1);
  Define("Price", "qty * 2 + Qty");
  Define("Total", "Price + 1");
  // Names match whatever their case, so both "qty" and "Qty" are replaced, while the spacing of
  // the text stays as typed. Total does not name Qty and keeps its text.
  RenameField(kDbHandle, b.field["Qty"], "Quantity");
  std::string text;
  hbGet(kDbHandle, kp::FieldAttr(b.field["Price"], kAttrFormula), 255, text);
  EXPECT_EQ(text, "Quantity * 2 + Quantity");
  hbGet(kDbHandle, kp::FieldAttr(b.field["Total"], kAttrFormula), 255, text);
  EXPECT_EQ(text, "Price + 1");
}

TEST_F(RecalcTest, DamagedFilesGiveEmptyResultsAndEnd) {
  Make(5);
  Define("Price", "Qty*2");
  Define("Total", "Price+Qty");
  // A field named in a formula is deleted behind the dictionary's back: its
  // reference reads as no value.
  hbDelete(kDbHandle, kp::FieldDef(b.field["Qty"]));
  hbDelete(kDbHandle, kp::Record(ids[1]) + b.field["Qty"]);
  ComputeCalculations(kDbHandle, kp::Record(ids[1]));
  EXPECT_EQ(Value(1, "Price"), "<none>");
  ValueKind k;
  std::string code;
  hbGet(kDbHandle, kp::FieldAttr(b.field["Price"], kAttrCompiled), 255, code);
  EXPECT_TRUE(RefreshCodeKinds(kDbHandle, code, k));
  // A damaged code: no result, nothing else.
  hbPut(kDbHandle, kp::FieldAttr(b.field["Twice"], kAttrCompiled), std::string("\x07\x02\x09\x01", 4));
  WriteFieldType(kDbHandle, b.field["Twice"], 7);
  // Cycles: Price and Total name each other, and (15)(6) says so.
  CompiledFormula t = CompileFormula(kDbHandle, "Price+1", b.field["Total"]);
  ASSERT_TRUE(t.ok);
  std::string priceCode = "\x07\x02" + b.field["Total"] + "\x04" + std::string(8, '\0') + "\x00";
  priceCode.back() = 0;
  hbPut(kDbHandle, kp::FieldAttr(b.field["Price"], kAttrCompiled), priceCode);
  RebuildFormulaUsers(kDbHandle);
  std::vector<std::string> users = FormulaUsersOfField(kDbHandle, b.field["Price"]);
  EXPECT_EQ(users.size(), 1u);  // Total (and Price itself, left out)
  hbPut(kDbHandle, kp::FormulaUsersOf(b.field["Twice"]) + b.field["Twice"], "");
  OnValueChanged(kDbHandle, kp::Record(ids[2]), b.field["Price"]);
  OnValueChanged(kDbHandle, kp::Record(ids[2]), b.field["Twice"]);
  EXPECT_TRUE(RecalculateField(kDbHandle, b.field["Total"]));
  EXPECT_TRUE(RecalculateField(kDbHandle, b.field["Twice"]));
  EXPECT_EQ(Value(2, "Twice"), "<none>");
  // Stored garbage under (15)(6) does not confuse the users walk.
  hbPut(kDbHandle, kp::FormulaUsers() + Comp("\x01\x09"), "junk");
  EXPECT_TRUE(FormulaUsersOfField(kDbHandle, Comp("\x01\x09")).empty());
  hbClose(kDbHandle);
  // The field deleted behind the dictionary's back leaves its values and
  // index: the tree stays sound, the record layer says so.
  EXPECT_TRUE(CheckFile(path).empty());
  std::string problems;
  for (const std::string& p : CheckDatabaseFile(path)) problems += p + "\n";
  EXPECT_NE(problems.find("belongs to field " + ShowBytes(b.field["Qty"].substr(1)).insert(0, "(") + ")"),
            std::string::npos)
      << problems;
}

// The record walk of a recalculation meets a leaf of records that is
// damaged: the damaged-file warning, and the run ends there.
TEST_F(RecalcTest, AWalkOverADamagedLeafEndsInTheWarning) {
  Make(400);
  Define("Price", "Qty*2");
  hbClose(kDbHandle);
  std::string img;
  {
    std::ifstream in(path.str(), std::ios::binary);
    img.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first leaf past the middle of the file whose context prefix opens
  // with the records group: a leaf of records.
  const size_t blocks = img.size() / 512;
  long victim = -1;
  for (size_t n = blocks / 2; n < blocks && victim < 0; ++n) {
    const char* b = img.data() + n * 512;
    const int level = uint8_t(b[0]) | (uint8_t(b[1]) << 8);
    if (level == 0 && std::string_view(b + 10, 2) == "\xC1\x05")
      victim = long(n);
  }
  ASSERT_GE(victim, 0);
  {
    std::fstream io(path.str(), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(victim * 512 + 8);
    io.write("\xFF\x01", 2);  // usedLen past the entry area
  }
  ASSERT_FALSE(CheckDatabaseFile(path).empty()) << victim << " of " << blocks;
  ASSERT_TRUE(fixture::Reopen(path));
  storage.keys.answer = key::Esc;
  bool returned = WithCatchPoint([&] { RecalculateField(kDbHandle, b.field["Price"]); });
  EXPECT_FALSE(returned);
  EXPECT_TRUE(storage.keys.Saw("The file is damaged"));
  WithCatchPoint([] { hbClose(kDbHandle); });
}

}  // namespace
