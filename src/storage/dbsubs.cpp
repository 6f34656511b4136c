// The token reader and token encodings, collation of text sort keys, and the
// sort of the found set into the sort tree.
#include "storage/dbsubs.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "storage/callframe.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"
#include "storage/storageui.h"
#include "values/num.h"

namespace {
SortLinks* gSortLinks = nullptr;
}  // namespace

void SetSortLinks(SortLinks* links) { gSortLinks = links; }
SortLinks* SortLinksInUse() { return gSortLinks; }

namespace {

constexpr StorageLocation Site(uint16_t n) { return {storage_module::kDbsubs, n}; }

struct FoldTables {
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
  FoldTables() {
    upper.fill(' ');
    lower.fill(' ');
    for (int c = '0'; c <= '9'; ++c) upper[c] = lower[c] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; ++c) {
      upper[c] = upper[c + 32] = static_cast<uint8_t>(c);
      lower[c] = lower[c + 32] = static_cast<uint8_t>(c + 32);
    }
    for (uint8_t c : {'&', '\'', '-', '/'}) lower[c] = c;
    // 80h .. 9Ah.
    const uint8_t lo80[27] = {0x87, 'u',  0x82, 0x83, 'a',  0x85, 0x86, 0x87, 0x88,
                              0x89, 0x8A, 0x8B, 0x8C, 0x8D, 'a',  0x86, 0x82, 0x91,
                              0x91, 0x93, 'o',  0x95, 0x96, 0x97, 0x98, 'o',  'u'};
    const uint8_t up80[27] = {0x80, 'U', 0x90, 'A', 'A',  'A',  0x8F, 0x80, 'E',
                              'E',  'E', 'I',  'I', 'I',  'A',  0x8F, 0x90, 0x92,
                              0x92, 'O', 'O',  'O', 'U',  'U',  'Y',  'O',  'U'};
    for (int i = 0; i < 27; ++i) {
      lower[0x80 + i] = lo80[i];
      upper[0x80 + i] = up80[i];
    }
    // A0h .. A7h.
    const uint8_t loA0[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4, 0xA6, 0xA7};
    const uint8_t upA0[8] = {'A', 'I', 'O', 'U', 0xA5, 0xA5, 'A', 'O'};
    for (int i = 0; i < 8; ++i) {
      lower[0xA0 + i] = loA0[i];
      upper[0xA0 + i] = upA0[i];
    }
    lower[0xE1] = upper[0xE1] = 0xE1;
  }
};

const FoldTables& Tables() {
  static const FoldTables t;
  return t;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Characters the word reader keeps in a word: the upper table's images (first
// character) and the lower table's images (the others).
bool IsUpperImage(uint8_t c) {
  for (int i = 1; i < 256; ++i)
    if (Tables().upper[i] == c && c != ' ') return true;
  return false;
}
bool IsLowerImage(uint8_t c) {
  if (c == '.' || c == ':') return true;
  for (int i = 1; i < 256; ++i)
    if (Tables().lower[i] == c && c != ' ') return true;
  return false;
}

}  // namespace

uint8_t TokenFoldUpper(uint8_t c) { return Tables().upper[c]; }
uint8_t TokenFoldLower(uint8_t c) { return Tables().lower[c]; }

TokenKind TokenKindOf(int fieldType) {
  switch (fieldType) {
    case 1:
    case 6: return TokenKind::Word;
    case 2:
    case 4:
    case 7: return TokenKind::Number;
    case 3:
    case 8: return TokenKind::Date;
    default: return TokenKind::Time;
  }
}

bool IsTextType(int fieldType) { return fieldType == 1 || fieldType == 6; }

// ---------------------------------------------------------------------------
// Encodings

