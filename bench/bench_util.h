// Pieces both benchmarks use: timing, peak memory, file size, failing out and
// running SQLite statements.
#pragma once
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>

namespace bench {

// The benchmark's name in its failure messages.
inline const char* gProgram = "bench";

inline double Millis(const std::function<void()>& work) {
  auto t0 = std::chrono::steady_clock::now();
  work();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Peak resident memory of the process so far.
inline long PeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

inline long long FileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", gProgram, what);
  std::exit(2);
}

inline void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), err ? err : "?");
    std::exit(2);
  }
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  return st;
}

// The command line both benchmarks take.
struct Options {
  int count = 100000;
  int buffers = 4096;
  unsigned seed = 1;
  bool engine = true;
  bool sqlite = true;
  bool check = true;
  std::string dir = "/tmp";
  // How often a commit waits for the disk, for both: the engine's
  // CORVELLA_SYNC and SQLite's synchronous, each with its rollback journal.
  std::string sync = "normal";
  int commitEvery = 0;  // records per commit (records_bench); 0: one commit at the end
  bool keep = false;    // keep the engine's database files (to compare them between builds)
};

// SQLite with its rollback journal at the same level as the engine.
inline void SqliteSync(sqlite3* db, const Options& o) {
  std::string level = o.sync == "off" ? "OFF" : o.sync == "full" ? "FULL" : "NORMAL";
  Exec(db, "PRAGMA journal_mode=DELETE");
  Exec(db, "PRAGMA synchronous=" + level);
}

// Reads the options; on a bad or --help argument shows usage and exits (0
// for --help, 2 otherwise). Sets CORVELLA_BUFFERS for the engine's cache.
inline Options ParseOptions(int argc, char** argv, void (*usage)()) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--count") o.count = std::max(2, std::atoi(next().c_str()));
    else if (a == "--buffers") o.buffers = std::max(11, std::atoi(next().c_str()));
    else if (a == "--seed") o.seed = unsigned(std::strtoul(next().c_str(), nullptr, 10));
    else if (a == "--dir") o.dir = next();
    else if (a == "--engine-only") o.sqlite = false;
    else if (a == "--sqlite-only") o.engine = false;
    else if (a == "--no-check") o.check = false;
    else if (a == "--sync" && i + 1 < argc && (std::string(argv[i + 1]) == "off" ||
                                                std::string(argv[i + 1]) == "normal" ||
                                                std::string(argv[i + 1]) == "full"))
      o.sync = next();
    else if (a == "--commit-every") o.commitEvery = std::max(0, std::atoi(next().c_str()));
    else if (a == "--keep") o.keep = true;
    else {
      usage();
      std::exit(a == "--help" ? 0 : 2);
    }
  }
  setenv("CORVELLA_BUFFERS", std::to_string(o.buffers).c_str(), 1);
  setenv("CORVELLA_SYNC", o.sync.c_str(), 1);
  return o;
}

// Removes the engine's file, or with --keep leaves it and names it.
inline void DoneWithFile(const Options& o, const std::string& file) {
  if (o.keep) std::printf("kept %s\n", file.c_str());
  else unlink(file.c_str());
}

}  // namespace bench
