// The tree access method: handles naming a database file or a group inside
// it; get, put and delete by key path; stepping through the members of a
// group; opening nested groups. Blocks, levels and positions stay inside.
//
// A key path is a byte string of components, each a length byte (1..63) and
// that many bytes; a component of length 0 ends the path, and a single 0 byte
// after the last component names a group to be made afresh. Values are byte
// strings of 0..255 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

using Handle = int;
constexpr int kHandleSlots = 101;
constexpr Handle kDbHandle = 1;

// Kind of an entry read without a value.
constexpr uint8_t kKindValue = 0;
constexpr uint8_t kKindBareKey = 1;
constexpr uint8_t kKindGroup = 2;

// FileStatus of the last failed open or create (0..8, see the file cycle).
extern uint8_t FileStatus;

// Frees all slots and builds the block cache (CORVELLA_BUFFERS buffers).
void hbInit();

bool hbCreate(std::string_view fileName, Handle h);
bool hbOpen(std::string_view fileName, Handle h);
void hbClose(Handle h);

// kind (optional) receives kKindValue, kKindBareKey or kKindGroup.
bool hbGet(Handle h, std::string_view path, int maxLen, std::string& value,
           uint8_t* kind = nullptr);
void hbPut(Handle h, std::string_view path, std::string_view value);
void hbPutEmpty(Handle h, std::string_view path);
void hbDelete(Handle h, std::string_view path);
bool hbExists(Handle h, std::string_view path);

// key comes back as a one-component key path (length byte and bytes).
bool hbNext(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
            uint8_t* kind = nullptr);
bool hbPrev(Handle h, int maxKey, std::string& key, int maxValue, std::string& value,
            uint8_t* kind = nullptr);
bool hbNextKey(Handle h, int maxKey, std::string& key, uint8_t* kind = nullptr);
bool hbPrevKey(Handle h, int maxKey, std::string& key, uint8_t* kind = nullptr);
void hbRewind(Handle h);
void hbSeekEnd(Handle h);

void hbOpenGroup(Handle h, std::string_view path, Handle newHandle);
void hbOpenGroupAtCurrent(Handle h, Handle newHandle);
void hbMakeGroup(Handle h, std::string_view path, Handle newHandle);
void hbDupHandle(Handle h, Handle newHandle);

void hbFlushAll();
// The commit point of a user operation: call it after every operation that
// changes records or definitions, once the operation is complete (a posted
// record, a removal, a Define change, a sort, an import batch). Long runs
// call it every kRecordsPerCommit records and at their end, never per record.
void hbCommit();
constexpr int kRecordsPerCommit = 2000;
// Flushes until a key is waiting; keyWaiting tells whether one arrived.
void hbIdleFlush(bool& keyWaiting);

// Whether a slot holds a file or group handle.
bool hbInUse(Handle h);
