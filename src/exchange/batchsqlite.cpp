// The SQLite migration of a whole database file.
#include "exchange/batchsqlite.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <set>

#include "dictionary/fields.h"
#include "exchange/batchjson.h"
#include "exchange/batchvalue.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "rules/validrules.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Records between two commits of the SQLite transaction.
constexpr uint64_t kRowsPerTransaction = 50000;

// Table and column names come from file and field names, so they may hold spaces or quotes. An
// inner quote is doubled, as SQL wants: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (char c : bytes) {
    // The cast keeps a byte above 127 from becoming a negative index where char is signed: byte
    // 0x9C gives "9c".
    h += digits[static_cast<uint8_t>(c) >> 4];
    h += digits[static_cast<uint8_t>(c) & 15];
  }
  return h;
}

// The ID component's bytes (after its length byte) as one number.
sqlite3_int64 IdNumber(std::string_view id) {
  sqlite3_uint64 n = 0;
  // Index 0 is the length byte and is skipped, and bytes past the eighth are left out. The bytes
  // 02 01 05 give 0x0105 = 261.
  for (size_t i = 1; i < id.size() && i <= 8; ++i) n = (n << 8) | static_cast<uint8_t>(id[i]);
  return static_cast<sqlite3_int64>(n);
}

// Used only to compare names, because SQLite treats names that differ in ASCII case as the same.
// The name written to the file keeps its case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Numbers are what is left once text, date and time types are ruled out, the same split that
// ConvertValue makes, so the column type agrees with the values bound to it.
bool IsNumberType(int type) {
  return !IsTextValued(type) && !IsDateValued(type) && !IsTimeValued(type);
}

// One connection; every failure is kept as the first error.
class Db {
 public:
  ~Db() {
    // Statements go first, since sqlite3_close refuses a connection that still has some. After
    // Close() both members are empty and nothing is left to do here.
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
  }
  bool Open(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
      return Fail();
    return true;
  }
  bool Exec(const std::string& sql) {
    // After the first failure each later call does nothing, so callers can run a row of statements
    // and look at the result once, at the end.
    if (!ok_) return false;
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      error_ = err ? err : sqlite3_errmsg(db_);
      // The message belongs to SQLite, so it is copied into error_ before it is freed.
      sqlite3_free(err);
      ok_ = false;
    }
    return ok_;
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    if (!ok_) return nullptr;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      Fail();
      return nullptr;
    }
    // The connection owns the statement; callers must not finalize it. They may bind to a null
    // result unchecked: the bind is refused and Step stops on null.
    statements_.push_back(s);
    return s;
  }
  bool Step(sqlite3_stmt* s) {
    if (!ok_ || s == nullptr) return false;
    // Only SQLITE_DONE counts as success, so this serves statements that return no rows.
    if (sqlite3_step(s) != SQLITE_DONE) {
      Fail();
      sqlite3_reset(s);
      return false;
    }
    sqlite3_reset(s);
    // A reset alone keeps the old bindings. Clearing them makes a parameter that is not bound for
    // the next row NULL, which the fields table relies on for its column name and formula.
    sqlite3_clear_bindings(s);
    return true;
  }
  bool Close() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    statements_.clear();
    // An error kept from earlier still makes the result false and is not replaced by one from
    // closing. db_ is cleared only afterwards because Fail reads the message through it.
    if (db_ && sqlite3_close(db_) != SQLITE_OK && ok_) Fail();
    db_ = nullptr;
    return ok_;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail() {
    // Later failures are often results of the first one, so only the first message is kept.
    if (ok_) error_ = db_ ? sqlite3_errmsg(db_) : "cannot open";
    ok_ = false;
    return false;
  }
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  bool ok_ = true;
  std::string error_;
};

void BindText(sqlite3_stmt* s, int i, const std::string& t) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers pass temporaries that
  // are gone before Step. Parameters count from 1.
  sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

struct Column {
  FieldInfo field;
  std::string name;  // column name, UTF-8
  bool indexed = false;
};

