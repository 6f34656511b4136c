// The field picker.
#include "dictionary/pickfld.h"

#include <vector>

#include "dictionary/fields.h"
#include "dictionary/linkuse.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/vectorlist.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

// Lets the user pick a field from a list and, if allowed, follow links into lookup files to pick
// one there. Picker keeps the file shown, the link path leading to it and its fields together, and
// Open replaces all three at once. Run loops over keys until a field is chosen or Esc is pressed;
// F2 opens the menu that moves along the path. The result carries the path, which is empty for a
// field of the base file.
constexpr int kLookupMenu = 25;        // "Lookup"
constexpr int kLookupReturnMenu = 58;  // "Lookup", "Return to base file"

// Whether the file has any link definition (10)(5)(link ID).
bool HasLinks(Handle file) {
  const std::string table = Comp(kp::kLinks) + Comp(kp::kObjects);
  std::string v;
  uint8_t kind = kKindValue;
  // The table must exist as a group before it can be opened; asking for the next key from an empty
  // one then finds the first link, if any.
  if (!hbGet(file, table, 255, v, &kind) || kind != kKindGroup) return false;
  GroupHandle g;
  fpOpenGroup(file, table, g.id());
  std::string key;
  return hbNextKey(g, 255, key);
}

// The path without its last component.
std::string DropLast(std::string_view path) {
  // Walks the components by their length bytes and remembers where the last began. For lengths 1
  // and 2, starts are 0 and 2, so two bytes remain; a single component leaves an empty path, the
  // base file.
  size_t pos = 0, last = 0;
  while (pos < path.size()) {
    last = pos;
    pos += 1 + static_cast<uint8_t>(path[pos]);
  }
  return std::string(path.substr(0, last));
}

class Picker {
 public:
  Picker(Handle base, std::string_view prompt, bool lookups, const ListWindow& window)
      : prompt_(prompt), lookups_(lookups), window_(window), base_(base), file_(base) {}
  ~Picker() { CloseFile(); }

  bool Run(std::string_view startPath, PickedField& picked) {
    // A start path that cannot be opened ends the pick at once. As with Esc, picked is left
    // untouched.
    if (!Open(std::string(startPath))) return false;
    int mode = kListStart;
    for (;;) {
      if (!messageShown_) ShowMessage(prompt_);
      messageShown_ = false;
      if (lookups_) ShowPath();
      KeyCode k = NavigateList(mode, window_, rows_, callback_);
      mode = kListNavigate;
      if (k == key::Esc) return false;
      if (k == key::Enter || k == key::F10) {
        // The chosen row is found by its key. If no field matches, as in an empty list, there is
        // only a chime and the loop goes on.
        for (const FieldInfo& f : fields_)
          if (f.id == rows_.key) {
            picked = {f.id, f.type, path_};
            return true;
          }
        Chime();
        continue;
      }
      if (k != key::F2 || !lookups_) {
        Chime();
        continue;
      }
      int choice = Menu(path_.empty() ? kLookupMenu : kLookupReturnMenu);
      // Choice 2 goes up one link, so from a path of two links the first lookup file is shown. If
      // either move fails, the current list stays.
      if (choice == 1) Lookup();
      else if (choice == 2) Open(DropLast(path_));
      mode = kListStart;
    }
  }

 private:
  void CloseFile() {
    // Lookup files stay open with the base file: nothing to close.
    file_ = base_;
  }

  // Shows the fields of the file at path; false when it cannot be opened.
  bool Open(const std::string& path) {
    // The file is resolved into locals first, so a failure leaves the list, path and display as
    // they were.
    Handle file = base_;
    std::string display;
    if (!path.empty()) {
      DictionaryLinks* links = DictionaryLinksInUse();
      if (!links || !links->OpenPath(base_, path, file, display)) return false;
    }
    CloseFile();
    file_ = file;
    path_ = path;
    display_ = display;
    fields_.clear();
    for (const FieldInfo& f : ListFields(file_))
      if (f.Complete()) fields_.push_back(f);
    // The old row keys belong to the previous file and must not be matched against the new fields.
    rows_ = ListRows{};
    return true;
  }

  void Lookup() {
    std::string linkId;
    DictionaryLinks* links = DictionaryLinksInUse();
    if (!HasLinks(file_) || !links) {
      ShowMessage("To use lookup fields, first Link files.");
      Chime();
      // Keeps Run from covering this message with the prompt on its next pass.
      messageShown_ = true;
      return;
    }
    if (!links->ChooseLink(file_, linkId)) return;
    Open(path_ + linkId);
  }

  void ShowPath() {
    int row = window_.top - 1;
    if (row < 0) return;
    std::string text = display_;
    // Cut or padded to the window's width, so a shorter path wipes out a longer one. A window
    // starting at row 0 has no line for it.
    text.resize(window_.right - window_.left + 1, ' ');
    scr::WriteText(scr::kAttrWork, row, window_.left, text);
  }

  std::string prompt_;
  bool lookups_;
  bool messageShown_ = false;  // a refusal stays until the next key
  ListWindow window_;
  ListRows rows_;
  Handle base_;  // the file whose fields are listed first
  Handle file_;
  std::string path_, display_;
  // callback_ reads this vector through the captured this pointer, so Open can refill it in place,
  // but a copied Picker would still list the original's fields.
  std::vector<FieldInfo> fields_;
  // The fields in key order, keyed by field key.
  ListCallback callback_ = VectorList(ListItems{
      .count = [this] { return fields_.size(); },
      .text = [this](size_t i) { return fields_[i].name; },
      .key = [this](size_t i) { return fields_[i].id; },
  });
};

}  // namespace

ListWindow DefaultPickWindow() {
  ListWindow w;
  // Starting at row 4 leaves row 3 free for the path line.
  w.top = 4;
  w.bottom = 22;
  w.left = 0;
  w.right = 39;
  w.currentRow = w.top;
  return w;
}

bool PickField(std::string_view prompt, std::string_view startPath, bool allowLookups,
               PickedField& picked, ListWindow window) {
  Picker p(kDbHandle, prompt, allowLookups, window);
  return p.Run(startPath, picked);
}

bool PickFieldOf(Handle base, std::string_view prompt, bool allowLookups, PickedField& picked,
                 ListWindow window) {
  Picker p(base, prompt, allowLookups, window);
  return p.Run("", picked);
}
