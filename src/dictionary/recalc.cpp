// Recalculation, the calculations of a record, value changes and the
// formula-users index.
#include "dictionary/recalc.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "dictionary/fields.h"
#include "dictionary/formeval.h"
#include "dictionary/formula.h"
#include "dictionary/linkuse.h"
#include "dictionary/recread.h"
#include "dictionary/summary.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

struct Calc {
  std::string id;
  int type = 0;
  std::string code;
  ValueKind kind = ValueKind::Number;
  // The record's fields a recomputation reads: those the code names (not
  // through a lookup), then the calculation itself; empty when they do not
  // fit one key path.
  std::string reads;
};

// The fields of a record that the calculation's code reads and its own.
std::string FieldsRead(const Calc& c) {
  std::vector<std::string_view> keys;
  size_t pos = 0;
  FormulaItem it;
  while (pos < c.code.size() && ReadFormulaItem(c.code, pos, it))
    if (it.IsReference() && !it.IsLookup()) keys.push_back(it.fieldId);
  keys.push_back(c.id);
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i)
    if (std::find(keys.begin(), keys.begin() + static_cast<long>(i), keys[i]) ==
        keys.begin() + static_cast<long>(i))
      out += keys[i];
  return out.size() <= 255 ? out : std::string();
}

// The members of a definition a calculation needs: its type and code.
const std::string kCalcAttrs = Comp(kAttrType) + Comp(kAttrCompiled);

// Loads the calculation id; with table (a reader on the field table), its
// type and code come from one read of its definition from where the last
// definition read ended.
bool LoadCalc(Handle db, std::string_view id, Calc& c, RecordReader* table = nullptr) {
  c.id = std::string(id);
  c.code.clear();
  bool read = false;
  if (table && table->Load(id, kCalcAttrs)) {
    std::string type;
    uint8_t kind = kKindValue;
    if (table->Get(id, Comp(kAttrType), type, kind) && kind == kKindValue && !type.empty()) {
      c.type = static_cast<uint8_t>(type[0]);
      read = IsRecomputedType(c.type) && table->Get(id, Comp(kAttrCompiled), c.code, kind) &&
             kind == kKindValue && !c.code.empty();
      if (!read) c.code.clear();
    }
    table->Forget();
  } else {
    read = ReadCalculation(db, id, c.type, c.code);
  }
  if (!read) {
    // A calculation without code evaluates to nothing.
    FieldInfo f;
    if (!ReadField(db, id, f) || !f.hasType) return false;
    c.type = f.type;
    if (!IsRecomputedType(c.type)) return false;
  }
  c.kind = KindOfType(c.type);
  c.reads = FieldsRead(c);
  return true;
}

// Whether any summary summarizes a field: without, a changed value has no
// cached summaries to discard.
bool AnySummaryUsers(Handle db) { return hbIsGroup(db, kp::SummaryUsers()); }

// One record, reached through a reader on the group that holds it (values
// null: a record at the top level, reached through db).
struct RecordIn {
  Handle db;
  RecordReader* values;
  std::string id;    // the record's key in the group
  std::string path;  // the group's path and the key

  bool Get(const std::string& field, std::string& v, uint8_t& kind) {
    if (values) return values->Get(id, field, v, kind);
    return hbGet(db, path + field, 255, v, &kind);
  }
  Handle At() { return values ? values->handle() : db; }
  void Put(const std::string& field, const std::string& v) {
    if (values) values->Put(id, field, v);
    else hbPut(db, path + field, v);
  }
  void Delete(const std::string& field) {
    if (values) values->Delete(id, field);
    else hbDelete(db, path + field);
  }
};

// Stores the result (or deletes the value); true when the value changed.
// old receives the text before.
bool StoreResult(RecordIn& rec, const Calc& c, bool has, const std::string& result,
                 const CalcChangeHooks* hooks, std::string& old) {
  old.clear();
  std::string v;
  uint8_t kind = kKindValue;
  bool had = rec.Get(c.id, v, kind);
  struct ForgetAtEnd {
    RecordReader* values;
    ~ForgetAtEnd() {
      if (values) values->Forget();
    }
  } forget{rec.values};
  if (had) old = kind == kKindGroup ? ValueText(rec.At(), v, kind) : v;
  bool plain = had && kind == kKindValue;
  if (has ? (plain && v == result) : !had) return false;
  if (hooks && hooks->beforeChange) hooks->beforeChange(c.id);
  if (had && !plain) rec.Delete(c.id);
  if (has) rec.Put(c.id, result);
  else if (plain) rec.Delete(c.id);
  return true;
}