bool EncodeNumber(std::string_view text, std::string& token) {
  std::string digits;
  int intDigits = 0;   // digits before the point, all of them
  int intKept = 0;     // of those, the ones in `digits`
  bool negative = false, point = false, sawDigit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '.') {
      if (i + 1 < text.size() && text[i + 1] == '.') break;  // a range mark ends it
      point = true;
    } else if (IsDigit(c)) {
      sawDigit = true;
      if (digits.empty() && !point && c == '0') continue;  // leading zero
      if (!point) ++intDigits;
      if (digits.size() < 100) {
        digits += static_cast<char>(c);
        if (!point) ++intKept;
      }
    } else if (c == '-' && digits.empty()) {
      negative = true;
    }
  }
  if (!sawDigit) return false;
  while (static_cast<int>(digits.size()) > intKept && digits.back() == '0') digits.pop_back();
  std::vector<uint8_t> nibbles;
  for (char d : digits) nibbles.push_back(static_cast<uint8_t>(d - '0' + 1));
  if (negative) nibbles.push_back(0);
  if (nibbles.size() % 2) nibbles.push_back(0);
  token.clear();
  token += static_cast<char>(128 + (intDigits > 99 ? 99 : intDigits));
  for (size_t i = 0; i < nibbles.size(); i += 2)
    token += static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]);
  if (negative)
    for (char& b : token) b = static_cast<char>(255 - static_cast<uint8_t>(b));
  return true;
}

std::string EncodeDate(int year, int month, int day) {
  std::string t(3, '\0');
  t[0] = static_cast<char>(year / 100);
  t[1] = static_cast<char>((year % 100) * 2 + (month > 7 ? 1 : 0));
  t[2] = static_cast<char>((month % 8) * 32 + day);
  return t;
}

std::string EncodeTime(int hour, int minute, int second) {
  std::string t(3, '\0');
  t[0] = static_cast<char>(hour * 8 + minute / 8);
  t[1] = static_cast<char>((minute % 8) * 32 + second / 2);
  t[2] = static_cast<char>((second % 2) * 128);
  return t;
}

// ---------------------------------------------------------------------------
// Token reader

void TokenReader::Start(int fieldType, std::string_view text) {
  kind_ = TokenKindOf(fieldType);
  text_.assign(text);
  pos_ = 0;
}

// Skips characters that fold to a blank; "-" and "." stop the skipping (a
// number may start with them) and so do the operator characters.
void TokenReader::SkipSeparators() {
  while (pos_ < text_.size()) {
    uint8_t c = static_cast<uint8_t>(text_[pos_]);
    if (c == '-' || c == '.' || c == '<' || c == '>' || c == '=') return;
    if (TokenFoldUpper(c) != ' ') return;
    ++pos_;
  }
}

void TokenReader::ReadOperator(Token& t) {
  auto at = [&](char c) { return pos_ < text_.size() && text_[pos_] == c; };
  if (at('<')) {
    ++pos_;
    if (at('=')) {
      ++pos_;
      t.op = TokenOp::AtMost;
    } else if (at('>')) {
      ++pos_;
      t.negated = true;
      if (at('=')) {
        ++pos_;
        t.op = TokenOp::Equal;
      }
    } else {
      t.op = TokenOp::Less;
    }
  } else if (at('>')) {
    ++pos_;
    if (at('=')) {
      ++pos_;
      t.op = TokenOp::AtLeast;
    } else {
      t.op = TokenOp::Greater;
    }
  } else if (at('=')) {
    ++pos_;
    t.op = TokenOp::Equal;
  }
}

// ".." or "..." after a token, blanks allowed in front.
bool TokenReader::ReadRangeMark() {
  size_t p = pos_;
  while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\0')) ++p;
  if (p + 1 < text_.size() && text_[p] == '.' && text_[p + 1] == '.') {
    p += 2;
    if (p < text_.size() && text_[p] == '.') ++p;
    pos_ = p;
    return true;
  }
  return false;
}

