// The Define screen.
#include "dictionary/define.h"

#include <algorithm>
#include <vector>

#include "dictionary/defsubs.h"
#include "dictionary/formedit.h"
#include "dictionary/recalc.h"
#include "platform/cp437.h"
#include "shell/editing.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"
#include "storage/keypath.h"

namespace {

// The Define menu's screens of the layers above.
DefineScreens* gScreens = nullptr;

constexpr int kDefineMenu = 31;
constexpr int kTypeMenu = 32;
constexpr int kSummaryMenu = 33;
constexpr int kModifyMenu = 50;

constexpr int kTopicList = 14;
constexpr int kTopicName = 15;
constexpr int kTopicType = 16;
constexpr int kTopicSummary = 18;
constexpr int kTopicDelete = 19;
constexpr int kTopicModify = 59;

constexpr int kHeadingRow = 3;
constexpr int kNameCol = 10;
constexpr int kTypeCol = 30;
constexpr int kNameWidth = kTypeCol - kNameCol;  // 20
constexpr int kTypeRoom = scr::kCols - kTypeCol;  // 50

// The messages of the parts that come with later versions.
constexpr const char* kNoValidation = "Validation rules cannot be defined in this version.";
constexpr const char* kNoLinks = "Links to lookup files cannot be defined in this version.";

// Orders field keys as the tree does: by the ID bytes after the length byte.
bool KeyLess(std::string_view a, std::string_view b) {
  return a.substr(a.empty() ? 0 : 1) < b.substr(b.empty() ? 0 : 1);
}

class DefineScreen {
 public:
  DefineScreen() : lastAtOpen_(LastFieldKey(db_)) {
    window_.top = 4;
    window_.bottom = 22;
    window_.left = kNameCol - 2;
    window_.right = scr::kCols - 1;
    window_.currentRow = window_.top;
  }

  void Run() {
    try {
      RunList();
    } catch (...) {
      // The program ends while the screen is open (a termination request,
      // a closed terminal, the end of a key script) or the key's handling
      // is abandoned: the fields made so far get their place all the same.
      PlaceCreatedFields();
      throw;
    }
    Leave();
  }

 private:
  void RunList() {
    Reload();
    Draw();
    int mode = kListStart;
    if (fields_.empty()) {
      Create();
      mode = kListRedisplay;
    }
    for (;;) {
      SetHelpTopic(kTopicList);
      // A refusal stays on the message line until the next key.
      if (NavigateMenuList(kDefineMenu, mode, messageShown_, window_, rows_, callback_) == key::Esc) break;
      switch (Menu(kDefineMenu)) {
        case 1: Create(); break;
        case 2: Modify(); break;
        case 3: Delete(); break;
        case 4: Validate(); break;
        case 5: LinkFiles(); break;
        default: Say(""); break;
      }
    }
  }

  // Screen --------------------------------------------------------------

  void Draw() {
    scr::DrawFrame("Define");
    // The marks of the screen beneath (Browse's record marks) are not this
    // list's: the navigator puts back what it finds when it returns.
    scr::ShowPageMarks(false, false);
    scr::WriteText(scr::kAttrWork, kHeadingRow, kNameCol, "Name");
    scr::WriteText(scr::kAttrWork, kHeadingRow, kTypeCol, "Type");
  }

  void Reload() { fields_ = ListFields(db_); }

  // The Link Files screen, when the links module is there; the list is drawn
  // again afterwards.
  void LinkFiles() {
    if (!gScreens) {
      Refuse(kNoLinks);
      return;
    }
    gScreens->EditLinks();
    Reload();
    Draw();
  }

  std::string RowText(const FieldInfo& f) const { return DefineRowText(f, kNameWidth, kTypeRoom); }

  int IndexOf(std::string_view key) const { return FieldIndexOf(fields_, key); }

  // Redraws the list around key (kept on the current row where it can).
  void ShowAround(const std::string& key) {
    rows_.key = key;
    NavigateList(kListSetAnchor, window_, rows_, callback_);
  }

  // The Validate screen, when the rules module is there; the list is drawn
  // again afterwards.
  void Validate() {
    if (!gScreens) {
      Refuse(kNoValidation);
      return;
    }
    const FieldInfo* f = Current();
    gScreens->EditValidation(db_, f ? f->id : std::string());
    Reload();
    Draw();
  }

  void Refuse(std::string_view text) {
    ShowMessage(text);
    Chime();
    messageShown_ = true;
  }

