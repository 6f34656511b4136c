// The macro group (16): headers, nicknames and steps (format in the header).
#include "macros/macrostore.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace macro {

namespace {

// Indexed by the codes of enum Function, so the order here must follow that enum: kBeep is 3 and
// finds "Beep" at index 3. A new function needs its name at the same position and a larger
// kFunctionCount.
const char* const kFunctionNames[kFunctionCount] = {
    "Playback ",          "Message to user",      "Keystrokes by user",   "Beep",
    "Date from System",   "Time from System",     "Copy to Clipboard",    "Paste from Clipboard",
    "Repeat for each page", "Next page",          "<end of macro>",       "Escape Key",
    "Start of Field(Data)", "End of Field(Data)",
};

// Yields 0 for a key of another shape, which callers take as "no step number"; 0 is therefore not
// usable as a real one. The bytes 02 01 04 give 0x0104 = 260.
uint16_t NumberOf(std::string_view key) {
  // A step key: length byte 2, then the number high byte first.
  if (key.size() != 3 || static_cast<uint8_t>(key[0]) != 2) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(key[1]) << 8) | static_cast<uint8_t>(key[2]));
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// The bound check covers codes that did not pass DecodeStep, which itself refuses codes from
// kFunctionCount up.
const char* FunctionName(uint16_t code) { return code < kFunctionCount ? kFunctionNames[code] : "???"; }

const char* RestoreName(int kind) {
  switch (kind) {
    case kRestoreFind: return "(Restore Find pattern)";
    case kRestoreSort: return "(Restore Sort order)";
    case kRestoreLayout: return "(Restore Layout)";
  }
  return "???";
}

// The partner is stored high byte first, like a step key and unlike the words of a step value. 0
// means there is no partner, as step numbers start at 1.
uint16_t Step::Partner() const {
  if (text.size() != 2) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(text[0]) << 8) | static_cast<uint8_t>(text[1]));
}

// The inverse of Partner: 260 becomes the bytes 01 04. The string is built from two chars, not
// from a C string, because either byte may be zero and the length must stay 2.
std::string PartnerText(uint16_t number) {
  return std::string{static_cast<char>(number >> 8), static_cast<char>(number & 0xFF)};
}

// For FunctionStep(0, kRepeat, PartnerText(7)) the bytes are 00, 02, 43 01, 08 00, 02, 00 07:
// level, word count, two words low byte first, text length, text. The step number is not part of
// the value, as it lives in the key. A restore step has no words and cannot be stored this way.
std::string EncodeStep(const Step& s) {
  std::string v;
  v += static_cast<char>(std::clamp(s.level, 0, kMaxLevel));
  v += static_cast<char>(s.words.size());
  for (uint16_t w : s.words) {
    v += static_cast<char>(w & 0xFF);
    v += static_cast<char>(w >> 8);
  }
  // An empty text writes no length byte at all; DecodeStep then finds the value ending right after
  // the words and leaves the text empty.
  if (!s.text.empty()) {
    std::string t = s.text.substr(0, kMaxText);
    v += static_cast<char>(t.size());
    v += t;
  }
  return v;
}

