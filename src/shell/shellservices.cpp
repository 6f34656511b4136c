// The installed shell services and macro hooks, and their defaults.
#include "shell/shellservices.h"

#include "shell/navlist.h"

namespace {

// Holds the installed services and macro hooks behind two pointers that start at built-in default
// objects; the setters replace a null with the default, so Shell and Macros always have an object
// to return.
ShellServices gNoServices;
KeyboardMacros gNoMacros;
ShellServices* gServices = &gNoServices;
KeyboardMacros* gMacros = &gNoMacros;

}  // namespace

bool KeyboardMacros::EnterDestination(std::string& name) { return PlainDestinationEntry(name); }

void SetShellServices(ShellServices* services) { gServices = services ? services : &gNoServices; }
void SetKeyboardMacros(KeyboardMacros* macros) { gMacros = macros ? macros : &gNoMacros; }
ShellServices& Shell() { return *gServices; }
KeyboardMacros& Macros() { return *gMacros; }
