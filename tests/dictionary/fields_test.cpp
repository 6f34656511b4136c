// The field dictionary and the work under the Define screen on real files:
// name comparison, the type sets, damaged field table entries, and retyping
// and deleting fields of files that hold records, with the indexes compared
// against a rebuild from scratch and the file checked afterwards.
#include "dictionary/fields.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dictionary/defsubs.h"
#include "dictionary/fields.h"
#include "fixture/database.h"
#include "storage/reccheck.h"
#include "values/num.h"

using namespace std::string_literals;

namespace {

using namespace fixture::types;

using TokenSet = std::set<std::pair<std::string, std::string>>;  // (token, record ID)

// Members (keys) of the group at path, in order; empty when there is none.
std::vector<std::string> Members(const std::string& path) {
  std::vector<std::string> keys;
  std::string v;
  uint8_t kind = kKindValue;
  // An absent path and one that holds a plain value both give an empty list, so callers may ask
  // about an index or record that could be gone.
  if (!hbGet(kDbHandle, path, 255, v, &kind) || kind != kKindGroup) return keys;
  GroupHandle g;
  fpOpenGroup(kDbHandle, path, g.id());
  std::string k;
  while (hbNextKey(g, 255, k)) keys.push_back(k);
  return keys;
}

// The value text of a field in a record-like group ("" when absent).
std::string ValueOf(const std::string& group, const std::string& fid) {
  std::string v;
  uint8_t kind = kKindValue;
  // The marker keeps an absent field apart from one stored with an empty value, which "" could not
  // do.
  if (!hbGet(kDbHandle, group + fid, 255, v, &kind)) return "<none>";
  return ValueText(kDbHandle, v, kind);
}

// Walks two levels: the tokens under the field's index, then the record IDs under each token. The
// first byte of a token key is cut off so that the rest can be compared with what ValueTokens
// returns. An absent index gives the empty set.
TokenSet IndexNow(const std::string& fid) {
  TokenSet s;
  for (const std::string& token : Members(kp::FieldIndex(fid)))
    for (const std::string& rid : Members(kp::FieldIndex(fid) + token))
      s.insert({token.substr(1), rid});
  return s;
}

// What a rebuild from scratch gives: the tokens of every record's value.
TokenSet IndexFromScratch(const std::string& fid, int type) {
  // Reads the record values and not the index, so it can serve as the reference for IndexNow. The
  // caller passes the type because the tokens depend on it. A token that occurs twice in one value
  // counts once, since the result is a set.
  TokenSet s;
  for (const std::string& rid : Members(kp::Top(kp::kRecords))) {
    std::string text = ValueOf(kp::Record(rid), fid);
    if (text == "<none>") continue;
    for (const std::string& t : ValueTokens(type, text)) s.insert({t, rid});
  }
  return s;
}

// The layouts' side of the field operations, as calls: each is kept as
// "what field-id name-or-type".
class RecordedUpkeep : public LayoutUpkeep {
 public:
  // Field operations report to whichever object is registered, so this one registers itself here
  // and unregisters when destroyed, before the pointer to it goes stale. Create it after any setup
  // whose calls should not be recorded.
  RecordedUpkeep() { SetLayoutUpkeep(this); }
  ~RecordedUpkeep() override { SetLayoutUpkeep(nullptr); }
  void PlaceNewFields(Handle, const std::vector<std::string>& ids) override {
    for (const std::string& id : ids) calls.push_back("place " + id);
  }
  void FieldRenamed(Handle, std::string_view id, std::string_view, std::string_view name) override {
    calls.push_back("rename " + std::string(id) + " " + std::string(name));
  }
  void FieldDeleted(Handle, std::string_view id, std::string_view name) override {
    calls.push_back("delete " + std::string(id) + " " + std::string(name));
  }
  void FieldRetyped(Handle, std::string_view id, int type) override {
    calls.push_back("retype " + std::string(id) + " " + std::to_string(type));
  }
  std::vector<std::string> calls;
};

void ExpectSoundFile(const std::string& path) {
  // The checker takes a path, so the database is closed first and opened again afterwards for the
  // test to go on. A failing ASSERT leaves this helper, not the test that called it.
  hbClose(kDbHandle);
  std::vector<std::string> problems = CheckDatabaseFile(path);
  // front() is evaluated only when the expectation fails, and then the list has at least one
  // entry.
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(fixture::Reopen(path));
}

// A run of separators such as blanks, hyphens, commas or periods counts as one blank, and those at
// the ends vanish; a name without the separator stays different, as "Lastname" shows. Case is
// folded beyond ASCII, so 0x81 equals 0x9A, but 0x83 is not reduced to a plain A. The literals are
// split because a hex escape would otherwise swallow the letters after it, such as the b and e of
// "ber".
TEST(FieldNames, NormalizeAndCompare) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Last name", "LAST-NAME", true},   {"last--name", "Last name", true},
      {"Lastname", "Last name", false},   {"Amount", "amount", true},
      {"Amount 2", "Amount-2", true},     {"  Amount.", "amount", true},
      {"\x81" "ber", "\x81" "BER", true}, {"\x81" "ber", "\x9A" "ber", true},
      {"\x83" "me", "A" "me", false},  {"\x83" "me", "\x83" "ME", true},
      {"A\xE1" "b", "a\xE1" "B", true},   {"A\x7F" "b", "A b", false},
      {"A\xA8" "b", "A b", false},        {"A\xA9" "b", "A b", true},
      {"A\xE0" "b", "A-b", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(NormalizeName("--Last,,  name--"), "LAST NAME");
  EXPECT_EQ(NormalizeName("---"), "");
}

TEST(FieldTypes, SetsAndMenu) {
  // code: entry, calculation, computed, operand, countable, totalable, stores
  const char* rows[] = {"0000000", "1000101", "1001111", "1001101", "0111111", "0010000",
                        "0110101", "0111111", "0111101", "0110001", "1001101", "0111101",
                        "0000000"};
  // Codes 0 and 12 must belong to no set. Collecting the seven answers in one string lets a
  // failure show the whole row; code 5, for instance, is computed and nothing else.
  for (int code = 0; code <= 12; ++code) {
    std::string got;
    for (bool b : {IsEntryType(code), IsCalculationType(code), IsComputedType(code),
                   IsFormulaOperandType(code), IsCountableType(code), IsTotalableType(code),
                   StoresValues(code)})
      got += b ? '1' : '0';
    EXPECT_EQ(got, rows[code]) << "type " << code;
  }
  EXPECT_EQ(TypeOfMenuItem(6), kTime);
  EXPECT_EQ(TypeOfMenuItem(7), 0);
  EXPECT_EQ(MenuItemOfType(kTime), 6);
  EXPECT_EQ(SummaryLabel(2), "Average of ");
}

TEST(FieldDictionary, NameChecksAndCreation) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto db = fixture::Build(path, {.fields = {{"amount", kNumber}, {"Amount-2", kNumber}},
                                  .leaveOpen = true});
  struct Case {
    std::string name;
    NameCheck want;
  } cases[] = {
      {"Amount", NameCheck::Taken},           {"Amount 2", NameCheck::Taken},
      {"", NameCheck::Blank},                 {"   ", NameCheck::Blank},
      {"-- --", NameCheck::Blank},            {"ABCDEFGHIJKLMNOPQRS", NameCheck::Ok},
      {"ABCDEFGHIJKLMNOPQRST", NameCheck::TooLong}, {"Amount 3", NameCheck::Ok},
      {"\x80\xA7\xE1\x7F", NameCheck::Ok},
  };
  // "Amount 2" is taken because it normalizes to the same name as "Amount-2". Nineteen characters
  // are accepted and twenty are not.
  for (const Case& c : cases) EXPECT_EQ(CheckFieldName(kDbHandle, c.name), c.want) << c.name;
  // A rename may keep the field's own name, in another spelling too.
  EXPECT_EQ(CheckFieldName(kDbHandle, "AMOUNT", db.field["amount"]), NameCheck::Ok);

