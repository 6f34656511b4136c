// Durable plain-file primitives on the host: flock, pread/pwrite, ftruncate, fsync.
#include "platform/syncfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/faulthook.h"

// Wraps the host's lock, open, read, write, truncate and sync calls so that a failure comes back
// as a false result, in many cases with a status left in the PlatformFile. Loops around these
// calls start again when a signal interrupts them. Writes, truncation and syncs first ask
// InjectedFault, and a nonzero answer stands in for the errno of a failed call. Making a new file
// durable takes two steps: FileSync for its contents and SyncDirectoryOf for its name.
bool FileLock(PlatformFile& f) {
  if (f.fd < 0 || f.isDevice) return true;
  for (;;) {
    if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without locks (some network mounts) cannot be guarded.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
    f.status = kStatusInUse;
    return false;
  }
}

bool FileLockShared(PlatformFile& f) {
  if (f.fd < 0 || f.isDevice) return true;
  for (;;) {
    // LOCK_NB turns a conflicting lock into an immediate error instead of a wait. The lock belongs
    // to the open, not to the process, so two opens within one program can conflict as well.
    if (::flock(f.fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
    f.status = kStatusInUse;
    return false;
  }
}

bool FileCreateLocked(PlatformFile& f, std::string_view name) {
  if (!DeviceName(name).empty() || !IsValidFileName(name)) return FileCreate(f, name);
  f = PlatformFile{};
  f.name = std::string(name.substr(0, 80));
  std::string path = HostPath(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Anything but a plain file goes the ordinary way (and is refused there
    // when it cannot be a database).
    return FileCreate(f, name);
  }
  for (;;) {
    // No O_TRUNC here, because open would cut the contents before FileLock has run. The ftruncate
    // below does the cutting.
    f.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (f.fd >= 0 || errno != EINTR) break;
  }
  if (f.fd < 0) {
    int err = errno;
    f.status = err == ENOENT || err == ENOTDIR                ? kStatusInvalidName
               : err == EACCES || err == EPERM || err == EROFS ? kStatusNoCreate
                                                               : kStatusRefused;
    return false;
  }
  if (!FileLock(f)) {
    ::close(f.fd);
    // The descriptor number may be reused after the close, so the struct must not keep it. The
    // status stays as FileLock set it.
    f.fd = -1;
    return false;
  }
  if (::ftruncate(f.fd, 0) != 0) {
    ::close(f.fd);
    f.fd = -1;
    f.status = kStatusRefused;
    return false;
  }
  f.status = kStatusOk;
  return true;
}

bool FileOpenPlain(PlatformFile& f, const std::string& hostPath, bool create) {
  f = PlatformFile{};
  f.name = hostPath.substr(0, 80);
  struct stat st;
  if (::stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    f.status = kStatusInvalidName;
    return false;
  }
  for (;;) {
    // With O_NOFOLLOW a symbolic link as the last part of the path fails to open, even though the
    // stat above followed it, and ends as kStatusRefused.
    f.fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
    if (f.fd >= 0 || errno != EINTR) break;
  }
  if (f.fd < 0) {
    f.status = errno == ENOENT ? kStatusNotFound : kStatusRefused;
    return false;
  }
  // Checked again on the descriptor, since the path may have come to name something else between
  // the stat and the open.
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(f.fd);
    f.fd = -1;
    f.status = kStatusInvalidName;
    return false;
  }
  f.status = kStatusOk;
  return true;
}

bool FileWritable(const PlatformFile& f) {
  if (f.fd < 0) return false;
  int fl = ::fcntl(f.fd, F_GETFL);
  // The access mode is a field and not a set of flags: O_RDONLY is 0, so it can only be found by
  // masking and comparing.
  return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

bool FileReadAt(PlatformFile& f, uint64_t off, uint8_t* data, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = ::pread(f.fd, data + got, n - got, static_cast<off_t>(off + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      f.status = kStatusRefused;
      return false;
    }
    // End of file is still success. With 60 bytes left and n = 100, got ends at 60 and the result
    // is true, so callers must compare got with n.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool FileWriteAt(PlatformFile& f, uint64_t off, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    // Asked again on each pass for the part still to be written, so a fault can also strike after
    // a partial write.
    int injected = InjectedFault(f, off + done, n - done);
    errno = injected;
    ssize_t r = injected ? -1 : ::pwrite(f.fd, data + done, n - done, static_cast<off_t>(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC is stored to keep f.error from reading as
      // no error.
      f.error = r < 0 ? errno : ENOSPC;
      f.status = kStatusRefused;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool FileTruncate(PlatformFile& f, uint64_t length) {
  for (;;) {
    int injected = InjectedFault(f, length, 0, true);
    errno = injected;
    if (!injected && ::ftruncate(f.fd, static_cast<off_t>(length)) == 0) return true;
    if (errno == EINTR) continue;
    f.error = errno;
    f.status = kStatusRefused;
    return false;
  }
}

bool FileSync(PlatformFile& f) {
  if (f.fd < 0) return false;
  // The data and what is needed to read it back (the length), not the times.
  for (;;) {
    int injected = InjectedFault(f, 0, 0);
    errno = injected;
    // EINVAL means that the descriptor does not support syncing, so repeating the call would not
    // help and it counts as done.
    if ((!injected && ::fdatasync(f.fd) == 0) || errno == EINVAL) return true;
    if (errno == EINTR) continue;
    f.error = errno;
    f.status = kStatusRefused;
    return false;
  }
}

bool FileIdentity(PlatformFile& f, uint64_t& dev, uint64_t& ino, uint64_t& born) {
  struct stat st;
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return false;
  dev = static_cast<uint64_t>(st.st_dev);
  ino = static_cast<uint64_t>(st.st_ino);
  born = 0;
  // The birth time tells a new file from an old one that had the same inode.
  struct statx sx;
  // The mask tells whether the file system supplied a birth time; without it born stays 0. A time
  // of 2 s and 5 ns gives 2000000005.
  if (::statx(f.fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    born = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
  return true;
}

bool SyncDirectoryOf(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  // "data/a.db" gives "data", "a.db" gives "." and "/a.db" gives "/", where cutting at the slash
  // would leave an empty path.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// A file that is already gone counts as removed, so a removal can be repeated.
bool RemoveFile(const std::string& hostPath) { return ::unlink(hostPath.c_str()) == 0 || errno == ENOENT; }

// Symbolic links are followed, so a link to nothing does not exist here. On false, regular is left
// untouched.
bool PathExists(const std::string& hostPath, bool* regular) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  if (regular) *regular = S_ISREG(st.st_mode);
  return true;
}

std::string FileHostPath(const PlatformFile& f) {
  if (f.fd < 0 || f.isDevice) return {};
  char buf[4096];
  std::string link = "/proc/self/fd/" + std::to_string(f.fd);
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  // Descriptors without a path, such as pipes, resolve to text that does not start with a slash.
  if (n <= 0 || buf[0] != '/') return {};
  return std::string(buf, static_cast<size_t>(n));
}
