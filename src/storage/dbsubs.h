// Routines under the record and index store: the token reader, the token
// encodings, text collation for sort keys, and sorting the found set into the
// sort tree (8).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/dbam.h"
#include "storage/hbam.h"

// One tokenization of one value text. Separators are skipped before every
// token and an optional operator ("<", ">", "=", "<=", ">=", "<>", "<>=") is
// read; a range mark ("..", "...") after a token sets its range flag.
class TokenReader {
 public:
  void Start(int fieldType, std::string_view text);
  // The next non-empty token; false at the end of the text.
  bool Next(Token& token);

 private:
  void SkipSeparators();
  void ReadOperator(Token& token);
  bool ReadRangeMark();
  bool ReadWord(std::string& out);
  bool ReadNumber(std::string& out, bool& range);
  bool ReadDateOrTime(std::string& out, bool& range);

  TokenKind kind_ = TokenKind::Word;
  std::string text_;
  size_t pos_ = 0;
};

// The two folding tables of the word reader (code 0 reads as a blank).
uint8_t TokenFoldUpper(uint8_t c);
uint8_t TokenFoldLower(uint8_t c);

// Orders two keys (or components without their length byte) by their
// bytes as unsigned, a prefix first: -1, 0 or 1. Inline: the merges of the
// token sets call it once a key.
inline int CompareKeys(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Token encodings.
// Digits of a number text as its token; false when no digit occurs.
bool EncodeNumber(std::string_view text, std::string& token);
// Date token: year div 100; (year mod 100) * 2, + 1 for months above 7;
// (month mod 8) * 32 + day.
std::string EncodeDate(int year, int month, int day);
// Time token: h * 8 + m div 8; (m mod 8) * 32 + s div 2; (s mod 2) * 128.
std::string EncodeTime(int hour, int minute, int second);

// Collation of a text sort key: accented letters become their base letters
// (u-umlaut "ue", sharp s "Ss" ...); the last character is then set to 01h,
// the level separator the key ends with.
void CollateText(std::string& key);

// Greatest number of sort levels used, and the longest level key before the
// FEh rule.
constexpr int kMaxSortLevels = 50;
constexpr int kMaxLevelKey = 60;

// The level key of a value for one sort level: its tokens each followed by
// 01h (collated for text types), cut to 60 bytes, 01h alone for no tokens;
// complemented for a descending level; FEh put in front of a key that would
// start with FEh or FFh.
std::string LevelKey(int fieldType, std::string_view text, bool descending);

// What sorting needs from the links, which live far above the engine: the
// value of a field of a linked file for a record, and the reset of the
// lookups before each record. rules/ruleservices.h has the program's
// implementation, wired by src/app; without one a level reached through a
// link sorts as an empty value.
class SortLinks {
 public:
  virtual ~SortLinks() = default;
  virtual void ResetLookups() = 0;
  // Value (lines joined) and type of field fieldId of the first record matched
  // through linkRef for record recordId of db; false when there is none.
  virtual bool LinkedValue(Handle db, std::string_view linkRef, std::string_view recordId,
                           std::string_view fieldId, std::string& text, int& fieldType) = 0;
};
// Wires the links (not owned; they must outlive their use); nullptr: none.
void SetSortLinks(SortLinks* links);
// The links wired, or nullptr.
SortLinks* SortLinksInUse();

// Sorts the records of the found set (a group whose member keys are record
// IDs) by the sort order (14) into the sort tree (8). Returns 0 when the sort
// order is empty, 1 when sorted, 2 when Esc stopped it (what was placed stays).
// The tree's entries are gathered in memory for a run of records and written
// in key order, at most kSortBatchBytes of them at a time; the tree is the
// same, entry for entry, as one written record by record.
int SortFoundSet(Handle db, Handle foundSet);
constexpr size_t kSortBatchBytes = size_t(10) << 20;
// Test hook: the memory a batch may take (0: kSortBatchBytes).
void SetSortBatchBytes(size_t bytes);