// Fills level, words, text and kind, but leaves number and restoreKind as they were. On false the
// step may already be partly overwritten, so the caller must not use it.
bool DecodeStep(std::string_view v, Step& s) {
  if (v.size() < 2 || v.size() > static_cast<size_t>(kMaxStepValue)) return false;
  int level = static_cast<uint8_t>(v[0]);
  size_t n = static_cast<uint8_t>(v[1]);
  // A count of 0 is refused here, which is what makes reading words[0] below valid. The last test
  // keeps the word loop inside the value: n = 3 needs at least 8 bytes.
  if (level > kMaxLevel || n == 0 || 2 + 2 * n > v.size()) return false;
  s.level = level;
  s.words.clear();
  for (size_t i = 0; i < n; ++i)
    s.words.push_back(static_cast<uint16_t>(static_cast<uint8_t>(v[2 + 2 * i]) |
                                            (static_cast<uint8_t>(v[3 + 2 * i]) << 8)));
  s.text.clear();
  size_t at = 2 + 2 * n;
  if (at < v.size()) {
    size_t len = static_cast<uint8_t>(v[at]);
    // The text must end exactly where the value ends; leftover bytes make the step damaged.
    if (len > static_cast<size_t>(kMaxText) || at + 1 + len != v.size()) return false;
    s.text = std::string(v.substr(at + 1, len));
  }
  if (s.words[0] == kMenuWord) {
    if (n != 3) return false;
    s.kind = Step::kMenu;
  } else if (s.words[0] == kFunctionWord) {
    if (n != 2 || s.words[1] >= kFunctionCount) return false;
    s.kind = Step::kFunction;
    uint16_t f = s.words[1];
    // The loop functions carry their partner's number as text, so two bytes are required here and
    // Partner can rely on them. Other functions may have a text of any length up to kMaxText, or
    // none.
    if ((f == kRepeat || f == kNextPage) && s.text.size() != 2) return false;
  } else {
    if (n > static_cast<size_t>(kMaxKeysPerStep)) return false;
    // The two marker words are refused at any position, not just the first, so a key step cannot
    // hold F2 or F9.
    for (uint16_t w : s.words)
      if (w == kMenuWord || w == kFunctionWord) return false;
    s.kind = Step::kKeys;
  }
  return true;
}

// The three builders check no limits and leave number at 0; InsertStep chooses the number when the
// step is stored. An empty key list or more than kMaxKeysPerStep keys would encode to a value that
// DecodeStep refuses.
Step KeysStep(int level, const std::vector<uint16_t>& keys) {
  Step s;
  s.kind = Step::kKeys;
  s.level = level;
  s.words = keys;
  return s;
}

Step MenuStep(int level, int menu, int item) {
  Step s;
  s.kind = Step::kMenu;
  s.level = level;
  s.words = {kMenuWord, static_cast<uint16_t>(menu), static_cast<uint16_t>(item)};
  return s;
}

Step FunctionStep(int level, uint16_t code, std::string text) {
  Step s;
  s.kind = Step::kFunction;
  s.level = level;
  s.words = {kFunctionWord, code};
  s.text = std::move(text);
  return s;
}

// F1, F2, F9 and F10 without a shift key are left out. The last range runs from Shift-F1 through
// the Ctrl keys to Alt-F10 as one block of codes.
bool IsNicknameKey(KeyCode k) {
  return (k >= key::CtrlA && k <= key::CtrlZ) || (k >= key::F3 && k <= 0x142) ||
         (k >= key::ShiftF1 && k <= 0x171);
}

// The prefixes are padded so that the results line up at nine characters: F3 gives six blanks, "F"
// and " 3", and the tenth Shift key gives "shift-F10". A code outside the ranges, 0 included,
// gives an empty string.
std::string NicknameText(KeyCode k) {
  char buf[16];
  if (k >= key::CtrlA && k <= key::CtrlZ) {
    std::snprintf(buf, sizeof buf, "   ctrl-%c", 'A' + (k - key::CtrlA));
    return buf;
  }
  const char* prefix = nullptr;
  int n = 0;
  if (k >= key::F3 && k <= 0x142) prefix = "      F", n = k - key::F1 + 1;
  else if (k >= key::ShiftF1 && k < key::CtrlF1) prefix = "shift-F", n = k - key::ShiftF1 + 1;
  else if (k >= key::CtrlF1 && k < key::AltF1) prefix = " ctrl-F", n = k - key::CtrlF1 + 1;
  else if (k >= key::AltF1 && k <= 0x171) prefix = "  alt-F", n = k - key::AltF1 + 1;
  if (!prefix) return {};
  std::snprintf(buf, sizeof buf, "%s%2d", prefix, n);
  return buf;
}

