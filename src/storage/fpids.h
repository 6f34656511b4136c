// Dynamic handle numbers 21..100 and the group operations that take one.
#pragma once
#include <string_view>

#include "storage/hbam.h"

constexpr Handle kFirstDynamicHandle = 21;
constexpr Handle kLastDynamicHandle = 100;

void fpAllocId(Handle& id);
void fpFreeId(Handle id);
void fpResetIds();
void fpOpenGroup(Handle h, std::string_view path, Handle& id);
void fpMakeGroup(Handle h, std::string_view path, Handle& id);
void fpOpenGroupAtCurrent(Handle h, Handle& id);
void fpDupHandle(Handle h, Handle& id);
void fpClose(Handle id);
// Deletes member in the group at path; removes the group when it is then empty.
void fpDeleteMember(Handle h, std::string_view path, std::string_view member);

// Numbers in use (tests).
int fpIdsInUse();

// Closes a dynamic handle when it leaves scope.
class GroupHandle {
 public:
  GroupHandle() = default;
  ~GroupHandle() { Close(); }
  GroupHandle(const GroupHandle&) = delete;
  GroupHandle& operator=(const GroupHandle&) = delete;
  Handle& id() { return id_; }
  operator Handle() const { return id_; }
  void Close() {
    if (id_ != 0) {
      Handle h = id_;
      id_ = 0;
      fpClose(h);
    }
  }

 private:
  Handle id_ = 0;
};
