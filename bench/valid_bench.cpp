// Validation on a file of records, against SQLite: N records of three fields
// (a code word that a List rule of 20 items checks, an amount that a Range
// rule 100..900 checks, a key that a Unique rule checks, one key in a
// hundred typed twice). RecheckAll rebuilds the invalid-entry index; SQLite
// counts the same violations with indexed queries (NOT IN the list table, two
// ranges, GROUP BY ... HAVING count(*) > 1). The counts of both must agree.
// Then the Unique check of one typed value (CheckField on a record being
// added, half of the values already taken) on files of 1,000 and N records:
// the time per entry must not grow with the file.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "rules/recheck.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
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

// Stands in for a keyboard with nobody at it: nothing is ever waiting, and a read returns Esc at
// once instead of blocking, so a prompt cannot hang the run.
class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

// Records draw from 25 words but the list holds the first 20, so Word(20) to Word(24) break the
// List rule, about one record in five.
constexpr int kListItems = 20, kCodes = 25;
constexpr int kChecks = 4000;

// Writes i + 1 in base 26 with the lowest digit first, so different numbers give different words:
// 0 gives "CB", 24 gives "CZ", 25 gives "CAB".
std::string Word(int i) {
  std::string w;
  for (int n = i + 1; n > 0; n /= 26) w += char('A' + n % 26);
  return "C" + w;
}

struct Row {
  std::string code, amount, key;
};

// The same count and seed give the same rows, so both engines see identical data. Amounts run from
// 0 to 1000; 0..99 and 901..1000 break the Range rule, 200 values of 1001.
std::vector<Row> MakeRows(int count, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  std::vector<Row> rows(static_cast<size_t>(count));
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].code = Word(pick(kCodes));
    rows[i].amount = std::to_string(pick(1001));
    // One key in a hundred repeats an earlier one.
    size_t k = i > 0 && pick(100) == 0 ? size_t(pick(int(i))) : i;
    // The multiplication scatters the keys instead of leaving them ascending: k = 1 gives K7919, k
    // = 127 gives 1005713 - 1000003, so K5710. Different k below 1000003 give different keys,
    // because that modulus is prime.
    rows[i].key = "K" + std::to_string(k * 7919 % 1000003);
  }
  return rows;
}

// Violations per rule. The defaulted comparison covers all three numbers, which is what main uses
// to decide whether the two sides agree.
struct Counts {
  long list = 0, range = 0, unique = 0;
  bool operator==(const Counts&) const = default;
};

struct EngineFile {
  std::string fields[3];
};

// Leaves the new file open on kDbHandle, so the caller must close it before building another. The
// values are stored with hbPut before any rule is set, which leaves the violations for RecheckAll
// to find.
EngineFile BuildEngine(const std::string& file, const std::vector<Row>& rows) {
  EngineFile e;
  unlink(file.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  bool built = WithCatchPoint([&] {
    const char* names[3] = {"Code", "Amount", "Key"};
    const int types[3] = {1, 2, 1};
    for (int f = 0; f < 3; ++f) e.fields[f] = CreateField(kDbHandle, names[f], types[f]);
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    for (const Row& row : rows) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      const std::string* values[3] = {&row.code, &row.amount, &row.key};
      // The path is the record id followed by the field id that CreateField returned, relative to
      // the records group.
      for (int f = 0; f < 3; ++f) hbPut(records, rid + e.fields[f], *values[f]);
      IndexRecord(kDbHandle, rid);
    }
    WriteRuleFlags(kDbHandle, e.fields[0], kRuleList);
    for (int i = 0; i < kListItems; ++i) PutListItem(kDbHandle, e.fields[0], 1, Word(i));
    SetRuleListMember(kDbHandle, kp::kListRuleFields, e.fields[0], true);
    WriteRuleFlags(kDbHandle, e.fields[1], kRuleRange);
    // The flag selects the bound: true for the lower, false for the upper. The values 100 and 900
    // themselves are valid, as in the SQLite queries.
    PutBound(kDbHandle, e.fields[1], 2, true, "100");
    PutBound(kDbHandle, e.fields[1], 2, false, "900");
    WriteRuleFlags(kDbHandle, e.fields[2], kRuleUnique);
  });
  if (!built) Fail("cannot build the records");
  // Writes the blocks changed by the build now, so that the timed flush after RecheckAll does not
  // pay for them.
  hbFlushAll();
  return e;
}