bool HasMacroGroup(Handle db) { return hbIsGroup(db, kp::MacroGroup()); }

namespace {

// The name's length byte is at offset 8 and the name starts at 9, which ReadHeader depends on; the
// ID slot is therefore cut or zero filled to exactly 6 bytes. A 16-character name makes a value of
// 2 + 6 + 1 + 16 = 25 bytes.
std::string EncodeHeader(const Header& h) {
  std::string v;
  v += static_cast<char>(h.nickname & 0xFF);
  v += static_cast<char>(h.nickname >> 8);
  std::string slot = h.id.substr(0, 6);
  slot.resize(6, '\0');
  v += slot;
  std::string name = h.name.substr(0, kMaxName);
  v += static_cast<char>(name.size());
  v += name;
  return v;
}

std::string NewMacro(Handle db, std::string_view name, KeyCode nickname) {
  std::string id;
  {
    // The inner scope ends the life of the group handle before the writes that follow.
    GroupHandle group;
    fpOpenGroup(db, kp::MacroGroup(), group.id());
    dbNextId(group, 6, id);
  }
  Header h{id, nickname, Trim(name).substr(0, kMaxName)};
  WriteHeader(db, h);
  // The shared steps group is made only when it is not there, as it also holds the steps of the
  // other macros.
  if (!hbIsGroup(db, kp::MacroStepsGroup())) hbPutEmpty(db, Afresh(kp::MacroStepsGroup()));
  hbPutEmpty(db, Afresh(kp::MacroSteps(id)));
  // The end step takes number 1, so InsertStep with before = 0 has a last step to insert in front
  // of.
  hbPut(db, kp::MacroStep(id, 1), EncodeStep(FunctionStep(0, kEndOfMacro)));
  if (nickname != 0) hbPut(db, kp::MacroNickname(nickname), id);
  return id;
}

}  // namespace

bool EnsureMacroGroup(Handle db) {
  if (HasMacroGroup(db)) return false;
  hbPutEmpty(db, Afresh(kp::MacroGroup()));
  hbPutEmpty(db, Afresh(kp::MacroHeaders()));
  hbPutEmpty(db, Afresh(kp::MacroNicknames()));
  hbPutEmpty(db, Afresh(kp::MacroStepsGroup()));
  struct Predefined {
    const char* name;
    KeyCode nickname;
    uint16_t function;
  };
  const Predefined kPredefined[] = {{"Copy to Clipboard", 0x203, kCopy},
                                    {"Paste from Clipboard", 0x210, kPaste},
                                    {"Date from System", 0x204, kDate},
                                    {"Time from System", 0x214, kTime}};
  for (const Predefined& p : kPredefined) {
    std::string id = NewMacro(db, p.name, p.nickname);
    // NewMacro left the end step at 1. Inserting before it gives the function number 1 and moves
    // the end step to 2.
    InsertStep(db, id, 0, FunctionStep(0, p.function));
  }
  return true;
}

// The ID comes from the key the caller asked for, not from the slot inside the value. h is changed
// only once the size checks have passed.
bool ReadHeader(Handle db, std::string_view id, Header& h) {
  std::string v;
  if (!hbGet(db, kp::MacroHeader(id), 255, v)) return false;
  if (v.size() < 9) return false;
  size_t len = static_cast<uint8_t>(v[8]);
  if (len > static_cast<size_t>(kMaxName) || v.size() != 9 + len) return false;
  h.id = std::string(id);
  h.nickname = static_cast<KeyCode>(static_cast<uint8_t>(v[0]) | (static_cast<uint8_t>(v[1]) << 8));
  h.name = v.substr(9, len);
  return true;
}

void WriteHeader(Handle db, const Header& h) {
  if (!hbIsGroup(db, kp::MacroHeaders())) hbPutEmpty(db, Afresh(kp::MacroHeaders()));
  hbPut(db, kp::MacroHeader(h.id), EncodeHeader(h));
}

