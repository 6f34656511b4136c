// Calculations and summaries on a file of records, against SQLite: N records
// of Price, Qty (numbers) and Grp (a text of 1,000 distinct values); then
//   1. Ext = Price*Qty*1.2 recalculated in every record (index kept);
//   2. Qty changed in 10,000 records through OnValueChanged, with three
//      calculations depending on it (Ext, D1 = Qty*2, D2 = D1+Price), each
//      record re-indexed from its old values as posting does;
//   3. Total and Average of Price over all records;
//   4. Total and Average of Price over the 1,000 sort groups of Grp (the sort
//      itself not timed).
// SQLite gets the same rows with an index on each column: UPDATE t SET ext =
// price*qty*1.2; one UPDATE per changed row; SUM/AVG; SUM/AVG ... GROUP BY.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dictionary/cursor.h"
#include "dictionary/fields.h"
#include "dictionary/formula.h"
#include "dictionary/recalc.h"
#include "dictionary/sortorder.h"
#include "dictionary/summary.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"

#include "bench_util.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;
using bench::Options;
using bench::PeakKiB;

// Runs the same four steps on the engine and on SQLite and prints their times side by side. Both
// sides take the one rows vector made in main and call Changes with the same options, so they hold
// equal data and apply equal changes in equal order. Each step depends on the state left by the
// one before: the calculations must be defined and filled before the changes, and the sort must be
// done before the groups are walked. The totals are printed as a check that both sides did the
// same work.
class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

constexpr int kChanged = 10000;
constexpr int kGroups = 1000;

struct Row {
  std::string price, qty, grp;
};

std::vector<Row> MakeRows(const Options& o) {
  std::mt19937 rng(o.seed);
  std::vector<Row> rows(size_t(o.count));
  for (Row& r : rows) {
    r.price = std::to_string(rng() % 10000) + "." + std::to_string(rng() % 100);
    r.qty = std::to_string(1 + rng() % 50);
    // The remainder gives the texts G0 to G999. A small file may not hold all of them, so the
    // groups are counted as they are walked.
    r.grp = "G" + std::to_string(rng() % kGroups);
  }
  return rows;
}

// The records changed in step 2, and their new Qty.
std::vector<std::pair<int, std::string>> Changes(const Options& o) {
  // A seed one higher than that of MakeRows gives a separate sequence. The same record can be
  // drawn twice; both sides apply the list in order, so its last change stands.
  std::mt19937 rng(o.seed + 1);
  std::vector<std::pair<int, std::string>> c;
  for (int i = 0; i < kChanged; ++i)
    c.push_back({int(rng() % unsigned(o.count)), std::to_string(1 + rng() % 99)});
  return c;
}

// The defaults also serve a side that is not run: zero times, empty texts and ok true, so leaving
// the engine out does not make the run fail.
struct Result {
  double recalcMs = 0, changeMs = 0, allMs = 0, groupsMs = 0;
  std::string total, average, groupCheck;
  long groups = 0;
  bool ok = true;
  std::string note;
};

// Turns an existing field into a calculation. The formula is compiled first, so nothing is stored
// for one that fails. The code, the text and the type of the result are then written, and the
// record of which formulas use which fields is rebuilt last, from the stored state.
void Define(const std::string& id, const char* text) {
  CompiledFormula c = CompileFormula(kDbHandle, text, id);
  if (!c.ok) Fail("a formula does not compile");
  hbPut(kDbHandle, kp::FieldAttr(id, kAttrCompiled), c.code);
  hbPut(kDbHandle, kp::FieldAttr(id, kAttrFormula), text);
  WriteFieldType(kDbHandle, id, TypeOfKind(c.kind));
  RebuildFormulaUsers(kDbHandle);
}