  std::string id = CreateField(kDbHandle, "Due date  ", kDate);
  FieldInfo f;
  ASSERT_TRUE(ReadField(kDbHandle, id, f));
  EXPECT_EQ(f.name, "Due date");
  EXPECT_EQ(f.type, kDate);
  EXPECT_EQ(LastFieldKey(kDbHandle), id);
  EXPECT_TRUE(hbExists(kDbHandle, kp::FieldIndex(id)));
  // Keys come from the counter in creation order; a summary has no index.
  std::string sum = CreateField(kDbHandle, "Total", kSummary);
  // The first byte is left out of the comparison. std::string compares the rest as unsigned bytes,
  // so the order also holds for counter bytes above 0x7F.
  EXPECT_LT(id.substr(1), sum.substr(1));
  EXPECT_FALSE(hbExists(kDbHandle, kp::FieldIndex(sum)));
  EXPECT_EQ(FieldNameOf(kDbHandle, id), "Due date");
  EXPECT_EQ(FieldNameOf(kDbHandle, "\x01\x7E"s), "<a missing field>");
  EXPECT_EQ(FieldNameOf(Comp(uint8_t{1}), id), "<a missing field>");  // no link module
  ExpectSoundFile(path);
}

TEST(FieldDictionary, DamagedEntriesAreListedAndCanBeDeleted) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto db = fixture::Build(path, {.fields = {{"Name", kText}, {"Qty", kNumber}, {"Odd", kText}},
                                  .records = {{{"Name", "Ann"}, {"Qty", "4"}, {"Odd", "x"}}},
                                  .leaveOpen = true});
  // Each field is damaged in its own way, straight in storage: no name, no type, and a type byte
  // of 200, which is no known code. ListFields has to return them all the same, since the deletion
  // below works from the IDs it gives.
  hbDelete(kDbHandle, kp::FieldAttr(db.field["Name"], kAttrName));
  hbDelete(kDbHandle, kp::FieldAttr(db.field["Qty"], kAttrType));
  hbPut(kDbHandle, kp::FieldAttr(db.field["Odd"], kAttrType), "\xC8"s);
  std::vector<FieldInfo> all = ListFields(kDbHandle);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_FALSE(all[0].hasName);
  EXPECT_FALSE(all[1].hasType);
  EXPECT_FALSE(all[2].Complete());
  EXPECT_EQ(FieldNameOf(kDbHandle, db.field["Name"]), "<a missing field>");
  // A nameless entry takes no name away from a new field.
  EXPECT_EQ(CheckFieldName(kDbHandle, ""), NameCheck::Blank);
  EXPECT_EQ(CheckFieldName(kDbHandle, "Name"), NameCheck::Ok);
  for (const FieldInfo& f : all) DeleteField(kDbHandle, f.id);
  EXPECT_FALSE(HasFields(kDbHandle));
  // Deletion has to find and remove the stored values even when the entry lacks a name or a usable
  // type.
  EXPECT_TRUE(Members(kp::Record(db.records[0])).empty());
  ExpectSoundFile(path);
}

