// The storage call frame: where the outermost call into the storage engine
// came from, so that error reports can name that place, and the internal
// error report raised by program faults inside the engine.
#pragma once
#include <cstdint>

// A call site: a module number and a call-site number inside that module,
// shown as "xxxx:xxxx". Both are fixed in the source, so they stay the same
// from run to run.
struct StorageLocation {
  uint16_t module = 0;
  uint16_t site = 0;
};

// Module numbers of the storage engine and of the string routines.
namespace storage_module {
constexpr uint16_t kHbam = 0x0201;
constexpr uint16_t kHbsubs = 0x0202;
constexpr uint16_t kHcache = 0x0203;
constexpr uint16_t kStrings = 0x0205;
constexpr uint16_t kDbam = 0x0210;
constexpr uint16_t kDbsubs = 0x0211;
constexpr uint16_t kDbmisc = 0x0212;
constexpr uint16_t kFpids = 0x0213;
}  // namespace storage_module

// Records loc when no storage call is recorded; true when this call is now
// the recorded (outermost) one.
bool EnterStorageCall(StorageLocation loc);
// Ends the record; called by the outermost call on its way out.
void LeaveStorageCall();
// The recorded location; false when no storage call is in progress.
bool CurrentStorageCall(uint16_t& module, uint16_t& site);

// Brackets one storage operation: the outermost one on the stack records its
// location and clears the record again when it returns or unwinds.
class StorageCall {
 public:
  explicit StorageCall(StorageLocation loc) : owner_(EnterStorageCall(loc)) {}
  ~StorageCall() {
    if (owner_) LeaveStorageCall();
  }
  StorageCall(const StorageCall&) = delete;
  StorageCall& operator=(const StorageCall&) = delete;

 private:
  bool owner_;
};

// The internal error report ("Internal error (xxxx:xxxx) ..."), or the memory
// report when memory is true; names the recorded storage call, or `here` when
// none is recorded; ends in an abort to the innermost catch point. Inside a
// tree operation the operation is first undone (see gStorageFaultHook).
[[noreturn]] void RaiseInternalError(StorageLocation here);
[[noreturn]] void RaiseMemoryError(StorageLocation here);

// Set by the tree access method: called first by the two reports above; when
// a tree operation is in progress it unwinds to that operation (which undoes
// its changes and then shows the report) and does not return.
extern void (*gStorageFaultHook)(bool memory);
