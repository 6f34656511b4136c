// How the storage engine reaches the user: the file error report, the reports
// that abandon an operation (the damaged-file warning among them), the
// disk-full dialogue, the busy mark, the progress text of long runs and the
// keyboard poll. The engine itself draws nothing and reads no key.
//
// The main line installs the screen's implementation at start. Until then,
// and wherever no screen runs (--check, --dump, benchmarks, the fuzz target,
// command-line tools), the headless one serves: no screen, no keys, and every
// report abandons the operation (an abort to the innermost catch point).
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

// Reports after which the operation is abandoned.
enum class StorageStop : uint8_t {
  Damaged,        // "Warning: The file is damaged. ..."
  TooManyFiles,   // every dynamic handle number is in use
  OutOfMemory,    // the memory report
  InternalError,  // "Internal error (xxxx:xxxx) ..."
};

class StorageUi {
 public:
  virtual ~StorageUi() = default;
  // A file error: returns when the user carries on; otherwise the operation
  // is abandoned.
  virtual void FileError() = 0;
  // The report, then the abort to the innermost catch point.
  [[noreturn]] virtual void Stop(StorageStop what) = 0;
  // The disk is full: once the user agrees, compress() runs (true when it
  // freed blocks) and the call returns; when it frees nothing the operation
  // is abandoned after "The file could not be compressed. ...".
  virtual void DiskFull(const std::function<bool()>& compress) = 0;
  // As DiskFull, when the file has reached the greatest block number its
  // format allows (on a disk that may have room).
  virtual void FileAtLimit(const std::function<bool()>& compress) { DiskFull(compress); }
  // A changed block, the journal or the sync of a file failed (error: the
  // host's reason; a full device among them), so the changes are not saved.
  // True when the user asks to try again. closing: the file is being
  // closed, and false gives its unsaved changes up.
  virtual bool WriteFailed(int error, bool closing) { return false; }
  // The busy mark while blocks are read or written.
  virtual void Busy(bool on) = 0;
  // Progress of a long run in the status field ("Now sorting record 12");
  // an empty text blanks the field. refresh: show it on the terminal now.
  virtual void Progress(std::string_view text, bool refresh) = 0;
  // Whether a key is waiting (does not consume it).
  virtual bool KeyWaiting() = 0;
  // Polled between the records of a long run: true when the user asked it to
  // stop (Esc); other keys are refused.
  virtual bool StopRequested() = 0;
};

// No screen and no keys. Reports flush every file first, as the screen's do,
// and then abandon the operation; the disk-full dialogue compresses at once.
class HeadlessStorageUi : public StorageUi {
 public:
  void FileError() override;
  [[noreturn]] void Stop(StorageStop what) override;
  void DiskFull(const std::function<bool()>& compress) override;
  void Busy(bool) override {}
  void Progress(std::string_view, bool) override {}
  bool KeyWaiting() override { return false; }
  bool StopRequested() override { return false; }
};

// Installs ui (not owned; it must outlive its use); nullptr puts the
// headless one back.
void SetStorageUi(StorageUi* ui);
// The installed implementation.
StorageUi& StorageUser();
// StopOperation(what); the abort follows even if the implementation
// returns.
[[noreturn]] void StopOperation(StorageStop what);
