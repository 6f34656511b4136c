// Durable plain-file primitives for database files and their journals:
// the exclusive lock of an open database file, positioned reads and writes
// of any length, truncation, fsync of a file and of its directory, the
// file's identity on the host, and removal. No prompts: every call reports
// through its result and the file's status.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

// FileStatus of a database file that another program holds open.
constexpr uint8_t kStatusInUse = 12;

// Takes the exclusive lock of an open file without waiting (flock, so that
// any program taking the same lock is kept out); false, with status kStatusInUse, when
// another open of the file holds it. Released when the file is closed.
bool FileLock(PlatformFile& f);
// The shared lock (readers): held by any number of opens at once, never
// while another holds the exclusive one; false, with status kStatusInUse,
// when one does. On a file that holds the exclusive lock it changes that lock
// to shared; FileLock on a file that holds the shared lock changes it to
// exclusive, and when that fails the file may hold no lock at all (take the
// shared one again).
bool FileLockShared(PlatformFile& f);
// Creates or replaces a database file: the lock is taken before the old
// contents are cut, so that a file open elsewhere is never emptied. Device
// names are created as FileCreate does, without a lock.
bool FileCreateLocked(PlatformFile& f, std::string_view name);
// Opens a plain file by host path for reading and writing, creating it when
// asked; false when it cannot be (or is not a regular file).
bool FileOpenPlain(PlatformFile& f, const std::string& hostPath, bool create);
// Whether the file was opened for writing.
bool FileWritable(const PlatformFile& f);

// Reads up to n bytes at off; got receives how many (short at end of file).
bool FileReadAt(PlatformFile& f, uint64_t off, uint8_t* data, size_t n, size_t& got);
bool FileWriteAt(PlatformFile& f, uint64_t off, const uint8_t* data, size_t n);
bool FileTruncate(PlatformFile& f, uint64_t length);
// fdatasync; false when the system could not make the file durable.
bool FileSync(PlatformFile& f);
// Device, inode and birth time (ns; 0 where the file system keeps none) of an open file.
bool FileIdentity(PlatformFile& f, uint64_t& dev, uint64_t& ino, uint64_t& born);
// fsync of the directory that holds the host path, so that a new name is durable.
bool SyncDirectoryOf(const std::string& hostPath);
bool RemoveFile(const std::string& hostPath);
// The full host path of an open file, as the system resolves it (empty when
// unknown).
std::string FileHostPath(const PlatformFile& f);
// Whether the host path names an existing file of any kind, and whether a regular one.
bool PathExists(const std::string& hostPath, bool* regular = nullptr);
