// The report engine: partition table, band sequence, pages and lines.
//
// Partition table: slots -3 Header, -2 Footer, -1 Body, 0 Grand summary,
// 1..100 Sub-summary of sort level n, each with a leading range (printed
// before the records of a group) and a trailing range (after them); an
// empty range is 1..0. Bands print in this order: Header at each page
// start; leading Grand summary; leading Sub-summaries 1..N; the Body per
// record (or per row of labels); at a break of level b <= N the trailing
// Sub-summaries N..b of the group just ended, then the leading ones b..N of
// the next; at the end the trailing Sub-summaries N..1 and the trailing
// Grand summary. Leading bands show the first record of the new group,
// trailing bands the last one of the group ended.
//
// A printed line is the text with its attribute per column: bit 3 switches
// bold, low three bits 1 underline, by the model's codes or, when it has
// none, by printing the line again over itself after a carriage return.
// Every line ends with CR LF.
#include "output/report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "dictionary/cursor.h"
#include "dictionary/fields.h"
#include "dictionary/format.h"
#include "dictionary/formeval.h"
#include "dictionary/sortorder.h"
#include "dictionary/summary.h"
#include "output/pdfpages.h"
#include "output/printers.h"
#include "output/printopts.h"
#include "output/reportrec.h"
#include "output/reporttally.h"
#include "output/stamptext.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/video.h"
#include "shell/editing.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/keypath.h"
#include "values/num.h"

const char* const kPrintUnsuccessful =
    "Printing to this Destination was unsuccessful.  Press Esc to cancel.";
const char* const kPrintPathNotFound =
    "This path could not be found.  First change the Destination, then try again.";

using namespace scr;

namespace {

constexpr const char* kNowPrinting = "Now Printing.  To cancel printing, press Esc.";
constexpr const char* kPaused = "Printing paused.  To resume, press any key.  To cancel, press Esc.";
constexpr int kMaxLine = 254;
constexpr int kMaxLevels = 100;
constexpr int kSlotBase = 3;  // slot s is slots[s + 3]
constexpr int kHeader = -3, kFooter = -2, kBody = -1, kGrand = 0;
constexpr int kCursorSlot = 1;  // slot 0 pages the record screens, 2 is scratch
// Records read ahead of the one printed, and the most bytes of their values
// held, when their values are read in batches.
constexpr size_t kReadAhead = 65536;
constexpr size_t kBatchBytes = 4u << 20;

struct Range {
  int first = 1, last = 0;
  bool variable = false;
  bool Empty() const { return last < first; }
  int Height() const { return Empty() ? 0 : last - first + 1; }
};
struct Slot {
  Range leading, trailing;
};

enum class Role { Header, Footer, Body, Summary };

// Where a line's partition places summaries.
struct LineScope {
  bool inSubSummary = false;
  int sortLevel = 0;
};

void ReplaceFirst(std::string& s, std::string_view what, const std::string& by) {
  size_t at = s.find(what);
  if (at != std::string::npos) s.replace(at, what.size(), by);
}

// One output line: characters and their attributes.
struct OutLine {
  std::string text, attrs;
  void PadTo(size_t n) {
    n = std::min<size_t>(n, kMaxLine);
    if (text.size() > n) {
      text.resize(n);
      attrs.resize(n);
    }
    while (text.size() < n) {
      text += ' ';
      attrs += '\0';
    }
  }
  void Append(std::string_view s, uint8_t attr) {
    size_t room = kMaxLine > text.size() ? kMaxLine - text.size() : 0;
    s = s.substr(0, room);
    text += s;
    attrs.append(s.size(), static_cast<char>(attr));
  }
};

// The sort groups a Sub-summary band summarizes: the group, at a level, of
// the record the band shows. The scratch slot is placed on that record by
// its sort keys and walks the group; the engine's own slot stays where it is.
class BandGroups : public SummaryGroups {
 public:
  explicit BandGroups(bool sorted) : sorted_(sorted) {}
  std::string record;  // the record of the band being printed

  bool GroupOf(Handle db, int level, std::string& groupText, RecordWalk& walk) override {
    if (!sorted_ || record.empty()) return false;
    if (!CursorSeek(db, kCursorScratchSlot, RecordSortKeys(db, record), record)) return false;
    std::string first;
    if (!CursorGroupStart(kCursorScratchSlot, kCursorScratchSlot, level, groupText, first)) return false;
    auto pending = std::make_shared<std::string>(first);
    walk = [pending, level](std::string& id) {
      if (!pending->empty()) {
        id = *pending;
        pending->clear();
        return true;
      }
      int brk = 0;
      if (CursorNext(kCursorScratchSlot, level, brk, id)) return true;
      CursorClose(kCursorScratchSlot);
      return false;
    };
    return true;
  }
  // Summaries over a lookup file's records are not printed.
  bool LinkedRecords(std::string_view, Handle&, RecordWalk&) override { return false; }