std::string LayoutJson(Handle db, const std::string& layoutId) {
  LayoutRef lay{db, layoutId};
  std::string j = "{\"items\": [";
  bool first = true;
  ForEachItem(lay, [&](const LayoutItem& it) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%s{\"line\": %d, \"column\": %d, \"width\": %d, \"height\": %d, "
                  "\"lineIndex\": %d, \"attribute\": %d, \"type\": %d, \"format\": %d, "
                  "\"sizing\": %d, ",
                  first ? "" : ", ", it.line, it.column, it.width, it.height, it.lineIndex,
                  it.attribute, it.fieldType, it.format, it.sizing);
    first = false;
    j += buf;
    if (it.IsText()) {
      j += "\"text\": ";
      AppendJsonString(j, TextToUtf8(it.body));
    } else {
      FieldInfo info;
      std::string id = it.FieldId();
      j += "\"field\": ";
      // A linked item, or one whose field cannot be read, gets null as its name; the raw reference
      // still follows in hex, so the item can be identified.
      if (!it.IsLinked() && ReadField(db, id, info)) AppendJsonString(j, TextToUtf8(info.name));
      else j += "null";
      j += ", \"fieldRef\": \"" + Hex(it.body) + "\"";
      if (it.IsLinked()) j += ", \"link\": \"" + Hex(it.link) + "\"";
    }
    j += "}";
    return true;
  });
  j += "], \"partitions\": [";
  static const char* kinds[] = {"header", "body", "sub-summary", "grand summary", "footer"};
  first = true;
  for (const Partition& p : ListPartitions(lay)) {
    int k = static_cast<int>(p.kind);
    char buf[160];
    // kinds is indexed by the enum's value, so its order must follow that of the enum; a value
    // outside 0 to 4 is written as "?".
    std::snprintf(buf, sizeof buf, "%s{\"first\": %d, \"last\": %d, \"kind\": \"%s\", \"variable\": %s",
                  first ? "" : ", ", p.first, p.last, k >= 0 && k <= 4 ? kinds[k] : "?",
                  p.variable ? "true" : "false");
    first = false;
    j += buf;
    if (!p.sortField.empty()) {
      FieldInfo info;
      j += ", \"sortField\": ";
      if (p.link.empty() && ReadField(db, p.sortField, info)) AppendJsonString(j, TextToUtf8(info.name));
      else j += "\"" + Hex(p.sortField) + "\"";
    }
    if (!p.link.empty()) j += ", \"link\": \"" + Hex(p.link) + "\"";
    j += "}";
  }
  j += "], \"settings\": {";
  first = true;
  std::string path = kp::LayoutSettings(layoutId), v;
  uint8_t kind = 0;
  // The settings are walked only when the path holds a group; otherwise the object stays empty.
  if (hbGet(db, path, 255, v, &kind) && kind == kKindGroup) {
    GroupHandle g;
    fpOpenGroup(db, path, g.id());
    std::string key, value;
    while (hbNext(g, 255, key, 255, value, &kind)) {
      // Skipping comes before the comma is written, so an entry that is not a plain value leaves
      // no stray comma in the JSON.
      if (kind != kKindValue) continue;
      j += first ? "" : ", ";
      first = false;
      j += "\"" + Hex(key.substr(1)) + "\": \"" + Hex(value) + "\"";
    }
  }
  j += "}}";
  return j;
}

}  // namespace

// Only the last extension is cut: "/data/a.b.c" gives "a.b". A dot in first place is part of the
// name, so ".x" stays, and a path ending in a slash gives "records".
std::string SqliteTableName(const std::string& dbPath) {
  size_t slash = dbPath.find_last_of("/\\");
  std::string base = slash == std::string::npos ? dbPath : dbPath.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
  return base.empty() ? "records" : base;
}