// Evaluates the calculation over the record. With a reader, the fields it
// reads and its own value are read in one pass and kept until StoreResult.
bool Evaluate(RecordIn& rec, const Calc& c, std::string& result) {
  if (rec.values && !c.reads.empty()) rec.values->Load(rec.id, c.reads);
  if (c.code.empty()) return false;
  if (!rec.values) return EvaluateFormula(rec.db, c.code, rec.path, c.kind, result);
  return EvaluateFormula(rec.db, c.code, rec.path, *rec.values, rec.id, c.kind, result);
}

// The group that holds the record at recordPath and the record's key (its
// last component); the group is empty for a path of one component.
void SplitRecordPath(std::string_view recordPath, std::string& group, std::string& id) {
  size_t last = 0;
  for (size_t i = 0; i < recordPath.size() && recordPath[i] != 0;
       i += 1 + static_cast<uint8_t>(recordPath[i]))
    last = i;
  group.assign(recordPath.substr(0, last));
  id.assign(recordPath.substr(last));
}

// A record's own reader when the record lies in a group.
struct RecordAccess {
  std::string group, id;
  std::optional<RecordReader> reader;
  RecordIn rec;
  RecordAccess(Handle db, std::string_view recordPath) : rec{db, nullptr, {}, std::string(recordPath)} {
    SplitRecordPath(recordPath, group, id);
    rec.id = id;
    if (!group.empty()) rec.values = &reader.emplace(db, group);
  }
};

// Index tokens of a field: a record's move from the old text's to the new.
void MoveTokens(Handle db, const std::string& fieldId, int type, const std::string& recordId,
                const std::string& oldText, const std::string& newText) {
  // Only the difference between the two token sets is written. If the old text gives A and B and
  // the new one B and C, A loses the record, C gains it and B is not touched. An empty text has no
  // tokens, so an empty old text only adds and an empty new text only removes.
  if (oldText == newText) return;
  std::vector<std::string> before = oldText.empty() ? std::vector<std::string>{}
                                                    : ValueTokens(type, oldText);
  std::vector<std::string> after = newText.empty() ? std::vector<std::string>{}
                                                   : ValueTokens(type, newText);
  std::set<std::string> a(after.begin(), after.end());
  std::set<std::string> b(before.begin(), before.end());
  const std::string index = kp::FieldIndex(fieldId);
  auto tokenPath = [&](const std::string& t) {
    std::string p = index;
    // A token becomes one path component, its length byte first: three bytes of token take four in
    // the path. The record ID follows as the next component.
    p += static_cast<char>(t.size());
    p += t;
    return p;
  };
  for (const std::string& t : b)
    if (!a.count(t)) fpDeleteMember(db, tokenPath(t), recordId);
  for (const std::string& t : a)
    if (!b.count(t)) hbPutEmpty(db, tokenPath(t) + recordId);
}

void EnsureIndexGroup(Handle db, const std::string& fieldId, bool afresh) {
  // The parent group must exist before the field's index is made in it. With afresh set, an index
  // that already exists is made again instead of being kept.
  if (!hbIsGroup(db, kp::Top(kp::kIndexes))) hbPutEmpty(db, Afresh(kp::Top(kp::kIndexes)));
  if (afresh || !hbIsGroup(db, kp::FieldIndex(fieldId))) hbPutEmpty(db, Afresh(kp::FieldIndex(fieldId)));
}

void ShowProgress(long n) {
  scr::WriteChars(0, 0, "Now calculating record ");
  // The label fills columns 0 to 22, so the number starts at 23. The count only grows during a
  // run, so no digits of a longer number are left behind.
  scr::WriteChars(0, 23, std::to_string(n));
}

}  // namespace

std::vector<std::string> FormulaUsersOfField(Handle db, std::string_view fieldId) {
  std::vector<std::string> out;
  hbScanMembers(db, kp::FormulaUsersOf(fieldId), {}, [&](const MemberScan& m) {
    if (m.key != fieldId) out.emplace_back(m.key);
    return true;
  });
  return out;
}

void ComputeCalculations(Handle db, std::string_view recordPath, const CalcChangeHooks* hooks) {
  RecordCalculations(db).Compute(recordPath, hooks);
}

struct RecordCalculations::Loaded {
  Calc calc;
};

