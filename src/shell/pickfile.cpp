// The file picker.
#include "shell/showfile.h"

#include "shell/messages.h"

// The picker lists the files of a directory; until its list store is in
// place it reports that no list can be shown and leaves the name unchanged.
bool PickFile(std::string_view /*defaultExt*/, int /*maxlen*/, std::string& /*name*/) {
  Chime();
  return false;
}
