// Records, field indexes and index tokens.
//
// A record is the group (5)(record ID); its members are keyed by field ID and
// hold the field's value as text, or, for a text spread over several lines, a
// group of lines (keys in line order). For every field that stores values the
// group (1)(field ID) holds one group per index token, (1)(field ID)(token),
// whose members are bare keys, one per record ID that has the token.
//
// IDs (record IDs, field IDs) are passed as one key component: the length
// byte followed by the ID bytes, as dbNextId hands them out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "storage/hbam.h"

// Longest token NextToken returns.
constexpr int kMaxTokenLength = 75;

enum class TokenKind : uint8_t { Word, Number, Date, Time };
// Token kind of a field type: 1, 6 words; 2, 4, 7 numbers; 3, 8 dates; every
// other type times.
TokenKind TokenKindOf(int fieldType);
// Types 1 and 6, whose sort keys are collated.
bool IsTextType(int fieldType);

// Comparison operator read in front of a token (find patterns).
enum class TokenOp : uint8_t { None, Less, Greater, Equal, AtMost, AtLeast };

struct Token {
  std::string bytes;          // 1..kMaxTokenLength bytes
  TokenOp op = TokenOp::None;
  bool negated = false;       // "<>" in front ("<>=" is negated Equal)
  bool range = false;         // ".." or "..." after it: the next token is the upper bound
};

// Reads the tokens of one value at a time; state is shared, so Begin ... End
// must not be nested (the index operations use readers of their own).
//
// BeginTokens prepares a value text. BeginTokensAt prepares the value that
// was just read from handle h (value and kind as hbGet/hbNext returned them):
// a plain value as it is, a group of lines (kind kKindGroup) as its non-empty
// lines run together in key order.
void BeginTokens(int fieldType, std::string_view value);
void BeginTokensAt(int fieldType, Handle h, std::string_view value, uint8_t kind);
bool NextToken(Token& token);
void EndTokens();

// Text of a value read from h as above: the value, or its lines joined.
std::string ValueText(Handle h, std::string_view value, uint8_t kind);
// All tokens of a value text, in the order read.
std::vector<std::string> ValueTokens(int fieldType, std::string_view text);

// A token back to text: a word as it is; a number as -12.5 or 0.25; a date as
// 3/04/90 (century shown outside 1901..1999); a time as 13:30:00.
std::string TokenToText(TokenKind kind, std::string_view token);
// Readable form of a token whose field type is known, or, without a type, of
// the kind its bytes most likely are (for dumps).
std::string DescribeToken(std::string_view bytes, int fieldType);
std::string DescribeToken(std::string_view bytes);

// The tokens of a value joined by single blanks, at most max - 1 bytes (the
// last token shortened to fit).
std::string KeyList(int fieldType, std::string_view text, int max);

// Reads the type byte of a field from the field table (3)(5); false when the
// definition or its type byte is missing.
bool ReadFieldType(Handle fieldTable, std::string_view fieldId, uint8_t& type);

// Adds (1)(field ID)(token)(record ID) for every token of every value of the
// record. A field without its index group or its type byte is a file error
// report, after which the next field is taken.
void IndexRecord(Handle db, std::string_view recordId);
// IndexRecord for many records in a row (an import): the type of each field
// and the presence of its index group are read once, at the first record
// that has a value of it, and kept. Valid while no field definition or
// index group is removed or retyped; missing ones are looked up (and
// reported) again at every record, as IndexRecord does.
using KnownFieldTypes = std::map<std::string, uint8_t, std::less<>>;  // field ID -> type
class RecordIndexer {
 public:
  explicit RecordIndexer(Handle db) : db_(db) {}
  void Index(std::string_view recordId);

 private:
  Handle db_;
  KnownFieldTypes known_;
};
// Removes the record ID from the token groups of every value of the record;
// token groups left empty are removed.
void UnindexRecord(Handle db, std::string_view recordId);
// For every member of oldValues (field ID = the value before the change),
// moves the record ID from the tokens only the old value has to the tokens
// only the current value has; common tokens are left alone.
void ReindexRecord(Handle db, Handle oldValues, std::string_view recordId);
// Adds the record ID under the first token of the value only.
void IndexValue(int fieldType, Handle tokenGroup, std::string_view text, std::string_view recordId);

// True when the group of h has no member (h is rewound).
bool IsGroupEmpty(Handle h);
// Deletes the members of the group of h from the start until none is left.
void ClearGroup(Handle h);

// Today's date and the time of day as canonical texts (3/04/90, 01:30:00pm).
std::string CurrentDateText();
std::string CurrentTimeText();
