// Creating and opening database files, and object IDs.
#pragma once
#include <string>
#include <string_view>

#include "storage/hbam.h"

// Creates the file with the full initial content of a new database.
bool dbCreate(Handle h, std::string_view fileName);
// Opens and checks the file; FileStatus 7 (old version) leaves it open.
bool dbOpen(Handle h, std::string_view fileName);
// Next ID from the counter (0) of the handle's group, as one component
// (length byte and bytes).
void dbNextId(Handle h, int max, std::string& id);
// Steps an ID component (length byte and bytes) to the next one.
void dbIncrementId(int max, std::string& id);
