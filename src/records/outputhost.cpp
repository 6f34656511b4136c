// Output from the record screens.
#include "records/outputhost.h"

#include <algorithm>
#include <string>
#include <vector>

#include "output/outputscreen.h"
#include "records/browse.h"
#include "records/navform.h"
#include "records/restorepoint.h"
#include "records/sortpage.h"
#include "records/wwrap.h"
#include "storage/keypath.h"

namespace {

// Lets the output engine work directly on the state of the record screens: it reads and moves
// rs.current, and drawing a layout replaces rs.layoutId. RunOutput builds one for a single run,
// saves the layout ID beforehand and puts it back afterwards, but leaves the current record where
// the engine moved it. The class holds only a reference, so the screens must outlive it.
class RecordsOutputHost : public OutputScreenHost {
 public:
  explicit RecordsOutputHost(RecordScreens& rs) : rs_(rs) {}
  std::string CurrentRecord() override {
    return rs_.current == kNoRecord ? std::string() : rs_.current;
  }
  void SetCurrentRecord(std::string_view recordId) override {
    // CurrentRecord reports "no record" as an empty string, so an empty ID coming back leaves the
    // current record alone.
    if (!recordId.empty()) rs_.current = std::string(recordId);
  }
  std::string WrappedLine(Handle db, std::string_view recordsGroup, std::string_view recordId,
                          const LayoutItem& item, int lineIndex) override {
    std::string group = recordsGroup.empty() ? kp::Top(kp::kRecords) : std::string(recordsGroup);
    std::string path = group + std::string(recordId) + item.FieldId();
    std::vector<std::string> lines;
    if (hbIsGroup(db, path)) {
      // Lines are keyed from 1 without gaps; the first missing or non-value entry ends the text.
      for (int j = 1;; ++j) {
        std::string text;
        uint8_t kind = 0;
        if (!hbGet(db, path + kp::LineKey(j), 255, text, &kind) || kind != kKindValue) break;
        lines.push_back(text);
      }
    } else {
      std::string text;
      uint8_t kind = 0;
      if (hbGet(db, path, 255, text, &kind) && kind == kKindValue) lines.push_back(text);
    }
    if (item.width < 1) return {};
    // The whole text is wrapped again on each call, to at most 240 columns: an item 300 wide wraps
    // at 240. lineIndex counts wrapped lines from 1, not stored ones, and one out of range gives
    // an empty string.
    lines = ReflowLines(lines, std::min(item.width, 240));
    return lineIndex >= 1 && lineIndex <= static_cast<int>(lines.size()) ? lines[lineIndex - 1]
                                                                           : std::string();
  }
  bool LinkedValue(std::string_view recordId, const LayoutItem& item, std::string& text,
                   int& fieldType) override {
    // The lookup works on the current record, which the engine keeps on
    // the record printed.
    if (!rs_.values) return false;
    return rs_.values->LinkedValue(rs_, item.link, item.FieldId(), text, fieldType);
  }
  void OutputLayoutRestorePoint() override {
    if (rs_.db == kDbHandle) Restores().LayoutRestorePoint(RestorePoints::LayoutChoice::kOutput);
  }
  void DrawLayout(std::string_view layoutId) override {
    rs_.layoutId = std::string(layoutId);
    // The layout must be opened before the redraw, which draws through the current layout.
    OpenCurrentLayout(rs_);
    RedrawRecord(rs_, 2, 22);
  }

 private:
  RecordScreens& rs_;
};

}  // namespace

void RunOutput(RecordScreens& rs) {
  // A copy is needed because DrawLayout overwrites rs.layoutId during the run.
  const std::string layout = rs.layoutId;
  RecordsOutputHost host(rs);
  ReportSet set{rs.db, rs.recordSet, rs.recordsGroup, rs.sorted};
  RunOutputScreen(set, layout, host);
  rs.layoutId = layout;
  // The record screens go on from the record printed last.
  ResetSortedPaging(rs);
  PrepareDisplay(rs);
}
