// The formula language on a real file: a table of formulas over record
// values with the results stored, compile errors with their positions, the
// compiled bytes of a handful of formulas, damaged codes and renaming.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixture/database.h"
#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "dictionary/formula.h"
#include "values/num.h"

using namespace std::string_literals;
namespace {

using namespace fixture::types;
// Drives formulas through two stages: compiling text into a postfix byte code, then running that
// code on a value stack against one record. The fixture builds a file with one record and keeps it
// open, and its tests share that file, so each one sets the record values it depends on before
// evaluating. Other tests stop after compiling and compare messages, positions or bytes, or hand
// the evaluator byte strings built by hand. The last two tests need no file and work on formula
// and number texts alone.
constexpr const char* kEmpty = "<empty>";

// Gives the eight bytes of a double as they lie in memory, which is how a constant stands in the
// code after its item byte. Whole numbers, day counts and seconds are all passed through it as
// doubles.
std::string D(double v) {
  char b[8];
  std::memcpy(b, &v, 8);
  return std::string(b, 8);
}

// Members are built in the order declared and destroyed in reverse, so storage exists before path
// and built and outlasts them.
class FormulaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The field order matters. Later and LaterNum stand below Calc, the field the formulas are
    // compiled for: a calc field below it is refused, while a number field below it is accepted.
    // The order also fixes the field ids that the hand-written codes contain.
    built = fixture::Build(path, {.fields = {{"Qty", kNumber}, {"Price", kNumber},
                                             {"DueDate", kDate}, {"InvoiceDate", kDate},
                                             {"T", kTime}, {"Name", kText}, {"Calc", kCalc},
                                             {"Later", kCalc}, {"LaterNum", kNumber}},
                                  .records = {{{"Name", "x"}}},
                                  .leaveOpen = true});
    calc = built.field["Calc"];
    record = kp::Record(built.records[0]);
  }
  void SetValues(const fixture::Values& values) {
    // Clears every field first, so that a value from an earlier case cannot turn an expected empty
    // result into a number. This removes the "x" in Name as well.
    for (const auto& [name, id] : built.field)
      if (hbExists(kDbHandle, record + id)) hbDelete(kDbHandle, record + id);
    // The texts go in raw, without normalizing, so that cases can hold values such as "abc" or
    // "13/45/90" and show how evaluation reads them.
    for (const auto& [name, v] : values) hbPut(kDbHandle, record + built.field.at(name), v);
  }
  // Compiles for Calc and evaluates over the record: the text stored, or <empty>.
  std::string Run(const std::string& formula, int rounding = kNoRounding) {
    // A compile failure comes back as text, so a table row that unexpectedly fails to compile
    // shows its message in the mismatch.
    CompiledFormula c = CompileFormula(kDbHandle, formula, calc, rounding);
    if (!c.ok) return "error: " + c.message;
    std::string out;
    return EvaluateFormula(kDbHandle, c.code, record, c.kind, out) ? out : kEmpty;
  }
  fixture::StorageScope storage;
  fixture::TempDbPath path{"formula"};
  fixture::Built built;
  std::string calc, record;
};

