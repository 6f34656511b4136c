// Files and devices on the host: Linux paths, the printer commands, fsync.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/device.h"
#include "platform/faulthook.h"

namespace {

// A printer command: the shell running it, the pipe to its standard input.
struct PrinterPipe {
  pid_t pid = 0;
  int read = -1, write = -1;
  bool ended = false;
  int waitStatus = 0;
};

// Turns file and device names into host descriptors or a printer pipe, and moves data through the
// PlatformFile that FileOpen or FileCreate fills in. Both check the name, then look for a device,
// and only then build a host path, so a device name never reaches the file system as a file. The
// reading and writing calls open a DeviceCallScope, which lets them tell a cancelled device error
// from other failures. Directory, clock and environment services follow; Today and TimeOfDay both
// draw on Now, which prefers the fixed clock.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Device errors of the host ask the user to retry or cancel: an I/O error,
// and a file that refuses the write as a write-protected disk would (a
// read-only file system, an immutable file). A device without room is left
// to the caller, whose status 3 and full-disk dialogue say so better.
// Opening and reading ask only for an I/O error. Returns true to retry.
bool AskRetry(int err, bool device, bool writing = false) {
  int code = -2;
  if (device) code = err == EIO || err == EPIPE ? -1 : -2;
  else if (err == EIO || err == EPIPE) code = 12;
  else if (writing && (err == EROFS || err == EPERM || err == EACCES)) code = 0;
  if (code == -2) return false;
  return AskDeviceError(code) == DeviceAnswer::Retry;
}

std::string PrinterCommand(const std::string& dev) {
  const char* var = dev == "LPT1:" ? "CORVELLA_LPT1" : "CORVELLA_LPT2";
  if (const char* cmd = std::getenv(var); cmd && *cmd) return cmd;
  // Fall back to the spooler's raw queue when lp is on the PATH.
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate(dirs, at, end - at);
    if (candidate.empty()) candidate.push_back('.');
    candidate.append("/lp");
    if (access(candidate.c_str(), X_OK) == 0) return "lp -o raw";
    at = end + 1;
  }
  return {};
}

bool OpenDevice(PlatformFile& f, const std::string& dev) {
  f.isDevice = true;
  if (dev == "CON:") {
    f.isScreen = true;
    return true;
  }
  if (dev == "NUL:") {
    f.fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (f.fd < 0) f.status = kStatusRefused;
    return f.fd >= 0;
  }
  // LPT1:, LPT2: the command comes from the user's environment only.
  std::string cmd = PrinterCommand(dev);
  if (cmd.empty()) {
    f.status = kStatusRefused;
    return false;
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  auto* p = new PrinterPipe;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    delete p;
    f.status = kStatusRefused;
    return false;
  }
  p->read = fds[0];
  p->write = fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p->read, 0);
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  int err = ::posix_spawn(&p->pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    ::close(p->read);
    ::close(p->write);
    delete p;
    f.status = kStatusRefused;
    return false;
  }
  // Writes never block: a command that stops reading, or has ended, is met
  // by the write loop instead of holding the program.
  ::fcntl(p->write, F_SETFL, ::fcntl(p->write, F_GETFL) | O_NONBLOCK);
  f.pipe = p;
  return true;
}

// Whether the printer command has ended; its wait status is kept.
bool CommandEnded(PrinterPipe& p) {
  if (p.ended) return true;
  pid_t r;
  do r = ::waitpid(p.pid, &p.waitStatus, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == p.pid || (r < 0 && errno == ECHILD)) p.ended = true;
  return p.ended;
}

// Writes to the printer command. The program keeps a read end of the pipe
// open itself, so that a command that ended early shows as bytes nobody
// read (at the close) rather than as a signal, and a full pipe whose
// command has ended is a failure rather than a wait without end.
bool WriteToCommand(PrinterPipe& p, const uint8_t* data, int count) {
  while (count > 0) {
    ssize_t n = ::write(p.write, data, static_cast<size_t>(count));
    if (n > 0) {
      data += n;
      count -= static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (CommandEnded(p)) return false;
    pollfd pf{p.write, POLLOUT, 0};
    ::poll(&pf, 1, 100);
  }
  return true;
}

// Ends the command's input and waits for it: success only when it read
// every byte and exited with status 0.
bool CloseCommand(PrinterPipe* p) {
  ::close(p->write);
  while (!p->ended) {
    pid_t r = ::waitpid(p->pid, &p->waitStatus, 0);
    if (r == p->pid || (r < 0 && errno != EINTR)) {
      if (r < 0) p->waitStatus = 0;
      p->ended = true;
    }
  }
  int unread = 0;
  if (::ioctl(p->read, FIONREAD, &unread) != 0) unread = 0;
  ::close(p->read);
  bool ok = WIFEXITED(p->waitStatus) && WEXITSTATUS(p->waitStatus) == 0 && unread == 0;
  delete p;
  return ok;
}

}  // namespace

