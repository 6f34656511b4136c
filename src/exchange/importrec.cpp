/*
 * Turns the fields a reader delivers into stored records of the open database. ImportFieldList
 * fixes which destination field each position feeds; ImportWriter steps through it, gathers
 * characters in line_ and stores values through the handle rec_. The calls run StartRecord, then
 * for each field StartField, Add or PutRaw, and EndField (or WholeField alone), then EndRecord,
 * with Finish after the last record.
 */
#include "exchange/importrec.h"

#include <exception>
#include <set>

#include "dictionary/recalc.h"
#include "platform/catchpoint.h"
#include "records/navrecs.h"
#include "records/screens.h"
#include "rules/uselinks.h"
#include "rules/usevalid.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

std::string ScratchPath() { return kp::ImportFieldScratch(); }

// Entry 300 gives the bytes 1 and 44 (1 * 256 + 44).
std::string EntryKey(int n) {
  return kp::Comp(std::string{static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)});
}

}  // namespace

bool TakesImport(const LayoutItem& item) {
  if (!item.IsField() || item.IsLinked() || item.lineIndex != 1) return false;
  switch (item.fieldType) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 10: case 11: return true;
    default: return false;
  }
}

ImportFieldList::ImportFieldList(const LayoutRef& lay) : db_(lay.db) {
  // Entries an interrupted run may have left would otherwise stay beside the new ones.
  hbDelete(db_, ScratchPath());
  std::set<std::string> seen;
  std::vector<std::string> later;
  ForEachItem(lay, [&](const LayoutItem& item) {
    if (!TakesImport(item)) return true;
    std::string id = item.FieldId();
    if (id.empty()) return true;
    // A repeat is only noted and still takes its place in the list, so that the positions keep
    // matching the source's fields.
    if (!seen.insert(id).second) repeats_ = true;
    ++size_;
    if (size_ <= kImportFieldsInMemory) first_.push_back(id);
    else later.push_back(id);
    return true;
  });
  // Written after the walk: the items group is not changed while it is read,
  // and the scratch group lies outside it.
  if (!later.empty()) {
    hbPutEmpty(db_, Afresh(ScratchPath()));
    scratch_ = true;
    for (size_t i = 0; i < later.size(); ++i)
      hbPut(db_, ScratchPath() + EntryKey(kImportFieldsInMemory + 1 + static_cast<int>(i)), later[i]);
  }
}

ImportFieldList::~ImportFieldList() {
  if (scratch_) WithCatchPoint([&] { Release(); });
}

void ImportFieldList::Release() {
  if (!scratch_) return;
  scratch_ = false;
  hbDelete(db_, ScratchPath());
}

std::string ImportFieldList::At(int n) const {
  if (n < 1 || n > size_) return {};
  if (n <= kImportFieldsInMemory) return first_[n - 1];
  std::string id;
  if (!hbGet(db_, ScratchPath() + EntryKey(n), kMaxFieldRef, id)) return {};
  return id;
}

// What completing a record reads of the file's definitions, read once.
struct ImportWriter::Completion {
  RecordCalculations calcs;
  RecordCheck check;
  RecordIndexer index;
  explicit Completion(const LayoutRef& lay) : calcs(lay.db), check(lay.db, lay), index(lay.db) {}
};

ImportWriter::ImportWriter(const LayoutRef& lay, const ImportFieldList& fields)
    : lay_(lay), fields_(fields) {}

ImportWriter::~ImportWriter() {
  // Half a record (an abort, a reader that stopped inside one) is not kept.
  if (open_) WithCatchPoint([&] { DropRecord(); });
}

void ImportWriter::DropRecord() {
  if (!open_) return;
  open_ = false;
  field_.clear();
  // The handle stands on the group deleted below, so it is closed first.
  rec_.Close();
  // A dropped record may have been the last member of the records group.
  haveRecords_ = false;
  hbDelete(lay_.db, kp::Record(record_));
  hbDelete(lay_.db, kp::InvalidFields(record_));
  hbCommit();
}

