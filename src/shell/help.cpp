// The current help topic and the help viewer: one page of the help file in a
// 60-column panel on the right of the work area.
#include "shell/help.h"

#include <filesystem>
#include <system_error>

#include "platform/device.h"
#include "platform/files.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/screen.h"

namespace {

int gTopic = 0;

constexpr int kPanelTop = 2, kPanelBottom = 22, kPanelLeft = 20, kPanelRight = 79;
constexpr int kStripCol = 44, kStripWidth = 32;  // bright part of the last line

// A file that is missing, refused or not a plain file lets the search go on;
// a cancelled device error ends it.
bool SearchGoesOn(const PlatformFile& f) { return f.status != kStatusDeviceError; }

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

// Only a plain file is a help file: a pipe or a device of that name would
// block or never end.
bool OpenIfPlain(PlatformFile& f, const std::string& where) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(HostPath(where), ec)) {
    f = PlatformFile{};
    f.status = kStatusNotFound;
    return false;
  }
  return FileOpen(f, where, false);
}

// Opens the help file by the search order; the current directory never moves.
bool OpenHelpFile(PlatformFile& f, std::string& where) {
  where = kHelpFileName;
  if (OpenIfPlain(f, where)) return true;
  if (!SearchGoesOn(f)) return false;
  // PATH elements are separated by ":"; an empty element is the current
  // directory, as the shell takes it.
  const std::string path = GetEnvironment("PATH");
  size_t from = 0;
  for (;;) {
    size_t colon = path.find(':', from);
    std::string element = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (!path.empty()) {
      where = Join(element, kHelpFileName);
      if (OpenIfPlain(f, where)) return true;
      if (!SearchGoesOn(f)) return false;
    }
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  std::string exeDir = ExecutableDirectory();
  if (exeDir.empty()) return false;
  where = Join(exeDir, kHelpFileName);
  return OpenIfPlain(f, where);
}

// Reads exactly count bytes unless the file ends; returns how many were read.
int ReadFully(PlatformFile& f, uint8_t* data, int count) {
  int got = 0;
  while (got < count) {
    int n = FileRead(f, data + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Passes over the topics before this one; false when the file ends first.
bool SkipTo(PlatformFile& f, long offset) {
  uint8_t buf[255];
  while (offset > 0) {
    int want = offset > 255 ? 255 : static_cast<int>(offset);
    int n = ReadFully(f, buf, want);
    if (n < want) return false;
    offset -= n;
  }
  return true;
}

void ShowTopicText(PlatformFile& f, int topic) {
  if (SkipTo(f, static_cast<long>(topic - 1) * kHelpTopicBytes)) {
    for (int row = kPanelTop; row <= kPanelBottom; ++row) {
      uint8_t line[kHelpLineBytes];
      int n = ReadFully(f, line, kHelpLineBytes);
      if (n <= 0) break;
      int chars = n < kHelpLineChars ? n : kHelpLineChars;
      scr::WriteText(scr::kAttrHelp, row, kPanelLeft,
                     std::string_view(reinterpret_cast<const char*>(line), chars));
      if (n < kHelpLineBytes) break;
    }
  }
  scr::PaintAttr(scr::kAttrHelpBright, kPanelBottom, kStripCol, kStripWidth);
}

void ShowNotFound() {
  scr::ClearWindow(0, 3, kPanelLeft, 21, kPanelRight, scr::kAttrHelp);
  scr::WriteChars(10, 21, "The help file CORVELL.HLP was not found on the current");
  scr::WriteChars(12, 21, "drive and directory or on the Path.  To cancel, press Esc.");
}

// Puts the panel and the note line back however the viewer ends.
struct SavedScreen {
  scr::SavedRect panel = scr::SaveRect(kPanelTop, kPanelLeft, kPanelBottom, kPanelRight);
  scr::SavedRect note = scr::SaveRect(23, 0, 23, scr::kCols - 1);
  ~SavedScreen() {
    scr::RestoreRect(panel);
    scr::RestoreRect(note);
  }
};

struct TopicBack {
  int saved;
  ~TopicBack() { gTopic = saved; }
};

void RunViewer() {
  if (gTopic == 0) return;
  const int topic = gTopic;
  SavedScreen screen;
  {
    SoftDeviceScope soft;
    PlatformFile f;
    std::string where;
    if (OpenHelpFile(f, where)) {
      ShowTopicText(f, topic);
      FileClose(f);
    } else {
      ShowNotFound();
    }
  }
  // F1 does nothing while the page is shown.
  TopicBack back{topic};
  gTopic = 0;
  for (;;) {
    KeyCode k = ReadKey();
    if (k == key::Esc || k == key::Enter || k == key::F10) break;
  }
}

}  // namespace

void SetHelpTopic(int topic) { gTopic = topic & 0xFF; }
int HelpTopic() { return gTopic; }

void ShowHelp() {
  // An abort inside the viewer ends it; the screen is put back on the way out.
  WithCatchPoint([] { RunViewer(); });
}

std::string FindHelpFile() {
  SoftDeviceScope soft;
  PlatformFile f;
  std::string where;
  if (!OpenHelpFile(f, where)) return {};
  FileClose(f);
  return where;
}