bool TokenReader::ReadWord(std::string& out) {
  // The word reader takes "-" and "." (and operator characters) as
  // separators after all.
  while (pos_ < text_.size() && TokenFoldUpper(static_cast<uint8_t>(text_[pos_])) == ' ') ++pos_;
  if (pos_ >= text_.size()) return false;
  out.clear();
  out += static_cast<char>(TokenFoldUpper(static_cast<uint8_t>(text_[pos_++])));
  while (pos_ < text_.size()) {
    uint8_t c = static_cast<uint8_t>(text_[pos_]);
    uint8_t f = TokenFoldLower(c);
    if (f == ' ') {
      bool betweenDigits = (c == ',' || c == '.' || c == ':') && pos_ > 0 &&
                           IsDigit(static_cast<uint8_t>(text_[pos_ - 1])) &&
                           pos_ + 1 < text_.size() &&
                           IsDigit(static_cast<uint8_t>(text_[pos_ + 1]));
      if (!betweenDigits) break;
      ++pos_;
      if (c == ',') continue;
      f = c;
    } else {
      ++pos_;
    }
    if (out.size() < 20) out += static_cast<char>(f);
  }
  // Trailing "&", "'", "-" and "/" go one at a time, until a removal leaves
  // the same character at the end.
  auto trailing = [](char c) { return c == '&' || c == '\'' || c == '-' || c == '/'; };
  while (!out.empty() && trailing(out.back())) {
    char c = out.back();
    out.pop_back();
    if (!out.empty() && out.back() == c) break;
  }
  return !out.empty();
}

bool TokenReader::ReadNumber(std::string& out, bool& range) {
  size_t start = pos_;
  while (pos_ < text_.size()) {
    if (text_[pos_] == '.' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '.') break;
    ++pos_;
  }
  std::string_view part(text_.data() + start, pos_ - start);
  range = ReadRangeMark();
  return EncodeNumber(part, out);
}

bool TokenReader::ReadDateOrTime(std::string& out, bool& range) {
  size_t start = pos_;
  while (pos_ < text_.size()) {
    if (text_[pos_] == '.' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '.') break;
    ++pos_;
  }
  std::string part(text_.data() + start, pos_ - start);
  range = ReadRangeMark();
  for (char& c : part)
    if (c == '\0') c = ' ';
  if (part.find_first_not_of(' ') == std::string::npos) return false;
  int a = 0, b = 0, c = 0;
  if (kind_ == TokenKind::Date) {
    // year, month, day
    if (!ParseDate(part, a, b, c)) a = b = c = 0;
    out = EncodeDate(a, b, c);
  } else {
    // hour, minute, second
    if (!ParseTime(part, a, b, c)) {
      a = 24;
      b = c = 0;
    }
    out = EncodeTime(a, b, c);
  }
  return true;
}

