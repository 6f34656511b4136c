// Print destinations that cannot take a report, on the real binary: each
// gets its message, nothing waits on it, and the database stays as it was.
// Then the spooler path: the printer command of the environment, and the
// CUPS spooler's lp against a private scheduler with a queue that writes
// to a file.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fixture/dbfixture.h"
#include "output/printopts.h"
#include "shell/run_binary.h"
#include "shell/tmux_session.h"

using testutil::Quote;
using testutil::RunKeys;
using testutil::ScratchDir;
using testutil::Shell;

namespace {

const std::string kUnsuccessful = "Printing to this Destination was unsuccessful.  Press Esc to cancel.";
const std::string kNotFound = "This path could not be found.  First change the Destination, then try again.";

// Records on the Standard layout (Ann and Bob, then R3, R4 ... up to
// count), printed with the stored destination.
void Make(const ScratchDir& dir, const std::string& destination, int count = 2) {
  fixture::Recipe recipe{.fields = {{"Name", 1}}, .records = {{{"Name", "Ann"}}, {{"Name", "Bob"}}}};
  for (int i = 3; i <= count; ++i) recipe.records.push_back({{"Name", "R" + std::to_string(i)}});
  fixture::BuildClosed(dir / "t.db", recipe,
                       [&](const fixture::Built& b) {
                         WritePrintOption(kDbHandle, b.layout, printopt::kDestination, destination);
                       });
}

bool AnyRow(const std::vector<std::string>& screen, const std::string& text) {
  for (const std::string& row : screen)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The report of Make's file on the model without codes.
std::string Report() {
  auto record = [](const std::string& name) {
    return "\r\nName" + std::string(16, ' ') + name + "\r" + std::string(20, ' ') + name + "\r\n";
  };
  std::string s;
  for (int i = 0; i < 6; ++i) s += "\r\n";
  return s + record("Ann") + record("Bob") + "\f";
}

// Output, Print records, Print; the screen after it. A run that waits on
// its destination is ended by timeout (status 124).
testutil::RunResult PrintOnce(const ScratchDir& dir, const std::string& env = "") {
  return RunKeys(dir, "<Alt-O><Alt-P><Alt-P><dump>", "t.db", env + " timeout 60");
}

TEST(PrintDestinations, ThoseThatCannotTakeAReportGetTheirMessage) {
  struct Case {
    std::string what, destination;
    std::function<void(const ScratchDir&)> prepare;
    std::string env, message;
    int records = 2;
  } cases[] = {
      {"a directory", "sub.d", [](const ScratchDir& d) { std::filesystem::create_directory(d / "sub.d"); },
       "", kUnsuccessful},
      {"a pipe without a reader", "pipe.prn",
       [](const ScratchDir& d) { ASSERT_EQ(mkfifo((d / "pipe.prn").c_str(), 0644), 0); }, "", kUnsuccessful},
      {"a missing directory", "nodir/x.prn", [](const ScratchDir&) {}, "", kNotFound},
      {"a full device", "/dev/full", [](const ScratchDir&) {}, "", kUnsuccessful},
      {"a full disk", "out.prn", [](const ScratchDir&) {}, "CORVELLA_FAULT='ENOSPC grow .prn'",
       kUnsuccessful},
      {"a full disk after some pages", "out.prn", [](const ScratchDir&) {},
       "CORVELLA_FAULT='ENOSPC grow after=3 .prn'", kUnsuccessful, 100},
  };
  for (const Case& c : cases) {
    if (c.destination == "/dev/full" && !std::filesystem::exists("/dev/full")) continue;
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Make(dir, c.destination, c.records);
    c.prepare(dir);
    std::string before = dir.Read("t.db");
    auto r = PrintOnce(dir, c.env);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.screens.size(), 1u) << r.out;
    EXPECT_TRUE(AnyRow(r.screens[0], c.message)) << r.out;
    // Back on the Print screen, its options as they were.
    EXPECT_TRUE(AnyRow(r.screens[0], "Destination:        " + c.destination)) << r.out;
    EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
    fixture::Inspect(dir, [&] {
      EXPECT_EQ(ReadPrintOptions(kDbHandle, CurrentLayoutId(kDbHandle), false).destination, c.destination);
    });
  }
}

// The printer command from the environment: one that copies its input gets
// the report; one that fails, or ends without reading it, is a failure.
TEST(PrintDestinations, PrinterCommandsThatDoNotTakeTheReportFail) {
  struct {
    std::string command;
    bool ok;
  } cases[] = {
      {"cat > spool.out", true},
      {"exit 3", false},
      {"head -c 10 > spool.out", false},
      {"sleep 0.2; exit 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ScratchDir dir;
    Make(dir, "LPT1:");
    auto r = PrintOnce(dir, "CORVELLA_LPT1=" + Quote(c.command));
    ASSERT_EQ(r.status, 0) << r.out;
    if (c.ok) {
      EXPECT_EQ(dir.Read("spool.out"), Report());
      EXPECT_TRUE(r.screens.empty() || !AnyRow(r.screens[0], kUnsuccessful)) << r.out;
    } else {
      ASSERT_EQ(r.screens.size(), 1u) << r.out;
      EXPECT_TRUE(AnyRow(r.screens[0], kUnsuccessful)) << r.out;
    }
  }
}

// A private CUPS scheduler on a scratch directory: its own configuration,
// spool and socket, and one queue whose backend appends each job's bytes to
// a file. Ended (by its process id) with the test.
class PrivateCups {
 public:
  explicit PrivateCups(const ScratchDir& dir) : dir_(dir) {}
  ~PrivateCups() {
    if (pid_ > 0) {
      testutil::EndProcess(pid_);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // Empty when the scheduler runs with its queue; else why it does not.
  std::string Start() {
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/daemon/cups-exec"})
      if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
    if (Shell("command -v lp").empty()) return "lp is not installed";
    const std::string root = dir_ / "cups";
    for (const char* sub : {"", "/spool", "/tmp", "/cache", "/state", "/log", "/ppd", "/bin",
                            "/bin/backend"})
      std::filesystem::create_directories(root + sub);
    std::filesystem::create_directory_symlink("/usr/lib/cups/daemon", root + "/bin/daemon");
    std::filesystem::create_directory_symlink("/usr/lib/cups/filter", root + "/bin/filter");
    dir_.Write("cups/cupsd.conf", "Listen " + Socket() +
                                      "\nLogLevel warn\nBrowsing No\nDefaultAuthType None\n"
                                      "<Location />\nOrder allow,deny\nAllow all\n</Location>\n");
    dir_.Write("cups/cups-files.conf",
               "ServerRoot " + root + "\nServerBin " + root + "/bin\nRequestRoot " + root +
                   "/spool\nTempDir " + root + "/tmp\nCacheDir " + root + "/cache\nStateDir " + root +
                   "/state\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                   "/log/access_log\nPageLog " + root + "/log/page_log\n");
    // The backend: with no arguments it names itself, else it appends the
    // job (its file, or standard input) to the file of its device URI.
    dir_.Write("cups/bin/backend/tofile",
               "#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"To a file\"'; exit 0; }\n"
               "out=${DEVICE_URI#tofile:}\nif [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n");
    // Run as the scheduler's own user only when it is 0700 and owned by it.
    ::chmod((root + "/bin/backend/tofile").c_str(), 0700);
    ::chmod(dir_.path().c_str(), 0755);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::string conf = root + "/cupsd.conf", files = root + "/cups-files.conf";
      ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) return "fork failed";
    std::string state;
    for (int i = 0; i < 100; ++i) {
      state = Shell(Env() + " lpstat -r");
      if (state.find("scheduler is running") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (state.find("scheduler is running") == std::string::npos)
      return "the private scheduler does not answer: " + state + dir_.Read("cups/log/error_log");
    std::string admin = Shell(Env() + " /usr/sbin/lpadmin -p corvella -v tofile:" + Printed() +
                              " -E && " + Env() + " /usr/sbin/lpadmin -d corvella");
    if (Shell(Env() + " lpstat -d").find("corvella") == std::string::npos)
      return "no queue could be made: " + admin;
    return {};
  }
  std::string Socket() const { return dir_ / "cups/sock"; }
  std::string Env() const { return "CUPS_SERVER=" + Quote(Socket()); }
  std::string Printed() const { return dir_ / "printed.bin"; }

 private:
  const ScratchDir& dir_;
  int pid_ = 0;
};

// LPT1: with no command of its own goes to `lp -o raw`, the spooler's
// default queue, byte for byte.
TEST(PrintDestinations, ThroughTheSpoolerToACupsQueue) {
  ScratchDir dir;
  PrivateCups cups(dir);
  if (std::string why = cups.Start(); !why.empty()) GTEST_SKIP() << why;
  Make(dir, "LPT1:");
  auto r = PrintOnce(dir, "env -u CORVELLA_LPT1 -u CORVELLA_LPT2 -u LPDEST -u PRINTER " + cups.Env());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 1u) << r.out;
  EXPECT_FALSE(AnyRow(r.screens[0], kUnsuccessful)) << r.out;
  std::string got;
  for (int i = 0; i < 150 && got.size() < Report().size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    got = dir.Read("printed.bin");
  }
  EXPECT_EQ(got, Report());
}

}  // namespace
