// The Link Files screen.
#include "rules/deflinks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dictionary/fields.h"
#include "dictionary/sortorder.h"
#include "output/fieldlayouts.h"
#include "platform/cp437.h"
#include "rules/linksubs.h"
#include "rules/lookfile.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/showfile.h"
#include "shell/vectorlist.h"
#include "storage/keypath.h"

// Runs the screen on which links to lookup files are listed, created, changed and deleted.
// EditLinks starts a LinkScreen, whose Run loop lets the list choose a row and the menu choose an
// action. An action asks for a file name through AskFile and for two fields through AskPair, and
// writes to the database only after the questions are answered. It then commits, calls Reload to
// refresh links_, and places the cursor with ShowAround. The list callback reads links_ directly,
// so the list must not be redrawn between a change and its Reload.
LinkChangeHooks gLinkChangeHooks;

namespace {

constexpr int kLinkMenu = 34;
constexpr int kTopicList = 46;
constexpr int kTopicFile = 47;
constexpr int kTopicFields = 48;
constexpr int kTopicDelete = 49;

constexpr int kHeadingRow = 3;
// The columns lie 20, 20 and 2 apart (10, 30, 50, 52), the same widths RowText pads to; change
// them together or the headings no longer stand over their data.
constexpr int kNameCol = 10;
constexpr int kMatchCol = 30;
constexpr int kEqualsCol = 50;
constexpr int kTriggerCol = 52;

constexpr const char* kFileNotFound = "<file not found>";
constexpr const char* kNoFields = "To link files, first press Esc and create fields.";
constexpr const char* kFileMissing =
    "This file was not found.  Use another file, or press Esc to cancel.";
constexpr const char* kUniqueName =
    "Each link must have a unique name.  To identify this new link, type a number.";
constexpr const char* kMatchPrompt =
    "Which field in the LOOKUP FILE has data that matches data in this file?";
constexpr const char* kTriggerPrompt =
    "Which field in the current file corresponds to the match field?";
constexpr const char* kNoSummary =
    "Summary fields cannot be used to link files.  To cancel, press Esc.";
constexpr const char* kNoLookupFields =
    "No fields are defined.  To create fields, press Esc, then select Define.";
constexpr const char* kUsedInCalc =
    "This link cannot be deleted because it is used in a calculation.";

// Gives exactly width characters: at width 20, a 25-character name loses its last 5 and a
// 2-character name gains 18 blanks.
std::string Pad(std::string s, size_t width) {
  if (s.size() > width) s.resize(width);
  s.resize(width, ' ');
  return s;
}

// The fields of file with a prompt; Summary fields refused. False on Esc.
bool PickLinkField(Handle file, const char* prompt, std::string& fieldId) {
  std::vector<FieldInfo> fields;
  for (const FieldInfo& f : ListFields(file))
    if (f.Complete()) fields.push_back(f);
  // With nothing to pick, the loop ends only on Esc; other keys chime.
  if (fields.empty()) {
    ShowMessage(kNoLookupFields);
    Chime();
    for (;;) {
      KeyCode k = ReadKey();
      if (k == key::Esc) return false;
      Chime();
    }
  }
  // Turns the key of the list row back into an index, or -1 when the cursor is on no field.
  auto indexOf = [&](std::string_view key) -> int {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].id == key) return static_cast<int>(i);
    return -1;
  };
  ListCallback callback = VectorList(ListItems{
      .count = [&] { return fields.size(); },
      .text = [&](size_t i) { return fields[i].name; },
      .key = [&](size_t i) { return fields[i].id; },
  });
  scr::SavedRect under = scr::SaveRect(4, 0, 22, 39);
  scr::ClearRows(4, 22, scr::kAttrWork);
  ListWindow window;
  window.top = 4;
  window.bottom = 22;
  window.left = 0;
  window.right = 39;
  window.currentRow = window.top;
  ListRows rows;
  int mode = kListStart;
  bool shown = false;
  bool picked = false;
  for (;;) {
    // The prompt is skipped for one pass after a Summary field is refused; otherwise it would
    // overwrite the refusal before the user could read it.
    if (!shown) ShowMessage(prompt);
    shown = false;
    KeyCode k = NavigateList(mode, window, rows, callback);
    mode = kListNavigate;
    if (k == key::Esc) break;
    if (k == key::Enter || k == key::F10) {
      int i = indexOf(rows.key);
      if (i < 0) {
        Chime();
        continue;
      }
      if (fields[static_cast<size_t>(i)].type == Code(FieldType::Summary)) {
        ShowMessage(kNoSummary);
        Chime();
        shown = true;
        continue;
      }
      fieldId = fields[static_cast<size_t>(i)].id;
      picked = true;
      break;
    }
    Chime();
  }
  // Reached after a pick and after Esc, so the screen beneath comes back either way.
  scr::RestoreRect(under);
  ShowMessage("");
  return picked;
}

