// The Validate screen.
#include "rules/defvalid.h"

#include <string>
#include <vector>

#include "dictionary/define.h"
#include "dictionary/fields.h"
#include "values/num.h"
#include "platform/cp437.h"
#include "rules/recheck.h"
#include "rules/usevalid.h"
#include "rules/validrules.h"
#include "shell/editing.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"
#include "storage/keypath.h"

namespace {

// Runs the field list and the rule panel beside it, and stores each rule change as soon as it is
// made. Run takes one key at a time: the list moves the cursor, the panel is redrawn from the
// stored rules, and F2 opens RuleMenu. RuleMenu toggles flags directly or hands over to ListEditor
// or RangeEditor, which return to it when done. Changes set changed_, which Leave reads to decide
// on the re-check of the records. The functions after the class draw the rule line and judge typed
// rule texts.
constexpr int kRuleMenu = 35;
constexpr int kListMenu = 36;
constexpr int kRemoveMenu = 37;
constexpr int kRangeMenu = 38;

// The Define list on the left.
constexpr int kHeadingRow = 3;
constexpr int kNameCol = 10;
constexpr int kTypeCol = 30;
// 30 - 10 = 20 characters. RowText brings each name to this length, so the type text lines up with
// the distance between the two headings.
constexpr int kNameWidth = kTypeCol - kNameCol;
constexpr int kListRight = 41;
constexpr int kTypeRoom = kListRight - kTypeCol + 1;  // 12

// The panel on the right.
constexpr int kPanelLeft = 42;
constexpr int kPanelText = 44;
constexpr int kPanelWidth = scr::kCols - kPanelText;  // 36
constexpr int kTypeRow = 3;
constexpr int kRulesRow = 4;
constexpr int kLowRow = 6;
constexpr int kHighRow = 7;
// "Smallest: " and "Largest : " are both 10 characters long, so the two bounds are edited in the
// same column, 54.
constexpr int kBoundCol = kPanelText + 10;  // after "Smallest: "
constexpr int kItemsTop = 9;

const char* const kRuleWords = "List  Range  Unique  Must Enter";
// Start and length of each rule's word in kRuleWords.
struct RuleWord {
  uint8_t flag;
  int start, length;
};
// Offsets count from 0 in kRuleWords: "Range" takes 6 to 10, two blanks follow, so "Unique" starts
// at 13. If the text changes, these numbers must change with it.
constexpr RuleWord kWords[] = {
    {kRuleList, 0, 4}, {kRuleRange, 6, 5}, {kRuleUnique, 13, 6}, {kRuleMustEnter, 21, 10}};

// Cuts but does not pad: a shorter text leaves the cells after it on the screen as they were.
std::string Fit(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// Orders IDs by what follows their first byte. With "\x01" "C" and "\x02" "AB" the second comes
// first, although a comparison of the whole strings would say the opposite. An empty key sorts
// before any key that has something after its first byte.
bool KeyLess(std::string_view a, std::string_view b) {
  return a.substr(a.empty() ? 0 : 1) < b.substr(b.empty() ? 0 : 1);
}

// A text of blanks alone becomes empty, which the editors below take as "no value".
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Edits a rule text (list item or bound) at (row, col) until it is a valid
// value of the type or empty; false on Esc. A refused text is edited again
// with the message and the error tone.
bool EditRuleText(int fieldType, std::string& text, int row, int col, int width) {
  // Kept outside the loop, so that EditLine gets the same state back when a refused text is edited
  // again.
  EditState state;
  for (;;) {
    bool ok = EditLine(kMaxRuleText, text, false, row, col, width, scr::kAttrWork, false, state);
    // The text may hold a half-finished edit here; the callers drop it when they get false.
    if (!ok) return false;
    text = TrimRight(text);
    std::string message;
    if (ValidRuleText(fieldType, text, message)) return true;
    Chime();
    ShowMessage(message);
  }
}

class ValidateScreen {
 public:
  ValidateScreen(Handle db, std::string_view start) : db_(db) {
    window_.top = 4;
    window_.bottom = 22;
    window_.left = kNameCol - 2;
    window_.right = kListRight;
    window_.currentRow = window_.top;
    // Taken over unchecked, since the fields are not read yet; Run looks it up and falls back to
    // the first field.
    rows_.key = std::string(start);
  }

  void Run() {
    fields_ = ListFields(db_);
    Draw();
    int mode = rows_.key.empty() ? kListStart : kListRedisplay;
    if (mode == kListRedisplay) {
      // A start field that is not in the list is treated like no start field at all.
      rows_.key = IndexOf(rows_.key) >= 0 ? rows_.key : std::string();
      if (rows_.key.empty()) mode = kListStart;
    }
    // The first pass only draws the list around its start.
    NavigateList(kListSetAnchor, window_, rows_, callback_);
    // Puts the cursor on the first field in the top row. With no fields the key stays empty, and
    // Current then gives null, so the panel stays blank and F2 only sounds the tone.
    if (mode == kListStart && !fields_.empty()) {
      rows_.key = fields_.front().id;
      window_.currentRow = window_.top;
      NavigateList(kListSetAnchor, window_, rows_, callback_);
    }
    for (;;) {
      // Drawn again before every key, so the panel follows the cursor and shows what the rule menu
      // has just stored.
      DrawPanel();
      // A refusal stays on the message line until the next key.
      if (!refusalShown_) DrawMenuLine(kRuleMenu);
      KeyCode k = NavigateList(kListOneKey, window_, rows_, callback_);
      // The message has lasted until this key. The mark is dropped before the key is handled,
      // because F2 may lead to a new refusal that sets it again.
      if (refusalShown_) {
        refusalShown_ = false;
        DrawMenuLine(kRuleMenu);
      }
      if (k == key::Esc) break;
      if (k == key::F2) {
        RuleMenu();
        continue;
      }
      // Other keys have no meaning here and get the tone.
      if (!IsNavigationKey(k)) Chime();
    }
    Leave();
  }

 private:
  // Tells Run which keys to pass over in silence. Character keys count as well, through the
  // default case.
  static bool IsNavigationKey(KeyCode k) {
    switch (k) {
      case key::Up: case key::Down: case key::PgUp: case key::PgDn: case key::Home:
      case key::End: case key::CtrlUp: case key::CtrlDown: case key::CtrlHome:
      case key::CtrlEnd: case key::CtrlPgUp: case key::CtrlPgDn: case key::Tab:
      case key::BkTab: case key::BkSpc: case key::Left: case key::Right:
      case key::CtrlLeft: case key::CtrlRight: case key::CtrlPrtSc: case key::Copy:
      case ' ':
        return true;
      default: return key::IsChar(k);
    }
  }

  // Screen ---------------------------------------------------------------

  void Draw() {
    scr::DrawFrame("Define");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kNameCol, "Name");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kTypeCol, "Type");
  }

