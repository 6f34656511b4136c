// Posting a record whose changes were left unposted: a record typed into
// when the program stopped, named at (2)(3), is recalculated and indexed the
// next time the file is browsed.
#pragma once
#include <string_view>

#include "storage/hbam.h"

// Posts the record: its calculations (through StartHooks::recalculate when
// installed), then its index tokens: moved from the old values kept at (2)(7)
// when a change was tracked there, else added for every value. Removes
// (2)(3), (2)(7) and (2)(8) afterwards. A record that no longer exists is
// not touched; the keys are removed all the same.
void PostRecord(Handle db, std::string_view recordId);

// When (2)(3) names a record, posts it with "(Please wait)" shown. A value
// at (2)(3) that is no ID component is left alone.
void PostInterruptedRecord(Handle db);
