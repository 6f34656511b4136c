// One export run.
#include "exchange/exportjob.h"

#include <sys/stat.h>

#include <memory>

#include "dictionary/cursor.h"
#include "dictionary/sortorder.h"
#include "dictionary/summary.h"
#include "exchange/exportcrv.h"
#include "exchange/exportfields.h"
#include "exchange/exportwrite.h"
#include "platform/catchpoint.h"
#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/files.h"
#include "records/navrecs.h"
#include "rules/uselinks.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

const char* const kExportUnsuccessful =
    "Exporting to this Destination was unsuccessful.  Press Esc to cancel.";
const char* const kExportPathNotFound =
    "This path could not be found.  First change the Destination, then try again.";

using namespace scr;

namespace {

constexpr int kCursorSlot = 1;  // slot 0 pages the record screens, 2 is scratch
constexpr size_t kBuffer = 255;
constexpr const char* kNowExporting = "Now Exporting.  To cancel exporting, press Esc.";
constexpr const char* kReplace =
    "The file already exists. To replace it, press ◄──┘. To cancel, press Esc.";

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The destination of a foreign format: pieces gathered in a buffer of at
// most 255 bytes, written when it would overflow. Before each write a
// waiting key is read: Esc cancels, any other key chimes.
class FileSink : public ExportSink {
 public:
  FileSink(PlatformFile& file, bool utf8) : file_(file), utf8_(utf8) {}
  void Write(std::string_view piece) override {
    if (cancelled_) return;
    std::string converted;
    if (utf8_) {
      converted = ExportUtf8(piece);
      piece = converted;
    }
    while (!piece.empty() && !cancelled_) {
      if (buf_.size() + piece.size() > kBuffer) Flush();
      size_t n = std::min(piece.size(), kBuffer - buf_.size());
      buf_.append(piece.substr(0, n));
      piece.remove_prefix(n);
    }
  }
  bool Cancelled() const override { return cancelled_; }
  // Reads a waiting key (between records too).
  void PollKeys() {
    while (!cancelled_ && KeyWaiting()) {
      if (!pending_.empty()) {
        ShowNote(pending_);
        pending_.clear();
      }
      if (ReadKey() == key::Esc) cancelled_ = true;
      else Chime();
    }
  }
  void Flush() {
    PollKeys();
    if (cancelled_ || buf_.empty()) {
      buf_.clear();
      return;
    }
    if (!FileWrite(file_, buf_)) Fail();
    buf_.clear();
  }
  // Writes what is left in the buffer: whole records when the run was
  // stopped between them.
  void Finish() {
    if (!failed_ && !buf_.empty() && !FileWrite(file_, buf_)) Fail();
    buf_.clear();
  }
  void Fail() {
    cancelled_ = true;
    failed_ = true;
    pending_ = kExportUnsuccessful;
  }
  void Cancel() { cancelled_ = true; }
  bool Failed() const { return failed_; }

