// export, import and sqlite on the command line.
#include "app/batchcmd.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/batchprogress.h"
#include "exchange/batchexport.h"
#include "exchange/batchimport.h"
#include "exchange/batchsqlite.h"
#include "exchange/batchsource.h"
#include "platform/atomicout.h"
#include "platform/catchpoint.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/syncfile.h"
#include "storage/fpids.h"
#include "storage/dbmisc.h"
#include "storage/hbam.h"
#include "storage/reccheck.h"
#include "storage/storageui.h"

namespace {

// Turns the arguments of three commands into jobs for the exchange code and its results into an
// exit status. Each command settles its usage errors before it sets up a BatchEngine or touches a
// file. The engine work then runs inside WithCatchPoint, and a stop there comes back as false,
// with the reason kept in the engine's ui.report. Export and sqlite write through an AtomicOutput,
// which takes the output's name at Commit, the last step. Import works on the open database itself
// and checks it before adding records.
constexpr int kDone = 0;
constexpr int kBadInput = 1;
constexpr int kUsage = 2;

// Prints the line and hands back the status, so a caller can end with "return UsageError(...)".
int UsageError(const std::string& what) {
  std::fprintf(stderr, "corvella: %s (corvella --help lists the commands)\n", what.c_str());
  return kUsage;
}

int Refused(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "corvella: %s: %s\n", file.c_str(), what.c_str());
  return kBadInput;
}

// The engine's reports without a screen: the headless ones, remembering the
// first so that the refusal can name it.
class BatchStorageUi : public HeadlessStorageUi {
 public:
  // Only the first report is kept: a later one is often a consequence of it. The headless handling
  // still runs for each.
  void FileError() override {
    if (report.empty()) report = "a storage error (the file may be damaged)";
    HeadlessStorageUi::FileError();
  }
  // Must not return, so the text is stored before the base class takes over. A storage error
  // already noted by FileError stays in place, and the stop that follows it does not replace it.
  [[noreturn]] void Stop(StorageStop what) override {
    if (report.empty()) {
      switch (what) {
        case StorageStop::Damaged: report = "the file is damaged"; break;
        case StorageStop::TooManyFiles: report = "too many files are open"; break;
        case StorageStop::OutOfMemory: report = "not enough memory"; break;
        case StorageStop::InternalError: report = "internal error"; break;
      }
    }
    HeadlessStorageUi::Stop(what);
  }
  // Empty until the engine reports something; the commands then fall back to "the file is
  // damaged".
  std::string report;
};

// The engine made ready for one command, with the reports above; the file
// of the run is closed again at the end.
class BatchEngine {
 public:
  BatchEngine() {
    // A file grown past the size limit is a failed write, not the end.
    std::signal(SIGXFSZ, SIG_IGN);
    // Set before hbInit, so that reports made during the start already reach ui. The engine keeps
    // a pointer to this member, which is why the class cannot be copied and the destructor takes
    // the pointer back.
    SetStorageUi(&ui);
    hbInit();
    fpResetIds();
  }
  ~BatchEngine() { SetStorageUi(nullptr); }
  BatchEngine(const BatchEngine&) = delete;
  BatchEngine& operator=(const BatchEngine&) = delete;
  BatchStorageUi ui;
};

// Whether the output path names the database file itself (renaming the
// finished output onto it would replace the database).
bool IsDatabaseFile(const std::string& out, const std::string& file) {
  // Compares device and inode, not the text of the paths, so a link or another spelling of the
  // same file is found too. An output that does not exist yet fails the first stat and counts as
  // different.
  struct stat o {}, f {};
  return ::stat(out.c_str(), &o) == 0 && ::stat(HostPath(file).c_str(), &f) == 0 &&
         o.st_dev == f.st_dev && o.st_ino == f.st_ino;
}

