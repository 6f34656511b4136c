// Database creation, opening checks and object IDs.
#include "storage/dbmisc.h"

#include <cstdint>

#include "platform/catchpoint.h"
#include "platform/files.h"
#include "storage/callframe.h"
#include "storage/fpids.h"
#include "storage/keypath.h"
#include "storage/storageui.h"

namespace {

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kDbmisc, n}; }

// First byte of each ID length: an ID of c bytes starts at kMark[c] (and
// kMark[c] - kMark[c - 1] follows it), so longer IDs sort after shorter ones.
constexpr uint8_t kMark[9] = {0, 0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr int kMaxIdBytes = 8;

// Steps the ID component in place; false (id unchanged) when it cannot be
// stepped: a wrong length byte, more than 8 bytes, FF..FF, a next ID longer
// than max characters, or the one-byte FFh, which is the reserved key (255).
bool StepId(int max, std::string& id) {
  std::string next = id;
  if (next.empty() || static_cast<uint8_t>(next[0]) == 0) next = std::string{'\x01', '\x00'};
  int c = static_cast<uint8_t>(next[0]);
  if (static_cast<size_t>(c) + 1 != next.size() || c > kMaxIdBytes) return false;
  // Add 1 to the bytes read as an unsigned big-endian number.
  int i = c;
  for (; i >= 1; --i) {
    uint8_t& b = reinterpret_cast<uint8_t&>(next[i]);
    if (++b != 0) break;
  }
  // Past FF..FF there is no greater ID of that length.
  if (i == 0) return false;
  if (c + 1 <= kMaxIdBytes && static_cast<uint8_t>(next[1]) == kMark[c + 1]) {
    next.insert(next.begin() + 2, static_cast<char>(kMark[c + 1] - kMark[c]));
    next[0] = static_cast<char>(c + 1);
  }
  if (static_cast<int>(next.size()) > max) return false;
  if (next.size() == 2 && static_cast<uint8_t>(next[1]) == 0xFF) return false;
  id = std::move(next);
  return true;
}

}  // namespace

void dbIncrementId(int max, std::string& id) {
  StorageCall call(Site(1));
  if (!StepId(max, id)) RaiseInternalError(Site(1));
}

void dbNextId(Handle h, int max, std::string& id) {
  StorageCall call(Site(2));
  std::string v;
  uint8_t kind = kKindValue;
  bool found = hbGet(h, Comp(kp::kCounter), 255, v, &kind);
  if (!found) v.clear();
  // A value that is not one component is taken as plain text.
  if (!v.empty() && static_cast<uint8_t>(v[0]) != v.size() - 1)
    v = std::string(1, static_cast<char>(v.size())) + v;
  // A counter that cannot be stepped (damaged, or a group where the counter
  // belongs) is a file error: handing out a wrong ID would make two objects
  // share one key, and storing over a group would remove it. There is no ID
  // to carry on with, so the operation is abandoned either way.
  if ((found && kind == kKindGroup) || !StepId(max, v)) {
    StorageUser().FileError();
    AbortToCatchPoint();
  }
  hbPut(h, Comp(kp::kCounter), v);
  id = v;
}

namespace {

// The first content of a new database, in the order it is written.
void WriteNewContent(Handle h) {
  // Layouts: the counter and the first layout's empty group.
  hbPutEmpty(h, Afresh(kp::Top(kp::kLayouts)));
  std::string layoutId;
  {
    GroupHandle layouts;
    fpOpenGroup(h, kp::Top(kp::kLayouts), layouts.id());
    dbNextId(layouts, 10, layoutId);
    hbPutEmpty(layouts, Afresh(Comp(kp::kObjects) + layoutId + Comp(kp::kLayoutItems)));
  }
  hbPut(h, kp::Setting(kp::kCurrentLayout), layoutId);
  hbPut(h, kp::Setting(kp::kOutputLayout), layoutId);
  hbPut(h, kp::Setting(kp::kCreatedHere), "0");
  hbPut(h, kp::Setting(kp::kCreatorVersion), kVersionText);
  hbPut(h, kp::Setting(kp::kVersion), kVersionText);
  hbPutEmpty(h, Afresh(kp::Top(kp::kIndexes)));
  hbPutEmpty(h, Afresh(kp::Top(kp::kRecords)));
  hbPutEmpty(h, Afresh(kp::FieldTable()));
  hbPutEmpty(h, Afresh(kp::RequestTable()));
}

// Closes a file whose opening or creation was abandoned; the file is left as
// it is on disk apart from what was already written.
void CloseAbandoned(Handle h) {
  if (hbInUse(h)) WithCatchPoint([&] { hbClose(h); });
}

}  // namespace

bool dbCreate(Handle h, std::string_view fileName) {
  StorageCall call(Site(3));
  if (!hbCreate(fileName, h)) return false;
  // A disk that fills while the first content is written abandons the
  // creation after its report; the file is closed and not used.
  if (!WithCatchPoint([&] { WriteNewContent(h); })) {
    CloseAbandoned(h);
    FileStatus = kStatusRefused;
    return false;
  }
  return true;
}

namespace {

// The version check of a file just opened under h.
bool CheckOpenedVersion(Handle h) {
  std::string v;
  uint8_t kind = kKindValue;
  // The blocks behind the first two are read only now: a damaged tree has
  // been reported by the time the read gives up, and the file is not used.
  if (!WithCatchPoint([&] {
        if (!hbGet(h, kp::Setting(kp::kVersion), 255, v, &kind) || kind != kKindValue) v = "?";
      })) {
    CloseAbandoned(h);
    FileStatus = kStatusNotDatabase;
    return false;
  }
  if (v.size() > 10) v.resize(10);
  char c = v[0];
  if (c != '0' && c != '1' && c != '2' && c != 'X') {
    FileStatus = kStatusConvertible;
    return false;
  }
  return true;
}

}  // namespace

bool dbOpen(Handle h, std::string_view fileName) {
  StorageCall call(Site(4));
  return hbOpen(fileName, h) && CheckOpenedVersion(h);
}

bool dbOpenForReading(Handle h, std::string_view fileName) {
  StorageCall call(Site(4));
  return hbOpenForReading(fileName, h) && CheckOpenedVersion(h);
}