  // Every other message goes through here: once it has replaced a refusal,
  // the list no longer waits for a key before it brings the menu line back.
  void Say(std::string_view text) {
    ShowMessage(text);
    messageShown_ = false;
  }

  const FieldInfo* Current() const {
    int i = IndexOf(rows_.key);
    return ListOnItem(window_, rows_) && i >= 0 ? &fields_[i] : nullptr;
  }

  bool CreatedThisVisit(std::string_view key) const { return KeyLess(lastAtOpen_, key); }

  // Create --------------------------------------------------------------

  // Edits a name on row; false on Esc. ownId: the field being renamed.
  bool EditName(int row, std::string& name, std::string_view ownId) {
    SetHelpTopic(kTopicName);
    // The cursor stays where it was when a name is refused.
    EditState state;
    for (;;) {
      bool ok = EditLine(kMaxFieldName, name, false, row, kNameCol, kMaxFieldName, scr::kAttrWork,
                         false, state);
      if (!ok) return false;
      name = TrimName(name);
      NameCheck check = CheckFieldName(db_, name, ownId);
      if (check == NameCheck::Ok) return true;
      Refuse(NameCheckMessage(check));
    }
  }

  // Type menu; 0 for Esc.
  int ChooseType() {
    SetHelpTopic(kTopicType);
    return TypeOfMenuItem(Menu(kTypeMenu));
  }

  void Create() {
    for (;;) {
      NavigateList(kListAddRow, window_, rows_, callback_);
      const int row = window_.currentRow;
      Say(T("Type a field name, then press ◄──┘.  To stop creating fields, press Esc."));
      std::string name;
      bool named = EditName(row, name, {});
      bool refused = false;
      if (named) {
        scr::WriteText(scr::kAttrWork, row, kNameCol, name);
        int type = ChooseType();
        if (type != 0) {
          std::string id = CreateField(db_, name, type);
          Reload();
          bool made = true;
          if (type == Code(FieldType::Calculation)) {
            ShowAround(id);
            made = RunFormulaEditor(db_, id) == FormulaEdit::Compiled;
            if (made) RecalculateField(db_, id);
            else DeleteField(db_, id);
            Reload();
          } else if (type == Code(FieldType::Summary)) {
            ShowAround(id);
            int kind = 0;
            std::string target;
            made = DefineSummary(id, kind, target);
            if (made) {
              WriteSummaryDefinition(db_, id, kind, target);
              RebuildSummaryUsers(db_);
            } else {
              DeleteField(db_, id);
            }
            Reload();
          }
          hbCommit();
          if (made) {
            Say("");
            ShowAround(id);
            continue;
          }
        }
      }
      // Create ends: the row of the name that was not made is cleared and
      // the cursor goes back to the last field.
      if (!refused) Say("");
      scr::WriteChar(scr::kAttrWork, row, window_.left, ' ', window_.right - window_.left + 1);
      rows_.key = fields_.empty() ? std::string() : fields_.back().id;
      if (window_.currentRow > window_.top) --window_.currentRow;
      return;
    }
  }

  // Summary definition: kind and summarized field; false on Esc. forId is
  // the field that becomes the summary: it cannot summarize itself.
  bool DefineSummary(std::string_view forId, int& kind, std::string& target) {
    SetHelpTopic(kTopicSummary);
    kind = Menu(kSummaryMenu);
    if (kind == 0) return false;
    const std::string keep = rows_.key;
    Say(T("Position the cursor on the field to be summarized, then press ◄──┘."));
    int mode = kListRedisplay;
    for (;;) {
      KeyCode k = NavigateList(mode, window_, rows_, callback_);
      mode = kListNavigate;
      if (k == key::Esc) {
        Say("");
        ShowAround(keep);
        return false;
      }
      const FieldInfo* f = Current();
      if ((k != key::Enter && k != key::F10) || !f) {
        Chime();
        continue;
      }
      int type = f->id == forId ? Code(FieldType::Summary) : f->type;
      if (kind == Code(SummaryKind::Count) && !IsCountableType(type)) {
        // The message reads "Escto" in the old text; the blank is mended.
        Refuse("Summary fields cannot be counted.  Choose another field or press Esc to cancel.");
        continue;
      }
      if (kind != Code(SummaryKind::Count) && !IsTotalableType(type)) {
        Refuse("Only numeric values can be totaled or averaged.");
        continue;
      }
      target = f->id;
      Say("");
      ShowAround(keep);
      return true;
    }
  }

