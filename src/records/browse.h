// The record screens: the Browse loop that runs while a file is open.
#pragma once
#include <string_view>

// Runs the record screens on the database of handle 1; returns when the user
// confirms closing the file.
void RunRecordScreens();

// Shows a status text on the note line.
void SetStatus(std::string_view text);
