// Context help: the current help topic and the help viewer.
#pragma once
#include <string>

// Layout of the help file: topic n (from 1) is the n-th block of 21 lines,
// each 60 characters followed by CR LF.
constexpr const char* kHelpFileName = "CORVELL.HLP";
constexpr int kHelpLines = 21;
constexpr int kHelpLineChars = 60;
constexpr int kHelpLineBytes = 62;
constexpr int kHelpTopicBytes = kHelpLines * kHelpLineBytes;  // 1302

// Selects the help topic that F1 shows (0: none).
void SetHelpTopic(int topic);
int HelpTopic();

// Shows the current topic in the panel on rows 2..22, columns 20..79, until
// Esc, Enter or F10; the screen and the current directory are put back.
void ShowHelp();

// Where the help file is found: the current directory, the elements of PATH
// in order, then the directory of the executable. Empty when it is nowhere.
std::string FindHelpFile();