RecordCalculations::RecordCalculations(Handle db) : db_(db), summarized_(AnySummaryUsers(db)) {
  RecordReader table(db, kp::FieldTable());
  for (const FieldInfo& f : ListFields(db)) {
    if (!f.hasType || !IsRecomputedType(f.type)) continue;
    Loaded l;
    if (LoadCalc(db, f.id, l.calc, &table)) calcs_.push_back(std::move(l));
  }
}

RecordCalculations::~RecordCalculations() = default;

void RecordCalculations::Compute(std::string_view recordPath, const CalcChangeHooks* hooks) const {
  RecordAccess access(db_, recordPath);
  RecordIn& rec = access.rec;
  for (const Loaded& l : calcs_) {
    const Calc& c = l.calc;
    std::string result, old;
    bool has = Evaluate(rec, c, result);
    if (StoreResult(rec, c, has, result, hooks, old)) {
      if (hooks && hooks->changed) hooks->changed(c.id);
      if (summarized_) InvalidateSummaries(db_, c.id);
    }
  }
}

void OnValueChanged(Handle db, std::string_view recordPath, std::string_view fieldId,
                    const CalcChangeHooks* hooks) {
  RecordAccess access(db, recordPath);
  RecordIn& rec = access.rec;
  RecordReader table(db, kp::FieldTable());
  const bool summarized = AnySummaryUsers(db);
  for (const std::string& d : FormulaUsersOfField(db, fieldId)) {
    Calc c;
    if (!LoadCalc(db, d, c, &table)) continue;
    std::string result, old;
    bool has = Evaluate(rec, c, result);
    if (StoreResult(rec, c, has, result, hooks, old)) {
      if (hooks && hooks->changed) hooks->changed(d);
      if (summarized) InvalidateSummaries(db, d);
    }
  }
  if (summarized) InvalidateSummaries(db, fieldId);
}

bool RecalculateField(Handle db, std::string_view fieldId, int indexedType) {
  ShowMessage("(Please wait)");
  const scr::SavedRect top = scr::SaveRect(0, 0, 0, scr::kCols - 1);
  Calc f;
  RecordReader table(db, kp::FieldTable());
  if (!LoadCalc(db, fieldId, f, &table)) return true;
  std::vector<Calc> users;
  for (const std::string& d : FormulaUsersOfField(db, fieldId)) {
    Calc c;
    if (LoadCalc(db, d, c, &table)) users.push_back(std::move(c));
  }
  // When the index holds tokens of another kind, it is made afresh and the
  // run commits only at its end; otherwise every record's tokens move with
  // its value and each record boundary is a consistent state.
  const int oldType = indexedType ? indexedType : f.type;
  const bool afresh = TokenKindOf(oldType) != TokenKindOf(f.type);
  EnsureIndexGroup(db, f.id, afresh);
  for (const Calc& c : users) EnsureIndexGroup(db, c.id, false);

  bool stopped = false;
  long count = 0;
  const std::string records = kp::Top(kp::kRecords);
  if (hbIsGroup(db, records)) {
    // The reader reads and writes each record's values from where the last
    // record's ended, without searches from the root.
    RecordReader values(db, records);
    RecordIn rec{db, &values, {}, {}};
    ForEachRecordId(db, records, [&](const std::string& id) {
      rec.id = id;
      rec.path = records + id;
      if (stopped) {
        // Esc: an index made afresh still gets the values as they are.
        std::string text;
        if (values.Read(id, f.id, text)) MoveTokens(db, f.id, f.type, id, {}, text);
        return true;
      }
      ShowProgress(++count);
      std::string result, old;
      bool has = Evaluate(rec, f, result);
      bool changed = StoreResult(rec, f, has, result, nullptr, old);
      if (afresh) MoveTokens(db, f.id, f.type, id, {}, has ? result : std::string());
      else if (changed) MoveTokens(db, f.id, f.type, id, old, has ? result : std::string());
      for (const Calc& c : users) {
        std::string r, o;
        bool h = Evaluate(rec, c, r);
        if (StoreResult(rec, c, h, r, nullptr, o))
          MoveTokens(db, c.id, c.type, id, o, h ? r : std::string());
      }
      if (!afresh && count % kRecordsPerCommit == 0) hbCommit();
      if (CheckEscape()) stopped = true;
      return true;
    });
  }
  ClearSummaryCache(db);
  hbCommit();
  scr::RestoreRect(top);
  return !stopped;
}

