// Find patterns: what the pattern typed into one field of a request page asks
// for. A pattern is cut into tokens by the field's type exactly as values are
// (words for the text kinds, number, date and time tokens otherwise); each
// token carries its comparison operator, its negation and, for a range, the
// token after the range mark as its upper bound. "=" alone asks for an empty
// field and "<>=" alone for a field that is not empty.
//
// A record's token x qualifies for a condition t (the engine answers this
// from the field's index; QualifiesToken states it for one token):
//   plain       text kinds: x begins with t; other kinds: x = t
//   =t          x = t
//   >t >=t      x > t, x >= t
//   <t <=t      x < t, x <= t
//   t..u        x >= t and x <= u; for text kinds u is matched like a plain
//               token (words beginning with u are in); without u no upper bound;
//               ">" in front leaves t out, "<" or "<=" in front drops the lower end
// Tokens compare as unsigned bytes. A negated condition holds for a record
// that has no qualifying token in the field.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/dbam.h"

// How the evaluation reads the operators: as typed (Find), or every token an
// exact match, without negation or ranges (lookups through links).
enum class MatchMode : uint8_t { AsTyped = 0, Exact = 2 };

enum class PatternKind : uint8_t {
  None,      // no token and neither form below: sets no condition
  Tokens,    // every condition must hold
  Empty,     // "=" alone: the field has no token
  NotEmpty,  // "<>=" alone: the field has at least one token
};

struct FindCondition {
  TokenOp op = TokenOp::None;
  bool negated = false;
  std::string token;   // 1..kMaxTokenLength bytes
  bool range = false;  // t..u
  bool bounded = false;  // a range with its upper bound
  std::string upper;
};

struct FindPattern {
  PatternKind kind = PatternKind::None;
  std::vector<FindCondition> conditions;  // kind Tokens: at least one
};

// The pattern text of a field of the given type (a field missing from the
// dictionary is taken as Text by the caller).
FindPattern ParsePattern(int fieldType, std::string_view text, MatchMode mode);

// Whether one token x of a record qualifies for the condition as the table
// above says (negation is left to the caller: it is about all the tokens).
bool QualifiesToken(const FindCondition& c, bool textKind, std::string_view x);

// Whether the first as many bytes of x as bound has are at most bound: the
// upper side of plain text tokens and of text ranges.
bool PrefixAtMost(std::string_view x, std::string_view bound);
