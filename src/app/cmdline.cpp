// The command line: key source, headless commands and the main line.
#include "app/cmdline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/batchcmd.h"
#include "app/corvella.h"
#include "app/storescreen.h"
#include "app/wiring.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "platform/terminal.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/reccheck.h"

namespace {

int Usage() {
  std::fputs(
      "usage: corvella [FILE]\n"
      "       corvella --keys SCRIPT [FILE]   run headless, keys from SCRIPT (- for stdin)\n"
      "       corvella --check FILE           check a database file: its tree and records\n"
      "       corvella --dump FILE            print the tree of a database file\n",
      stderr);
  return 2;
}

int Help() {
  std::fputs(
      "usage: corvella [FILE]                 open FILE (or ask for a file) on the terminal\n"
      "       corvella --keys SCRIPT [FILE]   run headless, keys from SCRIPT (- for stdin)\n"
      "       corvella --check FILE           check a database file: its tree and records\n"
      "       corvella --dump FILE            print the tree of a database file\n",
      stdout);
  std::fputs(BatchCommandsHelp().c_str(), stdout);
  std::fputs(
      "       corvella --help                 this list\n"
      "The commands exit 0 when done, 1 when the input is refused (one line says why),\n"
      "2 on a usage error.\n",
      stdout);
  return 0;
}

std::vector<std::string> ArgsFrom(int argc, char** argv, int from) {
  std::vector<std::string> v;
  for (int i = from; i < argc; ++i) v.push_back(argv[i]);
  return v;
}

std::string JoinArgs(int argc, char** argv, int from) {
  std::string s;
  for (int i = from; i < argc; ++i) {
    if (i > from) s += ' ';
    s += argv[i];
  }
  return s;
}

// Runs the main line; the end of a key script or a termination request
// closes the open file the safe way.
// An internal error during the run makes the exit status non-zero.
int RunGuarded(bool animate) {
  int rc = 0;
  bool close = false;
  try {
    rc = RunCorvella(animate);
  } catch (const ScriptExhausted&) {
    close = true;
  } catch (const TerminateRequest&) {
    close = true;
  }
  // A prompt while closing (a device error) finds no more keys: the close
  // goes as far as it can.
  if (close) {
    try {
      CloseDatabaseSafely();
    } catch (const ScriptExhausted&) {
    } catch (const TerminateRequest&) {
    }
  }
  if (rc == 0 && InternalErrorReported()) return 3;
  // Changes given up at a close (the disk refused them) are no success.
  if (rc == 0 && hbChangesLost()) return 1;
  // The memory message ends with status 1 whether or not Esc was pressed.
  if (rc == 0 && MemoryErrorReported()) return 1;
  return rc;
}

}  // namespace

int CorvellaMain(int argc, char** argv) {
  InstallScreenServices();
  WireLayers();
  scr::gMonochrome = GetEnvironment("CORVELLA_MONO") == "1";
  if (argc >= 2) {
    std::string command = argv[1];
    if (command == "--help" || command == "-h") return Help();
    if (command == "export") return RunExportCommand(ArgsFrom(argc, argv, 2));
    if (command == "import") return RunImportCommand(ArgsFrom(argc, argv, 2));
    if (command == "sqlite") return RunSqliteCommand(ArgsFrom(argc, argv, 2));
  }
  if (argc >= 2 && std::string(argv[1]) == "--check") {
    if (argc != 3) return Usage();
    return RunCheckCommand(argv[2]);
  }
  if (argc >= 2 && std::string(argv[1]) == "--dump") {
    if (argc != 3) return Usage();
    return RunDumpCommand(argv[2]);
  }
  if (argc >= 2 && std::string(argv[1]) == "--keys") {
    if (argc < 3) return Usage();
    std::string script;
    std::string path = argv[2];
    if (path == "-") {
      std::stringstream ss;
      ss << std::cin.rdbuf();
      script = ss.str();
    } else {
      // A directory opens as a stream that reads nothing: refused, not run empty.
      struct stat st {};
      bool isDir = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      std::ifstream in(path, std::ios::binary);
      if (isDir || !in) {
        std::fprintf(stderr, "corvella: cannot read key script %s\n", path.c_str());
        return 2;
      }
      std::stringstream ss;
      ss << in.rdbuf();
      script = ss.str();
    }
    std::string error;
    ScriptKeySource keys(script, &std::cout, &error);
    if (!error.empty()) {
      std::fprintf(stderr, "corvella: key script: %s\n", error.c_str());
      return 2;
    }
    SetCommandLine(JoinArgs(argc, argv, 3));
    SetKeySource(&keys);
    InstallTerminalSignals();
    int rc = RunGuarded(false);
    std::cout.flush();
    return rc;
  }
  if (argc >= 2 && argv[1][0] == '-' && argv[1][1] == '-') return Usage();
  SetCommandLine(JoinArgs(argc, argv, 1));
  TerminalKeySource terminal;
  InstallTerminalSignals();
  if (!terminal.Start()) {
    std::fputs("corvella: needs a terminal (or use --keys SCRIPT)\n", stderr);
    return 1;
  }
  SetKeySource(&terminal);
  int rc = RunGuarded(true);
  SetKeySource(nullptr);
  terminal.Stop();
  return rc;
}