std::vector<Header> ListMacros(Handle db) {
  std::vector<Header> out;
  for (const std::string& id : GroupMemberKeys(db, kp::MacroHeaders())) {
    Header h;
    if (ReadHeader(db, id, h)) out.push_back(h);
  }
  return out;
}

std::string CreateMacro(Handle db, std::string_view name) {
  EnsureMacroGroup(db);
  return NewMacro(db, name, 0);
}

// When the header cannot be read its nickname is unknown, so no nickname entry is touched, but the
// header and steps are deleted all the same.
void DeleteMacro(Handle db, std::string_view id) {
  Header h;
  if (ReadHeader(db, id, h) && h.nickname != 0) {
    std::string owner;
    // Only an entry that names this macro goes (another may share the key).
    if (NicknameOwner(db, h.nickname, owner) && owner == id) hbDelete(db, kp::MacroNickname(h.nickname));
  }
  hbDelete(db, kp::MacroHeader(id));
  hbDelete(db, kp::MacroSteps(id));
  // Looks at the raw keys and not at ListMacros, so a damaged header still counts as a macro and
  // keeps the counter.
  if (GroupMemberKeys(db, kp::MacroHeaders()).empty()) hbDelete(db, kp::MacroCounter());
}

bool NicknameOwner(Handle db, KeyCode k, std::string& id) {
  if (!IsNicknameKey(k)) return false;
  return hbGet(db, kp::MacroNickname(k), 255, id) && !id.empty();
}

// k must be 0 or pass IsNicknameKey, since NicknameOwner finds no entry for other keys. A macro
// that held k before keeps it in its own header while the entry now names this one; that is why
// old entries are deleted only after comparing the owner.
void SetNickname(Handle db, std::string_view id, KeyCode k) {
  Header h;
  if (!ReadHeader(db, id, h)) return;
  std::string owner;
  if (h.nickname != 0 && NicknameOwner(db, h.nickname, owner) && owner == id)
    hbDelete(db, kp::MacroNickname(h.nickname));
  h.nickname = k;
  if (k != 0) {
    if (!hbIsGroup(db, kp::MacroNicknames())) hbPutEmpty(db, Afresh(kp::MacroNicknames()));
    hbPut(db, kp::MacroNickname(k), id);
  }
  WriteHeader(db, h);
}

// With the high byte first, key order is also numeric order, and the lower_bound search in
// InsertStep needs that. Keys that are no step number are skipped.
std::vector<uint16_t> StepNumbers(Handle db, std::string_view id) {
  std::vector<uint16_t> out;
  for (const std::string& k : GroupMemberKeys(db, kp::MacroSteps(id))) {
    uint16_t n = NumberOf(k);
    if (n != 0) out.push_back(n);
  }
  return out;
}

// The kind of the entry decides the form: a group is a restore step, a value goes through
// DecodeStep, and anything else is damaged. A missing step returns false with damaged left false,
// which is how callers tell the two apart.
bool ReadStep(Handle db, std::string_view id, uint16_t number, Step& s, bool* damaged) {
  if (damaged) *damaged = false;
  std::string path = kp::MacroStep(id, number);
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, path, 255, v, &kind)) return false;
  s.number = number;
  if (kind == kKindGroup) {
    std::string rk;
    // The saved object must exist even when there was nothing to save, which is why InsertStep
    // stores an empty group in that case.
    bool ok = hbGet(db, kp::RestorePart(id, number, kp::kRestoreKind), 255, rk) && rk.size() == 1 &&
              static_cast<uint8_t>(rk[0]) <= kRestoreLayout &&
              hbExists(db, kp::RestorePart(id, number, kp::kRestoreObject));
    if (!ok) {
      if (damaged) *damaged = true;
      return false;
    }
    s.kind = Step::kRestore;
    s.restoreKind = static_cast<uint8_t>(rk[0]);
    // The group form stores no level, words or text, so these are reset in case the caller reuses
    // a Step from an earlier read.
    s.level = 0;
    s.words.clear();
    s.text.clear();
    return true;
  }
  if (kind != kKindValue || !DecodeStep(v, s)) {
    if (damaged) *damaged = true;
    return false;
  }
  s.number = number;
  return true;
}

