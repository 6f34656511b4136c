// Records and their field indexes.
#include "storage/dbam.h"

#include "platform/files.h"
#include "storage/callframe.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"
#include "storage/keypath.h"
#include "storage/storageui.h"
#include "values/num.h"

namespace {

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kDbam, n}; }

// The shared reader of BeginTokens .. EndTokens.
TokenReader gReader;

// The groups every index operation works in: the record, the field table
// (3)(5) and the index root (1). Field types are read through a handle on
// the field table, opened at the first field, so that the reads of the
// other fields start in its leaf; token groups are reached by their full
// paths from the file handle. A field found shows that both groups are
// there, so they are looked up by themselves only when a field is not
// found, or when the operation ends without having found one. A missing
// group is the file error report, after which the operation stops, before
// anything is written.
struct RecordGroups {
  Handle db = 0;
  GroupHandle record;
  GroupHandle fields;
  bool fieldsTried = false;
  bool verified = false;

  // Looks up the record; false (after the file error report) when it is
  // needed and missing.
  bool Open(Handle file, std::string_view recordId, bool needRecord) {
    db = file;
    // A group found by IsGroupAt is the handle's current entry, so it is
    // opened from there without a second search.
    if (hbIsGroup(db, kp::Record(recordId)))
      fpOpenGroupAtCurrent(db, record.id());
    else if (needRecord) {
      StorageUser().FileError();
      return false;
    }
    return true;
  }
  // Whether the field table and the index root are there; false after the
  // file error report when one is missing.
  bool Verify() {
    if (verified) return true;
    if (!hbIsGroup(db, kp::FieldTable()) || !hbIsGroup(db, kp::Top(kp::kIndexes))) {
      StorageUser().FileError();
      return false;
    }
    verified = true;
    return true;
  }
  // Reads the field's type and checks that (1)(field ID) is a group; its
  // token groups are then reached by their full paths from the file handle,
  // tokenPath in front of each token. Returns 1 when both are there, 0 when
  // one is missing (after the file error report: the next field is taken)
  // and -1 when the field table or the index root is missing (after its
  // report: the operation stops).
  int OpenField(std::string_view fieldId, std::string& tokenPath, uint8_t& type) {
    if (!fieldsTried) {
      fieldsTried = true;
      if (hbIsGroup(db, kp::FieldTable())) fpOpenGroupAtCurrent(db, fields.id());
    }
    bool ok = fields.IsOpen() && ReadFieldType(fields, fieldId, type);
    tokenPath = kp::FieldIndex(fieldId);
    ok = ok && hbIsGroup(db, tokenPath);
    if (!ok) {
      if (!Verify()) return -1;
      StorageUser().FileError();
      return 0;
    }
    verified = true;
    return 1;
  }
};

// known (optional): the fields found with their index group by earlier
// walks of the caller, with their types; fields found now are added.
void WalkRecord(Handle db, std::string_view recordId, bool add, KnownFieldTypes* known = nullptr) {
  RecordGroups g;
  if (!g.Open(db, recordId, true)) return;
  std::string fieldId, value;
  uint8_t kind = kKindValue;
  while (hbNext(g.record, 255, fieldId, 255, value, &kind)) {
    std::string tokenPath;
    uint8_t type = 0;
    auto seen = known ? known->find(fieldId) : KnownFieldTypes::iterator();
    if (known && seen != known->end()) {
      // Found with its index group before: the field table and the index
      // root are there too.
      type = seen->second;
      tokenPath = kp::FieldIndex(fieldId);
      g.verified = true;
    } else {
      int open = g.OpenField(fieldId, tokenPath, type);
      if (open < 0) return;
      if (open == 0) continue;
      if (known) known->emplace(fieldId, type);
    }
    TokenReader r;
    r.Start(type, ValueText(g.record, value, kind));
    Token t;
    const size_t prefix = tokenPath.size();
    while (r.Next(t)) {
      tokenPath.resize(prefix);
      tokenPath += static_cast<char>(t.bytes.size());
      tokenPath += t.bytes;
      if (add) {
        tokenPath += recordId;
        hbPutEmpty(db, tokenPath);
      } else {
        fpDeleteMember(db, tokenPath, recordId);
      }
    }
  }
  g.Verify();
}

// Fills a fresh scratch set with the tokens of a value (sorted, no
// duplicates, as the tree keeps them).
void FillTokenSet(Handle set, int type, std::string_view text) {
  TokenReader r;
  r.Start(type, text);
  Token t;
  while (r.Next(t)) hbPutEmpty(set, Comp(t.bytes));
  hbRewind(set);
}

}  // namespace

void BeginTokens(int fieldType, std::string_view value) { gReader.Start(fieldType, value); }

void BeginTokensAt(int fieldType, Handle h, std::string_view value, uint8_t kind) {
  gReader.Start(fieldType, ValueText(h, value, kind));
}

bool NextToken(Token& token) { return gReader.Next(token); }

void EndTokens() { gReader.Start(1, {}); }

std::string ValueText(Handle h, std::string_view value, uint8_t kind) {
  if (kind != kKindGroup) return std::string(value);
  StorageCall call(Site(1));
  std::string text, key, line;
  GroupHandle lines;
  fpOpenGroupAtCurrent(h, lines.id());
  uint8_t k = kKindValue;
  while (hbNext(lines, 255, key, 255, line, &k))
    if (k == kKindValue) text += line;
  return text;
}

