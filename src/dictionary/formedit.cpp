// The formula editor.
#include "dictionary/formedit.h"

#include <string>

#include "dictionary/fields.h"
#include "dictionary/formula.h"
#include "dictionary/pickfld.h"
#include "dictionary/recalc.h"
#include "platform/cp437.h"
#include "shell/editing.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/keypath.h"

namespace {

constexpr int kTitleRow = 16;
constexpr int kTextRow = 17;
constexpr int kMarkRow = 18;
constexpr int kRoundRow = 19;
constexpr int kEditorMenu = 39;    // Select field, Round result
constexpr int kRoundingMenu = 52;  // No rounding
constexpr const char* kRoundLead = "Store result rounded to ";
// The length of kRoundLead, which puts the input field on the digit that RoundingLine draws. Both
// must change together.
constexpr int kRoundDigitCol = 24;

// Orders two field ids by their bytes after the first one, which takes no part in the comparison.
// Empty ids are allowed and sort first.
bool KeyBefore(std::string_view a, std::string_view b) {
  return a.substr(a.empty() ? 0 : 1) < b.substr(b.empty() ? 0 : 1);
}

// Holds one editing session: text and rounding change in memory and reach the database when the
// formula compiles, or when Esc keeps a changed rounding.
class FormulaEditor {
 public:
  FormulaEditor(Handle db, std::string_view fieldId) : db_(db), id_(fieldId) {}

  FormulaEdit Run() {
    FieldInfo f;
    ReadField(db_, id_, f);
    name_ = f.name;
    uint8_t kind = kKindValue;
    // A node that is missing or holds something other than a plain value counts as no formula; the
    // same goes for the compiled code below.
    if (!hbGet(db_, kp::FieldAttr(id_, kAttrFormula), 255, text_, &kind) || kind != kKindValue)
      text_.clear();
    if (!hbGet(db_, kp::FieldAttr(id_, kAttrCompiled), 255, code_, &kind) || kind != kKindValue)
      code_.clear();
    // The rounding is kept inside the compiled code, so the code has to be read first.
    rounding_ = RoundingOf(code_);
    const int storedRounding = rounding_;
    const std::string storedText = text_;
    scr::ClearRows(kTitleRow, kRoundRow, scr::kAttrWork);
    scr::WriteText(scr::kAttrWork, kTitleRow, 0, "Formula for \"" + name_ + "\":");
    DrawRounding();
    Prompt();
    // Declared outside the loop so that the cursor and scroll position survive the F2 menu and can
    // be set to the place of an error.
    EditState state;
    for (;;) {
      bool entered = EditLine(kMaxFormulaText, text_, false, kTextRow, 0, scr::kCols,
                              scr::kAttrWork, true, state);
      if (entered) {
        // Removes the mark of an earlier error before the new text is tried.
        scr::ClearRows(kMarkRow, kMarkRow, scr::kAttrWork);
        CompiledFormula c = CompileFormula(db_, text_, id_, rounding_);
        if (c.ok) {
          // Nothing is stored until the compile has succeeded, so a formula with an error leaves
          // the old one in force.
          hbPut(db_, kp::FieldAttr(id_, kAttrCompiled), c.code);
          const std::string textPath = kp::FieldAttr(id_, kAttrFormula);
          // An empty text is represented by a missing node, not by an empty value.
          if (text_.empty()) {
            if (hbExists(db_, textPath)) hbDelete(db_, textPath);
          } else {
            hbPut(db_, textPath, text_);
          }
          WriteFieldType(db_, id_, TypeOfKind(c.kind));
          // Comes after the code, text and type of this field have been stored.
          RebuildFormulaUsers(db_);
          ShowMessage("");
          Close();
          return FormulaEdit::Compiled;
        }
        ShowMessage(c.message);
        Chime();
        const int at = c.errorPos - 1;
        // The error position counts from 1. The text scrolls just far enough to show it in the
        // last column: with 80 columns, error position 100 gives at = 99, scroll 20 and cursor 79.
        state.scroll = at < scr::kCols ? 0 : at - (scr::kCols - 1);
        state.cursor = at - state.scroll;
        scr::WriteChar(scr::kAttrWork, kMarkRow, state.cursor, '^');
        continue;
      }
      if (gLastEditKey == key::F2) {
        Menu39(state);
        continue;
      }
      // Esc: a changed rounding alone is kept.
      FormulaEdit result = FormulaEdit::Cancelled;
      // If the text was changed as well, Esc drops both changes. Without compiled code there is
      // nothing that could carry the rounding.
      if (rounding_ != storedRounding && text_ == storedText && !code_.empty()) {
        std::string updated = WithRounding(code_, rounding_);
        if (updated != code_) {
          hbPut(db_, kp::FieldAttr(id_, kAttrCompiled), updated);
          result = FormulaEdit::RoundingChanged;
        }
      }
      ShowMessage("");
      Close();
      return result;
    }
  }

