// The Output screen.
#include "output/outputscreen.h"

#include <string>

#include "output/exportrun.h"
#include "output/layoutset.h"
#include "output/printscreen.h"
#include "platform/cp437.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"

using namespace scr;

namespace {

// Pages through the layouts and starts a print or export run on the one shown. RunOutputScreen
// holds the current layout ID, and each change of it is stored first and then drawn by Show, which
// also redraws title, page marks, note and menu line. The key loop ends on Esc or when a run
// returns true; a run that returns false brings the screen back.
constexpr int kOutputMenu = 16;
constexpr const char* kOutputNote = "To change the Output Layout, press PgUp or PgDn.";

// The neighbour IDs found here are thrown away; only whether they exist matters for the page
// marks.
void Show(Handle db, const std::string& id, OutputScreenHost& host) {
  host.DrawLayout(id);
  ShowTitle("Output");
  std::string other;
  ShowPageMarks(PreviousLayout(db, id, other), NextLayout(db, id, other));
  ShowNote(kOutputNote);
  DrawMenuLine(kOutputMenu);
}

}  // namespace

void RunOutputScreen(const ReportSet& set, std::string_view currentLayout, OutputScreenHost& host) {
  const Handle db = set.db;
  std::string id(currentLayout);
  // A current layout that no longer exists is replaced before anything is stored.
  if (!LayoutExists(db, id)) id = CurrentLayoutId(db);
  SetOutputLayoutId(db, id);
  host.OutputLayoutRestorePoint();
  // Read back because the host may have stored another layout during the call above.
  id = OutputLayoutId(db);
  Show(db, id, host);
  for (;;) {
    KeyCode k = ReadKey();
    std::string to;
    bool moved = false;
    switch (k) {
      case key::Esc:
        ShowNote("");
        ShowPageMarks(false, false);
        return;
      case key::PgUp:
        if (PreviousLayout(db, id, to)) moved = true;
        else ShowNote("This is the first layout.");
        break;
      case key::PgDn:
        if (NextLayout(db, id, to)) moved = true;
        else ShowNote("This is the last layout. ");
        break;
      case key::CtrlPgUp:
        // Already being on the first layout counts as no move, hence the comparison with id.
        if (FirstLayout(db, to) && to != id) moved = true;
        else ShowNote("This is the first layout.");
        break;
      case key::CtrlPgDn:
        if (LastLayout(db, to) && to != id) moved = true;
        else ShowNote("This is the last layout. ");
        break;
      case key::F2: {
        int item = Menu(kOutputMenu);
        if (item == 1) {
          if (RunPrintScreen(LayoutRef{db, id}, set, host)) {
            ShowNote("");
            ShowPageMarks(false, false);
            return;
          }
          Show(db, id, host);
        } else if (item == 2) {
          // Without an exporter the screen still stands, so only the menu line needs redrawing.
          ExportScreen* exporter = ExportScreenInUse();
          if (!exporter) {
            Chime();
            DrawMenuLine(kOutputMenu);
            ShowMessage("Export records is not available in this version.");
          } else if (exporter->Run(LayoutRef{db, id}, set, host)) {
            ShowNote("");
            ShowPageMarks(false, false);
            return;
          } else {
            Show(db, id, host);
          }
        } else {
          DrawMenuLine(kOutputMenu);
        }
        break;
      }
      default:
        Chime();
        break;
    }
    if (moved) {
      id = to;
      SetOutputLayoutId(db, id);
      Show(db, id, host);
    }
  }
}
