// The storage call record and the internal error report.
#include "storage/callframe.h"

#include "storage/storageui.h"

void (*gStorageFaultHook)(bool memory) = nullptr;

namespace {
bool gRecorded = false;
StorageLocation gRecord;

// Clears a record that the report itself made, once the abort unwinds.
class OwnRecord {
 public:
  explicit OwnRecord(StorageLocation here) : owner_(EnterStorageCall(here)) {}
  ~OwnRecord() {
    if (owner_) LeaveStorageCall();
  }

 private:
  bool owner_;
};

[[noreturn]] void Raise(StorageLocation here, bool memory) {
  OwnRecord record(here);
  if (gStorageFaultHook) gStorageFaultHook(memory);
  StopOperation(memory ? StorageStop::OutOfMemory : StorageStop::InternalError);
}
}  // namespace

bool EnterStorageCall(StorageLocation loc) {
  if (gRecorded) return false;
  gRecorded = true;
  gRecord = loc;
  return true;
}

void LeaveStorageCall() { gRecorded = false; }

bool CurrentStorageCall(uint16_t& module, uint16_t& site) {
  if (!gRecorded) return false;
  module = gRecord.module;
  site = gRecord.site;
  return true;
}

void RaiseInternalError(StorageLocation here) { Raise(here, false); }
void RaiseMemoryError(StorageLocation here) { Raise(here, true); }
