// A report printed to a file, against SQLite producing the same text: N
// records of G1 (10 distinct texts), G2 (100 distinct texts) and Amount (a
// whole number), sorted on G1 then G2; the layout's Body shows the three
// values, a Sub-summary on G2 and one on G1 after the Body total Amount per
// group, and a Grand summary totals it over all records. Model "Other":
// no codes, pages of 66 lines without header or footer.
// SQLite gets the same rows with an index on (g1, g2); the bench reads the
// sorted rows and the GROUP BY totals of both levels and the grand total,
// and writes the lines through fprintf as the engine lays them out. Both
// texts are compared byte for byte. The sort itself is timed apart.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "dictionary/sortorder.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "output/printers.h"
#include "output/printopts.h"
#include "output/report.h"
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
#include "peak_mem.h"

namespace {

using bench::Exec;
using bench::Fail;
using bench::Millis;
using bench::Options;
using bench::PeakKiB;

class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

constexpr int kPaper = 66;
// Where the items stand: columns and widths of the Body and summary lines.
constexpr int kG1Col = 1, kG1Width = 4, kG2Col = 6, kG2Width = 5, kAmountCol = 12, kAmountWidth = 10;

struct Row {
  std::string g1, g2;
  long amount = 0;
};

// The rows made again from the seed on each side, so that the process holds
// none of them while the report runs.
class Rows {
 public:
  explicit Rows(const Options& o) : rng_(o.seed), left_(o.count) {}
  bool Next(Row& r) {
    if (left_ <= 0) return false;
    --left_;
    unsigned g = rng_() % 100;
    r.g1 = "A" + std::to_string(g / 10);
    r.g2 = "B" + std::to_string(100 + g);
    r.amount = 1 + long(rng_() % 1000);
    return true;
  }

 private:
  std::mt19937 rng_;
  int left_;
};

struct Result {
  double sortMs = 0, printMs = 0;
  bench::PhasePeak printMem;  // resident memory while the report prints
  long long bytes = 0;
  bool ok = true;
  std::string note;
};

std::string ReadFile(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

LayoutItem Plain(LayoutItem it) {
  it.attribute = 0x03;  // no bold, no underline: each line printed once
  return it;
}

Result RunEngine(const Options& o, const std::string& file,
                 const std::string& out) {
  Result r;
  unlink(file.c_str());
  unlink(out.c_str());
  fpResetIds();
  if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
  LayoutRef lay{kDbHandle, {}};
  std::string g1, g2, amount, total;
  bool built = WithCatchPoint([&] {
    g1 = CreateField(kDbHandle, "G1", 1);
    g2 = CreateField(kDbHandle, "G2", 1);
    amount = CreateField(kDbHandle, "Amount", 2);
    total = CreateField(kDbHandle, "Total", 5);
    WriteSummaryDefinition(kDbHandle, total, 1, amount);
    RebuildSummaryUsers(kDbHandle);
    lay.id = CurrentLayoutId(kDbHandle);
    PutItem(lay, Plain(FieldItem(1, kG1Col, kG1Width, 1, g1)));
    PutItem(lay, Plain(FieldItem(1, kG2Col, kG2Width, 1, g2)));
    PutItem(lay, Plain(FieldItem(1, kAmountCol, kAmountWidth, 2, amount)));
    PutItem(lay, TextItem(2, 1, "  sub"));
    PutItem(lay, Plain(FieldItem(2, kAmountCol, kAmountWidth, 5, total)));
    PutItem(lay, TextItem(3, 1, "group"));
    PutItem(lay, Plain(FieldItem(3, kAmountCol, kAmountWidth, 5, total)));
    PutItem(lay, TextItem(4, 1, "total"));
    PutItem(lay, Plain(FieldItem(4, kAmountCol, kAmountWidth, 5, total)));
    PutPartition(lay, {.first = 1, .last = 1, .kind = PartitionKind::Body});
    PutPartition(lay, {.first = 2, .last = 2, .kind = PartitionKind::SubSummary, .sortField = g2});
    PutPartition(lay, {.first = 3, .last = 3, .kind = PartitionKind::SubSummary, .sortField = g1});
    PutPartition(lay, {.first = 4, .last = 4, .kind = PartitionKind::GrandSummary});
    WritePrintOption(kDbHandle, lay.id, printopt::kDestination, out);
    WritePrintOption(kDbHandle, lay.id, printopt::kModel, std::string(1, char(kOtherPrinter)));
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    Rows rows(o);
    for (Row row; rows.Next(row);) {
      std::string rid;
      dbNextId(kDbHandle, 10, rid);
      hbPut(records, rid + g1, row.g1);
      hbPut(records, rid + g2, row.g2);
      hbPut(records, rid + amount, std::to_string(row.amount));
      IndexRecord(kDbHandle, rid);
    }
    AppendSortLevel(kDbHandle, {.type = 1, .fieldId = g1});
    AppendSortLevel(kDbHandle, {.type = 1, .fieldId = g2});
  });
  if (!built) Fail("cannot build the records");
  hbFlushAll();
  r.sortMs = Millis([&] {
    WithCatchPoint([&] {
      hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kSortTree)));
      GroupHandle records;
      fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
      if (SortFoundSet(kDbHandle, records) != 1) Fail("the sort did not finish");
    });
    hbFlushAll();
  });
  PrintOutcome outcome = PrintOutcome::Cancelled;
  r.printMem.Begin();
  r.printMs = Millis([&] {
    WithCatchPoint([&] {
      ReportHost host;
      ReportSet set{kDbHandle, kp::Top(kp::kRecords), {}, true};
      outcome = PrintReport(PrintAction::Print, lay, set, host);
    });
  });
  r.printMem.End();
  if (outcome != PrintOutcome::Completed) {
    r.ok = false;
    r.note = "the report did not complete";
  }
  r.bytes = bench::FileBytes(out);
  hbClose(kDbHandle);
  if (o.check) {
    std::vector<std::string> problems = CheckFile(file);
    if (!problems.empty()) {
      r.ok = false;
      r.note = "integrity check: " + problems.front();
    }
  }
  unlink(file.c_str());
  return r;
}