bool TokenReader::Next(Token& t) {
  while (pos_ < text_.size()) {
    t = Token{};
    SkipSeparators();
    if (pos_ >= text_.size()) return false;
    ReadOperator(t);
    if (t.op != TokenOp::None || t.negated) SkipSeparators();
    if (pos_ >= text_.size()) return false;
    bool got = false;
    switch (kind_) {
      case TokenKind::Word:
        got = ReadWord(t.bytes);
        if (got) t.range = ReadRangeMark();
        break;
      case TokenKind::Number: got = ReadNumber(t.bytes, t.range); break;
      case TokenKind::Date:
      case TokenKind::Time: got = ReadDateOrTime(t.bytes, t.range); break;
    }
    if (got) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Token texts

namespace {

std::string TwoDigits(int v) {
  std::string s;
  s += static_cast<char>('0' + (v / 10) % 10);
  s += static_cast<char>('0' + v % 10);
  return s;
}

bool NumberDigits(std::string_view token, bool& negative, int& intDigits, std::string& digits) {
  if (token.empty()) return false;
  std::string b(token);
  negative = static_cast<uint8_t>(b[0]) < 0x80;
  if (negative)
    for (char& c : b) c = static_cast<char>(255 - static_cast<uint8_t>(c));
  intDigits = static_cast<uint8_t>(b[0]) - 128;
  digits.clear();
  bool ended = false;
  for (size_t i = 1; i < b.size() && !ended; ++i) {
    uint8_t v = static_cast<uint8_t>(b[i]);
    for (uint8_t n : {static_cast<uint8_t>(v >> 4), static_cast<uint8_t>(v & 15)}) {
      if (n == 0) {
        ended = true;
        break;
      }
      if (n > 10) return false;
      digits += static_cast<char>('0' + n - 1);
    }
  }
  return true;
}

}  // namespace

std::string TokenToText(TokenKind kind, std::string_view token) {
  switch (kind) {
    case TokenKind::Word: return std::string(token);
    case TokenKind::Number: {
      bool negative = false;
      int intDigits = 0;
      std::string digits;
      if (!NumberDigits(token, negative, intDigits, digits)) return {};
      while (static_cast<int>(digits.size()) < intDigits) digits += '0';
      std::string s = negative ? "-" : "";
      if (intDigits == 0) s += '0';
      s += digits.substr(0, intDigits);
      if (static_cast<int>(digits.size()) > intDigits) s += "." + digits.substr(intDigits);
      return s;
    }
    case TokenKind::Date: {
      if (token.size() < 3) return {};
      int century = static_cast<uint8_t>(token[0]);
      int b1 = static_cast<uint8_t>(token[1]);
      int b2 = static_cast<uint8_t>(token[2]);
      int yy = b1 >> 1;
      int month = (b2 >> 5) + ((b1 & 1) ? 8 : 0);
      int day = b2 & 31;
      int year = century * 100 + yy;
      std::string s = std::to_string(month) + "/" + TwoDigits(day) + "/";
      if (year < 1901 || year > 1999) s += TwoDigits(century);
      return s + TwoDigits(yy);
    }
    case TokenKind::Time: {
      if (token.size() < 3) return {};
      int b0 = static_cast<uint8_t>(token[0]);
      int b1 = static_cast<uint8_t>(token[1]);
      int b2 = static_cast<uint8_t>(token[2]);
      int h = b0 >> 3;
      int m = (b0 & 7) * 8 + (b1 >> 5);
      int s = (b1 & 31) * 2 + (b2 >> 7);
      return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
    }
  }
  return {};
}

std::string DescribeToken(std::string_view bytes, int fieldType) {
  return TokenToText(TokenKindOf(fieldType), bytes);
}

std::string DescribeToken(std::string_view bytes) {
  if (bytes.empty()) return {};
  // A word: folded characters only, at most 20.
  bool word = bytes.size() <= 20 && IsUpperImage(static_cast<uint8_t>(bytes[0]));
  for (size_t i = 1; word && i < bytes.size(); ++i)
    word = IsLowerImage(static_cast<uint8_t>(bytes[i]));
  if (word) return std::string(bytes);
  bool negative = false;
  int intDigits = 0;
  std::string digits;
  if (NumberDigits(bytes, negative, intDigits, digits)) return TokenToText(TokenKind::Number, bytes);
  if (bytes.size() == 3) {
    uint8_t b1 = static_cast<uint8_t>(bytes[1]), b2 = static_cast<uint8_t>(bytes[2]);
    int month = (b2 >> 5) + ((b1 & 1) ? 8 : 0);
    int day = b2 & 31;
    if (month >= 1 && month <= 12 && day >= 1) return TokenToText(TokenKind::Date, bytes);
    if ((static_cast<uint8_t>(bytes[0]) >> 3) <= 24) return TokenToText(TokenKind::Time, bytes);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "<";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += kHex[static_cast<uint8_t>(bytes[i]) >> 4];
    s += kHex[static_cast<uint8_t>(bytes[i]) & 15];
  }
  return s + ">";
}

// ---------------------------------------------------------------------------
// Collation and level keys

void CollateText(std::string& key) {
  static const char kBase[0xA8 - 0x80 + 1] =
      "CueaaaaceeeiiiAAEaAooouuyOU\x9B\x9C\x9D\x9E\x9F" "aiounNao";
  std::string out;
  out.reserve(key.size() + 8);
  for (char ch : key) {
    uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case 0x81: out += "ue"; break;
      case 0x84: out += "ae"; break;
      case 0x91: out += "ae"; break;
      case 0x94: out += "oe"; break;
      case 0x8E: out += "Ae"; break;
      case 0x92: out += "Ae"; break;
      case 0x99: out += "Oe"; break;
      case 0x9A: out += "Ue"; break;
      case 0xE1: out += "Ss"; break;
      default:
        if (c >= 0x80 && c <= 0xA7) out += kBase[c - 0x80];
        else out += ch;
    }
  }
  if (!out.empty()) out.back() = '\x01';
  key = std::move(out);
}

std::string LevelKey(int fieldType, std::string_view text, bool descending) {
  std::string key;
  TokenReader r;
  r.Start(fieldType, text);
  Token t;
  while (static_cast<int>(key.size()) < kMaxLevelKey && r.Next(t)) {
    key += t.bytes;
    key += '\x01';
  }
  if (!key.empty() && IsTextType(fieldType)) CollateText(key);
  if (static_cast<int>(key.size()) > kMaxLevelKey) key.resize(kMaxLevelKey);
  if (key.empty()) key = "\x01";
  if (descending)
    for (char& c : key) c = static_cast<char>(255 - static_cast<uint8_t>(c));
  if (static_cast<uint8_t>(key[0]) >= 0xFE) key.insert(key.begin(), '\xFE');
  return key;
}

// ---------------------------------------------------------------------------
// Sorting the found set

namespace {

struct SortLevel {
  bool descending = false;
  std::string fieldId;   // one component
  std::string linkRef;   // empty for a field of this file
  bool known = false;    // field found in the dictionary (or reached by link)
  uint8_t type = 1;
};

// Reads the levels of the sort order, at most kMaxSortLevels. An entry that
// is not of the stored form is reported and sorts as an empty value.
std::vector<SortLevel> ReadSortOrder(Handle db) {
  std::vector<SortLevel> levels;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::Top(kp::kSortOrder), 255, v, &kind) || kind != kKindGroup) return levels;
  GroupHandle order;
  fpOpenGroup(db, kp::Top(kp::kSortOrder), order.id());
  std::string key;
  bool damaged = false;
  while (static_cast<int>(levels.size()) < kMaxSortLevels &&
         hbNext(order, 255, key, 255, v, &kind)) {
    SortLevel level;
    if (kind == kKindValue && v.size() >= 8) {
      size_t idLen = static_cast<uint8_t>(v[2]);
      size_t linkLen = static_cast<uint8_t>(v[7]);
      if (idLen >= 1 && idLen <= 4 && 8 + linkLen <= v.size()) {
        level.descending = v[0] == 2;
        level.type = static_cast<uint8_t>(v[1]);
        level.fieldId = v.substr(2, idLen + 1);
        level.linkRef = v.substr(8, linkLen);
      } else {
        damaged = true;
      }
    } else {
      damaged = true;
    }
    levels.push_back(level);
  }
  order.Close();
  if (damaged) StorageUser().FileError();
  return levels;
}

