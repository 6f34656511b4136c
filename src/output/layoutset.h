// The layouts of a database: their order, the current and the output layout,
// creating and deleting layouts.
//
// Layouts are the groups (4)(5)(layout ID), in ID order (creation order),
// which is the order PgUp and PgDn page through. (2)(1) names the current
// layout of the record screens, (2)(2) the output layout; both hold the ID
// component. IDs are copies, valid as long as the caller keeps them.
#pragma once
#include <string>
#include <string_view>

#include "output/forms.h"
#include "storage/hbam.h"

// The first and the last layout in ID order; false when there is none.
bool FirstLayout(Handle db, std::string& id);
bool LastLayout(Handle db, std::string& id);
// The neighbouring layout in ID order ("This is the first layout." / "This
// is the last layout." are the callers' to show); false when there is none.
// id need not name an existing layout.
bool PreviousLayout(Handle db, std::string_view id, std::string& prev);
bool NextLayout(Handle db, std::string_view id, std::string& next);
int CountLayouts(Handle db);

// The current layout: (2)(1) when it names an existing layout; otherwise the
// first layout becomes current and is written back. A file without any
// layout gets a new empty one first, so the result always names a layout.
std::string CurrentLayoutId(Handle db);
void SetCurrentLayoutId(Handle db, std::string_view id);
// The output layout (2)(2) the same way, falling back to the current layout
// (written back).
std::string OutputLayoutId(Handle db);
void SetOutputLayoutId(Handle db, std::string_view id);

// The choices of the Create menu, in its order.
enum class NewLayoutKind { Copy = 1, Standard = 2, Empty = 3 };
// Creates a layout from `from` (the layout being edited): a new ID from the
// counter (4)(0), the settings groups (2) and (3) copied, for Copy the items
// and partitions copied as well, else an empty items group; shows "Layout
// created."; for Standard places every field of the dictionary in ID order,
// its name as a label at column 1 and the field at column 21, from line 2
// down. Returns the new layout, which the caller edits and redraws; (2)(1)
// is not changed.
LayoutRef CreateLayout(const LayoutRef& from, NewLayoutKind kind);
// Makes an empty layout (an empty items group) without any message.
LayoutRef MakeEmptyLayout(Handle db);
// Deletes the layout after "To delete this layout, press ◄──┘.  To cancel,
// press Esc." is confirmed; the only layout is refused with "This is the
// only layout.  It cannot be deleted.". On deletion `lay` becomes the next
// layout in ID order, or the previous one when it was the last, and
// "Layout deleted." is shown. False when nothing was deleted.
bool DeleteLayout(LayoutRef& lay);
// The deletion itself, without asking: false for the only layout.
bool RemoveLayout(LayoutRef& lay);
