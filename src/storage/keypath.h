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

// ---- Field dictionary and Define screen ----
namespace kp {

// Members of the dictionary (3) besides its counter and field table.
constexpr uint8_t kMustEnterFields = 6;  // (3)(6)(field ID): Must enter fields
constexpr uint8_t kListRuleFields = 7;   // (3)(7)(field ID): List fields
// Member of the link table (10): links by trigger field.
constexpr uint8_t kLinkTriggers = 1;     // (10)(1)(field ID)(link ID)
// The preset record's ID inside (17).
constexpr uint8_t kPresetRecordId = 254;

// (3): the dictionary, whose counter (3)(0) numbers the fields.
inline std::string Dictionary() { return Comp(kDictionary); }
// (3)(5)(field ID)(attr): one attribute of a field.
inline std::string FieldAttr(std::string_view fieldId, uint8_t attr) {
  return FieldDef(fieldId) + Comp(attr);
}
// (3)(6) and (3)(7): the lists of fields with Must enter and List rules.
inline std::string RuleList(uint8_t which) { return Comp(kDictionary) + Comp(which); }
// (15)(6), (15)(9), and one field's entry in either.
inline std::string FormulaUsers() { return Comp(kDependencies) + Comp(kFormulaUsers); }
inline std::string FormulaUsersOf(std::string_view fieldId) {
  return FormulaUsers() + std::string(fieldId);
}
inline std::string SummaryUsers() { return Comp(kDependencies) + Comp(kSummaryUsers); }
inline std::string SummaryUsersOf(std::string_view fieldId) {
  return SummaryUsers() + std::string(fieldId);
}
// (10)(1)(field ID): the links the field triggers.
inline std::string LinkTriggersOf(std::string_view fieldId) {
  return Comp(kLinks) + Comp(kLinkTriggers) + std::string(fieldId);
}
// (17)(254): the preset record of Add.
inline std::string PresetRecord() { return Comp(kPreset) + Comp(kPresetRecordId); }
// (14)(n): one level of the sort order.
inline std::string SortLevel(uint8_t n) { return Comp(kSortOrder) + Comp(n); }

}  // namespace kp

// ---- Layouts ----
namespace kp {

// Members of a layout node (4)(5)(layout ID).
constexpr uint8_t kLayoutPrintSettings = 2;  // print and export options
constexpr uint8_t kLayoutImportSettings = 3; // import options
// Member of the link table (10): the link definitions.
constexpr uint8_t kLinkDefinitions = 5;      // (10)(5)(link ID)

// (4): the layouts container, whose counter (4)(0) numbers the layouts.
inline std::string Layouts() { return Comp(kLayouts); }
inline std::string LayoutItems(std::string_view layoutId) {
  return LayoutMember(layoutId, kLayoutItems);
}
inline std::string LayoutPartitions(std::string_view layoutId) {
  return LayoutMember(layoutId, kLayoutPartitions);
}
// (4)(5)(layout ID)(2) and one option (n) in it: the print and export options.
inline std::string LayoutSettings(std::string_view layoutId) {
  return LayoutMember(layoutId, kLayoutPrintSettings);
}
inline std::string LayoutSetting(std::string_view layoutId, uint8_t key) {
  return LayoutSettings(layoutId) + Comp(key);
}
// (18)(4) and (18)(5).
inline std::string ClipboardItems() { return Comp(kClipboard) + Comp(kClipboardItems); }
inline std::string ClipboardTexts() { return Comp(kClipboard) + Comp(kClipboardTexts); }
// (10)(5)(link ID): one link definition.
inline std::string LinkDefinition(std::string_view linkId) {
  return Comp(kLinks) + Comp(kLinkDefinitions) + std::string(linkId);
}

}  // namespace kp

// ---- Find: request pages, the found set and the search's scratch sets ----
namespace kp {

// (1)(field ID)(token): the records whose value of the field has the token
// (the token's bytes as they are, one component).
inline std::string TokenGroup(std::string_view fieldId, std::string_view token) {
  return FieldIndex(fieldId) + Comp(token);
}
// (6)(0) and (6)(5): the request pages' counter and the pages themselves.
inline std::string RequestCounter() { return Counter(kRequests); }
// (254) relative to a target set group: the root of the search's scratch
// sets; (n) relative to that root: scratch set n (1..255).
inline std::string SearchScratch() { return Comp(kScratch); }
inline std::string SearchScratchSet(uint8_t n) { return Comp(n); }

}  // namespace kp