// Finds the records of a found set in the records group (5). The found set
// is walked in key order, so the next record is most often a few members on
// from the last one: the finder steps forward from there and searches the
// tree only when the record is further off.
class RecordFinder {
 public:
  explicit RecordFinder(Handle records) : records_(records) {}
  // Whether the record ID names a record group; when it does, the records
  // handle stands on it. IDs must come in increasing key order.
  bool Find(std::string_view recordId) {
    for (int step = 0; step < kMaxSteps; ++step) {
      if (!pending_) {
        if (ended_) return false;
        if (!hbNextKey(records_, 255, key_, &kind_)) {
          ended_ = true;
          return false;
        }
        pending_ = true;
      }
      // Keys come back as components; they are ordered by their bytes.
      int c = CompareKeys(std::string_view(key_).substr(1), recordId.substr(1));
      if (c > 0) return false;  // the record is not there; the key waits for the next ID
      pending_ = false;
      if (c == 0) return kind_ == kKindGroup;
    }
    pending_ = ended_ = false;
    std::string v;
    uint8_t kind = kKindValue;
    return hbGet(records_, recordId, 255, v, &kind) && kind == kKindGroup;
  }

 private:
  static constexpr int kMaxSteps = 4;
  Handle records_;
  std::string key_;
  uint8_t kind_ = kKindValue;
  bool pending_ = false;  // key_ is the member the handle stands on, not yet passed
  bool ended_ = false;    // the handle stands after the last member
};