// Takes digits alone, at most five, so the value stays within 99999 and atoi cannot overflow.
// "007" gives 7; "0", "-1" and "+2" are refused.
bool ParseLayoutNumber(const std::string& s, int& n) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  n = std::atoi(s.c_str());
  return n >= 1;
}

}  // namespace

// The format names are joined from BatchFormatNames, so names x, y and z would show as "x|y|z" and
// a new format appears without a change here.
std::string BatchCommandsHelp() {
  std::string formats;
  for (const std::string& f : BatchFormatNames()) formats += (formats.empty() ? "" : "|") + f;
  return "       corvella export FILE --format FORMAT [--layout N] [--find FIELD=PATTERN ...]\n"
         "                       [--sort FIELD[:down] ...] -o OUT\n"
         "                                       write the records to OUT; FORMAT is one of\n"
         "                                       " + formats + "\n"
         "       corvella import FILE --format FORMAT [--layout N] [--header] SOURCE\n"
         "                                       append the records of SOURCE; FORMAT is csv or\n"
         "                                       one of the seven above; --header: the first\n"
         "                                       csv row names the fields\n"
         "       corvella sqlite FILE OUT        write the whole file as a SQLite database\n";
}

int RunExportCommand(const std::vector<std::string>& args) {
  std::string file, out, formatName;
  BatchExportJob job;
  bool haveLayout = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, even when it begins with
    // '-'. The reference a still names the option afterwards, so the messages can use it.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--format") {
      if (!value(formatName)) return UsageError("--format needs a format name");
    } else if (a == "-o" || a == "--output") {
      if (!value(out)) return UsageError(a + " needs a file name");
    } else if (a == "--layout") {
      std::string n;
      if (!value(n) || !ParseLayoutNumber(n, job.layout))
        return UsageError("--layout needs a layout number (1 is the first layout)");
      haveLayout = true;
    } else if (a == "--find" || a == "--sort") {
      size_t before = i;
      // One option takes several terms, up to the next argument that is empty or begins with '-'.
      // A database file written straight after the terms would be read as one more term, so FILE
      // goes before the option or after another one.
      while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        const std::string& t = args[++i];
        if (a == "--find") {
          // The first '=' divides the term: "A=b=c" looks for "b=c" in field A. The pattern may be
          // empty, the field name may not.
          size_t eq = t.find('=');
          if (eq == std::string::npos || eq == 0)
            return UsageError("--find takes FIELD=PATTERN, not \"" + t + "\"");
          job.finds.push_back({cp437::FromUtf8(t.substr(0, eq)), cp437::FromUtf8(t.substr(eq + 1))});
        } else {
          BatchSortTerm s;
          std::string name = t;
          // The last colon counts, and what follows it must be a direction. A field named "a:b" is
          // therefore written "a:b:up"; plain "a:b" is refused because "b" is no direction.
          size_t colon = t.rfind(':');
          if (colon != std::string::npos) {
            std::string dir = t.substr(colon + 1);
            if (dir != "down" && dir != "up")
              return UsageError("--sort takes FIELD, FIELD:up or FIELD:down, not \"" + t + "\"");
            s.descending = dir == "down";
            name = t.substr(0, colon);
          }
          if (name.empty()) return UsageError("--sort needs a field name");
          s.field = cp437::FromUtf8(name);
          job.sorts.push_back(s);
        }
      }
      // No term was taken, as in "--sort -o OUT".
      if (i == before) return UsageError(a + " needs " + (a == "--find" ? "FIELD=PATTERN" : "FIELD"));
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("export: unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError("export: one database file only (\"" + a + "\" is a second)");
    }
  }
  (void)haveLayout;
  if (file.empty()) return UsageError("export needs a database file");
  if (formatName.empty()) return UsageError("export needs --format");
  if (out.empty()) return UsageError("export needs -o OUT");
  std::optional<BatchFormat> format = BatchFormatNamed(formatName);
  if (!format) return UsageError("export: unknown format \"" + formatName + "\"");
  job.format = *format;
  // The name is known but has no exporter behind it; found here, before the database is opened.
  if (format->kind == BatchFormat::kScreen && ScreenFormatExporter(format->screen) == nullptr) {
    std::fprintf(stderr, "corvella: %s: format not available from the command line yet\n",
                 formatName.c_str());
    return kUsage;
  }

  // Declared before src and output and so destroyed after them: their destructors still run with
  // the reports in place.
  BatchEngine engine;
  BatchSource src;
  std::string why;
  // All records in record order through the command line's own writers:
  // nothing is written to the file, which is then read in place.
  bool reads = format->kind != BatchFormat::kScreen && job.finds.empty() && job.sorts.empty();
  if (!src.Open(file, why, reads ? BatchSource::Use::kRead : BatchSource::Use::kWrite))
    return Refused(file, why);
  // Asked before Begin, so a refusal comes before any output is started.
  if (IsDatabaseFile(out, file)) return Refused(out, "is the database file itself");
  AtomicOutput output;
  if (!output.Begin(out, why)) return Refused(out, why);
  TerminalProgress progress;
  BatchResult result = BatchResult::kDone;
  // A stop inside leaves result at its first value, kDone. That is why finished is tested before
  // the switch.
  bool finished = WithCatchPoint([&] { result = RunBatchExport(src, job, output, &progress, why); });
  // The bar goes first, so that an error line does not land on the same terminal line.
  progress.Finish();
  if (!finished) return Refused(file, engine.ui.report.empty() ? "the file is damaged" : engine.ui.report);
  switch (result) {
    case BatchResult::kDone: break;
    case BatchResult::kBadInput: return Refused(file, why);
    // The fault lies with the format asked for, not the file: the message names the format and the
    // status is that of a usage error.
    case BatchResult::kUnavailable:
      std::fprintf(stderr, "corvella: %s: %s\n", formatName.c_str(), why.c_str());
      return kUsage;
    case BatchResult::kWriteFailed:
      return Refused(out, why.empty() ? "cannot be written" : why);
  }
  if (!output.Commit(why)) return Refused(out, why);
  return kDone;
}