// Blanks around the name and its case do not matter: " lpt1: " gives "LPT1:".
std::string DeviceName(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Device names keep their colon: a plain "lpt1" is an ordinary file.
  std::string u = Upper(name);
  for (const char* d : {"LPT1:", "LPT2:", "CON:", "NUL:"})
    if (u == d) return u;
  return {};
}

// "C:\DATA\X" becomes "/DATA/X", while "C:X" becomes "X" and so is relative to the current
// directory.
std::string HostPath(std::string_view name) {
  std::string p(name);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    p.erase(0, 2);
  return p;
}

bool IsValidFileName(std::string_view name) {
  if (!DeviceName(name).empty()) return true;
  std::string p = HostPath(name);
  // 4095 bytes is the longest path Linux takes, leaving one for the terminating null.
  if (p.empty() || p.size() > 4095) return false;
  // The control-character test comes first and so also keeps a null byte from strchr, which would
  // match it as the end of its list. Unsigned bytes let characters from 80h up pass.
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7F || std::strchr("*?\"<>|", c)) return false;
  // A name ending in a slash leaves an empty base, which the blank test below refuses.
  size_t slash = p.find_last_of('/');
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (base == "." || base == "..") return false;
  // The name part, before the extension, must not be blank.
  size_t dot = base.find_last_of('.');
  // Only the last dot splits off the extension: "a.b.txt" has the stem "a.b", while ".txt" has an
  // empty one and is refused.
  std::string_view stem = std::string_view(base).substr(0, dot == std::string::npos ? base.size() : dot);
  if (stem.find_first_not_of(' ') == std::string_view::npos) return false;
  return true;
}

bool IsFullError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

bool FileOpen(PlatformFile& f, std::string_view name, bool writable) {
  DeviceCallScope scope;
  // Overwrites f without closing it, so f must not hold an open file on entry.
  f = PlatformFile{};
  // Only the stored name is cut to 80 characters; the open below uses the full one.
  f.name = std::string(name.substr(0, 80));
  if (!IsValidFileName(name)) {
    f.status = kStatusInvalidName;
    return false;
  }
  if (std::string dev = DeviceName(name); !dev.empty()) return OpenDevice(f, dev);
  std::string path = HostPath(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    f.status = errno == ENOENT || errno == ENOTDIR ? kStatusNotFound : kStatusInvalidName;
    return false;
  }
  // Only plain files: a directory is no file, and a pipe, socket or device
  // met under a file name would block or never end.
  if (!S_ISREG(st.st_mode)) {
    f.status = kStatusInvalidName;
    return false;
  }
  for (;;) {
    f.fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    f.readOnly = !writable;
    // Missing write permission or a read-only file system leads to a second try for reading. If
    // that fails too, errno below is the one from the second try.
    if (f.fd < 0 && writable && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      f.readOnly = true;
    }
    if (f.fd >= 0) break;
    int err = errno;
    if (AskRetry(err, false)) continue;
    // Failed() is tested first because a device error cancelled in soft mode takes precedence over
    // what errno says.
    f.status = scope.Failed() ? kStatusDeviceError
               : err == ENOENT ? kStatusNotFound
               : err == EACCES || err == EPERM ? kStatusNoAccess
                                               : kStatusInvalidName;
    return false;
  }
  f.status = kStatusOk;
  return true;
}

bool FileCreate(PlatformFile& f, std::string_view name) {
  DeviceCallScope scope;
  // As in FileOpen, f is overwritten and must not be open.
  f = PlatformFile{};
  f.name = std::string(name.substr(0, 80));
  if (!IsValidFileName(name)) {
    f.status = kStatusInvalidName;
    return false;
  }
  if (std::string dev = DeviceName(name); !dev.empty()) return OpenDevice(f, dev);
  std::string path = HostPath(name);
  struct stat st;
  // A plain file is replaced; a character device (a printer port, /dev/full)
  // is written to. A directory, pipe, socket or disk is refused: a pipe
  // without a reader would block.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    f.status = kStatusInvalidName;
    return false;
  }
  for (;;) {
    // O_TRUNC drops the old contents at once, and the umask narrows the 0666 permissions of a new
    // file.
    f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f.fd >= 0) break;
    int err = errno;
    if (AskRetry(err, false)) continue;
    // O_CREAT makes a missing file, so ENOENT here points to a missing directory in the path and
    // counts as an invalid name.
    f.status = scope.Failed() ? kStatusDeviceError
               : err == ENOENT || err == ENOTDIR ? kStatusInvalidName
               : err == EACCES || err == EPERM || err == EROFS ? kStatusNoCreate
                                                               : kStatusRefused;
    return false;
  }
  f.status = kStatusOk;
  return true;
}