TEST(Retype, NumberToDateKeepsExactlyTheValidDates) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  const std::vector<std::string> values = {"3/4/90", "12/25/1988", "2/30/90", "17",
                                           "1/1/3001", " ", "12-25-88", "4/31/90"};
  fixture::Recipe recipe{.fields = {{"When", kNumber}, {"Note", kText}}, .leaveOpen = true};
  for (const std::string& v : values) recipe.records.push_back({{"When", v}, {"Note", "n " + v}});
  auto db = fixture::Build(path, recipe);
  const std::string when = db.field["When"];
  // The same value in a stored Find request and in the preset record.
  hbPutEmpty(kDbHandle, Afresh(kp::Request(Comp(uint8_t{1}))));
  hbPut(kDbHandle, kp::Request(Comp(uint8_t{1})) + when, "2/30/90");
  // The preset record sits two levels down, so both groups are created, parent first, before the
  // value is put.
  hbPutEmpty(kDbHandle, Afresh(Comp(kp::kPreset)));
  hbPutEmpty(kDbHandle, Afresh(kp::PresetRecord()));
  hbPut(kDbHandle, kp::PresetRecord() + when, "3/4/90");

  RetypeField(kDbHandle, when, kDate, true);
  for (size_t i = 0; i < values.size(); ++i) {
    // Blank values are ruled out apart from IsValidDate, so the expectation does not rest on what
    // that function says about blanks.
    bool valid = !TrimName(values[i]).empty() && IsValidDate(values[i], false);
    EXPECT_EQ(ValueOf(kp::Record(db.records[i]), when), valid ? values[i] : "<none>") << values[i];
  }
  EXPECT_EQ(ValueOf(kp::Request(Comp(uint8_t{1})), when), "<none>");
  EXPECT_EQ(ValueOf(kp::PresetRecord(), when), "3/4/90");
  FieldInfo f;
  ReadField(kDbHandle, when, f);
  EXPECT_EQ(f.type, kDate);
  EXPECT_EQ(IndexNow(when), IndexFromScratch(when, kDate));
  // The fixed count keeps the comparison above from passing with two sets that are both empty or
  // short.
  EXPECT_EQ(IndexNow(when).size(), 3u);  // 3/4/90, 12/25/1988, 12-25-88
  // A text field's index is untouched.
  EXPECT_EQ(IndexNow(db.field["Note"]), IndexFromScratch(db.field["Note"], kText));
  ExpectSoundFile(path);
}

