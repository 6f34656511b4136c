// The tree access method: handles naming a database file or a group inside
// it; get, put and delete by key path; stepping through the members of a
// group; opening nested groups. Blocks, levels and positions stay inside.
//
// A key path is a byte string of components, each a length byte (1..63) and
// that many bytes; a component of length 0 ends the path, and a single 0 byte
// after the last component names a group to be made afresh. Values are byte
// strings of 0..255 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using Handle = int;
constexpr int kHandleSlots = 101;
constexpr Handle kDbHandle = 1;

// Kind of an entry read without a value.
constexpr uint8_t kKindValue = 0;
constexpr uint8_t kKindBareKey = 1;
constexpr uint8_t kKindGroup = 2;

// FileStatus of the last failed open or create (see the file cycle): the
// platform's codes (FileStatusCode, with the host's permission codes) and these.
extern uint8_t FileStatus;
constexpr uint8_t kStatusNotDatabase = 5;  // no database file of this system
constexpr uint8_t kStatusUnreadable = 6;   // made by an old version that cannot be read
constexpr uint8_t kStatusConvertible = 7;  // made by an old version; can be taken over
constexpr uint8_t kStatusNoPath = 8;       // the directory of the name was not found
// Codes of the journal and the lock: the file is open elsewhere (platform
// kStatusInUse), no journal can be made beside it, its journal is not one or
// is damaged, its journal belongs to another file, it must be rolled back but
// cannot be (read-only, or a failed write).
constexpr uint8_t kStatusNoJournal = 13;
constexpr uint8_t kStatusJournalDamaged = 14;
constexpr uint8_t kStatusJournalForeign = 15;
constexpr uint8_t kStatusNotRestored = 16;

// Frees all slots and builds the block cache (CORVELLA_BUFFERS buffers).
void hbInit();

bool hbCreate(std::string_view fileName, Handle h);
bool hbOpen(std::string_view fileName, Handle h);
// Whether the file of handle h could be opened for reading only.
bool hbReadOnly(Handle h);
void hbClose(Handle h);

// kind (optional) receives kKindValue, kKindBareKey or kKindGroup.
bool hbGet(Handle h, std::string_view path, int maxLen, std::string& value,
           uint8_t* kind = nullptr);
void hbPut(Handle h, std::string_view path, std::string_view value);
void hbPutEmpty(Handle h, std::string_view path);
void hbDelete(Handle h, std::string_view path);
bool hbExists(Handle h, std::string_view path);
// Whether path names a group under h (not a value, a bare key or nothing).
bool hbIsGroup(Handle h, std::string_view path);

// key comes back as a one-component key path (length byte and bytes).
bool hbNext(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
            uint8_t* kind = nullptr);
bool hbPrev(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
            uint8_t* kind = nullptr);
bool hbNextKey(Handle h, int maxKey, std::string& key, uint8_t* kind = nullptr);
bool hbPrevKey(Handle h, int maxKey, std::string& key, uint8_t* kind = nullptr);
void hbRewind(Handle h);
void hbSeekEnd(Handle h);

// One member of a group as hbScanMembers reads it; valid during the visit.
struct MemberScan {
  std::string_view key;      // one-component key path (length byte and bytes)
  uint8_t kind = kKindValue; // the member's kind
  // For a member group, each asked-for key in the order asked: whether the
  // group holds it, its kind and, for a value, the value bytes (empty for a
  // bare key or a group).
  struct Inner {
    bool found = false;
    uint8_t kind = kKindValue;
    std::string value;
  };
  std::vector<Inner> parts;
};
// Visits the members of the group at path under h in key order, reading the
// leaves in one pass, and with each member group the members of it named by
// the components of memberKeys (empty: none are looked for). With from (one
// component), the visits start at the first member not less than it. visit
// returns false to stop. The visit must not change the file; it may read
// it. False when path names no group under h; a damaged block is the file
// error report, and false.
bool hbScanMembers(Handle h, std::string_view path, std::string_view memberKeys,
                   const std::function<bool(const MemberScan&)>& visit,
                   std::string_view from = {});

// Reads the member `member` (one component) of h's group in one pass from
// where h stands: its kind in out.kind and, when it is a group, each of its
// members named by the components of memberKeys in out.parts as
// hbScanMembers gives them (out.key is left empty). h then stands on the
// member, so that the next access to it or to what follows it starts there
// instead of at the root. False when the group has no such member (out.parts
// all not found); a damaged block is the file error report, and false.
bool hbReadMember(Handle h, std::string_view member, std::string_view memberKeys,
                  MemberScan& out);

void hbOpenGroup(Handle h, std::string_view path, Handle newHandle);
void hbOpenGroupAtCurrent(Handle h, Handle newHandle);
void hbMakeGroup(Handle h, std::string_view path, Handle newHandle);
void hbDupHandle(Handle h, Handle newHandle);