  std::string RowText(const FieldInfo& f) const { return DefineRowText(f, kNameWidth, kTypeRoom); }

  int IndexOf(std::string_view key) const { return FieldIndexOf(fields_, key); }

  // Null when the cursor is on no item or the key names no field. The pointer goes into fields_
  // and holds as long as that vector is not refilled.
  const FieldInfo* Current() const {
    int i = IndexOf(rows_.key);
    return ListOnItem(window_, rows_) && i >= 0 ? &fields_[i] : nullptr;
  }

  void ClearPanel() { scr::ClearWindow(0, 2, kPanelLeft, 22, scr::kCols - 1, scr::kAttrWork); }

  void DrawBounds(int type, const RangeRule& range) {
    scr::WriteText(scr::kAttrWork, kLowRow, kPanelText,
                   Fit("Smallest: " + BoundText(type, range, true), kPanelWidth));
    scr::WriteText(scr::kAttrWork, kHighRow, kPanelText,
                   Fit("Largest : " + BoundText(type, range, false), kPanelWidth));
  }

  void DrawPanel() {
    ClearPanel();
    const FieldInfo* f = Current();
    if (!f) return;
    scr::WriteText(scr::kAttrWork, kTypeRow, kPanelText, "Validation Type: ");
    int type = RuleFieldType(db_, f->id);
    uint8_t flags = ReadRuleFlags(db_, f->id);
    DrawRuleLine(kRulesRow, kPanelText, flags);
    // The flag decides, not the stored data: bounds and items are read and drawn only while their
    // rule is on.
    if (flags & kRuleRange) DrawBounds(type, ReadRange(db_, f->id));
    if (flags & kRuleList) {
      int row = kItemsTop;
      for (const ListItem& item : ReadList(db_, f->id)) {
        // Rows 9 to 22 hold 14 items; the rest is reached through the list editor, which scrolls.
        if (row > 22) break;
        scr::WriteText(scr::kAttrWork, row++, kPanelText, Fit(ItemText(type, item), kPanelWidth));
      }
    }
  }