TEST(Retype, LinesAreJoinedAndLongOrEmptyValuesGo) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto db = fixture::Build(path, {.fields = {{"Memo", kText}},
                                  .records = {{{"Memo", "x"}}, {{"Memo", "y"}}, {{"Memo", "z"}}},
                                  .leaveOpen = true});
  const std::string memo = db.field["Memo"];
  // Replaces a single value with a group of lines, whose keys count from 1, without touching the
  // index. The tokens of "x", "y" and "z" therefore stay there until RetypeField, which has to
  // clear them for the index comparison to hold.
  auto lines = [&](const std::string& rid, std::vector<std::string> texts) {
    const std::string p = kp::Record(rid) + memo;
    hbDelete(kDbHandle, p);
    hbPutEmpty(kDbHandle, Afresh(p));
    for (size_t i = 0; i < texts.size(); ++i) hbPut(kDbHandle, p + kp::LineKey(int(i) + 1), texts[i]);
  };
  // "1,2" and "34" join with nothing between them, the byte 0x11 becomes a blank, the empty line
  // adds nothing and ".5" follows, which gives "1,234 .5".
  lines(db.records[0], {"1,2", "34\x11", "", ".5"});
  // Joined, this is 150 + 60 = 210 characters, over the limit of 200 for a type other than text.
  // The next record joins to an empty string, which is removed too.
  lines(db.records[1], {std::string(150, '7'), std::string(60, '8')});
  lines(db.records[2], {"", ""});
  RetypeField(kDbHandle, memo, kNumber, true);
  EXPECT_EQ(ValueOf(kp::Record(db.records[0]), memo), "1,234 .5");
  uint8_t kind = kKindValue;
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::Record(db.records[0]) + memo, 255, v, &kind));
  EXPECT_EQ(kind, kKindValue);  // one line now
  EXPECT_EQ(ValueOf(kp::Record(db.records[1]), memo), "<none>");
  EXPECT_EQ(ValueOf(kp::Record(db.records[2]), memo), "<none>");
  EXPECT_EQ(IndexNow(memo), IndexFromScratch(memo, kNumber));
  ExpectSoundFile(path);
}

TEST(Retype, WhichValuesStay) {
  // The target type decides the checks. Text takes anything, so 230 nines stay; a number checks
  // length but not content, so "3/4/90" stays; a date or time must also be valid. Length 200
  // passes and 201 does not. Going from 7 to number, 8 to date or 11 to time keeps the value as it
  // is, even "nonsense". With existed false the stored value is left alone.
  struct Case {
    int from, to;
    bool existed;
    std::string value;
    bool kept;
  } cases[] = {
      {kDate, kNumber, true, "3/4/90", true},       {7, kNumber, true, "12x", true},
      {8, kDate, true, "nonsense", true},            {11, kTime, true, "nonsense", true},
      {kNumber, kText, true, std::string(230, '9'), true},
      {kNumber, kDate, true, std::string(201, '9'), false},
      {kText, kNumber, true, std::string(200, '9'), true},
      {kText, kTime, true, "13:30", true},          {kText, kTime, true, "25:00", false},
      {kText, kDate, false, "not yet typed", true},  {7, kDate, true, "1234.5", false},
  };
  for (const Case& c : cases) {
    fixture::StorageScope storage;
    fixture::TempDbPath path;
    auto db = fixture::Build(path, {.fields = {{"F", c.from}}, .records = {{{"F", c.value}}},
                                    .leaveOpen = true});
    const std::string f = db.field["F"];
    RetypeField(kDbHandle, f, c.to, c.existed);
    EXPECT_EQ(ValueOf(kp::Record(db.records[0]), f), c.kept ? c.value : "<none>")
        << c.from << " -> " << c.to << ": " << c.value;
    EXPECT_EQ(IndexNow(f), IndexFromScratch(f, c.to)) << c.from << " -> " << c.to;
  }
}

