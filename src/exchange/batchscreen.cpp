// The Export screen's writers driven from the command line.
#include "exchange/batchscreen.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "exchange/exportcrv.h"
#include "exchange/exportfields.h"
#include "exchange/exportwrite.h"
#include "platform/device.h"
#include "platform/files.h"
#include "rules/uselinks.h"
#include "storage/dbmisc.h"

namespace {

// Drives the Export screen's writers over records that are already selected. ScreenExporter stores
// the field list in the database and reads it back, then sends a database export to ToDatabase and
// the other formats to ToFile, where a BlockSink gathers the pieces into blocks. Both walk the
// records with First and Next and report progress at every 256th record and again on success. The
// stored list is removed before Export returns, whether or not the run succeeded.
constexpr size_t kBuffer = 1 << 16;

// The pieces of a foreign format gathered and written in large blocks; the
// first failed write stops the writers (Cancelled) and is remembered.
class BlockSink : public ExportSink {
 public:
  // Keeps a reference to the file, which must outlive the sink.
  BlockSink(PlatformFile& file, bool utf8) : file_(file), utf8_(utf8) {}
  void Write(std::string_view piece) override {
    if (failed_) return;
    if (utf8_) buf_ += ExportUtf8(piece);
    else buf_.append(piece);
    // Tested after the piece is added, so a block can exceed kBuffer by part of the last piece.
    if (buf_.size() >= kBuffer) Flush();
  }
  bool Cancelled() const override { return failed_; }
  // Nothing flushes on destruction, so the owner must call this after the last piece. The buffer
  // is emptied even after a failure.
  void Flush() {
    if (!failed_ && !buf_.empty() && !FileWrite(file_, buf_)) failed_ = true;
    buf_.clear();
  }
  bool Failed() const { return failed_; }

 private:
  PlatformFile& file_;
  bool utf8_;
  std::string buf_;
  bool failed_ = false;
};

std::string HostReason(const PlatformFile& f) {
  if (f.error != 0) return std::strerror(f.error);
  return "cannot be written";
}

class ScreenExporter : public ScreenFormatExport {
 public:
  explicit ScreenExporter(ExchangeFormat f) : format_(f) {}

  bool Export(Handle db, std::string_view layoutId, BatchRecords& records, const std::string& path,
              BatchProgress* progress, std::string& why) override {
    SoftDeviceScope soft;
    // The screen's field list, kept in the scratch group of the working
    // copy while the run lasts.
    StoreExportFields(db, BuildExportFields(LayoutRef{db, std::string(layoutId)}));
    std::vector<ExportField> fields = ReadExportFields(db);
    bool ok = format_ == ExchangeFormat::kCorvella
                  ? ToDatabase(db, layoutId, records, path, fields, progress, why)
                  : ToFile(db, records, path, fields, progress, why);
    RemoveExportScratch(db);
    return ok;
  }

 private:
  bool ToFile(Handle db, BatchRecords& records, const std::string& path,
              const std::vector<ExportField>& fields, BatchProgress* progress, std::string& why) {
    PlatformFile file;
    if (!FileCreate(file, path)) {
      why = HostReason(file);
      return false;
    }
    // UTF-8 needs both the variable set to exactly 1 and a text format; otherwise the bytes go out
    // as the writers made them.
    bool utf8 = GetEnvironment("CORVELLA_EXPORT_UTF8") == "1" && IsTextFormat(format_);
    BlockSink sink(file, utf8);
    ExportHeaderInfo info;
    Today(info.year, info.month, info.day);
    // Caps only the count given to the header. With 70000 records it is 65535 for all formats but
    // kDbase3, while the loop still writes every record.
    uint32_t cap = format_ == ExchangeFormat::kDbase3 ? 2147483647u : 65535u;
    info.records = std::min(records.Count(), cap);
    WriteExportHeader(format_, fields, info, sink);
    std::string id;
    bool have = records.First(id);
    uint64_t done = 0;
    std::vector<std::vector<std::string>> values;
    RecordMembers members;
    // As on the screen: no records, the header alone and no trailer.
    while (have && !sink.Failed()) {
      ClearMatchCache();
      values.clear();
      members.Read(db, id);
      for (const ExportField& f : fields) values.push_back(ExportValue(db, id, f, &members));
      WriteExportRecord(format_, fields, values, sink);
      ++done;
      // True when the low eight bits are zero: at 256, 512 and so on.
      if (progress && (done & 255) == 0) progress->Step(done, records.Count());
      have = records.Next(id);
    }
    if (done > 0) WriteExportTrailer(format_, sink);
    sink.Flush();
    // Closed before the result is judged, so that the file is released on failure too and a failed
    // close also fails the export.
    bool closed = FileClose(file);
    if (sink.Failed() || !closed) {
      why = HostReason(file);
      return false;
    }
    if (progress) progress->Step(records.Count(), records.Count());
    return true;
  }

  bool ToDatabase(Handle db, std::string_view layoutId, BatchRecords& records,
                  const std::string& path, const std::vector<ExportField>& fields,
                  BatchProgress* progress, std::string& why) {
    CrvExport crv;
    if (!crv.Create(path)) {
      why = "cannot be created";
      return false;
    }
    crv.CopyDefinitions(db, layoutId);
    std::string id;
    uint32_t n = 0;
    for (bool more = records.First(id); more; more = records.Next(id)) {
      ClearMatchCache();
      // n is raised first, so the records are numbered from 1.
      crv.AddRecord(db, id, fields, ++n);
      if (progress && (n & 255) == 0) progress->Step(n, records.Count());
    }
    // The export counts as done only once Close succeeds, however many records were added.
    if (!crv.Close()) {
      why = "what was written could not be saved";
      return false;
    }
    if (progress) progress->Step(n, records.Count());
    return true;
  }

  ExchangeFormat format_;
};

}  // namespace

ScreenFormatExport& ScreenExporterFor(ExchangeFormat f) {
  // Built on the first call and kept from then on. The entries must stand in the order of the
  // ExchangeFormat values, since the value is the index.
  static ScreenExporter exporters[kExchangeFormats] = {
      ScreenExporter(ExchangeFormat::kCorvella), ScreenExporter(ExchangeFormat::kAscii),
      ScreenExporter(ExchangeFormat::kDbase2),   ScreenExporter(ExchangeFormat::kDif),
      ScreenExporter(ExchangeFormat::kMerge),    ScreenExporter(ExchangeFormat::kDbase3),
      ScreenExporter(ExchangeFormat::kTabwright)};
  return exporters[static_cast<size_t>(f)];
}