size_t gSortBatchBytes = kSortBatchBytes;

// The sort tree's entries of a run of records, kept in memory and written
// in key order: the tree then grows at the end of each node instead of at
// random places, and a new node needs no search of its own. Node IDs are
// decided per record in found-set order as they are needed, so the tree is
// the same entry for entry as one written record by record. Memory stays
// within gSortBatchBytes: the batch is written when it is reached.
class TreeBatch {
 public:
  explicit TreeBatch(Handle tree) : tree_(tree) {}

  // The child node of (node, key): made in this batch, or already in the
  // tree; false when there is none yet.
  bool Child(const std::string& nodeId, const std::string& key, std::string& childId) {
    auto [from, to] = nodes_.equal_range(Hash(nodeId, key));
    for (auto it = from; it != to; ++it) {
      uint32_t at = writes_[it->second].at;
      std::string_view parent = Piece(at), entry = Piece(at), child = Piece(at);
      if (parent == nodeId && entry == key) {
        childId.assign(child);
        return true;
      }
    }
    // Before the first batch is written the tree holds nothing to find.
    std::string v;
    uint8_t kind = kKindValue;
    if (written_ && hbGet(tree_, nodeId + Comp(key), 255, v, &kind) && kind == kKindValue &&
        !v.empty()) {
      childId = v;
      return true;
    }
    return false;
  }

  void AddNode(const std::string& parentId, const std::string& key, const std::string& childId) {
    nodes_.emplace(Hash(parentId, key), static_cast<uint32_t>(writes_.size()));
    uint32_t at = Put(parentId);
    Put(key);
    Put(childId);
    writes_.push_back({at, kEntry});
    writes_.push_back({at, kParentLink});
  }

  void AddRecord(const std::string& nodeId, const std::string& key, const std::string& recordId) {
    uint32_t at = Put(nodeId);
    Put(key);
    Put(recordId);
    writes_.push_back({at, kRecord});
  }

  bool Full() const {
    // What the buffers hold as allocated, the write order that writing
    // sorts, and the lookup entries of the nodes.
    return bytes_.capacity() + writes_.capacity() * sizeof(Pending) +
               writes_.size() * sizeof(std::pair<uint64_t, uint32_t>) +
               nodes_.size() * kLookupBytes +
               nodes_.bucket_count() * sizeof(void*) >=
           gSortBatchBytes;
  }

