// The installed restore points and their do-nothing default.
#include "records/restorepoint.h"

namespace {
RestorePoints gNone;
RestorePoints* gPoints = &gNone;
}  // namespace

void SetRestorePoints(RestorePoints* points) { gPoints = points ? points : &gNone; }
RestorePoints& Restores() { return *gPoints; }