int RunImportCommand(const std::vector<std::string>& args) {
  std::string file, formatName;
  BatchImportJob job;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--format") {
      if (i + 1 >= args.size()) return UsageError("--format needs a format name");
      formatName = args[++i];
    } else if (a == "--layout") {
      if (i + 1 >= args.size() || !ParseLayoutNumber(args[i + 1], job.layout))
        return UsageError("--layout needs a layout number (1 is the first layout)");
      ++i;
    } else if (a == "--header") {
      job.header = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("import: unknown option " + a);
    } else if (file.empty()) {
      // The first plain word is the database and the second the source; options may stand between
      // them.
      file = a;
    } else if (job.source.empty()) {
      job.source = a;
    } else {
      return UsageError("import: one database file and one source only (\"" + a + "\" is a third)");
    }
  }
  if (file.empty()) return UsageError("import needs a database file");
  if (formatName.empty()) return UsageError("import needs --format");
  if (job.source.empty()) return UsageError("import needs a source file");
  std::optional<BatchFormat> format = BatchImportFormatNamed(formatName);
  if (!format) return UsageError("import: unknown format \"" + formatName + "\"");
  if (job.header && format->kind != BatchFormat::kCsv)
    return UsageError("import: --header goes with --format csv");
  job.format = *format;

  BatchEngine engine;
  bool regular = false;
  if (!PathExists(file, &regular)) return Refused(file, "no such file");
  if (!regular) return Refused(file, "not a regular file");
  // The file is opened for writing under its exclusive lock (a journal left
  // behind is rolled back), then checked before anything is added.
  bool opened = false;
  bool finished = WithCatchPoint([&] { opened = dbOpen(kDbHandle, file); });
  if (!finished || !opened) {
    // Copied at once, because the close below goes through the engine again and the message needs
    // the status of the open.
    uint8_t status = FileStatus;
    // A failed open can leave the handle in use. The close has its own catch point, so a second
    // stop also ends here and the refusal is still printed.
    if (hbInUse(kDbHandle)) WithCatchPoint([&] { hbClose(kDbHandle); });
    std::string why = BatchOpenFailure(status);
    // The engine did not accept the file as a database. If its bytes still look like one, the
    // checker runs and its first problem replaces the general reason.
    if (status == kStatusNotDatabase) {
      std::ifstream in(file, std::ios::binary);
      std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::string> problems = LooksLikeDatabase(image) ? CheckDatabaseFile(file)
                                                                   : std::vector<std::string>{};
      if (!problems.empty()) why = "damaged: " + problems.front();
    }
    return Refused(file, why);
  }
  // Closes the database on each return from here on. It is destroyed before engine, so reports
  // during the close still have a place to go.
  struct Close {
    ~Close() {
      if (hbInUse(kDbHandle)) WithCatchPoint([] { hbClose(kDbHandle); });
    }
  } close;
  std::vector<std::string> problems = CheckDatabaseFile(file);
  if (!problems.empty()) return Refused(file, "damaged: " + problems.front());

  TerminalProgress progress;
  BatchImportCount count;
  BatchResult result = BatchResult::kDone;
  std::string why;
  finished = WithCatchPoint([&] { result = RunBatchImport(kDbHandle, job, &progress, count, why); });
  progress.Finish();
  // Printed ahead of the tests for failure, so the ignored columns are named even when the import
  // is then refused.
  if (!count.unmatched.empty()) {
    // The columns read past, named once, before anything else is said.
    std::string names;
    for (const std::string& n : count.unmatched)
      names += (names.empty() ? "\"" : ", \"") + cp437::ToUtf8(n) + "\"";
    std::fprintf(stderr, "corvella: %s: no field of the layout is named %s: %s ignored\n",
                 job.source.c_str(), names.c_str(),
                 count.unmatched.size() == 1 ? "that column is" : "those columns are");
  }
  if (!finished) return Refused(file, engine.ui.report.empty() ? "the file is damaged" : engine.ui.report);
  if (result != BatchResult::kDone) return Refused(file, why);
  // Invalid records are counted, not treated as failure: the status is still 0.
  std::printf("%u records read, %u invalid\n", count.read, count.invalid);
  if (count.replaced > 0)
    std::fprintf(stderr, "corvella: %s: %u characters had no form here and became \"?\"\n",
                 job.source.c_str(), count.replaced);
  return kDone;
}