 private:
  PlatformFile& file_;
  bool utf8_;
  std::string buf_;
  bool cancelled_ = false;
  bool failed_ = false;
  std::string pending_;
};

bool AllRecords(const ReportSet& set) {
  return set.recordSet.empty() || set.recordSet == kp::Top(kp::kRecords);
}

uint32_t CountSet(Handle db, const std::string& path) {
  RecordWalk walk = WalkRecordSet(db, path);
  uint32_t n = 0;
  std::string id;
  while (walk(id)) ++n;
  return n;
}

// Whether the name is a file one of the open databases is kept in (the open
// file, its lookup files): writing there would destroy it.
bool IsOpenDatabase(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  for (Handle h = 1; h < kHandleSlots; ++h) {
    uint64_t dev = 0, ino = 0;
    if (hbInUse(h) && hbFileIdentity(h, dev, ino) && dev == st.st_dev && ino == st.st_ino)
      return true;
  }
  return false;
}

// Whether the directory part of the name exists (the name itself need not).
bool DirectoryExists(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Today's date (CORVELLA_CLOCK when set).
ExportHeaderInfo HeaderInfo(ExchangeFormat format, const ReportSet& set) {
  ExportHeaderInfo info;
  Today(info.year, info.month, info.day);
  if (AllRecords(set)) {
    uint32_t n = ReadRecordCount(set.db);
    uint32_t cap = format == ExchangeFormat::kDbase3 ? 2147483647u : 65535u;
    info.records = std::min(n, cap);
  } else {
    info.records = CountSet(set.db, set.recordSet);
  }
  return info;
}

// Records taken ahead of the export, whose values are read in batches.
constexpr size_t kReadAhead = 32768;
constexpr size_t kBatchBytes = 4u << 20;

// The records of the set in the current order.
class RecordOrder {
 public:
  // With a batch, the values of the records after the first are read into
  // it ahead of the export.
  RecordOrder(const ReportSet& set, ValueBatch* batch)
      : set_(set),
        ahead_([this](std::string& id, int& brk) { return Step(id, brk); }, batch, kReadAhead) {}
  ~RecordOrder() {
    if (set_.sorted) CursorClose(kCursorSlot);
  }
  RecordOrder(const RecordOrder&) = delete;
  RecordOrder& operator=(const RecordOrder&) = delete;

  // The first record, or the record at resumeAt when it is in the set.
  bool First(const std::string& resumeAt, bool resume, std::string& id) {
    if (resume && resumeAt.empty()) return false;
    if (set_.sorted) {
      if (ReadRecordCount(set_.db) == 0) return false;
      if (!resume) return CursorFirst(set_.db, kCursorSlot, id);
      if (!CursorSeek(set_.db, kCursorSlot, RecordSortKeys(set_.db, resumeAt), resumeAt)) return false;
      id = resumeAt;
      return true;
    }
    walk_ = WalkRecordSet(set_.db, AllRecords(set_) ? kp::Top(kp::kRecords) : set_.recordSet);
    for (;;) {
      if (!walk_(id)) return false;
      if (!resume || id == resumeAt) return true;
    }
  }
  bool Next(std::string& id) {
    int brk = 0;
    return ahead_.Next(id, brk);
  }

 private:
  bool Step(std::string& id, int& brk) {
    if (set_.sorted) return CursorNext(kCursorSlot, 0, brk, id);
    return walk_ && walk_(id);
  }

  const ReportSet& set_;
  RecordWalk walk_;
  RecordsAhead ahead_;
};

void StatusCount(uint32_t n) {
  std::string s = std::to_string(n);
  s.resize(10, ' ');
  WriteText(0x07, 0, 21, s);
}

class Run {
 public:
  Run(bool resume, const LayoutRef& lay, const ReportSet& set, ReportHost& host)
      : resume_(resume), lay_(lay), set_(set), host_(host) {}

  ExportOutcome Go() {
    ExportSettings s = ReadExportSettings(lay_.db, lay_.id, true);
    format_ = s.format;
    hbFlushAll();
    SoftDeviceScope soft;
    if (!Open(Trim(s.destination))) return outcome_;
    WriteText(0x07, 0, 0, "Now exporting record 0     ");
    ShowMessage(kNowExporting);
    bool utf8 = GetEnvironment("CORVELLA_EXPORT_UTF8") == "1" && IsTextFormat(format_);
    FileSink sink(file_, utf8);
    // A storage failure of either file stops the run as a failed write
    // would: the destination is closed and the scratch group removed.
    bool finished = WithCatchPoint([&] { WriteAll(sink); });
    if (!finished) sink.Fail();
    bool cancelled = sink.Cancelled();
    if (!crv_) {
      sink.Finish();
      // A write that fails only now (the last piece) still fails the run.
      if (sink.Failed()) cancelled = true;
      if (!FileClose(file_) && !sink.Failed()) sink.Fail();
    } else if (!crv_->Close()) {
      sink.Fail();
    }
    WriteText(0x07, 0, 0, std::string(31, ' '));
    RemoveExportScratch(lay_.db);
    hbFlushAll();
    if (sink.Failed()) outcome_.note = kExportUnsuccessful;
    outcome_.completed = !cancelled && !sink.Failed();
    ShowMessage("");
    return outcome_;
  }

 private:
  void WriteAll(FileSink& sink) {
    StoreExportFields(lay_.db, BuildExportFields(lay_));
    fields_ = ReadExportFields(lay_.db);
    if (crv_) crv_->CopyDefinitions(lay_.db, lay_.id);
    else WriteExportHeader(format_, fields_, HeaderInfo(format_, set_), sink);
    if (sink.Cancelled()) return;
    const std::string keys = FieldKeys(fields_);
    std::unique_ptr<ValueBatch> batch;
    if (!crv_ && !keys.empty())
      batch = std::make_unique<ValueBatch>(lay_.db, kp::Top(kp::kRecords), SplitKeys(keys), kBatchBytes);
    RecordOrder order(set_, batch.get());
    std::string id;
    uint32_t n = 0;
    bool have = order.First(host_.CurrentRecord(), resume_, id);
    if (!have) return;  // the header alone, no trailer
    std::vector<std::vector<std::string>> values;
    RecordMembers members;
    while (have) {
      StatusCount(++n);
      host_.SetCurrentRecord(id);
      ClearMatchCache();
      if (crv_) {
        crv_->AddRecord(lay_.db, id, fields_, n);
      } else {
        if (!batch || !members.ReadFrom(*batch, id, keys))
          members.ReadFields(lay_.db, id, keys);
        values.resize(fields_.size());
        for (size_t i = 0; i < fields_.size(); ++i) values[i] = ExportValue(lay_.db, id, fields_[i], &members);
        WriteExportRecord(format_, fields_, values, sink);
      }
      sink.PollKeys();
      if (sink.Cancelled()) return;
      have = order.Next(id);
    }
    WriteExportTrailer(format_, sink);
  }

  bool Open(const std::string& name) {
    std::string host = HostPath(name);
    if (name.empty() || !IsValidFileName(name) || !DeviceName(name).empty() || !DirectoryExists(host)) {
      outcome_.note = kExportPathNotFound;
      return false;
    }
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) {
      // Only a plain file is replaced: a directory, a pipe or a device, and
      // a database this program has open, are refused.
      if (!S_ISREG(st.st_mode) || IsOpenDatabase(host)) {
        outcome_.note = kExportUnsuccessful;
        return false;
      }
      if (KeySource* src = GetKeySource()) src->Flush();
      Chime();
      Chime();
      bool replace = AskContinue(cp437::FromUtf8(kReplace));
      ShowMessage("");
      if (!replace) return false;
    }
    if (format_ == ExchangeFormat::kCorvella) {
      crv_ = std::make_unique<CrvExport>();
      if (!crv_->Create(name)) {
        crv_.reset();
        outcome_.note = kExportUnsuccessful;
        return false;
      }
      return true;
    }
    if (!FileCreate(file_, name)) {
      outcome_.note = kExportUnsuccessful;
      return false;
    }
    return true;
  }

  bool resume_;
  LayoutRef lay_;
  ReportSet set_;
  ReportHost& host_;
  ExchangeFormat format_ = ExchangeFormat::kCorvella;
  std::vector<ExportField> fields_;
  PlatformFile file_;
  std::unique_ptr<CrvExport> crv_;
  ExportOutcome outcome_;
};

std::string Byte(int v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

}  // namespace

ExportSettings ReadExportSettings(Handle db, std::string_view layoutId, bool createMissing) {
  ExportSettings s;
  const std::string group = kp::LayoutSettings(layoutId);
  if (createMissing && !hbIsGroup(db, group)) hbPutEmpty(db, Afresh(group));
  std::string v;
  uint8_t kind = 0;
  bool have = hbGet(db, kp::LayoutSetting(layoutId, kExportTypeKey), 255, v, &kind) && kind == kKindValue;
  if (have && v.size() == 1) {
    if (auto f = ExchangeFormatFromCode(static_cast<uint8_t>(v[0]))) s.format = *f;
  } else if (createMissing && !have) {
    hbPut(db, kp::LayoutSetting(layoutId, kExportTypeKey), Byte(0));
  }
  have = hbGet(db, kp::LayoutSetting(layoutId, kExportDestinationKey), 255, v, &kind) && kind == kKindValue;
  if (have) s.destination = v.substr(0, kMaxExportName);
  else if (createMissing) hbPut(db, kp::LayoutSetting(layoutId, kExportDestinationKey), "");
  return s;
}

void WriteExportType(Handle db, std::string_view layoutId, ExchangeFormat format) {
  const std::string group = kp::LayoutSettings(layoutId);
  if (!hbIsGroup(db, group)) hbPutEmpty(db, Afresh(group));
  hbPut(db, kp::LayoutSetting(layoutId, kExportTypeKey), Byte(static_cast<uint8_t>(format)));
}

void WriteExportDestination(Handle db, std::string_view layoutId, std::string_view name) {
  const std::string group = kp::LayoutSettings(layoutId);
  if (!hbIsGroup(db, group)) hbPutEmpty(db, Afresh(group));
  hbPut(db, kp::LayoutSetting(layoutId, kExportDestinationKey), name.substr(0, kMaxExportName));
}

ExportOutcome RunExport(bool resume, const LayoutRef& layout, const ReportSet& set,
                        ReportHost& host) {
  Run r(resume, layout, set, host);
  return r.Go();
}
