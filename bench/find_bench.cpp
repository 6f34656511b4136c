// Find against SQLite: a file of N records of five fields (a name of two
// words, an amount, a date, a time, a city), then one question after another,
// each timed from the search's start to the found set (7) filled: an exact
// word, word prefixes (rare and common), a number range, a date range, two
// fields on one page, two pages and a "<>" pattern. SQLite answers the same
// questions into a table of found rowids, from an FTS5 table over the name
// for words and prefixes and from indexes on the other columns. Each question
// runs three times on both sides and the best time counts; the found counts
// must agree. Also printed: the index entries the engine touched.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "values/num.h"
#include "records/findeval.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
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

// The message line, where a report that abandoned the work is shown.
std::string MessageLine() {
  // Reads screen row 24. A cell outside the printable range 32 to 126 becomes "?", so a stray
  // control or line-drawing character cannot garble the error output, and trailing blanks are
  // trimmed.
  std::string row;
  for (int c = 0; c < scr::kCols; ++c) {
    char ch = static_cast<char>(scr::gCells[24][c].ch);
    row += ch >= ' ' && ch < 127 ? ch : '?';
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Exits with 2, as Fail does, so a run that could not finish is told apart from one whose results
// were wrong, which ends with 1. WithCatchPoint reports just false, so the reason has to be
// fetched from the screen.
[[noreturn]] void Abandoned(const char* what) {
  std::fprintf(stderr, "find_bench: %s was abandoned: %s\n", what, MessageLine().c_str());
  std::exit(2);
}

// Answers a request for a key with Esc at once, so a message or prompt raised by the engine cannot
// leave the run waiting at the keyboard.
class NoKeys : public KeySource {
 public:
  bool KeyWaiting() override { return false; }
  KeyCode ReadKey(int) override { return key::Esc; }
  KeyCode Peek() override { return key::None; }
};

// The order is shared by kTypes, Engine::fids and the values array in Engine::Build; a new column
// must be added at the same place in all of them. kColumns stays last because it serves as the
// count.
enum Column { kName, kAmount, kDate, kTime, kCity, kColumns };
const int kTypes[kColumns] = {1, 2, 3, 10, 1};

// value and day are the numeric forms of amount and date. The engine is given the texts, SQLite
// the numbers, so both must describe the same quantity or the found counts drift apart.
struct Row {
  std::string name, amount, date, time, city;
  double value = 0;
  int day = 0;
};

// Both length limits are included: for 3 and 8 the remainder is taken by 6, giving 0 to 5 extra
// letters.
std::string Word(std::mt19937& rng, int minLen, int maxLen) {
  std::string w(size_t(minLen + int(rng() % unsigned(maxLen - minLen + 1))), 'a');
  for (char& c : w) c = char('a' + int(rng() % 26u));
  w[0] = char(w[0] - 'a' + 'A');
  return w;
}

// The surname and city pools are kept beside the rows so that Questions can ask for words the rows
// were drawn from.
struct Data {
  std::vector<Row> rows;
  std::vector<std::string> surnames, cities;
};

Data MakeData(const Options& o) {
  // One generator feeds all the draws, so adding or moving a draw changes the data that follows it
  // for a given seed.
  std::mt19937 rng(o.seed);
  Data d;
  std::vector<std::string> first;
  for (int i = 0; i < 300; ++i) first.push_back(Word(rng, 3, 8));
  for (int i = 0; i < 3000; ++i) d.surnames.push_back(Word(rng, 4, 10));
  for (int i = 0; i < 100; ++i) d.cities.push_back(Word(rng, 5, 9));
  d.rows.resize(size_t(o.count));
  for (Row& r : d.rows) {
    r.name = first[rng() % first.size()] + " " + d.surnames[rng() % d.surnames.size()];
    // Working in whole cents keeps the text and the number in step: 123405 gives "1234.05" and
    // 1234.05, and 7 gives "0.07". Amounts run from 0.00 to 9999.99, which covers the ranges asked
    // for.
    long cents = long(rng() % 1000000);
    r.value = double(cents) / 100;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld.%02ld", cents / 100, cents % 100);
    r.amount = buf;
    int year = 1950 + int(rng() % 80u), month = 1 + int(rng() % 12u);
    int day = 1 + int(rng() % unsigned(DaysInMonth(year, month)));
    r.date = DateText(year, month, day);
    // The day number is derived from the text by the same function that converts the bounds in
    // Questions, so SQLite compares like with like.
    r.day = DateToDayNumber(r.date);
    r.time = TimeText(int(rng() % 24u), int(rng() % 60u), int(rng() % 60u));
    r.city = d.cities[rng() % d.cities.size()];
  }
  return d;
}

// One question: the request pages (column -> pattern) and the same question
// for SQLite, as a SELECT of ids.
struct Question {
  std::string title;
  // Patterns on one page must all hold, while a record needs to satisfy just one of the pages; the
  // SQL mirrors this with AND and UNION.
  std::vector<std::map<int, std::string>> pages;
  std::string sql;
};

std::vector<Question> Questions(const Data& d) {
  std::string exact = d.surnames[7];
  // Surnames have at least four letters, so the prefix is always four long.
  std::string rare = d.surnames[11].substr(0, 4);
  std::string city = d.cities[3], city2 = d.cities[5];
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  int d1 = DateToDayNumber("1/1/1990"), d2 = DateToDayNumber("12/31/1990");
  std::string fts = "SELECT rowid FROM fts WHERE fts MATCH ";
  // The rowids of fts and the ids of t are the same numbers, which lets the two be combined. A
  // name matches a prefix through either of its words, so "<>s" must be the complement of the
  // whole prefix result. UNION drops an id that fits both pages; a repeated one would break the
  // primary key of the found table.
  return {
      {"exact word =" + exact, {{{kName, "=" + exact}}}, fts + "'" + lower(exact) + "'"},
      {"word prefix " + rare, {{{kName, rare}}}, fts + "'" + lower(rare) + "*'"},
      {"word prefix s", {{{kName, "s"}}}, fts + "'s*'"},
      {"number range 1000..2000", {{{kAmount, "1000..2000"}}},
       "SELECT id FROM t WHERE amount BETWEEN 1000 AND 2000"},
      {"date range 1990", {{{kDate, "1/1/1990..12/31/1990"}}},
       "SELECT id FROM t WHERE day BETWEEN " + std::to_string(d1) + " AND " + std::to_string(d2)},
      {"two fields: s, =" + city, {{{kName, "s"}, {kCity, "=" + city}}},
       "SELECT id FROM t WHERE city = '" + city + "' AND id IN (" + fts + "'s*')"},
      {"two pages: =" + city2 + " | 5000..5100", {{{kCity, "=" + city2}}, {{kAmount, "5000..5100"}}},
       "SELECT id FROM t WHERE city = '" + city2 +
           "' UNION SELECT id FROM t WHERE amount BETWEEN 5000 AND 5100"},
      {"<>s", {{{kName, "<>s"}}}, "SELECT id FROM t WHERE id NOT IN (" + fts + "'s*')"},
  };
}

struct Answer {
  // Starts far above any real time, so the first round always replaces it in the min.
  double ms = 1e300;
  long found = 0;
  EvalStats stats;
};

// ---- the engine --------------------------------------------------------------

struct Engine {
  // Filled by Build and indexed by Column; Ask forms its request keys from these ids, so Build has
  // to run first.
  std::string fids[kColumns];

  void Build(const Data& d, const std::string& file) {
    unlink(file.c_str());
    fpResetIds();
    if (!dbCreate(kDbHandle, file)) Fail("cannot create the database file");
    bool ok = WithCatchPoint([&] {
      GroupHandle dict;
      fpOpenGroup(kDbHandle, kp::Dictionary(), dict.id());
      for (int f = 0; f < kColumns; ++f) {
        dbNextId(dict, 10, fids[f]);
        // The type is stored as a single byte, so type 10 is one character with code 10, not the
        // two digits "10".
        hbPut(kDbHandle, kp::FieldDef(fids[f]) + Comp(kp::kFieldType),
              std::string(1, char(kTypes[f])));
        hbPutEmpty(kDbHandle, Afresh(kp::FieldIndex(fids[f])));
      }
      GroupHandle records;
      fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
      for (const Row& row : d.rows) {
        std::string rid;
        dbNextId(kDbHandle, 10, rid);
        const std::string* values[kColumns] = {&row.name, &row.amount, &row.date, &row.time,
                                               &row.city};
        // The key is relative to the open records group, so it has no record prefix; it names the
        // same entry as kp::Record(rid) plus the field id would from the file handle.
        for (int f = 0; f < kColumns; ++f) hbPut(records, rid + fids[f], *values[f]);
        // Indexing is given just the record's id, so the five values must already be stored.
        IndexRecord(kDbHandle, rid);
      }
    });
    if (!ok) Abandoned("storing the records");
    hbFlushAll();
  }

  Answer Ask(const Question& q) {
    Answer a;
    // Starting the table afresh keeps a second page of the previous question from widening this
    // one. The request is written once, outside the timed part.
    hbPutEmpty(kDbHandle, Afresh(kp::RequestTable()));
    for (size_t p = 0; p < q.pages.size(); ++p) {
      // Pages are numbered from 1 in a single byte.
      std::string page = kp::Request(Comp(uint8_t(p + 1)));
      hbPutEmpty(kDbHandle, Afresh(page));
      for (const auto& [col, pattern] : q.pages[p]) hbPut(kDbHandle, page + fids[col], pattern);
    }
    for (int round = 0; round < 3; ++round) {
      double ms = 0;
      int result = kEvalDone;
      bool done = WithCatchPoint([&] {
        // If the search is abandoned, ms is still 0, which would win as the best time; that is why
        // done is tested before the min.
        ms = Millis([&] {
          GroupHandle pages, target;
          fpOpenGroup(kDbHandle, kp::RequestTable(), pages.id());
          // The found set is made anew inside the timing, to match the DELETE that SQLite is
          // charged for.
          fpMakeGroup(kDbHandle, Afresh(kp::Top(kp::kFoundSet)), target.id());
          result = EvaluateRequests(pages, MatchMode::AsTyped, kDbHandle, target);
        });
      });
      if (!done) Abandoned(q.title.c_str());
      if (result != kEvalDone) Fail("the search did not end");
      a.ms = std::min(a.ms, ms);
    }
    // Taken after the loop, so the figures belong to the third round, which need not be the
    // fastest.
    a.stats = LastEvalStats();
    GroupHandle found;
    fpOpenGroup(kDbHandle, kp::Top(kp::kFoundSet), found.id());
    std::string key;
    while (hbNextKey(found, 255, key)) ++a.found;
    return a;
  }
};

// ---- SQLite -------------------------------------------------------------------

struct Sqlite {
  // Owned by this struct: opened by Build and closed by the destructor.
  sqlite3* db = nullptr;

  void Build(const Data& d, const std::string& file, const Options& o) {
    unlink(file.c_str());
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("cannot open the SQLite file");
    Exec(db, "PRAGMA synchronous=OFF");
    // A negative cache_size is in KiB: 4096 buffers of 512 bytes give 2048.
    Exec(db, "PRAGMA cache_size=-" + std::to_string(std::max(1, o.buffers * 512 / 1024)));
    Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL, day INTEGER, "
             "time TEXT, city TEXT)");
    // With content='' FTS5 keeps the index but not the names, so a query can read back just the
    // rowid, which is all the questions select.
    Exec(db, "CREATE VIRTUAL TABLE fts USING fts5(name, content='')");
    Exec(db, "CREATE TABLE found(id INTEGER PRIMARY KEY)");
    sqlite3_stmt* ins = bench::Prepare(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* text = bench::Prepare(db, "INSERT INTO fts(rowid, name) VALUES(?, ?)");
    Exec(db, "BEGIN");
    long id = 0;
    for (const Row& r : d.rows) {
      ++id;
      sqlite3_bind_int64(ins, 1, id);
      // SQLITE_STATIC makes SQLite use the row's own memory without a copy; the rows outlive the
      // statement, so the pointers stay good.
      sqlite3_bind_text(ins, 2, r.name.data(), int(r.name.size()), SQLITE_STATIC);
      sqlite3_bind_double(ins, 3, r.value);
      sqlite3_bind_int(ins, 4, r.day);
      sqlite3_bind_text(ins, 5, r.time.data(), int(r.time.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 6, r.city.data(), int(r.city.size()), SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(ins);
      sqlite3_bind_int64(text, 1, id);
      sqlite3_bind_text(text, 2, r.name.data(), int(r.name.size()), SQLITE_STATIC);
      if (sqlite3_step(text) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
      sqlite3_reset(text);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(ins);
    sqlite3_finalize(text);
    // Built after the load, in one pass per column. The name has no index here because the FTS
    // table answers for it.
    for (const char* col : {"amount", "day", "time", "city"})
      Exec(db, std::string("CREATE INDEX t_") + col + " ON t(" + col + ")");
  }

  Answer Ask(const Question& q) {
    Answer a;
    for (int round = 0; round < 3; ++round) {
      double ms = Millis([&] {
        Exec(db, "BEGIN");
        // Emptied in each round, or the second insert would collide with the ids of the first.
        Exec(db, "DELETE FROM found");
        Exec(db, "INSERT INTO found(id) " + q.sql);
        Exec(db, "COMMIT");
      });
      a.ms = std::min(a.ms, ms);
    }
    sqlite3_stmt* count = bench::Prepare(db, "SELECT count(*) FROM found");
    if (sqlite3_step(count) == SQLITE_ROW) a.found = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return a;
  }

  ~Sqlite() {
    if (db) sqlite3_close(db);
  }
};

void Usage() {
  std::puts(
      "find_bench [--count N] [--buffers N] [--seed N] [--dir DIR] [--no-check]\n"
      "  N records of five fields (default 100000); each question timed on the\n"
      "  engine (cache of --buffers blocks of 512 bytes, default 4096) and on\n"
      "  SQLite (a cache of the same size), best of three.");
}

}  // namespace

int main(int argc, char** argv) {
  bench::gProgram = "find_bench";
  Options o = bench::ParseOptions(argc, argv, Usage);
  NoKeys keys;
  SetKeySource(&keys);
  // Must follow ParseOptions, which puts the cache size into the environment.
  hbInit();
  Data data = MakeData(o);
  // The process id keeps two runs in the same directory from sharing files.
  const std::string base = o.dir + "/find_bench_" + std::to_string(getpid());
  std::printf("%d records of five fields, cache %d x 512 bytes (%d KiB), %ld cores\n", o.count,
              o.buffers, o.buffers / 2, sysconf(_SC_NPROCESSORS_ONLN));

  Engine engine;
  double buildMs = Millis([&] { engine.Build(data, base + ".db"); });
  Sqlite sqlite;
  double sqliteBuildMs = Millis([&] { sqlite.Build(data, base + ".sqlite", o); });
  std::printf("built in %.0f ms (engine), %.0f ms (sqlite)\n\n", buildMs, sqliteBuildMs);

  std::printf("%-34s %10s %10s %7s %8s %8s  %s\n", "question", "engine ms", "sqlite ms", "ratio",
              "found", "sqlite", "engine touched: groups / read / written");
  bool ok = true;
  for (const Question& q : Questions(data)) {
    Answer e = engine.Ask(q);
    Answer s = sqlite.Ask(q);
    bool same = e.found == s.found;
    // A mismatch is remembered but does not stop the loop, so the remaining questions are still
    // printed.
    ok = ok && same;
    // The ratio is engine time over SQLite time: 2 ms against 4 ms prints 0.50, and above 1 the
    // engine was slower.
    std::printf("%-34s %10.2f %10.2f %7.2f %8ld %8ld  %ld / %ld / %ld%s\n", q.title.c_str(), e.ms,
                s.ms, s.ms > 0 ? e.ms / s.ms : 0.0, e.found, s.found, e.stats.tokenGroups,
                e.stats.membersRead, e.stats.membersWritten, same ? "" : "  COUNTS DIFFER");
  }
  // Closed before the check, which opens the file by its name.
  hbClose(kDbHandle);
  if (o.check) {
    std::vector<std::string> problems = CheckFile(base + ".db");
    if (!problems.empty()) {
      std::printf("integrity check: %s\n", problems.front().c_str());
      ok = false;
    }
  }
  unlink((base + ".db").c_str());
  // The SQLite connection is still open here; on a POSIX system the name goes now and the space is
  // released when the destructor closes it.
  unlink((base + ".sqlite").c_str());
  if (!ok) std::printf("FAILED\n");
  return ok ? 0 : 1;
}
