// The file picker: a boxed list of the files of one directory that have one
// extension, with the Drive, Extension and Path dialogues and a directory list.
//
// The lists are kept in memory, sorted by name without regard to case (then
// by extension), so that names of any length are listed whole; the shown
// text is the name as the file system holds it, in code page 437.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "shell/editing.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/showfile.h"
#include "shell/vectorlist.h"

namespace {

constexpr int kBoxLeft = 5, kBoxRight = 34;
constexpr int kListLeft = 12, kListRight = 32, kListBottom = 20;
constexpr int kPathTextCol = 14, kPathMax = 63;
constexpr int kTopicPicker = 20, kTopicDirectories = 21;
constexpr int kMenuShowFiles = 1, kMenuDriveExt = 2, kMenuDriveExtPath = 3, kMenuShowDirs = 4;

const char* const kRootText = "<root>";
const char* const kParentText = "<parent>";

struct Entry {
  std::string host;   // the name as the file system holds it
  std::string shown;  // code page 437 form
  std::string order;  // sort key: folded name, then folded extension
  bool special = false;
};

std::string Fold(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(FoldUpper(static_cast<uint8_t>(c)));
  return f;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Entry MakeEntry(const std::string& host) {
  Entry e;
  e.host = host;
  e.shown = cp437::FromUtf8(host);
  size_t dot = e.shown.rfind('.');
  std::string stem = dot == std::string::npos ? e.shown : e.shown.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : e.shown.substr(dot + 1);
  // The stem is ended by a byte below every name character, so that "a.db"
  // sorts before "a-b.db" and "ab.db" as blank-padded names do.
  e.order = Fold(stem) + '\x01' + Fold(ext) + '\x01' + e.host;
  return e;
}

void SortEntries(std::vector<Entry>& v) {
  std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) {
    if (a.special != b.special) return a.special;
    return a.order < b.order;
  });
}

