// The stored form of the macro group (16) of the open database file:
//
//   (16)(0)            ID counter of the macros
//   (16)(3)(macro ID)  header: nickname (2 bytes, key code low byte first,
//                      0 = none), a 6-byte slot holding the macro ID with its
//                      length byte (zero padded), the name (length byte and at
//                      most 20 characters)
//   (16)(1)(nickname)  the ID of the macro with this nickname (key code high
//                      byte first)
//   (16)(5)(macro ID)(step number)  the steps, two-byte numbers, high byte
//                      first, played in key order
//
// A step value (at most 100 bytes): level 0..10, word count n, n words low
// byte first, then an optional text (length byte and at most 80 characters).
// The first word tells the kind: F2 (0x13C) a menu choice (menu, item), F9
// (0x143) a function (code), anything else 1..48 key codes. A restore step
// is a group instead: (2) the restore kind, (5) a copy of the saved object.
//
// Every call works on the file of handle db as it is now; what it returns is
// a copy that stays valid whatever the file does afterwards. Storage failures
// are reported by the storage engine as usual.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "storage/hbam.h"

namespace macro {

constexpr int kMaxName = 20;
constexpr int kMaxKeysPerStep = 48;
constexpr int kMaxStepValue = 100;
constexpr int kMaxText = 80;
constexpr int kMaxLevel = 10;
constexpr uint16_t kMenuWord = 0x13C;      // F2
constexpr uint16_t kFunctionWord = 0x143;  // F9

enum Function : uint16_t {
  kPlayback = 0,
  kMessage = 1,
  kUserKeys = 2,
  kBeep = 3,
  kDate = 4,
  kTime = 5,
  kCopy = 6,
  kPaste = 7,
  kRepeat = 8,
  kNextPage = 9,
  kEndOfMacro = 10,
  kEscapeKey = 11,
  kFieldStart = 12,
  kFieldEnd = 13,
  kFunctionCount = 14,
};
// The function's name as the steps box and the function list show it.
const char* FunctionName(uint16_t code);

enum RestoreKind : int { kRestoreFind = 0, kRestoreSort = 1, kRestoreLayout = 2 };
// "(Restore Find pattern)", "(Restore Sort order)", "(Restore Layout)".
const char* RestoreName(int kind);

struct Header {
  std::string id;  // one component, length byte included
  KeyCode nickname = 0;
  std::string name;
};

struct Step {
  enum Kind { kKeys, kMenu, kFunction, kRestore };
  uint16_t number = 0;
  Kind kind = kKeys;
  int level = 0;
  std::vector<uint16_t> words;
  std::string text;     // parameter of a function step
  int restoreKind = 0;  // restore steps
  uint16_t Function() const { return words.size() > 1 ? words[1] : 0; }
  // Loop partner of a Repeat / Next page step (its parameter, two bytes).
  uint16_t Partner() const;
};

// Step values: encode never fails for steps within the limits above; decode
// returns false for a value that is no well-formed step.
std::string EncodeStep(const Step& s);
bool DecodeStep(std::string_view value, Step& s);
std::string PartnerText(uint16_t number);
Step KeysStep(int level, const std::vector<uint16_t>& keys);
Step MenuStep(int level, int menu, int item);
Step FunctionStep(int level, uint16_t code, std::string text = {});

// Whether k can be a nickname: Ctrl-A..Ctrl-Z, F3..F8, and Shift-, Ctrl-,
// Alt-F1..F10.
bool IsNicknameKey(KeyCode k);
// The nickname as shown (11 characters), or empty for none.
std::string NicknameText(KeyCode k);

// Whether the file has its macro group.
bool HasMacroGroup(Handle db);
// Creates the macro group with the four predefined macros when it is
// missing; true when it made it.
bool EnsureMacroGroup(Handle db);

// Headers in ID order; a damaged header is left out.
std::vector<Header> ListMacros(Handle db);
bool ReadHeader(Handle db, std::string_view id, Header& h);
void WriteHeader(Handle db, const Header& h);
// A new macro with the name (trimmed), no nickname and the "<end of
// macro>" step; its ID.
std::string CreateMacro(Handle db, std::string_view name);
// Removes header, steps and the nickname entry that names it; the counter
// goes too when no macro is left.
void DeleteMacro(Handle db, std::string_view id);
// The ID the nickname entry names (false when none).
bool NicknameOwner(Handle db, KeyCode k, std::string& id);
// Gives the macro the nickname (0 removes it): the old entry goes, the new
// one is stored and the header updated.
void SetNickname(Handle db, std::string_view id, KeyCode k);

// Step numbers in key order.
std::vector<uint16_t> StepNumbers(Handle db, std::string_view id);
// Reads and decodes one step; false when it is missing or damaged (a
// damaged one sets damaged).
bool ReadStep(Handle db, std::string_view id, uint16_t number, Step& s, bool* damaged = nullptr);
// All steps in order; false when one is damaged (steps then holds those
// before it).
bool LoadSteps(Handle db, std::string_view id, std::vector<Step>& steps);
// Stores the step before the step numbered `before` (0: before the last
// step, the "<end of macro>"): it
// takes the number after the previous step; when that is taken the
// following steps move up by one, keeping loop partners in step. Returns
// the number given, or 0 when the numbers ran out (nothing stored).
// A restore step's object is copied from objectPath under db (a value for
// the layout, a group otherwise); an empty path stores none.
uint16_t InsertStep(Handle db, std::string_view id, uint16_t before, const Step& s,
                    std::string_view objectPath = {});
// Rewrites a step's value in place.
void RewriteStep(Handle db, std::string_view id, const Step& s);
void RemoveStep(Handle db, std::string_view id, uint16_t number);

// Copies the entry at from (a value, bare key or a whole group) to to under
// db, replacing what is there.
void CopyEntry(Handle db, std::string_view from, std::string_view to);

}  // namespace macro