void RebuildFormulaUsers(Handle db) {
  // Direct users, ordered by field key as the tree orders components.
  std::map<std::string, std::set<std::string>> users;  // F -> D
  std::map<std::string, std::set<std::string>> lookups;  // link path -> D
  std::set<std::string> noReference;
  for (const FieldInfo& f : ListFields(db)) {
    if (!f.hasType) continue;
    int type = 0;
    std::string code;
    if (!ReadCalculation(db, f.id, type, code)) continue;
    bool any = false;
    size_t pos = 0;
    FormulaItem it;
    while (pos < code.size() && ReadFormulaItem(code, pos, it)) {
      if (!it.IsReference()) continue;
      any = true;
      if (!it.IsLookup()) {
        users[std::string(it.fieldId)].insert(f.id);
        continue;
      }
      lookups[std::string(it.linkPath)].insert(f.id);
      if (DictionaryLinks* links = DictionaryLinksInUse(); links && !it.linkPath.empty()) {
        size_t n = 1 + static_cast<uint8_t>(it.linkPath[0]);
        for (const std::string& t : links->TriggerFields(db, it.linkPath.substr(0, n)))
          users[t].insert(f.id);
      }
    }
    if (!any) noReference.insert(f.id);
  }
  if (!noReference.empty()) users[std::string(Comp(uint8_t{255}))] = noReference;
  // Transitive closure; a work list per group, so that a cycle in a damaged
  // file ends.
  std::map<std::string, std::set<std::string>> closed;
  for (const auto& [field, direct] : users) {
    std::set<std::string> all = direct;
    std::vector<std::string> work(direct.begin(), direct.end());
    while (!work.empty()) {
      std::string m = std::move(work.back());
      work.pop_back();
      auto it = users.find(m);
      if (it == users.end()) continue;
      for (const std::string& d : it->second)
        if (all.insert(d).second) work.push_back(d);
    }
    closed[field] = std::move(all);
  }
  if (!hbIsGroup(db, kp::Top(kp::kDependencies))) hbPutEmpty(db, Afresh(kp::Top(kp::kDependencies)));
  hbPutEmpty(db, Afresh(kp::FormulaUsers()));
  for (const auto& [field, members] : closed)
    for (const std::string& d : members) hbPutEmpty(db, kp::FormulaUsersOf(field) + d);
  for (const auto& [path, members] : lookups)
    for (const std::string& d : members)
      hbPutEmpty(db, kp::FormulaUsers() + Comp(uint8_t{0}) + path + d);
}

void RenameInFormulas(Handle db, std::string_view fieldId, std::string_view oldName,
                      std::string_view newName) {
  for (const std::string& d : FormulaUsersOfField(db, fieldId)) {
    std::string text;
    uint8_t kind = kKindValue;
    const std::string path = kp::FieldAttr(d, kAttrFormula);
    // A calculation whose formula text is absent or not a plain value is passed over.
    if (!hbGet(db, path, 255, text, &kind) || kind != kKindValue) continue;
    std::string renamed = RenameInFormulaText(text, oldName, newName);
    // The users include indirect ones whose text never mentions the field; comparing first avoids
    // writing those again. The compiled code is not touched here, as its references carry field
    // IDs.
    if (renamed != text) hbPut(db, path, renamed);
  }
}

std::vector<std::pair<std::string, int>> RefreshUserTypes(Handle db, std::string_view fieldId) {
  std::vector<std::pair<std::string, int>> changed;
  for (const std::string& d : FormulaUsersOfField(db, fieldId)) {
    int type = 0;
    std::string code;
    if (!ReadCalculation(db, d, type, code)) continue;
    // The kinds are refreshed in a copy, so that a failure leaves the stored code and type alone
    // and an unchanged code is not written.
    std::string refreshed = code;
    ValueKind kind = ValueKind::Number;
    if (!RefreshCodeKinds(db, refreshed, kind)) continue;
    if (refreshed != code) hbPut(db, kp::FieldAttr(d, kAttrCompiled), refreshed);
    int newType = TypeOfKind(kind);
    // A calculation of type CalcText keeps its type whatever kind its code now gives, though its
    // refreshed code is still stored. For the others the new type is written before the next user
    // is examined.
    if (newType != type && type != Code(FieldType::CalcText)) {
      WriteFieldType(db, d, newType);
      changed.emplace_back(d, newType);
    }
  }
  return changed;
}
