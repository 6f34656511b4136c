// The table of open lookup files and OpenLookupFile.
#include "rules/lookfile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/syncfile.h"
#include "rules/linksubs.h"
#include "rules/uselinks.h"
#include "shell/errors.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/showfile.h"
#include "storage/dbmisc.h"
#include "storage/hbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Keeps one table of lookup files for the session, so that a file is opened once and later
// requests get the same handle. OpenLookupFile turns a link name into a table key and consults
// gFiles first; only on a miss does it try the recorded directory, the typed name and, if allowed,
// a path corrected by the user. Each of these tries goes through TryOpen, which compares device
// and inode rather than names before it opens anything. A success is entered in gFiles and its
// directory recorded in the base file; TeardownLinks later closes what the table holds.
enum class State : uint8_t { Open, GivenUp };

// An entry made by Esc on the panel keeps handle 0. One given up as damaged keeps its real handle,
// so TeardownLinks can still close it.
struct OpenFile {
  State state = State::Open;
  Handle handle = 0;
  dev_t dev = 0;
  ino_t ino = 0;
};

// By normalized file name (no tail).
std::map<std::string, OpenFile> gFiles;

// The private copies Zoom shows of files it cannot write, by handle: the
// directory made for each.
std::map<Handle, std::string> gViews;

// The tail is cut before normalizing, so "orders" and "orders #2" share one entry and one handle.
std::string TableName(std::string_view linkName) {
  return NormalizeLinkName(LinkFileName(linkName));
}

