// Lookups through a link, against SQLite: a base file of N records (Code, a
// text of 10,000 distinct values, and Qty) linked by Code to a lookup file of
// 10,000 records (Code, Price); then
//   1. 10,000 base records in record order, each showing one lookup item as
//      the record screens do (the match cache cleared before each record, the
//      first matching record found through the find engine, its Price read);
//   2. Cost = lkparts:Price * Qty recalculated in every base record.
// SQLite gets the same rows with an index on parts(code): per record
// SELECT price FROM parts WHERE code = ? ORDER BY id LIMIT 1 (one JOIN query
// over the first 10,000 rows), and an UPDATE with the correlated lookup.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "bench_util.h"
#include "dictionary/fields.h"
#include "dictionary/formula.h"
#include "dictionary/recalc.h"
#include "records/findeval.h"
#include "rules/linksubs.h"
#include "rules/lookfile.h"
#include "rules/uselinks.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;
using bench::Options;
using bench::PeakKiB;

// Stands in for the keyboard: no key is ever waiting and a read returns Esc at once, so engine
// code that asks for a key does not hold up the run.
class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

constexpr int kParts = 10000;
// Upper limit of the first measurement on both sides; with a smaller --count only that many base
// records are shown.
constexpr int kShown = 10000;

// Wraps at kParts, so any non-negative i names an existing lookup record. Base records pass i * 7:
// record 1429 gives 10003 and so K3. As 7 and 10,000 share no factor, 10,000 consecutive base
// records hit every code once.
std::string CodeOf(int i) { return "K" + std::to_string(i % kParts); }

// One side's figures. A side that is not run keeps its zeros, which Line and the ratios in main
// allow for.
struct Result {
  double pageMs = 0, recalcMs = 0;
  double pageCpu = 0, recalcCpu = 0;  // processor time, ms (the machine is shared)
  // Not timings: the sums of the prices found and the costs stored, printed side by side to show
  // whether both sides computed the same results.
  double priceSum = 0, costSum = 0;
};

void Usage() {
  std::printf(
      "links_bench [--count N] [--buffers B] [--dir D] [--engine-only | --sqlite-only]\n"
      "  N base records (100000) linked to 10,000 lookup records\n");
}

// Builds a file of records under handle 1 (closed again).
std::vector<std::string> BuildFile(const std::string& file, const std::vector<std::pair<const char*, int>>& fields,
                                   int count, const std::function<std::vector<std::string>(int)>& values,
                                   std::vector<std::string>& fieldIds) {
  unlink(file.c_str());
  if (!dbCreate(kDbHandle, file)) Fail("cannot create a database file");
  std::vector<std::string> ids;
  bool built = WithCatchPoint([&] {
    // Ids are appended in the order of `fields`, and the loop below pairs fieldIds[f] with v[f],
    // so the caller must pass an empty vector.
    for (const auto& [name, type] : fields) fieldIds.push_back(CreateField(kDbHandle, name, type));
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    for (int i = 0; i < count; ++i) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      std::vector<std::string> v = values(i);
      // An empty value is not stored at all, and a row shorter than the field list leaves its last
      // fields unset.
      for (size_t f = 0; f < fieldIds.size() && f < v.size(); ++f)
        if (!v[f].empty()) hbPut(records, rid + fieldIds[f], v[f]);
      // Comes after the record's values are stored, so that they are there to be indexed.
      IndexRecord(kDbHandle, rid);
      ids.push_back(rid);
    }
  });
  if (!built) Fail("cannot build the records");
  // Flushes but does not close: the file stays open under kDbHandle, and the caller has to close
  // it before building another one there.
  hbFlushAll();
  return ids;
}

