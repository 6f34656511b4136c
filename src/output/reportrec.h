// The values a report or an export shows of a record: every field asked for
// read in one visit of the record's group instead of one search from the
// root per value, or, for the records a walk meets next, in one pass over
// the records group for a whole block of them.
//
// Preconditions: db is open and stays open while the readers live. Values
// read stay valid until the next Load or Fill; the records must not change
// between a read and the Gets of it (other groups of the file may).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

class ValueBatch;

class RecordValues {
 public:
  // Values of fieldIds (components; repeats allowed) of the records in
  // recordsGroup ((5) when empty).
  RecordValues(Handle db, std::string_view recordsGroup, const std::vector<std::string>& fieldIds);

  // Reads the asked-for values of record recordId (one component): one
  // positioned pass over its group.
  void Load(std::string_view recordId);
  // The same from a batch made with the same fieldIds that holds the
  // record; false (nothing changed) when it does not.
  bool LoadFrom(const ValueBatch& batch, std::string_view recordId);
  const std::string& Record() const { return record_; }
  bool Loaded() const { return loaded_; }

  // As ReadRecordValue for the record loaded: the value text of fieldId,
  // false when the record has none. A field that was not asked for, and a
  // text of several lines, is read from the file.
  bool Get(std::string_view fieldId, std::string& text) const;
  // The same by the position of the field in the asked-for list.
  bool GetAt(size_t index, std::string& text) const;

 private:
  Handle db_;
  std::string group_;
  std::string keys_;                // the distinct fields, run together
  std::vector<std::string> fields_; // the distinct fields
  std::vector<size_t> slotOf_;      // asked-for position -> distinct field
  std::vector<MemberScan::Inner> read_;  // per distinct field, as the scan gave it
  std::string record_;
  bool loaded_ = false;
};

// The asked-for values of many records read ahead in one pass over the
// records group in key order, for records met in another order (a sort
// order): a pass costs about as much as the records it passes over, a
// record read alone two searches from the root. Values are packed: a
// state byte, a length byte and the bytes per field. About 20 bytes and the
// values' own per record held.
class ValueBatch {
 public:
  // As RecordValues; at most maxBytes of values are held.
  ValueBatch(Handle db, std::string_view recordsGroup, const std::vector<std::string>& fieldIds,
             size_t maxBytes);
  // Replaces the batch with the values of ids (components, any order; the
  // views need not outlive the call): the records reached before maxBytes
  // ran out or the pass had gone over kPassShare times as many records as
  // asked for. Records not held are read alone by the caller.
  void Fill(const std::vector<std::string_view>& ids);
  size_t Held() const;
  // False once a pass was cut for passing over too many records: the ids
  // are spread over a much larger group, and reading them alone costs less.
  bool Pays() const { return pays_; }
  static constexpr size_t kPassShare = 4;

  // Gives each asked-for distinct field of a record held, in the order of
  // the fieldIds' first appearance: whether the record has it, its kind and
  // (for a value) the bytes, valid until the next Fill. False when the
  // batch does not hold the record.
  using FieldVisit = std::function<void(size_t field, bool found, uint8_t kind, std::string_view value)>;
  bool Visit(std::string_view recordId, const FieldVisit& visit) const;

 private:
  friend class RecordValues;
  // The packed values of a record held.
  bool Find(std::string_view recordId, std::string_view& packed) const;

  Handle db_;
  std::string group_, keys_;
  size_t fields_ = 0, maxBytes_;
  bool pays_ = true;
  size_t lastBytes_ = 0;
  std::string ids_, values_;  // record IDs and packed values run together
  static constexpr uint32_t kNotHeld = 0xFFFFFFFF;
  std::vector<uint32_t> held_;  // per distinct ID: where its values start
  std::vector<uint32_t> idAt_;  // per distinct ID: where it starts in ids_
  // Open hash table: position in held_ per slot, kNotHeld for a free slot.
  mutable std::vector<uint32_t> table_;
  // The slot of id: its entry, or the free slot where it would go.
  uint32_t& Slot(std::string_view id) const;
};

// The records of a walk (a sorted cursor, a record set) taken ahead of the
// caller in blocks of up to `block`, the values of each block read into the
// batch (when there is one and it pays) as the block is taken.
class RecordsAhead {
 public:
  // step gives the next record and its break level; false at the end. The
  // batch is not owned and must outlive this; null: no values read ahead.
  using Step = std::function<bool(std::string& recordId, int& breakLevel)>;
  RecordsAhead(Step step, ValueBatch* batch, size_t block);

  // The next record of the walk and its break level (0..255); false at the
  // end. The batch then holds the values of the record's block.
  bool Next(std::string& recordId, int& breakLevel);

 private:
  void Take();
  Step step_;
  ValueBatch* batch_;
  size_t block_;
  std::string ids_;             // the block's IDs run together
  std::vector<uint32_t> at_;    // where each starts
  std::vector<uint8_t> break_;  // and its break level
  size_t next_ = 0;
  bool done_ = false;
};
