// Export to a new database file of this system.
#include "exchange/exportcrv.h"

#include "dictionary/fields.h"
#include "records/navrecs.h"
#include "platform/catchpoint.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// The copied groups besides the settings, field table and layouts: links,
// sort order, dependency lists, macros, the preset record.
constexpr uint8_t kCopiedGroups[] = {kp::kLinks, kp::kSortOrder, kp::kDependencies, kp::kMacros,
                                     kp::kPreset};

// Nested groups are opened by their paths from db, so that the walk of
// each level keeps its own handle and place.
void CopyMembers(Handle db, const std::string& from, Handle target, const std::string& to) {
  GroupHandle g;
  fpOpenGroup(db, from, g.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(g, 64, key, 255, value, &kind)) {
    const std::string path = to + key;
    if (kind == kKindGroup) {
      hbPutEmpty(target, Afresh(path));
      CopyMembers(db, from + key, target, path);
    } else if (kind == kKindBareKey) {
      hbPutEmpty(target, path);
    } else {
      hbPut(target, path, value);
    }
  }
}

}  // namespace

void CopyTree(Handle db, const std::string& from, Handle target, const std::string& to) {
  std::string value;
  uint8_t kind = 0;
  if (!hbGet(db, from, 255, value, &kind)) return;
  if (kind != kKindGroup) {
    if (kind == kKindBareKey) hbPutEmpty(target, to);
    else hbPut(target, to, value);
    return;
  }
  hbPutEmpty(target, Afresh(to));
  CopyMembers(db, from, target, to);
}

CrvExport::~CrvExport() {
  // Left without Close (an abort unwinding): the file is closed as it
  // stands; what was not committed is rolled back by its journal.
  if (h_ == 0) return;
  Handle h = h_;
  h_ = 0;
  WithCatchPoint([&] { hbClose(h); });
  fpFreeId(h);
}

bool CrvExport::Create(std::string_view fileName) {
  Handle h = 0;
  fpAllocId(h);
  if (!dbCreate(h, fileName)) {
    fpFreeId(h);
    return false;
  }
  h_ = h;
  hbPut(h_, kp::Setting(kp::kCreatedHere), "0");
  hbPut(h_, kp::Setting(kp::kVersion), "X.XX");
  hbDelete(h_, kp::Layout(kp::Comp(1)));
  return true;
}

void CrvExport::CopyDefinitions(Handle db, std::string_view outputLayout) {
  CopyTree(db, kp::Top(kp::kSettings), h_, kp::Top(kp::kSettings));
  // What the settings say of the open file's records and typing has no
  // meaning for the new file: it starts without records.
  StoreRecordCount(h_, 0);
  for (uint8_t k : {kp::kUnposted, kp::kOldValues, kp::kChangedFields})
    if (hbExists(h_, kp::Setting(k))) hbDelete(h_, kp::Setting(k));
  hbPut(h_, kp::Setting(kp::kCurrentLayout), outputLayout);
  hbPut(h_, kp::Setting(kp::kOutputLayout), outputLayout);
  CopyTree(db, kp::Top(kp::kDictionary), h_, kp::Top(kp::kDictionary));
  CopyTree(db, kp::Top(kp::kLayouts), h_, kp::Top(kp::kLayouts));
  const std::string destination = kp::LayoutSetting(outputLayout, 10);
  if (hbExists(h_, destination)) hbDelete(h_, destination);
  for (uint8_t g : kCopiedGroups)
    if (hbExists(db, kp::Top(g))) CopyTree(db, kp::Top(g), h_, kp::Top(g));
  // The lookups' scratch belongs to the open file's session.
  if (hbExists(h_, kp::LinkScratch())) hbDelete(h_, kp::LinkScratch());
  if (!hbIsGroup(h_, kp::Top(kp::kIndexes))) hbPutEmpty(h_, Afresh(kp::Top(kp::kIndexes)));
  for (const FieldInfo& f : ListFields(h_))
    if (StoresValues(f.type)) hbPutEmpty(h_, Afresh(kp::FieldIndex(f.id)));
  hbCommit();
}

void CrvExport::AddRecord(Handle db, std::string_view recordId,
                          const std::vector<ExportField>& fields, uint32_t exported) {
  std::string rid;
  dbNextId(h_, 10, rid);
  hbPutEmpty(h_, Afresh(kp::Record(rid)));
  for (const ExportField& f : fields) {
    if (!f.link.empty()) continue;
    const std::string from = kp::Record(recordId) + f.field;
    if (hbExists(db, from)) CopyTree(db, from, h_, kp::Record(rid) + f.field);
  }
  StoreRecordCount(h_, exported);
  IndexRecord(h_, rid);
  if (exported % kRecordsPerCommit == 0) hbCommit();
}

bool CrvExport::Close() {
  if (h_ == 0) return true;
  Handle h = h_;
  h_ = 0;
  bool ok = WithCatchPoint([&] { hbCommit(); });
  hbClose(h);
  fpFreeId(h);
  return ok && !hbChangesLost();
}
