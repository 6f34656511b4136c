// Find patterns cut into conditions.
#include "records/findpat.h"

#include "storage/dbsubs.h"

namespace {

// The pattern without the characters the token reader passes over between
// tokens (blanks and the like), the operator characters kept.
std::string Marks(std::string_view text) {
  std::string s;
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    if (c == '<' || c == '>' || c == '=' || TokenFoldUpper(c) != ' ') s += ch;
  }
  return s;
}

int Compare(std::string_view a, std::string_view b) { return a.compare(b); }

}  // namespace

bool PrefixAtMost(std::string_view x, std::string_view bound) {
  return Compare(x.substr(0, bound.size()), bound) <= 0;
}

FindPattern ParsePattern(int fieldType, std::string_view text, MatchMode mode) {
  FindPattern p;
  std::vector<Token> tokens;
  TokenReader reader;
  reader.Start(fieldType, text);
  Token t;
  while (reader.Next(t)) tokens.push_back(t);
  if (tokens.empty()) {
    std::string marks = Marks(text);
    if (marks == "=") p.kind = PatternKind::Empty;
    else if (marks == "<>=") p.kind = PatternKind::NotEmpty;
    return p;
  }
  p.kind = PatternKind::Tokens;
  for (size_t i = 0; i < tokens.size(); ++i) {
    FindCondition c;
    c.token = tokens[i].bytes;
    if (mode == MatchMode::Exact) {
      c.op = TokenOp::Equal;
    } else {
      c.op = tokens[i].op;
      c.negated = tokens[i].negated;
      // "=" ends the token; a range mark after it is passed over and the
      // next token stands on its own.
      if (tokens[i].range && c.op != TokenOp::Equal) {
        c.range = true;
        if (i + 1 < tokens.size()) {
          c.bounded = true;
          c.upper = tokens[++i].bytes;
        }
      }
    }
    p.conditions.push_back(std::move(c));
  }
  return p;
}

bool QualifiesToken(const FindCondition& c, bool textKind, std::string_view x) {
  int lower = Compare(x, c.token);
  if (c.range) {
    // An operator in front moves the lower end: ">" leaves t out, "<" and
    // "<=" start from the first token.
    if (c.op == TokenOp::Greater ? lower <= 0
        : c.op == TokenOp::Less || c.op == TokenOp::AtMost ? false
                                                            : lower < 0)
      return false;
    if (!c.bounded) return true;
    return textKind ? PrefixAtMost(x, c.upper) : Compare(x, c.upper) <= 0;
  }
  switch (c.op) {
    case TokenOp::Equal: return lower == 0;
    case TokenOp::Greater: return lower > 0;
    case TokenOp::AtLeast: return lower >= 0;
    case TokenOp::Less: return lower < 0;
    case TokenOp::AtMost: return lower <= 0;
    case TokenOp::None: break;
  }
  return textKind ? x.substr(0, c.token.size()) == c.token : lower == 0;
}
