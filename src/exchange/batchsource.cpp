// The working copy of a command-line run, the fields of a layout and stored
// values.
#include "exchange/batchsource.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "dictionary/cursor.h"
#include "dictionary/fields.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "platform/catchpoint.h"
#include "platform/files.h"
#include "platform/syncfile.h"
#include "rules/lookfile.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/hbcheck.h"
#include "storage/fpids.h"
#include "storage/hcache.h"
#include "storage/keypath.h"
#include "storage/reccheck.h"

namespace {

// Reads a whole file that is open; false on a read error.
bool ReadAll(PlatformFile& f, std::string& bytes) {
  bytes.clear();
  if (int64_t len = FileLength(f); len > 0) bytes.reserve(size_t(len));
  uint8_t buf[1 << 16];
  uint64_t off = 0;
  for (;;) {
    size_t got = 0;
    if (!FileReadAt(f, off, buf, sizeof buf, got)) return false;
    if (got == 0) return true;
    bytes.append(reinterpret_cast<const char*>(buf), got);
    off += got;
  }
}

// Writes bytes to a new file at path; false with the host's reason.
bool WriteNew(const std::string& path, const std::string& bytes, std::string& why) {
  PlatformFile f;
  if (!FileOpenPlain(f, path, true)) {
    why = std::strerror(errno);
    return false;
  }
  bool ok = FileWriteAt(f, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!ok) why = std::strerror(f.error != 0 ? f.error : EIO);
  FileClose(f);
  return ok;
}

// The absolute directory of the file at path.
std::string DirectoryOfFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(HostPath(path), ec);
  if (ec) return {};
  std::string dir = full.lexically_normal().parent_path().string();
  return dir;
}

}  // namespace

// Whether an image that does not open is a damaged file of this system
// rather than another kind of file: the signature of block 2 is there, or
// block 1 has the header of an index block.
bool LooksLikeDatabase(const std::string& image) {
  if (image.size() < 2 * kBlockSize) return false;
  const uint8_t* b1 = reinterpret_cast<const uint8_t*>(image.data());
  const uint8_t* b2 = b1 + kBlockSize;
  if (std::memcmp(b2 + 12, "HBAM", 4) == 0) return true;
  uint16_t used = BlockWord(b1, kOffUsedLen);
  return BlockWord(b1, kOffLevel) != 0 && BlockWord(b1, kOffFirstPos) == 1 && used > 1 &&
         used <= kAreaLen;
}

std::string BatchOpenFailure(uint8_t status) {
  switch (status) {
    case kStatusNotDatabase: return "not a database file";
    case kStatusInUse: return "is open in another program";
    case kStatusUnreadable: return "made by an old version that cannot be read";
    case kStatusConvertible: return "made by an old version; open it in the program once to convert it";
    case kStatusJournalDamaged: return "the journal beside it is damaged";
    case kStatusJournalForeign: return "the journal beside it belongs to another file";
    case kStatusNotRestored: return "its journal could not be rolled back";
    default: return "cannot be opened (status " + std::to_string(status) + ")";
  }
}

BatchSource::~BatchSource() { Remove(); }

void BatchSource::Remove() {
  // The sorted cursor's handles go before the file they view.
  CursorResetAll();
  if (open_ && hbInUse(kDbHandle)) hbClose(kDbHandle);
  open_ = false;
  if (lock_.IsOpen()) FileClose(lock_);
  if (!copy_.empty()) {
    SetLookupBaseDirectory({});
    RemoveFile(copy_);
    RemoveFile(copy_ + "-journal");
    copy_.clear();
  }
  if (!dir_.empty()) {
    ::rmdir(dir_.c_str());
    dir_.clear();
  }
}

// Opens file (the user's, for reading, or the copy) as kDbHandle, then
// checks image, its bytes. The open tells a file of another kind or version;
// the check then names the first problem of a damaged one.
bool BatchSource::OpenChecked(const std::string& file, const std::string& image, bool reading,
                              std::string& why) {
  bool opened = false;
  WithCatchPoint([&] { opened = reading ? dbOpenForReading(kDbHandle, file) : dbOpen(kDbHandle, file); });
  if (!opened) {
    uint8_t status = FileStatus;
    if (hbInUse(kDbHandle)) hbClose(kDbHandle);
    why = BatchOpenFailure(status);
    if (status == kStatusNotDatabase && LooksLikeDatabase(image)) {
      std::vector<std::string> problems = CheckDatabaseImage(image);
      if (!problems.empty()) why = "damaged: " + problems.front();
    }
    return false;
  }
  open_ = true;
  std::vector<std::string> problems = CheckDatabaseImage(image);
  if (!problems.empty()) {
    why = "damaged: " + problems.front();
    return false;
  }
  std::string count;
  if (hbGet(kDbHandle, kp::Setting(kp::kRecordCount), 255, count) && count.size() >= 4)
    for (int i = 3; i >= 0; --i) recordCount_ = (recordCount_ << 8) | static_cast<uint8_t>(count[i]);
  return true;
}

