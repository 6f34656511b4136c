// The lookup files: database files reached through links, open at the same
// time as the base file (handle 1), each under a handle of its own.
//
// The table of lookup files lives for one use of the base file: SetupLinks
// starts it when the record screens start, TeardownLinks closes every file
// it opened. Where a file was last found (its directory) is kept in the base
// file at (10)(12)(name), so that later opens look there first; whether it
// is open and under which handle is kept here, for the session only.
//
// A lookup file is never the base file nor any other file this program
// already holds open: such a link finds nothing (two handles on one file
// would each cache its blocks and overwrite the other's changes).
#pragma once
#include <string>
#include <string_view>

#include "storage/hbam.h"

void SetupLinks();
void TeardownLinks();

// Set up for as long as it lives (also when an abort unwinds through it).
// Close tears the links down while nothing unwinds, so that a report it
// meets can be shown; the destructor only does what is left, and a failure
// there is swallowed (its report is deferred, shell/keyboard.h).
class LinkSession {
 public:
  LinkSession() { SetupLinks(); }
  ~LinkSession() {
    try {
      Close();
    } catch (...) {
    }
  }
  void Close() {
    if (open_) {
      open_ = false;
      TeardownLinks();
    }
  }
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

 private:
  bool open_ = true;
};

// The file's name completed with ".db" when it has none (link names may
// carry a tail such as " #2"; it is left out).
std::string LookupFileName(std::string_view linkName);

// How OpenLookupFile treats a file it cannot find.
enum class LookupAsk : uint8_t {
  Quietly,  // fail (the Link Files screen's list, benchmarks)
  Correct,  // the panel "Lookup file: " asks to correct the path (Esc: ignore)
};

// The handle of the lookup file named by linkName (a link name or a file
// name): a file already open is reused; otherwise it is searched in the
// directory recorded for it, then under the name as typed, and opened. A
// file given up on (Esc on the panel, or found damaged) stays given up for
// the session. The handle stays valid until TeardownLinks.
bool OpenLookupFile(std::string_view linkName, LookupAsk ask, Handle& file);

// Whether the handle is one of the open lookup files.
bool IsLookupFile(Handle file);
// A lookup file found damaged while it was read: lookups through it find
// nothing for the rest of the session. Its handle stays open (the record
// screens may show it) until TeardownLinks.
void GiveUpLookupFile(Handle file);
// Whether lookups through the handle are given up.
bool LookupFileGivenUp(Handle file);

// The recorded directory of a lookup file (empty when none).
std::string RecordedLookupDirectory(std::string_view linkName);
