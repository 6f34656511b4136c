// The print options of a layout in its settings group.
#include "output/printopts.h"

#include "storage/keypath.h"
#include "storage/strings.h"

namespace {

// The cast through uint8_t keeps the low eight bits, so 256 would be stored as 0. The result is
// one character long even for 0, which read() below needs to tell a stored zero from an empty
// value.
std::string Byte(int v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

// Skips leading spaces, takes a sign if allowed, then stops at the first character that is no
// digit: " 66x" gives 66, and text without digits gives 0.
int DigitsValue(std::string_view s, bool allowSign) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (allowSign && i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int v = 0;
  // Once v reaches 100000 further digits are passed over, so v stays below 1000000 and cannot
  // overflow.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v < 100000) v = v * 10 + (s[i] - '0');
  return neg ? -v : v;
}

}  // namespace

// A typed sign counts, so the result can be negative; Engine::Run turns anything below 1 into 66.
int PrintOptions::PaperLength() const { return DigitsValue(paperLength, true); }
int PrintOptions::LabelsAcross() const {
  return labels.size() == 1 && labels[0] >= '1' && labels[0] <= '9' ? labels[0] - '0' : 1;
}
int PrintOptions::LabelWidth() const { return DigitsValue(labelWidth, false); }

PrintOptions ReadPrintOptions(Handle db, std::string_view layoutId, bool createMissing) {
  PrintOptions o;
  const std::string group = kp::LayoutSettings(layoutId);
  // The group is made before the reads, because read() may write defaults into it.
  if (createMissing && !hbIsGroup(db, group)) hbPutEmpty(db, Afresh(group));
  auto read = [&](uint8_t key, std::string& into, size_t maxLen, bool oneByte) {
    std::string v;
    uint8_t kind = 0;
    bool have = hbGet(db, kp::LayoutSetting(layoutId, key), 255, v, &kind) && kind == kKindValue;
    // A value of the wrong length leaves the default in place but stays stored as it is, since
    // have is still true.
    if (have && (oneByte ? v.size() == 1 : v.size() <= maxLen)) {
      into = v;
      return;
    }
    if (createMissing && !have) hbPut(db, kp::LayoutSetting(layoutId, key), into);
  };
  // The one-byte options travel as strings primed with their defaults, so index 0 below exists
  // whether or not a value was read.
  std::string model = Byte(o.model), cs = Byte(o.charSpacing), ls = Byte(o.lineSpacing);
  std::string pause = Byte(o.pause), divide = Byte(o.divideBody);
  read(printopt::kDestination, o.destination, kMaxDestination, false);
  read(printopt::kModel, model, 1, true);
  read(printopt::kCharSpacing, cs, 1, true);
  read(printopt::kLineSpacing, ls, 1, true);
  read(printopt::kPaperLength, o.paperLength, 3, false);
  read(printopt::kPause, pause, 1, true);
  read(printopt::kLabels, o.labels, 1, false);
  read(printopt::kLabelWidth, o.labelWidth, 2, false);
  read(printopt::kDivideBody, divide, 1, true);
  o.model = static_cast<uint8_t>(model[0]);
  // A stored 7 reads as 2; the model id above is passed on unchecked, and NormalPrinterId deals
  // with it.
  o.charSpacing = static_cast<uint8_t>(cs[0]) <= 3 ? static_cast<uint8_t>(cs[0]) : 2;
  o.lineSpacing = static_cast<uint8_t>(ls[0]) == 1 ? 1 : 0;
  o.pause = pause[0] == 1;
  o.divideBody = divide[0] == 1;
  return o;
}

void WritePrintOption(Handle db, std::string_view layoutId, uint8_t key, std::string_view value) {
  const std::string group = kp::LayoutSettings(layoutId);
  if (!hbIsGroup(db, group)) hbPutEmpty(db, Afresh(group));
  hbPut(db, kp::LayoutSetting(layoutId, key), value);
}

// The cuts match the lengths ReadPrintOptions accepts; a longer text would read back as the
// default.
void WritePrintOptions(Handle db, std::string_view layoutId, const PrintOptions& o) {
  WritePrintOption(db, layoutId, printopt::kDestination, o.destination.substr(0, kMaxDestination));
  WritePrintOption(db, layoutId, printopt::kModel, Byte(o.model));
  WritePrintOption(db, layoutId, printopt::kCharSpacing, Byte(o.charSpacing));
  WritePrintOption(db, layoutId, printopt::kLineSpacing, Byte(o.lineSpacing));
  WritePrintOption(db, layoutId, printopt::kPaperLength, o.paperLength.substr(0, 3));
  WritePrintOption(db, layoutId, printopt::kPause, Byte(o.pause));
  WritePrintOption(db, layoutId, printopt::kLabels, o.labels.substr(0, 1));
  WritePrintOption(db, layoutId, printopt::kLabelWidth, o.labelWidth.substr(0, 2));
  WritePrintOption(db, layoutId, printopt::kDivideBody, Byte(o.divideBody));
}