bool LoadSteps(Handle db, std::string_view id, std::vector<Step>& steps) {
  steps.clear();
  // StepNumbers returns a copy of the numbers, so removing a step inside the loop does not disturb
  // the walk.
  for (uint16_t n : StepNumbers(db, id)) {
    std::string v;
    uint8_t kind = 0;
    if (hbGet(db, kp::MacroStep(id, n), 255, v, &kind) && kind == kKindValue && v.empty()) {
      // An empty step stands for nothing: it goes.
      RemoveStep(db, id, n);
      continue;
    }
    Step s;
    if (!ReadStep(db, id, n, s)) return false;
    steps.push_back(std::move(s));
  }
  return true;
}

// A missing source deletes the target, so afterwards both are equally absent. A group is copied by
// calling itself for each member, with the member's key appended to both paths.
void CopyEntry(Handle db, std::string_view from, std::string_view to) {
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(db, from, 255, v, &kind)) {
    hbDelete(db, to);
    return;
  }
  if (kind == kKindValue) {
    hbPut(db, to, v);
  } else if (kind == kKindBareKey) {
    hbDelete(db, to);
    hbPutEmpty(db, to);
  } else {
    hbPutEmpty(db, Afresh(to));
    for (const std::string& k : GroupMemberKeys(db, from)) CopyEntry(db, std::string(from) + k, std::string(to) + k);
  }
}

namespace {

// Replaces whatever is stored at the target, so that number must be vacated first. Going through
// CopyEntry lets it move restore steps, which are groups, as well as plain values.
void MoveStep(Handle db, std::string_view id, uint16_t from, uint16_t to) {
  CopyEntry(db, kp::MacroStep(id, from), kp::MacroStep(id, to));
  hbDelete(db, kp::MacroStep(id, from));
}

// ReadStep also fills s.number, which RewriteStep uses to find the key. A missing, damaged or
// non-function step is left alone.
void SetPartner(Handle db, std::string_view id, uint16_t number, uint16_t partner) {
  Step s;
  if (!ReadStep(db, id, number, s) || s.kind != Step::kFunction) return;
  s.text = PartnerText(partner);
  RewriteStep(db, id, s);
}

}  // namespace