// The report's lines as the engine lays them out: each item at its column,
// a Text value cut to its width and not padded, a whole number in the
// general format followed by its blank; lines end with CR LF, a page of 66
// lines is full, and a page that is not full at the end gets a form feed.
class Lines {
 public:
  explicit Lines(FILE* f) : f_(f) {}
  void Body(const char* g1, const char* g2, long amount) {
    std::fprintf(f_, "%-*.*s%-*.*s%ld \r\n", kG2Col - kG1Col, kG1Width, g1, kAmountCol - kG2Col, kG2Width,
                 g2, amount);
    ++n_;
  }
  void Summary(const char* label, long value) {
    std::fprintf(f_, "%-*s%ld \r\n", kAmountCol - 1, label, value);
    ++n_;
  }
  void End() {
    if (n_ % kPaper != 0) std::fputc('\f', f_);
  }

 private:
  FILE* f_;
  long n_ = 0;
};

Result RunSqlite(const Options& o, const std::string& file,
                 const std::string& out) {
  Result r;
  unlink(file.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
  Exec(db, "CREATE TABLE t(g1 TEXT, g2 TEXT, amount INTEGER)");
  sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t(g1, g2, amount) VALUES(?, ?, ?)");
  Exec(db, "BEGIN");
  Rows rows(o);
  for (Row row; rows.Next(row);) {
    sqlite3_bind_text(ins, 1, row.g1.data(), int(row.g1.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, row.g2.data(), int(row.g2.size()), SQLITE_STATIC);
    sqlite3_bind_int64(ins, 3, row.amount);
    if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(ins);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  r.sortMs = Millis([&] { Exec(db, "CREATE INDEX t_g ON t(g1, g2)"); });
  r.printMem.Begin();
  r.printMs = Millis([&] {
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) Fail("cannot write the SQLite report");
    Lines lines(f);
    sqlite3_stmt* body = bench::Prepare(db, "SELECT g1, g2, amount FROM t ORDER BY g1, g2, rowid");
    sqlite3_stmt* sub2 =
        bench::Prepare(db, "SELECT g1, g2, sum(amount) FROM t GROUP BY g1, g2 ORDER BY g1, g2");
    sqlite3_stmt* sub1 = bench::Prepare(db, "SELECT g1, sum(amount) FROM t GROUP BY g1 ORDER BY g1");
    sqlite3_stmt* grand = bench::Prepare(db, "SELECT sum(amount) FROM t");
    auto text = [](sqlite3_stmt* s, int c) { return reinterpret_cast<const char*>(sqlite3_column_text(s, c)); };
    bool more = sqlite3_step(body) == SQLITE_ROW;
    while (more) {
      if (sqlite3_step(sub1) != SQLITE_ROW) Fail("GROUP BY g1 ended early");
      std::string a = text(sub1, 0);
      while (more && a == text(body, 0)) {
        if (sqlite3_step(sub2) != SQLITE_ROW) Fail("GROUP BY g1, g2 ended early");
        std::string b = text(sub2, 1);
        while (more && a == text(body, 0) && b == text(body, 1)) {
          lines.Body(text(body, 0), text(body, 1), long(sqlite3_column_int64(body, 2)));
          more = sqlite3_step(body) == SQLITE_ROW;
        }
        lines.Summary("  sub", long(sqlite3_column_int64(sub2, 2)));
      }
      lines.Summary("group", long(sqlite3_column_int64(sub1, 1)));
    }
    if (sqlite3_step(grand) == SQLITE_ROW) lines.Summary("total", long(sqlite3_column_int64(grand, 0)));
    lines.End();
    for (sqlite3_stmt* s : {body, sub2, sub1, grand}) sqlite3_finalize(s);
    std::fclose(f);
  });
  r.printMem.End();
  r.bytes = bench::FileBytes(out);
  sqlite3_close(db);
  unlink(file.c_str());
  return r;
}

void Usage() {
  std::puts(
      "report_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--engine-only]\n"
      "             [--sqlite-only] [--no-check] [--keep]\n"
      "  N records (default 100000) sorted on two levels and printed to a file with\n"
      "  sub-summaries on both levels and a grand summary, against SQLite writing the\n"
      "  same text from its sorted rows and GROUP BY totals; both texts are compared.\n"
      "  The engine's cache has --buffers blocks of 512 bytes (default 4096) and\n"
      "  SQLite a cache of the same size. --keep leaves both reports in DIR.");
}

void Line(const char* what, double e, double s) {
  std::printf("%-44s %10.1f ms %10.1f ms %7.2f\n", what, e, s, s > 0 ? e / s : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "report_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  NoKeys keys;
  SetKeySource(&keys);
  hbInit();
  // A destination holds at most 14 characters: the reports are written in DIR.
  if (chdir(o.dir.c_str()) != 0) Fail("cannot enter the directory");
  Result e, s;
  const std::string engineOut = "rbench_e.prn", sqliteOut = "rbench_s.prn";
  if (o.engine) e = RunEngine(o, "report_bench.db", engineOut);
  long engineKiB = PeakKiB();
  if (o.sqlite) s = RunSqlite(o, "report_bench.sqlite", sqliteOut);
  std::printf("%d records, cache %d blocks (%d KiB)\n", o.count, o.buffers, o.buffers / 2);
  std::printf("%-44s %13s %13s %7s\n", "", "engine", "SQLite", "ratio");
  Line("sort on two levels (SQLite: an index)", e.sortMs, s.sortMs);
  Line("report to a file, two sub-summary levels", e.printMs, s.printMs);
  std::printf("report bytes: engine %lld, SQLite %lld\n", e.bytes, s.bytes);
  bool same = true;
  if (o.engine && o.sqlite) {
    std::string a = ReadFile(engineOut), b = ReadFile(sqliteOut);
    same = a == b;
    if (!same) {
      size_t at = 0;
      while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
      std::printf("the texts differ at byte %zu\n", at);
    } else {
      std::printf("the texts are the same\n");
    }
  }
  if (!o.keep) {
    unlink(engineOut.c_str());
    unlink(sqliteOut.c_str());
  }
  std::printf("peak memory after the engine's run %ld KiB, at the end %ld KiB%s%s\n", engineKiB, PeakKiB(),
              e.ok ? "" : "; ", e.note.c_str());
  // The print alone: resident size before it and its high-water mark.
  auto phase = [](const char* who, const bench::PhasePeak& m) {
    if (!m.reset) std::printf("%s: the peak of the print is not measured here\n", who);
    else std::printf("%s print: resident %ld KiB before, peak %ld KiB (+%ld KiB)\n", who, m.beforeKiB,
                     m.peakKiB, m.peakKiB - m.beforeKiB);
  };
  if (o.engine) phase("engine", e.printMem);
  if (o.sqlite) phase("SQLite", s.printMem);
  return e.ok && same ? 0 : 1;
}
