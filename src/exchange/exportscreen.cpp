// The Export screen.
#include "exchange/exportscreen.h"

#include <string>

#include "exchange/exportjob.h"
#include "platform/cp437.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/showfile.h"
#include "shell/vectorlist.h"

using namespace scr;

namespace {

// Shows the two export settings as a list and handles keys until an export completes or Esc
// leaves. Enter or F10 edits the setting under the cursor, and F2 opens the menu that starts or
// resumes an export. Edits go straight to the layout's stored settings, and the loop reads them
// back before it redraws, so the copy held in memory follows the database. The result is true only
// after a completed export.
constexpr int kHelpTopic = 29;
constexpr int kExportMenu = 22;
constexpr int kFormatMenu = 23;
constexpr int kTop = 14;          // the list's first row, inside the panel
constexpr int kLeft = 15;         // the marker column; labels from 17
constexpr int kValueCol = 37;     // after the 20-column label
constexpr const char* kSettingNote = "To change a setting, position the cursor, then press ◄──┘.";
constexpr const char* kNameNote = "Type a filename, then press ◄──┘.  To cancel, press Esc.";

// Labels start at column 17 and fill 20 columns, so the value lands on column 37, where EnterName
// opens its entry.
std::string Pad20(std::string s) {
  s.resize(20, ' ');
  return s;
}

class Screen {
 public:
  Screen(const LayoutRef& lay, const ReportSet& set, ReportHost& host)
      : lay_(lay), set_(set), host_(host) {}

  bool Run() {
    SetHelpTopic(kHelpTopic);
    ShowTitle("Export");
    OpenPanel();
    bool done = Loop();
    ClosePanel();
    return done;
  }

 private:
  bool Loop() {
    settings_ = ReadExportSettings(lay_.db, lay_.id, true);
    Draw(cp437::FromUtf8(kSettingNote));
    int mode = kListStart;
    for (;;) {
      KeyCode k = NavigateList(mode, win_, rows_, Callback());
      mode = kListRedisplay;
      if (k == key::Esc) {
        ShowTitle("Output");
        return false;
      }
      // Row keys are the digits "1" and "2", so subtracting '1' gives index 0 or 1. With no key
      // the first row is taken.
      int row = rows_.key.empty() ? 0 : rows_.key[0] - '1';
      std::string note = cp437::FromUtf8(kSettingNote);
      if (k == key::F2) {
        int item = Menu(kExportMenu);
        if (item == 1 || item == 2) {
          ShowNote("");
          ExportOutcome r = RunExport(item == 2, lay_, set_, host_);
          if (r.completed) return true;
          // A run that stops without a message, as after Esc, leaves the usual setting note in
          // place.
          if (!r.note.empty()) note = r.note;
          ShowTitle("Export");
        }
      } else if (k == key::Enter || k == key::F10) {
        if (row == 0) ChooseFormat();
        else EnterName();
      } else {
        Chime();
        // An unhandled key has changed neither settings nor screen, so the reread and redraw below
        // are skipped.
        mode = kListNavigate;
        continue;
      }
      settings_ = ReadExportSettings(lay_.db, lay_.id, true);
      Draw(note);
    }
  }

  // The two settings rows, keyed "1" and "2".
  ListCallback Callback() {
    return VectorList({.count = [] { return size_t{2}; },
                       .text =
                           [this](size_t i) {
                             return i == 0 ? Pad20("Export type:") +
                                                 std::string(ExchangeListName(settings_.format))
                                           : Pad20("Destination file:") + settings_.destination;
                           },
                       .key = [](size_t i) { return std::string(1, static_cast<char>('1' + i)); }});
  }

  void Draw(const std::string& note) {
    ClearRows(13, 22, 0x03);
    ShowNote(note);
    DrawMenuLine(kExportMenu);
    // The window is rebuilt at each draw while rows_.key survives, which puts the cursor back on
    // its row: key "2" gives 14 + 1 = 15.
    win_ = ListWindow{};
    win_.top = kTop;
    win_.bottom = kTop + 1;
    win_.left = kLeft;
    if (rows_.key.empty()) rows_.key = "1";
    win_.currentRow = kTop + (rows_.key[0] - '1');
  }

  void ChooseFormat() {
    int item = Menu(kFormatMenu);
    // Menu items count from 1 and format codes from 0, so item 3 stores code 2. A result outside
    // the range leaves the stored type alone.
    if (item >= 1 && item <= kExchangeFormats)
      if (auto f = ExchangeFormatFromCode(static_cast<uint8_t>(item - 1)))
        WriteExportType(lay_.db, lay_.id, *f);
  }

  void EnterName() {
    const int row = kTop + 1;
    ShowNote(cp437::FromUtf8(kNameNote));
    WriteChar(0x03, row, kValueCol, ' ', scr::kCols - kValueCol);
    // The entry works on a copy; when EnterFileName returns false, the stored destination stays as
    // it was.
    std::string name = settings_.destination;
    if (EnterFileName(row, kValueCol, "", ExportExtension(settings_.format), false, kMaxExportName,
                      name))
      WriteExportDestination(lay_.db, lay_.id, name);
  }

  LayoutRef lay_;
  ReportSet set_;
  ReportHost& host_;
  ExportSettings settings_;
  ListWindow win_;
  ListRows rows_;
};

}  // namespace

bool ExchangeExportScreen::Run(const LayoutRef& outputLayout, const ReportSet& set,
                               ReportHost& host) {
  Screen s(outputLayout, set, host);
  return s.Run();
}