  // Writes the batch in key order and starts the next one.
  void Write() {
    // Ordered by a prefix of the node ID and the key first, the whole path
    // only where those agree. Node IDs are prefix-free and ordered by their
    // bytes, so padding them keeps their order (IDs of more than four bytes,
    // past any file's size, are compared whole).
    bool shortIds = true;
    for (const Pending& w : writes_) shortIds = shortIds && PartsOf(w).comp[0].size() <= 4;
    std::vector<std::pair<uint64_t, uint32_t>> order(writes_.size());
    for (uint32_t i = 0; i < order.size(); ++i)
      order[i] = {shortIds ? Prefix(PartsOf(writes_[i])) : 0, i};
    std::sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      Parts pa = PartsOf(writes_[a.second]), pb = PartsOf(writes_[b.second]);
      for (int i = 0; i < 3; ++i) {
        int c = CompareKeys(pa.comp[i], pb.comp[i]);
        if (c) return c < 0;
      }
      return false;
    });
    std::string path, value;
    for (const auto& [prefix, i] : order) {
      Parts p = PartsOf(writes_[i]);
      path.clear();
      for (int c = 0; c < 3; ++c)
        if (!p.comp[c].empty()) path += Comp(p.comp[c]);
      if (p.bare) {
        hbPutEmpty(tree_, path);
      } else {
        value.assign(p.value[0]);
        if (!p.value[1].empty()) value += Comp(p.value[1]);
        hbPut(tree_, path, value);
      }
    }
    written_ = written_ || !writes_.empty();
    writes_.clear();
    bytes_.clear();
    nodes_.clear();
  }

 private:
  enum Kind : uint8_t { kEntry, kParentLink, kRecord };
  struct Pending {
    uint32_t at;  // three length-prefixed pieces in bytes_
    Kind kind;
  };
  // A write as the path's components (without their length bytes) and the
  // value: value[0] as it is, then value[1] as a component.
  struct Parts {
    std::string_view comp[3];
    std::string_view value[2];
    bool bare = false;
  };
  // What a lookup entry of the node table takes (node, bucket, slack).
  static constexpr size_t kLookupBytes = 48;

  // Four bytes of the node ID and four of the key, zero-padded: ordered as
  // the paths are wherever the two differ.
  static uint64_t Prefix(const Parts& p) {
    uint64_t v = 0;
    for (int part = 0; part < 2; ++part)
      for (size_t i = 0; i < 4; ++i)
        v = v << 8 | (i < p.comp[part].size() ? static_cast<uint8_t>(p.comp[part][i]) : 0);
    return v;
  }

  static uint64_t Hash(std::string_view nodeId, std::string_view key) {
    uint64_t h = 1469598103934665603ull;
    for (std::string_view part : {nodeId, key}) {
      for (char c : part) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;
    }
    return h;
  }

  uint32_t Put(std::string_view piece) {
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_ += static_cast<char>(piece.size());
    bytes_ += piece;
    return at;
  }
  std::string_view Piece(uint32_t& at) const {
    size_t n = static_cast<uint8_t>(bytes_[at]);
    std::string_view p(bytes_.data() + at + 1, n);
    at += static_cast<uint32_t>(n + 1);
    return p;
  }

  // Node IDs are held as components (length byte first), keys as bytes.
  Parts PartsOf(const Pending& w) const {
    static const char kUp = static_cast<char>(255);
    uint32_t at = w.at;
    std::string_view first = Piece(at), second = Piece(at), third = Piece(at);
    Parts p;
    switch (w.kind) {
      case kEntry:
        p.comp[0] = first.substr(1);
        p.comp[1] = second;
        p.value[0] = third;
        break;
      case kParentLink:
        p.comp[0] = third.substr(1);
        p.comp[1] = std::string_view(&kUp, 1);
        p.value[0] = first;
        p.value[1] = second;
        break;
      case kRecord:
        p.comp[0] = first.substr(1);
        p.comp[1] = second;
        p.comp[2] = third.substr(1);
        p.bare = true;
        break;
    }
    return p;
  }

  Handle tree_;
  std::string bytes_;
  std::vector<Pending> writes_;
  // Nodes made in this batch: hash of (parent ID, key) -> their kEntry write.
  std::unordered_multimap<uint64_t, uint32_t> nodes_;
  bool written_ = false;  // a batch went into the tree
};

}  // namespace

void SetSortBatchBytes(size_t bytes) { gSortBatchBytes = bytes ? bytes : kSortBatchBytes; }