bool FileReadBlock(PlatformFile& f, uint32_t blockNo, uint8_t* data) {
  DeviceCallScope scope;
  if (f.fd < 0 || blockNo == 0) {
    f.status = kStatusRefused;
    return false;
  }
  // Blocks count from 1, so block 3 starts at byte 1024. The cast comes before the multiplication
  // so that high block numbers do not overflow 32 bits.
  off_t off = static_cast<off_t>(blockNo - 1) * kBlockSize;
  for (;;) {
    ssize_t n = ::pread(f.fd, data, kBlockSize, off);
    // Only a whole block counts. A short read, as at the end of the file, is refused, though data
    // may already be partly filled.
    if (n == kBlockSize) {
      f.status = kStatusOk;
      return true;
    }
    int err = n < 0 ? errno : 0;
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && AskRetry(err, false)) continue;
    f.status = scope.Failed() ? kStatusDeviceError : kStatusRefused;
    return false;
  }
}

bool FileWriteBlock(PlatformFile& f, uint32_t blockNo, const uint8_t* data) {
  DeviceCallScope scope;
  if (f.fd < 0 || blockNo == 0) {
    f.status = kStatusRefused;
    return false;
  }
  off_t off = static_cast<off_t>(blockNo - 1) * kBlockSize;
  for (;;) {
    int injected = InjectedFault(f, static_cast<uint64_t>(off), kBlockSize);
    errno = injected;
    ssize_t n = injected ? -1 : ::pwrite(f.fd, data, kBlockSize, off);
    if (n == kBlockSize) {
      f.status = kStatusOk;
      return true;
    }
    int err = n < 0 ? errno : ENOSPC;
    if (err == EINTR) continue;
    if (AskRetry(err, false, true)) continue;
    f.error = err;
    f.status = scope.Failed() ? kStatusDeviceError : kStatusRefused;
    return false;
  }
}

// Unlike FileReadBlock it may return fewer bytes than asked. After a failed read it also returns
// 0, so status tells that from the end of the file; a file without a descriptor returns 0 with
// status unchanged.
int FileRead(PlatformFile& f, uint8_t* data, int count) {
  DeviceCallScope scope;
  if (f.fd < 0 || count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(f.fd, data, static_cast<size_t>(count));
    if (n >= 0) {
      f.status = kStatusOk;
      return static_cast<int>(n);
    }
    if (errno == EINTR) continue;
    if (AskRetry(errno, f.isDevice)) continue;
    f.status = scope.Failed() ? kStatusDeviceError : kStatusRefused;
    return 0;
  }
}

bool FileWrite(PlatformFile& f, const uint8_t* data, int count) {
  DeviceCallScope scope;
  if (count <= 0) return true;
  if (f.isScreen) return true;
  if (f.pipe) {
    // The command has ended or its pipe failed: there is nothing to retry.
    if (WriteToCommand(*static_cast<PrinterPipe*>(f.pipe), data, count)) return true;
    f.status = kStatusDeviceError;
    return false;
  }
  if (f.fd < 0) {
    f.status = kStatusRefused;
    return false;
  }
  while (count > 0) {
    int injected = InjectedFault(f, static_cast<uint64_t>(::lseek(f.fd, 0, SEEK_CUR)), static_cast<uint64_t>(count));
    errno = injected;
    ssize_t n = injected ? -1 : ::write(f.fd, data, static_cast<size_t>(count));
    if (n > 0) {
      data += n;
      count -= static_cast<int>(n);
      continue;
    }
    int err = n < 0 ? errno : ENOSPC;
    if (err == EINTR) continue;
    if (AskRetry(err, f.isDevice, true)) continue;
    f.error = err;
    f.status = scope.Failed() ? kStatusDeviceError : kStatusRefused;
    return false;
  }
  f.status = kStatusOk;
  return true;
}

