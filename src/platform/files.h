// Platform file services: files and devices by name, 512-byte block transfers,
// directories, clock, command line and environment.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// FileStatus codes of the last call on a file (0 success, 1 device error
// cancelled, 2 invalid name, 3 create or write refused, 4 not found); 9 ... 11
// are what the host's permissions refuse (5 ... 8 belong to database checks).
enum FileStatusCode : uint8_t {
  kStatusOk = 0,
  kStatusDeviceError = 1,
  kStatusInvalidName = 2,
  kStatusRefused = 3,
  kStatusNotFound = 4,
  kStatusReadOnly = 9,     // may be read but not written
  kStatusNoAccess = 10,    // may not be read
  kStatusNoCreate = 11,    // may not be created there
};

constexpr int kBlockSize = 512;

struct PlatformFile {
  int fd = -1;
  void* pipe = nullptr;          // a printer command and its pipe (files.cpp)
  bool isDevice = false;         // CON:, NUL:, LPT1:, LPT2:
  bool isScreen = false;         // CON:
  std::string name;              // as given, at most 80 characters
  uint8_t status = kStatusOk;
  int error = 0;                 // host error (errno) of the last failed write or sync
  bool readOnly = false;         // opened for reading only
  bool IsOpen() const { return fd >= 0 || pipe != nullptr || isScreen; }
};

// Device name of a text ("LPT1:", "CON:" ...), upper case; empty when none.
std::string DeviceName(std::string_view name);
// Host path for a name: "\" taken as "/", a leading drive letter dropped.
std::string HostPath(std::string_view name);
// Whether the name parses as a file name (status 2 when not).
bool IsValidFileName(std::string_view name);

// A file that may not be written is opened for reading even when writing was
// asked for; readOnly tells.
bool FileOpen(PlatformFile& f, std::string_view name, bool writable = true);
// Whether a host error means the device has no room (the disk is full, a
// quota is met, the file is as large as the system allows).
bool IsFullError(int err);
bool FileCreate(PlatformFile& f, std::string_view name);
bool FileReadBlock(PlatformFile& f, uint32_t blockNo, uint8_t* data);
// A write the device refuses (read-only, not permitted, an I/O error) asks
// the device-error prompt first; one that finds no room is left to the
// caller (status 3, error says why), whose full-disk dialogue knows better.
bool FileWriteBlock(PlatformFile& f, uint32_t blockNo, const uint8_t* data);
// Reads up to count (1..255) bytes from the current position; 0 at end of file.
int FileRead(PlatformFile& f, uint8_t* data, int count);
bool FileWrite(PlatformFile& f, const uint8_t* data, int count);
bool FileWrite(PlatformFile& f, std::string_view s);
// False when closing failed: a printer command that ended in failure or
// without reading everything written to it, or a write the system could
// not complete (status 3).
bool FileClose(PlatformFile& f);
bool FileCommit(PlatformFile& f);
// Length of an open file in bytes (-1 when unknown).
int64_t FileLength(PlatformFile& f);
bool FileExists(std::string_view name);
void DiskReset();

// Directory search in the current directory.
struct DirEntry {
  std::string name;   // as the file system holds it
  bool isDirectory = false;
};
// Entries of the current directory matching pattern ("*" and "?" wildcards,
// case-insensitive); directories included when wanted.
std::vector<DirEntry> DirSearch(std::string_view pattern, bool directories);

// Drives and directories: one drive (0, shown as "A"); paths start with "/".
int GetDrive();
bool SelectDrive(int drive);
std::string GetDirectory();
bool ChangeDirectory(std::string_view path);
inline bool HasDirectories() { return true; }

// Clock, fixed by CORVELLA_CLOCK="YYYY-MM-DD HH:MM:SS" when set.
void Today(int& year, int& month, int& day);
void TimeOfDay(int& hours, int& minutes, int& seconds);

// The program's argument as one text, and environment values.
void SetCommandLine(std::string text);
std::string CommandLine();
std::string GetEnvironment(std::string_view name);
