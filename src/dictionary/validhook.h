// The Define screen's way into the Validate screen, which lives above the
// dictionary: the rules module installs it from the record screens' start.
#pragma once
#include <string_view>

#include "storage/hbam.h"

struct DefineValidationHooks {
  // Runs the Validate screen on db with the cursor on startField (or the
  // first field); returns when the user leaves it, after the re-check. The
  // caller redraws its screen afterwards. Null: validation cannot be defined.
  void (*edit)(Handle db, std::string_view startField) = nullptr;
};
extern DefineValidationHooks gDefineValidationHooks;