  static int Code(SummaryKind k) { return static_cast<int>(k); }
  static int Code(FieldType t) { return ::Code(t); }

  // Modify --------------------------------------------------------------

  void Modify() {
    const FieldInfo* cur = Current();
    if (!cur) {
      Refuse("There are no fields to be modified.");
      return;
    }
    const FieldInfo f = *cur;
    SetHelpTopic(kTopicModify);
    switch (Menu(kModifyMenu)) {
      case 1: Rename(f); break;
      case 2: Retype(f); break;
      case 3: EditFormula(f); break;
      default: Say(""); break;
    }
  }

  void Rename(const FieldInfo& f) {
    const int row = window_.currentRow;
    Say(T("Type a new field name, then press ◄──┘.  To cancel, press Esc."));
    std::string name = f.name;
    bool ok = EditName(row, name, f.id);
    Say("");
    if (ok && (name != f.name || !f.hasName)) {
      RenameField(db_, f.id, name);
      hbCommit();
      Reload();
    }
    ShowAround(f.id);
  }

  void Retype(const FieldInfo& f) {
    if (IsFieldInUse(db_, f.id)) {
      Refuse("The field type cannot be modified because it is used in a formula or link.");
      return;
    }
    int type = ChooseType();
    Say("");
    if (type == 0 || (f.hasType && type == f.type) ||
        (type == Code(FieldType::Calculation) && IsCalculationType(f.type)))
      return;
    if (!AskContinue(T("To change the field type, press ◄──┘.  To cancel, press Esc."))) {
      Say("");
      return;
    }
    if (IsComputedType(type) &&
        !AskContinue(T("Field contents will be replaced.  To confirm, press ◄──┘.  To cancel, press Esc."))) {
      Say("");
      return;
    }
    Say("");
    if (type == Code(FieldType::Calculation)) {
      RetypeToCalculation(f);
      return;
    }
    int kind = 0;
    std::string target;
    if (type == Code(FieldType::Summary) && !DefineSummary(f.id, kind, target)) return;
    Say("(Please wait)");
    // One commit at the end: a commit half way would leave values and index
    // of two types behind.
    RetypeField(db_, f.id, type, !CreatedThisVisit(f.id), kind, target);
    hbCommit();
    Reload();
    Say("");
    ShowAround(f.id);
  }

  // Retype to Calculation: the type written and the old formula text (or
  // summary definition) kept aside; the formula editor; on Esc both come
  // back, else every record is calculated and the field loses what belonged
  // to its old type.
  void RetypeToCalculation(const FieldInfo& f) {
    const std::string textPath = kp::FieldAttr(f.id, kAttrFormula);
    std::string oldText;
    uint8_t kind = kKindValue;
    const bool hadText = hbGet(db_, textPath, 255, oldText, &kind) && kind == kKindValue;
    WriteFieldType(db_, f.id, Code(FieldType::Calculation));
    if (hadText) hbDelete(db_, textPath);
    if (RunFormulaEditor(db_, f.id) != FormulaEdit::Compiled) {
      WriteFieldType(db_, f.id, f.type);
      if (hadText) hbPut(db_, textPath, oldText);
      hbCommit();
      ShowAround(f.id);
      return;
    }
    const bool wasSummary = f.type == Code(FieldType::Summary);
    if (wasSummary) RebuildSummaryUsers(db_);
    RemoveValidationRule(db_, f.id);
    RemoveFromSortOrder(db_, {}, f.id);
    FieldInfo now;
    ReadField(db_, f.id, now);
    if (LayoutUpkeep* l = LayoutUpkeepInUse()) l->FieldRetyped(db_, f.id, now.type);
    // The index was built for the old type (none for a summary).
    RecalculateField(db_, f.id, wasSummary ? 0 : f.type);
    hbCommit();
    Reload();
    Say("");
    ShowAround(f.id);
  }