Result RunEngine(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  Result r;
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  std::string price, qty, grp, ext, d1, d2;
  std::vector<std::string> ids;
  bool built = WithCatchPoint([&] {
    price = CreateField(kDbHandle, "Price", 2);
    qty = CreateField(kDbHandle, "Qty", 2);
    grp = CreateField(kDbHandle, "Grp", 1);
    ext = CreateField(kDbHandle, "Ext", 4);
    d1 = CreateField(kDbHandle, "D1", 4);
    d2 = CreateField(kDbHandle, "D2", 4);
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    for (const Row& row : rows) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      hbPut(records, rid + price, row.price);
      hbPut(records, rid + qty, row.qty);
      hbPut(records, rid + grp, row.grp);
      IndexRecord(kDbHandle, rid);
      ids.push_back(rid);
    }
    // Defined after the records are in, so that filling Ext is left to the timed recalculation.
    Define(ext, "Price*Qty*1.2");
  });
  if (!built) Fail("cannot build the records");
  hbFlushAll();
  bool done = false;
  r.recalcMs = Millis([&] {
    done = WithCatchPoint([&] { RecalculateField(kDbHandle, ext); });
    // The flush is inside the timing so that the cost of writing the changed blocks counts towards
    // the step.
    hbFlushAll();
  });
  if (!done) Fail("the recalculation did not finish");
  WithCatchPoint([&] {
    // D1 is defined and filled before D2, because the formula of D2 names D1 and its recalculation
    // needs the values.
    Define(d1, "Qty*2");
    RecalculateField(kDbHandle, d1);
    Define(d2, "D1+Price");
    RecalculateField(kDbHandle, d2);
  });
  const auto changes = Changes(o);
  r.changeMs = Millis([&] {
    done = WithCatchPoint([&] {
      const std::string old = kp::Setting(kp::kOldValues);
      for (const auto& [i, v] : changes) {
        const std::string rec = kp::Record(ids[size_t(i)]);
        // Change tracking as Modify keeps it, the change, the calculations,
        // then the record re-indexed from its old values.
        hbPutEmpty(kDbHandle, Afresh(old));
        std::string was;
        // The old values must be saved before Qty is overwritten, as the old index entries are
        // found from them. Price and Grp do not change and are left out, and a value that is
        // absent gets no old entry.
        for (const std::string* f : {&qty, &ext, &d1, &d2})
          if (hbGet(kDbHandle, rec + *f, 255, was)) hbPut(kDbHandle, old + *f, was);
        hbPut(kDbHandle, rec + qty, v);
        // The new Qty is already stored when this is called. With Price 10 and Qty going from 2 to
        // 5, Ext goes from 24 to 60, D1 from 4 to 10 and D2 from 14 to 20.
        OnValueChanged(kDbHandle, rec, qty);
        // Opened again for each record, since the group of old values is made afresh at the top of
        // the loop.
        GroupHandle oldValues;
        fpOpenGroup(kDbHandle, old, oldValues.id());
        ReindexRecord(kDbHandle, oldValues, ids[size_t(i)]);
      }
      hbDelete(kDbHandle, old);
    });
    hbFlushAll();
  });
  if (!done) Fail("the changes did not finish");
  r.allMs = Millis([&] {
    WithCatchPoint([&] {
      bool cancelled = false;
      // Both summaries of one pass, as SQLite answers both in one statement.
      SummaryTally t = TallyRecordSet(kDbHandle, price, kp::Top(kp::kRecords), cancelled);
      r.total = SummaryText(1, t);
      r.average = SummaryText(2, t);
    });
  });
  // Sorted by Grp, untimed.
  WithCatchPoint([&] {
    SortLevelEntry level;
    level.type = 1;
    level.fieldId = grp;
    AppendSortLevel(kDbHandle, level);
    // The found set is filled with every record and the sort tree emptied before the sort, which
    // then orders by the Grp level added above.
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
    for (const std::string& rid : ids) hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + rid);
    hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortTree)));
    GroupHandle found;
    fpOpenGroup(kDbHandle, kp::Top(kp::kFoundSet), found.id());
    if (SortFoundSet(kDbHandle, found) != 1) Fail("the sort did not finish");
  });
  double sumOfTotals = 0;
  r.groupsMs = Millis([&] {
    WithCatchPoint([&] {
      std::string rid;
      bool more = CursorFirst(kDbHandle, 0, rid);
      while (more) {
        ++r.groups;
        // Total and Average are computed in two passes, and each puts the scratch cursor back at
        // the start of the group. The cursor in slot 0 keeps its place in the outer loop
        // meanwhile.
        for (int kind : {1, 2}) {
          std::string text, first;
          if (!CursorGroupStart(0, kCursorScratchSlot, 1, text, first)) Fail("no group start");
          bool firstPending = true;
          // Hands ComputeSummary one record id per call. CursorGroupStart has already given the
          // first id, so the first call returns that one; without this the first record of each
          // group would be missed.
          RecordWalk walk = [&](std::string& id) {
            if (firstPending) {
              firstPending = false;
              id = first;
              return true;
            }
            int brk = 0;
            return CursorNext(kCursorScratchSlot, 1, brk, id);
          };
          bool cancelled = false;
          std::string s = ComputeSummary(kDbHandle, kind, price, walk, cancelled);
          // Totals alone are added up, so that the sum over the groups can be compared with the
          // total over all records.
          if (kind == 1) sumOfTotals += std::stod(s);
        }
        // On to the next group.
        int brk = 0;
        // A break above 1 lies below the Grp level and so within the same group. For a group of
        // three records the loop makes two such moves, and the third ends it with a break at level
        // 1 or with no record left.
        do more = CursorNext(0, 0, brk, rid);
        while (more && brk > 1);
      }
      CursorResetAll();
    });
  });
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", sumOfTotals);
  r.groupCheck = buf;
  hbClose(kDbHandle);
  if (o.check) {
    // The check takes the file by its path, so it runs after hbClose.
    std::vector<std::string> problems = CheckFile(file);
    if (!problems.empty()) {
      r.ok = false;
      r.note = "integrity check: " + problems.front();
    }
  }
  unlink(file.c_str());
  return r;
}