// Walks two levels, records and then their marked fields, and reads the rule bits from the first
// byte of each mark. One mark can add to several counters. Call it inside a catch point while the
// file is open.
Counts EngineCounts() {
  Counts c;
  GroupHandle invalid;
  // Without an index group there is nothing to open, and the counts stay zero.
  if (!hbExists(kDbHandle, kp::InvalidIndex())) return c;
  fpOpenGroup(kDbHandle, kp::InvalidIndex(), invalid.id());
  std::string rec;
  while (hbNextKey(invalid, 64, rec)) {
    GroupHandle marks;
    // Opens the group at the entry hbNextKey has just reached, so the outer walk must not move in
    // between.
    fpOpenGroupAtCurrent(invalid, marks.id());
    std::string f, v;
    while (hbNext(marks, 64, f, 255, v)) {
      int flags = v.empty() ? 0 : uint8_t(v[0]);
      c.list += (flags & kRuleList) != 0;
      c.range += (flags & kRuleRange) != 0;
      c.unique += (flags & kRuleUnique) != 0;
    }
  }
  return c;
}

// Microseconds per Unique check of a value typed into a new record.
double UniqueCheckMicros(const EngineFile& e, const std::vector<Row>& rows, unsigned seed) {
  std::mt19937 rng(seed);
  std::string path = kp::ScratchUnder(kp::Top(kp::kRecords));
  std::string rid = Comp(250);
  long failed = 0;
  double ms = 0;
  WithCatchPoint([&] {
    hbPutEmpty(kDbHandle, Afresh(path));
    std::vector<std::string> typed;
    // Odd turns take a key that is in the file; even turns make one starting with N, which cannot
    // match a stored key starting with K. Building them here keeps that work out of the timing.
    for (int i = 0; i < kChecks; ++i)
      typed.push_back(i % 2 ? rows[rng() % rows.size()].key : "N" + std::to_string(rng()));
    ms = Millis([&] {
      for (const std::string& v : typed) {
        hbPut(kDbHandle, path + e.fields[2], v);
        if (!CheckField(kDbHandle, path, rid, e.fields[2], false)) ++failed;
      }
    });
    hbDelete(kDbHandle, path);
  });
  // Half of the 4000 values are taken, so at least 2000 must be refused; otherwise the time would
  // describe a check that did not work.
  if (failed < kChecks / 2) Fail("taken values were not refused");
  return ms * 1000.0 / kChecks;
}

