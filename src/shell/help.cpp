// Current help topic. The viewer itself reads topics from the help file.
#include "shell/help.h"

namespace {
int gTopic = 0;
}

void SetHelpTopic(int topic) { gTopic = topic; }
int HelpTopic() { return gTopic; }

void ShowHelp() {}
