// The main line: start-up, the opening screen, the file cycle and exit.
#pragma once
#include <string>

// Runs the program; returns the exit status. The key source must be installed.
int RunCorvella(bool animate);

// The opening screen and the drawer animation.
void DrawOpeningScreen();
void AnimateDrawer(bool pause);

// Closes the open database the safe way (every modified block written, the
// file committed and closed). Used on exit paths such as SIGTERM.
void CloseDatabaseSafely();

// Message of a FileStatus code (empty for 0 and 1).
std::string FileStatusMessage(int status);
