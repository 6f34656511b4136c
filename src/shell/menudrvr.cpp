// The menu table and the menu driver.
#include "shell/menudrvr.h"

#include <algorithm>

#include "platform/cp437.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "shell/shellservices.h"


namespace {

// The table as written in the source (UTF-8); numbers and item order are
// part of the macro format.
const std::vector<std::vector<const char*>> kMenuSource = {
    /* 0 */ {"Gray ", "Red", "Purple", "Blue", "Sky blue", "Green", "Brown", "White", "Red",
             "Purple", "Blue", "Sky blue", "Green", "Yellow"},
    /* 1 */ {"Show files"},
    /* 2 */ {"Drive", "Extension"},
    /* 3 */ {"Drive", "Extension", "Path"},
    /* 4 */ {"Show directories"},
    /* 5 */ {"Find", "Add", "Modify", "Remove", "Sort", "Output", "Layout", "Define", "Zoom"},
    /* 6 */ {"Show index", "Find all", "Clear", "Also find", "Invalid records"},
    /* 7 */ {"Show index", "Import from file", "Ditto", "Validation", "Preset", "Zoom"},
    /* 8 */ {"Show index", "Import from file", "Ditto", "Validation", "Preset", "Zoom", "Override"},
    /* 9 */ {"Start importing"},
    /* 10 */ {"Show index", "Ditto", "Validation", "Undo", "Zoom"},
    /* 11 */ {"Show index", "Ditto", "Validation", "Undo", "Zoom", "Override"},
    /* 12 */ {"One record", "ALL records"},
    /* 13 */ {"One record", "All found records"},
    /* 14 */ {"Start sorting", "New order", "Modify order", "Unsort"},
    /* 15 */ {"Ascending (↑)", "Descending (↓)"},
    /* 16 */ {"Print records", "Export records"},
    /* 17 */ {"Print", "Resume printing", "Align paper", "Number columns"},
    /* 18 */ {"Normal", "Compressed"},
    /* 19 */ {"Normal", "Compressed", "Wide", "Wide compressed"},
    /* 20 */ {"Normal (6 lpi)", "Dense (8 lpi)"},
    /* 21 */ {"Yes", "No"},
    /* 22 */ {"Export", "Resume exporting"},
    /* 23 */ {"Corvella", "ASCII", "dBASE II", "DIF", "Merge", "dBASE III/IV", "Tabwright"},
    /* 24 */ {"Move", "Include", "Erase", "Reshape", "Highlight", "Format", "Partition", "Create",
              "Delete"},
    /* 25 */ {"Lookup"},
    /* 26 */ {"Height variable", "Width variable", "Fixed size"},
    /* 27 */ {"Normal", "Bold", "Underline", "Underline Bold"},
    /* 28 */ {"Create partition", "Delete partition"},
    /* 29 */ {"Header", "Body", "Sub-summary", "Grand summary", "Footer"},
    /* 30 */ {"Copy of this layout", "Standard layout", "Empty layout"},
    /* 31 */ {"Create", "Modify", "Delete", "Validate", "Link files"},
    /* 32 */ {"Text", "Number", "Date", "Calculation", "Summary", "Time"},
    /* 33 */ {"Total", "Average", "Count"},
    /* 34 */ {"Create", "Modify", "Add field pair", "Delete"},
    /* 35 */ {"List", "Range", "Unique", "Must enter", "None"},
    /* 36 */ {"Add", "Modify", "Remove", "List off"},
    /* 37 */ {"One item", "ALL items"},
    /* 38 */ {"Smallest", "Largest", "Range off"},
    /* 39 */ {"Select field", "Round result"},
    /* 40 */ {"Start recording", "Nickname", "Rename", "Modify", "Delete"},
    /* 41 */ {"Keystrokes", "Macro functions", "Other macros", "Stop recording"},
    /* 42 */ {"Stop playback"},
    /* 43 */ {"Stop playback", "Play other"},
    /* 44 */ {"Insert", "Delete"},
    /* 45 */ {},
    /* 46 */ {},
    /* 47 */ {"Show index", "Clear", "Ditto", "Validation", "Undo"},
    /* 48 */ {"Show index", "Clear", "Ditto", "Validation", "Undo", "Override"},
    /* 49 */ {"Fixed height", "Variable height"},
    /* 50 */ {"Name", "Type", "Formula"},
    /* 51 */ {"Left", "Center", "Right"},
    /* 52 */ {"No rounding"},
    /* 53 */ {"View"},
    /* 54 */ {},
    /* 55 */ {"Add", "Move", "Remove", "Change direction"},
    /* 56 */ {"One page", "ALL pages"},
    /* 57 */ {"No nickname"},
    /* 58 */ {"Lookup", "Return to base file"},
};

// Built on the first call and kept for the whole run, so references into it stay valid. The texts
// are converted before they are stored because the layout code takes size() as a number of
// columns, and an arrow is three bytes in UTF-8.
const std::vector<std::vector<std::string>>& Table() {
  static const std::vector<std::vector<std::string>> table = [] {
    std::vector<std::vector<std::string>> t;
    for (const auto& menu : kMenuSource) {
      std::vector<std::string> items;
      for (const char* s : menu) items.push_back(T(s));
      t.push_back(std::move(items));
    }
    return t;
  }();
  return table;
}

constexpr uint8_t kMarkerOff = '_';
constexpr uint8_t kMarkerOn = 254;  // ■
// The 14 colours stand in two rows of seven, and Up and Down move by this number.
constexpr int kColourRowItems = 7;

// One item as it stands on screen.
struct Placed {
  int row;
  int marker;   // marker column
  int textEnd;  // one past the last column of the text
};

// Where the items of menu n go: one row, or two rows for the colour menu.
std::vector<Placed> Place(int n) {
  const auto& items = MenuItems(n);
  std::vector<Placed> out;
  if (n == kColourMenu) {
    int col = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      // The eighth item starts the second row, so the column count begins again at 0.
      if (i == kColourRowItems) col = 0;
      int row = i < kColourRowItems ? 23 : 24;
      // Each item takes the four characters of its prefix and then its text. "Gray " has five
      // characters, so its marker is at column 2, its end at 9, and "Red" starts at column 9.
      out.push_back({row, col + 2, col + 4 + static_cast<int>(items[i].size())});
      col += 4 + static_cast<int>(items[i].size());
    }
    return out;
  }
  // Uses the same layout as DrawItems, so that Mark hits the markers that were drawn.
  MenuLineLayout l = LayoutMenuLine(items);
  for (size_t i = 0; i < items.size(); ++i)
    out.push_back({24, l.markerColumns[i],
                   l.itemColumns[i] + static_cast<int>(l.prefix.size() + items[i].size())});
  return out;
}