  // Rule menu --------------------------------------------------------------

  void RuleMenu() {
    const FieldInfo* cur = Current();
    if (!cur) {
      Chime();
      return;
    }
    // A copy, so that the ID passed to the editors does not hang on the list or its cursor.
    const FieldInfo f = *cur;
    int type = RuleFieldType(db_, f.id);
    // Type 0 marks a field that cannot have rules. refusalShown_ keeps Run from drawing the menu
    // line over the message.
    if (type == 0) {
      Chime();
      ShowMessage("Validation cannot be used for calculation or summary fields.");
      refusalShown_ = true;
      return;
    }
    // Read before the menu; the cases below use it as the state before the change.
    uint8_t flags = ReadRuleFlags(db_, f.id);
    switch (Menu(kRuleMenu)) {
      case 1: ListRule(f.id, type, flags); break;
      case 2: RangeRule(f.id, type, flags); break;
      // The exclusive or toggles the rule: choosing Unique again switches it off, and SetFlags
      // then clears its marks.
      case 3: SetFlags(f.id, flags ^ kRuleUnique, flags); break;
      case 4:
        SetFlags(f.id, flags ^ kRuleMustEnter, flags);
        // Fields with Must Enter are also kept in a list of their own. flags still holds the old
        // state, so its negation is the new one.
        SetRuleListMember(db_, kp::kMustEnterFields, f.id, !(flags & kRuleMustEnter));
        // SetFlags has committed the flags already; this commit takes in the list entry written
        // after them.
        Committed();
        break;
      case 5:
        SetFlags(f.id, 0, flags);
        SetRuleListMember(db_, kp::kMustEnterFields, f.id, false);
        SetRuleListMember(db_, kp::kListRuleFields, f.id, false);
        // SetFlags clears just the marks of rules that were on; this clears the marks of every
        // rule for the field.
        ClearFlagEverywhere(db_, f.id, kRuleAll);
        Committed();
        break;
      default: break;
    }
    if (!refusalShown_) ShowMessage("");
  }

  // A refusal inside an editor: it stays until the next key.
  static void RefuseAndWait(std::string_view message) {
    Chime();
    ShowMessage(message);
    ReadKey();
    ShowMessage("");
  }

  // Writes the new flags; a flag that goes is cleared for the field in every
  // record's marks.
  void SetFlags(std::string_view fieldId, uint8_t now, uint8_t before) {
    WriteRuleFlags(db_, fieldId, now);
    // The rules that were on and no longer are: List and Unique before, List now, gives Unique. A
    // rule that is added changes no marks here; that is left to the re-check on leaving.
    uint8_t removed = static_cast<uint8_t>(before & ~now);
    if (removed) ClearFlagEverywhere(db_, fieldId, removed);
    Committed();
  }

  // To be called after the rule writes it belongs to, since it ends with the commit.
  void Committed() {
    changed_ = true;
    ResetPendingChecks();
    hbCommit();
  }

  // The flag is set before the editor opens, so that the panel already shows the rule. A list left
  // without items gives the flag up again: opening the editor on an empty list and pressing Esc
  // switches List on, then off.
  void ListRule(const std::string& fieldId, int type, uint8_t flags) {
    WriteRuleFlags(db_, fieldId, flags | kRuleList);
    Committed();
    DrawPanel();
    ListEditor(fieldId, type);
    bool any = CountListItems(db_, fieldId, 1) > 0;
    // Read again, since flags dates from before the rule was switched on.
    uint8_t now = ReadRuleFlags(db_, fieldId);
    if (!any) SetFlags(fieldId, now & ~kRuleList, now);
    // The field stands in kListRuleFields exactly when it has items and the flag is on, so this
    // must come after the flag has been settled.
    SetRuleListMember(db_, kp::kListRuleFields, fieldId, any && (ReadRuleFlags(db_, fieldId) & kRuleList));
    Committed();
  }

  // Works like ListRule: flag first, then the editor, then a look at what is left. One bound is
  // enough to keep the rule. In the method bodies plain RangeRule means this method, so the type
  // is written ::RangeRule.
  void RangeRule(const std::string& fieldId, int type, uint8_t flags) {
    WriteRuleFlags(db_, fieldId, flags | kRuleRange);
    Committed();
    DrawPanel();
    RangeEditor(fieldId, type);
    ::RangeRule range = ReadRange(db_, fieldId);
    uint8_t now = ReadRuleFlags(db_, fieldId);
    if (!range.hasLow && !range.hasHigh) {
      RemoveRange(db_, fieldId);
      SetFlags(fieldId, now & ~kRuleRange, now);
    }
  }

