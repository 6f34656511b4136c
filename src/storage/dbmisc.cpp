// Database creation, opening checks and object IDs.
#include "storage/dbmisc.h"

#include "shell/corvella.h"
#include "storage/callframe.h"
#include "storage/fpids.h"

namespace {

std::string P1(uint8_t a) { return std::string{'\x01', static_cast<char>(a)}; }

}  // namespace

void dbIncrementId(int max, std::string& id) {
  if (id.empty() || static_cast<uint8_t>(id[0]) == 0) id = std::string{'\x01', '\x00'};
  int c = static_cast<uint8_t>(id[0]);
  // Add 1 to the bytes read as an unsigned big-endian number.
  for (int i = c; i >= 1; --i) {
    uint8_t& b = reinterpret_cast<uint8_t&>(id[i]);
    if (++b != 0) break;
  }
  static const uint8_t kMark[9] = {0, 0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  if (c + 1 <= 8 && static_cast<uint8_t>(id[1]) == kMark[c + 1]) {
    if (c + 2 > max) RaiseInternalError({storage_module::kDbmisc, 1});
    id.insert(id.begin() + 2, static_cast<char>(kMark[c + 1] - kMark[c]));
    id[0] = static_cast<char>(c + 1);
  }
}

void dbNextId(Handle h, int max, std::string& id) {
  std::string v;
  if (!hbGet(h, P1(0), 255, v)) v.clear();
  // A value that is not one component is taken as plain text.
  if (!v.empty() && static_cast<uint8_t>(v[0]) != v.size() - 1)
    v = std::string(1, static_cast<char>(v.size())) + v;
  if (v.size() > 64) RaiseInternalError({storage_module::kDbmisc, 2});
  dbIncrementId(max, v);
  hbPut(h, P1(0), v);
  id = v;
}

bool dbCreate(Handle h, std::string_view fileName) {
  if (!hbCreate(fileName, h)) return false;
  // Layouts: the counter and the first layout's empty group.
  hbPutEmpty(h, P1(4) + '\0');
  Handle layouts;
  fpOpenGroup(h, P1(4), layouts);
  std::string layoutId;
  dbNextId(layouts, 10, layoutId);
  hbPutEmpty(layouts, P1(5) + layoutId + P1(5) + '\0');
  fpClose(layouts);
  hbPut(h, P1(2) + P1(1), layoutId);
  hbPut(h, P1(2) + P1(2), layoutId);
  hbPut(h, P1(2) + P1(6), "0");
  hbPut(h, P1(2) + P1(9), kVersionText);
  hbPut(h, P1(2) + P1(5), kVersionText);
  hbPutEmpty(h, P1(1) + '\0');
  hbPutEmpty(h, P1(5) + '\0');
  hbPutEmpty(h, P1(3) + P1(5) + '\0');
  hbPutEmpty(h, P1(6) + P1(5) + '\0');
  return true;
}

bool dbOpen(Handle h, std::string_view fileName) {
  if (!hbOpen(fileName, h)) return false;
  std::string v;
  if (!hbGet(h, P1(2) + P1(5), 255, v) || v.empty()) v = "?";
  if (v.size() > 10) v.resize(10);
  char c = v[0];
  if (c != '0' && c != '1' && c != '2' && c != 'X') {
    FileStatus = 7;
    return false;
  }
  return true;
}
