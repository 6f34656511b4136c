// The Sort screen.
#include "output/sort.h"

#include <algorithm>
#include <vector>

#include "dictionary/cursor.h"
#include "dictionary/fields.h"
#include "dictionary/pickfld.h"
#include "dictionary/sortorder.h"
#include "platform/cp437.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Lets the user edit the sort order and sort the found set by it, from one menu loop in Run.
// levels_ mirrors the order stored in the file, so each edit follows the same path: change the
// stored order, call OrderChanged to drop the tree sorted by the old one, commit, Reload, then
// redraw. StartSorting rebuilds the tree inside a catch point and empties it again if the sort is
// stopped. What the caller learns is gathered in result_.
constexpr int kSortMenu = 14;       // Start sorting, New order, Modify order, Unsort
constexpr int kDirectionMenu = 15;  // Ascending, Descending
constexpr int kModifyMenu = 55;     // Add, Move, Remove, Change direction

constexpr int kTopicSort = 11;
constexpr int kTopicAdd = 60;
constexpr int kTopicModify = 61;
// Set by the full-disk dialogue when no room could be made.
constexpr int kTopicNotCompressed = 42;

constexpr int kHeadingRow = 3, kHeadingCol = 10;
constexpr int kListTop = 5, kListBottom = 21;
constexpr int kListLeft = 10, kListRight = 39;
// The field picker and the chosen field's name sit right of the list.
constexpr int kPickLeft = 42;
constexpr int kChosenRow = 11;
constexpr size_t kMaxChosenName = 68;

class SortScreen {
 public:
  SortScreen(Handle db, std::string_view foundSet, bool sorted)
      : db_(db), foundSet_(foundSet) {
    result_.sorted = sorted;
    window_.top = kListTop;
    window_.bottom = kListBottom;
    window_.left = kListLeft;
    window_.right = kListRight;
    window_.currentRow = kListTop;
  }

  SortScreenResult Run() {
    EnsureSortOrder(db_);
    Reload();
    Draw();
    if (levels_.empty()) Add();
    for (;;) {
      SetHelpTopic(kTopicSort);
      DrawMenuLine(kSortMenu);
      KeyCode k = ReadKey();
      if (k == key::Esc) break;
      if (k != key::F2) {
        Chime();
        continue;
      }
      int choice = Menu(kSortMenu);
      if (choice == 1) {
        // 1 leaves the screen with the set sorted, 0 leads on to picking a field because there is
        // nothing to sort by, and 2 stays in the loop with the note shown.
        int outcome = StartSorting();
        if (outcome == 1) break;
        if (outcome == 0) Add();
      } else if (choice == 2) {
        ClearSortOrder(db_);
        OrderChanged();
        hbCommit();
        Reload();
        scr::ClearRows(kListTop, kListBottom, scr::kAttrWork);
        // The old anchor key names a level that no longer exists.
        rows_ = ListRows{};
        window_.currentRow = kListTop;
        Add();
      } else if (choice == 3) {
        ModifyOrder();
      } else if (choice == 4) {
        // Only the reported state changes: the stored order and the sort tree stay as they are.
        result_.sorted = false;
        break;
      }
    }
    ShowMessage("");
    return result_;
  }

 private:
  // Screen --------------------------------------------------------------

  void Draw() {
    scr::DrawFrame("Sort");
    scr::ShowPageMarks(false, false);
    scr::WriteText(scr::gMonochrome ? 0x01 : 0x06, kHeadingRow, kHeadingCol, "  Sort Order");
    ShowList();
  }

  void Reload() { levels_ = ReadSortOrder(db_); }

  // A level's key is the position key of its place in the list.
  static std::string KeyOf(int level) { return ListPositionKey(static_cast<size_t>(level - 1)); }
  static int LevelOfKey(std::string_view key) { return static_cast<int>(ListPositionOf(key) + 1); }
  int Count() const { return static_cast<int>(levels_.size()); }

  // The list drawn again with the level current (kept on its row where it
  // can be).
  void ShowAround(int level) {
    // After the last of 3 levels is removed, level 3 is pulled back to 2. With no levels left it
    // becomes 0 and the anchor key is empty.
    if (level > Count()) level = Count();
    rows_.key = level >= 1 ? KeyOf(level) : std::string();
    NavigateList(kListSetAnchor, window_, rows_, callback_);
  }
  void ShowList() { ShowAround(std::max(1, CurrentLevel())); }