  // List editor --------------------------------------------------------------

  int ItemIndex(std::string_view key) const {
    // The keys "<" and ">" and anything too short to hold an item key give -1.
    if (key.size() < 2 || key[0] != '=') return -1;
    for (size_t i = 0; i < items_.size(); ++i)
      if (key.substr(1) == items_[i].key) return static_cast<int>(i);
    return -1;
  }

  // items_ is a copy of the stored list, so this has to follow each write before the list is drawn
  // again.
  void ReloadItems() { items_ = ReadList(db_, listField_); }

  void ShowItemsAround(const std::string& key) {
    itemRows_.key = key;
    NavigateList(kListSetAnchor, itemWindow_, itemRows_, itemCallback_);
  }

  // Edits the list of one field in the lower part of the panel. It returns on Esc, on the menu's
  // last choice, or once no items are left; ListRule then settles the flag.
  void ListEditor(const std::string& fieldId, int type) {
    listField_ = fieldId;
    listType_ = type;
    ReloadItems();
    scr::ClearWindow(0, kItemsTop, kPanelLeft, 22, scr::kCols - 1, scr::kAttrWork);
    itemWindow_ = ListWindow{};
    itemWindow_.top = kItemsTop;
    itemWindow_.bottom = 22;
    itemWindow_.left = kPanelLeft;
    itemWindow_.right = scr::kCols - 1;
    itemWindow_.currentRow = kItemsTop;
    itemRows_ = ListRows{};
    NavigateList(kListSetAnchor, itemWindow_, itemRows_, itemCallback_);
    // An empty list goes straight to adding. If nothing is added, the loop below returns at once.
    if (items_.empty()) AddItems();
    for (;;) {
      if (items_.empty()) return;
      DrawMenuLine(kListMenu);
      KeyCode k = NavigateList(kListRedisplay, itemWindow_, itemRows_, itemCallback_);
      if (k == key::Esc) return;
      // Moving the cursor is handled within NavigateList; a key that comes back and is neither Esc
      // nor F2 has no use here.
      if (k != key::F2) {
        Chime();
        continue;
      }
      switch (Menu(kListMenu)) {
        case 1: AddItems(); break;
        case 2: ModifyItem(); break;
        case 3:
          if (!RemoveItems()) break;
          return;
        case 4: return;
        default: break;
      }
    }
  }

  // Takes items until Esc or an empty line. last is the key of the latest item stored, and the
  // list is shown around it, because a new item goes to its place in key order and not to the row
  // where it was typed.
  void AddItems() {
    int width = ItemEditWidth(listType_);
    std::string last;
    for (;;) {
      NavigateList(kListAddRow, itemWindow_, itemRows_, itemCallback_);
      // Taken after kListAddRow, which may move the current row.
      const int row = itemWindow_.currentRow;
      ShowMessage(T("Type a new item, then press ◄──┘.  To stop adding items, press Esc."));
      std::string text;
      bool ok = EditRuleText(listType_, text, row, kPanelText, width);
      if (!ok || text.empty()) {
        scr::WriteChar(scr::kAttrWork, row, kPanelLeft, ' ', scr::kCols - kPanelLeft);
        break;
      }
      // When the item is not stored, last keeps naming the one before it and the next round asks
      // again.
      if (PutListItem(db_, listField_, listType_, text)) {
        last = "=" + ListKey(listType_, text);
        hbCommit();
        changed_ = true;
      }
      ReloadItems();
      scr::WriteChar(scr::kAttrWork, row, kPanelLeft, ' ', scr::kCols - kPanelLeft);
      if (!last.empty()) ShowItemsAround(last);
    }
    ShowMessage("");
    ReloadItems();
    if (!last.empty()) ShowItemsAround(last);
    else if (!items_.empty()) ShowItemsAround("=" + items_.back().key);
  }