// Holds the links as last read, the list window and the row under the cursor. The callback
// captures this object's address, so a LinkScreen must stay where it was built and must not be
// copied while the list is in use.
class LinkScreen {
 public:
  LinkScreen() {
    window_.top = 4;
    window_.bottom = 22;
    window_.left = kNameCol - 2;
    window_.right = scr::kCols - 1;
    window_.currentRow = window_.top;
  }

  void Run() {
    Reload();
    Draw();
    if (!HasFields(db_)) {
      SetHelpTopic(kTopicList);
      ShowMessage(kNoFields);
      Chime();
      for (;;) {
        KeyCode k = ReadKey();
        if (k == key::Esc) break;
        Chime();
      }
      ShowMessage("");
      return;
    }
    int mode = kListStart;
    // A file without links goes straight to creating one, and the list is redisplayed afterwards.
    if (links_.empty()) {
      Create();
      mode = kListRedisplay;
    }
    for (;;) {
      SetHelpTopic(kTopicList);
      // A refusal stays on the message line until the next key.
      if (NavigateMenuList(kLinkMenu, mode, messageShown_, window_, rows_, callback_) == key::Esc) break;
      switch (Menu(kLinkMenu)) {
        case 1: Create(); break;
        case 2: Modify(); break;
        case 3: AddPair(); break;
        case 4: Delete(); break;
        default: ShowMessage(""); break;
      }
    }
    ShowMessage("");
  }

