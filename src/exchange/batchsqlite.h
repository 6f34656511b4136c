// `corvella sqlite`: a whole database file as a SQLite database, written
// through libsqlite3.
//
// What the SQLite file holds:
//   "<name>"   the records (name: the database file's name without its
//              directory and extension): record_id INTEGER PRIMARY KEY (the
//              record ID's bytes read as one big-endian number, so that ID
//              order is key order), then one column per field that holds
//              values, in field order: TEXT for texts, REAL for numbers and
//              number calculations (a stored value that is no number stays
//              as its text), TEXT YYYY-MM-DD for dates, TEXT HH:MM:SS for
//              times; calculations as their stored values; the lines of a
//              long text joined, the typed line break as "\n". NULL for an
//              empty value. One index per field that has an index.
//   fields     one row per field: position, column, name, type code and
//              name, formula (calculations) or summary definition, indexed.
//   layouts    one row per layout: position, whether current or output,
//              and the layout as JSON (items, partitions, settings).
//   validation one row per rule: field, rule (unique, must enter, list,
//              range low, range high), value.
// Texts are UTF-8.
#pragma once
#include <string>

#include "exchange/batchexport.h"
#include "exchange/batchsource.h"

// Writes the SQLite database to path (an empty or missing file), from the
// open working copy. REQUIRES: inside a catch point. False with why (one
// line) when SQLite refused.
bool MigrateToSqlite(BatchSource& src, const std::string& path, BatchProgress* progress,
                     std::string& why);

// The table name for a database file's path: its last component without
// the extension.
std::string SqliteTableName(const std::string& dbPath);