  void ModifyItem() {
    int i = ItemIndex(itemRows_.key);
    if (i < 0 || !ListOnItem(itemWindow_, itemRows_)) {
      Chime();
      return;
    }
    // A copy, since ReloadItems below replaces the vector.
    const ListItem old = items_[i];
    const int row = itemWindow_.currentRow;
    ShowMessage(T("Modify this item, then press ◄──┘.  To cancel, press Esc."));
    std::string text = ItemText(listType_, old);
    bool ok = EditRuleText(listType_, text, row, kPanelText, ItemEditWidth(listType_));
    ShowMessage("");
    if (!ok) {
      ShowItemsAround(itemRows_.key);
      return;
    }
    std::string key = ListKey(listType_, text);
    // The old item goes first. The key is made from the text, so a changed text would leave the
    // old item beside the new one; and if the key stays the same, removing after writing would
    // delete the new item. An empty text just removes.
    RemoveListItem(db_, listField_, old.key);
    if (!text.empty() && PutListItem(db_, listField_, listType_, text)) {
      itemRows_.key = "=" + key;
    }
    hbCommit();
    changed_ = true;
    ReloadItems();
    // The list may have become shorter, and its old rows would stay on the screen.
    scr::ClearWindow(0, kItemsTop, kPanelLeft, 22, scr::kCols - 1, scr::kAttrWork);
    if (items_.empty()) return;
    // The item's key has gone: the cursor takes the item now at the old position, or the last one.
    // With position 2 and two items left, min(2, 1) gives 1.
    if (ItemIndex(itemRows_.key) < 0) itemRows_.key = "=" + items_[std::min<size_t>(i, items_.size() - 1)].key;
    ShowItemsAround(itemRows_.key);
  }

  // True when the list editor ends (the list went).
  bool RemoveItems() {
    switch (Menu(kRemoveMenu)) {
      case 1: {
        int i = ItemIndex(itemRows_.key);
        if (i < 0 || !ListOnItem(itemWindow_, itemRows_)) {
          Chime();
          return false;
        }
        if (!AskContinue(T("To confirm the removal of this item, press ◄──┘.  To cancel, press Esc."))) {
          ShowMessage("");
          return false;
        }
        ShowMessage("");
        RemoveListItem(db_, listField_, items_[i].key);
        hbCommit();
        changed_ = true;
        ReloadItems();
        scr::ClearWindow(0, kItemsTop, kPanelLeft, 22, scr::kCols - 1, scr::kAttrWork);
        if (items_.empty()) return true;
        // The item that moved up into the gap, or the last item when the removed one was at the
        // end.
        ShowItemsAround("=" + items_[std::min<size_t>(i, items_.size() - 1)].key);
        return false;
      }
      case 2:
        // The second question is asked only after the first was confirmed; Esc at either keeps the
        // list.
        if (!AskContinue(T("To remove the entire list, press ◄──┘.  To cancel, press Esc.")) ||
            !AskContinue(
                T("To confirm removal of the ENTIRE list, press ◄──┘.  To cancel, press Esc."))) {
          ShowMessage("");
          return false;
        }
        ShowMessage("");
        RemoveList(db_, listField_);
        hbCommit();
        changed_ = true;
        // Emptied by hand instead of reloaded, as the editor closes on true.
        items_.clear();
        return true;
      default: return false;
    }
  }

  // Range editor -------------------------------------------------------------

  void RangeEditor(const std::string& fieldId, int type) {
    for (;;) {
      ::RangeRule range = ReadRange(db_, fieldId);
      DrawBounds(type, range);
      switch (Menu(kRangeMenu)) {
        case 1: EditBound(fieldId, type, true); break;
        case 2: EditBound(fieldId, type, false); break;
        case 3:
          RemoveRange(db_, fieldId);
          hbCommit();
          changed_ = true;
          return;
        default: ShowMessage(""); return;
      }
    }
  }

  // Stores the new bound first and then tests the range, so that the stored forms of both bounds
  // are compared and not the typed text. A refused bound is put back from before, and the commit
  // is reached only by an accepted one.
  void EditBound(const std::string& fieldId, int type, bool low) {
    ::RangeRule before = ReadRange(db_, fieldId);
    const int row = low ? kLowRow : kHighRow;
    std::string text = (low ? before.hasLow : before.hasHigh) ? BoundText(type, before, low) : "";
    scr::WriteChar(scr::kAttrWork, row, kBoundCol, ' ', scr::kCols - kBoundCol);
    ShowMessage("");
    bool ok = EditRuleText(type, text, row, kBoundCol, BoundEditWidth(type));
    if (!ok) {
      ShowMessage("");
      return;
    }
    // An emptied text means no bound on this side.
    if (text.empty()) RemoveBound(db_, fieldId, low);
    else PutBound(db_, fieldId, type, low, text);
    if (ReadRange(db_, fieldId).Inverted()) {
      // Refused: the bound goes back to what it was.
      RestoreBound(fieldId, before, low);
      DrawBounds(type, ReadRange(db_, fieldId));
      RefuseAndWait("The maximum value must be greater than the minimum value.");
      return;
    }
    ShowMessage("");
    hbCommit();
    changed_ = true;
  }