 private:
  bool sorted_;
};

class Engine {
 public:
  Engine(PrintAction action, const LayoutRef& lay, const ReportSet& set, ReportHost& host)
      : action_(action), lay_(lay), set_(set), host_(host), groups_(set.sorted) {}

  PrintOutcome Run();

 private:
  // Setup.
  bool OpenDestination();
  void BuildPartitions();
  void LoadItems();
  // Records.
  bool FirstRecord();
  bool FetchNext();
  void Advance();
  // Bands and pages.
  void Band(int slot, bool leading, const std::string& rec);
  void PrintRange(const Range& r, Role role, const std::vector<std::string>& recs, bool lastRow);
  bool RenderLine(int lineNo, int fromCol, const std::string& rec, Role role, int labelIndex,
                  OutLine& part, int& breakCol);
  bool FieldText(const LayoutItem& item, const std::string& rec, std::string& value);
  // Values and summaries read once per record.
  void PrepareValues();
  const RecordValues& ValuesOf(const std::string& rec);
  void TallyRecord(const std::string& rec);
  bool TrailingSummary(const LayoutItem& item, const std::string& rec, std::string& raw);
  void NewPage();
  void EndPage(bool finished);
  void Emit(const OutLine& l);
  void EmitBlank() { Emit(OutLine{}); }
  void WriteBytes(std::string_view s);
  void Flush();
  void Pause();
  void StatusRecord(uint32_t n);
  void RunPrint();
  void RunAlign();
  void RunNumberColumns();
  const Range& SlotRange(int slot, bool leading) {
    Slot& s = slots_[slot + kSlotBase];
    return leading ? s.leading : s.trailing;
  }

  PrintAction action_;
  LayoutRef lay_;
  ReportSet set_;
  ReportHost& host_;
  PrintOptions opt_;
  PrinterControl pc_;
  PrinterStart start_;
  std::string boldOn_, boldOff_;
  bool screen_ = false;
  PlatformFile file_;
  std::unique_ptr<PdfPages> pdf_;  // a destination NAME.pdf
  std::string out_;

  int P_ = 66, U_ = 60, line_ = 1, page_ = 1;
  Slot slots_[kMaxLevels + kSlotBase + 1];
  int levels_ = 0;  // N: highest sort level a Sub-summary uses
  bool footerHasItems_ = false;
  int labels_ = 1, labelWidth_ = 0;
  bool divideBody_ = false;
  std::map<int, std::vector<LayoutItem>> items_;
  std::vector<std::pair<Range, LineScope>> scopes_;

  bool cancelled_ = false, align_ = false, askPage_ = false, pageAsked_ = false;
  bool finished_ = false;
  int bandsOnPage_ = 0;
  int screenRow_ = 2;
  uint32_t count_ = 1;

  // Records: cur_ the current one, prev_ the last one of the row printed,
  // next_ the look-ahead with the break level between cur_ and it.
  std::string cur_, prev_, next_;
  int nextBreak_ = 0;
  bool haveNext_ = false;
  // Records after next_ in the run's order, with their break levels, and
  // their values read in one pass (none when a pass would not pay).
  std::unique_ptr<ValueBatch> batch_;
  std::unique_ptr<RecordsAhead> ahead_;
  RecordWalk walk_;
  std::string headerRec_, footerRec_;
  BandGroups groups_;