// The rows fix the rules of evaluation. Powers group from the left, so 2^3^2 is 8^2 = 64, and a
// leading minus binds looser than a power, so -2^2 is -4. If no field named has a value the result
// is empty, but once one has, the missing ones count as 0: Qty*Price with only Price set gives 0.
// Dates count in days and times in seconds, so T+60 moves 1:30 pm to 13:31:00.
TEST_F(FormulaTest, EdgeCaseTable) {
  struct Case {
    const char* formula;
    fixture::Values values;
    const char* stored;
    // Last and defaulted, so that only rows about rounding need to name it.
    int rounding = kNoRounding;
  };
  const std::vector<Case> cases = {
      {"2^3^2", {}, "64"},
      {"-2^2", {}, "-4"},
      // A minus where an operand is expected negates that operand.
      {"3*-2", {}, "-6"},
      {"2*-3+1", {}, "-5"},
      {"2^-1", {}, ".5"},
      {"-Qty", {{"Qty", "3"}}, "-3"},
      {"--5", {}, "5"},
      {"(2+3)*4", {}, "20"},
      {"1+2*3", {}, "7"},
      {"8/2/2", {}, "2"},
      {"8-2-2", {}, "4"},
      {" ( 1 + 2 ) * ( 3 + 4 ) ", {}, "21"},
      {"1/3", {}, ".33333333333333"},
      {"5", {}, "5"},
      {"10/0", {}, kEmpty},
      {"10/(Price-Price)", {{"Price", "5"}}, kEmpty},
      {"Qty*Price", {{"Price", "5"}}, "0"},
      {"Qty*Price", {}, kEmpty},
      {"Qty*Price", {{"Qty", "abc"}, {"Price", "5"}}, "0"},
      {"Qty*Price", {{"Qty", "$1,234.50"}, {"Price", "2"}}, "2469"},
      {"qty * PRICE", {{"Qty", "2"}, {"Price", "2.5"}}, "5"},
      {"DueDate-30", {}, kEmpty},
      {"DueDate-30", {{"Qty", "1"}}, kEmpty},
      {"DueDate-30", {{"DueDate", "13/45/90"}}, kEmpty},
      {"DueDate-InvoiceDate", {{"DueDate", "3/31/90"}, {"InvoiceDate", "3/01/90"}}, "30"},
      {"InvoiceDate+30", {{"InvoiceDate", "3/01/90"}}, "3/31/90"},
      {"InvoiceDate+Qty", {{"InvoiceDate", "12/31/1999"}, {"Qty", "1"}}, "1/01/2000"},
      {"'12/25/88'-'12/25/87'", {}, "366"},
      {"\"1/1/90\"+0", {}, "1/01/90"},
      {"'1/1/90", {}, "1/01/90"},
      {"T+60", {{"T", "1:30 pm"}}, "13:31:00"},
      {"T+60", {{"T", "11:30 am"}}, "11:31:00am"},
      {"T-T", {{"T", "13:30"}}, "0"},
      {"[1:00 pm]-[12:30 pm]", {}, "1800"},
      {"[nonsense]+0", {}, "23:59:58"},
      {"T+0", {{"T", "25:00"}}, "23:59:58"},
      {"10/3", {}, "3.33", 2},
      {"2/3", {}, ".67", 2},
      {"2/3", {}, "1", 0},
      {"10^400", {}, "?"},
      {"10^400", {}, "?", 2},
      {"LaterNum*2", {{"LaterNum", "4"}}, "8"},
  };
  for (const Case& c : cases) {
    SetValues(c.values);
    EXPECT_EQ(Run(c.formula, c.rounding), c.stored) << c.formula;
  }
}

TEST_F(FormulaTest, CompileErrorsAndWhereTheyAre) {
  const std::string generic = kFormulaErrorMessage;
  const std::string above = " is not a number, calc, date, or time field above this one.";
  // Nineteen times "1+(" is 57 characters and leaves nineteen values waiting, so the next 1, at
  // position 58, would be the twentieth on the stack. That is the value the compiler refuses.
  std::string nested;
  for (int i = 0; i < 19; ++i) nested += "1+(";
  nested += "1" + std::string(19, ')');
  // Grows to 251 characters, still within the 255 allowed for the text, so it is the code that
  // overflows. A constant takes 9 bytes and an operator 1: 25 terms need 249 bytes, and the 26th,
  // at character 51, would pass 255.
  std::string longSum = "1";
  while (longSum.size() < 250) longSum += "+1";
  struct Case {
    std::string formula;
    std::string message;
    int pos;
  };
  // Positions count from 1, and a formula that ends too early is reported one past its last
  // character: "2+" gives 3. An unknown name is reported at its start and cut to 25 characters in
  // the message.
  const std::vector<Case> cases = {
      {"", generic, 1},
      {"   ", generic, 1},
      {"*2", generic, 1},
      {"2+", generic, 3},
      {"2 3", generic, 3},
      {"2(3)", generic, 2},
      {"(2+3", generic, 5},
      {"2+3)", generic, 4},
      {"()", generic, 2},
      {"1..2", generic, 1},
      {".", generic, 1},
      {"'13/45/90'", generic, 1},
      {"[1:00", generic, 1},
      {":Qty", generic, 1},
      {"Qty:", "\"Qty\"" + above, 1},
      {"2*Nope", "\"Nope\"" + above, 3},
      {"Name+1", "\"Name\"" + above, 1},
      {"Later*2", "\"Later\"" + above, 1},
      {"Calc+1", "\"Calc\"" + above, 1},
      {"Link:Qty", "\"Link\"" + above, 1},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "\"ABCDEFGHIJKLMNOPQRSTUVWXY\"" + above, 1},
      {nested, generic, 58},
      {std::string(256, '1'), generic, 256},
  };
  for (const Case& c : cases) {
    CompiledFormula r = CompileFormula(kDbHandle, c.formula, calc);
    EXPECT_FALSE(r.ok) << c.formula;
    EXPECT_EQ(r.message, c.message) << c.formula;
    EXPECT_EQ(r.errorPos, c.pos) << c.formula;
  }
  // A long sum stops where the code passes 255 bytes.
  CompiledFormula r = CompileFormula(kDbHandle, longSum, calc);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, generic);
  EXPECT_GT(r.errorPos, 40);
  // Nesting right up to the limits compiles; 255 open parentheses do not
  // overflow anything.
  std::string deep = std::string(120, '(') + "1" + std::string(120, ')');
  EXPECT_TRUE(CompileFormula(kDbHandle, deep, calc).ok);
  r = CompileFormula(kDbHandle, std::string(255, '('), calc);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorPos, 256);
}

