// The import pipeline of the command line.
#include "exchange/batchimport.h"

#include <cstdio>
#include <memory>

#include "dictionary/fields.h"
#include "exchange/asctext.h"
#include "exchange/batchsource.h"
#include "exchange/csvread.h"
#include "exchange/dbfread.h"
#include "exchange/difread.h"
#include "exchange/importchars.h"
#include "exchange/importdb.h"
#include "exchange/importrec.h"
#include "output/layoutset.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/syncfile.h"
#include "storage/hbam.h"

namespace {

// Appends the records of a source file to an open database through one layout. RunBatchImport
// settles the layout, opens the source and reads any file header, and only then builds the field
// list and the ImportWriter that the readers feed. Comma-separated rows go through ReadCsv, which
// works out the column of each field; the other formats go to the reader for their type. Whichever
// reader ran, the writer is then finished, the field list released and the work committed before
// the counts are taken.
struct OpenFile {
  PlatformFile f;
  ~OpenFile() {
    if (f.IsOpen()) FileClose(f);
  }
};

// Folds A to Z only. Bytes outside that range, such as accented letters of the code page, stay as
// they are and must match exactly.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// An ISO 8601 date (YYYY-MM-DD), as the command-line export writes it,
// in the form a date field reads (M/D/YYYY); any other text unchanged.
std::string DateFromIso(const std::string& v) {
  // Shape first: ten characters with hyphens at positions 4 and 7, so the fixed positions used
  // below exist.
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return v;
  // The list skips the two hyphens. With every other character known to be a digit, stoi below
  // cannot throw.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[i] < '0' || v[i] > '9') return v;
  // Going through int drops the leading zeros: 2024-03-05 gives 3/5/2024.
  int y = std::stoi(v.substr(0, 4)), m = std::stoi(v.substr(5, 2)), d = std::stoi(v.substr(8, 2));
  // The longest result has ten characters, as in 12/31/2024, so 16 bytes leave room for the
  // terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d/%d/%d", m, d, y);
  return buf;
}

// The comma-separated rows into the destination list: column i feeds
// entry i, or, with a header, each entry takes the column of its field's
// name.
bool ReadCsv(ImportChars& in, ImportWriter& out, const ImportFieldList& fields, Handle db,
             bool header, const ImportStop& stop, std::vector<std::string>& unmatched,
             std::string& why) {
  // Entries count from 1, so slot 0 of these vectors stays unused.
  std::vector<int> types(fields.Size() + 1, 0);
  std::vector<std::string> names(fields.Size() + 1);
  for (const FieldInfo& f : ListFields(db))
    for (int n = 1; n <= fields.Size(); ++n)
      if (fields.At(n) == f.id) {
        types[n] = f.type;
        names[n] = Lower(f.name);
      }
  std::vector<int> column(fields.Size() + 1);
  // Without a header, entry 1 reads column 0, entry 2 column 1, and so on.
  for (int n = 1; n <= fields.Size(); ++n) column[n] = n - 1;
  std::vector<std::string> row;
  in.Advance();  // the first character becomes current
  if (header) {
    if (!ReadCsvRow(in, row)) {
      why = "no header row";
      return false;
    }
    bool any = false;
    for (int n = 1; n <= fields.Size(); ++n) {
      // -1 marks an entry the header does not name; its field is left empty in each record.
      column[n] = -1;
      for (size_t c = 0; c < row.size(); ++c)
        if (Lower(Trimmed(row[c])) == names[n]) {
          column[n] = static_cast<int>(c);
          any = true;
          // The first column with the name wins; a later one with the same name is not read.
          break;
        }
    }
    // One matching column is enough to go on.
    if (!any) {
      why = "the header row names no field of the layout";
      return false;
    }
    for (size_t c = 0; c < row.size(); ++c) {
      std::string name = Lower(Trimmed(row[c]));
      bool named = false;
      // Compared with the names, not with the chosen columns: in a header Name,City,Name the
      // second Name feeds nothing, yet it is not reported as unmatched.
      for (int n = 1; n <= fields.Size() && !named; ++n) named = !names[n].empty() && name == names[n];
      if (!named) unmatched.push_back(Trimmed(row[c]));
    }
  }
  // stop is asked before a row is read, so no row is taken and then dropped. The call also reports
  // progress.
  while (!stop() && ReadCsvRow(in, row)) {
    out.StartRecord();
    for (int n = 1; n <= fields.Size(); ++n) {
      // A field is started and ended even when its column is missing or the row is short, so the
      // writer gets one field for each entry of the list.
      out.StartField();
      int c = column[n];
      if (c >= 0 && static_cast<size_t>(c) < row.size()) {
        std::string v = IsDateValued(types[n]) ? DateFromIso(row[c]) : row[c];
        for (char ch : v) out.Add(static_cast<uint8_t>(ch));
      }
      out.EndField();
    }
    out.EndRecord();
  }
  return true;
}

}  // namespace

std::optional<BatchFormat> BatchImportFormatNamed(std::string_view name) {
  std::optional<BatchFormat> f = BatchFormatNamed(name);
  // JSON is an export format only; the pipeline below has no reader for it.
  if (f && f->kind == BatchFormat::kJson) return std::nullopt;
  return f;
}