// Sets ms to the time of the counting queries alone; loading the rows and building the indexes are
// left out.
Counts RunSqlite(const Options& o, const std::vector<Row>& rows, const std::string& file,
                 double& ms) {
  Counts c;
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  Exec(db, "PRAGMA synchronous=OFF");
  // A negative cache_size is in KiB: 4096 buffers give -2048. The minimum of 1 covers a single
  // buffer, which would round down to 0.
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  Exec(db, "CREATE TABLE t(code TEXT, amount REAL, key TEXT)");
  Exec(db, "CREATE TABLE l(item TEXT PRIMARY KEY)");
  for (const char* col : {"code", "amount", "key"})
    Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?, ?, ?)");
  Exec(db, "BEGIN");
  for (const Row& row : rows) {
    sqlite3_bind_text(ins, 1, row.code.data(), int(row.code.size()), SQLITE_STATIC);
    sqlite3_bind_double(ins, 2, std::stod(row.amount));
    sqlite3_bind_text(ins, 3, row.key.data(), int(row.key.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    // A statement must be reset before its parameters can be bound again.
    sqlite3_reset(ins);
  }
  for (int i = 0; i < kListItems; ++i) Exec(db, "INSERT INTO l VALUES('" + Word(i) + "')");
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  auto count = [&](const char* sql) {
    sqlite3_stmt* st = bench::Prepare(db, sql);
    // A query that yields no row gives -1, which cannot pass for a real count.
    long n = sqlite3_step(st) == SQLITE_ROW ? long(sqlite3_column_int64(st, 0)) : -1;
    sqlite3_finalize(st);
    return n;
  };
  ms = Millis([&] {
    c.list = count("SELECT count(*) FROM t WHERE code NOT IN (SELECT item FROM l)");
    c.range = count("SELECT count(*) FROM t WHERE amount < 100") +
              count("SELECT count(*) FROM t WHERE amount > 900");
    // Counts every row that holds a repeated key, not just the extra ones: a key in three rows
    // adds 3.
    c.unique = count(
        "SELECT count(*) FROM t WHERE key IN (SELECT key FROM t GROUP BY key HAVING count(*) > 1)");
  });
  sqlite3_close(db);
  unlink(file.c_str());
  return c;
}

void Usage() {
  std::puts(
      "valid_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--engine-only]\n"
      "            [--sqlite-only] [--no-check]\n"
      "  N records (default 100000) with a List, a Range and a Unique rule: RecheckAll\n"
      "  against SQLite counting the same violations; the Unique check per entry on\n"
      "  files of 1,000 and N records.");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "valid_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  NoKeys keys;
  SetKeySource(&keys);
  if (o.engine) hbInit();
  std::vector<Row> rows = MakeRows(o.count, o.seed);
  const std::string base = o.dir + "/valid_bench_" + std::to_string(getpid());
  std::printf("%d records, cache %d x 512 bytes (%d KiB), %ld cores\n", o.count, o.buffers,
              o.buffers / 2, sysconf(_SC_NPROCESSORS_ONLN));
  bool ok = true;
  Counts ec, sc;
  double recheckMs = 0, sqliteMs = 0, perEntryBig = 0, perEntrySmall = 0;
  if (o.engine) {
    EngineFile e = BuildEngine(base + ".db", rows);
    bool done = false;
    recheckMs = Millis([&] {
      done = WithCatchPoint([&] { RecheckAll(kDbHandle); });
      // The flush is inside the timing, so the cost of writing the rebuilt index back counts for
      // the engine.
      hbFlushAll();
    });
    if (!done) Fail("RecheckAll did not finish");
    WithCatchPoint([&] { ec = EngineCounts(); });
    perEntryBig = UniqueCheckMicros(e, rows, o.seed);
    // Closed before CheckFile reads the file by its path, and because the small file is opened on
    // the same handle.
    hbClose(kDbHandle);
    if (o.check) {
      std::vector<std::string> problems = CheckFile(base + ".db");
      if (!problems.empty()) {
        std::printf("integrity check: %s\n", problems.front().c_str());
        ok = false;
      }
    }
    unlink((base + ".db").c_str());
    std::vector<Row> small = MakeRows(1000, o.seed + 1);
    EngineFile s = BuildEngine(base + "_small.db", small);
    perEntrySmall = UniqueCheckMicros(s, small, o.seed);
    hbClose(kDbHandle);
    unlink((base + "_small.db").c_str());
  }
  if (o.sqlite) sc = RunSqlite(o, rows, base + ".sqlite", sqliteMs);
  std::printf("%-34s %12s %12s %8s\n", "step", "engine ms", "sqlite ms", "ratio");
  char ratio[16] = "-";
  if (o.engine && o.sqlite && sqliteMs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", recheckMs / sqliteMs);
  std::printf("%-34s %12.1f %12.1f %8s\n", "RecheckAll / counting violations", recheckMs, sqliteMs,
              ratio);
  std::printf("violations: engine list %ld range %ld unique %ld; sqlite list %ld range %ld unique %ld\n",
              ec.list, ec.range, ec.unique, sc.list, sc.range, sc.unique);
  if (o.engine)
    std::printf("Unique check per entry: %.2f us at 1000 records, %.2f us at %d records (%.2fx)\n",
                perEntrySmall, perEntryBig, o.count, perEntryBig / perEntrySmall);
  std::printf("peak memory: %ld KiB\n", PeakKiB());
  // Compared only when both sides ran; otherwise the zeros of the skipped side would look like a
  // disagreement.
  if (o.engine && o.sqlite && !(ec == sc)) ok = false;
  if (!ok) std::printf("FAILED\n");
  return ok ? 0 : 1;
}
