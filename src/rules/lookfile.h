// The lookup files: database files reached through links, open at the same
// time as the base file (handle 1), each under a handle of its own.
//
// The table of lookup files lives for one use of the base file: SetupLinks
// starts it when the record screens start, TeardownLinks closes every file
// it opened. Where a file was last found (its directory) is kept in the base
// file at (10)(12)(name), so that later opens look there first; whether it
// is open and under which handle is kept here, for the session only.
//
// Lookup files are opened for reading (storage/hbam.h, hbOpenForReading):
// other programs may read them at the same time, and they are written only
// by Zoom, under the exclusive lock. A link that leads to the base file
// reuses handle 1; any other file this program already holds open is
// refused (two handles on one file would each cache its blocks and
// overwrite the other's changes).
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
// name): a file already open is reused; otherwise it is searched beside the
// base file, then in the directory recorded for it, then under the name as
// typed, and opened. The panel tells why the file could not be opened, with
// the file cycle's message (not found, in use, its journal damaged ...); a
// file rolled back from its journal is told there once. A file given up on
// (Esc on the panel, or found damaged) stays given up for the session. The
// handle stays valid until TeardownLinks.
bool OpenLookupFile(std::string_view linkName, LookupAsk ask, Handle& file);

// Where OpenLookupFile looks first instead of beside the base file, for a
// base file that is a working copy of another (a command-line run): the
// directory of the file copied. Empty (the default): beside the base file.
void SetLookupBaseDirectory(std::string dir);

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

// The texts the file cycle gives for FileStatus codes (the program installs
// them; without, the panel says only "not found").
class FileStatusTexts {
 public:
  virtual ~FileStatusTexts() = default;
  // The message of the code, empty when it has none.
  virtual std::string Text(int status) const = 0;
};
// Installs the texts; they must outlive every OpenLookupFile.
void SetFileStatusTexts(const FileStatusTexts* texts);

// ---- Zoom into a lookup file -------------------------------------------------
// Makes the lookup file ready to be shown by Zoom, which writes its working
// groups: it takes the exclusive lock and a journal (shown = file, why
// empty). When it cannot be written now (read-only, in a directory where its
// journal cannot be made, read by another program), shown is a private copy
// of it for this Zoom and why is the message that says so; the screens then
// refuse every change with it. False when not even a copy can be made (why
// says so). shown stays valid until EndZoom.
bool BeginZoom(Handle file, Handle& shown, std::string& why);
// Ends what BeginZoom began: the file's changes committed and the file back
// to reading, or the copy closed and removed.
void EndZoom(Handle file, Handle shown);
