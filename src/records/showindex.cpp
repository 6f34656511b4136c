// Show index on the record screens.
#include "records/showindex.h"

#include <string>

#include "dictionary/fields.h"
#include "platform/cp437.h"
#include "records/browse.h"
#include "records/famrsubs.h"
#include "records/fldedit.h"
#include "records/linkhooks.h"
#include "shell/help.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Lists the index tokens of the field at the cursor and turns a chosen one into typed input.
// ShowIndex finds the field and the file that holds its index, then NavigateList asks a callback
// for one key at a time, so the index is never loaded whole. The choice is not stored in the
// record here: it goes into rs.pending as display text, after the index is closed and the panel,
// page marks and help topic are put back.
constexpr int kShowIndexHelp = 22;
// Stands after every token key (tokens are components, whose length byte is
// at most 63).
const std::string kAfterLast = "\xFF";
// Marks the end of the pending input (delivered as Right).
constexpr char kEndMark = '\x01';

// Display form of a token: a time with an hour of 1..11 gets "am", 12 "pm".
std::string DisplayForm(TokenKind kind, std::string_view token) {
  std::string text = TokenToText(kind, token);
  if (kind == TokenKind::Time && text.size() >= 2) {
    // Relies on two leading digits for the hour: "09" gives 9 and gets "am", "12" gets "pm", while
    // "00" and "13" stay as they are.
    int hour = (text[0] - '0') * 10 + (text[1] - '0');
    if (hour >= 1 && hour <= 11) text += "am";
    else if (hour == 12) text += "pm";
  }
  return text;
}

}  // namespace

void ShowIndex(RecordScreens& rs) {
  FieldEditorAbandon(rs);
  LayoutItem item;
  int type = 0;
  Handle file = rs.db;
  bool found = FieldAtCursor(rs, item, type);
  // For a linked field LinkedIndex replaces both file and type, so the index path, the field name
  // and the token form below belong to the linked file, not to rs.db.
  if (found && item.IsLinked()) {
    found = LinkedIndex(rs, item.link, item.FieldId(), file, type);
  }
  // Every type has an index but Summary and summary-based calculations.
  if (!found || !StoresValues(type) || type == Code(FieldType::CalcSummary)) {
    Chime();
    SetStatus(rs, "Position the cursor within a field before selecting Show index.");
    return;
  }
  std::string indexPath = kp::FieldIndex(item.FieldId());
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(file, indexPath, 255, v, &kind) || kind != kKindGroup) {
    SetStatus(rs, "The index for this field is empty.  ");
    return;
  }
  GroupHandle index;
  fpOpenGroup(file, indexPath, index.id());
  // The group can exist without members: RemoveAllRecordData leaves field indexes this way.
  if (IsGroupEmpty(index)) {
    SetStatus(rs, "The index for this field is empty.  ");
    return;
  }
  const TokenKind tokenKind = TokenKindOf(type);
  // Find accepts a choice for any field of the file's own, the other typing modes just for entry
  // types. Otherwise the list can be viewed, and Enter sounds the chime.
  const bool typeable = !item.IsLinked() && (rs.mode == kModeFind ? true : IsEntryType(type)) &&
                        rs.mode != kModeBrowse && rs.mode != kModeRemove;

  // Keys of the list are the token components of the index group.
  ListCallback callback = [&](int op, std::string& key, std::string& text) {
    std::string k;
    uint8_t kd = 0;
    // An empty key stands before the first token and kAfterLast behind the last. A step that fails
    // returns false with key unchanged, because the neighbour is read into k first.
    switch (op) {
      case kListBeforeFirst: key.clear(); return true;
      case kListAfterLast: key = kAfterLast; return true;
      case kListFetch:
        if (key.empty() || key == kAfterLast || !hbExists(index, key)) return false;
        text = DisplayForm(tokenKind, std::string_view(key).substr(1));
        return true;
      case kListNext:
        if (key == kAfterLast) return false;
        if (key.empty()) hbRewind(index);
        else hbGet(index, key, 255, v, &kd);
        if (!hbNextKey(index, 64, k)) return false;
        break;
      case kListPrev:
        if (key.empty()) return false;
        if (key == kAfterLast) hbSeekEnd(index);
        else hbGet(index, key, 255, v, &kd);
        if (!hbPrevKey(index, 64, k)) return false;
        break;
      default: return false;
    }
    key = k;
    text = DisplayForm(tokenKind, std::string_view(key).substr(1));
    return true;
  };

  int help = HelpTopic();
  SetHelpTopic(kShowIndexHelp);
  scr::PageMarks marks = scr::SavePageMarks();
  scr::OpenPanel();
  std::string name = FieldNameOf(file, item.FieldId());
  scr::WriteText(scr::kAttrWork, 13, 0, name);
  ShowNote(typeable ? T("To select an item, press ◄──┘.  To cancel, press Esc.")
                    : T("To return from viewing the index, press Esc."));
  ListWindow window;
  window.top = 14;
  window.bottom = 22;
  window.left = 0;
  window.right = 79;
  window.currentRow = window.top;
  ListRows rows;
  std::string chosen;
  int mode = kListStart;
  for (;;) {
    KeyCode k = NavigateList(mode, window, rows, callback);
    mode = kListNavigate;
    if (k == key::Esc) break;
    if ((k == key::Enter || k == key::F10) && typeable && ListOnItem(window, rows)) {
      chosen = DisplayForm(tokenKind, std::string_view(rows.key).substr(1));
      break;
    }
    Chime();
  }
  index.Close();
  scr::ClosePanel();
  scr::RestorePageMarks(marks);
  ShowNote("");
  SetHelpTopic(help);
  rs.menuStale = true;
  if (!chosen.empty()) {
    // One place is kept for the end mark: a choice of 130 characters is cut to 124, which makes
    // 125 with the mark, the limit kMaxPending. After Esc chosen is empty and rs.pending is left
    // alone.
    if (chosen.size() > kMaxPending - 1) chosen.resize(kMaxPending - 1);
    rs.pending = chosen + kEndMark;
  }
}
