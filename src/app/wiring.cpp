// The object graph of the program, built once at start.
#include "app/wiring.h"

#include "dictionary/define.h"
#include "dictionary/defsubs.h"
#include "dictionary/linkuse.h"
#include "macros/macroengine.h"
#include "output/fieldlayouts.h"
#include "records/findeval.h"
#include "rules/ruleservices.h"
#include "rules/uselinks.h"
#include "storage/dbsubs.h"

void WireLayers() {
  static FieldLayouts layouts;
  static RuleServices rules;
  static ExactFind finder;
  SetLayoutUpkeep(&layouts);
  SetDefineScreens(&rules);
  SetDictionaryLinks(&rules);
  SetSortLinks(&rules);
  SetExactFinder(&finder);
  SetKeyboardMacros(&macro::TheEngine());
  SetRestorePoints(&macro::TheEngine());
}
