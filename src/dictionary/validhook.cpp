// The Define screen's hook into the Validate screen.
#include "dictionary/validhook.h"

DefineValidationHooks gDefineValidationHooks;