Result RunEngine(const Options& o) {
  Result r;
  // The database files are named without a directory from here on, and the link finds its lookup
  // file by the bare name lkparts, so the working directory must be the one holding them.
  if (chdir(o.dir.c_str()) != 0) Fail("cannot enter the directory");
  fpResetIds();
  std::vector<std::string> partFields, baseFields;
  BuildFile("lkparts.db", {{"Code", 1}, {"Price", 2}}, kParts,
            [](int i) { return std::vector<std::string>{CodeOf(i), std::to_string(i % 997 + 1)}; },
            partFields);
  hbClose(kDbHandle);
  // This file stays open as the base of the link. Example: record 3 has code K21 and Qty 4; lookup
  // record 21 has price 21 % 997 + 1 = 22, so its Cost becomes 88.
  std::vector<std::string> base =
      BuildFile("links_bench.db", {{"Code", 1}, {"Qty", 2}}, o.count,
                [](int i) { return std::vector<std::string>{CodeOf(i * 7), std::to_string(i % 9 + 1)}; },
                baseFields);
  WireLayers();
  SetupLinks();
  std::string linkId, cost;
  WithCatchPoint([&] {
    LinkDef link;
    link.name = "lkparts";
    link.pairs.push_back({baseFields[0], partFields[0]});
    linkId = CreateLink(kDbHandle, link);
    cost = CreateField(kDbHandle, "Cost", 4);
    // The formula names the link and is compiled for the Cost field, so both are created first.
    CompiledFormula c = CompileFormula(kDbHandle, "lkparts:Price * Qty", cost);
    if (!c.ok) Fail("the formula does not compile");
    hbPut(kDbHandle, kp::FieldAttr(cost, kAttrCompiled), c.code);
    hbPut(kDbHandle, kp::FieldAttr(cost, kAttrFormula), "lkparts:Price * Qty");
    RebuildFormulaUsers(kDbHandle);
  });
  // Writes out the setup now, so that its cost does not fall into the timed parts below.
  hbFlushAll();
  // Open the lookup file once, as the first record shown would.
  Handle lookup = 0;
  if (!OpenLookupFile("lkparts", LookupAsk::Quietly, lookup)) Fail("no lookup file");

  std::clock_t c0 = std::clock();
  r.pageMs = Millis([&] {
    WithCatchPoint([&] {
      for (int i = 0; i < kShown && i < o.count; ++i) {
        ClearMatchCache();
        std::string text;
        int type = 0;
        if (LinkedFieldValue(kDbHandle, kp::Record(base[i]), linkId, partFields[1], text, type))
          r.priceSum += std::atof(text.c_str());
      }
    });
  });
  r.pageCpu = 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC;
  bool done = false;
  c0 = std::clock();
  r.recalcMs = Millis([&] {
    done = WithCatchPoint([&] { RecalculateField(kDbHandle, cost); });
    // Inside the timed part on purpose: the recalculation is charged for writing its changes, as
    // the SQLite UPDATE is for its commit.
    hbFlushAll();
  });
  r.recalcCpu = 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC;
  if (!done) Fail("the recalculation did not finish");
  // Adds up the stored costs outside the timing; a record without a Cost value adds nothing.
  WithCatchPoint([&] {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    for (const std::string& id : base) {
      std::string v;
      if (hbGet(records, id + cost, 255, v)) r.costSum += std::atof(v.c_str());
    }
  });
  TeardownLinks();
  hbClose(kDbHandle);
  return r;
}

