// Creating and opening database files, and object IDs.
#pragma once
#include <string>
#include <string_view>

#include "storage/hbam.h"

// The program version text stamped into every file that is created or opened.
inline constexpr const char* kVersionText = "2.00 ";

// Creates the file with the full initial content of a new database: the
// first layout (4)(5)(01h)(5), the settings (2), and the empty groups (1),
// (5), (3)(5) and (6)(5). FileStatus tells why when it fails.
bool dbCreate(Handle h, std::string_view fileName);
// Opens and checks the file. FileStatus 7 (the version stamp (2)(5) is
// missing or not of a readable version) leaves the file open under h so that
// the caller can take it over; every other failure leaves h free.
bool dbOpen(Handle h, std::string_view fileName);
// As dbOpen, for reading (a lookup file): hbOpenForReading.
bool dbOpenForReading(Handle h, std::string_view fileName);
// Next ID from the counter (0) of the handle's group, as one component
// (length byte and bytes, at most max characters in all). A counter that
// cannot be stepped is reported as a file error and the operation abandoned.
void dbNextId(Handle h, int max, std::string& id);
// Steps an ID component (length byte and bytes) to the next one: 01h .. 7Fh,
// 80h 80h .. BFh FFh, C0h 40h 00h .. An empty id becomes 01h. An id longer
// than max characters, or a component whose length byte is wrong, is an
// internal error.
void dbIncrementId(int max, std::string& id);
