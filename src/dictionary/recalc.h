// Keeping calculated values current: recomputing a field over every record,
// the calculations of one record, the calculations that depend on a changed
// value, the formula-users index (15)(6) and formula texts after a rename.
//
// Every routine works on the open database db and holds no handle when it
// returns. Record paths name a group keyed by field ID: (5)(record ID), or
// the preset record (17)(254).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/hbam.h"

// What the record screens do around a calculated value that changes. Each
// may be empty.
struct CalcChangeHooks {
  // Before the value of a calculation changes (Modify: change tracking).
  std::function<void(std::string_view fieldId)> beforeChange;
  // After it changed (the items that depend on it are refreshed).
  std::function<void(std::string_view fieldId)> changed;
};

// Computes every calculation (types 4, 6, 7, 8, 11) of the record in key
// order and stores each result, or deletes the value on no result. A value
// is written only when it differs, after beforeChange; the cached summaries
// over a changed calculation are discarded. Indexes are left to the posting
// of the record.
void ComputeCalculations(Handle db, std::string_view recordPath, const CalcChangeHooks* hooks = nullptr);

// The calculations of the file, read once, for computing them in many
// records (an import): Compute does what ComputeCalculations does for one
// record. Valid while no definition of the file changes.
class RecordCalculations {
 public:
  explicit RecordCalculations(Handle db);
  ~RecordCalculations();
  bool Empty() const { return calcs_.empty(); }
  void Compute(std::string_view recordPath, const CalcChangeHooks* hooks = nullptr) const;
  RecordCalculations(const RecordCalculations&) = delete;
  RecordCalculations& operator=(const RecordCalculations&) = delete;

 private:
  struct Loaded;
  Handle db_;
  bool summarized_;  // any summary over a field: changed values discard cached ones
  std::vector<Loaded> calcs_;
};

// After field F of the record changed: every calculation in (15)(6)(F), in
// key order, is evaluated again and stored (beforeChange first, changed
// after, both only when the value differs), and the cached summaries over F
// and over each recomputed calculation are discarded. Indexes are left to
// the posting of the record.
void OnValueChanged(Handle db, std::string_view recordPath, std::string_view fieldId,
                    const CalcChangeHooks* hooks = nullptr);

// Recomputes the calculation F in every record (5) and, in each record, the
// calculations that depend on it in key order, keeping their indexes in step.
// Shows "(Please wait)" and "Now calculating record n" on the top line (row
// 0 is put back at the end). indexedType is the type F's index was built for
// when it differs from F's type now (after a retype or a new result kind);
// 0 for F's type. Commits every kRecordsPerCommit records while the index
// stays in step record by record, and at the end. Esc stops the run: records
// not reached keep their values (and their index entries). Returns false
// when Esc stopped it.
bool RecalculateField(Handle db, std::string_view fieldId, int indexedType = 0);

// Makes (15)(6) afresh from every compiled formula of types 4, 6, 7, 8, 11:
// (15)(6)(F)(D) for each field F that D names, closed transitively;
// (15)(6)(0)(link path)(D) and (15)(6)(T)(D) for each trigger field T of the
// first link of a lookup; (15)(6)(255)(D) for a formula without references.
// A damaged code adds what can be read of it.
void RebuildFormulaUsers(Handle db);

// The calculations in (15)(6)(F) in key order (F itself left out).
std::vector<std::string> FormulaUsersOfField(Handle db, std::string_view fieldId);

// Rewrites the formula text (5) of every calculation that depends on the
// field so that its references to oldName read newName.
void RenameInFormulas(Handle db, std::string_view fieldId, std::string_view oldName,
                      std::string_view newName);

// After F's result kind changed: every calculation that uses F gets the
// kinds in its compiled formula and its type recomputed, in key order.
// Returns the calculations whose type changed, with their new type.
std::vector<std::pair<std::string, int>> RefreshUserTypes(Handle db, std::string_view fieldId);
