// The checks the record screens run while data is entered, and the marks of
// the invalid-entry index (20): (20)(record ID)(field ID) holds the flags of
// the rules the field's value violates; a record's group goes with its last
// mark and (20) with its last record.
//
// A record is named by its group path (recordPath: (5)(ID), or (17)(254) for
// the preset record) and by the record key its marks are kept under
// (recordId). Values are read from recordPath; the field indexes (1) must
// hold every other record's posted values (Unique looks its candidates up
// there, never walking the records).
//
// Overrides. A failure found by a check stays "unaccepted" until the user
// overrides it; CheckRecord blocks on unaccepted failures and on failures
// the record was not marked for, and lets pass a failure the record is
// already marked for (overridden before, or found by RecheckAll). Only the
// last record checked keeps unaccepted failures (in memory).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "output/forms.h"
#include "rules/validrules.h"
#include "storage/hbam.h"

// The failing rules of the field's current value (flags; 0 when it passes or
// the field has no rule). otherRecord (optional) receives the record a
// failing Unique rule found. Marks nothing.
uint8_t FailingRules(Handle db, std::string_view recordPath, std::string_view recordId,
                     std::string_view fieldId, std::string* otherRecord = nullptr);
// The same with the field's rules read already (only the rules in its flags
// are run).
uint8_t FailingRules(Handle db, const FieldRules& rules, std::string_view recordPath,
                     std::string_view recordId, std::string* otherRecord = nullptr);
// The same on a value text; listKeys, when given, holds the keys of the
// field's list (read once by a caller that checks many records).
uint8_t FailingRulesOfText(Handle db, const FieldRules& rules, std::string_view text,
                           std::string_view recordId, const std::set<std::string>* listKeys = nullptr,
                           std::string* otherRecord = nullptr);

// How a check reports a failure: "This field is invalid.  " and the reason
// of the first failing rule (List, Range, Unique, Must enter), with the
// error tone. Without one it goes to the note line; the record screens put it
// on their own status line (records/validhooks.h).
class ValidationReport {
 public:
  virtual ~ValidationReport() = default;
  virtual void Show(std::string_view message) = 0;
};
// The message for the first failing rule of flags.
std::string InvalidMessage(uint8_t flags);

// Runs the field's rules on its current value and updates its mark: passing
// rules clear their flag, failing List, Range and Must enter rules set
// theirs, a failing Unique rule sets nothing until OverrideRecord. The
// failure becomes the record's unaccepted failure for the field. With
// report, a failure is shown (through to when given). Returns whether the
// value passed.
bool CheckField(Handle db, std::string_view recordPath, std::string_view recordId,
                std::string_view fieldId, bool report, ValidationReport* to = nullptr);

// Checks every field of the layout that has rules, marking as CheckField
// does. Returns false when some failure blocks (unaccepted, or not marked
// before); failedField (optional) receives the first such field, and with
// report its message is shown.
bool CheckRecord(Handle db, std::string_view recordPath, std::string_view recordId,
                 const LayoutRef& layout, bool report, std::string* failedField = nullptr,
                 ValidationReport* to = nullptr);

// CheckRecord for many records of one layout (an import): the layout's
// fields and their rules are read once, when it is made; Check then does
// what CheckRecord does for one record. Valid while the layout and the
// rules stay as they are.
class RecordCheck {
 public:
  RecordCheck(Handle db, const LayoutRef& layout);
  bool Check(std::string_view recordPath, std::string_view recordId, bool report,
             std::string* failedField = nullptr, ValidationReport* to = nullptr) const;

 private:
  Handle db_;
  std::vector<FieldRules> fields_;  // the fields with rules, in layout order
};

// The Must enter fields ((3)(6)) placed on the layout: the first one whose
// value is missing and that is not marked for Must enter already is marked,
// painted in the invalid attribute (paint, when given, gets its item) and
// reported; returns whether all passed.
bool CheckMustEnter(Handle db, std::string_view recordPath, std::string_view recordId,
                    const LayoutRef& layout, void (*paint)(const LayoutItem& item) = nullptr);

// Whether every field listed in (3)(6) that still is a field with the Must
// enter rule is placed on the layout (linked items do not count).
bool MustEnterFieldsOnLayout(Handle db, const LayoutRef& layout);

// Marks: ORs / clears flags of (20)(record)(field); ForgetRecord removes
// (20)(record) (and the record's unaccepted failures).
void MarkInvalid(Handle db, std::string_view recordId, std::string_view fieldId, uint8_t flags);
void ClearInvalid(Handle db, std::string_view recordId, std::string_view fieldId, uint8_t flags);
void ForgetRecord(Handle db, std::string_view recordId);
// Flags marked for the field of the record; 0 when none.
uint8_t InvalidFlags(Handle db, std::string_view recordId, std::string_view fieldId);
// Clears a flag for the field in every record's entry of (20).
void ClearFlagEverywhere(Handle db, std::string_view fieldId, uint8_t flags);

// Override: the record's unaccepted failures are accepted; a Unique failure
// marks both this record and the other record found.
void OverrideRecord(Handle db, std::string_view recordId);

// After the record's value of a Unique field changed from oldText (or the
// record is about to be removed: removed = true), the records that had the
// same value lose their Unique mark when no other record shares it now.
void RecheckUniqueAfterChange(Handle db, std::string_view recordId, std::string_view fieldId,
                              std::string_view oldText, bool removed);
// For a record about to be removed: RecheckUniqueAfterChange for each of
// its Unique fields, then ForgetRecord.
void RecordRemoving(Handle db, std::string_view recordId);

// Drops every unaccepted failure (the rules changed, another file is open).
void ResetPendingChecks();
