// The menu table and the menu driver: menus on the message line (row 24),
// chosen with the arrow keys, the first letter or Enter; F2 opens a screen's
// menu and Alt-letter opens it and picks the item with that letter.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Menu numbers and the order of their items are stored in recorded macros.
constexpr int kMenuCount = 59;
constexpr int kColourMenu = 0;

// Items of menu n (code page 437 texts, at most 21 characters); empty for an
// empty menu or a number outside 0..58.
const std::vector<std::string>& MenuItems(int n);
int MenuItemCount(int n);
// Text of item (1-based) of menu n; empty when there is no such item.
std::string MenuItemText(int n, int item);

// Geometry of a one-row menu line: every item is its prefix and its text,
// laid out from column 0.
struct MenuLineLayout {
  std::string prefix;              // "  _ ", " _ " or " _"
  std::vector<int> itemColumns;    // first column of each item's prefix
  std::vector<int> markerColumns;  // column of each item's marker
};
MenuLineLayout LayoutMenuLine(const std::vector<std::string>& items);

// Clears row 24 (attribute 6) and draws menu n with every marker "_" and
// nothing selected (menu 0 also takes row 23).
void DrawMenuLine(int n);

// Runs menu n: the chosen item number, or 0 for Esc. While a macro plays
// back no menu is shown and the recorded choice is returned; while recording
// the choice (0 too) is appended after the menu closes.
int Menu(int n);

