// The list navigator: a scrolling list in a rectangle of the work area whose
// items come one at a time from a callback of the calling screen, with paging,
// type-ahead search, horizontal scrolling of long items, range selection,
// printing of the whole list (Ctrl-PrtSc) and copying an item to the clipboard.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/keyboard.h"

// Operations of the list callback.
enum ListOp : int {
  kListBeforeFirst = 0,  // set key to a position before the first item
  kListAfterLast = 1,    // set key to a position after the last item
  kListPrev = 2,         // item before key: key and text replaced; false at the start
  kListNext = 3,         // item after key: key and text replaced; false at the end
  kListFetch = 4,        // text of key; false when the key no longer exists
  kListSeek = 5,         // key is one typed character (upper case): key and text
                         // of an item at or near the first that starts with it;
                         // false when the list cannot seek
};
// The callback: keys are the list's own (at most 65 characters), texts are
// code page 437 (up to 255 characters). Range mode compares keys byte by
// byte, so lists used in range mode keep their keys in list order.
using ListCallback = std::function<bool(int op, std::string& key, std::string& text)>;

enum ListMode : int {
  kListNavigate = 0,   // navigate the window as it stands (after a refused key)
  kListStart = 1,      // start at the first item
  kListRedisplay = 2,  // redisplay around the current key and navigate
  kListAddRow = 3,     // add an empty row after the last item, cursor on it, return
  kListOneKey = 4,     // redisplay, handle exactly one key and return
  kListSetAnchor = 5,  // anchor := current key, redisplay and return
  kListRange = 6,      // redisplay and navigate in range mode
};

// The window: text shows from column left + 2 to right; column left holds
// the row's marker.
struct ListWindow {
  int top = 2, bottom = 22, left = 0, right = 79;
  int lastRow = 1;     // last row that holds an item (top - 1 when none)
  int currentRow = 2;  // may be lastRow + 1 after kListAddRow
};

// Per-row keys and the navigator's state; one per list, kept by the caller
// between calls. To redisplay around another item (after adding or changing
// one), set key, and currentRow for where it should stand, then use mode 2.
struct ListRows {
  std::vector<std::string> keys;  // keys of the rows top .. lastRow
  std::string key;                // current key: set on return and before a
                                  // seek, read by the redisplaying modes
                                  // (empty: none)
  std::string anchor;             // range mode
  bool moreAbove = false, moreBelow = false;
  int offset = 0, maxOffset = 0;  // horizontal scroll of the current row
};

// Runs the navigator; returns the key that ended it, key::Up after a
// display-only mode (3, 5), and in mode 4 the key handled (key::None for a
// refused Enter on an empty row).
KeyCode NavigateList(int mode, ListWindow& window, ListRows& rows, const ListCallback& callback);

// Whether the current row holds an item.
bool ListOnItem(const ListWindow& window, const ListRows& rows);

// The list of a definition screen whose menu line (menu n of the menu table)
// stands below it: navigates from mode until F2 or Esc, which it returns;
// any other key the list does not use chimes. When refusalShown is set, the
// refusal on the message line stays there until the next key, which then only
// brings the menu line back (◄──┘ and F10 chime); refusalShown is cleared.
// mode is left at kListRedisplay for the next call.
KeyCode NavigateMenuList(int menu, int& mode, bool& refusalShown, ListWindow& window,
                         ListRows& rows, const ListCallback& callback);

// Upper-case form used by type-ahead: a-z, and code page 437 accented letters
// to their capital (or the plain vowel when there is none).
uint8_t FoldUpper(uint8_t c);

// The print destination entered on the message line (false on Esc; name
// holds the typed text); the macro hooks (shell/shellservices.h) may replace it.
bool PlainDestinationEntry(std::string& name);

// What Ctrl-PrtSc does in a list: asks for a destination on a panel (rows
// 12-22, put back afterwards), asks before replacing a non-empty file, and
// writes the text of every item, each ended by CR LF. A destination that
// cannot be created or written is reported and the prompt stays.
void PrintList(const ListCallback& callback);