// Random values of every kind, retyped at random again and again: after
// every step the field's index equals a rebuild from scratch, the kept
// values are exactly the ones the rules keep, and the file stays sound.
TEST(Retype, RandomizedAgainstRebuild) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  // The seed is fixed and mt19937 yields the same sequence with any standard library. Taking a
  // remainder avoids the standard distributions, whose results may differ, so a failing step can
  // be repeated.
  std::mt19937 rng(1234);
  const std::vector<std::string> pool = {"3/4/90",  "13:30",   "1:15 pm", "12.50", "-5",
                                         "abc def", "2/29/88", "2/29/89", "0",     "12/31/2999",
                                         "99:99",   "x 1,000", "",        "7:05:09 am"};
  fixture::Recipe recipe{.fields = {{"F", kText}, {"G", kNumber}}, .leaveOpen = true};
  for (int i = 0; i < 60; ++i)
    recipe.records.push_back({{"F", pool[rng() % pool.size()]}, {"G", std::to_string(i)}});
  auto db = fixture::Build(path, recipe);
  const std::string f = db.field["F"];
  std::map<std::string, std::string> model;  // record ID -> value
  // The model starts from what the build stored, not from the pool, so it needs no assumption
  // about how an empty value is kept.
  for (const std::string& rid : db.records) model[rid] = ValueOf(kp::Record(rid), f);
  int type = kText;
  const int types[] = {kText, kNumber, kDate, kTime};
  for (int step = 0; step < 12; ++step) {
    int next = types[rng() % 4];
    if (next == type) continue;
    RetypeField(kDbHandle, f, next, true);
    for (auto& [rid, v] : model) {
      if (v == "<none>" || next == kText) continue;
      // Restates the rules independently of RetypeField. A dropped value stays dropped, even when
      // the field later turns back to text. The pool has an empty string but none made of blanks,
      // so empty() is enough here.
      bool keep = !v.empty() && v.size() <= 200 &&
                  (next != kDate || IsValidDate(v, false)) && (next != kTime || IsValidTime(v, false));
      if (!keep) v = "<none>";
    }
    type = next;
    for (const auto& [rid, v] : model)
      ASSERT_EQ(ValueOf(kp::Record(rid), f), v) << "step " << step;
    ASSERT_EQ(IndexNow(f), IndexFromScratch(f, type)) << "step " << step;
  }
  EXPECT_EQ(IndexNow(db.field["G"]), IndexFromScratch(db.field["G"], kNumber));
  ExpectSoundFile(path);
}