// Finds the previous number, gathers the unbroken run of numbers that blocks the next one, moves
// that run up, repairs the loop partners and then stores. With steps 1, 2, 3, 7 and before = 2,
// steps 2 and 3 become 3 and 4, 7 stays, and the new step gets 2. The number in s is ignored;
// callers must use the one returned.
uint16_t InsertStep(Handle db, std::string_view id, uint16_t before, const Step& s,
                    std::string_view objectPath) {
  // Recording inserts before the last step: the last two keys are enough,
  // so that a long recording does not read every step for each new one.
  uint16_t last = 0, beforeLast = 0;
  bool tail = false;
  if (hbIsGroup(db, kp::MacroSteps(id))) {
    GroupHandle steps;
    fpOpenGroup(db, kp::MacroSteps(id), steps.id());
    hbSeekEnd(steps);
    std::string k;
    bool sound = true;  // a key that is no step number sends us the long way
    if (hbPrevKey(steps, 64, k)) {
      last = NumberOf(k);
      if (hbPrevKey(steps, 64, k)) {
        beforeLast = NumberOf(k);
        // With a single step there is no second key, so beforeLast stays 0 and the short way still
        // applies.
        sound = beforeLast != 0 && beforeLast < last;
      }
    }
    tail = sound && last != 0 && (before == 0 || before == last);
  }
  uint16_t prev = 0;
  std::vector<uint16_t> run;
  if (tail) {
    before = last;
    prev = beforeLast;
    // Only the last step can be in the way here. With 3 and 4 at the end, 4 moves to 5 and the new
    // step gets 4; with 3 and 9 nothing moves.
    if (prev + 1 == last) run.push_back(last);
  } else {
    std::vector<uint16_t> numbers = StepNumbers(db, id);
    // In a macro without steps before stays 0, prev stays 0 and the new step gets number 1.
    if (before == 0 && !numbers.empty()) before = numbers.back();
    for (uint16_t n : numbers)
      if (before == 0 || n < before) prev = std::max(prev, n);
    if (prev == 0xFFFF) return 0;
    // The run of taken numbers from the new one up moves up by one.
    auto it = std::lower_bound(numbers.begin(), numbers.end(), static_cast<uint16_t>(prev + 1));
    for (uint16_t want = static_cast<uint16_t>(prev + 1); it != numbers.end() && *it == want; ++it, ++want)
      run.push_back(*it);
  }
  if (prev == 0xFFFF) return 0;
  uint16_t number = static_cast<uint16_t>(prev + 1);
  // Tested before anything is moved, so running out of numbers leaves the macro unchanged.
  if (!run.empty() && run.back() == 0xFFFF) return 0;
  std::map<uint16_t, uint16_t> moved;
  // Goes from the highest number down, so each step moves into a place that is free or was just
  // vacated; going upwards would overwrite the next step.
  for (auto r = run.rbegin(); r != run.rend(); ++r) {
    MoveStep(db, id, *r, static_cast<uint16_t>(*r + 1));
    moved[*r] = static_cast<uint16_t>(*r + 1);
  }
  // Loop steps name their partners by number: keep both ends in step. The
  // old partners are read before any is rewritten.
  std::vector<std::pair<uint16_t, uint16_t>> loops;  // new number, old partner
  for (const auto& [oldN, newN] : moved) {
    Step m;
    // The steps have already moved, so they are read under their new numbers, while the partner in
    // their text is still an old number.
    if (!ReadStep(db, id, newN, m) || m.kind != Step::kFunction) continue;
    if (m.Function() == kRepeat || m.Function() == kNextPage) loops.emplace_back(newN, m.Partner());
  }
  for (const auto& [newN, p] : loops) {
    // Take a loop with its ends at 2 and 4. Inserting before 2 moves both, to 3 and 5, and each
    // gets the other's new number. Inserting before 3 moves only 4 to 5: its own partner 2 is
    // still right, but step 2 must now name 5.
    auto pm = moved.find(p);
    if (pm != moved.end()) {
      SetPartner(db, id, newN, pm->second);
    } else {
      SetPartner(db, id, p, newN);
    }
  }
  if (s.kind == Step::kRestore) {
    hbPutEmpty(db, Afresh(kp::MacroStep(id, number)));
    hbPut(db, kp::RestorePart(id, number, kp::kRestoreKind), std::string(1, static_cast<char>(s.restoreKind)));
    std::string to = kp::RestorePart(id, number, kp::kRestoreObject);
    // An object that does not exist yet is kept as an empty group.
    if (!objectPath.empty() && hbExists(db, objectPath)) CopyEntry(db, objectPath, to);
    else hbPutEmpty(db, Afresh(to));
  } else {
    hbPut(db, kp::MacroStep(id, number), EncodeStep(s));
  }
  return number;
}

void RewriteStep(Handle db, std::string_view id, const Step& s) {
  // A restore step is a group without words; encoding it would put a value that cannot be decoded
  // in place of its saved object.
  if (s.kind == Step::kRestore) return;
  hbPut(db, kp::MacroStep(id, s.number), EncodeStep(s));
}

// Leaves a gap in the numbers, which a later InsertStep may fill, and does not touch a loop
// partner that names the removed step.
void RemoveStep(Handle db, std::string_view id, uint16_t number) { hbDelete(db, kp::MacroStep(id, number)); }

}  // namespace macro
