// Randomized checks of the calculation module against a plain model: random
// formulas over random fields are compiled and evaluated on random records
// and compared with a recursive evaluator written from the grammar; random
// value changes through OnValueChanged leave every calculation equal to a
// full recompute; RecalculateField keeps the index equal to a rebuild; the
// formula-users index equals the closure of the model; the file checks sound.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixture/database.h"
#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "dictionary/formula.h"
#include "values/num.h"
#include "dictionary/recalc.h"
#include "storage/dbam.h"
#include "storage/reccheck.h"

namespace {

// The numbers are those of the field types used for entry fields, and the test compares them
// directly with the kinds of the compiler, so they must not be renumbered.
enum Kind { kNum = 2, kDat = 3, kTim = 10 };

// A date outranks a time and a time outranks a number, whatever the operator. The exception is the
// difference of two dates or two times, which is a plain number: Due - Due counts days, while Due
// - 3 is a date again.
Kind OpKind(Kind a, char op, Kind b) {
  if (a == kDat || b == kDat) return a == kDat && b == kDat && op == '-' ? kNum : kDat;
  if (a == kTim || b == kTim) return a == kTim && b == kTim && op == '-' ? kNum : kTim;
  return kNum;
}

// Dates are held as day numbers and times as seconds, so one double serves all arithmetic and the
// kind decides how the result is written.
struct Val {
  double v = 0;
  Kind kind = kNum;
};

// The reference: a recursive-descent evaluator of the grammar
//   expr  := term (("+" | "-") term)*
//   term  := neg (("*" | "/") neg)*
//   neg   := "-" neg | power
//   power := primary ("^" (primary | "-" power))*
//   primary := number | 'date' | [time] | name | "(" expr ")"
// over a record given as texts by field name. nullopt: the formula does not
// parse; result "<none>": no result.
class Reference {
 public:
  // The formula text is copied, but the record is only referred to and must outlive the object.
  Reference(const std::string& text, const std::map<std::string, std::pair<Kind, std::string>>& rec)
      : s_(text), rec_(rec) {}

  // An object is good for one run, since the position and the flags are not reset. The kind is set
  // only if the text parses.
  std::optional<std::string> Run(Kind& kind) {
    Val v;
    if (!Expr(v)) return std::nullopt;
    Skip();
    // Text left over after a full expression, as in "1 2", makes the formula invalid.
    if (p_ != s_.size()) return std::nullopt;
    kind = v.kind;
    // An empty field counts as zero as long as another named field has a value: Alpha + Beta with
    // 5 and nothing gives 5, with both empty no result. A formula without names always passes this
    // last test. A division by zero or a missing date anywhere voids the whole result.
    if (divZero_ || badDate_ || (refs_ && !values_)) return std::string("<none>");
    // Fractions are cut toward zero, so a date plus 2.5 lands two days later.
    if (v.kind == kDat) return DayNumberToDate(static_cast<int32_t>(std::trunc(v.v)));
    if (v.kind == kTim) return SecondsToTime(static_cast<int32_t>(std::trunc(v.v)));
    return RealToText(v.v, 255);
  }