// Each expected code lists the operands before their operator. A field item is 07, a kind byte (02
// number, 03 date, 0A time) and the field id, and constants are 04 for numbers, 09 for dates and
// 0C for times. A leading minus has no item of its own: -2^2 compiles as 0, 2, 2, power, subtract.
TEST_F(FormulaTest, CompiledBytesByHand) {
  const std::string qty = built.field["Qty"], price = built.field["Price"];
  const std::string due = built.field["DueDate"], t = built.field["T"];
  // The codes below spell out field ids as bytes, so a change in how ids are handed out should
  // stop the test here and not show up as wrong codes.
  ASSERT_EQ(qty, "\x01\x01");
  ASSERT_EQ(price, "\x01\x02");
  struct Case {
    const char* formula;
    int rounding;
    std::string code;
    ValueKind kind;
  };
  // Addition is the zero byte, which would end a plain literal, hence the explicit lengths and the
  // one-character strings. The date constant 726468 counts days with 1 January of year 1 as day 1,
  // and 48600 is 13.5 hours in seconds.
  const std::vector<Case> cases = {
      {"Qty*Price", kNoRounding, std::string("\x07\x02\x01\x01\x07\x02\x01\x02\x02", 9),
       ValueKind::Number},
      {"2^3^2", kNoRounding, "\x04" + D(2) + "\x04" + D(3) + "\x0A\x04" + D(2) + "\x0A",
       ValueKind::Number},
      {"-2^2", kNoRounding,
       "\x04" + D(0) + "\x04" + D(2) + "\x04" + D(2) + "\x0A\x01", ValueKind::Number},
      {"(2+3)*4", kNoRounding,
       "\x04" + D(2) + "\x04" + D(3) + std::string(1, '\0') + "\x04" + D(4) + "\x02",
       ValueKind::Number},
      {"DueDate - 30", 2,
       std::string("\x0B\x02\x07\x03\x01\x03", 6) + "\x04" + D(30) + "\x01", ValueKind::Date},
      {"'1/1/90' - DueDate", kNoRounding,
       "\x09" + D(726468) + std::string("\x07\x03\x01\x03\x01", 5), ValueKind::Number},
      {"T + [1:30 pm]", kNoRounding,
       std::string("\x07\x0A\x01\x05", 4) + "\x0C" + D(48600) + std::string(1, '\0'),
       ValueKind::Time},
  };
  (void)due;
  (void)t;
  for (const Case& c : cases) {
    CompiledFormula r = CompileFormula(kDbHandle, c.formula, calc, c.rounding);
    ASSERT_TRUE(r.ok) << c.formula << ": " << r.message;
    EXPECT_EQ(r.code, c.code) << c.formula;
    EXPECT_EQ(r.kind, c.kind) << c.formula;
  }
}