int SortFoundSet(Handle db, Handle foundSet) {
  StorageCall call(Site(1));
  std::vector<SortLevel> levels = ReadSortOrder(db);
  if (levels.empty()) return 0;

  // Field types come from the dictionary; a field that is no longer defined
  // sorts as empty.
  {
    std::string v;
    uint8_t kind = kKindValue;
    if (hbGet(db, kp::FieldTable(), 255, v, &kind) && kind == kKindGroup) {
      GroupHandle fields;
      fpOpenGroup(db, kp::FieldTable(), fields.id());
      for (SortLevel& level : levels)
        if (level.linkRef.empty() && !level.fieldId.empty())
          level.known = ReadFieldType(fields, level.fieldId, level.type);
    }
  }

  std::string v;
  uint8_t kind = kKindValue;
  bool haveRecords =
      hbGet(db, kp::Top(kp::kRecords), 255, v, &kind) && kind == kKindGroup;
  GroupHandle records;
  if (haveRecords) fpOpenGroup(db, kp::Top(kp::kRecords), records.id());
  RecordFinder finder(records);

  GroupHandle tree;
  fpMakeGroup(db, Afresh(kp::Top(kp::kSortTree)), tree.id());
  std::string nodeCounter;
  dbIncrementId(16, nodeCounter);
  const std::string topId = nodeCounter;
  hbPutEmpty(tree, Afresh(topId));
  TreeBatch batch(tree);

  GroupHandle walk;
  fpDupHandle(foundSet, walk.id());
  hbRewind(walk);

  const size_t last = levels.size() - 1;
  // The values of the levels of this file's fields are read from the record
  // in one walk over its members, stopping once every such level has one.
  std::vector<std::string> texts(levels.size());
  std::vector<char> haveText(levels.size());
  size_t localLevels = 0;
  for (const SortLevel& level : levels)
    if (level.linkRef.empty() && level.known) ++localLevels;
  long count = 0;
  bool cancelled = false;
  std::string recordId, key;
  while (!cancelled && hbNextKey(walk, 255, recordId)) {
    if (gSortLinks) gSortLinks->ResetLookups();
    ++count;
    StorageUser().Progress("Now sorting record " + std::to_string(count), (count & 255) == 0);

    if (haveRecords && finder.Find(recordId)) {
      GroupHandle rec;
      fpOpenGroupAtCurrent(records, rec.id());
      std::fill(haveText.begin(), haveText.end(), 0);
      {
        size_t left = localLevels;
        std::string fieldId, value;
        uint8_t k = kKindValue;
        while (left > 0 && hbNext(rec, 255, fieldId, 255, value, &k)) {
          size_t first = levels.size();
          for (size_t i = 0; i < levels.size(); ++i) {
            const SortLevel& level = levels[i];
            if (haveText[i] || !level.linkRef.empty() || !level.known || level.fieldId != fieldId)
              continue;
            // A field named by more than one level is read once.
            if (first == levels.size()) {
              texts[i] = ValueText(rec, value, k);
              first = i;
            } else {
              texts[i] = texts[first];
            }
            haveText[i] = 1;
            --left;
          }
        }
      }
      rec.Close();
      auto levelKey = [&](size_t i) {
        const SortLevel& level = levels[i];
        int type = level.type;
        if (!level.linkRef.empty()) {
          std::string text;
          bool have = gSortLinks && gSortLinks->LinkedValue(db, level.linkRef, recordId,
                                                            level.fieldId, text, type);
          return LevelKey(type, have ? std::string_view(text) : std::string_view(), level.descending);
        }
        return LevelKey(type, haveText[i] ? std::string_view(texts[i]) : std::string_view(),
                        level.descending);
      };

      // Down the levels from the top node: a node found for the key, or a
      // new one numbered in the order the records need them.
      std::string nodeId = topId;
      for (size_t i = 0; i < last; ++i) {
        key = levelKey(i);
        std::string childId;
        if (!batch.Child(nodeId, key, childId)) {
          dbIncrementId(16, nodeCounter);
          childId = nodeCounter;
          batch.AddNode(nodeId, key, childId);
        }
        nodeId = std::move(childId);
      }
      batch.AddRecord(nodeId, levelKey(last), recordId);
      if (batch.Full()) batch.Write();
    }
    if (StorageUser().StopRequested()) cancelled = true;
  }
  batch.Write();
  StorageUser().Progress("", false);
  return cancelled ? 2 : 1;
}