  // The values of the last records shown (a row of labels and the band
  // records), read once each.
  std::vector<std::unique_ptr<RecordValues>> values_;
  size_t nextValues_ = 0;
  std::vector<std::string> shownFields_;  // plain field items, then the summarized fields
  // Summary fields of this file the layout shows: definition and tally slot.
  struct SummaryDef {
    int kind = 0;
    size_t tally = 0;
  };
  std::map<std::string, SummaryDef> summaries_;
  size_t firstTallied_ = 0;  // position of the first summarized field in shownFields_
  GroupTallies tallies_;
  // The trailing Sub-summary band being printed (its level, 0 for none) and
  // its group text once looked up.
  int trailingLevel_ = 0;
  bool bandGroupLooked_ = false;
  std::string bandGroup_;
};

// --- Setup ---------------------------------------------------------------

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Engine::OpenDestination() {
  std::string name = Trim(opt_.destination);
  std::string low = Lower(name);
  if (low == "con" || low == "con:") {
    screen_ = true;
    return true;
  }
  if (low == "prn" || low == "prn:") name = "LPT1:";
  if (DeviceName(name).empty()) {
    if (!IsValidFileName(name)) {
      ShowMessage(kPrintPathNotFound);
      return false;
    }
    if (FileExists(name)) {
      PlatformFile probe;
      if (FileOpen(probe, name, false)) {
        FileClose(probe);
        if (!AskContinue(T("The file already exists. To replace it, press ◄──┘. To cancel, press Esc."))) {
          ShowMessage("");
          return false;
        }
      }
    }
  }
  if (DeviceName(name).empty() && name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".pdf") {
    pdf_ = std::make_unique<PdfPages>();
    if (pdf_->Open(HostPath(name), P_, opt_.charSpacing, opt_.lineSpacing)) return true;
    pdf_.reset();
    ShowMessage(kPrintUnsuccessful);
    return false;
  }
  if (!FileCreate(file_, name)) {
    // Only a path that leads nowhere was not found. A name that is there but
    // is no file to print into (a directory, a pipe, a socket) is refused
    // as a destination that cannot be written; a pipe is never opened, so
    // one without a reader cannot hold the program.
    bool notFound = file_.status == kStatusInvalidName && DeviceName(name).empty() && !FileExists(name);
    ShowMessage(notFound ? kPrintPathNotFound : kPrintUnsuccessful);
    return false;
  }
  return true;
}

void Engine::LoadItems() {
  ForEachItem(lay_, [&](const LayoutItem& it) {
    items_[it.line].push_back(it);
    return true;
  });
  for (auto& [line, v] : items_)
    std::sort(v.begin(), v.end(),
              [](const LayoutItem& a, const LayoutItem& b) { return a.column < b.column; });
}

void Engine::BuildPartitions() {
  std::vector<Partition> parts = ListPartitions(lay_);
  // Overlapping partitions (a damaged layout) are read in order of first
  // line; a partition starting inside the one before it is passed over.
  int lastLine = 0;
  bool bodySeen = false, anyBody = false, firstSummaryIsSub = false, summarySeen = false;
  for (const Partition& p : parts) {
    if (p.first <= lastLine) continue;
    lastLine = p.last;
    Range r{p.first, p.last, p.variable};
    int slot = 0;
    LineScope scope;
    switch (p.kind) {
      case PartitionKind::Header: slots_[kHeader + kSlotBase] = {r, r}; break;
      case PartitionKind::Footer: slots_[kFooter + kSlotBase] = {r, r}; break;
      case PartitionKind::Body:
        slots_[kBody + kSlotBase] = {r, r};
        bodySeen = anyBody = true;
        break;
      case PartitionKind::GrandSummary:
      case PartitionKind::SubSummary: {
        if (p.kind == PartitionKind::SubSummary) {
          scope.inSubSummary = true;
          if (!set_.sorted) {
            scopes_.push_back({r, scope});
            break;
          }
          slot = std::min(SortLevelOf(set_.db, p.sortField, p.link), kMaxLevels);
          scope.sortLevel = slot;
        }
        if (!summarySeen) firstSummaryIsSub = p.kind == PartitionKind::SubSummary;
        summarySeen = true;
        levels_ = std::max(levels_, slot);
        Slot& s = slots_[slot + kSlotBase];
        if (!bodySeen && s.leading.Empty()) s.leading = r;
        else s.trailing = r;
        break;
      }
    }
    scopes_.push_back({r, scope});
  }
  if (!parts.empty() && !anyBody && firstSummaryIsSub) {
    for (int s = 0; s <= levels_; ++s) {
      Slot& sl = slots_[s + kSlotBase];
      if (!sl.leading.Empty()) {
        sl.trailing = sl.leading;
        sl.leading = Range{};
      }
    }
  }
  if (parts.empty()) {
    int L = LastItemLine(lay_);
    if (L > 0) {
      Range body{1, L, false}, header{L + 1, L + 6, false}, footer{L + 7, L + 12, false};
      slots_[kBody + kSlotBase] = {body, body};
      slots_[kHeader + kSlotBase] = {header, header};
      slots_[kFooter + kSlotBase] = {footer, footer};
    }
  }
  const Range& f = SlotRange(kFooter, true);
  for (auto it = items_.lower_bound(f.first); !f.Empty() && it != items_.end() && it->first <= f.last; ++it)
    if (!it->second.empty()) footerHasItems_ = true;
  int fh = f.Height(), hh = SlotRange(kHeader, true).Height(), bh = SlotRange(kBody, true).Height();
  U_ = P_ - fh;
  if (hh + fh + bh > P_ && action_ != PrintAction::NumberColumns) {
    ShowMessage("Note: combined partitions > Paper Length, forces Divide Body. Press any key.");
    ReadKey();
    ShowMessage(kNowPrinting);
    divideBody_ = true;
  }
}

// --- Records ---------------------------------------------------------------

bool Engine::FetchNext() {
  haveNext_ = false;
  if (!ahead_) {
    auto step = [this](std::string& id, int& brk) {
      brk = 1;
      return set_.sorted ? CursorNext(kCursorSlot, 0, brk, id) : walk_ && walk_(id);
    };
    ahead_ = std::make_unique<RecordsAhead>(step, batch_.get(), kReadAhead);
  }
  if (!ahead_->Next(next_, nextBreak_)) return false;
  haveNext_ = true;
  return true;
}

bool Engine::FirstRecord() {
  std::string resumeAt = action_ == PrintAction::Resume ? host_.CurrentRecord() : std::string();
  if (action_ == PrintAction::Resume && resumeAt.empty()) return false;
  if (set_.sorted) {
    std::string id;
    bool ok = resumeAt.empty()
                  ? CursorFirst(set_.db, kCursorSlot, id)
                  : CursorSeek(set_.db, kCursorSlot, RecordSortKeys(set_.db, resumeAt), resumeAt);
    if (!ok) return false;
    cur_ = resumeAt.empty() ? id : resumeAt;
  } else {
    walk_ = WalkRecordSet(set_.db, set_.recordSet.empty() ? kp::Top(kp::kRecords) : set_.recordSet);
    std::string id;
    for (;;) {
      if (!walk_(id)) return false;
      if (resumeAt.empty() || id == resumeAt) break;
    }
    cur_ = id;
  }
  PrepareValues();
  FetchNext();
  return true;
}

void Engine::Advance() {
  prev_ = cur_;
  cur_ = next_;
  FetchNext();
}

// --- Output ---------------------------------------------------------------

void Engine::Flush() {
  if (out_.empty() || screen_ || pdf_) {
    out_.clear();
    return;
  }
  std::string pending;
  pending.swap(out_);
  if (cancelled_ && !file_.IsOpen()) return;
  if (!FileWrite(file_, pending)) {
    ShowMessage(kPrintUnsuccessful);
    cancelled_ = true;
    FileClose(file_);
  }
}

void Engine::WriteBytes(std::string_view s) {
  out_ += s;
  if (out_.size() >= 255) Flush();
}

void Engine::Pause() {
  ShowMessage(kPaused);
  SetCursorPos(24, 70);
  KeyCode k = ReadKey();
  if (k == key::Esc) {
    cancelled_ = true;
    return;
  }
  ShowMessage(kNowPrinting);
}

void Engine::StatusRecord(uint32_t n) {
  WriteText(0x07, 0, 0, "Now printing record ");
  WriteText(0x06, 0, 20, std::to_string(n) + "          ");
}

void Engine::Emit(const OutLine& l) {
  if (cancelled_) return;
  if (KeyWaiting()) {
    Pause();
    if (cancelled_) return;
  }
  ++line_;
  if (screen_) {
    ClearRows(screenRow_, screenRow_, 0x07);
    for (size_t i = 0; i < l.text.size() && i < 80; ++i)
      WriteChar(static_cast<uint8_t>(l.attrs[i]) ? static_cast<uint8_t>(l.attrs[i]) : 0x07, screenRow_,
                static_cast<int>(i), static_cast<uint8_t>(l.text[i]));
    if (++screenRow_ > 22) {
      Pause();
      ClearRows(2, 22, 0x07);
      screenRow_ = 2;
    }
    return;
  }
  if (pdf_) {
    pdf_->Line(l.text, l.attrs);
    return;
  }
  std::string s;
  bool bold = false, under = false;
  bool anyBold = false, anyUnder = false;
  for (size_t i = 0; i < l.text.size(); ++i) {
    uint8_t a = static_cast<uint8_t>(l.attrs[i]);
    bool b = (a & 0x08) != 0, u = (a & 0x07) == 1;
    anyBold |= b;
    anyUnder |= u;
    if (b != bold) {
      s += b ? boldOn_ : boldOff_;
      bold = b;
    }
    if (u != under) {
      s += u ? pc_.strtund : pc_.stopund;
      under = u;
    }
    s += l.text[i];
  }
  if (bold) s += boldOff_;
  if (under) s += pc_.stopund;
  auto overstrike = [&](bool (*pick)(uint8_t), char with) {
    std::string o;
    size_t end = 0;
    for (size_t i = 0; i < l.text.size(); ++i) {
      bool on = pick(static_cast<uint8_t>(l.attrs[i]));
      o += on ? (with ? with : l.text[i]) : ' ';
      if (on && (with || l.text[i] != ' ')) end = i + 1;
    }
    o.resize(end);
    return o;
  };
  if (anyBold && boldOn_.empty())
    s += "\r" + overstrike([](uint8_t a) { return (a & 0x08) != 0; }, 0);
  if (anyUnder && pc_.strtund.empty())
    s += "\r" + overstrike([](uint8_t a) { return (a & 0x07) == 1; }, '_');
  s += "\r\n";
  WriteBytes(s);
}

// --- Bands ---------------------------------------------------------------

bool Engine::FieldText(const LayoutItem& item, const std::string& rec, std::string& value) {
  value.clear();
  if (align_) {
    value.assign(item.width, '.');
    return true;
  }
  int type = item.fieldType;
  std::string raw;
  if (type == static_cast<int>(FieldType::Summary)) {
    SummaryScope scope;
    scope.recordSet = set_.recordSet;
    scope.recordsGroup = set_.recordsGroup;
    scope.report = true;
    groups_.record = rec;
    scope.groups = &groups_;
    for (const auto& [r, sc] : scopes_)
      if (item.line >= r.first && item.line <= r.last) {
        scope.inSubSummary = sc.inSubSummary;
        scope.sortLevel = sc.sortLevel;
      }
    bool tallied = trailingLevel_ > 0 && !item.IsLinked() && scope.inSubSummary &&
                   scope.sortLevel == trailingLevel_ && TrailingSummary(item, rec, raw);
    if (!tallied && (!SummaryValue(set_.db, item.FieldId(), item.link, scope, raw) || raw == "?")) {
      cancelled_ = true;
      return false;
    }
  } else if (item.IsLinked()) {
    if (!host_.LinkedValue(rec, item, raw, type)) raw.clear();
  } else if (item.lineIndex > 1) {
    raw = host_.WrappedLine(set_.db, set_.recordsGroup, rec, item, item.lineIndex);
  } else {
    if (!ValuesOf(rec).Get(item.FieldId(), raw)) raw.clear();
    if (item.height > 1) {
      // The first line of a multi-line item: the value up to its first wrap.
      std::string first = host_.WrappedLine(set_.db, set_.recordsGroup, rec, item, 1);
      if (!first.empty()) raw = first;
    }
  }
  value = FormatValue(kMaxValueLength, raw, item.width, item.format, item.sizing, type);
  if (!value.empty() && value.back() == 0x11) value.pop_back();
  if ((item.sizing & kSizingMask) == kWidthVariable)
    while (!value.empty() && value.back() == ' ') value.pop_back();
  return true;
}

void Engine::PrepareValues() {
  std::vector<std::string> tallied;
  for (const auto& [line, v] : items_)
    for (const LayoutItem& it : v) {
      if (it.IsText() || it.IsLinked()) continue;
      if (it.fieldType != static_cast<int>(FieldType::Summary)) {
        if (it.lineIndex <= 1) shownFields_.push_back(it.FieldId());
        continue;
      }
      int kind = 0;
      std::string target;
      if (summaries_.count(it.FieldId()) || !ReadSummaryDefinition(set_.db, it.FieldId(), kind, target))
        continue;
      auto at = std::find(tallied.begin(), tallied.end(), target);
      summaries_[it.FieldId()] = {kind, static_cast<size_t>(at - tallied.begin())};
      if (at == tallied.end()) tallied.push_back(target);
    }
  firstTallied_ = shownFields_.size();
  shownFields_.insert(shownFields_.end(), tallied.begin(), tallied.end());
  tallies_.Setup(set_.sorted ? levels_ : 0, tallied.size());
  // A row of labels and the records of the header and footer.
  size_t keep = static_cast<size_t>(std::max(labels_, 1)) + 2;
  for (size_t i = 0; i < keep; ++i)
    values_.push_back(std::make_unique<RecordValues>(set_.db, set_.recordsGroup, shownFields_));
  if (!shownFields_.empty())
    batch_ = std::make_unique<ValueBatch>(set_.db, set_.recordsGroup, shownFields_, kBatchBytes);
}

const RecordValues& Engine::ValuesOf(const std::string& rec) {
  if (values_.empty())
    values_.push_back(std::make_unique<RecordValues>(set_.db, set_.recordsGroup, shownFields_));
  for (const auto& v : values_)
    if (v->Loaded() && v->Record() == rec) return *v;
  RecordValues& v = *values_[nextValues_];
  nextValues_ = (nextValues_ + 1) % values_.size();
  if (!batch_ || !v.LoadFrom(*batch_, rec)) v.Load(rec);
  return v;
}

void Engine::TallyRecord(const std::string& rec) {
  if (levels_ == 0 || !set_.sorted || shownFields_.size() == firstTallied_) return;
  const RecordValues& v = ValuesOf(rec);
  std::string text;
  for (size_t i = firstTallied_; i < shownFields_.size(); ++i)
    if (v.GetAt(i, text)) tallies_.Add(i - firstTallied_, text);
}

// A summary item of the trailing band of a level whose group the Body has
// walked whole: the cached value of the group when there is one, else the
// tally, cached as a walk of the group would leave it. False when the group
// must be walked.
bool Engine::TrailingSummary(const LayoutItem& item, const std::string& rec, std::string& raw) {
  auto def = summaries_.find(item.FieldId());
  SummaryTally tally;
  if (def == summaries_.end() || !tallies_.Whole(trailingLevel_, def->second.tally, tally)) return false;
  raw.clear();
  if (!bandGroupLooked_) {
    bandGroupLooked_ = true;
    bandGroup_.clear();
    std::string first;
    if (!CursorSeek(set_.db, kCursorScratchSlot, RecordSortKeys(set_.db, rec), rec) ||
        !CursorGroupStart(kCursorScratchSlot, kCursorScratchSlot, trailingLevel_, bandGroup_, first))
      bandGroup_.clear();
    CursorClose(kCursorScratchSlot);
  }
  if (bandGroup_.empty()) return true;
  const std::string cache = kp::Top(kp::kSummaryCache);
  const std::string key = cache + bandGroup_ + item.FieldId();
  uint8_t k = kKindValue;
  if (hbGet(set_.db, key, 255, raw, &k) && k == kKindValue && raw != "?") return true;
  raw = SummaryText(def->second.kind, tally);
  if (!hbIsGroup(set_.db, cache)) hbPutEmpty(set_.db, Afresh(cache));
  if (!hbIsGroup(set_.db, cache + bandGroup_)) hbPutEmpty(set_.db, Afresh(cache + bandGroup_));
  hbPut(set_.db, key, raw);
  return true;
}

// Renders one layout line for one label from column fromCol on. False when
// the line closes up (every item an empty Height variable field). breakCol
// receives the column of a 0Ch marker that ended the line (0 for none).
bool Engine::RenderLine(int lineNo, int fromCol, const std::string& rec, Role role, int labelIndex,
                        OutLine& part, int& breakCol) {
  breakCol = 0;
  auto it = items_.find(lineNo);
  if (it == items_.end()) return true;
  int shift = 0, visited = 0;
  bool allEmptyHeightVariable = true;
  auto place = [&](const LayoutItem& item, std::string_view s) {
    int target = item.column - shift - 1;
    if (target > 0) part.PadTo(std::max<size_t>(part.text.size(), target));
    part.Append(s, item.attribute);
  };
  for (const LayoutItem& item : it->second) {
    if (item.column < fromCol) continue;
    ++visited;
    if (item.IsText()) {
      allEmptyHeightVariable = false;
      std::string t = item.body;
      if (!t.empty() && t[0] == 0x0C) {
        place(item, std::string_view(t).substr(1));
        breakCol = item.column;
        break;
      }
      if (!t.empty() && t[0] == 0x10) {
        t.erase(0, 1);
        shift = 0;
      }
      if (role == Role::Header || role == Role::Footer) {
        if (askPage_ && !pageAsked_ && t.find("##") != std::string::npos) {
          pageAsked_ = true;
          ShowMessage(T("Start numbering pages with what number?     Type a number, then press ◄──┘."));
          ClearRows(22, 22, 0x07);
          WriteText(0x07, 22, 0, "Page number: ");
          std::string n = std::to_string(page_);
          bool ok = EditDigits(4, n, 22, 13);
          ClearRows(22, 22, 0x07);
          if (!ok) {
            cancelled_ = true;
            return true;
          }
          ShowMessage(kNowPrinting);
          page_ = std::min(std::max(std::atoi(n.c_str()), 0), 9999);
        }
        ReplaceFirst(t, "##", std::to_string(page_));
        ReplaceFirst(t, "//", TodayText());
        ReplaceFirst(t, "::", NowText());
      }
      place(item, t);
      continue;
    }
    std::string value;
    if (!FieldText(item, rec, value)) return true;
    std::string trimmed = value;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (!(trimmed.empty() && (item.sizing & kSizingMask) == kHeightVariable))
      allEmptyHeightVariable = false;
    if (item.height > 1) shift = 0;
    place(item, value);
    if ((item.sizing & kSizingMask) == kWidthVariable)
      shift += item.width - static_cast<int>(value.size());
  }
  (void)labelIndex;
  return !(visited > 0 && allEmptyHeightVariable);
}

void Engine::PrintRange(const Range& r, Role role, const std::vector<std::string>& recs, bool lastRow) {
  const int n = static_cast<int>(recs.size());
  std::vector<int> nextLine(n, r.first), fromCol(n, 0);
  int emitted = 0;
  auto bodyCheck = [&](bool bandDone) {
    if (role == Role::Body && line_ > U_ && !(bandDone && lastRow && !haveNext_)) {
      EndPage(false);
      if (!cancelled_) NewPage();
    }
  };
  while (!cancelled_) {
    OutLine out;
    bool any = false;
    int active = 0;
    std::vector<int> breaks(n, 0);
    std::vector<bool> contributed(n, false);
    for (int j = 0; j < n && !cancelled_; ++j) {
      if (nextLine[j] > r.last) continue;
      ++active;
      if (role == Role::Body && !align_) {
        host_.SetCurrentRecord(recs[j]);
        StatusRecord(count_ + j);
      } else if (!align_ && !recs[j].empty()) {
        host_.SetCurrentRecord(recs[j]);
      }
      while (nextLine[j] <= r.last && !cancelled_) {
        OutLine part;
        int brk = 0;
        bool keep = RenderLine(nextLine[j], fromCol[j], recs[j], role, j, part, brk);
        if (!keep) {
          ++nextLine[j];
          fromCol[j] = 0;
          continue;
        }
        if (n > 1 || j > 0) out.PadTo(static_cast<size_t>(j) * labelWidth_);
        out.Append(part.text, 0);
        size_t from = out.attrs.size() - std::min(out.attrs.size(), part.text.size());
        for (size_t k = 0; k < part.attrs.size() && from + k < out.attrs.size(); ++k)
          out.attrs[from + k] = part.attrs[k];
        any = true;
        contributed[j] = true;
        breaks[j] = brk;
        if (!brk) {
          ++nextLine[j];
          fromCol[j] = 0;
        }
        break;
      }
    }
    if (cancelled_ || active == 0) break;
    if (!any) continue;
    Emit(out);
    ++emitted;
    int breakers = 0;
    for (int j = 0; j < n; ++j)
      if (breaks[j]) ++breakers;
    if (breakers > 0) {
      bool all = true;
      for (int j = 0; j < n; ++j)
        if (contributed[j] && !breaks[j]) all = false;
      if (all) {
        // Nothing right of the markers: the line is done.
        bool restEmpty = true;
        for (int j = 0; j < n; ++j)
          if (breaks[j]) {
            auto it = items_.find(nextLine[j]);
            if (it != items_.end() && !it->second.empty() && it->second.back().column > breaks[j])
              restEmpty = false;
          }
        bool done = true;
        for (int j = 0; j < n; ++j) {
          if (breaks[j] && restEmpty) {
            ++nextLine[j];
            fromCol[j] = 0;
          } else if (breaks[j]) {
            fromCol[j] = breaks[j] + 1;
          }
          if (nextLine[j] <= r.last) done = false;
        }
        // No page is begun after the last line of the report.
        if (restEmpty && done && (role != Role::Body || (lastRow && !haveNext_))) continue;
        EndPage(false);
        if (cancelled_) break;
        NewPage();
        continue;
      }
      for (int j = 0; j < n; ++j)
        if (breaks[j]) {
          ++nextLine[j];
          fromCol[j] = 0;
        }
    }
    bool done = true;
    for (int j = 0; j < n; ++j)
      if (nextLine[j] <= r.last) done = false;
    bodyCheck(done);
  }
  if (!r.variable && role != Role::Footer && !cancelled_) {
    while (emitted < r.Height() && !cancelled_) {
      EmitBlank();
      ++emitted;
      bodyCheck(emitted >= r.Height());
    }
  }
}

void Engine::NewPage() {
  line_ = 1;
  bandsOnPage_ = 0;
  const Range& h = SlotRange(kHeader, true);
  if (!h.Empty()) PrintRange(h, Role::Header, {headerRec_}, false);
}

void Engine::EndPage(bool finished) {
  if (cancelled_) return;
  if (footerHasItems_) {
    while (line_ <= U_ && !cancelled_) EmitBlank();
    PrintRange(SlotRange(kFooter, true), Role::Footer, {footerRec_}, false);
  }
  if (cancelled_) return;
  if (screen_) {
    if (!finished) {
      Pause();
      ClearRows(2, 22, 0x07);
      screenRow_ = 2;
    }
  } else {
    if (line_ != P_ + 1) {
      if (start_.formFeed && pdf_) pdf_->EndPage();
      else if (start_.formFeed) WriteBytes("\f");
      else
        while (line_ <= P_ && !cancelled_) EmitBlank();
    }
    if (opt_.pause && !finished && !cancelled_) {
      Flush();
      Pause();
    }
  }
  line_ = 1;
  ++page_;
}

void Engine::Band(int slot, bool leading, const std::string& rec) {
  const Range& r = SlotRange(slot, leading);
  if (r.Empty() || cancelled_) return;
  headerRec_ = rec;
  footerRec_ = rec;
  if (bandsOnPage_ > 0 && U_ - r.Height() + 1 < line_) {
    EndPage(false);
    if (cancelled_) return;
    NewPage();
  }
  ++bandsOnPage_;
  trailingLevel_ = !leading && slot >= 1 ? slot : 0;
  bandGroupLooked_ = false;
  PrintRange(r, Role::Summary, {rec}, false);
  trailingLevel_ = 0;
}

void Engine::RunPrint() {
  if (!FirstRecord()) return;
  ShowMessage(kNowPrinting);
  if (opt_.pause && !screen_) {
    Flush();
    Pause();
    if (cancelled_) return;
  }
  askPage_ = action_ == PrintAction::Resume;
  // A run resumed inside a group has not seen the group's first records.
  if (action_ == PrintAction::Resume) tallies_.Partial();
  headerRec_ = footerRec_ = cur_;
  NewPage();
  Band(kGrand, true, cur_);
  for (int l = 1; l <= levels_; ++l) Band(l, true, cur_);
  const Range& body = SlotRange(kBody, true);
  while (!cancelled_) {
    std::vector<std::string> row{cur_};
    while (static_cast<int>(row.size()) < labels_ && haveNext_ &&
           !(set_.sorted && nextBreak_ <= levels_)) {
      Advance();
      row.push_back(cur_);
    }
    for (const std::string& rec : row) TallyRecord(rec);
    if (!body.Empty()) {
      headerRec_ = cur_;
      footerRec_ = prev_.empty() ? row.front() : prev_;
      if (!(divideBody_) && bandsOnPage_ > 0 && U_ - body.Height() + 1 < line_) {
        EndPage(false);
        if (cancelled_) break;
        headerRec_ = row.front();
        NewPage();
      }
      ++bandsOnPage_;
      headerRec_ = row.front();
      footerRec_ = row.back();
      PrintRange(body, Role::Body, row, true);
    } else {
      host_.SetCurrentRecord(row.back());
    }
    count_ += static_cast<uint32_t>(row.size());
    if (cancelled_) break;
    if (!haveNext_) {
      prev_ = cur_;
      for (int l = levels_; l >= 1; --l) Band(l, false, prev_);
      Band(kGrand, false, prev_);
      break;
    }
    int brk = nextBreak_;
    Advance();
    if (!set_.sorted || brk > levels_) continue;
    for (int l = levels_; l >= brk; --l) Band(l, false, prev_);
    tallies_.Start(brk);
    for (int l = brk; l <= levels_; ++l) Band(l, true, cur_);
  }
  if (!cancelled_) {
    footerRec_ = prev_.empty() ? cur_ : prev_;
    finished_ = true;
    EndPage(true);
  }
  if (set_.sorted) CursorClose(kCursorSlot);
}

void Engine::RunAlign() {
  align_ = true;
  NewPage();
  const Range& body = SlotRange(kBody, true);
  while (!body.Empty() && !cancelled_) {
    if (U_ - body.Height() + 1 < line_) {
      if (divideBody_ && line_ <= U_) PrintRange(Range{body.first, body.first + (U_ - line_), body.variable},
                                                 Role::Summary, {std::string()}, false);
      break;
    }
    PrintRange(body, Role::Summary, {std::string()}, false);
  }
  if (!cancelled_) EndPage(true);
  align_ = false;
}

void Engine::RunNumberColumns() {
  std::string tens = "         1         2         3         4         5         6         7         8"
                     "         9        10        11        12        13      ";
  std::string units;
  for (int i = 0; i < 13; ++i) units += "1234567890";
  units += "123456";
  size_t cut = opt_.charSpacing == kWide ? 40 : opt_.charSpacing == kWideCompressed ? 66
               : opt_.charSpacing == kCompressed                                    ? 132
                                                                                    : 80;
  tens.resize(cut);
  units.resize(cut);
  auto lineOf = [](const std::string& s) {
    OutLine l;
    l.Append(s, 0);
    return l;
  };
  int h = std::max(SlotRange(kBody, true).Height(), 2);
  for (int i = 0; i < h / 2 && !cancelled_; ++i) {
    Emit(lineOf(tens));
    Emit(lineOf(units));
  }
  if (h % 2) Emit(lineOf(tens));
}

PrintOutcome Engine::Run() {
  opt_ = ReadPrintOptions(set_.db, lay_.id, true);
  int paper = opt_.PaperLength();
  if (paper < 1) paper = 66;
  labels_ = opt_.LabelsAcross();
  labelWidth_ = opt_.LabelWidth();
  divideBody_ = opt_.divideBody;
  int model = NormalPrinterId(opt_.model);
  pc_ = PrinterControlOf(model);
  start_ = PrinterStartup(pc_, model, opt_.charSpacing, opt_.lineSpacing, paper);
  RunBoldCodes(pc_, opt_.charSpacing, boldOn_, boldOff_);
  P_ = std::max(start_.paperLength, 1);
  if (!OpenDestination()) return PrintOutcome::Refused;
  if (screen_) ClearRows(2, 22, 0x07);
  else WriteBytes(start_.codes);
  ShowMessage(kNowPrinting);
  LoadItems();
  BuildPartitions();
  switch (action_) {
    case PrintAction::Print:
    case PrintAction::Resume: RunPrint(); break;
    case PrintAction::Align: RunAlign(); break;
    case PrintAction::NumberColumns: RunNumberColumns(); break;
  }
  bool failed = false;
  if (!screen_) {
    if (cancelled_ && file_.IsOpen()) out_ += "\f";
    bool wasCancelled = cancelled_;
    cancelled_ = false;
    if (file_.IsOpen()) Flush();
    if (cancelled_) failed = true;
    cancelled_ = wasCancelled || cancelled_;
    if (file_.IsOpen() && !FileClose(file_)) {
      failed = true;
      cancelled_ = true;
    }
    if (pdf_ && !pdf_->Close()) {
      failed = true;
      cancelled_ = true;
    }
    if (failed) ShowMessage(kPrintUnsuccessful);
  } else if (finished_) {
    ShowMessage("");
    ReadKey();
    ClearRows(2, 22, 0x07);
  }
  WriteText(0x07, 0, 0, std::string(31, ' '));
  if (!failed && !cancelled_ ) ShowMessage("");
  if (cancelled_) return PrintOutcome::Cancelled;
  return PrintOutcome::Completed;
}

}  // namespace

PrintOutcome PrintReport(PrintAction action, const LayoutRef& layout, const ReportSet& set,
                         ReportHost& host) {
  Engine e(action, layout, set, host);
  return e.Run();
}
