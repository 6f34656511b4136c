// The object graph of the program, built once at start.
#include "app/wiring.h"

#include "app/corvella.h"

#include "dictionary/define.h"
#include "dictionary/defsubs.h"
#include "dictionary/linkuse.h"
#include "exchange/exportscreen.h"
#include "exchange/importscreen.h"
#include "macros/macroengine.h"
#include "output/exportrun.h"
#include "output/fieldlayouts.h"
#include "records/findeval.h"
#include "records/importer.h"
#include "rules/ruleservices.h"
#include "rules/uselinks.h"
#include "storage/dbsubs.h"

namespace {
// The file cycle's texts of the FileStatus codes, for the Import screen.
class ImportStatusTexts : public FileStatusTexts {
 public:
  std::string Text(int status) const override { return FileStatusMessage(status); }
};
}  // namespace

void WireLayers() {
  static FieldLayouts layouts;
  static RuleServices rules;
  static ExactFind finder;
  SetLayoutUpkeep(&layouts);
  SetDefineScreens(&rules);
  SetDictionaryLinks(&rules);
  SetSortLinks(&rules);
  SetExactFinder(&finder);
  static ImportStatusTexts importTexts;
  static ScreenImporter importer(&importTexts);
  SetRecordImporter(&importer);
  static ExchangeExportScreen exporter;
  SetExportScreen(&exporter);
  SetKeyboardMacros(&macro::TheEngine());
  SetRestorePoints(&macro::TheEngine());
}
