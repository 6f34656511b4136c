// The Validation panel.
#include "rules/pickvalid.h"

#include <vector>

#include "dictionary/fields.h"
#include "platform/cp437.h"
#include "rules/defvalid.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"

namespace {

constexpr int kNameRow = 13;
constexpr int kRulesRow = 14;
constexpr int kRangeRow = 15;
constexpr int kItemsTop = 16;

}  // namespace

// Returns true only after an item was picked; text is written on that path alone, so after Esc the
// caller's value is unchanged.
bool PickFromList(Handle db, std::string_view fieldId, std::string_view recordPath,
                  std::string_view recordId, std::string& text) {
  FieldRules rules = ReadFieldRules(db, fieldId);
  // A field without rules skips the check, and nothing is highlighted.
  uint8_t violated = rules.flags ? FailingRules(db, rules, recordPath, recordId) : 0;
  std::vector<ListItem> items;
  // Stays empty without a List rule; a List rule with no items then also ends in the branch that
  // waits for Esc.
  if (rules.flags & kRuleList) items = ReadList(db, fieldId);

  scr::PageMarks marks = scr::SavePageMarks();
  scr::OpenPanel();
  scr::WriteText(scr::kAttrWork, kNameRow, 1, "Field Name: " + FieldNameOf(db, fieldId));
  scr::WriteText(scr::kAttrWork, kRulesRow, 1, "Validation Type: ");
  DrawRuleLine(kRulesRow, 18, rules.flags, violated);
  if (rules.flags & kRuleRange) {
    std::string line = "Smallest: " + BoundText(rules.type, rules.range, true) +
                       "    Largest : " + BoundText(rules.type, rules.range, false);
    // Written from column 1, 78 characters end at column 78, within the window's 0..79.
    if (line.size() > 78) line.resize(78);
    scr::WriteText(scr::kAttrWork, kRangeRow, 1, line);
  }

  bool chosen = false;
  if (!items.empty()) {
    ShowNote(T("To select an item from the list, press ◄──┘.  To cancel, press Esc."));
    // Rows are drawn with the same ItemText that fills text below, so the caller gets what the
    // user saw.
    ListCallback callback =
        VectorList(items, [&](const ListItem& item) { return ItemText(rules.type, item); });
    ListWindow window;
    window.top = kItemsTop;
    window.bottom = 22;
    window.left = 0;
    window.right = 79;
    window.currentRow = window.top;
    ListRows rows;
    int mode = kListStart;
    for (;;) {
      KeyCode k = NavigateList(mode, window, rows, callback);
      // Only the first call starts the list; after a refused key the loop goes on navigating from
      // there.
      mode = kListNavigate;
      if (k == key::Esc) break;
      // The position is checked at both ends before it indexes items.
      long i = ListPositionOf(rows.key);
      if ((k == key::Enter || k == key::F10) && ListOnItem(window, rows) && i >= 0 &&
          i < static_cast<int>(items.size())) {
        text = ItemText(rules.type, items[static_cast<size_t>(i)]);
        chosen = true;
        break;
      }
      Chime();
    }
  } else {
    ShowNote("To return from validation, press Esc.");
    while (ReadKey() != key::Esc) Chime();
  }
  // Undoes the setup in reverse: the panel closes first, then the marks saved before it opened
  // return.
  scr::ClosePanel();
  scr::RestorePageMarks(marks);
  ShowNote("");
  return chosen;
}