// ---- Places kept outside the handle table -------------------------------------
// A mark keeps where a group handle stands (its group, its entry and the leaf
// position found for it), so that a walk over nested groups comes back to an
// outer group without searching for it from the root. A mark belongs to the
// file of the handle it was taken from and is of use only while that file
// stays open. Coming back costs no search while the mark's leaf block has not
// changed since it was taken; otherwise the place is found again from the
// entry's path, as every handle finds it after a change.
class HandleMark {
 public:
  HandleMark();
  ~HandleMark();
  HandleMark(const HandleMark& other);
  HandleMark& operator=(const HandleMark& other);
  HandleMark(HandleMark&& other) noexcept;
  HandleMark& operator=(HandleMark&& other) noexcept;
  bool Empty() const { return !state_; }
  void Clear();

  struct State;

 private:
  friend void hbMarkHandle(Handle h, HandleMark& mark);
  friend bool hbOpenAtMark(Handle ref, const HandleMark& mark, Handle newHandle);
  std::unique_ptr<State> state_;
};
// Keeps the place of group handle h in mark (its storage is reused). A file
// handle is an internal error.
void hbMarkHandle(Handle h, HandleMark& mark);
// Opens newHandle (not a file handle; an open one is replaced, as by
// hbDupHandle) as a group handle standing where the mark says. ref is any
// open handle of the mark's file; false, with newHandle untouched, when the
// mark is empty or was taken on another file.
bool hbOpenAtMark(Handle ref, const HandleMark& mark, Handle newHandle);
// hbGet of a member of the group the handle stands on (path: that group's
// key, then the member's), read forward from the group's begin through its
// block and the next, as the search from the root would find it; searched
// as hbGet does when the handle stands on no group or the member lies
// further on. The handle then stands as after hbGet.
bool hbGetAhead(Handle h, std::string_view path, int maxLen, std::string& value,
                uint8_t* kind = nullptr);
// The entry the handle stands on, read as hbNext reads it but without
// moving; false when it stands on none (at an insertion point, or its entry
// is gone).
bool hbCurrent(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
               uint8_t* kind = nullptr);

// Writes every modified block and commits every open file: each file made
// durable (CORVELLA_SYNC) and its journal emptied. Does nothing inside a
// storage operation.
void hbFlushAll();
// Flushes until a key is waiting; keyWaiting tells whether one arrived.
// A file is committed only when all its blocks were written.
void hbIdleFlush(bool& keyWaiting);

// The commit point of a user operation: call it after every operation that
// changes records or definitions, once the operation is complete (a posted
// record, a removal, a Define change, a sort, an import batch). What was
// stored before the call survives a crash after it; a crash before it rolls
// the file back to the previous commit point. Long runs call it every
// kRecordsPerCommit records and at their end, never per record.
// A block or journal that cannot be written, or a file that cannot be made
// durable, is the write-failed dialogue: retried as the user asks, and when
// the user gives up the operation is abandoned (an abort to the innermost
// catch point) with its blocks still unsaved; nothing after the call may
// then say that the work is saved.
void hbCommit();
// Whether a file was closed during this run with changes it could not save
// (its journal was kept, so that the next open rolls them back).
bool hbChangesLost();
constexpr int kRecordsPerCommit = 2000;
// Whether at least n buffers hold changes not yet written: what the next
// commit must write. A long run may commit before kRecordsPerCommit records
// when this grows large, to keep each commit short.
bool hbDirtyAtLeast(size_t n);

// True once after an open that rolled the file back from its journal (the
// file cycle shows its note).
bool hbTakeRestoredNote();
// Whether the last open found the file's length other than its lastBlock
// says, with no journal to roll back (the last changes may be incomplete);
// cleared by the call.
bool hbTakeLengthNote();

// Whether a slot holds a file or group handle.
bool hbInUse(Handle h);

// ---- Lookup files: opened for reading, written only while asked for ----------
// hbOpenForReading opens a database file under the shared lock, without a
// journal, so that other programs may read it too; a journal left behind is
// rolled back first (hbTakeRestoredNote then tells). Failures as hbOpen,
// with kStatusInUse when another program writes the file. Every change of
// such a file is a file error report until hbBeginWriting, which takes the
// exclusive lock and a journal (0, or why it cannot: kStatusReadOnly,
// kStatusInUse, kStatusNoJournal); hbEndWriting commits and goes back to
// reading (false when the changes could not be committed: the file then
// stays locked for writing, with its journal).
bool hbOpenForReading(std::string_view fileName, Handle h);
uint8_t hbBeginWriting(Handle h);
bool hbEndWriting(Handle h);
// The device and inode of the file of handle h (false when it is no open file).
bool hbFileIdentity(Handle h, uint64_t& dev, uint64_t& ino);
// The full host path of the file of handle h (empty when unknown).
std::string hbFilePath(Handle h);
