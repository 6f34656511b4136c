// A database of known records for the find tests, and a brute-force scan
// that answers a request from the record values themselves.
#pragma once
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/findeval.h"
#include "records/findpat.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "shell/screen.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/hbam.h"
#include "storage/keypath.h"
#include "fixture/types.h"

namespace findtest {

using namespace fixture::types;

inline std::string Id(int n) { return std::string{'\x01', static_cast<char>(n)}; }

// Enter at every report, Esc where only Esc goes on (the internal error
// report); keys queued in `waiting` are seen by CheckEscape.
class Keys : public KeySource {
 public:
  bool KeyWaiting() override { return !waiting.empty(); }
  KeyCode ReadKey(int) override {
    if (!waiting.empty()) {
      KeyCode k = waiting.front();
      waiting.pop_front();
      return k;
    }
    std::string row;
    for (int c = 0; c < scr::kCols; ++c) row += static_cast<char>(scr::gCells[24][c].ch);
    return row.find("Press Esc") != std::string::npos ? key::Esc : key::Enter;
  }
  KeyCode Peek() override { return waiting.empty() ? key::None : waiting.front(); }
  std::deque<KeyCode> waiting;
};

// A value as stored: a plain text, or the lines of a group.
struct Value {
  Value() = default;
  Value(const char* t) : text(t) {}
  Value(std::string t) : text(std::move(t)) {}
  std::string text;
  std::vector<std::string> lines;  // used when not empty
  std::string Joined() const {
    if (lines.empty()) return text;
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
  }
};

using Page = std::map<std::string, Value>;  // field ID -> pattern

class Db {
 public:
  explicit Db(const std::string& tag) {
    setenv("CORVELLA_BUFFERS", "64", 1);
    SetKeySource(&keys);
    hbInit();
    fpResetIds();
    path = "/tmp/find_" + tag + "_" + std::to_string(getpid()) + ".db";
    unlink(path.c_str());
    dbCreate(kDbHandle, path);
  }
  ~Db() {
    if (hbInUse(kDbHandle)) hbClose(kDbHandle);
    unlink(path.c_str());
    SetKeySource(nullptr);
  }

  // A field with its type byte and, unless unindexed, its empty index group.
  void AddField(const std::string& fid, int type, bool indexed = true) {
    hbPut(kDbHandle, kp::FieldDef(fid) + Comp(kp::kFieldType), std::string(1, char(type)));
    if (indexed) hbPutEmpty(kDbHandle, Afresh(kp::FieldIndex(fid)));
    types[fid] = type;
    if (indexed) indexedFields.insert(fid);
  }

  // Stores and indexes a record; empty values are left out.
  std::string AddRecord(const std::map<std::string, Value>& values) {
    std::string rid;
    dbNextId(kDbHandle, 10, rid);
    hbPutEmpty(kDbHandle, Afresh(kp::Record(rid)));
    for (const auto& [fid, v] : values) {
      if (!v.lines.empty()) {
        hbPutEmpty(kDbHandle, Afresh(kp::Record(rid) + fid));
        for (size_t i = 0; i < v.lines.size(); ++i)
          hbPut(kDbHandle, kp::Record(rid) + fid + Id(int(i) + 1), v.lines[i]);
      } else if (!v.text.empty()) {
        hbPut(kDbHandle, kp::Record(rid) + fid, v.text);
      }
    }
    IndexRecord(kDbHandle, rid);
    records[rid] = values;
    return rid;
  }

  // Replaces the request pages by these.
  void SetPages(const std::vector<Page>& pages) {
    hbPutEmpty(kDbHandle, Afresh(kp::RequestTable()));
    for (size_t p = 0; p < pages.size(); ++p) {
      std::string page = kp::Request(Id(int(p) + 1));
      hbPutEmpty(kDbHandle, Afresh(page));
      for (const auto& [fid, v] : pages[p]) {
        if (!v.lines.empty()) {
          hbPutEmpty(kDbHandle, Afresh(page + fid));
          for (size_t i = 0; i < v.lines.size(); ++i)
            hbPut(kDbHandle, page + fid + Id(int(i) + 1), v.lines[i]);
        } else {
          hbPut(kDbHandle, page + fid, v.text);
        }
      }
    }
  }