// ---- Record screens: the state they read at start and the clipboard ----
namespace kp {

// (18)(5)(5): the clipboard value, a text or a group of lines.
constexpr uint8_t kClipboardValue = 5;
inline std::string ClipboardValue() { return ClipboardTexts() + Comp(kClipboardValue); }
// (15)(n): one index of the dependency group.
inline std::string Dependency(uint8_t member) { return Comp(kDependencies) + Comp(member); }
// (20)(record ID)(field ID): the invalid mark of one field of a record.
inline std::string InvalidMark(std::string_view recordId, std::string_view fieldId) {
  return InvalidFields(recordId) + std::string(fieldId);
}
// Member of a group of lines: line n (from 1) as a two-byte component, high
// byte first.
inline std::string LineKey(int line) {
  return Comp(std::string{static_cast<char>((line >> 8) & 0xFF), static_cast<char>(line & 0xFF)});
}

}  // namespace kp

// ---- Sort: the sort order, the sort tree and the summary cache ----
namespace kp {

// (14): the sort order, one entry per level (n).
inline std::string SortOrder() { return Top(kSortOrder); }
// (8): the sort tree; (8)(node ID): one node of it.
inline std::string SortTree() { return Top(kSortTree); }
inline std::string SortNode(std::string_view nodeId) { return SortTree() + std::string(nodeId); }
// (255) inside a node: the way up (parent node ID, entry key).
inline std::string ParentLink() { return Comp(kParentLink); }
// (9): the summary cache.
inline std::string SummaryCache() { return Top(kSummaryCache); }
// Component 254 closing a group text of the cursor (a whole group of a level).
inline std::string GroupTextEnd() { return Comp(kScratch); }

}  // namespace kp

// ---- Validation: the rules of a field and the invalid-entry index ----
namespace kp {

// Members of a field's range group (3)(5)(field ID)(10).
constexpr uint8_t kRangeLowKey = 1;    // smallest value, key form
constexpr uint8_t kRangeHighKey = 2;   // largest value, key form
constexpr uint8_t kRangeLowText = 3;   // smallest value as typed
constexpr uint8_t kRangeHighText = 4;  // largest value as typed

// (3)(5)(field ID)(7): the validation flags of a field.
inline std::string RuleFlags(std::string_view fieldId) { return FieldAttr(fieldId, 7); }
// (3)(5)(field ID)(9): the validation list; (..)(9)(item key): one item.
inline std::string ValidList(std::string_view fieldId) { return FieldAttr(fieldId, 9); }
inline std::string ValidListItem(std::string_view fieldId, std::string_view itemKey) {
  return ValidList(fieldId) + Comp(itemKey);
}
// (3)(5)(field ID)(10): the range; (..)(10)(n): one of its four values.
inline std::string ValidRange(std::string_view fieldId) { return FieldAttr(fieldId, 10); }
inline std::string ValidRangeValue(std::string_view fieldId, uint8_t which) {
  return ValidRange(fieldId) + Comp(which);
}
// (3)(6)(field ID) and (3)(7)(field ID): a field's membership in the lists of
// Must enter and List fields.
inline std::string RuleListMember(uint8_t which, std::string_view fieldId) {
  return RuleList(which) + std::string(fieldId);
}
// (20): the invalid-entry index.
inline std::string InvalidIndex() { return Top(kInvalid); }

}  // namespace kp