  int CurrentLevel() const {
    if (!ListOnItem(window_, rows_)) return 0;
    int level = LevelOfKey(rows_.key);
    // 0 stands for no level; Move, Remove and ChangeDirection do nothing then.
    return level >= 1 && level <= Count() ? level : 0;
  }

  void ClearPickArea() {
    scr::ClearWindow(0, kListTop - 1, kPickLeft, kListBottom, scr::kCols - 1, scr::kAttrWork);
  }

  // The order changes in the same commit as the tree it no longer matches:
  // a tree sorted by the old order goes, so that after a crash the file is
  // never sorted one way while its order says another.
  void OrderChanged() {
    // Nothing is committed here: the caller commits after this call, and a new command that edits
    // the order must do the same.
    result_.sorted = false;
    if (!hbIsGroup(db_, kp::SortTree())) return;
    GroupHandle tree;
    fpOpenGroup(db_, kp::SortTree(), tree.id());
    std::string key;
    bool empty = !hbNextKey(tree, 255, key);
    tree.Close();
    if (!empty) hbPutEmpty(db_, Afresh(kp::SortTree()));
  }

  void Refuse(std::string_view text) {
    ShowNote(text);
    Chime();
  }

  // Start sorting -----------------------------------------------------------

  // 0: nothing to sort by, 1: sorted, 2: stopped (or no room).
  int StartSorting() {
    ShowMessage("(Please wait)");
    Reload();
    if (levels_.empty()) return 0;
    CursorResetAll();
    // Set when the old tree is about to go, and left set if the sort is stopped, since old cursor
    // positions are void either way.
    result_.newSort = true;
    result_.sorted = false;
    hbDelete(db_, kp::SummaryCache());
    hbPutEmpty(db_, Afresh(kp::SortTree()));
    ShowMessage("(Please wait)    Press Esc to cancel sorting.");
    // Set right before the sort, so that finding kTopicNotCompressed in place afterwards means the
    // full-disk dialogue ran during it.
    SetHelpTopic(kTopicSort);
    int outcome = 2;
    bool finished = WithCatchPoint([&] {
      std::string v;
      uint8_t kind = kKindValue;
      if (hbGet(db_, foundSet_, 255, v, &kind) && kind == kKindGroup) {
        GroupHandle found;
        fpOpenGroup(db_, foundSet_, found.id());
        outcome = SortFoundSet(db_, found);
      } else {
        outcome = 1;  // no found set: nothing to place
      }
    });
    bool tooFull = !finished && HelpTopic() == kTopicNotCompressed;
    if (!finished) outcome = 2;
    if (outcome == 1) {
      hbCommit();
      result_.sorted = true;
      // Drops the text of an earlier stopped attempt in the same visit.
      result_.message.clear();
      return 1;
    }
    if (outcome == 0) return 0;
    // What was placed goes, so that the file holds no partial order.
    scr::WriteChars(0, 0, std::string(27, ' '));
    // The clearing writes to the file too, so it has a catch point of its own and the message
    // below is reached even if it fails.
    WithCatchPoint([&] {
      hbPutEmpty(db_, Afresh(kp::SortTree()));
      hbCommit();
    });
    result_.message = tooFull ? kSortTooFullText : kSortCancelledText;
    Draw();
    ShowNote(result_.message);
    return 2;
  }

  // Add -----------------------------------------------------------------