void DrawItems(int n) {
  const auto& items = MenuItems(n);
  if (n == kColourMenu) {
    scr::WriteChar(scr::kAttrFrame, 23, 0, ' ', scr::kCols);
    scr::WriteChar(scr::kAttrFrame, 24, 0, ' ', scr::kCols);
    std::vector<Placed> p = Place(n);
    // The marker is the third character of the prefix, so marker - 2 is the item's first column.
    for (size_t i = 0; i < items.size(); ++i)
      scr::WriteText(scr::kAttrFrame, p[i].row, p[i].marker - 2, "  _ " + items[i]);
    return;
  }
  // Blanks the row first, since a shorter menu would leave the end of the earlier line standing.
  scr::WriteChar(scr::kAttrFrame, 24, 0, ' ', scr::kCols);
  MenuLineLayout l = LayoutMenuLine(items);
  for (size_t i = 0; i < items.size(); ++i)
    scr::WriteText(scr::kAttrFrame, 24, l.itemColumns[i], l.prefix + items[i]);
}

// Selects or deselects item i (0-based): the marker, the blank after it and
// the text change together.
void Mark(const std::vector<Placed>& p, int i, bool on) {
  // RunMenu marks item 0 even when the menu is empty, as menu 45 is; this test makes that
  // harmless.
  if (i < 0 || i >= static_cast<int>(p.size())) return;
  const Placed& it = p[i];
  uint8_t attr = on ? scr::kAttrMessage : scr::kAttrFrame;
  scr::WriteChar(attr, it.row, it.marker, on ? kMarkerOn : kMarkerOff);
  // Covers the blank and the text but not the marker: for "Gray " that is 9 - 2 - 1 = 6 cells.
  scr::PaintAttr(attr, it.row, it.marker + 1, it.textEnd - it.marker - 1);
}

