// The macro screen (F9): the list of macros and the steps of the one under
// the cursor in two boxes over columns 12-67, with the menus of the state
// the engine is in: 40 when idle, 41 while recording, 42 while playing and
// 43 while paused; after a playback error (error mode) 43 too, and Esc
// leaves playback paused.
//
// Keeps rows 2-24 beneath it and puts them back when it closes. Works on the
// file of handle 1, whose macro group must exist. May start recording or
// playback, which go on after it returns.
#pragma once
#include <string>

#include "macros/macrostore.h"

namespace macro {

class Engine;
void RunMacroScreen(Engine& engine, bool afterError);
// How the steps box shows one step (code page 437).
std::string StepText(Handle db, const Step& s);

}  // namespace macro