 private:
  void Skip() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  // Blanks are skipped even if the answer is no, but the character itself is not consumed. After a
  // yes, the position is exactly on it, which the operator loops rely on.
  bool Peek(char c) {
    Skip();
    return p_ < s_.size() && s_[p_] == c;
  }
  static Val Apply(const Val& a, char op, const Val& b, bool& divZero) {
    Val r;
    r.kind = OpKind(a.kind, op, b.kind);
    switch (op) {
      case '+': r.v = a.v + b.v; break;
      case '-': r.v = a.v - b.v; break;
      case '*': r.v = a.v * b.v; break;
      case '/':
        // The flag is enough, as Run discards the value in the end. Parsing goes on, so a syntax
        // error further right is still found.
        if (b.v == 0) divZero = true;
        else r.v = a.v / b.v;
        break;
      default: r.v = std::pow(a.v, b.v); break;
    }
    return r;
  }
  bool Expr(Val& out) {
    if (!Term(out)) return false;
    // The loop folds from the left, so 10 - 3 - 2 is 5 and not 9.
    while (Peek('+') || Peek('-')) {
      char op = s_[p_++];
      Val b;
      if (!Term(b)) return false;
      out = Apply(out, op, b, divZero_);
    }
    return true;
  }
  bool Term(Val& out) {
    if (!Neg(out)) return false;
    while (Peek('*') || Peek('/')) {
      char op = s_[p_++];
      Val b;
      if (!Neg(b)) return false;
      out = Apply(out, op, b, divZero_);
    }
    return true;
  }
  // The minus binds weaker than the power: -2^2 is 0 - 4 = -4. It is worked out as zero minus the
  // operand, so the kind rules apply and a negated date stays a date.
  bool Neg(Val& out) {
    if (Peek('-')) {
      ++p_;
      Val x;
      if (!Neg(x)) return false;
      out = Apply(Val{0, kNum}, '-', x, divZero_);
      return true;
    }
    return Power(out);
  }
  // Powers also fold from the left: 2^3^2 is 8^2 = 64.
  bool Power(Val& out) {
    if (!Primary(out)) return false;
    while (Peek('^')) {
      ++p_;
      Val b;
      // A minus after "^" takes the whole power that follows as its operand: 2^-2^2 is 2^-4 =
      // 0.0625.
      if (Peek('-')) {
        ++p_;
        Val x;
        if (!Power(x)) return false;
        b = Apply(Val{0, kNum}, '-', x, divZero_);
      } else if (!Primary(b)) {
        return false;
      }
      out = Apply(out, '^', b, divZero_);
    }
    return true;
  }
  bool Primary(Val& out) {
    Skip();
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '(') {
      ++p_;
      if (!Expr(out) || !Peek(')')) return false;
      ++p_;
      return true;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      size_t b = p_;
      while (p_ < s_.size() && ((s_[p_] >= '0' && s_[p_] <= '9') || s_[p_] == '.')) ++p_;
      // The scan accepts any run of digits and points. The generator writes only whole numbers,
      // 2.5 and .5, which stod reads completely.
      out = {std::stod(s_.substr(b, p_ - b)), kNum};
      return true;
    }
    if (c == '\'') {
      // The closing quote is taken for granted, as the generator writes only complete literals.
      size_t e = s_.find('\'', p_ + 1);
      out = {static_cast<double>(DateToDayNumber(s_.substr(p_ + 1, e - p_ - 1))), kDat};
      p_ = e + 1;
      // Day number 0 stands for no date, so a bad date literal makes the formula invalid, whereas
      // a bad date in a field only voids the result.
      return out.v != 0;
    }
    if (c == '[') {
      size_t e = s_.find(']', p_ + 1);
      out = {static_cast<double>(TimeToSeconds(s_.substr(p_ + 1, e - p_ - 1))), kTim};
      p_ = e + 1;
      return true;
    }
    // Names consist of letters and digits. The cast is needed because isalnum is undefined for
    // negative char values.
    size_t b = p_;
    while (p_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[p_]))) ++p_;
    if (b == p_) return false;
    auto it = rec_.find(s_.substr(b, p_ - b));
    // An unknown name is a syntax error. The caller fills the record only with fields made so far,
    // which rules out references to later fields.
    if (it == rec_.end()) return false;
    refs_ = true;
    const auto& [kind, text] = it->second;
    out = {0, kind};
    if (!text.empty()) {
      if (kind == kDat) {
        out.v = DateToDayNumber(text);
        values_ = true;
      } else if (kind == kTim) {
        out.v = TimeToSeconds(text);
        values_ = true;
      } else {
        double v = 0;
        // A text that is no number, such as "abc", is treated like an empty field: it counts as
        // zero and does not set values_.
        if (TextToReal(NormalizeNumber(text), v)) {
          out.v = v;
          values_ = true;
        }
      }
    }
    // This catches both an empty date field and an unreadable one, since each leaves day number 0.
    // Numbers and times have no such test.
    if (kind == kDat && out.v == 0) badDate_ = true;
    return true;
  }

  std::string s_;
  size_t p_ = 0;
  const std::map<std::string, std::pair<Kind, std::string>>& rec_;
  bool refs_ = false, values_ = false, divZero_ = false, badDate_ = false;
};

