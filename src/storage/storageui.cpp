// The installed storage user interface and the headless one.
#include "storage/storageui.h"

#include "platform/catchpoint.h"
#include "storage/hbam.h"

namespace {

HeadlessStorageUi gHeadless;
StorageUi* gUi = &gHeadless;

// Flushes before a report; a failure inside must not recurse into another.
void FlushBeforeReport() {
  static bool inFlush = false;
  if (inFlush) return;
  inFlush = true;
  try {
    hbFlushAll();
  } catch (const AbortSignal&) {
  }
  inFlush = false;
}

}  // namespace

void HeadlessStorageUi::FileError() {
  FlushBeforeReport();
  AbortToCatchPoint();
}

void HeadlessStorageUi::Stop(StorageStop) {
  FlushBeforeReport();
  AbortToCatchPoint();
}

void HeadlessStorageUi::DiskFull(const std::function<bool()>& compress) {
  if (compress()) return;
  FlushBeforeReport();
  AbortToCatchPoint();
}

void SetStorageUi(StorageUi* ui) { gUi = ui ? ui : &gHeadless; }

StorageUi& StorageUser() { return *gUi; }

void StopOperation(StorageStop what) {
  gUi->Stop(what);
  AbortToCatchPoint();
}
