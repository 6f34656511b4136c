// File-name entry, name parsing, directory entry and the file picker.
//
// Names are host paths: "/" separates directories and "\" is taken as one
// too; a leading "x:" names the single root's drive and may be typed before
// a name. Names keep their full length and case; the extension is what
// follows the last "." of the last path component.
#pragma once
#include <string>
#include <string_view>

struct ParsedFileName {
  std::string drive;      // the letter before ":", or empty
  std::string directory;  // components before the name, with their separators;
                          // the last separator dropped unless it stands alone
  char separator = '/';   // the separator typed after the last component
  std::string name;       // the name; a device keeps its trailing ":"
  std::string extension;  // "." and what follows, "." or "..", or the default
};

// Name entry at (row, col), 14 columns wide, with F2 "Show files". prompt is
// the note shown again after the picker was cancelled. Returns whether a name
// was accepted; name is then the completed name (default extension added).
bool EnterFileName(int row, int col, std::string_view prompt, std::string_view defaultExt,
                   bool allowTail, int maxlen, std::string& name);

// Splits text (blanks trimmed at both ends, in place) into its parts and the
// trailing text after blanks (at most tailMax characters); valid when the
// name is not empty.
bool ParseFileName(int maxlen, std::string& text, std::string_view defaultExt,
                   ParsedFileName& parsed, int tailMax, std::string& tail);

// Remembers the current directory, makes the directory part of name current
// and returns the rest (drive prefix and name) in bareName; false when that
// directory cannot be entered. Blanks are removed from name in place.
bool EnterNameDirectory(int maxlen, std::string& name, int outMax, std::string& bareName);
// Changes back to the remembered directory.
void RestoreDirectory();
// Stores the current directory as the remembered one.
void RememberDirectory();

// The file picker; on true name holds the chosen file's name.
bool PickFile(std::string_view defaultExt, int maxlen, std::string& name);

// Whether a character may stand in a file name (others end a name).
bool IsFileNameChar(unsigned char c);

// Longest extension the picker lists by.
constexpr int kPickerExtMax = 9;

// Shared state of the name entry and the picker.
struct PickerState {
  std::string drive;            // "" or one letter
  bool driveTyped = false;      // the last name given to the picker began with "x:"
  std::string extension;        // listed extension, without the "."
  std::string remembered;       // directory current before a name's directory was entered
  bool directoryEntered = false;  // the current directory was entered for a typed name
  std::string enteredDir;       // that name's directory part, as typed, with its separator
};
extern PickerState gPicker;

// Letter of the current drive (the single root).
char CurrentDriveLetter();