bool Identity(const std::string& path, dev_t& dev, ino_t& ino) {
  struct stat st {};
  // stat follows symbolic links, so a link and its target give the same identity. Directories and
  // devices are refused here.
  if (stat(HostPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  dev = st.st_dev;
  ino = st.st_ino;
  return true;
}

// Whether some descriptor of this process already has the file open (the
// base file, an import or export file ...).
bool HeldOpen(dev_t dev, ino_t ino) {
  DIR* d = opendir("/proc/self/fd");
  // Without a readable descriptor list the file counts as not held.
  if (!d) return false;
  bool held = false;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, and the descriptor opendir itself uses.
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
  // realpath makes the directory absolute, so the record does not depend on the current directory:
  // "/data/x.db" gives "/data", "/x.db" gives "/".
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
  // 253 bytes plus the two leading ones make 255, the most StoredDirectory reads back.
  if (key.empty() || dir.empty() || dir.size() > 253) return;
  if (StoredDirectory(key) == dir) return;
  EnsureLinkGroups(kDbHandle);
  if (!hbExists(kDbHandle, kp::LookupFiles())) hbPutEmpty(kDbHandle, Afresh(kp::LookupFiles()));
  // Both leading bytes are written as zero and skipped on reading; the live state is in gFiles.
  hbPut(kDbHandle, kp::LookupFile(key), std::string(2, '\0') + dir);
}

const FileStatusTexts* gTexts = nullptr;

// The message of the lookup panel for a file that could not be opened.
std::string PanelMessage(uint8_t status) {
  const std::string notFound =
      "This lookup file was not found.  Correct and retry, or press Esc to ignore it.";
  if (status == kStatusNotFound || status == kStatusOk || status == kStatusDeviceError)
    return notFound;
  std::string text = gTexts ? gTexts->Text(status) : std::string();
  // The file cycle's own first sentence; the panel says what the keys do.
  size_t stop = text.find(".  ");
  if (stop == std::string::npos) return notFound;
  return text.substr(0, stop + 1) + "  Retry, or press Esc to ignore it.";
}

// The panel for one note about the file at name: waits for Enter or Esc.
void ShowPanelNote(const std::string& name, const std::string& note) {
  scr::PageMarks marks = scr::SavePageMarks();
  scr::OpenPanel();
  scr::WriteText(scr::kAttrWork, 13, 0, "Lookup file: ");
  scr::WriteText(scr::kAttrWork, 13, 13, name.substr(0, 50));
  AskContinue(note);
  scr::ClosePanel();
  scr::RestorePageMarks(marks);
  ShowNote("");
}

// Whether the file at (dev, ino) is the base file (handle 1).
bool IsBaseFile(dev_t dev, ino_t ino) {
  uint64_t bdev = 0, bino = 0;
  return hbFileIdentity(kDbHandle, bdev, bino) && bdev == uint64_t(dev) && bino == uint64_t(ino);
}

// Opens the file at path as a lookup file, for reading; 0, or the FileStatus
// of why it is no database this program can use now (missing, not a
// database, damaged, in use, its journal ...). The base file is reused; any
// other file this program already holds open is refused.
uint8_t TryOpen(const std::string& path, const std::string& key, Handle& file) {
  dev_t dev = 0;
  ino_t ino = 0;
  if (!Identity(path, dev, ino)) return kStatusNotFound;
  for (auto& [name, f] : gFiles) {
    if (f.state == State::Open && f.dev == dev && f.ino == ino) {
      // The same file reached under another name.
      file = f.handle;
      return 0;
    }
  }
  if (IsBaseFile(dev, ino)) {
    file = kDbHandle;
    return 0;
  }
  if (HeldOpen(dev, ino)) return kStatusInUse;
  Handle h = 0;
  fpAllocId(h);
  DropHeldLinks();
  bool open = false;
  FileStatus = kStatusOk;
  if (!WithCatchPoint([&] { open = dbOpenForReading(h, path); })) open = false;
  // A rollback of this file is told here, not by the file cycle.
  bool restored = hbTakeRestoredNote();
  if (!open) {
    uint8_t status = FileStatus ? FileStatus : uint8_t{kStatusNotDatabase};
    // A file of an older version is left open for a takeover: not here.
    if (hbInUse(h)) hbClose(h);
    fpFreeId(h);
    return status;
  }
  OpenFile f;
  f.handle = h;
  f.dev = dev;
  f.ino = ino;
  gFiles[key] = f;
  file = h;
  RecordDirectory(key, DirectoryOf(path));
  if (restored)
    ShowPanelNote(path, T("The file was restored as it was last saved.  To continue, press ◄──┘."));
  return 0;
}

// The panel that asks for the corrected path, saying why the last try
// failed; false on Esc.
bool AskForPath(std::string& name, uint8_t status) {
  scr::PageMarks marks = scr::SavePageMarks();
  scr::OpenPanel();
  const std::string note = PanelMessage(status);
  bool answered = false;
  scr::WriteText(scr::kAttrWork, 13, 0, "Lookup file: ");
  ShowNote(note);
  answered = EnterFileName(13, 13, note, ".db", false, 50, name);
  scr::ClosePanel();
  scr::RestorePageMarks(marks);
  ShowNote("");
  return answered;
}

// Set for a base file that is a copy: the directory of the file copied.
std::string gBaseOverride;

// The directory of the base file (empty when unknown).
std::string BaseDirectory() {
  if (!gBaseOverride.empty()) return gBaseOverride;
  std::string path = hbFilePath(kDbHandle);
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Why a lookup file cannot be written by Zoom.
std::string ReadOnlyMessage(uint8_t status) {
  switch (status) {
    case kStatusInUse:
      return "This lookup file is open in another program.  Its records cannot be changed.";
    case kStatusNoJournal:
      return "This lookup file's journal cannot be created.  Its records cannot be changed.";
    default:
      return "This lookup file is read-only.  Its records can be viewed but not changed.";
  }
}

// Copies the file at from to a new file at to; false when it cannot be.
bool CopyFile(const std::string& from, const std::string& to) {
  PlatformFile in, out;
  if (!FileOpenPlain(out, to, true)) return false;
  bool ok = FileOpen(in, from, false);
  uint8_t buf[64 * kBlockSize];
  for (uint64_t at = 0; ok;) {
    size_t got = 0;
    if (!FileReadAt(in, at, buf, sizeof buf, got)) ok = false;
    else if (got == 0) break;
    else if (!FileWriteAt(out, at, buf, got)) ok = false;
    at += got;
  }
  if (in.IsOpen()) FileClose(in);
  FileClose(out);
  return ok;
}

void RemoveView(const std::string& dir, const std::string& path) {
  RemoveFile(path);
  RemoveFile(path + "-journal");
  rmdir(dir.c_str());
}

void CloseView(Handle view) {
  auto it = gViews.find(view);
  if (it == gViews.end()) return;
  std::string path = hbFilePath(view);
  DropHeldLinks();
  if (hbInUse(view)) WithCatchPoint([&] { hbClose(view); });
  fpFreeId(view);
  if (path.empty()) path = it->second + "/view.db";
  RemoveView(it->second, path);
  gViews.erase(it);
}

}  // namespace

void SetupLinks() {
  gFiles.clear();
  ReleaseLookupScratch();
  HoldLinks(true);
}

void TeardownLinks() {
  HoldLinks(false);
  ReleaseLookupScratch();
  while (!gViews.empty()) CloseView(gViews.begin()->first);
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
  // Only the last part of the path is searched for a dot: "my.dir/orders" becomes
  // "my.dir/orders.db".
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
  // Beside the base file first (a copied folder of linked files reads its
  // own copies), then where the file was last found, then as typed.
  std::vector<std::string> tries;
  const std::string host = HostPath(typed);
  if (std::string base = BaseDirectory(); !base.empty() && !host.empty() && host[0] != '/')
    tries.push_back(base + "/" + typed);
  std::string dir = StoredDirectory(key);
  if (!dir.empty()) tries.push_back(dir + "/" + BaseName(typed));
  tries.push_back(typed);
  // The first reason other than "not found" is the one told.
  uint8_t why = kStatusNotFound;
  for (const std::string& path : tries) {
    uint8_t status = TryOpen(path, key, file);
    if (!status) return true;
    if (why == kStatusNotFound) why = status;
  }
  if (ask == LookupAsk::Quietly) return false;
  std::string name = dir.empty() ? typed : dir + "/" + BaseName(typed);
  if (name.size() > 50) name = typed;
  while (AskForPath(name, why)) {
    why = TryOpen(name, key, file);
    if (!why) return true;
  }
  OpenFile given;
  given.state = State::GivenUp;
  gFiles[key] = given;
  return false;
}

void SetLookupBaseDirectory(std::string dir) { gBaseOverride = std::move(dir); }

bool IsLookupFile(Handle file) {
  // The test against 0 keeps entries given up on the panel, which have no handle, from matching.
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

void SetFileStatusTexts(const FileStatusTexts* texts) { gTexts = texts; }

bool BeginZoom(Handle file, Handle& shown, std::string& why) {
  shown = file;
  why.clear();
  if (!IsLookupFile(file)) return true;
  uint8_t status = hbBeginWriting(file);
  if (!status) return true;
  why = ReadOnlyMessage(status);
  // A copy of its own to show: the screens keep their working groups there.
  const std::string source = hbFilePath(file);
  std::string tmp = GetEnvironment("TMPDIR");
  if (tmp.empty() || tmp[0] != '/') tmp = "/tmp";
  std::string dir = tmp + "/corvella-view-XXXXXX";
  if (source.empty() || !mkdtemp(dir.data())) {
    why = "This lookup file cannot be written, and no copy of it can be made to view.";
    return false;
  }
  const std::string path = dir + "/view.db";
  Handle h = 0;
  fpAllocId(h);
  DropHeldLinks();
  bool open = CopyFile(source, path);
  if (open && !WithCatchPoint([&] { open = hbOpen(path, h); })) open = false;
  if (!open) {
    if (hbInUse(h)) WithCatchPoint([&] { hbClose(h); });
    fpFreeId(h);
    RemoveView(dir, path);
    why = "This lookup file cannot be written, and no copy of it can be made to view.";
    return false;
  }
  gViews[h] = dir;
  shown = h;
  return true;
}

void EndZoom(Handle file, Handle shown) {
  if (shown != file) {
    CloseView(shown);
    return;
  }
  if (IsLookupFile(file) && hbInUse(file)) WithCatchPoint([&] { hbEndWriting(file); });
}