  void Add() {
    // Each added level is committed by itself, so leaving the picker keeps the levels already
    // added. The loop also ends at kMaxSortOrderLevels.
    for (;;) {
      SetHelpTopic(kTopicAdd);
      if (Count() >= kMaxSortOrderLevels) {
        Chime();
        break;
      }
      ListWindow pick;
      pick.top = kListTop;
      pick.bottom = kListBottom;
      pick.left = kPickLeft;
      pick.right = scr::kCols - 1;
      pick.currentRow = pick.top;
      PickedField field;
      if (!PickFieldOf(db_, T("Sort by which field?  Position the cursor, then press ◄──┘."), true,
                       field, pick))
        break;
      if (field.type == Code(FieldType::Summary)) {
        Refuse("Cannot sort by a summary field.  Choose another field.");
        continue;
      }
      if (InSortOrder(db_, field.fieldId, field.linkPath)) {
        Refuse("This field is already in the sort order.  Choose another.");
        continue;
      }
      ShowNote("");
      std::string name = SortFieldName(db_, field.fieldId, field.linkPath);
      if (name.size() > kMaxChosenName) name.resize(kMaxChosenName);
      ClearPickArea();
      scr::WriteText(scr::kAttrWork, kChosenRow, kPickLeft, name);
      int direction = Menu(kDirectionMenu);
      scr::WriteChar(scr::kAttrWork, kChosenRow, kPickLeft, ' ', scr::kCols - kPickLeft);
      // No direction chosen: nothing has been stored yet, and the picker opens again.
      if (direction == 0) continue;
      SortLevelEntry e;
      e.descending = direction == 2;
      e.type = field.type;
      e.fieldId = field.fieldId;
      e.linkRef = field.linkPath;
      AppendSortLevel(db_, e);
      OrderChanged();
      hbCommit();
      Reload();
      // Count() reads levels_, so only after Reload is this the level just added.
      ShowAround(Count());
    }
    ClearPickArea();
    ShowMessage("");
    ShowList();
  }

  // Modify order ------------------------------------------------------------

  void ModifyOrder() {
    int mode = kListRedisplay;
    for (;;) {
      SetHelpTopic(kTopicModify);
      DrawMenuLine(kModifyMenu);
      KeyCode k = NavigateList(mode, window_, rows_, callback_);
      mode = kListNavigate;
      if (k == key::Esc) break;
      if (k != key::F2) {
        Chime();
        continue;
      }
      // The list is redrawn on entry and after a menu command, which may have changed it or drawn
      // over it; after other keys navigation just goes on.
      mode = kListRedisplay;
      switch (Menu(kModifyMenu)) {
        case 1: Add(); break;
        case 2: Move(); break;
        case 3: Remove(); break;
        case 4: ChangeDirection(); break;
        default: break;
      }
    }
    ShowMessage("");
  }

  void Move() {
    // Read before the cursor moves, because the target is picked with the same window_ and rows_.
    const int from = CurrentLevel();
    if (from == 0) return;
    ShowMessage(T("Move field where?  Position the cursor, then press ◄──┘."));
    int mode = kListRedisplay;
    int to = 0;
    for (;;) {
      KeyCode k = NavigateList(mode, window_, rows_, callback_);
      mode = kListNavigate;
      if (k == key::Esc) break;
      // Enter or F10 while no level is current is refused with a chime, and picking goes on.
      if ((k == key::Enter || k == key::F10) && CurrentLevel() != 0) {
        to = CurrentLevel();
        break;
      }
      Chime();
    }
    ShowMessage("");
    // Esc and a move onto itself write nothing, so the sort tree survives both.
    if (to != 0 && to != from) {
      MoveSortLevel(db_, from, to);
      OrderChanged();
      hbCommit();
      Reload();
    }
    ShowAround(to != 0 ? to : from);
  }

  void Remove() {
    const int level = CurrentLevel();
    if (level == 0) return;
    RemoveSortLevel(db_, level);
    OrderChanged();
    hbCommit();
    Reload();
    ShowAround(level);
  }

  void ChangeDirection() {
    const int level = CurrentLevel();
    if (level == 0) return;
    ToggleSortDirection(db_, level);
    // The tree holds the records in the old direction, so it has to go here too.
    OrderChanged();
    hbCommit();
    Reload();
    ShowAround(level);
  }

  Handle db_;
  std::string foundSet_;
  SortScreenResult result_;
  std::vector<SortLevelEntry> levels_;
  ListWindow window_;
  ListRows rows_;
  // The lambdas hold this object's address and read levels_ at each call, so the object must not
  // be copied or moved, and a Reload shows without a new callback.
  ListCallback callback_ = VectorList(ListItems{
      .count = [this] { return levels_.size(); },
      .text = [this](size_t i) { return SortLevelText(db_, levels_[i]); },
  });
};

}  // namespace

SortScreenResult RunSortScreen(Handle db, std::string_view foundSet, bool sorted) {
  SortScreen screen(db, foundSet, sorted);
  return screen.Run();
}
