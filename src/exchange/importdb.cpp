/*
 * Reads another database file and hands its stored values, record by record, to an ImportWriter.
 * Open must succeed before Read is called, since Read works on the handle Open leaves in h_. Read
 * settles the layout, the field list and the whole record order before it delivers the first
 * record. Close gives the handle back, and the destructor does so when nobody else has.
 */
#include "exchange/importdb.h"

#include <sys/stat.h>

#include "dictionary/cursor.h"
#include "output/layoutset.h"
#include "platform/catchpoint.h"
#include "platform/files.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// The slot the source's sort order is walked with; the record screens use
// slot 0 and summaries the scratch slot.
constexpr int kSourceSlot = 1;

std::vector<std::string> SourceOrder(Handle h) {
  std::vector<std::string> ids;
  if (hbIsGroup(h, kp::SortTree())) {
    std::string id;
    int level = 0;
    bool more = CursorFirst(h, kSourceSlot, id);
    while (more) {
      ids.push_back(id);
      more = CursorNext(kSourceSlot, 0, level, id);
    }
    CursorClose(kSourceSlot);
    return ids;
  }
  std::string group = hbIsGroup(h, kp::Top(kp::kFoundSet)) ? kp::Top(kp::kFoundSet)
                                                            : kp::Top(kp::kRecords);
  if (!hbIsGroup(h, group)) return ids;
  GroupHandle g;
  fpOpenGroup(h, group, g.id());
  std::string key;
  // The group also holds the key kCounter, which is no record and would otherwise be imported as
  // one.
  while (hbNextKey(g, 64, key))
    if (key != kp::Comp(kp::kCounter)) ids.push_back(key);
  return ids;
}

}  // namespace

std::vector<std::string> ImportFieldIds(const LayoutRef& lay, int limit) {
  std::vector<std::string> ids;
  if (limit <= 0) return ids;
  ForEachItem(lay, [&](const LayoutItem& item) {
    if (!TakesImport(item) || item.FieldId().empty()) return true;
    ids.push_back(item.FieldId());
    return static_cast<int>(ids.size()) < limit;
  });
  return ids;
}

CorvellaImportSource::~CorvellaImportSource() {
  // The catch point takes an error raised while closing, which must not leave a destructor.
  if (h_ != 0) WithCatchPoint([&] { Close(); });
}

void CorvellaImportSource::Close() {
  if (h_ == 0) return;
  Handle h = h_;
  // Cleared before the work, so that a second call, such as the destructor's after an explicit
  // Close, returns at once.
  h_ = 0;
  CursorClose(kSourceSlot);
  if (hbInUse(h)) hbClose(h);
  fpFreeId(h);
}

bool CorvellaImportSource::Open(std::string_view name, uint8_t& status) {
  // Reading the file being written would walk groups the import changes:
  // the open database is refused as a source.
  uint64_t dev = 0, ino = 0;
  struct stat st;
  // Device and inode are compared instead of names, so a link or another spelling of the path is
  // recognised too. When stat fails, the open below decides.
  if (hbFileIdentity(kDbHandle, dev, ino) && ::stat(HostPath(name).c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino) {
    status = kStatusSourceIsOpenFile;
    return false;
  }
  Handle h = 0;
  fpAllocId(h);
  bool open = false;
  // Reset so that a code found after the failure comes from this open and not from an earlier
  // call.
  FileStatus = kStatusOk;
  if (!WithCatchPoint([&] { open = dbOpenForReading(h, name); })) open = false;
  hbTakeRestoredNote();
  if (!open) {
    status = FileStatus ? FileStatus : uint8_t{kStatusNotDatabase};
    if (hbInUse(h)) hbClose(h);
    fpFreeId(h);
    return false;
  }
  h_ = h;
  status = kStatusOk;
  return true;
}

bool CorvellaImportSource::Read(ImportWriter& out, int destinationFields, const ImportStop& stop) {
  std::string layout;
  if (!hbGet(h_, kp::Setting(kp::kCurrentLayout), kMaxLayoutId, layout) ||
      !LayoutExists(h_, layout)) {
    if (!FirstLayout(h_, layout)) layout.clear();
  }
  std::vector<std::string> fields;
  if (!layout.empty()) fields = ImportFieldIds(LayoutRef{h_, layout}, destinationFields);
  std::vector<std::string> order = SourceOrder(h_);
  for (const std::string& id : order) {
    // Asked between records only, so a stop never leaves one half delivered.
    if (stop && stop()) return false;
    out.StartRecord();
    for (const std::string& fid : fields) {
      // Called for a field without a value too: the writer counts these calls, and skipping one
      // would shift the later values to the wrong destination fields.
      out.StartField();
      std::string path = kp::Record(id) + fid, value;
      uint8_t kind = 0;
      if (hbGet(h_, path, 255, value, &kind)) {
        if (kind == kKindValue) {
          out.PutRaw("", value);
        } else if (kind == kKindGroup) {
          GroupHandle g;
          fpOpenGroup(h_, path, g.id());
          std::string key, line;
          uint8_t lineKind = 0;
          while (hbNext(g, 64, key, 255, line, &lineKind))
            if (lineKind == kKindValue) out.PutRaw(key, line);
        }
      }
      out.EndField();
    }
    out.EndRecord();
  }
  return true;
}

void RemoveXlate(Handle db) {
  if (hbExists(db, kp::Xlate())) hbDelete(db, kp::Xlate());
}
