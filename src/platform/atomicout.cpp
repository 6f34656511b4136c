// Whole-or-nothing output files: a temporary file beside the destination,
// renamed onto it when complete.
#include "platform/atomicout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/syncfile.h"

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!done_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicOutput::Begin(const std::string& destination, std::string& why) {
  dest_ = destination;
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = "is a directory";
    return false;
  }
  // The rename would put a plain file in place of a device or a pipe.
  if (::stat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  size_t slash = destination.rfind('/');
  std::string dir = slash == std::string::npos ? "." : destination.substr(0, slash);
  if (dir.empty()) dir = "/";
  std::string base = slash == std::string::npos ? destination : destination.substr(slash + 1);
  std::string pattern = dir + "/." + base + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  // Readable as a new file of the user's would be (mkstemp gives 0600).
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  fd_ = fd;
  temp_ = buf.data();
  return true;
}

bool AtomicOutput::Write(std::string_view bytes) {
  if (error_ != 0 || fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string AtomicOutput::Error() const { return error_ != 0 ? std::strerror(error_) : ""; }

void AtomicOutput::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AtomicOutput::Commit(std::string& why) {
  // A file written by another writer (Release) is opened again for its sync.
  if (error_ == 0 && fd_ < 0 && !temp_.empty()) {
    fd_ = ::open(temp_.c_str(), O_RDONLY);
    if (fd_ < 0) error_ = errno;
  }
  if (error_ == 0 && fd_ >= 0 && ::fsync(fd_) != 0) error_ = errno;
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(temp_.c_str(), dest_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    why = std::strerror(error_);
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  done_ = true;
  SyncDirectoryOf(dest_);
  return true;
}