TEST_F(FormulaTest, ItemsWithoutKindAndDamagedCodes) {
  SetValues({{"Qty", "6"}, {"Price", "7"}});
  const std::string qty = built.field["Qty"];
  std::string out;
  // Items 5 read the field as a number; the rounding prefix applies.
  std::string code = "\x0B\x01\x05" + qty + "\x04" + D(4) + "\x03";
  ASSERT_TRUE(EvaluateFormula(kDbHandle, code, record, ValueKind::Number, out));
  EXPECT_EQ(out, "1.5");
  // A lookup without the links module has no value: alone it gives no result,
  // with a field that has one it counts as 0.
  std::string lookup = "\x06\x02\x01\x09" + qty;
  EXPECT_FALSE(EvaluateFormula(kDbHandle, lookup, record, ValueKind::Number, out));
  ASSERT_TRUE(EvaluateFormula(kDbHandle, lookup + "\x05" + qty + "\x00"s, record,
                              ValueKind::Number, out));
  EXPECT_EQ(out, "6");
  std::string twenty;
  // Twenty constants of 9 bytes, then nineteen additions: balanced arithmetic that fails purely on
  // stack depth. Dropping the first constant and one addition leaves nineteen values, which still
  // evaluate.
  for (int i = 0; i < 20; ++i) twenty += "\x04" + D(1);
  for (int i = 0; i < 19; ++i) twenty += std::string(1, '\0');
  std::string nineteen = twenty.substr(9, 19 * 9) + std::string(18, '\0');
  ASSERT_TRUE(EvaluateFormula(kDbHandle, nineteen, record, ValueKind::Number, out));
  EXPECT_EQ(out, "19");
  const std::vector<std::string> damaged = {
      "",
      "\x0D",                                    // unknown item byte
      "\x04" + D(1).substr(0, 5),                // constant past the end
      "\x07\x02\x05\x01",                        // key past the end
      "\x07\x02\x00"s,                           // key of length 0
      "\x07\x07\x01\x01",                        // unknown kind byte
      "\x08\x02\x09\x01\x01\x01\x01",            // link path past the end
      "\x04" + D(1) + "\x0B\x02",                // rounding out of place
      "\x0B\x0C\x04" + D(1),                     // rounding of 12 digits
      "\x04" + D(1) + "\x00"s,                   // operator without two values
      "\x04" + D(1) + "\x04" + D(1),             // two values left
      twenty,                                    // a twentieth stacked value
  };
  // The length is printed to identify the row, as the codes are mostly unprintable bytes.
  for (const std::string& d : damaged)
    EXPECT_FALSE(EvaluateFormula(kDbHandle, d, record, ValueKind::Number, out)) << d.size();
  // Random bytes never crash and never give more than a value.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string junk(rng() % 40, '\0');
    // Keeping bytes below 16 makes most of them item bytes, kinds or short lengths, so the junk
    // gets further into the evaluator than full-range bytes would. The fixed seed repeats the same
    // strings on each run.
    for (char& c : junk) c = static_cast<char>(rng() % 16);
    if (EvaluateFormula(kDbHandle, junk, record, ValueKind::Date, out)) {
      
    }
      EXPECT_LE(out.size(), 255u);
    ValueKind k;
    std::string copy = junk;
    RefreshCodeKinds(kDbHandle, copy, k);
  }
}

// Rounding is a two-byte prefix, 0B and the digits. Setting it again replaces the prefix instead
// of adding a second one, and kNoRounding takes it off, giving back the original code.
TEST_F(FormulaTest, RoundingPrefixAndKinds) {
  CompiledFormula r = CompileFormula(kDbHandle, "10/3", calc);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(RoundingOf(r.code), kNoRounding);
  std::string two = WithRounding(r.code, 2);
  EXPECT_EQ(RoundingOf(two), 2);
  EXPECT_EQ(WithRounding(two, kNoRounding), r.code);
  EXPECT_EQ(WithRounding(two, 5).substr(2), r.code);
  EXPECT_EQ(TypeOfKind(ValueKind::Date), 8);
  EXPECT_EQ(TypeOfKind(ValueKind::Time), 11);
  EXPECT_EQ(TypeOfKind(ValueKind::Number), 7);
  using K = ValueKind;
  // Subtracting two dates or two times leaves a plain number. In the other mixes here a date wins
  // over a time, and a time over a number.
  EXPECT_EQ(KindOfOperation(K::Date, fitem::kSubtract, K::Date), K::Number);
  EXPECT_EQ(KindOfOperation(K::Date, fitem::kAdd, K::Date), K::Date);
  EXPECT_EQ(KindOfOperation(K::Time, fitem::kSubtract, K::Time), K::Number);
  EXPECT_EQ(KindOfOperation(K::Time, fitem::kMultiply, K::Date), K::Date);
  EXPECT_EQ(KindOfOperation(K::Number, fitem::kDivide, K::Time), K::Time);
  // The kinds of a code follow the types of the fields it names now.
  r = CompileFormula(kDbHandle, "LaterNum+1", calc);
  ASSERT_TRUE(r.ok);
  WriteFieldType(kDbHandle, built.field["LaterNum"], kDate);
  ValueKind k = K::Number;
  std::string code = r.code;
  // The code is rewritten in place: byte 1, the kind byte of the LaterNum item, goes from 2 to 3,
  // and date + 1 makes the whole result a date.
  ASSERT_TRUE(RefreshCodeKinds(kDbHandle, code, k));
  EXPECT_EQ(k, K::Date);
  EXPECT_EQ(code[1], 3);
}

