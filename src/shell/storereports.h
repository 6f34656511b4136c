// The screen side of the storage engine's reports and dialogues: each one's
// text, help topic and keys. The engine reaches them through its StorageUi
// (storage/storageui.h), which the program implements with these calls
// (app/storescreen.h); the screen framework itself knows nothing of files.
//
// Every call draws on the cell buffer and reads keys through the key reader;
// none keeps state after it returns.
#pragma once
#include <functional>
#include <string_view>

// "Warning: The file is damaged. ..." (help topic 43) until Esc, then the
// abort to the innermost catch point.
[[noreturn]] void ReportDamagedFile();
// "Too many files are open.  Press Esc." until Esc, then the abort.
[[noreturn]] void ReportTooManyFiles();

// The disk is full: the warning until ◄──┘ (help topic 41), then
// "(Please wait)" while compress() runs. When it frees nothing the report
// "The file could not be compressed. ..." (help topic 42) follows and the
// operation is abandoned; otherwise the rows it covered are restored.
void DiskFullDialogue(const std::function<bool()>& compress);
// As DiskFullDialogue, for a file at the greatest size its format allows.
void FileAtLimitDialogue(const std::function<bool()>& compress);

// Changes could not be written (error: the host's reason; closing: the file
// is being closed): the question on the message line, true when the user
// asks to try again (◄──┘), false on Esc. Macros stop first.
bool AskRetryWrite(int error, bool closing);

// The progress text of a long run in the status field (the first 27 columns
// of row 0); an empty text blanks it. refresh: show it on the terminal now.
void ShowStorageProgress(std::string_view text, bool refresh);