int RunSqliteCommand(const std::vector<std::string>& args) {
  // The command has no options, so a leading '-' is refused; a file with such a name can be given
  // as "./-name".
  if (args.size() != 2 || args[0].empty() || args[0][0] == '-' || args[1].empty() ||
      args[1][0] == '-')
    return UsageError("sqlite takes a database file and the SQLite file to write");
  const std::string& file = args[0];
  const std::string& out = args[1];
  BatchEngine engine;
  BatchSource src;
  std::string why;
  if (!src.Open(file, why, BatchSource::Use::kRead)) return Refused(file, why);
  if (IsDatabaseFile(out, file)) return Refused(out, "is the database file itself");
  AtomicOutput output;
  if (!output.Begin(out, why)) return Refused(out, why);
  // Unlike export, the migration is given the path of the temporary output and not the output
  // object, so it reaches the file by name.
  output.Release();
  TerminalProgress progress;
  bool ok = false;
  bool finished = WithCatchPoint([&] { ok = MigrateToSqlite(src, output.TempPath(), &progress, why); });
  progress.Finish();
  if (!finished) return Refused(file, engine.ui.report.empty() ? "the file is damaged" : engine.ui.report);
  if (!ok) return Refused(out, why);
  if (!output.Commit(why)) return Refused(out, why);
  return kDone;
}
