// The receiving side of an import: the destination field list of the
// current layout and the records built from what a reader delivers.
//
// ImportFieldList lists the fields of the layout's items in key order (by
// line, then column) that take imported values: first lines of field items
// of this file (no link), of every type but Summary (5) and the summary
// calculation (9); a field placed twice is listed twice. The first 50 entries
// are kept in memory, the rest in the scratch group (4)(254) of the file,
// keyed by the entry number (two bytes, high byte first); Release (or the
// destructor) removes that group.
//
// ImportWriter builds one record at a time: StartRecord takes a new record
// ID and creates its group; StartField moves to the next entry of the list;
// Add collects characters of the value under construction into a line of
// at most 240 characters (a full line, and a line closed by the hard line
// break 17, is stored as the next member 1, 2, ... of a group of lines; a
// value of one line without a break is stored as a plain value; trailing
// blanks of the last line are removed; an empty value is not stored);
// EndRecord completes the record as Add does (the record count (2)(4),
// ClearMatchCache, the calculations, the validation check with its note,
// the indexes) and commits every kRecordsPerCommit records, or sooner once
// kImportCommitBuffers buffers hold unwritten changes (a large cache would
// otherwise gather one long commit). A record that
// an abort interrupts is removed again, so that the file never keeps half a
// record. Both work on the open file db; the writer holds a handle on the
// record it builds, from StartRecord to EndRecord or DropRecord.
// The writer reads the calculations, the layout's validation rules and the
// field types of the indexes once, at its first EndRecord, and keeps them
// for the run: nothing the import does changes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/forms.h"
#include "storage/fpids.h"
#include "storage/hbam.h"

constexpr int kImportFieldsInMemory = 50;
constexpr int kImportLine = 240;
// Lines of one value: line keys are two bytes.
constexpr int kImportMaxLines = 65535;
// Unwritten buffers (4 MiB) after which a record ends the batch early: a
// commit of that many stays well under the 100 ms between progress counts,
// while a cache of the default size or a little more never reaches it
// (each commit also waits for the disk, so more of them cost time).
constexpr size_t kImportCommitBuffers = 8192;

class ImportFieldList {
 public:
  // Builds the list of layout lay; scratch entries go to the file of lay.
  explicit ImportFieldList(const LayoutRef& lay);
  ~ImportFieldList();
  int Size() const { return size_; }
  // Entry n (1..Size()): a field ID component.
  std::string At(int n) const;
  // Whether some field is listed more than once.
  bool HasRepeats() const { return repeats_; }
  void Release();
  ImportFieldList(const ImportFieldList&) = delete;
  ImportFieldList& operator=(const ImportFieldList&) = delete;

 private:
  Handle db_;
  std::vector<std::string> first_;
  int size_ = 0;
  bool repeats_ = false;
  bool scratch_ = false;
};

// Whether an item of a layout takes imported values (the rules above).
bool TakesImport(const LayoutItem& item);

class ImportWriter {
 public:
  ImportWriter(const LayoutRef& lay, const ImportFieldList& fields);
  ~ImportWriter();

  void StartRecord();
  void StartField();
  void Add(uint8_t c);
  void EndField();
  // A whole field value, stored plain (dBASE): StartField, the value cut to
  // 255 characters, EndField.
  void WholeField(std::string_view value);
  // Stores member path under the current destination field as it stands
  // (the source file's lines of a value); path empty: a plain value.
  void PutRaw(std::string_view linePath, std::string_view value);
  // Whether a destination field is current (StartField was within the list).
  bool InList() const { return !field_.empty(); }
  void EndRecord();
  // Removes the record being built (the data ended inside it).
  void DropRecord();
  // The last commit of the run.
  void Finish();

  uint32_t RecordsRead() const { return read_; }
  uint32_t Invalid() const { return invalid_; }
  const std::string& LastRecord() const { return record_; }
  ImportWriter(const ImportWriter&) = delete;
  ImportWriter& operator=(const ImportWriter&) = delete;

 private:
  void StoreLine(bool last);
  struct Completion;

  LayoutRef lay_;
  const ImportFieldList& fields_;
  std::string record_;    // ID of the record being built (or the last one)
  bool open_ = false;     // a record is being built
  int fieldNo_ = 0;
  std::string field_;     // destination field ID; empty beyond the list
  std::string line_;
  int lines_ = 0;         // lines stored for the field
  uint32_t read_ = 0, invalid_ = 0;
  int sinceCommit_ = 0;
  std::unique_ptr<Completion> complete_;  // made at the first EndRecord
  GroupHandle rec_;            // the record being built
  bool haveRecords_ = false;   // the records group is known to be there
};
