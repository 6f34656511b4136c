// Group paths of the database file, named once. Every module that names a
// group of the file takes its path from here; nobody spells one as bytes.
//
// A key path is a byte string of components, each a length byte (1..63) and
// that many bytes; the builders (Comp, BytePath, Afresh, also offered as
// kp::Comp ...) join them. IDs
// (record, field, layout, request, link and macro IDs) are passed as one
// component, length byte included, as dbNextId hands them out.
//
// Every function returns a fresh string; nothing is kept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/strings.h"

namespace kp {

using ::Afresh;
using ::BytePath;
using ::Comp;

// Keys of the top-level groups.
constexpr uint8_t kIndexes = 1;       // (1)(field ID)(token)(record ID)
constexpr uint8_t kSettings = 2;      // file settings and stamps
constexpr uint8_t kDictionary = 3;    // (3)(0) counter, (3)(5)(field ID)
constexpr uint8_t kLayouts = 4;       // (4)(0) counter, (4)(5)(layout ID)
constexpr uint8_t kRecords = 5;       // (5)(record ID)(field ID) = value
constexpr uint8_t kRequests = 6;      // (6)(0) counter, (6)(5)(request ID)
constexpr uint8_t kFoundSet = 7;      // one bare key per record ID
constexpr uint8_t kSortTree = 8;      // the sort tree of the sorted found set
constexpr uint8_t kSummaryCache = 9;  // cached summary results
constexpr uint8_t kLinks = 10;        // link table, browse-state stack, lookup files
constexpr uint8_t kSortOrder = 14;    // the sort order
constexpr uint8_t kDependencies = 15; // trigger and dependency lists
constexpr uint8_t kMacros = 16;       // macros
constexpr uint8_t kPreset = 17;       // the preset record of Add
constexpr uint8_t kClipboard = 18;    // (18)(4) layout items, (18)(5) texts
constexpr uint8_t kInvalid = 20;      // (20)(record ID)(field ID)
constexpr uint8_t kScratch = 254;     // scratch space while an operation runs

// Key of a numbering group's ID counter, and of the numbered objects' group.
constexpr uint8_t kCounter = 0;
constexpr uint8_t kObjects = 5;
// Key (255): the parent link in a sort-tree node.
constexpr uint8_t kParentLink = 255;

// Members of the settings group (2).
constexpr uint8_t kCurrentLayout = 1;   // layout ID of the current layout
constexpr uint8_t kOutputLayout = 2;    // layout ID last chosen for output
constexpr uint8_t kUnposted = 3;        // ID of a record whose changes are not posted
constexpr uint8_t kRecordCount = 4;     // record count
constexpr uint8_t kVersion = 5;         // version text of the last opener
constexpr uint8_t kCreatedHere = 6;     // "0" created here, "1" taken over
constexpr uint8_t kOldValues = 7;       // change tracking: old values
constexpr uint8_t kChangedFields = 8;   // change tracking: changed fields
constexpr uint8_t kCreatorVersion = 9;  // version text of the creator
constexpr uint8_t kVersionsSeen = 10;   // one bare key per version that opened it

// Members of a field definition (3)(5)(field ID).
constexpr uint8_t kFieldName = 1;        // 1 to 19 characters
constexpr uint8_t kFieldType = 2;        // one FieldType byte
constexpr uint8_t kFieldFormula = 5;     // formula text or summary definition
constexpr uint8_t kFieldCompiled = 6;    // compiled formula
constexpr uint8_t kFieldValidFlags = 7;  // validation flags
constexpr uint8_t kFieldValidList = 9;   // validation list (group)
constexpr uint8_t kFieldValidRange = 10; // validation range (group)

// Members of a layout (4)(5)(layout ID).
constexpr uint8_t kLayoutSettings = 2;    // print and export options
constexpr uint8_t kLayoutImport = 3;      // import options
constexpr uint8_t kLayoutItems = 5;       // one entry per line of every item
constexpr uint8_t kLayoutPartitions = 10; // one entry per partition

// Members of the dependency group (15).
constexpr uint8_t kItemRefresh = 5;   // (15)(5): the item-refresh index
constexpr uint8_t kFormulaUsers = 6;  // (15)(6): the formula-users index
constexpr uint8_t kSummaryUsers = 9;  // (15)(9): the summary-users index

// Members of the clipboard (18).
constexpr uint8_t kClipboardItems = 4;  // copied layout items
constexpr uint8_t kClipboardTexts = 5;  // copied texts

// A top-level group: Top(kRecords) is (5).
inline std::string Top(uint8_t key) { return Comp(key); }
// A member of the settings group: Setting(kRecordCount) is (2)(4).
inline std::string Setting(uint8_t key) { return Comp(kSettings) + Comp(key); }

// Numbering groups: the counter (g)(0) and the objects (g)(5).
inline std::string Counter(uint8_t group) { return Comp(group) + Comp(kCounter); }
inline std::string Objects(uint8_t group) { return Comp(group) + Comp(kObjects); }

// (1)(field ID): the index of one field.
inline std::string FieldIndex(std::string_view fieldId) {
  return Comp(kIndexes) + std::string(fieldId);
}
// (3)(5): the field table; (3)(5)(field ID): one field's definition.
inline std::string FieldTable() { return Objects(kDictionary); }
inline std::string FieldDef(std::string_view fieldId) {
  return FieldTable() + std::string(fieldId);
}
// (3)(5)(field ID)(key): one member of a field's definition.
inline std::string FieldMember(std::string_view fieldId, uint8_t key) {
  return FieldDef(fieldId) + Comp(key);
}
// (4)(5): the layout table; (4)(5)(layout ID): one layout.
inline std::string LayoutTable() { return Objects(kLayouts); }
inline std::string Layout(std::string_view layoutId) {
  return LayoutTable() + std::string(layoutId);
}
// (4)(5)(layout ID)(key): one member of a layout.
inline std::string LayoutMember(std::string_view layoutId, uint8_t key) {
  return Layout(layoutId) + Comp(key);
}
// (5)(record ID): one record.
inline std::string Record(std::string_view recordId) {
  return Comp(kRecords) + std::string(recordId);
}
// (6)(5): the find requests; (6)(5)(request ID): one request page.
inline std::string RequestTable() { return Objects(kRequests); }
inline std::string Request(std::string_view requestId) {
  return RequestTable() + std::string(requestId);
}
// (20)(record ID): the invalid fields of one record.
inline std::string InvalidFields(std::string_view recordId) {
  return Comp(kInvalid) + std::string(recordId);
}
// (g)(254): the scratch group under a group.
inline std::string ScratchUnder(std::string_view groupPath) {
  return std::string(groupPath) + Comp(kScratch);
}

}  // namespace kp