uint8_t UpperAscii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
uint8_t LowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// Expects the letter in upper case and accepts an item that begins with either case.
bool StartsWith(const std::string& item, uint8_t up) {
  if (item.empty()) return false;
  uint8_t f = static_cast<uint8_t>(item[0]);
  return f == up || f == LowerAscii(up);
}

// Keeps the inside-a-menu state for the length of a menu, also on an abort.
struct InsideMenuScope {
  // Initialised before the constructor body sets the flag, so it holds the outer state; a menu
  // opened within another one does not clear the flag when it closes.
  bool saved = gInsideMenu;
  InsideMenuScope() { gInsideMenu = true; }
  ~InsideMenuScope() { gInsideMenu = saved; }
};

// The interactive part of Menu: the chosen item, 0 for Esc.
int RunMenu(int n) {
  const auto& items = MenuItems(n);
  const int count = static_cast<int>(items.size());
  std::vector<Placed> p = Place(n);
  DrawItems(n);

  // An Alt-letter waits as the next key and the choose code follows it: the
  // one that opened this menu, or one pressed while it is open (read as F2).
  const bool byAlt = AltLetterPending();
  // After Alt-D the caller sees F2 and opens the menu. The first ReadKey then delivers the letter,
  // which selects an item, and the next pass supplies MenuChoose1 without reading a key.
  enum { kNoAlt, kAltLetterNext, kAltChooseNext } alt = byAlt ? kAltLetterNext : kNoAlt;
  bool firstKey = true;
  bool letterMatched = false;
  uint8_t lastLetter = 0;

  int sel = 0;
  Mark(p, sel, true);
  auto select = [&](int i) {
    if (count == 0 || i == sel) return;
    Mark(p, sel, false);
    sel = i;
    Mark(p, sel, true);
  };

  for (;;) {
    if (count > 0) scr::SetCursorPos(p[sel].row, p[sel].marker);
    else scr::SetCursorPos(24, 0);
    KeyCode k;
    if (alt == kAltChooseNext) {
      alt = kNoAlt;
      k = key::MenuChoose1;
    } else {
      k = ReadKey();
      if (alt == kAltLetterNext) alt = kAltChooseNext;
      // An Alt-letter pressed in the open menu arrives as F2 with its letter still waiting, so the
      // loop goes back to fetch the letter. F2 without a waiting letter is not caught here.
      if (k == key::F2 && AltLetterPending()) {
        alt = kAltLetterNext;
        continue;
      }
    }
    bool wasFirst = firstKey;
    firstKey = false;

    switch (k) {
      case key::BkSpc:
      case key::Left:
      case key::BkTab:
        // Adding count keeps the left operand of % from going negative: from item 0 of 5, (0 + 5 -
        // 1) % 5 gives 4, the last item.
        if (count) select((sel + count - 1) % count);
        continue;
      case ' ':
      case key::Right:
      case key::Tab:
        if (count) select((sel + 1) % count);
        continue;
      case key::Home:
        select(0);
        continue;
      case key::End:
        if (count) select(count - 1);
        continue;
      case key::Up:
        if (n == kColourMenu && sel >= kColourRowItems) select(sel - kColourRowItems);
        continue;
      case key::Down:
        // Moves only when an item stands below: index 3 goes to 10, while index 7 and above stay
        // where they are.
        if (n == kColourMenu && sel + kColourRowItems < count) select(sel + kColourRowItems);
        continue;
      case key::MenuChoose1: {
        int same = 0;
        // An Alt-letter chooses at once only when a single item begins with it. In menu 32, D fits
        // "Date" alone and returns 3; T fits "Text" and "Time", so the menu stays open with "Text"
        // selected.
        for (const auto& it : items) same += StartsWith(it, lastLetter) ? 1 : 0;
        if (letterMatched && same == 1) return sel + 1;
        k = key::MenuChoose2;  // stays open on the first match
        continue;
      }
      case key::Enter:
      case key::F10:
        // An empty menu has nothing to choose, so Enter gives 0 just as Esc does.
        return count ? sel + 1 : 0;
      case key::Esc:
        return 0;
      default:
        break;
    }
    if (!key::IsChar(k)) continue;  // any other key is ignored
    uint8_t up = UpperAscii(static_cast<uint8_t>(k));
    lastLetter = up;
    // Cleared for each letter, so that one without a matching item cannot choose what an earlier
    // letter selected.
    letterMatched = false;
    if (count == 0) continue;
    // Starts after the selected item, so pressing the same letter again walks through the items
    // that share it.
    int start = (sel + 1) % count;
    // Item 0 is already selected when a menu opens, and the search would pass over it. Without
    // this, Alt-T on menu 32 would land on "Time" instead of "Text".
    if (wasFirst && byAlt && StartsWith(items[0], up)) start = 0;
    // The last step comes back to the selected item itself, so a letter that fits only this item
    // still counts as matched.
    for (int step = 0; step < count; ++step) {
      int i = (start + step) % count;
      if (StartsWith(items[i], up)) {
        select(i);
        letterMatched = true;
        break;
      }
    }
  }
}

}  // namespace

