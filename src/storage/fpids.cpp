// Dynamic handle numbers.
#include "storage/fpids.h"

#include <string>

#include "storage/callframe.h"
#include "storage/storageui.h"

namespace {
// Indexed by the handle number itself, so the entries below 21 stay unused; gHint always holds a
// number from 21 to 100.
bool gUsed[kLastDynamicHandle + 1];
Handle gHint = kFirstDynamicHandle;
int gInUse = 0;
int gHighest = 0;

constexpr int kDynamicCount = kLastDynamicHandle - kFirstDynamicHandle + 1;

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kFpids, n}; }

// Runs a tree operation on a freshly allocated number; the number goes back
// when the operation abandons.
template <class F>
void WithNewId(Handle& id, F&& op) {
  Handle n = 0;
  // Allocation stays outside the try: when it stops, there is no number to give back.
  fpAllocId(n);
  try {
    op(n);
  } catch (...) {
    fpFreeId(n);
    throw;
  }
  id = n;
}
}  // namespace

void fpAllocId(Handle& id) {
  StorageCall call(Site(1));
  for (int i = 0; i < kDynamicCount; ++i) {
    Handle n = gHint + i;
    // One subtraction is enough, as the hint is at most 100 and i at most 79: hint 95 with i 10
    // gives 105, which wraps to 25.
    if (n > kLastDynamicHandle) n -= kDynamicCount;
    if (!gUsed[n]) {
      gUsed[n] = true;
      gHint = n == kLastDynamicHandle ? kFirstDynamicHandle : n + 1;
      ++gInUse;
      if (n > gHighest) gHighest = n;
      id = n;
      return;
    }
  }
  StopOperation(StorageStop::TooManyFiles);
}

void fpFreeId(Handle id) {
  StorageCall call(Site(2));
  if (id < kFirstDynamicHandle || id > kLastDynamicHandle) RaiseInternalError(Site(2));
  // Freeing a number twice lowers the count only once, though the hint moves to it either way.
  if (gUsed[id]) {
    gUsed[id] = false;
    --gInUse;
  }
  gHint = id;
}

// Clears only the bookkeeping here; handles still open in the tree layer are not closed.
void fpResetIds() {
  for (bool& u : gUsed) u = false;
  gHint = kFirstDynamicHandle;
  gInUse = 0;
  gHighest = 0;
}

int fpIdsInUse() { return gInUse; }
int fpHighestId() { return gHighest; }

void fpOpenGroup(Handle h, std::string_view path, Handle& id) {
  StorageCall call(Site(3));
  WithNewId(id, [&](Handle n) { hbOpenGroup(h, path, n); });
}

void fpMakeGroup(Handle h, std::string_view path, Handle& id) {
  StorageCall call(Site(4));
  WithNewId(id, [&](Handle n) { hbMakeGroup(h, path, n); });
}

void fpOpenGroupAtCurrent(Handle h, Handle& id) {
  StorageCall call(Site(5));
  WithNewId(id, [&](Handle n) { hbOpenGroupAtCurrent(h, n); });
}

void fpDupHandle(Handle h, Handle& id) {
  StorageCall call(Site(6));
  WithNewId(id, [&](Handle n) { hbDupHandle(h, n); });
}

void fpClose(Handle id) {
  StorageCall call(Site(7));
  // The slot is emptied first, so the number is not handed out while it still names an open group.
  hbClose(id);
  fpFreeId(id);
}

void fpDeleteMember(Handle h, std::string_view path, std::string_view member) {
  StorageCall call(Site(8));
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(h, path, 255, v, &kind) || kind != kKindGroup) return;
  // A key path may hold at most 255 bytes. With a path of 200 and a member of 60, the group is
  // opened and the member deleted relative to it.
  if (path.size() + member.size() <= 255) {
    hbDelete(h, std::string(path) + std::string(member));
  } else {
    GroupHandle g;
    fpOpenGroup(h, path, g.id());
    hbDelete(g, member);
  }
  // A fresh handle stands before the group's first member, so one step tells
  // whether anything is left (without searching for (0), which the group may
  // hold).
  GroupHandle probe;
  fpOpenGroup(h, path, probe.id());
  std::string k;
  bool empty = !hbNextKey(probe, 255, k);
  // Closed before the delete, so that no handle stays open on a group being removed.
  probe.Close();
  if (empty) hbDelete(h, path);
}

void GroupHandle::CloseQuietly() noexcept {
  if (id_ == 0) return;
  Handle h = id_;
  id_ = 0;
  try {
    // Closing a file also empties the slots of its group handles, so the slot may be gone while
    // the number is still marked used; the number is therefore freed separately below.
    if (hbInUse(h)) hbClose(h);
  } catch (...) {
  }
  if (h >= kFirstDynamicHandle && h <= kLastDynamicHandle) {
    try {
      fpFreeId(h);
    } catch (...) {
    }
  }
}

std::vector<std::string> GroupMemberKeys(Handle db, std::string_view path) {
  std::vector<std::string> keys;
  // Tested first because opening a path that names no group raises a file error.
  if (!hbIsGroup(db, path)) return keys;
  GroupHandle g;
  fpOpenGroup(db, path, g.id());
  std::string key;
  while (hbNextKey(g, 255, key)) keys.push_back(key);
  return keys;
}
