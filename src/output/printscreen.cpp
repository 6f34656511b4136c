// The Print screen: the options list, its editors and the print menu.
#include "output/printscreen.h"

#include <string>
#include <vector>

#include "output/printers.h"
#include "output/printopts.h"
#include "platform/cp437.h"
#include "platform/video.h"
#include "shell/editing.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/showfile.h"

using namespace scr;

namespace {

constexpr int kPrintMenu = 17;
constexpr int kSpacingShortMenu = 18, kSpacingMenu = 19, kLineMenu = 20, kYesNoMenu = 21;
constexpr int kTop = 2;
constexpr int kValueCol = 22;  // the marker column, then the 20-column label
constexpr const char* kSettingNote = "To change a setting, position the cursor, then press ◄──┘.";
constexpr const char* kRefused = "This setting cannot be changed when using this Printer model.";

// The options in the order of the list, with their labels.
struct Row {
  uint8_t key;
  const char* label;
};
// The index in this table is the row number that ValueText and Edit switch on, so a change of
// order must be made in all three places.
const Row kRows[] = {
    {printopt::kDestination, "Destination:"},      {printopt::kModel, "Printer model:"},
    {printopt::kCharSpacing, "Character spacing:"}, {printopt::kLineSpacing, "Line spacing:"},
    {printopt::kPaperLength, "Paper length:"},     {printopt::kPause, "Pause between pages:"},
    {printopt::kLabels, "Number of labels:"},      {printopt::kLabelWidth, "Label width:"},
    {printopt::kDivideBody, "Divide Body:"},
};
// Must equal the number of entries in kRows, as the list callback indexes the table up to this
// bound.
constexpr int kRowCount = 9;

// Resizing pads and also cuts; the longest label, "Pause between pages:", is exactly 20
// characters, so the values line up.
std::string Pad20(std::string s) {
  s.resize(20, ' ');
  return s;
}

std::string ValueText(const PrintOptions& o, int row) {
  bool none = NormalPrinterId(o.model) == kOtherPrinter;
  switch (row) {
    case 0: return o.destination;
    case 1: return PrinterName(o.model);
    case 2: {
      if (none) return "<none>";
      static const char* names[] = {"Wide", "Wide compressed", "Normal (10 cpi)", "Compressed"};
      return names[o.charSpacing & 3];
    }
    case 3: return none ? "<none>" : o.lineSpacing ? "Dense (8 lpi)" : "Normal (6 lpi)";
    case 4: return o.paperLength + " lines";
    case 5: return o.pause ? "Yes" : "No";
    case 6: return o.labels;
    case 7: return o.labelWidth.empty() ? std::string() : o.labelWidth + " columns";
    case 8: return o.divideBody ? "Yes" : "No";
  }
  return {};
}

std::string Byte(int v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

// The list of the printer models in the list's order; the position chosen,
// 0 for Esc.
int PickPrinter(int currentId) {
  ClearRows(2, 22, 0x07);
  ShowNote(T("To select a printer, position the cursor, then press ◄──┘."));
  ListWindow win;
  ListRows rows;
  // Ids the list does not offer give 0, and the list then starts without a chosen row.
  int pos = PrinterPositionOf(NormalPrinterId(currentId));
  // The row key is the list position as one raw byte, not as digits.
  auto keyOf = [](int p) { return std::string(1, static_cast<char>(p)); };
  // Positions 0 and 63 are end marks without text: stepping forward from 0 gives 1, stepping back
  // from 63 gives 62. A step past either end returns false and leaves the key as it was.
  ListCallback cb = [&](int op, std::string& key, std::string& text) {
    int p = key.empty() ? 0 : static_cast<uint8_t>(key[0]);
    switch (op) {
      case kListBeforeFirst: key = keyOf(0); return true;
      case kListAfterLast: key = keyOf(kPrinterListSize + 1); return true;
      case kListPrev: if (p <= 1) return false; --p; break;
      case kListNext: if (p >= kPrinterListSize) return false; ++p; break;
      case kListFetch: if (p < 1 || p > kPrinterListSize) return false; break;
      default: return false;
    }
    key = keyOf(p);
    text = PrinterName(PrinterModelAt(p));
    return true;
  };
  int mode = kListStart;
  // With a known position the list opens on the current model, shown on the top row.
  if (pos > 0) {
    rows.key = keyOf(pos);
    win.currentRow = kTop;
    mode = kListRedisplay;
  }
  for (;;) {
    KeyCode k = NavigateList(mode, win, rows, cb);
    mode = kListNavigate;
    if (k == key::Esc) return 0;
    if ((k == key::Enter || k == key::F10) && !rows.key.empty())
      return static_cast<uint8_t>(rows.key[0]);
    // Reached by keys the list does not use, and by Enter or F10 while no row is chosen.
    Chime();
  }
}

class PrintScreen {
 public:
  // The layout and the set are copied, but the host is held by reference and must outlive the
  // screen.
  PrintScreen(const LayoutRef& lay, const ReportSet& set, ReportHost& host)
      : lay_(lay), set_(set), host_(host) {}

  // Alternates between list navigation and one action. After an edit or a print run, the options
  // are read again and the screen is redrawn, with kListRedisplay keeping the list on its current
  // row.
  bool Run() {
    opt_ = ReadPrintOptions(lay_.db, lay_.id, true);
    DrawAll();
    int mode = kListStart;
    for (;;) {
      KeyCode k = NavigateList(mode, win_, rows_, Callback());
      mode = kListNavigate;
      if (k == key::Esc) return false;
      if (k == key::F2) {
        int item = Menu(kPrintMenu);
        // No menu item was chosen, so only the menu line is restored and the list goes on.
        if (item == 0) {
          DrawMenuLine(kPrintMenu);
          continue;
        }
        auto action = static_cast<PrintAction>(item);
        ShowNote("");
        PrintOutcome r = PrintReport(action, lay_, set_, host_);
        // Align and NumberColumns stay on this screen even when they complete, as does a Print or
        // Resume that was refused or cancelled.
        if (r == PrintOutcome::Completed &&
            (action == PrintAction::Print || action == PrintAction::Resume))
          return true;
        // Taken before DrawAll, which draws over the screen and would lose a message the engine
        // left, such as a failed destination.
        std::string left = MessageText();
        opt_ = ReadPrintOptions(lay_.db, lay_.id, true);
        DrawAll();
        mode = kListRedisplay;
        if (!left.empty()) {
          ShowMessage(left);
          Chime();
        }
        continue;
      }
      if (k == key::Enter || k == key::F10) {
        // Keys "1" to "9" become rows 0 to 8.
        int row = rows_.key.empty() ? 0 : rows_.key[0] - '1';
        Edit(row);
        // Edit writes to the database and not to opt_, so without this read the list would show
        // the old value.
        opt_ = ReadPrintOptions(lay_.db, lay_.id, true);
        DrawAll();
        mode = kListRedisplay;
        continue;
      }
      Chime();
    }
  }

 private:
  ListCallback Callback() {
    // The end marks are the characters next to the digits: "0" gives index -1 and ":" gives 9.
    // Stepping forward from -1 therefore lands on row 0, and stepping back from 9 on row 8.
    return [this](int op, std::string& key, std::string& text) {
      int i = key.empty() ? -1 : key[0] - '1';
      switch (op) {
        case kListBeforeFirst: key = "0"; return true;
        case kListAfterLast: key = ":"; return true;
        case kListPrev: if (i <= 0) return false; --i; break;
        case kListNext: if (i >= kRowCount - 1) return false; ++i; break;
        case kListFetch: if (i < 0 || i >= kRowCount) return false; break;
        default: return false;
      }
      key = std::string(1, static_cast<char>('1' + i));
      text = Pad20(kRows[i].label) + ValueText(opt_, i);
      return true;
    };
  }

  // The message line's text, to show again after the list is redrawn.
  static std::string MessageText() {
    std::string s;
    for (int c = 0; c < scr::kCols; ++c) s += static_cast<char>(scr::gCells[24][c].ch);
    // On a blank line both searches find nothing, so the result is empty and b is not used.
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  }

  void DrawAll() {
    ClearRows(0, 22, 0x07);
    ShowTitle("Print ");
    ShowPageMarks(false, false);
    DrawSeparator(1);
    ShowNote(T(kSettingNote));
    DrawMenuLine(kPrintMenu);
    // The window is reset but rows_.key survives, so the cursor returns to the same setting: key
    // "5" gives row 2 + 4 = 6. On the first call the key is empty and becomes "1".
    win_ = ListWindow{};
    win_.top = kTop;
    win_.bottom = kTop + kRowCount - 1;
    if (rows_.key.empty()) rows_.key = "1";
    win_.currentRow = kTop + (rows_.key[0] - '1');
  }

  int RowOnScreen(int row) const { return kTop + row; }

  // Waits for a key so that the message can be read before the menu line is drawn again.
  void Refuse() {
    Chime();
    ShowMessage(kRefused);
    ReadKey();
    DrawMenuLine(kPrintMenu);
  }

  // The hint starts two columns after an edit field of the given width: width 3 puts it at column
  // 27.
  void Hint(int row, const std::string& hint, int width) {
    if (!hint.empty()) WriteText(0x07, RowOnScreen(row), kValueCol + width + 2, hint);
  }

  // Each case stores its value directly and writes nothing when the entry is abandoned. The value
  // goes out under the key from kRows, so the case numbers must follow that table.
  void Edit(int row) {
    const uint8_t key = kRows[row].key;
    const int screenRow = RowOnScreen(row);
    PrinterControl pc = PrinterControlOf(opt_.model);
    bool none = NormalPrinterId(opt_.model) == kOtherPrinter;
    // Blanks from the value column to the right edge, so no rest of the old value shows behind the
    // field or its hint.
    auto clearValue = [&] { WriteChar(0x07, screenRow, kValueCol, ' ', scr::kCols - kValueCol); };
    switch (row) {
      case 0: {
        std::string note = T("Type a filename or device, then press ◄──┘.  To cancel, press Esc.");
        ShowNote(note);
        clearValue();
        Hint(row, "(LPT1:, CON:, filename)", 14);
        std::string name = opt_.destination;
        if (EnterFileName(screenRow, kValueCol, note, ".prn", false, kMaxDestination, name))
          WritePrintOption(lay_.db, lay_.id, key, name.substr(0, kMaxDestination));
        break;
      }
      case 1: {
        int pos = PickPrinter(opt_.model);
        if (pos > 0) {
          int id = PrinterModelAt(pos);
          WritePrintOption(lay_.db, lay_.id, key, Byte(id));
          // The paper length is kept within what the new model can be sent.
          int p = ClampPaperLength(PrinterControlOf(id), opt_.paperLength);
          // The length is stored along with the model, since the old one may exceed the new limit:
          // 120 becomes 99 under a limit of 99.
          WritePrintOption(lay_.db, lay_.id, printopt::kPaperLength, std::to_string(p));
        }
        break;
      }
      case 2: {
        if (none) return Refuse();
        // Without a wide code the short menu is used, and only its two items are accepted.
        bool wide = !pc.strtwid.empty();
        int item = Menu(wide ? kSpacingMenu : kSpacingShortMenu);
        // Turns menu order into stored values: item 1 is Normal (2), 2 Compressed (3), 3 Wide (0),
        // 4 Wide compressed (1). The short menu uses the first two entries.
        static const int stored[] = {2, 3, 0, 1};
        if (item >= 1 && item <= (wide ? 4 : 2))
          WritePrintOption(lay_.db, lay_.id, key, Byte(stored[item - 1]));
        break;
      }
      case 3: {
        if (none) return Refuse();
        int item = Menu(kLineMenu);
        // Item 1 stores 0 for six lines per inch, item 2 stores 1 for eight.
        if (item == 1 || item == 2) WritePrintOption(lay_.db, lay_.id, key, Byte(item - 1));
        break;
      }
      case 4: {
        clearValue();
        Hint(row, PaperLengthHint(pc), 3);
        std::string text = opt_.paperLength;
        if (EditDigits(3, text, screenRow, kValueCol))
          WritePrintOption(lay_.db, lay_.id, key, std::to_string(ClampPaperLength(pc, text)));
        break;
      }
      case 5:
      case 8: {
        int item = Menu(kYesNoMenu);
        // Item 1 (Yes) stores 1 and item 2 (No) stores 0.
        if (item == 1 || item == 2) WritePrintOption(lay_.db, lay_.id, key, Byte(item == 1));
        break;
      }
      case 6:
      case 7: {
        clearValue();
        int digits = row == 6 ? 1 : 2;
        Hint(row, row == 6 ? "(1 - 9)" : "(1 - 99)", digits);
        std::string text = row == 6 ? opt_.labels : opt_.labelWidth;
        if (EditDigits(digits, text, screenRow, kValueCol)) {
          while (!text.empty() && text.back() == ' ') text.pop_back();
          while (!text.empty() && text.front() == ' ') text.erase(0, 1);
          // The spaces are trimmed because LabelsAcross accepts exactly one character. A cleared
          // field is stored empty, which later reads as one label across or a width of 0.
          WritePrintOption(lay_.db, lay_.id, key, text);
        }
        break;
      }
    }
  }

  LayoutRef lay_;
  ReportSet set_;
  ReportHost& host_;
  // A snapshot of the stored options, used for display and as the starting text of the editors.
  PrintOptions opt_;
  ListWindow win_;
  ListRows rows_;
};

}  // namespace

// The screen object lives for one call, so each visit starts on the first setting.
bool RunPrintScreen(const LayoutRef& layout, const ReportSet& set, ReportHost& host) {
  PrintScreen s(layout, set, host);
  return s.Run();
}
