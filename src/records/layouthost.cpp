// The record screens' side of the layout editor.
#include "records/layouthost.h"

#include "storage/fpids.h"
#include "storage/keypath.h"

// Gives the layout editor the cursor stored at construction, and removes from the stored find
// requests the criteria of fields outside the set it passes.
void RecordScreensLayoutHost::CursorPosition(int& line, int& column) {
  line = line_;
  column = column_;
}

void RecordScreensLayoutHost::DropFindCriteria(Handle db, const std::set<std::string>& keep) {
  if (!hbIsGroup(db, kp::RequestTable())) return;
  for (const std::string& request : GroupMemberKeys(db, kp::RequestTable())) {
    std::string page = kp::RequestTable() + request;
    if (!hbIsGroup(db, page)) continue;
    // With an empty keep set every criterion of the page goes.
    for (const std::string& field : GroupMemberKeys(db, page))
      if (!keep.count(field)) hbDelete(db, page + field);
  }
}
