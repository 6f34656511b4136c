// An output file written whole or not at all: the bytes go to a temporary
// file beside the destination (".NAME.XXXXXX" in the same directory), which
// Commit makes durable and renames to the destination. Until Commit the
// destination is untouched; an output that is dropped (destroyed without a
// Commit, or a Commit that fails) leaves no temporary file behind.
//
//   AtomicOutput out;
//   if (!out.Begin("/data/people.csv", why)) ...
//   out.Write(bytes) ...; if (!out.Commit(why)) ...
//
// why receives the host's reason in words ("No space left on device").
#pragma once
#include <string>
#include <string_view>

class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Creates the temporary file. False when the destination is a directory,
  // exists as anything but a regular file (a device, a pipe: a rename would
  // replace it) or its directory cannot take a new file.
  bool Begin(const std::string& destination, std::string& why);
  // The temporary file's path (valid after Begin, until Commit or the end).
  const std::string& TempPath() const { return temp_; }
  // Appends bytes; false (and every later call false) when the device
  // refused them.
  bool Write(std::string_view bytes);
  // For a writer that wrote TempPath itself: the file's own descriptor is
  // closed first, so that nothing of it is written over.
  void Release();
  // The host's reason for the first failed Write, in words; empty when none.
  std::string Error() const;
  // Syncs, closes and renames onto the destination.
  bool Commit(std::string& why);

 private:
  std::string dest_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  bool done_ = false;
};