// ---- Links: the link table (10) and the item-refresh index ----
namespace kp {

// Members of the link table (10) besides its counter (10)(0), the
// definitions (10)(5) and the links by trigger field (10)(1).
constexpr uint8_t kLinkNames = 3;        // (10)(3)(name)(link ID)
constexpr uint8_t kLookupFiles = 12;     // (10)(12)(name) = status, handle, directory

// (10), its counter and the definitions.
inline std::string LinkTable() { return Top(kLinks); }
inline std::string LinkCounter() { return Counter(kLinks); }
inline std::string LinkDefinitions() { return Objects(kLinks); }
// (10)(1): links by trigger field.
inline std::string LinkTriggers() { return Comp(kLinks) + Comp(kLinkTriggers); }
// (10)(3) and (10)(3)(name): links by normalized name.
inline std::string LinkNames() { return Comp(kLinks) + Comp(kLinkNames); }
inline std::string LinkNamed(std::string_view name) { return LinkNames() + Comp(name); }
// (10)(12) and (10)(12)(name): the lookup files and where they were found.
inline std::string LookupFiles() { return Comp(kLinks) + Comp(kLookupFiles); }
inline std::string LookupFile(std::string_view name) { return LookupFiles() + Comp(name); }
// (10)(254): scratch of the lookups (the request page and the matching set).
inline std::string LinkScratch() { return ScratchUnder(LinkTable()); }
constexpr uint8_t kLinkScratchRequests = 1;
constexpr uint8_t kLinkScratchMatches = 2;
inline std::string LinkScratchPart(uint8_t part) { return LinkScratch() + Comp(part); }
// (15)(5) and (15)(5)(field ID): the items repainted when the field changes.
inline std::string ItemRefresh() { return Dependency(kItemRefresh); }
inline std::string ItemRefreshOf(std::string_view fieldId) {
  return ItemRefresh() + std::string(fieldId);
}
// (15)(6)(0)(link ID): the calculations that use a lookup through the link.
inline std::string FormulaLinkUsers(std::string_view linkId) {
  return FormulaUsers() + Comp(0) + std::string(linkId);
}

}  // namespace kp

// ---- Import: the settings of a layout and the run's scratch ----
namespace kp {

// Members of a layout's import settings group (4)(5)(layout ID)(3).
constexpr uint8_t kImportSource = 1;  // the source file name
constexpr uint8_t kImportType = 4;    // one byte, the format code

// (4)(5)(layout ID)(3) and one setting (n) in it.
inline std::string LayoutImport(std::string_view layoutId) {
  return LayoutMember(layoutId, kLayoutImportSettings);
}
inline std::string LayoutImportSetting(std::string_view layoutId, uint8_t key) {
  return LayoutImport(layoutId) + Comp(key);
}
// (4)(254): entries 51 and on of the import field list.
inline std::string ImportFieldScratch() { return ScratchUnder(Layouts()); }
// The top-level key "Xlate" that an import from a file of this system removes.
inline std::string Xlate() { return Comp("Xlate"); }

}  // namespace kp

// ---- Macros: headers, nicknames, steps and the playback stack ----
namespace kp {

// Members of the macro group (16) besides its counter (16)(0).
constexpr uint8_t kMacroNicknames = 1;  // (16)(1)(nickname) = macro ID
constexpr uint8_t kMacroHeaders = 3;    // (16)(3)(macro ID) = header
constexpr uint8_t kMacroSteps = 5;      // (16)(5)(macro ID)(step number) = step
// Members of a restore step, which is a group.
constexpr uint8_t kRestoreKind = 2;     // restore kind: 0 find, 1 sort, 2 layout
constexpr uint8_t kRestoreObject = 5;   // the saved object

inline std::string MacroGroup() { return Top(kMacros); }
inline std::string MacroCounter() { return Counter(kMacros); }
inline std::string MacroHeaders() { return Comp(kMacros) + Comp(kMacroHeaders); }
inline std::string MacroHeader(std::string_view macroId) {
  return MacroHeaders() + std::string(macroId);
}
// (16)(1) and (16)(1)(nickname): the key code, high byte first.
inline std::string MacroNicknames() { return Comp(kMacros) + Comp(kMacroNicknames); }
inline std::string MacroNickname(uint16_t code) {
  return MacroNicknames() +
         Comp(std::string{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)});
}
// (16)(5)(macro ID): the steps; one step keyed by its number, high byte first.
inline std::string MacroStepsGroup() { return Comp(kMacros) + Comp(kMacroSteps); }
inline std::string MacroSteps(std::string_view macroId) {
  return MacroStepsGroup() + std::string(macroId);
}
inline std::string MacroStepKey(uint16_t number) {
  return Comp(std::string{static_cast<char>((number >> 8) & 0xFF), static_cast<char>(number & 0xFF)});
}
inline std::string MacroStep(std::string_view macroId, uint16_t number) {
  return MacroSteps(macroId) + MacroStepKey(number);
}
inline std::string RestorePart(std::string_view macroId, uint16_t number, uint8_t part) {
  return MacroStep(macroId, number) + Comp(part);
}
// (16)(254): the stack of suspended playbacks while macros play.
inline std::string MacroScratch() { return ScratchUnder(MacroGroup()); }

}  // namespace kp
