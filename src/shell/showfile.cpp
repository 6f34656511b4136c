// File-name entry, name parsing and directory entry.
#include "shell/showfile.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/files.h"
#include "shell/editing.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {
std::string gRemembered;      // directory current before a name's directory was entered
bool gDirectoryEntered = false;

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
}  // namespace

bool IsFileNameChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return c != 0 && std::strchr("@!#$%&'()-_`{}", c) != nullptr;
}

bool ParseFileName(int maxlen, std::string& text, std::string_view defaultExt,
                   ParsedFileName& parsed, int tailMax, std::string& tail) {
  Trim(text);
  if (static_cast<int>(text.size()) > maxlen) text.resize(maxlen);
  parsed = {};
  tail.clear();
  size_t i = 0;
  if (text.size() >= 2 && text[1] == ':') {
    parsed.drive = text.substr(0, 1);
    i = 2;
  }
  // The run of name characters, dots and separators.
  size_t j = i;
  while (j < text.size() &&
         (IsFileNameChar(static_cast<unsigned char>(text[j])) || text[j] == '.' || IsSep(text[j])))
    ++j;
  std::string run = text.substr(i, j - i);
  size_t lastSep = run.find_last_of("/\\");
  std::string base = lastSep == std::string::npos ? run : run.substr(lastSep + 1);
  if (lastSep != std::string::npos) {
    std::string dir = run.substr(0, lastSep + 1);
    for (char& c : dir)
      if (c == '\\') c = '/';
    if (dir.size() > 1) dir.pop_back();
    parsed.directory = dir;
  }
  bool device = false;
  if (j < text.size() && text[j] == ':' && !base.empty() && lastSep == std::string::npos &&
      base.find('.') == std::string::npos) {
    parsed.name = base + ":";
    device = true;
    ++j;
  } else if (base == "..") {
    parsed.extension = "..";
  } else {
    size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) {
      parsed.name = base;
    } else {
      parsed.name = base.substr(0, dot);
      parsed.extension = base.substr(dot);
    }
  }
  while (j < text.size() && text[j] == ' ') ++j;
  tail = text.substr(j, tailMax > 0 ? static_cast<size_t>(tailMax) : 0);
  if (parsed.extension.empty() && !device) parsed.extension = std::string(defaultExt);
  return !parsed.name.empty();
}

void RememberDirectory() { gRemembered = GetDirectory(); }

void RestoreDirectory() {
  if (!gRemembered.empty()) ChangeDirectory(gRemembered);
  gDirectoryEntered = false;
}

bool EnterNameDirectory(int maxlen, std::string& name, int outMax, std::string& bareName) {
  RememberDirectory();
  if (name.empty()) return true;
  std::string n;
  for (char c : name)
    if (c != ' ') n += c;
  name = n;
  size_t sep = name.find_last_of("/\\");
  if (sep == std::string::npos) {
    bareName = name.substr(0, outMax);
    return true;
  }
  size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  if (sep < start) return false;
  bareName = name.substr(0, start) + name.substr(sep + 1);
  if (static_cast<int>(bareName.size()) > outMax) bareName.resize(outMax);
  std::string dir = name.substr(start, sep - start + 1);
  if (dir.size() > 1) dir.pop_back();
  if (!ChangeDirectory(dir)) return false;
  gDirectoryEntered = true;
  return true;
}

bool EnterFileName(int row, int col, std::string_view prompt, std::string_view defaultExt,
                   bool allowTail, int maxlen, std::string& name) {
  EditState state;
  if (allowTail) {
    int len = static_cast<int>(name.size());
    if (len >= 14) {
      state.cursor = col + 13;
      state.scroll = len - 13;
    } else {
      state.cursor = col + len;
    }
  }
  bool accepted = false;
  for (;;) {
    DrawMenuLine(1);
    bool ended = EditLine(maxlen, name, false, row, col, 14, scr::kAttrWork, true, state);
    KeyCode k = LastEditKey;
    if (ended) {
      while (!name.empty() && name.back() == ' ') name.pop_back();
      ParsedFileName parsed;
      std::string tail;
      std::string text = name;
      if (ParseFileName(maxlen, text, defaultExt, parsed, 10, tail) && (tail.empty() || allowTail)) {
        std::string rebuilt;
        if (!parsed.drive.empty()) rebuilt += parsed.drive + ":";
        rebuilt += parsed.directory;
        if (!parsed.directory.empty() && parsed.directory != "/") rebuilt += "/";
        rebuilt += parsed.name + parsed.extension;
        if (!tail.empty()) rebuilt += " " + tail;
        if (static_cast<int>(rebuilt.size()) > maxlen) rebuilt.resize(maxlen);
        name = rebuilt;
        accepted = true;
        break;
      }
      ShowNote("This is not a valid filename.  Type another or press Esc to cancel.");
      continue;
    }
    if (k == key::Esc) break;
    if (k == key::F2) {
      ShowNote("");
      if (PickFile(defaultExt, maxlen, name)) {
        while (!name.empty() && name.back() == ' ') name.pop_back();
        accepted = true;
        break;
      }
      ShowNote(prompt);
    }
  }
  if (accepted) scr::WriteText(scr::kAttrWork, row, col, name.substr(0, 14));
  return accepted;
}
