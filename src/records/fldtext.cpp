// Edits of a field item's text.
#include "records/fldtext.h"

#include <algorithm>

#include "records/wwrap.h"

namespace {

bool EndsWithBreak(const std::string& s) { return !s.empty() && s.back() == kLineBreakChar; }

// Offset of the cursor in the lines run together.
size_t Offset(const FieldText& t, int line, size_t pos) {
  size_t off = 0;
  for (int k = 0; k < line; ++k) off += t.lines[k].size();
  return off + pos;
}

// The cursor for an offset. At the end of a line that is not full and not
// ended by a line break the cursor stays on that line; otherwise it goes to
// the start of the next.
void PlaceCursor(FieldText& t, size_t off) {
  size_t acc = 0;
  const int h = t.Height();
  for (int k = 0; k < h; ++k) {
    size_t len = t.lines[k].size();
    bool stay = off < acc + len ||
                (off == acc + len &&
                 (k == h - 1 || (static_cast<int>(len) < t.width && !EndsWithBreak(t.lines[k]))));
    if (stay) {
      t.line = k;
      t.pos = static_cast<int>(off - acc);
      return;
    }
    acc += len;
  }
  t.line = h - 1;
  t.pos = static_cast<int>(t.lines[h - 1].size());
}

// Lets the text flow over the item's lines by the word-wrap rules; false
// when it needs more lines than the item has or a line grows too long.
bool Flow(FieldText& t) {
  const size_t h = t.lines.size();
  std::vector<std::string> flowed = ReflowLines(t.lines, t.width);
  if (flowed.size() > h) return false;
  if (!flowed.empty() && static_cast<int>(flowed.back().size()) > t.width + 1) return false;
  for (const std::string& l : flowed)
    if (l.size() > kMaxLineText) return false;
  flowed.resize(h);
  t.lines = std::move(flowed);
  return true;
}

// Applies an edit made at the cursor's offset: flows, places the cursor at
// newOffset; a text that no longer fits is put back.
// (items of several lines).
EditResult Commit(FieldText& t, const FieldText& before, size_t newOffset) {
  if (!Flow(t)) {
    t = before;
    return EditResult::Full;
  }
  PlaceCursor(t, newOffset);
  return EditResult::Done;
}

}  // namespace

EditResult TypeChar(FieldText& t, char c, bool insertMode) {
  FieldText before = t;
  // At the start of a line that continues the line above, a letter typed
  // (inserted, or onto an empty line) ends the line above instead: the same
  // place in the text, and a word that no longer fits there is wrapped
  // down whole.
  bool continued = t.pos == 0 && t.line > 0 && c != ' ' && c != kLineBreakChar &&
                   !EndsWithBreak(t.lines[t.line - 1]) && !t.lines[t.line - 1].empty() &&
                   (insertMode || t.lines[t.line].empty());
  if (continued) {
    --t.line;
    t.pos = static_cast<int>(t.lines[t.line].size());
  }
  std::string& s = t.lines[t.line];
  size_t pos = static_cast<size_t>(t.pos);
  if (pos >= static_cast<size_t>(t.width) && !continued) return EditResult::Unchanged;
  if (s.size() < pos) s.append(pos - s.size(), ' ');
  bool insert = insertMode || (pos < s.size() && s[pos] == kLineBreakChar);
  const size_t w = static_cast<size_t>(t.width);
  bool lastLine = t.line == t.Height() - 1;
  if (insert) {
    if (lastLine && s.size() >= w) {
      // Only a blank at the item's width may be pushed out.
      if (s.size() > w || s[w - 1] != ' ') {
        EditResult why = s.size() == w ? EditResult::Full : EditResult::TooLong;
        t = before;
        return why;
      }
      s.insert(pos, 1, c);
      s.resize(w);
    } else {
      s.insert(pos, 1, c);
    }
  } else if (pos < s.size()) {
    s[pos] = c;
  } else {
    s += c;
  }
  // One line break at most, at the end of its line.
  size_t brk = s.find(kLineBreakChar);
  if (brk != std::string::npos && brk + 1 < s.size()) {
    s[brk] = ' ';
    s += kLineBreakChar;
  }
  size_t off = Offset(t, t.line, pos) + 1;
  if (t.Height() == 1) {
    if (s.size() > kMaxLineText) {
      t = before;
      return EditResult::Full;
    }
    t.pos = static_cast<int>(pos + 1);
    return EditResult::Done;
  }
  return Commit(t, before, off);
}

EditResult Backspace(FieldText& t) {
  if (t.pos == 0 && t.line == 0) return EditResult::Unchanged;
  if (t.pos > static_cast<int>(t.Current().size())) {
    // Past the end of the text: only the cursor moves.
    --t.pos;
    return EditResult::Unchanged;
  }
  FieldText before = t;
  size_t off = Offset(t, t.line, static_cast<size_t>(t.pos));
  if (t.pos == 0) {
    // The last character of the line before.
    int k = t.line - 1;
    while (k > 0 && t.lines[k].empty()) --k;
    if (t.lines[k].empty()) return EditResult::Unchanged;
    t.lines[k].pop_back();
    off = Offset(t, k, t.lines[k].size());
  } else {
    t.lines[t.line].erase(static_cast<size_t>(t.pos) - 1, 1);
    --off;
  }
  if (t.Height() == 1) {
    t.pos = static_cast<int>(off);
    return EditResult::Done;
  }
  return Commit(t, before, off);
}

EditResult DeleteChar(FieldText& t, bool insertMode) {
  std::string& s = t.lines[t.line];
  size_t pos = static_cast<size_t>(t.pos);
  if (pos >= s.size()) return EditResult::Unchanged;
  FieldText before = t;
  bool nextHasText = t.line + 1 < t.Height() && !t.lines[t.line + 1].empty();
  bool atEnd = s[pos] == kLineBreakChar || (pos + 1 == s.size() - 1 && EndsWithBreak(s)) ||
               (pos + 1 == s.size() && !nextHasText);
  if (insertMode || atEnd) s.erase(pos, 1);
  else s[pos] = ' ';
  if (t.Height() == 1) return EditResult::Done;
  return Commit(t, before, Offset(t, t.line, pos));
}

EditResult DeleteToEnd(FieldText& t) {
  std::string& s = t.lines[t.line];
  size_t pos = static_cast<size_t>(t.pos);
  if (pos >= s.size()) return EditResult::Unchanged;
  FieldText before = t;
  s.resize(pos);
  if (t.Height() == 1) return EditResult::Done;
  return Commit(t, before, Offset(t, t.line, pos));
}

EditResult BreakLine(FieldText& t) {
  if (t.Height() == 1 || t.line == t.Height() - 1) return EditResult::Full;
  FieldText before = t;
  std::string& s = t.lines[t.line];
  size_t pos = std::min(static_cast<size_t>(t.pos), s.size());
  std::string rest = s.substr(pos);
  s.resize(pos);
  s += kLineBreakChar;
  t.lines[t.line + 1].insert(0, rest);
  return Commit(t, before, Offset(t, t.line, pos) + 1);
}
