// Partition mode: the labels, Create partition and Delete partition.
#include "output/laypart.h"

#include <algorithm>

#include "dictionary/fields.h"
#include "dictionary/pickfld.h"
#include "platform/catchpoint.h"
#include "platform/cp437.h"
#include "shell/help.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/screen.h"

namespace {

// Runs partition mode as a second key loop on the editor's own state. On entry it narrows the item
// area and switches on the labels in the view, so that every redraw shows the partitions, and on
// leaving it restores the view. Keys move the cursor or open the menu for creating and deleting a
// partition; layout text cannot be typed here. As in the main loop, each key runs inside a catch
// point and is followed by a commit.
constexpr int kPartitionMenu = 28;
constexpr int kKindMenu = 29;
constexpr int kHeightMenu = 49;
constexpr int kHelpPartitions = 37, kHelpSubSummary = 38;
constexpr int kPartitionRightEdge = 58;
// Longest link reference of a partition entry (its value is at most 12
// bytes: 9 and the link reference).
constexpr size_t kMaxPartitionLink = 3;

// Screen rows of grid lines top..bottom highlighted over the item columns.
void HighlightLines(const LayoutEditor& ed, int a, int b) {
  int top = std::min(a, b), bottom = std::max(a, b);
  int rowTop = std::max(kLayoutFirstRow + (top - ed.view.top), kLayoutFirstRow);
  int rowBottom = std::min(kLayoutFirstRow + (bottom - ed.view.top), kLayoutLastRow);
  if (rowTop > rowBottom) scr::HighlightRect(0, 0, -1, -1);
  else scr::HighlightRect(rowTop, 0, rowBottom, kPartitionRightEdge);
}

bool PickSortField(LayoutEditor& ed, PickedField& f) {
  SetHelpTopic(kHelpSubSummary);
  std::string prompt = T("Sub-summary for which sort field?  Position the cursor, then press ◄──┘.");
  // Ends when a field that is not a summary is picked or when the picker is cancelled. f is
  // meaningful to the caller only on true.
  for (;;) {
    bool picked = PickFieldOf(ed.db, prompt, true, f);
    RedrawWindow(ed);
    if (!picked) return false;
    if (f.type != Code(FieldType::Summary) && f.type != Code(FieldType::CalcSummary)) return true;
    Chime();
    // The refusal stays on the message line while the list goes on.
    prompt = "A summary field cannot be the sort field.  Select another, or press Esc.";
  }
}

void CreatePartition(LayoutEditor& ed) {
  ShowMessage(T("Indicate the lines in the new partition, then press ◄──┘."));
  ed.messageShown = true;
  // The anchor stays while the cursor keys move the other end, so confirming at once gives a
  // partition of one line.
  const int anchor = ed.line;
  for (;;) {
    ShowCursor(ed);
    HighlightLines(ed, anchor, ed.line);
    KeyCode k = ReadKey();
    if (k == key::Esc) {
      RedrawWindow(ed);
      ShowMessage("");
      return;
    }
    if (IsConfirmKey(k)) break;
    if (!MoveCursorKey(ed, k)) Chime();
  }
  Partition p;
  p.first = std::min(anchor, ed.line);
  p.last = std::max(anchor, ed.line);
  int kind = Menu(kKindMenu);
  RedrawWindow(ed);
  if (kind < 1 || kind > 5) return;
  // The menu counts from 1 and PartitionKind from 0, so the menu's order must stay that of the
  // enumeration.
  p.kind = static_cast<PartitionKind>(kind - 1);
  if (p.kind == PartitionKind::SubSummary) {
    if (!HasFields(ed.db)) {
      Refuse(ed, "There are no fields defined.  To create fields, press Esc then select Define.");
      return;
    }
    PickedField f;
    if (!PickSortField(ed, f)) {
      ShowMessage("");
      return;
    }
    // Both parts must fit into the partition's entry, so a longer field ID or link path is refused
    // before anything is copied.
    if (f.fieldId.size() > static_cast<size_t>(kMaxPartitionSortField) ||
        f.linkPath.size() > kMaxPartitionLink) {
      Chime();
      return;
    }
    p.sortField = f.fieldId;
    p.link = f.linkPath;
  }
  int height = Menu(kHeightMenu);
  if (height < 1 || height > 2) {
    RedrawWindow(ed);
    return;
  }
  p.variable = height == 2;
  // The first write to the layout: every return above leaves the stored partitions unchanged.
  AddPartition(ed.Lay(), p);
  RedrawWindow(ed);
  ShowMessage("");
}

void DeletePartition(LayoutEditor& ed) {
  std::optional<Partition> p = PartitionAt(ed.Lay(), ed.line);
  if (!p) {
    Refuse(ed, "Position the cursor within a partition before selecting Delete partition.");
    return;
  }
  HighlightLines(ed, p->first, p->last);
  bool yes =
      AskContinue(T("To delete the partition for the marked area, press ◄──┘.  To cancel, press Esc."));
  // The partition is identified by its first line, not by the cursor's line, which may be anywhere
  // inside it.
  if (yes) RemovePartition(ed.Lay(), p->first);
  RedrawWindow(ed);
  ShowMessage("");
  ed.messageShown = true;
}

void PartitionModeKey(LayoutEditor& ed, KeyCode k) {
  if (k == key::F2) {
    int item = Menu(kPartitionMenu);
    if (item == 1) CreatePartition(ed);
    if (item == 2) DeletePartition(ed);
    // Creating a Sub-summary switches to its own help topic, so the mode's topic is set again
    // after the menu.
    SetHelpTopic(kHelpPartitions);
    return;
  }
  if (!MoveCursorKey(ed, k)) Chime();
}

void ShowMode(LayoutEditor& ed) {
  DrawEditorFrame(ed);
  RedrawWindow(ed);
}

}  // namespace

void RunPartitionMode(LayoutEditor& ed) {
  SetHelpTopic(kHelpPartitions);
  // Set before ShowMode, because the frame's title and the drawing both read these view settings.
  ed.view.showPartitions = true;
  ed.view.rightEdge = kPartitionRightEdge;
  Handle db = ed.db;
  // The handle is captured by value, so the stored callback holds no reference to ed.
  ed.view.sortFieldName = [db](const Partition& p) { return FieldName(db, p.link, p.sortField); };
  MakeDefaultPartitions(ed.Lay());
  // Keeps the default partitions out of the first key's work, so an abort there does not take them
  // back.
  hbCommit();
  // The narrower window may leave the cursor right of it.
  while (ed.column > ed.LastColumn()) ed.view.left += 20;
  ShowMode(ed);
  DrawMenuLine(kPartitionMenu);
  for (;;) {
    ShowCursor(ed);
    KeyCode k = ReadKey();
    // F10 leaves the mode only here; while an area is being marked, CreatePartition reads the keys
    // itself and takes F10 as confirmation.
    if (k == key::Esc || k == key::F10) break;
    ed.messageShown = false;
    if (!WithCatchPoint([&] { PartitionModeKey(ed, k); })) {
      ShowMode(ed);
      ShowMessage("Operation cancelled.");
      ed.messageShown = true;
    }
    hbCommit();
    if (!ed.messageShown) DrawMenuLine(kPartitionMenu);
  }
  ed.view.showPartitions = false;
  ed.view.rightEdge = 79;
  ed.view.sortFieldName = nullptr;
  // The origin is found afresh for the full width: a cursor at column 90 lies beyond 80, so the
  // left edge goes from 1 to 21.
  ed.view.left = 1;
  while (ed.column > ed.LastColumn()) ed.view.left += 20;
  ShowMode(ed);
  ShowMessage("");
}