// This is what the test knows of a field without asking the database; only the id comes from
// there. The first three members are filled by position for entry fields.
struct FieldModel {
  std::string name, id;
  Kind kind = kNum;
  bool calc = false;
  std::string formula;
  std::set<std::string> names;  // fields named directly
};

class RandomFormulas : public ::testing::Test {
 protected:
  std::mt19937 rng{20261224};
  // Gives 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return static_cast<int>(rng() % n); }

  // One value in eight is empty and one in eight is unreadable for its kind, so that missing and
  // bad inputs meet every formula.
  std::string RandomValue(Kind k) {
    switch (Pick(8)) {
      case 0: return "";
      case 1: return k == kNum ? "abc" : k == kDat ? "13/45/90" : "25:99";
      default: break;
    }
    // Days stop at 28 so that every month has them. Years run from 50 to 109, so some have three
    // digits.
    if (k == kDat) return std::to_string(1 + Pick(12)) + "/" + std::to_string(1 + Pick(28)) + "/" +
                          std::to_string(50 + Pick(60));
    // Hours 13 to 22 need no am or pm, and minutes from 10 up need no leading zero.
    if (k == kTim) return std::to_string(13 + Pick(10)) + ":" + std::to_string(10 + Pick(50));
    static const char* nums[] = {"0", "1", "2.5", "-3", "$1,234.50", "100", ".25", "7"};
    return nums[Pick(8)];
  }

  // A random operand text over the fields before `upto`.
  std::string Operand(const std::vector<FieldModel>& fields, size_t upto, int depth,
                      std::set<std::string>& named) {
    // At depth 0 only the leaves 0 to 4 can be drawn, which ends the recursion. Deeper draws add a
    // minus or a pair of operands.
    int r = Pick(depth <= 0 ? 5 : 8);
    if (r == 0) return std::to_string(Pick(20));
    if (r == 1) return Pick(2) ? "2.5" : ".5";
    if (r == 2 && Pick(4) == 0) return Pick(2) ? "'3/04/90'" : "[1:30 pm]";
    // Three in four draws of 2 also land here, because a date or time literal is written only in
    // the fourth. The list of fields must not be empty.
    if (r <= 4) {
      const FieldModel& f = fields[Pick(static_cast<int>(upto))];
      named.insert(f.name);
      return f.name;
    }
    if (r == 5) return "-" + Operand(fields, upto, depth - 1, named);
    static const char ops[] = "+-*/^";
    // The power is drawn once in 20 times, 1/4 times 1/5, as repeated powers soon leave the range
    // of a double.
    char op = ops[Pick(Pick(4) == 0 ? 5 : 4)];
    std::string a = Operand(fields, upto, depth - 1, named);
    std::string b = Operand(fields, upto, depth - 1, named);
    std::string e = a + (Pick(2) ? " " : "") + op + (Pick(2) ? " " : "") + b;
    // Half of the pairs stay without parentheses, so that precedence decides: 2+3 put before *4
    // reads as 2+12.
    return Pick(2) ? "(" + e + ")" : e;
  }
};