bool MigrateToSqlite(BatchSource& src, const std::string& path, BatchProgress* progress,
                     std::string& why) {
  Handle db = src.db();
  std::string table = SqliteTableName(src.Path());
  std::set<std::string> reserved = {"fields", "layouts", "validation"};
  // The comparison ignores case as SQLite does: a file named "Fields" gets the table
  // "Fields_records", clear of the fields table made below.
  if (reserved.count(Lower(table))) table += "_records";

  // Columns: one per field that holds values, names made unique.
  std::vector<FieldInfo> all = ListFields(db);
  std::vector<Column> columns;
  // Holds lower-case names and starts with the key column's, so a field called "Record_ID" becomes
  // "Record_ID_2".
  std::set<std::string> taken = {"record_id"};
  for (const FieldInfo& f : all) {
    if (!f.Complete() || !StoresValues(f.type)) continue;
    Column c;
    c.field = f;
    std::string base = TextToUtf8(f.name), name = base;
    // Counts up until the name is free: Name, NAME, name become Name, NAME_2, name_3, because
    // name_2 already collides with NAME_2.
    for (int n = 2; taken.count(Lower(name)); ++n) name = base + "_" + std::to_string(n);
    taken.insert(Lower(name));
    c.name = name;
    c.indexed = hbIsGroup(db, kp::FieldIndex(f.id));
    columns.push_back(c);
  }

  Db out;
  if (!out.Open(path)) {
    why = out.error();
    return false;
  }
  out.Exec("PRAGMA journal_mode=OFF");
  // Must come before BEGIN, as SQLite does not change this setting inside a transaction. With the
  // journal off too, a failed run cannot be rolled back and may leave a partial output file.
  out.Exec("PRAGMA synchronous=OFF");
  out.Exec("BEGIN");
  std::string create = "CREATE TABLE " + Quoted(table) + " (record_id INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO " + Quoted(table) + " VALUES (?";
  for (const Column& c : columns) {
    create += ", " + Quoted(c.name) + (IsNumberType(c.field.type) ? " REAL" : " TEXT");
    insert += ", ?";
  }
  out.Exec(create + ")");
  // Prepared after the table is created, because SQLite looks the table up while preparing.
  sqlite3_stmt* row = out.Prepare(insert + ")");

  // The records in ID order.
  uint64_t total = src.RecordCount(), done = 0;
  std::vector<BatchField> wanted;
  // Same order as columns, so values[i] in the visit belongs to columns[i].
  for (const Column& c : columns) wanted.push_back(BatchField{c.field.id, c.field.name, c.field.type});
  ForEachRecordValues(db, wanted, [&](std::string_view id, const std::vector<std::string_view>& values) {
    // Ends the walk at the first SQLite error instead of reading the remaining records for
    // nothing.
    if (!out.ok()) return false;
    {
      sqlite3_bind_int64(row, 1, IdNumber(id));
      for (size_t i = 0; i < columns.size(); ++i) {
        BatchValue v = ConvertValue(columns[i].field.type, values[i]);
        // Parameter 1 is the record ID, so columns[0] goes to parameter 2.
        int at = static_cast<int>(i) + 2;
        if (v.kind == BatchKind::Empty) sqlite3_bind_null(row, at);
        else if (v.kind == BatchKind::Number) sqlite3_bind_double(row, at, std::strtod(v.text.c_str(), nullptr));
        else BindText(row, at, v.text);
      }
      out.Step(row);
      ++done;
      // A new transaction begins only if the commit succeeded. Step has already reset the insert,
      // so it does not stand in the way of the commit.
      if (done % kRowsPerTransaction == 0) out.Exec("COMMIT") && out.Exec("BEGIN");
      if (progress && (done & 255) == 0) progress->Step(done, total);
    }
    return true;
  });
  // Indexes are made after the rows are in, which costs less than updating them on each insert.
  for (const Column& c : columns)
    if (c.indexed)
      out.Exec("CREATE INDEX " + Quoted(table + "_" + c.name) + " ON " + Quoted(table) + " (" +
               Quoted(c.name) + ")");

  // The field definitions.
  out.Exec(
      "CREATE TABLE fields (position INTEGER PRIMARY KEY, column_name TEXT, name TEXT, "
      "type INTEGER, type_name TEXT, formula TEXT, indexed INTEGER, field_key TEXT)");
  sqlite3_stmt* frow = out.Prepare("INSERT INTO fields VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  int position = 0;
  for (const FieldInfo& f : all) {
    // Counts each listed field, also those without a column in the record table; their column_name
    // stays NULL.
    ++position;
    sqlite3_bind_int(frow, 1, position);
    for (const Column& c : columns)
      if (c.field.id == f.id) BindText(frow, 2, c.name);
    BindText(frow, 3, TextToUtf8(f.name));
    sqlite3_bind_int(frow, 4, f.type);
    BindText(frow, 5, TextToUtf8(TypeName(f.type)));
    int kind = 0;
    std::string summarized, formula;
    // Summaries get a text of the form "label of field", calculations their stored formula. For
    // other types, or when the definition cannot be read, parameter 6 stays unbound and is written
    // as NULL.
    if (f.type == Code(FieldType::Summary) && ReadSummaryDefinition(db, f.id, kind, summarized)) {
      BindText(frow, 6, TextToUtf8(SummaryLabel(kind)) + " of " +
                            TextToUtf8(FieldNameOf(db, summarized)));
    } else if (IsCalculationType(f.type) &&
               hbGet(db, kp::FieldMember(f.id, kp::kFieldFormula), 255, formula)) {
      BindText(frow, 6, TextToUtf8(formula));
    }
    sqlite3_bind_int(frow, 7, hbIsGroup(db, kp::FieldIndex(f.id)) ? 1 : 0);
    BindText(frow, 8, Hex(f.id));
    out.Step(frow);
  }

  // The layouts.
  out.Exec(
      "CREATE TABLE layouts (position INTEGER PRIMARY KEY, is_current INTEGER, is_output "
      "INTEGER, layout TEXT, layout_key TEXT)");
  sqlite3_stmt* lrow = out.Prepare("INSERT INTO layouts VALUES (?, ?, ?, ?, ?)");
  std::string current, output, stored;
  // When a setting is absent its ID stays empty.
  if (hbGet(db, kp::Setting(kp::kCurrentLayout), 255, stored)) current = stored;
  if (hbGet(db, kp::Setting(kp::kOutputLayout), 255, stored)) output = stored;
  std::string lid;
  position = 0;
  for (bool more = FirstLayout(db, lid); more && out.ok();) {
    ++position;
    sqlite3_bind_int(lrow, 1, position);
    sqlite3_bind_int(lrow, 2, lid == current ? 1 : 0);
    sqlite3_bind_int(lrow, 3, lid == output ? 1 : 0);
    BindText(lrow, 4, LayoutJson(db, lid));
    BindText(lrow, 5, Hex(lid));
    out.Step(lrow);
    std::string next;
    more = NextLayout(db, lid, next);
    lid = next;
  }

  // The validation rules.
  out.Exec("CREATE TABLE validation (field TEXT, rule TEXT, value TEXT)");
  sqlite3_stmt* vrow = out.Prepare("INSERT INTO validation VALUES (?, ?, ?)");
  // A null value pointer writes NULL, for rules that are a plain yes. The rule names are string
  // literals that outlive the statement, so SQLITE_STATIC needs no copy.
  auto rule = [&](const std::string& field, const char* what, const std::string* value) {
    BindText(vrow, 1, field);
    sqlite3_bind_text(vrow, 2, what, -1, SQLITE_STATIC);
    if (value) BindText(vrow, 3, *value);
    else sqlite3_bind_null(vrow, 3);
    out.Step(vrow);
  };
  for (const FieldRules& r : FieldsWithRules(db)) {
    FieldInfo info;
    if (!ReadField(db, r.id, info)) continue;
    std::string name = TextToUtf8(info.name);
    // Flags are independent, and each gives its own rows: a unique field with a list of three
    // items yields four.
    if (r.flags & kRuleUnique) rule(name, "unique", nullptr);
    if (r.flags & kRuleMustEnter) rule(name, "must enter", nullptr);
    if (r.flags & kRuleList)
      for (const ListItem& item : ReadList(db, r.id)) {
        std::string t = TextToUtf8(ItemText(r.type, item));
        rule(name, "list", &t);
      }
    if (r.flags & kRuleRange) {
      RangeRule range = ReadRange(db, r.id);
      if (range.hasLow) {
        std::string t = TextToUtf8(BoundText(r.type, range, true));
        rule(name, "range low", &t);
      }
      if (range.hasHigh) {
        std::string t = TextToUtf8(BoundText(r.type, range, false));
        rule(name, "range high", &t);
      }
    }
  }
  // Closes whichever transaction is open, the first one or the one begun after the last full
  // batch.
  out.Exec("COMMIT");
  // The loop reports only at multiples of 256, so the final count is reported here.
  if (progress) progress->Step(done, total);
  // The statements above go unchecked; an error in one of them comes out here.
  if (!out.Close()) {
    why = out.error();
    return false;
  }
  return true;
}
