// Integrity check of the record layer, on top of the tree check of
// storage/hbcheck.h, and the whole check that `corvella --check` runs.
//
// What it proves, from the leaf stream of a sound tree:
// - every index entry (1)(field ID)(token)(record ID) names a record of (5)
//   whose value of that field yields the token, and every token of every
//   value of a record is in its field's index;
// - a field whose values sit in records is defined and has its index, and
//   an index belongs to a defined field;
// - the record count (2)(4) is the number of records in (5);
// - the found set (7) and the sort tree (8) name existing records only;
// - the invalid marks (20)(record ID)(field ID) name existing records and
//   defined fields.
// The record named by (2)(3), whose changes are not posted yet, is indexed
// when it is posted (the next open does that for an interrupted one): its
// own tokens are not compared.
//
// Work: one pass over the leaf stream; index entries are kept in memory in
// the order the stream gives them (token, then record ID), each token of a
// record is found in a hash table of its field's tokens, and every token
// group is then one merge of its entries with the records that have the
// token, both in record ID order. Memory is in proportion to the index
// entries (about 40 bytes each).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Problems of the tree, then, when the tree is sound, of the record layer;
// one line of text each, empty when the file is sound. notes receives the
// notes of CheckImage, and a line saying the record layer was not checked
// when the tree is damaged.
std::vector<std::string> CheckDatabaseImage(std::string_view image,
                                            std::vector<std::string>* notes = nullptr);
// Reads the file and checks it so; a file that cannot be read is one problem.
std::vector<std::string> CheckDatabaseFile(const std::string& path,
                                           std::vector<std::string>* notes = nullptr);

// The command line's --check, after RollBackFirst: prints each note
// ("note: ..."), then "ok" or each problem on its own line; returns 0 when
// sound, 1 otherwise.
int RunCheckCommand(const std::string& path);