void ImportWriter::StartRecord() {
  Handle db = lay_.db;
  rec_.Close();
  if (!haveRecords_) {
    std::string records = kp::Top(kp::kRecords);
    if (!hbIsGroup(db, records)) hbPutEmpty(db, Afresh(records));
    haveRecords_ = true;
  }
  dbNextId(db, kMaxRecordId, record_);
  // The values go in through a handle on the new record, whose searches
  // start at the record's own leaf instead of the top of the tree.
  fpMakeGroup(db, Afresh(kp::Record(record_)), rec_.id());
  open_ = true;
  ++read_;
  std::string n = std::to_string(read_);
  n.resize(10, ' ');
  scr::WriteText(scr::kAttrFrame, 0, 21, n);
  fieldNo_ = 0;
  field_.clear();
}

void ImportWriter::StartField() {
  ++fieldNo_;
  // Beyond the list field_ is empty, which makes Add, PutRaw and EndField do nothing: surplus
  // source fields are passed over.
  field_ = fieldNo_ <= fields_.Size() ? fields_.At(fieldNo_) : std::string();
  line_.clear();
  lines_ = 0;
  // A field placed twice keeps the later value.
  if (!field_.empty() && fields_.HasRepeats()) hbDelete(rec_, field_);
}

// Decides the form of the value. A last line with none stored before it becomes a plain value; any
// other line becomes the next member of the group, which the first one creates. An empty line
// stores nothing and takes no number.
void ImportWriter::StoreLine(bool last) {
  const std::string& path = field_;
  if (last && lines_ == 0) {
    if (!line_.empty()) hbPut(rec_, path, line_);
    return;
  }
  if (line_.empty()) return;
  if (lines_ == 0) hbPutEmpty(rec_, Afresh(path));
  ++lines_;
  hbPut(rec_, path + kp::LineKey(lines_), line_);
  line_.clear();
}

void ImportWriter::Add(uint8_t c) {
  if (field_.empty()) return;
  // Past the last line a key can number, the rest of the value is dropped.
  if (lines_ >= kImportMaxLines) return;
  // A full line is stored only when another character arrives: 240 characters stay a plain value,
  // 241 become lines of 240 and 1.
  if (line_.size() >= kImportLine) {
    if (lines_ >= kImportMaxLines - 1) return;
    StoreLine(false);
  }
  line_.push_back(static_cast<char>(c));
  // The break has already been added, so it is kept as the last character of its line.
  if (c == 17) StoreLine(false);
}

void ImportWriter::EndField() {
  if (field_.empty()) return;
  while (!line_.empty() && line_.back() == ' ') line_.pop_back();
  StoreLine(true);
  field_.clear();
}

void ImportWriter::WholeField(std::string_view value) {
  StartField();
  if (field_.empty()) return;
  // Cut before the blanks are removed, so blanks that the cut leaves at the end go too.
  if (value.size() > 255) value = value.substr(0, 255);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (!value.empty()) hbPut(rec_, field_, value);
  field_.clear();
}

void ImportWriter::PutRaw(std::string_view linePath, std::string_view value) {
  if (field_.empty()) return;
  const std::string& path = field_;
  if (linePath.empty()) {
    hbPut(rec_, path, value);
    return;
  }
  if (!hbIsGroup(rec_, path)) hbPutEmpty(rec_, Afresh(path));
  hbPut(rec_, path + std::string(linePath), value);
}

void ImportWriter::EndRecord() {
  if (!open_) return;
  // The steps below reach the record by its path, so the handle used for building is given up
  // first.
  rec_.Close();
  Handle db = lay_.db;
  StoreRecordCount(db, ReadRecordCount(db) + 1);
  ClearMatchCache();
  std::string path = kp::Record(record_);
  if (!complete_) complete_ = std::make_unique<Completion>(lay_);
  // The calculations come before the check and the indexes, so that both meet the record with its
  // calculated values.
  complete_->calcs.Compute(path);
  if (complete_->check.Check(path, record_, false)) {
    ShowNote("");
  } else {
    // An invalid record is counted and reported but stays in the file, and is indexed like the
    // others.
    ShowNote("Record " + std::to_string(read_) + " is invalid.");
    ++invalid_;
  }
  complete_->index.Index(record_);
  open_ = false;
  if (++sinceCommit_ >= kRecordsPerCommit || hbDirtyAtLeast(kImportCommitBuffers)) {
    sinceCommit_ = 0;
    hbCommit();
  }
}

void ImportWriter::Finish() { hbCommit(); }
