// The Define screen's layout hooks, filled from the layout model.
#include "records/dicthooks.h"

#include "dictionary/defsubs.h"
#include "output/fieldlayouts.h"
#include "records/calchooks.h"
#include "records/validhooks.h"

void InstallDictionaryHooks() {
  gDefineLayoutHooks.placeNewFields = &PlaceNewFields;
  gDefineLayoutHooks.renamed = &LayoutsFieldRenamed;
  gDefineLayoutHooks.deleted = &LayoutsFieldDeleted;
  gDefineLayoutHooks.retyped = &LayoutsFieldRetyped;
  // Validation rules and their checks.
  InstallValidationHooks();
}
