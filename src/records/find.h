// Find mode on the record screens: the request pages (6)(5)(page ID) shown
// through the current layout like records, typed into with the field editor,
// paged with the record keys; F10 searches them (findeval.h) and browses the
// found set (7); the Find menu (Show index, Find all, Clear, Also find,
// Invalid records); Esc goes back to Browse.
//
// Every routine runs inside the record screens (records/browse.h) and works
// on the state of the screens (rs, records/screens.h); none keeps a handle
// open between keys.
#pragma once
#include "records/screens.h"
#include "storage/hbam.h"

// Browse menu "Find": remembers the record set, current record, sorted flag
// and cursor, makes the pages the record set (a first empty page when there
// is none) and shows the first one. Refused with the block message when the
// file has no field or the layout is empty.
void EnterFind(RecordScreens& rs);
// Esc in Find mode: back to Browse, to the remembered state when no page was
// added or cleared, else to all records from the first.
void LeaveFind(RecordScreens& rs);
// F10 in Find mode: the search; browses the found set, or stays in Find with
// "This pattern is empty. ..." or "Search cancelled.".
void RunFind(RecordScreens& rs);
// Makes the found set (7) the record set (counted), Browse mode, the first
// found record shown.
void ShowFoundSet(RecordScreens& rs);