Result RunSqlite(const Options& o) {
  Result r;
  std::string file = o.dir + "/links_bench.sqlite";
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open SQLite");
  // The same synchronous level as the engine (--sync), with its rollback
  // journal, and a cache of the engine's size.
  bench::SqliteSync(db, o);
  // A negative cache_size is in KiB, not pages: 2,000 buffers of 512 bytes give -1000. The minimum
  // of 1 keeps very small buffer counts from rounding down to 0.
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  Exec(db, "CREATE TABLE parts(id INTEGER PRIMARY KEY, code TEXT, price REAL);"
           "CREATE TABLE base(id INTEGER PRIMARY KEY, code TEXT, qty REAL, cost REAL);");
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO parts(code, price) VALUES(?, ?)");
  for (int i = 0; i < kParts; ++i) {
    std::string c = CodeOf(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, since the binding outlasts `c`, which dies at
    // the end of each turn.
    sqlite3_bind_text(ins, 1, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, i % 997 + 1);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  ins = bench::Prepare(db, "INSERT INTO base(code, qty) VALUES(?, ?)");
  for (int i = 0; i < o.count; ++i) {
    std::string c = CodeOf(i * 7);
    sqlite3_bind_text(ins, 1, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, i % 9 + 1);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  // Built after the rows are loaded and before the timing starts, so index building is in neither
  // measurement.
  Exec(db, "CREATE INDEX parts_code ON parts(code); CREATE INDEX base_code ON base(code);");
  Exec(db, "COMMIT");
  std::clock_t c0 = std::clock();
  r.pageMs = Millis([&] {
    sqlite3_stmt* q = bench::Prepare(
        db, "SELECT (SELECT p.price FROM parts p WHERE p.code = b.code ORDER BY p.id LIMIT 1) "
            "FROM base b ORDER BY b.id LIMIT ?");
    // Preparing the query is timed along with stepping it. A code without a match would give NULL,
    // which is read as 0.
    sqlite3_bind_int(q, 1, kShown);
    while (sqlite3_step(q) == SQLITE_ROW) r.priceSum += sqlite3_column_double(q, 0);
    sqlite3_finalize(q);
  });
  r.pageCpu = 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC;
  c0 = std::clock();
  r.recalcMs = Millis([&] {
    // Runs outside an explicit transaction, so SQLite commits it by itself and the journal and
    // commit work are timed. Without coalesce a missing price would make the whole cost NULL.
    Exec(db, "UPDATE base SET cost = coalesce((SELECT p.price FROM parts p WHERE p.code = base.code "
             "ORDER BY p.id LIMIT 1), 0) * qty");
  });
  r.recalcCpu = 1000.0 * double(std::clock() - c0) / CLOCKS_PER_SEC;
  sqlite3_stmt* q = bench::Prepare(db, "SELECT sum(cost) FROM base");
  if (sqlite3_step(q) == SQLITE_ROW) r.costSum = sqlite3_column_double(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return r;
}

// The ratio is engine time over SQLite time, so 120 ms against 80 ms prints 1.50 and above 1 the
// engine is slower. It prints 0.00 when SQLite was not run.
void Line(const char* what, double e, double s) {
  std::printf("%-52s %10.1f ms %10.1f ms %7.2f\n", what, e, s, s > 0 ? e / s : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "links_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  NoKeys keys;
  SetKeySource(&keys);
  hbInit();
  Result e, s;
  // SQLite goes first because RunEngine changes the working directory: with a relative --dir, the
  // path RunSqlite builds would afterwards point to a different place.
  if (o.sqlite) s = RunSqlite(o);
  if (o.engine) e = RunEngine(o);
  std::printf("%d base records, %d lookup records, cache %d blocks\n", o.count, kParts, o.buffers);
  std::printf("%-52s %13s %13s %7s\n", "", "engine", "SQLite", "ratio");
  Line("10,000 records shown with one lookup item each", e.pageMs, s.pageMs);
  Line("recalculate lkparts:Price * Qty over every record", e.recalcMs, s.recalcMs);
  std::printf("processor time: shown %.1f / %.1f ms (%.2f), recalculated %.1f / %.1f ms (%.2f)\n",
              e.pageCpu, s.pageCpu, s.pageCpu > 0 ? e.pageCpu / s.pageCpu : 0.0, e.recalcCpu,
              s.recalcCpu, s.recalcCpu > 0 ? e.recalcCpu / s.recalcCpu : 0.0);
  std::printf("checks: prices %.0f / %.0f, costs %.0f / %.0f\n", e.priceSum, s.priceSum, e.costSum,
              s.costSum);
  std::printf("peak memory %ld KiB\n", PeakKiB());
  return 0;
}
