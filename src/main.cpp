// Corvella: the program's entry; the command line is read by the main line.
#include "app/cmdline.h"

int main(int argc, char** argv) { return CorvellaMain(argc, argv); }