const std::vector<std::string>& MenuItems(int n) {
  static const std::vector<std::string> kNone;
  const auto& t = Table();
  // A number outside the table gives a shared empty list, so callers can use the reference without
  // a test of their own.
  if (n < 0 || n >= static_cast<int>(t.size())) return kNone;
  return t[n];
}

int MenuItemCount(int n) { return static_cast<int>(MenuItems(n).size()); }

std::string MenuItemText(int n, int item) {
  const auto& items = MenuItems(n);
  // Items count from 1 here, as in the value Menu returns; 0, the value for Esc, gives an empty
  // text.
  if (item < 1 || item > static_cast<int>(items.size())) return {};
  return items[item - 1];
}

MenuLineLayout LayoutMenuLine(const std::vector<std::string>& items) {
  int w = 0;
  // Adds up the line at its widest, with a four-character prefix for each item.
  for (const auto& s : items) w += static_cast<int>(s.size()) + 4;
  MenuLineLayout l;
  int markerAt;
  // Tries prefixes of four, three and then two characters. Menu 5 needs 45 characters of text and
  // 9 * 4 of prefix, 81 in all; with 80 columns that is one too many, so it takes " _ " and needs
  // 72.
  if (w <= scr::kCols) {
    l.prefix = "  _ ";
    // markerAt is the position of "_" inside the chosen prefix and has to change together with it.
    markerAt = 2;
  } else if (w - static_cast<int>(items.size()) <= scr::kCols) {
    l.prefix = " _ ";
    markerAt = 1;
  } else {
    l.prefix = " _";
    markerAt = 1;
  }
  int col = 0;
  for (const auto& s : items) {
    l.itemColumns.push_back(col);
    l.markerColumns.push_back(col + markerAt);
    col += static_cast<int>(l.prefix.size() + s.size());
  }
  return l;
}

void DrawMenuLine(int n) { DrawItems(n); }

int Menu(int n) {
  // Must be set before RunMenu: inside a menu ReadKey hands over the waiting letter and leaves
  // single keys out of the recording.
  InsideMenuScope inside;
  int choice = 0;
  if (Macros().PlaybackChoice(n, choice)) {
    // A stored choice outside the menu is taken as no choice.
    if (choice < 0 || choice > MenuItemCount(n)) choice = 0;
    return choice;
  }
  choice = RunMenu(n);
  scr::WriteChar(scr::kAttrFrame, 24, 0, ' ', scr::kCols);
  // The colour menu covered row 23 as well, where the separator belongs.
  if (n == kColourMenu) scr::DrawSeparator(23);
  // Comes after RunMenu has returned, so a menu left by an exception records no choice.
  Macros().RecordChoice(n, choice);
  return choice;
}
