// The command-line commands that work on a database file without the
// screen: export, import and sqlite. Each reads its own arguments (those
// after the command word), prints nothing but errors (one line each, on
// standard error, naming the file and what is wrong) and a progress bar
// (app/batchprogress.h), and returns the exit status: 0 done, 1 bad input
// (the database untouched, no output left under the destination's name),
// 2 a usage error.
#pragma once
#include <string>
#include <vector>

int RunExportCommand(const std::vector<std::string>& args);
int RunImportCommand(const std::vector<std::string>& args);
int RunSqliteCommand(const std::vector<std::string>& args);

// The lines --help prints for these commands.
std::string BatchCommandsHelp();