std::vector<std::string> ValueTokens(int fieldType, std::string_view text) {
  std::vector<std::string> out;
  TokenReader r;
  r.Start(fieldType, text);
  Token t;
  while (r.Next(t)) out.push_back(t.bytes);
  return out;
}

std::string KeyList(int fieldType, std::string_view text, int max) {
  std::string list;
  size_t room = max > 1 ? static_cast<size_t>(max - 1) : 0;
  TokenReader r;
  r.Start(fieldType, text);
  Token t;
  while (list.size() < room && r.Next(t)) {
    if (!list.empty()) list += ' ';
    list += t.bytes;
  }
  if (list.size() > room) list.resize(room);
  return list;
}

bool ReadFieldType(Handle fieldTable, std::string_view fieldId, uint8_t& type) {
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(fieldTable, std::string(fieldId) + Comp(kp::kFieldType), 255, v, &kind) ||
      kind != kKindValue || v.empty())
    return false;
  type = static_cast<uint8_t>(v[0]);
  return true;
}

void IndexRecord(Handle db, std::string_view recordId) {
  StorageCall call(Site(2));
  WalkRecord(db, recordId, true);
}

void RecordIndexer::Index(std::string_view recordId) {
  StorageCall call(Site(8));
  WalkRecord(db_, recordId, true, &known_);
}

void UnindexRecord(Handle db, std::string_view recordId) {
  StorageCall call(Site(3));
  WalkRecord(db, recordId, false);
}

void ReindexRecord(Handle db, Handle oldValues, std::string_view recordId) {
  StorageCall call(Site(4));
  RecordGroups g;
  // A record that is gone has no current values: all its old tokens go.
  if (!g.Open(db, recordId, false) || !g.Verify()) return;
  const std::string scratch = kp::ScratchUnder(kp::Top(kp::kIndexes));
  GroupHandle old;
  fpDupHandle(oldValues, old.id());
  hbRewind(old);
  std::string fieldId, value;
  uint8_t kind = kKindValue;
  while (hbNext(old, 255, fieldId, 255, value, &kind)) {
    std::string tokens;
    uint8_t type = 0;
    int open = g.OpenField(fieldId, tokens, type);
    if (open < 0) return;
    if (open == 0) continue;
    // Both texts are read before the scratch sets change the file.
    std::string oldText = ValueText(old, value, kind);
    std::string newText, current;
    uint8_t currentKind = kKindValue;
    if (g.record.IsOpen() && hbGet(g.record, fieldId, 255, current, &currentKind))
      newText = ValueText(g.record, current, currentKind);
    GroupHandle oldSet, newSet;
    fpMakeGroup(db, Afresh(scratch + Comp(1)), oldSet.id());
    fpMakeGroup(db, Afresh(scratch + Comp(2)), newSet.id());
    FillTokenSet(oldSet, type, oldText);
    FillTokenSet(newSet, type, newText);

    // One merge pass over the two sorted sets. The keys come back as
    // components; they are ordered by their bytes, not by the length byte.
    // An exhausted set compares as the one-byte key FFh, after every token.
    const std::string kEnd = Comp(uint8_t{0xFF});
    std::string a, b;
    bool haveA = hbNextKey(oldSet, 255, a);
    bool haveB = hbNextKey(newSet, 255, b);
    while (haveA || haveB) {
      int c = CompareKeys(std::string_view(haveA ? a : kEnd).substr(1),
                          std::string_view(haveB ? b : kEnd).substr(1));
      if (c < 0) {
        fpDeleteMember(db, tokens + a, recordId);
        haveA = hbNextKey(oldSet, 255, a);
      } else if (c > 0) {
        hbPutEmpty(db, tokens + b + std::string(recordId));
        haveB = hbNextKey(newSet, 255, b);
      } else {
        haveA = hbNextKey(oldSet, 255, a);
        haveB = hbNextKey(newSet, 255, b);
      }
    }
  }
  hbDelete(db, scratch);
}

void IndexValue(int fieldType, Handle tokenGroup, std::string_view text, std::string_view recordId) {
  StorageCall call(Site(5));
  TokenReader r;
  r.Start(fieldType, text);
  Token t;
  if (r.Next(t)) hbPutEmpty(tokenGroup, Comp(t.bytes) + std::string(recordId));
}

bool IsGroupEmpty(Handle h) {
  StorageCall call(Site(6));
  hbRewind(h);
  std::string k;
  return !hbNextKey(h, 255, k);
}

void ClearGroup(Handle h) {
  StorageCall call(Site(7));
  std::string k;
  for (;;) {
    hbRewind(h);
    if (!hbNextKey(h, 255, k)) return;
    hbDelete(h, k);
  }
}

std::string CurrentDateText() {
  int y = 0, m = 0, d = 0;
  Today(y, m, d);
  return DateText(y, m, d);
}

std::string CurrentTimeText() {
  int h = 0, m = 0, s = 0;
  TimeOfDay(h, m, s);
  return TimeText(h, m, s);
}