bool BatchSource::Open(const std::string& path, std::string& why, Use use) {
  path_ = path;
  bool regular = false;
  if (!PathExists(path, &regular)) {
    why = "no such file";
    return false;
  }
  if (!regular) {
    why = "not a regular file";
    return false;
  }
  std::string image, journal;
  bool hasJournal = false;
  {
    PlatformFile& f = lock_;
    if (!FileOpen(f, path, false)) {
      why = "cannot be read";
      return false;
    }
    if (!FileLockShared(f)) {
      FileClose(f);
      why = "is open in another program that is writing it";
      return false;
    }
    bool ok = ReadAll(f, image);
    // A journal left behind is read under the same lock: the copy rolls
    // back from it, the file itself stays as it is.
    std::string jpath = path + "-journal";
    bool jregular = false;
    if (ok && PathExists(jpath, &jregular) && jregular) {
      PlatformFile j;
      if (FileOpen(j, jpath, false)) {
        ok = ReadAll(j, journal);
        hasJournal = true;
        FileClose(j);
      }
    }
    if (!ok) {
      why = "cannot be read";
      return false;
    }
  }
  if (image.empty()) {
    why = "not a database file (it is empty)";
    return false;
  }
  // Read in place: the lock taken above keeps writers out from the bytes
  // checked until the engine holds its own.
  if (use == Use::kRead && !hasJournal) return OpenChecked(path, image, true, why);

  // Done with the user's file: the run goes on with the copy only.
  FileClose(lock_);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvella-batch-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    why = std::string("no room for a working copy: ") + std::strerror(errno);
    return false;
  }
  dir_ = buf.data();
  copy_ = dir_ + "/work.db";
  std::string err;
  if (!WriteNew(copy_, image, err) || (hasJournal && !WriteNew(copy_ + "-journal", journal, err))) {
    why = "no room for a working copy: " + err;
    return false;
  }
  // Lookup files are looked for beside the user's file, not beside the copy.
  SetLookupBaseDirectory(DirectoryOfFile(path));
  // A journal left behind rolls the copy back; the copy is then what is
  // checked.
  if (hasJournal) {
    if (!RollBackFirst(copy_, why)) return false;
    PlatformFile f;
    if (!FileOpen(f, copy_, false) || !ReadAll(f, image)) {
      FileClose(f);
      why = "cannot be read";
      return false;
    }
    FileClose(f);
  }
  return OpenChecked(copy_, image, false, why);
}

std::vector<BatchField> LayoutFields(Handle db, std::string_view layoutId) {
  std::vector<BatchField> out;
  std::set<std::string> seen;
  std::vector<LayoutItem> items;
  ForEachItem(LayoutRef{db, std::string(layoutId)}, [&](const LayoutItem& it) {
    items.push_back(it);
    return true;
  });
  for (const LayoutItem& it : items) {
    if (!it.IsField() || it.IsLinked() || it.lineIndex != 1) continue;
    std::string id = it.FieldId();
    if (id.empty() || seen.count(id)) continue;
    FieldInfo info;
    if (!ReadField(db, id, info) || !info.Complete() || !StoresValues(info.type) ||
        info.type == Code(FieldType::CalcSummary))
      continue;
    seen.insert(id);
    out.push_back(BatchField{id, info.name, info.type});
  }
  return out;
}

bool LayoutByNumber(Handle db, int n, std::string& id) {
  if (n < 1 || !FirstLayout(db, id)) return false;
  for (int i = 1; i < n; ++i) {
    std::string next;
    if (!NextLayout(db, id, next)) return false;
    id = next;
  }
  return true;
}

std::string StoredValue(Handle db, std::string_view recordId, std::string_view fieldId) {
  std::string path = kp::Record(recordId) + std::string(fieldId);
  std::string value;
  uint8_t kind = kKindValue;
  if (!hbGet(db, path, 255, value, &kind)) return {};
  if (kind == kKindValue) return value;
  if (kind != kKindGroup) return {};
  GroupHandle lines;
  fpOpenGroup(db, path, lines.id());
  std::string text, key, line;
  uint8_t k = kKindValue;
  while (hbNext(lines, 255, key, 255, line, &k))
    if (k == kKindValue) text += line;
  return text;
}

void StoredValues(Handle db, std::string_view recordId, const std::vector<BatchField>& fields,
                  std::vector<std::string>& values) {
  values.assign(fields.size(), std::string());
  std::string path = kp::Record(recordId), v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, path, 255, v, &kind) || kind != kKindGroup) return;
  GroupHandle record;
  fpOpenGroup(db, path, record.id());
  std::string key, value;
  while (hbNext(record, 255, key, 255, value, &kind)) {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].id == key) {
        if (kind == kKindValue || kind == kKindGroup) values[i] = ValueText(record, value, kind);
        break;
      }
  }
}

void ForEachRecordValues(Handle db, const std::vector<BatchField>& fields,
                         const RecordValuesVisit& visit) {
  std::string keys;
  for (const BatchField& f : fields) keys += f.id;
  std::vector<std::string_view> values(fields.size());
  std::vector<std::string> lines(fields.size());  // texts of several lines, joined
  hbScanMembers(db, kp::Top(kp::kRecords), keys, [&](const MemberScan& m) {
    for (size_t i = 0; i < fields.size(); ++i) {
      values[i] = {};
      if (i >= m.parts.size() || !m.parts[i].found) continue;
      const MemberScan::Inner& part = m.parts[i];
      // A text of several lines is a group of lines, read apart.
      if (part.kind == kKindGroup) {
        lines[i] = StoredValue(db, m.key, fields[i].id);
        values[i] = lines[i];
      } else if (part.kind == kKindValue) {
        values[i] = part.value;
      }
    }
    return visit(m.key, values);
  });
}