TEST(Delete, LeavesNothingThatNamesTheField) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto db = fixture::Build(path, {.fields = {{"Name", kText}, {"Qty", kNumber}, {"Due", kDate}},
                                  .records = {{{"Name", "Ann"}, {"Qty", "4"}, {"Due", "3/4/90"}},
                                              {{"Name", "Bob"}, {"Qty", "5"}}},
                                  .leaveOpen = true});
  const std::string qty = db.field["Qty"];
  hbPutEmpty(kDbHandle, Afresh(kp::Request(Comp(uint8_t{1}))));
  hbPut(kDbHandle, kp::Request(Comp(uint8_t{1})) + qty, ">3");
  hbPutEmpty(kDbHandle, Afresh(Comp(kp::kPreset)));
  hbPutEmpty(kDbHandle, Afresh(kp::PresetRecord()));
  hbPut(kDbHandle, kp::PresetRecord() + qty, "1");
  // Sort order: Name, Qty, Due; validation marks and lists.
  hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortOrder)));
  auto level = [&](const std::string& fid, int type) {
    // A level is eight bytes: 0x01, the type, the ID filled with zero bytes to five, and a closing
    // zero. The s suffix on the last literal matters, because without it the zero would end the
    // string and be lost.
    std::string id5 = fid;
    id5.resize(5, '\0');
    return "\x01"s + char(type) + id5 + "\x00"s;
  };
  hbPut(kDbHandle, kp::SortLevel(1), level(db.field["Name"], kText));
  hbPut(kDbHandle, kp::SortLevel(2), level(qty, kNumber));
  hbPut(kDbHandle, kp::SortLevel(3), level(db.field["Due"], kDate));
  // Three pieces of validation data name the field: its entry in the must-enter list, the flags
  // among its attributes, and the invalid mark for the first record.
  hbPutEmpty(kDbHandle, kp::RuleList(kp::kMustEnterFields) + qty);
  hbPut(kDbHandle, kp::FieldAttr(qty, kAttrValidFlags), "\x01"s);
  hbPutEmpty(kDbHandle, kp::InvalidMark(db.records[0], qty));

  RecordedUpkeep layouts;
  DeleteField(kDbHandle, qty);
  EXPECT_FALSE(hbExists(kDbHandle, kp::FieldDef(qty)));
  EXPECT_FALSE(hbExists(kDbHandle, kp::FieldIndex(qty)));
  for (const std::string& rid : db.records) EXPECT_EQ(ValueOf(kp::Record(rid), qty), "<none>");
  EXPECT_EQ(ValueOf(kp::Request(Comp(uint8_t{1})), qty), "<none>");
  EXPECT_EQ(ValueOf(kp::PresetRecord(), qty), "<none>");
  EXPECT_FALSE(hbExists(kDbHandle, kp::RuleList(kp::kMustEnterFields) + qty));
  EXPECT_FALSE(hbExists(kDbHandle, kp::InvalidMark(db.records[0], qty)));
  std::vector<std::string> levels = Members(kp::Top(kp::kSortOrder));
  // Sort levels stay numbered without a gap: when Qty leaves level 2, Due moves there from level 3
  // with its bytes unchanged.
  ASSERT_EQ(levels.size(), 2u);
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::SortLevel(2), 255, v));
  EXPECT_EQ(v, level(db.field["Due"], kDate));
  // The layouts are told once, by key and name (the layout model's tests
  // check what they do with it).
  EXPECT_EQ(layouts.calls, std::vector<std::string>{"delete " + qty + " Qty"});
  ExpectSoundFile(path);
}

TEST(InUse, SummaryUsersAndLinks) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  auto db = fixture::Build(path, {.fields = {{"Qty", kNumber}, {"When", kDate}, {"Sum", kSummary}},
                                  .leaveOpen = true});
  EXPECT_FALSE(IsFieldInUse(kDbHandle, db.field["Qty"]));
  WriteSummaryDefinition(kDbHandle, db.field["Sum"], 1, db.field["Qty"]);
  // Whether Qty is in use is worked out from the stored summary definitions, so the rebuild comes
  // after the write and before the question.
  RebuildSummaryUsers(kDbHandle);
  EXPECT_TRUE(IsFieldInUse(kDbHandle, db.field["Qty"]));
  int kind = 0;
  std::string target;
  ASSERT_TRUE(ReadSummaryDefinition(kDbHandle, db.field["Sum"], kind, target));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(target, db.field["Qty"]);
  // Retyping the summary away frees the summarized field.
  RetypeField(kDbHandle, db.field["Sum"], kNumber, false);
  // No rebuild is called at this point, so RetypeField itself has to release Qty.
  EXPECT_FALSE(IsFieldInUse(kDbHandle, db.field["Qty"]));
  // A summary has no index but a number needs one, so the retyping must create it.
  EXPECT_TRUE(hbExists(kDbHandle, kp::FieldIndex(db.field["Sum"])));
  // A link trigger entry under the field is enough to count as use, without a summary.
  hbPutEmpty(kDbHandle, kp::LinkTriggersOf(db.field["When"]) + Comp(uint8_t{1}));
  EXPECT_TRUE(IsFieldInUse(kDbHandle, db.field["When"]));
  ExpectSoundFile(path);
}

}  // namespace
