// The list of links to choose from.
#include "rules/linkchoice.h"

#include "platform/cp437.h"
#include "rules/linksubs.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"

bool ChooseLink(Handle file, const std::vector<std::string>& ids, std::string& chosen) {
  std::vector<LinkDef> links;
  for (const std::string& id : ids) {
    LinkDef link;
    if (ReadLink(file, id, link)) links.push_back(link);
  }
  if (links.empty()) return false;
  ListCallback callback = VectorList(links, [](const LinkDef& link) { return link.name; });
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
    const long i = ListPositionOf(rows.key);
    if ((k == key::Enter || k == key::F10) && i >= 0 && i < static_cast<long>(links.size())) {
      chosen = links[static_cast<size_t>(i)].id;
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