 private:
  void Prompt() {
    ShowMessage(T("Type a formula using field names, numbers, and + - * / ^ ( ).  Then press ◄──┘."));
  }

  void Close() { scr::ClearRows(kTitleRow, kRoundRow, scr::kAttrWork); }

  void DrawRounding() {
    scr::ClearRows(kRoundRow, kRoundRow, scr::kAttrWork);
    // Without rounding the line is empty and the row stays blank.
    scr::WriteText(scr::kAttrWork, kRoundRow, 0, RoundingLine(rounding_));
  }

  void Menu39(EditState& state) {
    switch (Menu(kEditorMenu)) {
      case 1: SelectField(state); break;
      case 2: Round(); break;
      default: break;
    }
    Prompt();
  }

  void SelectField(EditState& state) {
    const scr::SavedRect work = scr::SaveRect(2, 0, 22, scr::kCols - 1);
    scr::ClearRows(2, 22, scr::kAttrWork);
    std::string message;
    // A refused field: the picker comes back with the refusal as its prompt.
    std::string prompt = T("To select a field, position the cursor, then press ◄──┘.");
    for (;;) {
      PickedField picked;
      bool chosen = PickField(prompt, "", true, picked);
      if (!chosen) break;
      const bool here = picked.linkPath.empty();
      // A field picked without a link path must sort before the field being edited, which also
      // rules out the field itself. Fields reached through a link need just a suitable type.
      bool fits = IsFormulaOperandType(picked.type) && (!here || KeyBefore(picked.fieldId, id_));
      if (!fits) {
        prompt = here ? "Select a number, calculation, date field or time field above.\"" + name_ +
                            "\"."
                      : std::string("Select a number, calculation, date field or time field.");
        Chime();
        continue;
      }
      std::string name = here ? FieldNameOf(db_, picked.fieldId)
                              : FieldNameOf(picked.linkPath, picked.fieldId);
      // The name goes in at the cursor, or at the end of the text if the cursor stands beyond it.
      const size_t at = std::min(text_.size(), static_cast<size_t>(state.scroll + state.cursor));
      // Tested before inserting, so a name that is too long leaves the formula untouched.
      if (text_.size() + name.size() > static_cast<size_t>(kMaxFormulaText)) {
        message = "This field cannot be selected because its name is too long.";
        break;
      }
      text_.insert(at, name);
      const int end = static_cast<int>(at + name.size());
      // Puts the cursor right after the inserted name, scrolling as for an error position.
      state.scroll = end < scr::kCols ? 0 : end - (scr::kCols - 1);
      state.cursor = end - state.scroll;
      break;
    }
    scr::RestoreRect(work);
    if (!message.empty()) {
      ShowMessage(message);
      Chime();
    }
  }

  // Changes rounding_ in memory. Enter in the formula line passes it to the compiler, and Esc
  // there may write it into the existing code.
  void Round() {
    scr::ClearRows(kRoundRow, kRoundRow, scr::kAttrWork);
    // With no rounding set, the sentence is drawn with a 0 so that there is a line to type in; the
    // input field then covers that digit with a blank.
    scr::WriteText(scr::kAttrWork, kRoundRow, 0, RoundingLine(rounding_ < 0 ? 0 : rounding_));
    std::string digit = rounding_ < 0 ? std::string(" ") : std::string(1, static_cast<char>('0' + rounding_));
    for (;;) {
      EditState st;
      bool ok = EditLine(1, digit, false, kRoundRow, kRoundDigitCol, 1, scr::kAttrWork, true, st);
      if (ok) {
        // A blank or any other character that is not a digit means no rounding.
        rounding_ = digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9' ? digit[0] - '0'
                                                                               : kNoRounding;
        break;
      }
      if (gLastEditKey == key::F2) {
        if (Menu(kRoundingMenu) == 1) {
          rounding_ = kNoRounding;
          break;
        }
        continue;
      }
      break;  // Esc keeps the rounding as it was
    }
    // Replaces the temporary line with the real state, which also clears it when no rounding is
    // set.
    DrawRounding();
  }

  Handle db_;
  std::string id_;
  std::string name_;
  std::string text_;
  // The compiled code as it was when the editor opened, the base for a change of rounding alone.
  std::string code_;
  int rounding_ = kNoRounding;
};

}  // namespace

std::string RoundingLine(int digits) {
  if (digits < 0 || digits > kMaxRoundingDigits) return {};
  return std::string(kRoundLead) + static_cast<char>('0' + digits) +
         " digits to the right of the decimal point";
}

FormulaEdit RunFormulaEditor(Handle db, std::string_view fieldId) {
  FormulaEditor e(db, fieldId);
  return e.Run();
}
