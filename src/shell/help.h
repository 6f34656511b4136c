// Context help: the current help topic and the help viewer.
#pragma once

// Selects the help topic that F1 shows (0: none).
void SetHelpTopic(int topic);
int HelpTopic();
// Shows the current topic (installed as the F1 hook of the key reader).
void ShowHelp();