// Each check before the readers returns at once, with no record added. A ReadCsv failure instead
// runs on through the common end, so the writer and the field list are still wound up.
BatchResult RunBatchImport(Handle db, const BatchImportJob& job, BatchProgress* progress,
                           BatchImportCount& count, std::string& why) {
  std::string layout;
  if (job.layout == 0) {
    layout = CurrentLayoutId(db);
    // Without a current layout, the first one is used.
    if (layout.empty() && !LayoutByNumber(db, 1, layout)) {
      why = "the file has no layout";
      return BatchResult::kBadInput;
    }
  } else if (!LayoutByNumber(db, job.layout, layout)) {
    why = "no layout " + std::to_string(job.layout) + " (the file has " +
          std::to_string(CountLayouts(db)) + ")";
    return BatchResult::kBadInput;
  }
  SoftDeviceScope soft;
  bool screen = job.format.kind == BatchFormat::kScreen;
  ExchangeFormat type = job.format.screen;
  const std::string formatName = screen ? std::string(ExchangeMessageName(type)) : "CSV";

  // The source, opened and its header read before anything is added.
  bool regular = false;
  if (!PathExists(job.source, &regular) || !regular) {
    // The second call tells a missing path from one that exists but is, say, a directory.
    why = job.source + (PathExists(job.source) ? ": not a regular file" : ": no such file");
    return BatchResult::kBadInput;
  }
  // Declared before the readers built on it: locals are destroyed in reverse order, so the file
  // closes after they are gone.
  OpenFile file;
  std::unique_ptr<FileImportSource> bytes;
  std::unique_ptr<ImportChars> chars;
  std::unique_ptr<ImportBytes> raw;
  std::vector<DbfField> dbf;
  int tuples = -1;
  CorvellaImportSource crv;
  if (screen && type == ExchangeFormat::kCorvella) {
    uint8_t status = 0;
    if (!crv.Open(job.source, status)) {
      why = job.source + ": " +
            (status == kStatusSourceIsOpenFile ? std::string("is the file imported into")
                                               : "not a database file that can be read");
      return BatchResult::kBadInput;
    }
  } else {
    if (!FileOpen(file.f, job.source, false)) {
      why = job.source + ": cannot be read";
      return BatchResult::kBadInput;
    }
    bytes = std::make_unique<FileImportSource>(file.f);
    bool valid = true;
    // dBASE files are read as raw bytes, the others as characters. Only one of raw and chars is
    // set, and the switch below must pick its reader to match.
    if (screen && (type == ExchangeFormat::kDbase2 || type == ExchangeFormat::kDbase3)) {
      raw = std::make_unique<ImportBytes>(*bytes);
      valid = type == ExchangeFormat::kDbase2 ? ReadDbase2Header(*raw, dbf) : ReadDbase3Header(*raw, dbf);
    } else {
      chars = std::make_unique<ImportChars>(*bytes);
      if (screen && type == ExchangeFormat::kDif) valid = ReadDifHeader(*chars, tuples);
    }
    if (!valid) {
      why = job.source + ": not a valid " + formatName + " file";
      return BatchResult::kBadInput;
    }
  }

  LayoutRef lay{db, layout};
  ImportFieldList fields(lay);
  if (fields.Size() == 0) {
    why = (job.layout == 0 ? std::string("the current layout") : "layout " + std::to_string(job.layout)) +
          " shows no field to import into";
    return BatchResult::kBadInput;
  }
  ImportWriter out(lay, fields);
  // Never asks to stop; it serves as the progress hook of the readers. The total is given as 0
  // because it is not known yet.
  ImportStop stop = [&] {
    if (progress) progress->Step(out.RecordsRead(), 0);
    return false;
  };
  BatchResult result = BatchResult::kDone;
  if (!screen) {
    if (!ReadCsv(*chars, out, fields, db, job.header, stop, count.unmatched, why)) {
      why = job.source + ": " + why;
      result = BatchResult::kBadInput;
    }
  } else {
    switch (type) {
      case ExchangeFormat::kCorvella: crv.Read(out, fields.Size(), stop); break;
      case ExchangeFormat::kAscii: ReadAscii(*chars, out, stop); break;
      case ExchangeFormat::kMerge: ReadMerge(*chars, out, stop); break;
      case ExchangeFormat::kTabwright: ReadTabwright(*chars, out, stop); break;
      case ExchangeFormat::kDif: ReadDifData(*chars, tuples, out, stop); break;
      case ExchangeFormat::kDbase2:
      case ExchangeFormat::kDbase3: ReadDbaseRecords(*raw, dbf, out, stop); break;
    }
  }
  out.Finish();
  if (screen && type == ExchangeFormat::kCorvella) {
    crv.Close();
    RemoveXlate(db);
  }
  fields.Release();
  hbCommit();
  count.read = out.RecordsRead();
  count.invalid = out.Invalid();
  // chars is null for database and dBASE sources, which therefore report 0.
  count.replaced = chars ? chars->Replaced() : 0;
  if (progress) progress->Step(count.read, count.read);
  return result;
}
