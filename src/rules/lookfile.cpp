// The table of open lookup files and OpenLookupFile.
#include "rules/lookfile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "rules/linksubs.h"
#include "rules/uselinks.h"
#include "shell/errors.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/showfile.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

enum class State : uint8_t { Open, GivenUp };

struct OpenFile {
  State state = State::Open;
  Handle handle = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// By normalized file name (no tail).
std::map<std::string, OpenFile> gFiles;

std::string TableName(std::string_view linkName) {
  return NormalizeLinkName(LinkFileName(linkName));
}

bool Identity(const std::string& path, dev_t& dev, ino_t& ino) {
  struct stat st {};
  if (stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

// Whether some descriptor of this process already has the file open (the
// base file, an import or export file ...).
bool HeldOpen(dev_t dev, ino_t ino) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  bool held = false;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev &&
        st.st_ino == ino) {
      held = true;
      break;
    }
  }
  closedir(d);
  return held;
}

std::string DirectoryOf(const std::string& path) {
  std::string host = HostPath(path);
  char buf[PATH_MAX];
  if (!realpath(host.c_str(), buf)) return {};
  std::string full(buf);
  size_t slash = full.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : full.substr(0, slash);
}

std::string BaseName(const std::string& name) {
  size_t slash = name.find_last_of("/\\:");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The stored directory of a table entry: status byte, handle byte, directory.
std::string StoredDirectory(const std::string& key) {
  if (key.empty()) return {};
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(kDbHandle, kp::LookupFile(key), 255, v, &kind) || kind != kKindValue || v.size() < 3)
    return {};
  return v.substr(2);
}

void RecordDirectory(const std::string& key, const std::string& dir) {
  if (key.empty() || dir.empty() || dir.size() > 253) return;
  if (StoredDirectory(key) == dir) return;
  EnsureLinkGroups(kDbHandle);
  if (!hbExists(kDbHandle, kp::LookupFiles())) hbPutEmpty(kDbHandle, Afresh(kp::LookupFiles()));
  hbPut(kDbHandle, kp::LookupFile(key), std::string(2, '\0') + dir);
}

// Opens the file at path as a lookup file; false when it is no database this
// program can use (missing, not a database, damaged, already held open).
bool TryOpen(const std::string& path, const std::string& key, Handle& file) {
  dev_t dev = 0;
  ino_t ino = 0;
  if (!Identity(path, dev, ino)) return false;
  for (auto& [name, f] : gFiles) {
    if (f.state == State::Open && f.dev == dev && f.ino == ino) {
      // The same file reached under another name.
      file = f.handle;
      return true;
    }
  }
  if (HeldOpen(dev, ino)) return false;
  Handle h = 0;
  fpAllocId(h);
  bool open = false;
  if (!WithCatchPoint([&] { open = dbOpen(h, path); })) open = false;
  if (!open) {
    // A file of an older version is left open for a takeover: not here.
    if (hbInUse(h)) hbClose(h);
    fpFreeId(h);
    return false;
  }
  OpenFile f;
  f.handle = h;
  f.dev = dev;
  f.ino = ino;
  gFiles[key] = f;
  file = h;
  RecordDirectory(key, DirectoryOf(path));
  return true;
}

// The panel that asks for the corrected path; false on Esc.
bool AskForPath(std::string& name) {
  scr::PageMarks marks = scr::SavePageMarks();
  scr::OpenPanel();
  const std::string note =
      "This lookup file was not found.  Correct and retry, or press Esc to ignore it.";
  bool answered = false;
  scr::WriteText(scr::kAttrWork, 13, 0, "Lookup file: ");
  ShowNote(note);
  answered = EnterFileName(13, 13, note, ".db", false, 50, name);
  scr::ClosePanel();
  scr::RestorePageMarks(marks);
  ShowNote("");
  return answered;
}

}  // namespace

void SetupLinks() {
  gFiles.clear();
  ReleaseLookupScratch();
}

void TeardownLinks() {
  ReleaseLookupScratch();
  for (auto& entry : gFiles) {
    auto& f = entry.second;  // clang (the fuzz build) captures no structured binding
    if (f.handle != 0 && hbInUse(f.handle)) {
      WithCatchPoint([&] { hbClose(f.handle); });
      fpFreeId(f.handle);
    }
  }
  gFiles.clear();
}

std::string LookupFileName(std::string_view linkName) {
  std::string name = LinkFileName(linkName);
  if (!name.empty() && BaseName(name).find('.') == std::string::npos) name += ".db";
  return name;
}

bool OpenLookupFile(std::string_view linkName, LookupAsk ask, Handle& file) {
  const std::string key = TableName(linkName);
  const std::string typed = LookupFileName(linkName);
  if (key.empty() || typed.empty()) return false;
  auto it = gFiles.find(key);
  if (it != gFiles.end()) {
    if (it->second.state == State::GivenUp) return false;
    if (hbInUse(it->second.handle)) {
      file = it->second.handle;
      return true;
    }
    gFiles.erase(it);
  }
  std::string dir = StoredDirectory(key);
  if (!dir.empty() && TryOpen(dir + "/" + BaseName(typed), key, file)) return true;
  if (TryOpen(typed, key, file)) return true;
  if (ask == LookupAsk::Quietly) return false;
  std::string name = dir.empty() ? typed : dir + "/" + BaseName(typed);
  if (name.size() > 50) name = typed;
  while (AskForPath(name)) {
    if (TryOpen(name, key, file)) return true;
  }
  OpenFile given;
  given.state = State::GivenUp;
  gFiles[key] = given;
  return false;
}

bool IsLookupFile(Handle file) {
  for (auto& [name, f] : gFiles)
    if (f.handle == file && file != 0) return true;
  return false;
}

void GiveUpLookupFile(Handle file) {
  for (auto& [name, f] : gFiles)
    if (f.handle == file && file != 0) f.state = State::GivenUp;
}

bool LookupFileGivenUp(Handle file) {
  for (auto& [name, f] : gFiles)
    if (f.handle == file && file != 0) return f.state == State::GivenUp;
  return false;
}

std::string RecordedLookupDirectory(std::string_view linkName) {
  return StoredDirectory(TableName(linkName));
}