  void EditFormula(const FieldInfo& f) {
    if (IsCalculationType(f.type)) {
      const FormulaEdit edit = RunFormulaEditor(db_, f.id);
      if (edit != FormulaEdit::Compiled) {
        // A new rounding alone: the stored values follow it.
        if (edit == FormulaEdit::RoundingChanged) RecalculateField(db_, f.id);
        hbCommit();
        ShowAround(f.id);
        return;
      }
      FieldInfo now;
      ReadField(db_, f.id, now);
      std::vector<std::pair<std::string, int>> retyped;
      if (now.type != f.type) {
        if (LayoutUpkeep* l = LayoutUpkeepInUse()) l->FieldRetyped(db_, f.id, now.type);
        retyped = RefreshUserTypes(db_, f.id);
        for (const auto& [id, type] : retyped)
          if (LayoutUpkeep* l = LayoutUpkeepInUse()) l->FieldRetyped(db_, id, type);
      }
      RecalculateField(db_, f.id, f.type);
      // Calculations whose result kind changed get an index of the new kind.
      for (const auto& [id, type] : retyped) RebuildFieldIndex(db_, id, type);
      hbCommit();
      Reload();
      Say("");
      ShowAround(f.id);
      return;
    }
    if (f.type != Code(FieldType::Summary)) {
      Refuse("Only calculation and summary field formulas can be modified.");
      return;
    }
    int kind = 0;
    std::string target;
    if (!DefineSummary(f.id, kind, target)) return;
    WriteSummaryDefinition(db_, f.id, kind, target);
    RebuildSummaryUsers(db_);
    hbCommit();
    Reload();
    ShowAround(f.id);
  }

  // Delete --------------------------------------------------------------

  void Delete() {
    const FieldInfo* cur = Current();
    if (!cur) {
      Refuse("There are no fields to be deleted.");
      return;
    }
    const FieldInfo f = *cur;
    if (IsFieldInUse(db_, f.id)) {
      Refuse("This field cannot be deleted because it is used in a formula or link.");
      return;
    }
    SetHelpTopic(kTopicDelete);
    bool sure =
        AskContinue(T("To delete this field and ALL ITS DATA, press ◄──┘.  To cancel, press Esc.")) &&
        AskContinue(T("To confirm the deletion of this field, press ◄──┘.  To cancel, press Esc."));
    if (!sure) {
      Say("");
      return;
    }
    Say("(Please wait)");
    int i = IndexOf(f.id);
    DeleteField(db_, f.id);
    hbCommit();
    Reload();
    Say("");
    // The cursor goes to the field that took the deleted one's place.
    std::string next;
    if (!fields_.empty()) next = fields_[std::min<size_t>(i, fields_.size() - 1)].id;
    ShowAround(next);
  }

  // Leaving -------------------------------------------------------------

  void Leave() {
    Say("(Please wait)");
    PlaceCreatedFields();
    Say("");
  }

  // Every field created during this visit goes on the current layout.
  void PlaceCreatedFields() {
    std::vector<std::string> created;
    for (const FieldInfo& f : ListFields(db_))
      if (CreatedThisVisit(f.id)) created.push_back(f.id);
    if (LayoutUpkeep* l = LayoutUpkeepInUse(); l && !created.empty())
      l->PlaceNewFields(db_, created);
    hbCommit();
  }

  const Handle db_ = kDbHandle;
  bool messageShown_ = false;  // a refusal is on the message line
  const std::string lastAtOpen_;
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
};

}  // namespace

std::string DefineRowText(const FieldInfo& f, int nameWidth, int typeRoom) {
  std::string name = f.name;
  name.resize(static_cast<size_t>(nameWidth), ' ');
  return name + DefineTypeText(f, typeRoom);
}

int FieldIndexOf(const std::vector<FieldInfo>& fields, std::string_view id) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].id == id) return static_cast<int>(i);
  return -1;
}

std::string DefineTypeText(const FieldInfo& f, int room) {
  std::string text;
  if (!f.hasType || !IsKnownType(f.type)) {
    text = "?";
  } else if (IsEntryType(f.type)) {
    text = TypeName(f.type);
  } else if (IsCalculationType(f.type)) {
    std::string formula;
    uint8_t kind = kKindValue;
    if (!hbGet(kDbHandle, kp::FieldAttr(f.id, kAttrFormula), 255, formula, &kind) ||
        kind != kKindValue)
      formula.clear();
    text = "= " + formula;
  } else {
    int kind = 0;
    std::string target;
    if (ReadSummaryDefinition(kDbHandle, f.id, kind, target)) {
      FieldInfo t;
      std::string name = ReadField(kDbHandle, target, t) && t.hasName ? t.name : "<a deleted field>";
      text = "= " + SummaryLabel(kind) + name;
    } else {
      text = TypeName(f.type);
    }
  }
  if (static_cast<int>(text.size()) > room) text.resize(std::max(0, room));
  return text;
}

void SetDefineScreens(DefineScreens* screens) { gScreens = screens; }

void RunDefineScreen() {
  DefineScreen screen;
  screen.Run();
}
