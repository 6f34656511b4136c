// The command line: the interactive run on the terminal, the key-script run,
// and the --check and --dump commands.
#pragma once

// Runs the program for the command line; returns the exit status.
int CorvellaMain(int argc, char** argv);
