// Restore points of the record screens: Find (the request pages), Sort (the
// sort order) and the layout choice tell the macro subsystem when they start,
// so that a recording keeps a copy of the object and a playback puts the
// recorded one back before the screen uses it.
//
// The main line installs the implementation (app/wiring.h); the default does
// nothing. RestorePoint may change the object's group in the file of handle
// 1 and may report a playback error on the screen; callers read the object
// after it returns.
#pragma once

class RestorePoints {
 public:
  enum Kind : int { kFindRequest = 0, kSortOrder = 1, kLayout = 2 };
  virtual ~RestorePoints() = default;
  virtual void RestorePoint(Kind kind) { (void)kind; }
};

// Installs the implementation (not owned); nullptr puts the default back.
void SetRestorePoints(RestorePoints* points);
// The installed implementation; valid until the next SetRestorePoints.
RestorePoints& Restores();