  // EvaluateRequests over (6)(5) into (7); result code, -1 when a report
  // abandoned it (the message line is in `report`).
  int Evaluate(MatchMode mode = MatchMode::AsTyped) {
    int result = -1;
    bool done = WithCatchPoint([&] {
      GroupHandle pages, target;
      fpOpenGroup(kDbHandle, kp::RequestTable(), pages.id());
      fpMakeGroup(kDbHandle, Afresh(kp::Top(kp::kFoundSet)), target.id());
      result = EvaluateRequests(pages, mode, kDbHandle, target);
    });
    if (!done) {
      report.clear();
      for (int c = 0; c < scr::kCols; ++c) report += static_cast<char>(scr::gCells[24][c].ch);
    }
    return result;
  }

  // Members of (7); bareOnly is cleared when one is not a bare key.
  std::set<std::string> Found(bool* bareOnly = nullptr) {
    std::set<std::string> ids;
    if (bareOnly) *bareOnly = true;
    GroupHandle h;
    fpOpenGroup(kDbHandle, kp::Top(kp::kFoundSet), h.id());
    std::string key;
    uint8_t kind = 0;
    while (hbNextKey(h, 255, key, &kind)) {
      if (kind != kKindBareKey && bareOnly) *bareOnly = false;
      ids.insert(key);
    }
    return ids;
  }

  // Every key and value under the group at path, nested groups included, as
  // one text: equal texts before and after show the group untouched.
  std::string Contents(const std::string& path) {
    std::string out;
    GroupHandle h;
    fpOpenGroup(kDbHandle, path, h.id());
    Walk(h, out);
    return out;
  }
  static void Walk(Handle h, std::string& out) {
    std::string key, value;
    uint8_t kind = 0;
    while (hbNext(h, 255, key, 255, value, &kind)) {
      out += key + "=" + value + ";";
      if (kind == kKindGroup) {
        GroupHandle inner;
        fpOpenGroupAtCurrent(h, inner.id());
        out += "(";
        Walk(inner, out);
        out += ")";
      }
    }
  }

  // The brute-force answer: the record values scanned, token by token.
  std::set<std::string> Scan(const std::vector<Page>& pages, MatchMode mode = MatchMode::AsTyped);

  Keys keys;
  std::string report;
  std::string path;
  std::map<std::string, int> types;
  std::set<std::string> indexedFields;
  std::map<std::string, std::map<std::string, Value>> records;
};

// Whether token x qualifies for c, written from the table of patterns.
inline bool Qualifies(const FindCondition& c, bool text, const std::string& x) {
  const std::string& t = c.token;
  if (c.range) {
    bool lowerOk = c.op == TokenOp::Greater                             ? x > t
                   : (c.op == TokenOp::Less || c.op == TokenOp::AtMost) ? true
                                                                        : x >= t;
    if (!lowerOk) return false;
    if (!c.bounded) return true;
    if (text) return x <= c.upper || x.compare(0, c.upper.size(), c.upper) == 0;
    return x <= c.upper;
  }
  switch (c.op) {
    case TokenOp::Equal: return x == t;
    case TokenOp::Greater: return x > t;
    case TokenOp::AtLeast: return x >= t;
    case TokenOp::Less: return x < t;
    case TokenOp::AtMost: return x <= t;
    case TokenOp::None: break;
  }
  return text ? x.compare(0, t.size(), t) == 0 : x == t;
}

inline std::set<std::string> Db::Scan(const std::vector<Page>& pages, MatchMode mode) {
  std::set<std::string> found;
  for (const auto& [rid, values] : records) {
    for (const Page& page : pages) {
      bool anyCondition = false, match = true;
      for (const auto& [fid, pattern] : page) {
        int type = types.count(fid) ? types.at(fid) : kText;
        bool indexed = indexedFields.count(fid) > 0;
        FindPattern p = ParsePattern(type, pattern.Joined(), mode);
        if (p.kind == PatternKind::None) continue;
        anyCondition = true;
        std::vector<std::string> tokens;
        if (values.count(fid)) tokens = ValueTokens(type, values.at(fid).Joined());
        bool text = TokenKindOf(type) == TokenKind::Word;
        if (!indexed) match = false;
        else if (p.kind == PatternKind::Empty) match = match && tokens.empty();
        else if (p.kind == PatternKind::NotEmpty) match = match && !tokens.empty();
        else
          for (const FindCondition& c : p.conditions) {
            bool has = false;
            for (const std::string& x : tokens) has = has || Qualifies(c, text, x);
            match = match && (c.negated ? !has : has);
          }
      }
      if (anyCondition && match) {
        found.insert(rid);
        break;
      }
    }
  }
  return found;
}

}  // namespace findtest