  // Puts back both saved forms, value and text, as they were read, without converting the text
  // again.
  void RestoreBound(const std::string& fieldId, const ::RangeRule& before, bool low) {
    if (low ? before.hasLow : before.hasHigh)
      PutBoundForms(db_, fieldId, low, low ? before.low : before.high,
                    low ? before.lowText : before.highText);
    else
      RemoveBound(db_, fieldId, low);
  }

  // Leaving ----------------------------------------------------------------

  void Leave();

  Handle db_;
  std::vector<FieldInfo> fields_;
  ListWindow window_;
  ListRows rows_;
  // The fields in key order, keyed by field key.
  ListCallback callback_ = VectorList(ListItems{
      .count = [this] { return fields_.size(); },
      .text = [this](size_t i) { return RowText(fields_[i]); },
      .key = [this](size_t i) { return fields_[i].id; },
      .less = KeyLess,
  });
  // The list editor's state.
  std::string listField_;
  int listType_ = Code(FieldType::Text);
  std::vector<ListItem> items_;
  ListWindow itemWindow_;
  ListRows itemRows_;
  // The items in key order, keyed by "=" and the item's key; a key whose
  // item went finds its neighbours by key order.
  ListCallback itemCallback_ = VectorList(ListItems{
      .count = [this] { return items_.size(); },
      .text = [this](size_t i) { return ItemText(listType_, items_[i]); },
      .key = [this](size_t i) { return "=" + items_[i].key; },
      .less = [](std::string_view a, std::string_view b) { return a < b; },
  });
  bool changed_ = false;
  bool refusalShown_ = false;
};

// A re-check that Esc stopped is run again when the screen is next left.
bool gRecheckOwed = false;

// An unchanged visit returns at once, unless an earlier re-check is still owed.
void ValidateScreen::Leave() {
  if (!changed_ && !gRecheckOwed) return;
  ShowMessage("(Please wait)");
  // Brings the message to the screen before the long work starts.
  PresentScreen();
  // False means stopped, so the debt stays and the next leaving tries again even without a change.
  gRecheckOwed = !RecheckAll(db_);
  ShowMessage("");
}

}  // namespace

void DrawRuleLine(int row, int col, uint8_t flags, uint8_t highlight) {
  // Blanks all 31 columns first, so words of rules that are now off do not stay.
  scr::WriteChar(scr::kAttrWork, row, col, ' ', static_cast<int>(std::string(kRuleWords).size()));
  if ((flags & kRuleAll) == 0) {
    scr::WriteText(scr::kAttrWork, row, col, "<none>");
    return;
  }
  for (const RuleWord& w : kWords) {
    if (!(flags & w.flag)) continue;
    uint8_t attr = (highlight & w.flag) ? scr::Invert(scr::kAttrWork) : scr::kAttrWork;
    // Each word keeps its own place and missing rules leave gaps: from column 44, Range stands at
    // 50 and Must Enter at 65, whatever else is on.
    scr::WriteText(attr, row, col + w.start, std::string(kRuleWords + w.start, w.length));
  }
}

int ItemEditWidth(int fieldType) {
  return IsDateValued(fieldType) || IsTimeValued(fieldType) ? 11 : 30;
}

int BoundEditWidth(int fieldType) { return fieldType == Code(FieldType::Date) ? 11 : 24; }

// Only dates and times can be refused; for other types the text passes as it is, and message is
// left alone.
bool ValidRuleText(int fieldType, std::string_view text, std::string& message) {
  if (fieldType == Code(FieldType::Date) && !IsValidDate(text, false)) {
    message = "Dates should be typed as 12/25/88 or 12/25/1988.";
    return false;
  }
  if (fieldType == Code(FieldType::Time) && !IsValidTime(text, false)) {
    message = "This time is invalid or you must specify a(m) or p(m).";
    return false;
  }
  return true;
}

void EditValidation(Handle db, std::string_view startField) {
  // The screen lives just for this call, and Run returns after the re-check in Leave.
  ValidateScreen screen(db, startField);
  screen.Run();
}
