// The list of links to choose from.
#include "rules/linkchoice.h"

#include "platform/cp437.h"
#include "rules/linksubs.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"

// Reads the links named by ids, shows their names in a panel and waits for a choice. Links that
// cannot be read are dropped first, so positions count in links and not in ids, and with none left
// it returns before drawing. The callback translates between list keys and positions for
// NavigateList. chosen is written only when a link is picked.
bool ChooseLink(Handle file, const std::vector<std::string>& ids, std::string& chosen) {
  std::vector<LinkDef> links;
  for (const std::string& id : ids) {
    LinkDef link;
    if (ReadLink(file, id, link)) links.push_back(link);
  }
  if (links.empty()) return false;
  // Keys are the positions as two digits, so that they keep list order.
  auto keyOf = [](size_t i) {
    // Position 7 gives "07" and 12 gives "12"; without the leading zero "12" would sort before
    // "7".
    return std::string{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  };
  auto indexOf = [&](const std::string& key) -> int {
    if (key.size() != 2) return -1;
    int i = (key[0] - '0') * 10 + (key[1] - '0');
    return i >= 0 && i < static_cast<int>(links.size()) ? i : -1;
  };
  ListCallback callback = [&](int op, std::string& key, std::string& text) {
    int at = -1;
    const int n = static_cast<int>(links.size());
    switch (op) {
      case kListBeforeFirst: key.clear(); return true;
      case kListAfterLast: key.assign(1, '\xFF'); return true;
      case kListFetch: at = indexOf(key); break;
      // With three links, the key "02" gives 3, which the range test below turns into "no more
      // rows".
      case kListNext: at = key.empty() ? 0 : key == "\xFF" ? n : indexOf(key) + 1; break;
      case kListPrev: at = key.empty() ? -1 : key == "\xFF" ? n - 1 : indexOf(key) - 1; break;
      default: return false;
    }
    if (at < 0 || at >= n) return false;
    key = keyOf(static_cast<size_t>(at));
    text = links[static_cast<size_t>(at)].name;
    return true;
  };
  scr::PageMarks marks = scr::SavePageMarks();
  scr::OpenPanel();
  ShowMessage(T("To select a link to a lookup file, press ◄──┘.  To cancel, press Esc."));
  ListWindow window;
  window.top = 13;
  window.bottom = 22;
  window.left = 0;
  window.right = 39;
  window.currentRow = window.top;
  ListRows rows;
  bool picked = false;
  int mode = kListStart;
  for (;;) {
    KeyCode k = NavigateList(mode, window, rows, callback);
    mode = kListNavigate;
    if (k == key::Esc) break;
    // Enter counts only while the key names a link; otherwise it gets the tone like other keys.
    if ((k == key::Enter || k == key::F10) && indexOf(rows.key) >= 0) {
      chosen = links[static_cast<size_t>(indexOf(rows.key))].id;
      picked = true;
      break;
    }
    Chime();
  }
  scr::ClosePanel();
  scr::RestorePageMarks(marks);
  ShowMessage("");
  return picked;
}