// Case-insensitive match of an extension against a pattern with * and ?.
bool WildMatch(std::string_view pat, std::string_view s) {
  size_t p = 0, i = 0, star = std::string_view::npos, back = 0;
  while (i < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      back = i;
    } else if (p < pat.size() && (pat[p] == '?' || FoldUpper(static_cast<uint8_t>(pat[p])) ==
                                                       FoldUpper(static_cast<uint8_t>(s[i])))) {
      ++p;
      ++i;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      i = ++back;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::string HostExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::vector<Entry> ScanFiles(const std::string& ext) {
  std::vector<Entry> out;
  for (const DirEntry& d : DirSearch("*", false)) {
    if (d.isDirectory || d.name.empty() || d.name[0] == '.') continue;
    if (!WildMatch(ext, HostExtension(d.name))) continue;
    // Pipes, sockets and devices are no files to open.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d.name, ec)) continue;
    out.push_back(MakeEntry(d.name));
  }
  SortEntries(out);
  return out;
}

std::vector<Entry> ScanDirectories() {
  std::vector<Entry> out;
  if (GetDirectory() != "/") {
    int n = 0;
    for (const char* s : {kRootText, kParentText}) {
      Entry e = MakeEntry(s);
      e.special = true;
      e.order = std::string(1, static_cast<char>('0' + n++));  // the root first
      out.push_back(e);
    }
  }
  for (const DirEntry& d : DirSearch("*", true)) {
    if (!d.isDirectory || d.name.empty() || d.name[0] == '.') continue;
    out.push_back(MakeEntry(d.name));
  }
  SortEntries(out);
  return out;
}

// The list over a sorted list of entries, keyed by position, with the
// picker's own type-ahead.
class EntryList {
 public:
  EntryList(const std::vector<Entry>& entries, const ListRows& rows) : e_(entries), r_(rows) {}

  // Valid as long as this list.
  ListCallback Callback() {
    return VectorList(ListItems{
        .count = [this] { return e_.size(); },
        .text = [this](size_t i) { return e_[i].shown; },
        .seek = [this](std::string& key, std::string& text) { return Seek(key, text); },
    });
  }

 private:
  bool Set(long i, std::string& key, std::string& text) {
    key = ListPositionKey(static_cast<size_t>(i));
    text = e_[i].shown;
    return true;
  }
  uint8_t Initial(long i) const {
    return e_[i].shown.empty() ? 0 : FoldUpper(static_cast<uint8_t>(e_[i].shown[0]));
  }
  // The entry under the navigator's cursor, which it hands over in the
  // list's state before a seek; -1 when the cursor is on no entry.
  long Current() const { return ListPositionOf(r_.key); }
  // The entry after the current one when it begins with ch; otherwise the
  // first that begins with ch or follows it, or the last. Repeating one
  // letter so cycles through the entries with that initial.
  bool Seek(std::string& key, std::string& text) {
    const long n = static_cast<long>(e_.size());
    if (n == 0 || key.empty()) return false;
    const uint8_t ch = FoldUpper(static_cast<uint8_t>(key[0]));
    long cur = Current();
    if (cur >= -1 && cur + 1 < n && Initial(cur + 1) == ch) return Set(cur + 1, key, text);
    for (long i = 0; i < n; ++i)
      if (!e_[i].special && Initial(i) >= ch) return Set(i, key, text);
    for (long i = 0; i < n; ++i)
      if (Initial(i) == ch) return Set(i, key, text);
    return Set(n - 1, key, text);
  }

  const std::vector<Entry>& e_;
  const ListRows& r_;
};

// A name as the rest of the system can take it from the picker: one word,
// no drive or directory separator inside, and a plain file name on this host.
bool UsableName(const std::string& host) {
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7F || std::strchr("\\:*?\"<>|", c)) return false;
  return true;
}

class Picker {
 public:
  Picker(std::string_view defaultExt, int maxlen, std::string& name)
      : defaultExt_(defaultExt), maxlen_(maxlen), name_(name) {}

  bool Run() {
    scr::SavedRect box = scr::SaveRect(2, kBoxLeft, 22, kBoxRight);
    struct Leave {
      Picker& p;
      scr::SavedRect& box;
      ~Leave() { p.Leave(box); }
    } leave{*this, box};

    if (Menu(kMenuShowFiles) == 0) return false;
    struct Topic {
      int saved = HelpTopic();
      ~Topic() { SetHelpTopic(saved); }
    } topic;
    SetHelpTopic(kTopicPicker);
    Draw();
    for (;;) {
      DrawFields();
      DrawMenuLine(MainMenu());
      scr::ClearWindow(0, top_ + 7, 6, 21, 33, scr::kAttrWork);
      ShowNote("");
      int choice;
      if (invalidDrive_) {
        choice = 1;
      } else {
        KeyCode k = FileList();
        if (k == key::Esc) return false;
        if (k != key::F2) return true;  // a file was chosen
        choice = Menu(MainMenu());
      }
      switch (choice) {
        case 0:
          return false;
        case 1:
          DriveDialogue();
          break;
        case 2:
          ExtensionDialogue();
          break;
        case 3:
          if (pathBox_) PathDialogue();
          break;
      }
    }
  }

 private:
  int MainMenu() const { return pathBox_ ? kMenuDriveExtPath : kMenuDriveExt; }

  void Leave(scr::SavedRect& box) {
    if (pathBox_) scr::RestoreRect(pathRows_);
    scr::RestoreRect(box);
    ShowNote("");
    ShowMessage("");
    if (gPicker.directoryEntered) RestoreDirectory();
  }

  // The box, with the drive, extension and directory taken from the name.
  void Draw() {
    pathBox_ = HasDirectories();
    if (name_.size() >= 2 && name_[1] == ':') {
      gPicker.drive = LowerAscii(name_.substr(0, 1));
      gPicker.driveTyped = true;
    } else {
      gPicker.drive = std::string(1, CurrentDriveLetter());
      gPicker.driveTyped = false;
    }
    gPicker.extension = NameExtension();
    std::string bare;
    EnterNameDirectory(maxlen_, name_, maxlen_, bare);
    top_ = pathBox_ ? 5 : 2;
    if (pathBox_) pathRows_ = scr::SaveRect(2, kBoxLeft, 4, scr::kCols - 1);

    scr::ClearWindow(0, top_ + 1, kBoxLeft, 21, kBoxRight, scr::kAttrWork);
    const std::string dbl(28, static_cast<char>(0xCD));  // ═
    const char v = static_cast<char>(0xBA);               // ║
    scr::WriteText(scr::kAttrWork, top_, kBoxLeft, T("╔") + dbl + T("╗"));
    for (int r = top_ + 1; r <= 21; ++r) {
      if (r == top_ + 5) {
        scr::WriteText(scr::kAttrWork, r, kBoxLeft,
                       std::string(1, v) + "  " + std::string(24, static_cast<char>(0xC4)) + "  " + v);
      } else {
        scr::WriteText(scr::kAttrWork, r, kBoxLeft, std::string(1, v));
        scr::WriteText(scr::kAttrWork, r, kBoxRight, std::string(1, v));
      }
    }
    scr::WriteText(scr::kAttrWork, 22, kBoxLeft, T("╚") + dbl + T("╝"));
  }

  // Extension of the name's last component, else the default one.
  std::string NameExtension() const {
    std::string last = name_;
    if (size_t sep = last.find_last_of("/\\"); sep != std::string::npos) last = last.substr(sep + 1);
    size_t dot = last.rfind('.');
    std::string ext;
    if (dot != std::string::npos)
      for (size_t i = dot + 1; i < last.size() && IsFileNameChar(static_cast<uint8_t>(last[i])); ++i)
        ext += last[i];
    if (ext.empty()) {
      std::string_view d = defaultExt_;
      if (!d.empty() && d[0] == '.') d.remove_prefix(1);
      ext = d;
    }
    return ext.substr(0, kPickerExtMax);
  }

  void DrawFields() {
    scr::WriteChars(top_ + 2, 16, "Drive:  ");
    scr::WriteChars(top_ + 2, 24, gPicker.drive.empty() ? std::string("  ") : gPicker.drive + ":");
    scr::WriteChars(top_ + 3, 12, "Extension: .");
    std::string ext = gPicker.extension;
    ext.resize(kPickerExtMax, ' ');
    scr::WriteChars(top_ + 3, 24, ext);
    if (pathBox_) {
      scr::RestoreRect(pathRows_);
      DrawPathBox();
    }
    // Every letter names the single root; anything else is no drive.
    const std::string& d = gPicker.drive;
    invalidDrive_ = !d.empty() && !((d[0] >= 'a' && d[0] <= 'z') || (d[0] >= 'A' && d[0] <= 'Z'));
  }

  // The current directory in a box on rows 2..4; a path too long for the
  // screen shows its end.
  void DrawPathBox() {
    std::string text = cp437::FromUtf8(GetDirectory());
    if (static_cast<int>(text.size()) > kPathMax) text = "..." + text.substr(text.size() - (kPathMax - 3));
    const int c = std::max(static_cast<int>(text.size()) + 16, kBoxRight);
    pathRight_ = c;
    scr::ClearWindow(0, 2, kBoxLeft, 4, c, scr::kAttrWork);
    const std::string dbl(c - kBoxLeft - 1, static_cast<char>(0xCD));
    scr::WriteText(scr::kAttrWork, 2, kBoxLeft, T("╔") + dbl + T("╗"));
    scr::WriteText(scr::kAttrWork, 3, kBoxLeft, T("║"));
    scr::WriteText(scr::kAttrWork, 3, 8, "Path: ");
    scr::WriteText(scr::kAttrWork, 3, kPathTextCol, text);
    scr::WriteText(scr::kAttrWork, 3, c, T("║"));
    scr::WriteText(scr::kAttrWork, 4, kBoxLeft, T("╚") + dbl + T("╝"));
  }

  // The box widened to the edge of the screen for editing the path.
  void WidenPathBox() {
    const std::string dbl(63, static_cast<char>(0xCD));
    scr::WriteText(scr::kAttrWork, 2, 15, dbl + T("╗"));
    scr::WriteText(scr::kAttrWork, 3, 77, T(" ║"));
    scr::WriteText(scr::kAttrWork, 4, 15, dbl + T("╝"));
    if (pathRight_ == scr::kCols - 1)
      for (int r = 2; r <= 4; ++r) scr::WriteChar(scr::kAttrWork, r, scr::kCols - 1, ' ');
  }

  // Runs a list of entries in the box's window; returns the ending key.
  // accept decides on Enter and F10 over an entry: true ends the list.
  // F2 ends the list only when endOnF2 is set; other keys chime.
  template <class Accept>
  KeyCode RunList(const std::vector<Entry>& entries, bool endOnF2, Accept accept) {
    ListWindow w;
    w.top = top_ + 7;
    w.bottom = kListBottom;
    w.left = kListLeft;
    w.right = kListRight;
    w.currentRow = w.top;
    ListRows rows;
    EntryList list(entries, rows);
    ListCallback cb = list.Callback();
    int mode = kListStart;
    for (;;) {
      KeyCode k = NavigateList(mode, w, rows, cb);
      mode = kListNavigate;
      if (k == key::Enter || k == key::F10) {
        long i = ListPositionOf(rows.key);
        if (i >= 0 && i < static_cast<long>(entries.size()) && accept(entries[i])) return k;
        continue;
      }
      if (k == key::Esc || (k == key::F2 && endOnF2)) return k;
      Chime();
    }
  }

  std::string DriveText() const {
    return gPicker.drive.empty() ? std::string(1, CurrentDriveLetter()) : gPicker.drive;
  }

  // The file list; Enter or F10 on a file chooses it.
  KeyCode FileList() {
    ShowMessage("(Please wait)");
    std::string& d = gPicker.drive;
    d = LowerAscii(d);
    if (!(d.size() == 1 && d[0] >= 'a' && d[0] <= 'z')) d.clear();
    if (d.empty()) d = std::string(1, CurrentDriveLetter());
    std::string ext;
    for (char c : LowerAscii(gPicker.extension))
      if (c != ' ') ext += c;
    gPicker.extension = ext;
    if (rescan_) files_ = ScanFiles(ext);
    rescan_ = true;
    if (files_.empty())
      ShowNote("No files were found on this drive with this extension.  To cancel, press Esc.");
    else
      ShowNote(T("To select a file, press ◄──┘.  To cancel, press Esc."));
    DrawMenuLine(MainMenu());
    return RunList(files_, true, [this](const Entry& e) { return Choose(e); });
  }

  // The chosen name: the drive in front when it is not the current one or
  // was typed, and the directory typed with the name when the picker only
  // entered it for that name (the picker leaves it again on closing).
  bool Choose(const Entry& e) {
    std::string chosen;
    if (gPicker.drive[0] != CurrentDriveLetter() || gPicker.driveTyped) chosen = gPicker.drive + ":";
    if (gPicker.directoryEntered) chosen += gPicker.enteredDir;
    chosen += e.host;
    if (!UsableName(e.host) || static_cast<int>(chosen.size()) > maxlen_) {
      Chime();
      ShowNote(T("This is not a valid filename.  Type another or press Esc to cancel."));
      return false;
    }
    name_ = chosen;
    return true;
  }

  void DriveDialogue() {
    ShowNote("");
    const bool invalid = invalidDrive_ && pathBox_;
    if (invalid)
      ShowMessage(T("This is not a valid drive.  Type a new drive name, then press ◄──┘."));
    else
      ShowMessage(T("Type a drive name, then press ◄──┘.  To cancel, press Esc."));
    const std::string old = gPicker.drive;
    if (!EditText(1, gPicker.drive, top_ + 2, 24, 1)) {
      if (invalid) {
        gPicker.drive.clear();
      } else {
        gPicker.drive = old;
        rescan_ = false;
      }
    }
    if (gPicker.drive == " ") gPicker.drive.clear();
    // Every drive letter names the single root: selecting one changes nothing
    // on the host.
    if (gPicker.drive.empty()) gPicker.drive = std::string(1, CurrentDriveLetter());
    else SelectDrive(GetDrive());
  }

  void ExtensionDialogue() {
    ShowNote("");
    ShowMessage(T("Type a file extension, then press ◄──┘.  To cancel, press Esc."));
    const std::string old = gPicker.extension;
    if (!EditText(kPickerExtMax, gPicker.extension, top_ + 3, 24, kPickerExtMax)) {
      gPicker.extension = old;
      rescan_ = false;
    }
  }

  bool Enter(const std::string& hostPath) {
    std::string p = hostPath.empty() ? std::string("/") : hostPath;
    if (!(p.size() >= 2 && p[1] == ':')) p = DriveText() + ":" + p;
    return ChangeDirectory(p);
  }

  void RedrawPathBox() {
    scr::RestoreRect(pathRows_);
    DrawPathBox();
  }

  // Path: edit the directory, or pick it from the directory list.
  void PathDialogue() {
    rescan_ = true;
    std::string host = GetDirectory();  // the path text, as the host spells it
    EditState state;
    if (static_cast<int>(host.size()) > kPathMax) state.cursor = kPathTextCol + static_cast<int>(host.size());
    bool notFound = false;
    std::string lastGood;
    for (;;) {
      scr::ClearWindow(0, top_ + 6, 6, 21, 33, scr::kAttrWork);
      if (notFound)
        ShowNote("This path was not found.  Type another or press Esc to cancel.");
      else
        ShowNote(T("Type a directory path name, then press ◄──┘.  To cancel, press Esc."));
      DrawMenuLine(kMenuShowDirs);
      if (!notFound) lastGood = host;
      WidenPathBox();
      const std::string before = cp437::FromUtf8(host);
      std::string text = before;
      bool ok = EditLine(255, text, false, 3, kPathTextCol, kPathMax, scr::kAttrWork, true, state);
      if (text != before) host = cp437::ToUtf8(text);
      KeyCode k = gLastEditKey;
      if (ok) {
        if (Enter(host)) {
          gPicker.directoryEntered = false;  // the change stays after the picker
          return;
        }
        notFound = true;
        continue;
      }
      if (k == key::Esc) return;
      if (k != key::F2 || Menu(kMenuShowDirs) != 1) continue;
      for (;;) {
        ShowNote("");
        ShowMessage("(Please wait)");
        // The list shows the current directory, so the chosen entry is taken
        // relative to it, not to a path typed but not entered.
        if (notFound) {
          Enter(lastGood);
          notFound = false;
        }
        host = GetDirectory();
        RedrawPathBox();
        std::vector<Entry> dirs = ScanDirectories();
        ShowMessage(T("To select a directory, press ◄──┘.  To cancel, press Esc."));
        std::string chosen;
        if (!DirectoryList(dirs, chosen)) break;
        if (chosen == "..") {
          if (host.empty() || host.back() != '/') host += '/';
          host += "..";
        } else if (chosen == "/") {
          host = "/";
        } else {
          if (host.empty() || host.back() != '/') host += '/';
          host += chosen;
        }
        if (Enter(host)) gPicker.directoryEntered = false;
        else Chime();
        RedrawPathBox();
        host = GetDirectory();
      }
      state = EditState{};
    }
  }

  // The directory list: true with "/", ".." or a directory's name.
  bool DirectoryList(const std::vector<Entry>& dirs, std::string& chosen) {
    struct Topic {
      int saved = HelpTopic();
      ~Topic() { SetHelpTopic(saved); }
    } topic;
    SetHelpTopic(kTopicDirectories);
    KeyCode k = RunList(dirs, false, [&chosen](const Entry& e) {
      if (e.special) chosen = e.host == kRootText ? "/" : "..";
      else chosen = e.host;
      return true;
    });
    return k == key::Enter || k == key::F10;
  }

  std::string_view defaultExt_;
  int maxlen_;
  std::string& name_;
  bool pathBox_ = false;
  bool invalidDrive_ = false;
  bool rescan_ = true;
  int top_ = 5;
  int pathRight_ = kBoxRight;
  scr::SavedRect pathRows_;
  std::vector<Entry> files_;
};

}  // namespace

bool PickFile(std::string_view defaultExt, int maxlen, std::string& name) {
  Picker p(defaultExt, maxlen, name);
  return p.Run();
}
