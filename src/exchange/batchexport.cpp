// The export pipeline of the command line.
#include "exchange/batchexport.h"

#include <memory>

#include "exchange/batchcsv.h"
#include "exchange/batchjson.h"
#include "exchange/batchscreen.h"
#include "output/forms.h"
#include "output/layoutset.h"
#include "storage/keypath.h"

namespace {

struct NamedFormat {
  const char* name;
  BatchFormat format;
};

// The second part of a format counts only for kScreen; the csv and json rows fill it with a value
// RunBatchExport does not read.
const NamedFormat kFormats[] = {
    {"csv", {BatchFormat::kCsv, ExchangeFormat::kAscii}},
    {"json", {BatchFormat::kJson, ExchangeFormat::kAscii}},
    {"corvella", {BatchFormat::kScreen, ExchangeFormat::kCorvella}},
    {"ascii", {BatchFormat::kScreen, ExchangeFormat::kAscii}},
    {"dbase2", {BatchFormat::kScreen, ExchangeFormat::kDbase2}},
    {"dbase3", {BatchFormat::kScreen, ExchangeFormat::kDbase3}},
    {"dif", {BatchFormat::kScreen, ExchangeFormat::kDif}},
    {"merge", {BatchFormat::kScreen, ExchangeFormat::kMerge}},
    {"tabwright", {BatchFormat::kScreen, ExchangeFormat::kTabwright}},
};

// Output is handed to the file in pieces of about this size.
constexpr size_t kFlushBytes = 1 << 16;

// The layout OutputLayoutId would give, without storing the choice (a file
// read in place cannot be written): the stored output layout, else the
// current one, else the first; empty when the file has no layout.
std::string OutputLayoutRead(Handle db) {
  for (uint8_t setting : {kp::kOutputLayout, kp::kCurrentLayout}) {
    std::string id;
    uint8_t kind = kKindValue;
    // A setting that is not a plain value, or that names a layout no longer there, falls through
    // to the next choice.
    if (hbGet(db, kp::Setting(setting), 255, id, &kind) && kind == kKindValue &&
        LayoutExists(db, id))
      return id;
  }
  std::string first;
  return FirstLayout(db, first) ? first : std::string();
}

}  // namespace

std::optional<BatchFormat> BatchFormatNamed(std::string_view name) {
  for (const NamedFormat& f : kFormats)
    if (name == f.name) return f.format;
  return std::nullopt;
}

// The list is built on the first call, in table order, and the reference stays good for later
// calls.
const std::vector<std::string>& BatchFormatNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const NamedFormat& f : kFormats) v.push_back(f.name);
    return v;
  }();
  return names;
}

ScreenFormatExport* ScreenFormatExporter(ExchangeFormat f) { return &ScreenExporterFor(f); }

// Format, layout and selection are settled before any output, so kBadInput and kUnavailable return
// with nothing written to out. A screen format then goes wholly to its own exporter; csv and json
// are converted here, record by record, through buf.
BatchResult RunBatchExport(BatchSource& src, const BatchExportJob& job, AtomicOutput& out,
                           BatchProgress* progress, std::string& why) {
  Handle db = src.db();
  ScreenFormatExport* screen = nullptr;
  if (job.format.kind == BatchFormat::kScreen) {
    screen = ScreenFormatExporter(job.format.screen);
    if (screen == nullptr) {
      why = "format not available from the command line yet";
      return BatchResult::kUnavailable;
    }
  }
  std::string layout;
  if (job.layout == 0) {
    layout = src.OnCopy() ? OutputLayoutId(db) : OutputLayoutRead(db);
  } else if (!LayoutByNumber(db, job.layout, layout)) {
    why = "no layout " + std::to_string(job.layout) + " (the file has " +
          std::to_string(CountLayouts(db)) + ")";
    return BatchResult::kBadInput;
  }
  BatchRecords records;
  if (!records.Select(db, job.finds, job.sorts, why, src.RecordCount()))
    return BatchResult::kBadInput;
  if (screen != nullptr) {
    // The exporter writes by path and not through out, so out lets go of the file first.
    out.Release();
    return screen->Export(db, layout, records, out.TempPath(), progress, why)
               ? BatchResult::kDone
               : BatchResult::kWriteFailed;
  }
  std::vector<BatchField> fields = LayoutFields(db, layout);
  if (fields.empty()) {
    why = (job.layout == 0 ? std::string("the output layout") : "layout " + std::to_string(job.layout)) +
          " shows no field to export";
    return BatchResult::kBadInput;
  }
  std::unique_ptr<BatchWriter> writer;
  if (job.format.kind == BatchFormat::kJson) writer = std::make_unique<BatchJsonWriter>();
  else writer = std::make_unique<BatchCsvWriter>();
  std::vector<std::string> names;
  for (const BatchField& f : fields) names.push_back(TextToUtf8(f.name));
  std::string buf;
  writer->Begin(names, buf);
  // One slot per field, reused for each record; fields, stored and values go by the same index.
  std::vector<BatchValue> values(fields.size());
  uint64_t done = 0;
  bool failed = false;
  // One record's stored values converted and written; false once a write
  // failed.
  auto write = [&](const std::vector<std::string_view>& stored) {
    for (size_t i = 0; i < fields.size(); ++i) values[i] = ConvertValue(fields[i].type, stored[i]);
    writer->Record(values, buf);
    ++done;
    // Tested only after a whole record, so a piece ends at a record's end and may be larger than
    // kFlushBytes. The first piece also carries what Begin wrote.
    if (buf.size() >= kFlushBytes) {
      if (!out.Write(buf)) {
        failed = true;
        return false;
      }
      buf.clear();
    }
    // Reports at 256, 512, 768 and so on, not for each record.
    if (progress && (done & 255) == 0) progress->Step(done, records.Count());
    return true;
  };
  std::vector<std::string> stored(fields.size());
  if (records.AllInIdOrder()) {
    // Every record in ID order: one pass over the records group.
    ForEachRecordValues(db, fields, [&](std::string_view, const std::vector<std::string_view>& values) {
      // The pass gets write's answer, but the outcome is read from failed afterwards, as in the
      // loop below.
      return write(values);
    });
  } else {
    std::string id;
    for (bool more = records.First(id); more && !failed; more = records.Next(id)) {
      StoredValues(db, id, fields, stored);
      // The views point into stored, which the next StoredValues call overwrites; write is done
      // with them by the time it returns.
      write(std::vector<std::string_view>(stored.begin(), stored.end()));
    }
  }
  // Must come before End and the last Write, or closing text would follow a piece that was not
  // written.
  if (failed) {
    why = out.Error();
    return BatchResult::kWriteFailed;
  }
  writer->End(buf);
  // Sends what never reached kFlushBytes; for a csv export with no records that is the header row
  // alone.
  if (!out.Write(buf)) {
    why = out.Error();
    return BatchResult::kWriteFailed;
  }
  // The last count is seldom a multiple of 256: 600 records report 256 and 512 above, and 600
  // here.
  if (progress) progress->Step(done, records.Count());
  return BatchResult::kDone;
}