 private:
  void Draw() {
    scr::DrawFrame("Link Files");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kNameCol, "Lookup File");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kMatchCol, "Match Field");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kEqualsCol, "= ");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kTriggerCol, "Trigger Field in This File");
  }

  // Replaces links_ completely, so link indexes from Locate or Current no longer hold after it.
  void Reload() { links_ = ListLinks(db_); }

  // Row keys: the link ID followed by the pair's number (1..).
  static std::string RowKey(const LinkDef& link, size_t pair) {
    // The pair number starts at 1: the first pair of a link has the byte 1 after the link ID, the
    // second has 2. Deleting a pair therefore changes the keys of the pairs behind it.
    return link.id + static_cast<char>(pair + 1);
  }
  // Compares the key with that of each row in turn. link and pair are set only when the result is
  // true.
  bool Locate(std::string_view key, int& link, int& pair) const {
    for (size_t i = 0; i < links_.size(); ++i)
      for (size_t j = 0; j < links_[i].pairs.size(); ++j)
        if (RowKey(links_[i], j) == key) {
          link = static_cast<int>(i);
          pair = static_cast<int>(j);
          return true;
        }
    return false;
  }
  // The rows are every pair of every link, in order; row i's link and pair.
  size_t RowCount() const {
    // A link without pairs would take no row, so the count is of pairs, not of links.
    size_t n = 0;
    for (const LinkDef& l : links_) n += l.pairs.size();
    return n;
  }
  // Walks the links, taking off the pairs of each one passed. With links of 2 and 3 pairs, row 3
  // becomes 3 - 2 = 1, the second pair of the second link. i must be below RowCount(), since the
  // result after the loop names no link.
  std::pair<size_t, size_t> RowAt(size_t i) const {
    for (size_t l = 0; l < links_.size(); ++l) {
      if (i < links_[l].pairs.size()) return {l, i};
      i -= links_[l].pairs.size();
    }
    return {links_.size(), 0};
  }
  // Lists the keys in the same order as RowAt, so the last key belongs to the bottom row.
  std::vector<std::string> AllKeys() const {
    std::vector<std::string> keys;
    for (const LinkDef& l : links_)
      for (size_t j = 0; j < l.pairs.size(); ++j) keys.push_back(RowKey(l, j));
    return keys;
  }

  // The match field's name is read from the lookup file and the trigger's from this file. The
  // lookup file is opened quietly for every row, so one that cannot be opened shows a text in its
  // column instead of stopping the drawing.
  std::string RowText(const LinkDef& link, size_t pair) const {
    std::string text = Pad(pair == 0 ? link.name : std::string("           And"), 20);
    Handle file = 0;
    if (OpenLookupFile(link.name, LookupAsk::Quietly, file))
      text += Pad(FieldNameOf(file, link.pairs[pair].match), 20);
    else
      text += Pad(kFileNotFound, 20);
    text += "= ";
    text += FieldNameOf(db_, link.pairs[pair].trigger);
    return text;
  }

  // The key must exist in links_ as it now stands, so after a change call Reload first.
  void ShowAround(const std::string& key) {
    rows_.key = key;
    NavigateList(kListSetAnchor, window_, rows_, callback_);
  }

  // Sets messageShown_, which Run hands to NavigateMenuList, so that the list does not clear the
  // refusal at once.
  void Refuse(std::string_view text) {
    ShowMessage(text);
    Chime();
    messageShown_ = true;
  }

  // The link and pair under the cursor.
  bool Current(int& link, int& pair) const {
    return ListOnItem(window_, rows_) && Locate(rows_.key, link, pair);
  }

  // Compares normalized names, so spellings that normalize alike count as the same. ownId leaves
  // out the link being modified, which may keep its name.
  bool NameTaken(const std::string& name, std::string_view ownId) const {
    std::string norm = NormalizeLinkName(name);
    for (const LinkDef& l : links_)
      if (l.id != ownId && SameName(NormalizeLinkName(l.name), norm)) return true;
    return false;
  }

  // Step 1: the lookup file's name at row; false on Esc. The name is stored
  // without its directory when it would not fit (where the file was found
  // is remembered for it).
  bool AskFile(int row, std::string& name, Handle& file, std::string_view ownId) {
    SetHelpTopic(kTopicFile);
    const std::string prompt =
        T("To link to a lookup file, type its name, then press ◄──┘.  To cancel, press Esc.");
    // The name entry keeps the message line for its own menu: the
    // prompt and the refusals go to the note line.
    ShowNote(prompt);
    for (;;) {
      bool entered = EnterFileName(row, kNameCol, prompt, ".db", true, 50, name);
      ShowNote("");
      if (!entered) return false;
      // Blanks at both ends are removed before the file is sought; a name of blanks alone becomes
      // empty and is refused below.
      size_t start = name.find_first_not_of(' ');
      name = start == std::string::npos ? std::string() : name.substr(start);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // The file is opened under the name as typed, before any directory is cut off.
      if (name.empty() || !OpenLookupFile(name, LookupAsk::Quietly, file)) {
        ShowNote(kFileMissing);
        Chime();
        continue;
      }
      std::string stored = name;
      if (static_cast<int>(stored.size()) > kMaxLinkName) {
        std::string fileName = LinkFileName(stored);
        // Cuts after the last slash, backslash or colon, so a file part C:\DATA\PARTS becomes
        // PARTS. What follows the file part in the name is put back as the tail.
        size_t slash = fileName.find_last_of("/\\:");
        std::string tail = stored.substr(LinkFileName(stored).size());
        stored = (slash == std::string::npos ? fileName : fileName.substr(slash + 1)) + tail;
      }
      // A name still too long without its directory is refused with the same message as a missing
      // file.
      if (static_cast<int>(stored.size()) > kMaxLinkName || NormalizeLinkName(stored).empty()) {
        ShowNote(kFileMissing);
        Chime();
        continue;
      }
      if (NameTaken(stored, ownId)) {
        ShowNote(kUniqueName);
        Chime();
        // The next entry starts from the refused name with " #" added: PARTS comes back as "PARTS
        // #", ready for the user to type a number.
        name = stored + " #";
        continue;
      }
      name = stored;
      return true;
    }
  }

  // Steps 2 and 3; false on Esc.
  bool AskPair(Handle lookup, LinkPair& pair) {
    SetHelpTopic(kTopicFields);
    if (!PickLinkField(lookup, kMatchPrompt, pair.match)) return false;
    return PickLinkField(db_, kTriggerPrompt, pair.trigger);
  }

  // Creates one link after another until the user cancels. Nothing is stored before both the file
  // and the pair are known, so a cancel has nothing to undo.
  void Create() {
    for (;;) {
      NavigateList(kListAddRow, window_, rows_, callback_);
      // Read after the list has made the new row, because the name is typed on that row.
      const int row = window_.currentRow;
      std::string name;
      Handle lookup = 0;
      LinkDef link;
      LinkPair pair;
      bool made = AskFile(row, name, lookup, {});
      if (made) {
        scr::WriteText(scr::kAttrWork, row, kNameCol, Pad(name, 20));
        made = AskPair(lookup, pair);
      }
      if (!made) {
        ShowMessage("");
        // Blanks the unfinished row, then puts the cursor on the last existing row, never above
        // the top of the window.
        scr::WriteChar(scr::kAttrWork, row, window_.left, ' ', window_.right - window_.left + 1);
        std::vector<std::string> keys = AllKeys();
        rows_.key = keys.empty() ? std::string() : keys.back();
        if (window_.currentRow > window_.top) --window_.currentRow;
        return;
      }
      link.name = name;
      link.pairs.push_back(pair);
      CreateLink(db_, link);
      hbCommit();
      Reload();
      ShowMessage("");
      ShowAround(RowKey(link, 0));
    }
  }

  // Adds a field pair to the link under the cursor; any of its rows will do, as the pair goes at
  // the end.
  void AddPair() {
    int l = 0, p = 0;
    if (!Current(l, p)) {
      Refuse("Position the cursor on a link, then try again.");
      return;
    }
    LinkDef old = links_[static_cast<size_t>(l)];
    if (static_cast<int>(old.pairs.size()) >= kMaxLinkPairs) {
      Refuse("This link cannot have more field pairs.");
      return;
    }
    Handle lookup = 0;
    if (!OpenLookupFile(old.name, LookupAsk::Correct, lookup)) {
      Refuse(kFileMissing);
      return;
    }
    LinkPair pair;
    if (!AskPair(lookup, pair)) {
      ShowAround(rows_.key);
      return;
    }
    // RewriteLink is given the link both as it was and as it is to be, so old must stay unchanged.
    LinkDef now = old;
    now.pairs.push_back(pair);
    RewriteLink(db_, old, now);
    hbCommit();
    Reload();
    ShowAround(RowKey(now, now.pairs.size() - 1));
  }

  // On a link's first row both the file and the pair are asked for; on an "And" row the file is
  // fixed and only that pair can change.
  void Modify() {
    int l = 0, p = 0;
    if (!Current(l, p)) {
      Refuse("There are no links to be modified.");
      return;
    }
    LinkDef old = links_[static_cast<size_t>(l)];
    LinkDef now = old;
    Handle lookup = 0;
    const int row = window_.currentRow;
    if (p == 0) {
      std::string name = old.name;
      if (!AskFile(row, name, lookup, old.id)) {
        ShowMessage("");
        ShowAround(rows_.key);
        return;
      }
      now.name = name;
      scr::WriteText(scr::kAttrWork, row, kNameCol, Pad(name, 20));
    } else if (!OpenLookupFile(old.name, LookupAsk::Correct, lookup)) {
      Refuse(kFileMissing);
      return;
    }
    LinkPair pair;
    if (!AskPair(lookup, pair)) {
      // The file chosen stays when only the pair was cancelled.
      if (now.name == old.name) {
        ShowAround(rows_.key);
        return;
      }
    } else {
      now.pairs[static_cast<size_t>(p)] = pair;
    }
    RewriteLink(db_, old, now);
    // The hook runs after the rewrite but before the commit, so what it writes to this file is
    // committed along with the new name.
    if (now.name != old.name && gLinkChangeHooks.renamed)
      gLinkChangeHooks.renamed(db_, now.id, old.name, now.name);
    hbCommit();
    Reload();
    ShowAround(RowKey(now, static_cast<size_t>(p)));
  }

  // Removes one pair while the link has others, and the whole link when its last pair goes. Only
  // the second case checks for calculations, since the first leaves the link in place.
  void Delete() {
    int l = 0, p = 0;
    if (!Current(l, p)) {
      Refuse("There are no links to be deleted.");
      return;
    }
    SetHelpTopic(kTopicDelete);
    LinkDef old = links_[static_cast<size_t>(l)];
    if (old.pairs.size() > 1) {
      if (!AskContinue(T("To delete this field pair, press ◄──┘.  To cancel, press Esc."))) {
        ShowMessage("");
        return;
      }
      LinkDef now = old;
      now.pairs.erase(now.pairs.begin() + p);
      RewriteLink(db_, old, now);
      hbCommit();
      Reload();
      ShowMessage("");
      // Deleting the last of three pairs gives min(2, 1) = 1, so the cursor moves to the new last
      // pair; otherwise it stays at the same position.
      ShowAround(RowKey(now, std::min(static_cast<size_t>(p), now.pairs.size() - 1)));
      return;
    }
    // Checked before the confirmations, so the user is not asked about a deletion that will be
    // refused.
    if (hbExists(db_, kp::FormulaLinkUsers(old.id))) {
      Refuse(kUsedInCalc);
      return;
    }
    if (!AskContinue(T("To delete this link, press ◄──┘.  To cancel, press Esc.")) ||
        !AskContinue(T("To confirm deletion of this link, press ◄──┘.  To cancel, press Esc."))) {
      ShowMessage("");
      return;
    }
    ShowMessage("(Please wait)");
    // The definition, its use in layouts and its place in the sort order are removed before the
    // one commit.
    RemoveLinkDefinition(db_, old);
    LayoutsLinkDeleted(db_, old.id);
    RemoveFromSortOrder(db_, old.id, {});
    hbCommit();
    Reload();
    ShowMessage("");
    std::vector<std::string> keys = AllKeys();
    Draw();
    // The old row key names the deleted link, so the row state starts afresh.
    rows_ = ListRows{};
    if (!keys.empty()) {
      // Deleting the last of four links gives min(3, 2) = 2, the new last link. Having keys means
      // links_ is not empty, so size() - 1 cannot wrap around.
      size_t at = std::min(static_cast<size_t>(l), links_.size() - 1);
      ShowAround(RowKey(links_[at], 0));
    } else {
      NavigateList(kListSetAnchor, window_, rows_, callback_);
    }
  }

  // The links edited are those of the file open as kDbHandle.
  Handle db_ = kDbHandle;
  std::vector<LinkDef> links_;
  ListWindow window_;
  ListRows rows_;
  bool messageShown_ = false;
  // Rows keyed by link ID and pair number.
  ListCallback callback_ = VectorList(ListItems{
      .count = [this] { return RowCount(); },
      .text = [this](size_t i) {
        auto [l, p] = RowAt(i);
        return RowText(links_[l], p);
      },
      .key = [this](size_t i) {
        auto [l, p] = RowAt(i);
        return RowKey(links_[l], p);
      },
  });
};

}  // namespace

// The screen sets its own help topics as it goes, so the caller's topic is kept here and put back
// at the end.
void EditLinks() {
  int help = HelpTopic();
  LinkScreen screen;
  screen.Run();
  SetHelpTopic(help);
}