Result RunSqlite(const Options& o, const std::vector<Row>& rows, const std::string& file) {
  Result r;
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  // The same synchronous level as the engine (--sync), with its rollback journal.
  bench::SqliteSync(db, o);
  // A negative cache_size is a size in KiB: 4096 blocks of 512 bytes give -2048. The floor of 1
  // keeps a very small --buffers from giving 0.
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  Exec(db, "CREATE TABLE t(price REAL, qty REAL, grp TEXT, ext REAL, d1 REAL, d2 REAL)");
  for (const char* col : {"price", "qty", "grp", "ext", "d1", "d2"})
    Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t(price, qty, grp) VALUES(?, ?, ?)");
  Exec(db, "BEGIN");
  for (const Row& row : rows) {
    sqlite3_bind_double(ins, 1, std::stod(row.price));
    sqlite3_bind_double(ins, 2, std::stod(row.qty));
    sqlite3_bind_text(ins, 3, row.grp.data(), int(row.grp.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  r.recalcMs = Millis([&] {
    Exec(db, "BEGIN");
    Exec(db, "UPDATE t SET ext = price*qty*1.2");
    Exec(db, "COMMIT");
  });
  // Expressions in SET read the row as it was before the update, so d2 repeats qty*2; d1 would
  // still give its old value here.
  Exec(db, "UPDATE t SET d1 = qty*2, d2 = qty*2 + price");
  const auto changes = Changes(o);
  // For the same reason the new quantity ?1 is used in every expression in place of qty. One
  // statement thus does what OnValueChanged does through the chain of calculations.
  sqlite3_stmt* up = bench::Prepare(
      db, "UPDATE t SET qty = ?1, ext = price*?1*1.2, d1 = ?1*2, d2 = ?1*2 + price WHERE rowid = ?2");
  r.changeMs = Millis([&] {
    Exec(db, "BEGIN");
    for (const auto& [i, v] : changes) {
      sqlite3_bind_double(up, 1, std::stod(v));
      // The rows went into an empty table in order, so SQLite numbered them from 1: index 0 in the
      // list is rowid 1.
      sqlite3_bind_int64(up, 2, i + 1);
      if (sqlite3_step(up) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(up);
    }
    Exec(db, "COMMIT");
  });
  sqlite3_finalize(up);
  r.allMs = Millis([&] {
    sqlite3_stmt* s = bench::Prepare(db, "SELECT sum(price), avg(price) FROM t");
    if (sqlite3_step(s) == SQLITE_ROW) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f", sqlite3_column_double(s, 0));
      r.total = buf;
    }
    sqlite3_finalize(s);
  });
  double sumOfTotals = 0;
  r.groupsMs = Millis([&] {
    sqlite3_stmt* s =
        bench::Prepare(db, "SELECT grp, sum(price), avg(price) FROM t GROUP BY grp ORDER BY grp");
    // Each row is one group. The average is worked out by the query though it is not read, so that
    // SQLite does the same work as the engine.
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++r.groups;
      sumOfTotals += sqlite3_column_double(s, 1);
    }
    sqlite3_finalize(s);
  });
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", sumOfTotals);
  r.groupCheck = buf;
  sqlite3_close(db);
  unlink(file.c_str());
  return r;
}

void Usage() {
  std::puts(
      "formula_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--engine-only]\n"
      "              [--sqlite-only] [--no-check]\n"
      "  N records (default 100000): a calculation recalculated over every record,\n"
      "  10,000 value changes with three dependent calculations, Total and Average\n"
      "  over all records and over 1,000 sort groups; the engine's cache has --buffers\n"
      "  blocks of 512 bytes (default 4096) and SQLite a cache of the same size.");
}

// The ratio is engine time over SQLite time, so 30 ms against 20 ms shows 1.50 and a value below 1
// means the engine was faster. It shows 0 when SQLite was not run.
void Line(const char* what, double e, double s) {
  std::printf("%-44s %10.1f ms %10.1f ms %7.2f\n", what, e, s, s > 0 ? e / s : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "formula_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  NoKeys keys;
  SetKeySource(&keys);
  hbInit();
  const std::vector<Row> rows = MakeRows(o);
  Result e, s;
  if (o.engine) e = RunEngine(o, rows, o.dir + "/formula_bench.db");
  if (o.sqlite) s = RunSqlite(o, rows, o.dir + "/formula_bench.sqlite");
  std::printf("%d records, cache %d blocks\n", o.count, o.buffers);
  std::printf("%-44s %13s %13s %7s\n", "", "engine", "SQLite", "ratio");
  Line("recalculate Price*Qty*1.2 over every record", e.recalcMs, s.recalcMs);
  Line("10,000 changes, three dependent calculations", e.changeMs, s.changeMs);
  Line("Total and Average over all records", e.allMs, s.allMs);
  Line("Total and Average over 1,000 sort groups", e.groupsMs, s.groupsMs);
  std::printf("total: engine %s, SQLite %s; groups %ld / %ld, sum of group totals %s / %s\n",
              e.total.c_str(), s.total.c_str(), e.groups, s.groups, e.groupCheck.c_str(),
              s.groupCheck.c_str());
  std::printf("peak memory %ld KiB%s%s\n", PeakKiB(), e.ok ? "" : "; ", e.note.c_str());
  // The exit code follows the engine's integrity check. The totals of the two sides are printed
  // for the reader to compare and do not affect it.
  return e.ok ? 0 : 1;
}
