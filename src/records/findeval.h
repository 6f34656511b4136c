// The evaluation of find requests against the field indexes.
//
// A requests group holds request pages: groups like records, one member per
// field with a pattern (field ID = the pattern text, or a group of lines). A
// record matches a page when it satisfies the pattern of every field filled
// on the page (see findpat.h); it is found when it matches at least one page.
//
// Every condition is answered from the token groups (1)(field ID)(token) of
// the field indexes; records are never read. An exact token costs one tree
// search, a range or a prefix a walk over consecutive token groups; a page
// stops as soon as its set is empty. Intermediate sets are kept in memory
// (records/findset.h); only the found records are written, in record order.
// A set that would take the search past its memory budget is spilled into a
// scratch group under (254) of the target group; scratch groups are all
// removed before the call returns (also when it is abandoned). A field
// without an index group matches nothing; a field missing from the
// dictionary is read as Text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "records/findpat.h"
#include "records/findset.h"
#include "rules/uselinks.h"
#include "storage/hbam.h"

// Results of EvaluateRequests.
constexpr int kEvalNoCondition = 0;  // no page set any condition
constexpr int kEvalDone = 1;
constexpr int kEvalCancelled = 2;    // Esc (CheckEscape) stopped the search

// Evaluates every page of the requests group (a handle on it, such as one on
// (6)(5)) against the file of db and puts the found record IDs, one bare key
// each, into the target group, which is emptied first. target must be a group
// handle of the same file that is not inside the requests or the indexes
// (the found set (7), or a set of the caller's own). With kEvalDone the target
// holds exactly the found records; with kEvalNoCondition it is empty; with
// kEvalCancelled it holds part of them and the caller decides what to keep.
// Handles keep their numbers; the positions of requests and target move.
// memoryBudget: the bytes the intermediate sets may take in memory together
// before one is spilled into a scratch group.
int EvaluateRequests(Handle requests, MatchMode mode, Handle db, Handle target,
                     size_t memoryBudget = kFindSetBudget);

// Whether some page of the requests group sets a condition (reads the
// patterns only): EvaluateRequests would not answer kEvalNoCondition.
bool RequestsSetCondition(Handle requests, Handle db);

// What the last evaluation touched, for benchmarks and tests.
struct EvalStats {
  long tokenSearches = 0;   // tree searches for one token group
  long tokenGroups = 0;     // token groups taken into a token set
  long membersRead = 0;     // set members stepped over or sought
  long membersWritten = 0;  // bare keys put into scratch sets and the target
  long membersKept = 0;     // keys put into sets in memory
  int spills = 0;           // sets in memory spilled past the budget
  int scratchPeak = 0;      // most scratch sets alive at once
};
const EvalStats& LastEvalStats();

// One page of exact patterns answered from the token groups alone, without
// pages or scratch sets: the records (in record order; with all false, the
// first two at most) that EvaluateRequests in MatchMode::Exact finds for a
// page holding the patterns. Returns kEvalDone or kEvalNoCondition, or -1
// when a pattern asks for more than exact tokens of indexed fields (an empty
// or not-empty field): the caller then evaluates a page. Writes nothing.
int ProbeExact(Handle db, const std::vector<ExactPattern>& patterns, bool all,
               std::vector<std::string>& ids);

// The engine's exact evaluation for the lookups (rules/uselinks.h): every
// token an exact match.
class ExactFind : public ExactFinder {
 public:
  int Evaluate(Handle requests, Handle db, Handle target) override {
    return EvaluateRequests(requests, MatchMode::Exact, db, target);
  }
  int Probe(Handle db, const std::vector<ExactPattern>& patterns, bool all,
            std::vector<std::string>& ids) override {
    return ProbeExact(db, patterns, all, ids);
  }
};
