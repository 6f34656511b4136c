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

#include "records/screens.h"

// The Browse loop: called by the file cycle with the database open under
// handle 1; returns when the user confirms closing the file. An abort of a
// key's handling is caught here ("Operation cancelled."); an abort during the
// start goes to the file cycle.
void RunRecordScreens();

// ShowNote of the text (row 23) and the pending input emptied.
void SetStatus(RecordScreens& rs, std::string_view text);

// Row 0 of the record screens (title, record count, "sorted", page marks)
// and the help topic of the mode.
void DrawModeFrame(RecordScreens& rs);
// The mode's menu line (row 24) and help topic.
void DrawModeMenu(RecordScreens& rs);

// Prepares the display: frame, current layout, block message, the current
// record drawn, cursor on the first field. Used at start and after Layout,
// Define, an abort and Zoom.
void PrepareDisplay(RecordScreens& rs);

// Makes all records (5) the record set, unsorted.
void ShowAllRecords(RecordScreens& rs);

// The block message of the record set: "There are no records. ..." or
// "There are no found records. ...".
std::string NoRecordsMessage(RecordScreens& rs);

// The help topic of the mode as it stands (Browse: 4 all records, 5 found).
int ModeHelpTopic(RecordScreens& rs);
