// Dynamic handle numbers 21..100 and the group operations that take one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

constexpr Handle kFirstDynamicHandle = 21;
constexpr Handle kLastDynamicHandle = 100;

// Hands out the next free number from the hint upward, wrapping from 100 to
// 21; none free: "Too many files are open.  Press Esc." and an abort.
void fpAllocId(Handle& id);
// Frees a number and makes it the next one handed out; a number outside
// 21..100 is an internal error.
void fpFreeId(Handle id);
void fpResetIds();
// fpAllocId followed by the tree operation of the same name. When the tree
// operation abandons, the number is freed again and id is left unchanged.
void fpOpenGroup(Handle h, std::string_view path, Handle& id);
void fpMakeGroup(Handle h, std::string_view path, Handle& id);
void fpOpenGroupAtCurrent(Handle h, Handle& id);
void fpDupHandle(Handle h, Handle& id);
// hbClose and fpFreeId.
void fpClose(Handle id);
// Deletes member in the group at path; removes the group when it is then
// empty. Nothing happens when path names no group.
void fpDeleteMember(Handle h, std::string_view path, std::string_view member);

// Numbers in use now, and the highest number in use since the last reset.
int fpIdsInUse();
int fpHighestId();

// Owns a dynamic handle and closes it when it leaves scope, also when an
// abort unwinds through it.
class GroupHandle {
 public:
  GroupHandle() = default;
  ~GroupHandle() { CloseQuietly(); }
  GroupHandle(const GroupHandle&) = delete;
  GroupHandle& operator=(const GroupHandle&) = delete;
  GroupHandle(GroupHandle&& other) noexcept : id_(other.Release()) {}
  GroupHandle& operator=(GroupHandle&& other) noexcept {
    if (this != &other) {
      CloseQuietly();
      id_ = other.Release();
    }
    return *this;
  }
  Handle& id() { return id_; }
  operator Handle() const { return id_; }
  bool IsOpen() const { return id_ != 0; }
  void Close() {
    if (id_ != 0) {
      Handle h = id_;
      id_ = 0;
      fpClose(h);
    }
  }
  // Gives up ownership without closing.
  Handle Release() {
    Handle h = id_;
    id_ = 0;
    return h;
  }

 private:
  // Closing during unwinding must not throw.
  void CloseQuietly() noexcept;
  Handle id_ = 0;
};

// The member keys of the group at path under db, in key order; none when path
// names no group. The keys are one-component key paths, copied: they stay
// valid whatever happens to the group afterwards.
std::vector<std::string> GroupMemberKeys(Handle db, std::string_view path);