bool FileWrite(PlatformFile& f, std::string_view s) {
  return FileWrite(f, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
}

bool FileClose(PlatformFile& f) {
  DeviceCallScope scope;
  bool ok = true;
  if (f.pipe) {
    // The printer command's own status is the only word of its success.
    ok = CloseCommand(static_cast<PrinterPipe*>(f.pipe));
    f.pipe = nullptr;
  }
  if (f.fd >= 0) {
    if (::close(f.fd) != 0 && errno != EINTR) ok = false;
    f.fd = -1;
  }
  f.isScreen = false;
  if (!ok) f.status = kStatusRefused;
  return ok;
}

bool FileCommit(PlatformFile& f) {
  DeviceCallScope scope;
  if (f.fd < 0 || f.isDevice) return true;
  for (;;) {
    int injected = InjectedFault(f, 0, 0);
    errno = injected;
    if ((!injected && ::fsync(f.fd) == 0) || errno == EINVAL) return true;
    int err = errno;
    if (err == EINTR) continue;
    if (AskRetry(err, false, true)) continue;
    f.error = err;
    f.status = scope.Failed() ? kStatusDeviceError : kStatusRefused;
    return false;
  }
}

int64_t FileLength(PlatformFile& f) {
  if (f.fd < 0 || f.isDevice) return -1;
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return -1;
  return st.st_size;
}

// Device names count as existing without a look at the disk, and so does a directory, since the
// kind is not tested.
bool FileExists(std::string_view name) {
  if (!DeviceName(name).empty()) return true;
  struct stat st;
  return ::stat(HostPath(name).c_str(), &st) == 0;
}

// Flushes the whole system's buffers, not just those of one file.
void DiskReset() { ::sync(); }

std::vector<DirEntry> DirSearch(std::string_view pattern, bool directories) {
  std::vector<DirEntry> out;
  DIR* d = ::opendir(".");
  if (!d) return out;
  std::string pat(pattern);
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    // stat follows links, so a link whose target is gone is left out.
    if (::stat(n.c_str(), &st) != 0) continue;
    bool isDir = S_ISDIR(st.st_mode);
    if (isDir && !directories) continue;
    // The pattern filters files only; when directories are wanted, they are listed whatever their
    // name.
    if (!isDir && ::fnmatch(pat.c_str(), n.c_str(), FNM_CASEFOLD) != 0) continue;
    out.push_back({n, isDir});
  }
  ::closedir(d);
  // readdir gives no useful order. Comparing bytes puts upper-case names before lower-case ones.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

int GetDrive() { return 0; }
bool SelectDrive(int drive) { return drive == 0; }

std::string GetDirectory() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return "/";
  return buf;
}

bool ChangeDirectory(std::string_view path) {
  std::string p = HostPath(path);
  // A bare drive such as "A:" leaves an empty path and is refused.
  if (p.empty()) return false;
  return ::chdir(p.c_str()) == 0;
}

namespace {
// CORVELLA_CLOCK="YYYY-MM-DD HH:MM:SS" fixes the clock; false when unset or malformed.
bool FixedClock(std::tm& t) {
  const char* s = std::getenv("CORVELLA_CLOCK");
  if (!s || !*s) return false;
  // The time parts start at 0, so a date alone is enough and means midnight.
  int y, mo, d, h = 0, mi = 0, se = 0;
  int n = std::sscanf(s, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se);
  // The count is tested first because y, mo and d are unset when fewer than three numbers were
  // read.
  if (n < 3 || y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || se < 0 || se > 59)
    return false;
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The table allows 29 days in February and the leap test narrows it: 2000-02-29 passes,
  // 1900-02-29 does not. The month was checked above, so the index is in range.
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;  // no such day
  // Fields not set below, such as the day of the week, stay 0.
  t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = se;
  return true;
}

std::tm Now() {
  std::tm t{};
  if (FixedClock(t)) return t;
  std::time_t now = std::time(nullptr);
  ::localtime_r(&now, &t);
  return t;
}
}  // namespace

void Today(int& year, int& month, int& day) {
  std::tm t = Now();
  // std::tm counts years from 1900 and months from 0.
  year = t.tm_year + 1900;
  month = t.tm_mon + 1;
  day = t.tm_mday;
}

void TimeOfDay(int& hours, int& minutes, int& seconds) {
  std::tm t = Now();
  hours = t.tm_hour;
  minutes = t.tm_min;
  seconds = t.tm_sec;
}

namespace {
std::string gCommandLine;
}
void SetCommandLine(std::string text) { gCommandLine = std::move(text); }
std::string CommandLine() { return gCommandLine; }

std::string GetEnvironment(std::string_view name) {
  // getenv needs a terminating null, which a string_view does not promise, hence the copy.
  const char* v = std::getenv(std::string(name).c_str());
  // An unset variable and an empty one both come back as an empty text.
  return v ? v : "";
}
