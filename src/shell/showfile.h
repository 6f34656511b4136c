// File-name entry, name parsing, directory entry and the file picker.
#pragma once
#include <string>
#include <string_view>

struct ParsedFileName {
  std::string drive;      // the letter before ":", or empty
  std::string directory;  // path components before the name; "/" alone for the root
  std::string name;       // the name; a device keeps its trailing ":"
  std::string extension;  // "." and what follows, ".." for the parent, or the default
};

// Name entry at (row, col), 14 columns wide. Returns whether a name was accepted.
bool EnterFileName(int row, int col, std::string_view prompt, std::string_view defaultExt,
                   bool allowTail, int maxlen, std::string& name);

// Splits text (trimmed in place) into its parts and the trailing text; valid
// when the name is not empty.
bool ParseFileName(int maxlen, std::string& text, std::string_view defaultExt,
                   ParsedFileName& parsed, int tailMax, std::string& tail);

// Remembers the current directory, makes the directory part of name current
// and returns the rest in bareName; false when that directory cannot be entered.
bool EnterNameDirectory(int maxlen, std::string& name, int outMax, std::string& bareName);
void RestoreDirectory();
void RememberDirectory();

// The file picker; on true name holds the chosen file's name.
bool PickFile(std::string_view defaultExt, int maxlen, std::string& name);

// Whether a character may stand in a file name (others end a name).
bool IsFileNameChar(unsigned char c);
