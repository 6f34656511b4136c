// File-name entry, name parsing and directory entry.
#include "shell/showfile.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/files.h"
#include "shell/editing.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"

// Turns typed text into a complete file name. EnterFileName loops over the line editor, splits
// each finished line with ParseFileName, rebuilds the name from the parts and accepts it if it
// fits; F2 takes a name from the picker instead. EnterNameDirectory moves into a name's directory
// and notes the previous one in gPicker for RestoreDirectory. Only the latest directory is
// remembered, so such entries do not nest.
PickerState gPicker;

namespace {

constexpr int kEntryWidth = 14;

bool IsSep(char c) { return c == '/' || c == '\\'; }

void Trim(std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) {
    s.clear();
    return;
  }
  size_t e = s.find_last_not_of(' ');
  s = s.substr(b, e - b + 1);
}

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Extension of a bare name: what follows its last ".", or empty.
std::string ExtensionOf(const std::string& bare) {
  // A dot in front of the drive colon does not count. "memo." gives an empty result, just like a
  // name without a dot.
  size_t start = bare.size() >= 2 && bare[1] == ':' ? 2 : 0;
  size_t dot = bare.rfind('.');
  if (dot == std::string::npos || dot < start) return {};
  return bare.substr(dot + 1);
}

}  // namespace

char CurrentDriveLetter() { return static_cast<char>('a' + GetDrive()); }

bool IsFileNameChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr also finds the list's terminating zero, so 0 is ruled out first; the parser's cur()
  // returns it at the end of the text and its loops must stop there.
  return c != 0 && std::strchr("@!#$%&'()-_`{}", c) != nullptr;
}

// Reads components from left to right: one followed by a separator is added to the directory, the
// last one is the name. "src/lib.d/main" gives directory "src/lib.d", name "main" and the default
// extension.
bool ParseFileName(int maxlen, std::string& text, std::string_view defaultExt,
                   ParsedFileName& parsed, int tailMax, std::string& tail) {
  Trim(text);
  // A negative maxlen means no limit.
  if (maxlen >= 0 && static_cast<int>(text.size()) > maxlen) text.resize(maxlen);
  parsed = {};
  tail.clear();
  size_t i = 0;
  auto cur = [&]() -> unsigned char { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };

  if (text.size() >= 2 && text[1] == ':') {
    parsed.drive = text.substr(0, 1);
    i = 2;
  }
  // One path component: file-name characters and dots. Its extension is
  // what follows the last dot; "." and ".." stand for directories.
  std::string name, ext;
  auto component = [&] {
    size_t b = i;
    while (IsFileNameChar(cur()) || cur() == '.') ++i;
    std::string c = text.substr(b, i - b);
    name.clear();
    ext.clear();
    // The name stays empty, so a text that ends in ".." is refused: it names no file.
    if (c == "." || c == "..") {
      ext = c;
      return;
    }
    size_t dot = c.rfind('.');
    if (dot == std::string::npos) {
      name = c;
    } else {
      name = c.substr(0, dot);
      ext = c.substr(dot);
    }
  };
  component();
  while (IsSep(static_cast<char>(cur()))) {
    parsed.directory += name + ext;
    parsed.directory += text[i];
    ++i;
    component();
  }
  // A leading "a:" was already taken as a drive. "lpt1:" keeps its colon in the name and so gets
  // no default extension below.
  if (cur() == ':' && !name.empty() && ext.empty()) {
    name += ':';  // a device
    ++i;
  }
  while (cur() == ' ') ++i;
  // The rest can also begin at a character no name may hold: "a*b" gives the tail "*b", which
  // EnterFileName refuses when no tail is allowed.
  if (tailMax > 0 && i < text.size()) tail = text.substr(i, static_cast<size_t>(tailMax));
  if (!parsed.directory.empty()) {
    parsed.separator = parsed.directory.back();
    // A lone separator is the root and must stay.
    if (parsed.directory.size() > 1) parsed.directory.pop_back();
  }
  // A final dot is an extension of its own, so "memo." does not get the default.
  if (ext.empty() && (name.empty() || name.back() != ':')) ext = std::string(defaultExt);
  parsed.name = name;
  parsed.extension = ext;
  return !parsed.name.empty();
}

void RememberDirectory() { gPicker.remembered = GetDirectory(); }

void RestoreDirectory() {
  if (!gPicker.remembered.empty()) ChangeDirectory(gPicker.remembered);
  gPicker.directoryEntered = false;
}

