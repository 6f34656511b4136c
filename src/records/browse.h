// The record screens: the Browse loop that runs while a file is open, the
// record-screen state the six modes share, the mode frame (row 0 and the menu
// line) and the places where the other modes hang their own work.
//
// The state exists from the start of RunRecordScreens until it returns; the
// routines below may be called only while it runs (from inside a key's
// handling or a screen reached from it).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/keyboard.h"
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

struct RecordScreenState {
  RecordMode mode = kModeBrowse;
  KeyCode lastKey = key::None;    // key::None once a handler consumed it
  Handle db = kDbHandle;          // the file the screens show
  std::string current;            // record ID component, kNoRecord for none
  std::string recordSet;          // path of the group paged through: (5), (7), Find's pages
  std::string recordsGroup;       // path of the group holding the record groups
  bool showingFound = false;      // the record set is the found set (7)
  bool sorted = false;            // paging follows the sort order
  uint32_t recordCount = 0;       // kept at (2)(4)
  uint32_t foundCount = 0;        // members of (7), counted at start
  int line = 1, column = 1;       // cursor on the layout grid
  std::string pending;            // characters delivered as typed keys
  std::string blockMessage;       // why no record can be shown
  bool overridePending = false;   // a value may be overridden (Add, Modify, Preset)
  bool menuStale = true;          // redraw the mode's menu line before the next key
  std::string previousRecord;     // shown before the current one was added (Ditto)
  std::string layoutId;           // the current layout's ID component
};
extern RecordScreenState gRec;

// The work of a mode that the shared loop hands on. A mode other than Browse
// installs its handlers when it is entered (EnterFind, EnterAdd, ...); a null
// handler sounds the chime. Browse's own are built in.
struct ModeHandlers {
  void (*action)() = nullptr;      // F10
  void (*end)() = nullptr;         // Esc
  void (*menu)() = nullptr;        // F2: run the mode's menu and its choice
  void (*title)() = nullptr;       // writes row 0's title itself (Find)
  // The current record changed by paging; `left` is the record left behind
  // (Modify posts it and starts modifying the new one).
  void (*recordChanged)(std::string_view left) = nullptr;
  // An abort unwound the loop while the mode was on: drop the mode's own
  // state (its handles); the loop then returns to Browse.
  void (*abandoned)() = nullptr;
};
extern ModeHandlers gModeHandlers[kModeCount];

// The field editor (typing into the record shown). While editing() is true
// every key goes to typeKey first; typeKey leaves gRec.lastKey at key::None
// when it consumed the key, else the loop handles it as a navigation key.
// Without an editor, typing in Browse shows "To type in this record, first
// select Modify." and chimes in the other modes.
struct FieldEditorHooks {
  bool (*editing)() = nullptr;
  void (*typeKey)(KeyCode k) = nullptr;
  // Re-flows the long text values of the current record (before drawing it).
  void (*reflow)() = nullptr;
};
extern FieldEditorHooks gFieldEditor;

// Services of later subsystems used at start; all may stay null.
struct StartHooks {
  // Macro playback may restore the layout it was recorded with.
  void (*restoreLayout)() = nullptr;
  // Recalculates a record's calculation fields before it is posted.
  void (*recalculate)(Handle db, std::string_view recordId) = nullptr;
  // Rebuilds the formula-users index (15)(6) and the item-refresh index (15)(5).
  void (*rebuildFormulaUsers)(Handle db) = nullptr;
  void (*rebuildItemRefresh)(Handle db, std::string_view layoutId) = nullptr;
};
extern StartHooks gStartHooks;

// The Browse loop: called by the file cycle with the database open under
// handle 1; returns when the user confirms closing the file. An abort of a
// key's handling is caught here ("Operation cancelled."); an abort during the
// start goes to the file cycle.
void RunRecordScreens();

// ShowNote of the text (row 23) and the pending input emptied.
void SetStatus(std::string_view text);

// Row 0 of the record screens (title, record count, "sorted", page marks)
// and the help topic of the mode.
void DrawModeFrame();
// The mode's menu line (row 24) and help topic.
void DrawModeMenu();

// Prepares the display: frame, current layout, block message, the current
// record drawn, cursor on the first field. Used at start and after Layout,
// Define, an abort and Zoom.
void PrepareDisplay();

// Makes all records (5) the record set, unsorted.
void ShowAllRecords();

// The block message of the record set: "There are no records. ..." or
// "There are no found records. ...".
std::string NoRecordsMessage();

// The help topic of the mode as it stands (Browse: 4 all records, 5 found).
int ModeHelpTopic();