// Names match as whole tokens, ignoring case and treating a dash like a space, so Qtys is left
// alone when Qty is renamed. With links set, the name before a colon is replaced; without it,
// names standing alone are. Quoted and bracketed text stays as it is.
TEST(FormulaText, RenameAndTokens) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    bool links;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"Qty*Price", "qty", "Quantity", false, "Quantity*Price"},
      {"qty * price + QTY", "Qty", "Amount 2", false, "Amount 2 * price + Amount 2"},
      {"Qty-Qtys", "Qty", "N", false, "N-Qtys"},
      {"Last name + 1", "LAST-NAME", "Surname", false, "Surname + 1"},
      {"Orders:Qty + Qty", "Qty", "N", false, "Orders:Qty + N"},
      {"Qty:Qty + Qty", "Qty", "N", true, "N:Qty + Qty"},
      {"'Qty' + [Qty]", "Qty", "N", false, "'Qty' + [Qty]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenameInFormulaText(c.text, c.from, c.to, c.links), c.out) << c.text;
  // A replacement that would pass 255 characters is skipped.
  std::string text = std::string(250, '1') + "+A";
  EXPECT_EQ(RenameInFormulaText(text, "A", "ABCDEFGH"), text);
  std::vector<FormulaToken> t = TokenizeFormula("Last name  *(2.5)");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].text, "Last name");
  // The end is the offset just past the name, before the two spaces that follow it.
  EXPECT_EQ(t[0].end, 9u);
  EXPECT_EQ(t[3].text, "2.5");
}

// The number of a value text is the number of its normalized text, for
// texts already normal and for every kind that normalizing changes.
TEST(FormulaText, NumberValueIsTheNormalizedTextsNumber) {
  // The long entries sit around the 255-character limit, at 255 and 256, and the signed zeros
  // check that a minus survives.
  const std::vector<std::string> texts = {
      "0", "7", "-7", "1234.50", "-0", "-0.5", "0.5", "007", "12.", ".5", "-.5", "1.0",
      "$1,234.50", "1e3", "abc", "", "-", ".", "--3", "3-", "1.2.3", "00", "0.", "9" + std::string(300, '9'),
      "-" + std::string(254, '1'), std::string(255, '1'), std::string(256, '1'), " 42", "4 2"};
  std::mt19937 rng(5);
  std::vector<std::string> all = texts;
  const char alphabet[] = "0123456789.-$,x ";
  for (int i = 0; i < 2000; ++i) {
    std::string t(rng() % 8, ' ');
    // The size less one keeps the literal's terminating zero out of the choice.
    for (char& c : t) c = alphabet[rng() % (sizeof alphabet - 1)];
    all.push_back(t);
  }
  for (const std::string& t : all) {
    double want = 0, got = 0;
    const bool wantOk = TextToReal(NormalizeNumber(t), want);
    ASSERT_EQ(NumberValue(t, got), wantOk) << t;
    // When both sides reject the text there is no number to compare.
    if (!wantOk) continue;
    // The sign needs its own check because -0 and 0 compare equal.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << t;
    EXPECT_EQ(got, want) << t;
  }
}

}  // namespace
