// The one place where the layers are connected. Each interface a lower layer
// declares for work done above it gets the implementation of the module that
// owns the work:
//   storage  StorageUi        <- app/storescreen.h    the screen's reports and keys
//   storage  SortLinks        <- rules/ruleservices.h linked values of sort levels
//   dictionary LayoutUpkeep   <- output/fieldlayouts.h layouts kept in step with fields
//   dictionary DefineScreens  <- rules/ruleservices.h Link Files and Validate
//   dictionary DictionaryLinks<- rules/ruleservices.h link names, lookups, link paths
//   rules    ExactFinder      <- records/findeval.h   the find engine for lookups
//   shell    KeyboardMacros   <- macros/macroengine.h recording and playback
//   records  RestorePoints    <- macros/macroengine.h restore steps of Find and Sort
// The screen's storage interface, the shell's error reports and idle flush,
// help on F1 and the device-error prompt are installed beside it
// (InstallScreenServices, app/storescreen.h); the program start calls both.
//
// WireLayers is called once at start, before the first file is opened; the
// objects live until the program ends.
#pragma once

void WireLayers();
