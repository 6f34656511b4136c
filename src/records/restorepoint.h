// Restore points of the record screens: Find (the request pages), Sort (the
// sort order) and the layout choices tell the macro subsystem when they
// start, so that a recording keeps a copy of the object and a playback puts
// the recorded one back before the screen uses it.
//
// The layout choices are the current layout (2)(1) of the record screens
// (when they start and before the layout editor opens on it) and the output
// layout (2)(2) the Output screen starts on. A restore step of kind kLayout
// holds a layout ID; played at either choice it is stored there, provided
// that layout still exists.
//
// The main line installs the implementation (app/wiring.h); the default does
// nothing. A restore point may change the object in the file of handle 1 and
// may report a playback error on the screen; callers read the object after
// it returns.
#pragma once

class RestorePoints {
 public:
  enum Kind : int { kFindRequest = 0, kSortOrder = 1, kLayout = 2 };
  enum class LayoutChoice { kCurrent, kOutput };
  virtual ~RestorePoints() = default;
  // kLayout stands for the current layout, as LayoutRestorePoint(kCurrent).
  virtual void RestorePoint(Kind kind) { (void)kind; }
  virtual void LayoutRestorePoint(LayoutChoice choice) { (void)choice; }
};

// Installs the implementation (not owned); nullptr puts the default back.
void SetRestorePoints(RestorePoints* points);
// The installed implementation; valid until the next SetRestorePoints.
RestorePoints& Restores();
