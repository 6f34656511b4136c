// The state of the record screens: one object, RecordScreens, made by the
// Browse loop (RunRecordScreens) when a file is opened and passed by reference
// to every mode, Find, Sort, Zoom and the field editor. A routine that takes
// it reads or changes the screens' state; one that does not, does not.
//
// Zoom saves a copy of the whole object (without its own stack) for the file
// zoomed from and puts it back on the return.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/forms.h"
#include "records/fldtext.h"
#include "records/formcache.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "storage/hbam.h"

enum RecordMode : uint8_t {
  kModeBrowse = 0,
  kModeFind = 1,
  kModeAdd = 2,
  kModeModify = 3,
  kModeRemove = 4,
  kModePreset = 5,
};
constexpr int kModeCount = 6;

// Longest record ID component, length byte included.
constexpr int kMaxRecordId = 10;
// The current record when there is none: the component (0).
extern const std::string kNoRecord;

// Layout grid limits of the cursor.
constexpr int kMaxLine = 65000;
constexpr int kMaxColumn = 240;
// Longest pending input.
constexpr int kMaxPending = 125;

struct RecordScreens;

// The work of a mode that the shared loop hands on. A mode other than Browse
// installs its handlers when it is entered (EnterFind, EnterAdd, ...); a null
// handler sounds the chime. Browse's own are built in.
struct ModeHandlers {
  void (*action)(RecordScreens&) = nullptr;  // F10
  void (*end)(RecordScreens&) = nullptr;     // Esc
  void (*menu)(RecordScreens&) = nullptr;    // F2: run the mode's menu and its choice
  void (*title)(RecordScreens&) = nullptr;   // writes row 0's title itself (Find)
  // The current record changed by paging; `left` is the record left behind
  // (Modify posts it and starts modifying the new one).
  void (*recordChanged)(RecordScreens&, std::string_view left) = nullptr;
  // An abort unwound the loop while the mode was on: drop the mode's own
  // state (its handles); the loop then returns to Browse.
  void (*abandoned)(RecordScreens&) = nullptr;
};

// Flags of the record being typed into.
struct TypingState {
  bool typed = false;     // Add: a field of the new record was changed
  bool modified = false;  // Modify, Preset: a change was saved in (2)(7)
};

// The field being typed into (records/fldedit.h).
struct EditorSession {
  bool active = false;
  int firstLine = 1;  // layout line of the item's first line
  int column = 1;     // the item's first column
  std::string fieldId;
  int type = 1;
  bool asLines = false;  // stored as a group of lines
  bool tracked = false;  // the change tracking was told of the first change
  bool changed = false;
  FieldText text;
  // Whether the record typed into (its path marksOf) had invalid fields
  // when typing began (Add, Modify): the marks do not change while a field
  // is typed into, so the redraw after each key takes this.
  bool marksShown = false;
  std::string marksOf;
};

// The layout the record is drawn through (records/navform.h).
struct ShownLayout {
  OpenedLayout opened;
  // The opened layout's items and the definitions of their fields, loaded
  // with it (records/formcache.h).
  FormCache form;
  bool anyItem = false;
  // A summary computation was stopped with Esc during the redraw.
  bool summaryStopped = false;
};

// Paging in sort order (records/sortpage.h): where slot 0 stood before its
// last move (paging asks for the neighbours of the current record again and
// again, for the page marks, so the position of the record left behind is
// kept and restored without a search), and a record the tree was searched for
// in vain, so that the search is not repeated for every page mark.
struct SortPaging {
  std::string keptRecord;
  std::string keptCursor;
  std::string missing;
};

// What Browse showed when Find was entered (records/find.h).
struct FindEntry {
  std::string recordSet;
  std::string recordsGroup;
  std::string current;
  bool showingFound = false;
  bool sorted = false;
  int line = 1, column = 1;
  scr::Origin view;
  // A page was added or cleared (or Invalid records ran): Esc then shows all
  // records instead of the remembered state.
  bool pagesChanged = false;
  // The found set was made afresh by a search that did not end: the
  // remembered found set is gone.
  bool foundSetLost = false;
};

// What Add showed while Preset runs (records/add.h).
struct PresetEntry {
  std::string recordSet, recordsGroup, current;
  int line = 1, column = 1;
  scr::Origin view;
  bool typed = false;
};

struct ZoomLevel;

// The files zoomed from (records/zoom.h), innermost last, and the lookup path
// text of the status field (empty in the base file).
struct ZoomTrail {
  std::vector<ZoomLevel> stack;
  std::string pathText;
};

// Values of fields the record screens cannot read themselves: summaries and
// fields of linked files (records/calchooks.h has the one the program uses).
// Without it such an item shows no value.
class FieldValues {
 public:
  virtual ~FieldValues() = default;
  // A Summary field's value for the item at the layout line of the record
  // shown (Browse only), computed with "(Please wait)    To cancel
  // summarization, press Esc." on the message line; false when Esc stopped
  // it: the field shows "?", the keys typed ahead are dropped and the menu
  // line is drawn again.
  virtual bool SummaryAt(RecordScreens& rs, std::string_view fieldId, int line,
                         std::string& text) = 0;
  // The value (lines joined) and type of a field of a linked file for the
  // current record (Browse, Add, Modify); false when there is no match.
  virtual bool LinkedValue(RecordScreens& rs, std::string_view linkRef, std::string_view fieldId,
                           std::string& text, int& fieldType) = 0;
};

struct RecordScreens {
  RecordMode mode = kModeBrowse;
  KeyCode lastKey = key::None;   // key::None once a handler consumed it
  Handle db = kDbHandle;         // the file the screens show
  std::string current;           // record ID component, kNoRecord for none
  std::string recordSet;         // path of the group paged through: (5), (7), Find's pages
  std::string recordsGroup;      // path of the group holding the record groups
  bool showingFound = false;     // the record set is the found set (7)
  bool sorted = false;           // paging follows the sort order
  uint32_t recordCount = 0;      // kept at (2)(4)
  uint32_t foundCount = 0;       // members of (7), counted at start
  int line = 1, column = 1;      // cursor on the layout grid
  std::string pending;           // characters delivered as typed keys
  std::string blockMessage;      // why no record can be shown
  bool overridePending = false;  // a value may be overridden (Add, Modify, Preset)
  bool menuStale = true;         // redraw the mode's menu line before the next key
  std::string previousRecord;    // shown before the current one was added (Ditto)
  std::string layoutId;          // the current layout's ID component
  bool noFields = false;         // the file has no field: Browse help topic 2

  FieldValues* values = nullptr;  // not owned; outlives the screens

  TypingState typing;
  ModeHandlers modes[kModeCount];
  EditorSession editor;
  ShownLayout shown;
  SortPaging sortPaging;
  FindEntry find;
  PresetEntry preset;
  ZoomTrail zoom;
};

// A file zoomed from: its whole state, its view and its sorted-paging slot,
// and the lookup file the Zoom went into.
struct ZoomLevel {
  RecordScreens screens;
  scr::Origin origin;
  std::string cursor;    // SaveSortedPosition of the record shown
  Handle zoomed = 0;     // the lookup file this Zoom went into
  Handle shown = 0;      // the file shown for it: zoomed, or a copy to view
  std::string readOnly;  // why the file shown cannot be changed (empty: it can)
};