bool EnterNameDirectory(int maxlen, std::string& name, int outMax, std::string& bareName) {
  // The remembered directory is replaced, so an earlier entry is forgotten.
  RememberDirectory();
  gPicker.directoryEntered = false;
  gPicker.enteredDir.clear();
  // bareName is left as the caller passed it.
  if (name.empty()) return true;
  std::string n;
  for (char c : name)
    if (c != ' ') n += c;
  name = n;
  size_t sep = name.find_last_of("/\\");
  if (sep == std::string::npos) {
    bareName = name.substr(0, static_cast<size_t>(outMax));
    return true;
  }
  size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  if (sep < start) return false;
  // "c:docs/memo.txt" has start 2 and sep 6: bareName becomes "c:memo.txt", the directory entered
  // is "c:docs" and enteredDir is "docs/".
  bareName = name.substr(0, start) + name.substr(sep + 1);
  if (static_cast<int>(bareName.size()) > outMax) bareName.resize(outMax);
  gPicker.drive = start == 2 ? std::string(1, Lower(name[0])) : std::string(1, CurrentDriveLetter());
  // A name without an extension leaves the listed extension as it was.
  if (std::string ext = ExtensionOf(bareName); !ext.empty()) gPicker.extension = ext.substr(0, kPickerExtMax);
  std::string dir = name.substr(start, sep - start + 1);
  if (dir.size() > 1) dir.pop_back();
  // On failure bareName and the picker's drive and extension are already changed; directoryEntered
  // stays false.
  if (!ChangeDirectory(gPicker.drive + ":" + dir)) return false;
  gPicker.directoryEntered = true;
  gPicker.enteredDir = name.substr(start, sep - start + 1);
  return true;
}

bool EnterFileName(int row, int col, std::string_view prompt, std::string_view defaultExt,
                   bool allowTail, int maxlen, std::string& name) {
  const std::string invalid = T("This is not a valid filename.  Type another or press Esc to cancel.");
  EditState state;
  if (allowTail) {
    int len = static_cast<int>(name.size());
    if (len >= kEntryWidth) {
      // The cursor is a screen column and goes behind the last character. A name of 20 characters
      // scrolls by 7, showing its last 13 and leaving the 14th cell for the cursor.
      state.cursor = col + kEntryWidth - 1;
      state.scroll = len - (kEntryWidth - 1);
    } else {
      state.cursor = col + len;
    }
  }
  bool accepted = false;
  for (;;) {
    DrawMenuLine(1);
    bool ended = EditLine(maxlen, name, false, row, col, kEntryWidth, scr::kAttrWork, true, state);
    KeyCode k = gLastEditKey;
    if (ended) {
      TrimRight(name);
      ParsedFileName parsed;
      std::string tail;
      // ParseFileName trims and cuts its text in place, so it gets a copy and a refused name stays
      // as typed for the next round.
      std::string text = name;
      if (ParseFileName(maxlen, text, defaultExt, parsed, 10, tail) && (tail.empty() || allowTail)) {
        std::string rebuilt;
        if (!parsed.drive.empty()) rebuilt += parsed.drive + ":";
        rebuilt += parsed.directory;
        // The parser dropped the last separator except for a lone one; adding it there would turn
        // "/memo" into "//memo".
        if (!parsed.directory.empty() && !(parsed.directory.size() == 1 && IsSep(parsed.directory[0])))
          rebuilt += parsed.separator;
        rebuilt += parsed.name + parsed.extension;
        if (!tail.empty()) rebuilt += " " + tail;
        // A name that no longer fits once completed would be cut to another name.
        if (static_cast<int>(rebuilt.size()) <= maxlen) {
          name = rebuilt;
          accepted = true;
          break;
        }
      }
      ShowNote(invalid);
      continue;
    }
    if (k == key::Esc) break;
    if (k == key::F2) {
      ShowNote("");
      // A picked name is taken without parsing, so no default extension is added here.
      if (PickFile(defaultExt, maxlen, name)) {
        TrimRight(name);
        accepted = true;
        break;
      }
      ShowNote(prompt);
    }
  }
  if (accepted) {
    std::string shown = name.substr(0, kEntryWidth);
    // Blanks up to the full 14 columns cover what is left of a longer or scrolled text in the
    // field.
    shown.resize(kEntryWidth, ' ');
    scr::WriteText(scr::kAttrWork, row, col, shown);
  }
  return accepted;
}
