// Lookups through link paths: the matching records of a lookup file for a
// record, the match cache, the values of fields of linked files and the
// display form of link paths.
//
// A record of the file a path starts from is named by its record group path
// ((5)(record ID), or (17)(254) for the preset record); an empty path is no
// current record. The matching records of a link are the lookup file's
// records whose match fields agree exactly with the record's trigger values;
// the first of them in record order is the matching record, which is the
// record for the next link of the path.
//
// The request page and the matching set are built in the scratch group
// (10)(254) of handle 1, kept from one lookup to the next while the base file
// is open and removed by ReleaseLookupScratch: a lookup never writes to a
// lookup file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/lookfile.h"
#include "storage/hbam.h"

// What the lookups need from the find engine (records/findeval.h has the
// program's one, wired by src/app): every page of the requests group
// evaluated against db with every token an exact match, the found record IDs
// put into target (emptied first). Returns the engine's result (0 no
// condition, 1 done, 2 cancelled). Without one nothing matches.
// One match field's pattern for a probe: the trigger value's lines joined.
struct ExactPattern {
  std::string fieldId;
  std::string text;
};
class ExactFinder {
 public:
  virtual ~ExactFinder() = default;
  virtual int Evaluate(Handle requests, Handle db, Handle target) = 0;
  // The same question without a request page: the records of db that
  // Evaluate would find for one page holding the patterns, in record order
  // (with all false, the first two at most), taken straight from the field
  // indexes. Returns as Evaluate (1 or 0), or -1 when the patterns need the
  // page (nothing is then found here). Nothing is written.
  virtual int Probe(Handle /*db*/, const std::vector<ExactPattern>& /*patterns*/, bool /*all*/,
                    std::vector<std::string>& ids) {
    ids.clear();
    return -1;
  }
};
// Wires the engine (not owned; it must outlive its use); nullptr: none.
void SetExactFinder(ExactFinder* finder);

struct MatchResult {
  Handle file = 0;         // the lookup file of the path's last link; 0: not reached
  std::string record;      // the first matching record ID; empty when none
  bool more = false;       // with a record: more than one record matched
  bool noSearch = false;   // a trigger value was missing (or no record): no search made
};

// Finds the matching record of every link of the path in turn, starting with
// the record at recordPath of base. Results are cached per record, link path
// prefix and trigger values until ClearMatchCache. False when the path
// cannot be followed to its end (a link gone, a lookup file that cannot be
// opened, damaged, or that loops back to a file earlier on the path); out
// then says how far it came.
bool FindMatches(Handle base, std::string_view recordPath, std::string_view linkPath,
                 MatchResult& out, LookupAsk ask = LookupAsk::Correct);

// Closes the cache: the next FindMatches searches again. Called before a
// record is shown or recalculated and after the lookup files may have
// changed (the return from Zoom).
void ClearMatchCache();

// Removes the scratch group of the lookups (TeardownLinks calls it while
// handle 1 is still open; SetupLinks removes one a crash left behind).
void ReleaseLookupScratch();

// Every matching record of the path's last link (in record order), with the
// first match used for the links before it. False when the path cannot be
// followed.
bool AllMatches(Handle base, std::string_view recordPath, std::string_view linkPath,
                Handle& file, std::vector<std::string>& recordIds);

// The value (lines joined) and type of fieldId in the matching record of the
// path's lookup file; false when there is no match or no value. result, when
// given, receives the match.
bool LinkedFieldValue(Handle base, std::string_view recordPath, std::string_view linkPath,
                      std::string_view fieldId, std::string& text, int& fieldType,
                      MatchResult* result = nullptr);

// The lookup file at the end of the path (opened as needed, without asking).
bool ReachLinkedFile(Handle base, std::string_view linkPath, Handle& file);

// Display form of a link path: each link's name followed by "»", the last
// "»" replaced by ":"; a link that no longer exists shows "???" and ends it.
std::string LinkPathText(Handle base, std::string_view linkPath);

struct FieldInfo;
// ReadField of a field of a lookup file: a damaged block met there gives the
// file up (no match from then on) instead of abandoning the screen's work.
bool ReadLookupField(Handle file, std::string_view fieldId, FieldInfo& info);