TEST_F(RandomFormulas, AgreeWithTheGrammarAndStayCurrent) {
  fixture::StorageScope storage;
  fixture::TempDbPath path{"formrand"};
  fixture::Build(path, {.fields = {}, .leaveOpen = true});
  const Handle db = kDbHandle;

  std::vector<FieldModel> fields;
  auto entry = [&](const std::string& name, Kind k) {
    int type = k == kNum ? 2 : k == kDat ? 3 : 10;
    // The order of this list is the order of creation, and the model later depends on it to find
    // inputs before the calculations that use them.
    fields.push_back({name, CreateField(db, name, type), k});
  };
  entry("Alpha", kNum);
  entry("Beta", kNum);
  entry("Gamma", kNum);
  entry("Due", kDat);
  entry("Start", kTim);
  // Twelve calculations, each over the fields made before it; a few entry
  // fields in between (later entry fields may be named too, later ones only
  // by calculations made after them here).
  int made = 0;
  while (made < 12) {
    // The size of the list in the name keeps it unique.
    if (Pick(4) == 0) entry("Extra" + std::to_string(fields.size()), kNum);
    FieldModel m;
    m.name = "Calc" + std::to_string(made);
    m.calc = true;
    // The field is created first because the compiler takes its id. It joins the list only after
    // its formula is accepted, so a formula cannot name its own field.
    m.id = CreateField(db, m.name, 4);
    for (int tries = 0; tries < 50; ++tries) {
      std::set<std::string> named;
      std::string text = Operand(fields, fields.size(), 3, named);
      CompiledFormula c = CompileFormula(db, text, m.id);
      // The model parses the same text; both agree on whether it is valid.
      std::map<std::string, std::pair<Kind, std::string>> empty;
      for (const FieldModel& f : fields) empty[f.name] = {f.kind, ""};
      Kind k = kNum;
      std::optional<std::string> ref = Reference(text, empty).Run(k);
      ASSERT_EQ(c.ok, ref.has_value()) << text << ": " << c.message;
      if (!c.ok) continue;
      ASSERT_EQ(static_cast<int>(c.kind), static_cast<int>(k)) << text;
      // The formula is stored by hand: compiled code, source text and the type that follows from
      // its kind.
      hbPut(db, kp::FieldAttr(m.id, kAttrCompiled), c.code);
      hbPut(db, kp::FieldAttr(m.id, kAttrFormula), text);
      WriteFieldType(db, m.id, TypeOfKind(c.kind));
      m.kind = static_cast<Kind>(c.kind);
      m.formula = text;
      m.names = named;
      break;
    }
    ASSERT_FALSE(m.formula.empty());
    fields.push_back(m);
    ++made;
  }
  // The formulas were written past the users index, so it has to be built before anything asks for
  // the users of a field.
  RebuildFormulaUsers(db);

  // Users in the model: direct, then closed.
  std::map<std::string, std::set<std::string>> users;
  // The direction is turned round: each calculation lists the fields it names, and the map lists
  // for each field the calculations that name it.
  for (const FieldModel& f : fields)
    if (f.calc)
      for (const std::string& n : f.names)
        for (const FieldModel& g : fields)
          if (g.name == n) users[g.id].insert(f.id);
  // Repeats until a round adds nothing. If Calc0 names Alpha and Calc1 names Calc0, then Alpha
  // gains Calc1. The inner loop walks a copy because the set grows meanwhile; new map entries do
  // not disturb the iteration.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [f, us] : users)
      for (const std::string& u : std::set<std::string>(us))
        for (const std::string& w : users[u]) grew |= us.insert(w).second;
  }
  for (const FieldModel& f : fields) {
    std::vector<std::string> got = FormulaUsersOfField(db, f.id);
    std::set<std::string> expect = users[f.id];
    // Comparing as sets leaves the order of the returned users open.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expect) << f.name;
  }

  // Records: entry values at random, calculations from the model.
  auto modelRecord = [&](std::map<std::string, std::string>& values) {
    // One pass is enough, because a formula names only fields that stand before it and their
    // values are already in the record.
    std::map<std::string, std::pair<Kind, std::string>> rec;
    for (const FieldModel& f : fields) {
      if (f.calc) {
        Kind k;
        // The result can be taken without a test because each stored formula has parsed before.
        std::string r = *Reference(f.formula, rec).Run(k);
        values[f.name] = r == "<none>" ? "" : r;
      }
      rec[f.name] = {f.kind, values[f.name]};
    }
  };
  std::vector<std::string> ids;
  std::vector<std::map<std::string, std::string>> model;
  for (int i = 0; i < 60; ++i) {
    std::string rid;
    dbNextId(db, 10, rid);
    hbPutEmpty(db, Afresh(kp::Record(rid)));
    std::map<std::string, std::string> values;
    for (const FieldModel& f : fields)
      if (!f.calc) {
        // An empty value is not stored at all; reading a missing one gives the empty text again.
        values[f.name] = RandomValue(f.kind);
        if (!values[f.name].empty()) hbPut(db, kp::Record(rid) + f.id, values[f.name]);
      }
    // The calculations must be stored before the record is indexed, or the index would lack their
    // values.
    ComputeCalculations(db, kp::Record(rid));
    IndexRecord(db, rid);
    modelRecord(values);
    ids.push_back(rid);
    model.push_back(values);
  }
  fixture::SetRecordCount(db, uint32_t(ids.size()));  // as the record screens keep it
  auto stored = [&](const std::string& rid, const FieldModel& f) {
    std::string t;
    return ReadRecordValue(db, kp::Record(rid), f.id, t) ? t : std::string();
  };
  auto compareAll = [&](const char* when) {
    // The texts must match exactly, not just the numbers. A failed ASSERT leaves only this lambda,
    // and the test goes on.
    for (size_t r = 0; r < ids.size(); ++r)
      for (const FieldModel& f : fields)
        ASSERT_EQ(stored(ids[r], f), model[r][f.name])
            << when << ": record " << r << " " << f.name << " = " << f.formula;
  };
  compareAll("after ComputeCalculations");

  // Random changes of entry fields through OnValueChanged.
  for (int step = 0; step < 400; ++step) {
    size_t r = Pick(static_cast<int>(ids.size()));
    const FieldModel* f = nullptr;
    while (!f || f->calc) f = &fields[Pick(static_cast<int>(fields.size()))];
    std::string v = RandomValue(f->kind);
    const std::string path = kp::Record(ids[r]);
    // Posting re-indexes the record; here it is taken out and put back.
    UnindexRecord(db, ids[r]);
    // Clearing a field removes its key, in line with how the records were built.
    if (v.empty()) {
      if (hbExists(db, path + f->id)) hbDelete(db, path + f->id);
    } else {
      hbPut(db, path + f->id, v);
    }
    std::set<std::string> touched;
    CalcChangeHooks hooks;
    hooks.beforeChange = [&](std::string_view id) { touched.insert(std::string(id)); };
    // The new entry value must already be stored, because the calculations are worked out from the
    // record.
    OnValueChanged(db, path, f->id, &hooks);
    IndexRecord(db, ids[r]);
    // Only users of the changed field may be reported. That none was forgotten shows in the
    // comparison of all values after the loop.
    for (const std::string& t : touched) EXPECT_TRUE(users[f->id].count(t)) << f->name;
    model[r][f->name] = v;
    // The model recomputes the whole record each time, so it cannot share a mistake about which
    // calculations depend on the field.
    modelRecord(model[r]);
  }
  compareAll("after OnValueChanged");
  // A full recompute changes nothing.
  int writes = 0;
  CalcChangeHooks count;
  count.beforeChange = [&](std::string_view) { ++writes; };
  for (const std::string& rid : ids) ComputeCalculations(db, kp::Record(rid), &count);
  EXPECT_EQ(writes, 0);

  // RecalculateField on the first calculation: values stay, and the index of
  // it and its users equals a rebuild from the values.
  const FieldModel* first = nullptr;
  for (const FieldModel& f : fields)
    if (f.calc && !first) first = &f;
  EXPECT_TRUE(RecalculateField(db, first->id));
  compareAll("after RecalculateField");
  for (const FieldModel& f : fields) {
    // Fields that do not depend on the first calculation are left out, as recalculating it does
    // not concern their index.
    if (f.id != first->id && !users[first->id].count(f.id)) continue;
    std::set<std::pair<std::string, std::string>> index, scratch;
    std::string token, rid;
    GroupHandle g;
    // The index has two levels: the value tokens of the field, and under each token the ids of the
    // records that hold it.
    fpOpenGroup(db, kp::FieldIndex(f.id), g.id());
    while (hbNextKey(g, 255, token)) {
      GroupHandle t;
      fpOpenGroup(db, kp::FieldIndex(f.id) + token, t.id());
      while (hbNextKey(t, 255, rid)) index.insert({token.substr(1), rid});
    }
    // Calculated numbers, dates and times have type numbers of their own, 7, 8 and 11, beside 2, 3
    // and 10 for entry fields.
    int type = f.kind == kNum ? 7 : f.kind == kDat ? 8 : 11;
    for (size_t r = 0; r < ids.size(); ++r)
      if (!model[r][f.name].empty())
        for (const std::string& tk : ValueTokens(type, model[r][f.name])) scratch.insert({tk, ids[r]});
    EXPECT_EQ(index, scratch) << f.name;
  }
  // The database is closed first, because the check opens the file by its path.
  hbClose(db);
  std::vector<std::string> problems = CheckDatabaseFile(path);
  // The message is evaluated only on failure, so front() is not reached with an empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
