// The Sort screen: builds and changes the sort order (14) and sorts the
// found set by it into the sort tree (8), or returns it to its unsorted
// state.
#pragma once
#include <string>
#include <string_view>

#include "storage/hbam.h"

// Texts the screen hands back to the record screens.
constexpr const char* kSortCancelledText = "Sorting cancelled.  Records are unsorted.";
constexpr const char* kSortTooFullText =
    "The file is too full to sort.  Records are unsorted.";

struct SortScreenResult {
  bool sorted = false;   // the found set is sorted when the screen is left
  bool newSort = false;  // a sort was made (the cursor's old positions are void)
  std::string message;   // shown by the caller after redrawing; may be empty
};

// Runs the screen on the open file db; foundSet is the path of the group
// whose member keys are the record IDs to sort ((7), or (5) for all
// records). sorted is the state on entry. A completed sort is committed.
// When a sort is stopped with Esc or the tree does not fit in the file, (8)
// is left empty, the result unsorted and the message says why.
SortScreenResult RunSortScreen(Handle db, std::string_view foundSet, bool sorted);
