// Formula tokens, the compiler to postfix code, the item reader and renaming
// in formula texts.
#include "dictionary/formula.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "dictionary/fields.h"
#include "values/num.h"
#include "storage/keypath.h"

// Turns formula text into postfix code and later reads that code back item by item.
// TokenizeFormula splits the text, and Compiler walks the tokens once with an operator stack,
// appending operands at once and operators when precedence releases them. Beside the code it keeps
// a stack of value kinds, which checks the shape of the formula and yields its result kind.
// RefreshCodeKinds replays the same kind rules over finished code through ReadFormulaItem, so both
// sides must agree on the item layout. RenameInFormulaText works on the text alone and uses the
// same tokens as the compiler.
static_assert(std::endian::native == std::endian::little,
              "compiled formulas hold doubles low byte first");

// While findLink is unset, a name followed by a separator is reported as not found.
FormulaLinkHooks gFormulaLinks;

namespace {

constexpr uint8_t kLinkMark = 175;  // »

// These bytes end a name. Blanks, digits, quotes and brackets are not among them, so they may
// stand inside a name once it has begun.
bool IsNameStop(uint8_t c) {
  return c == '(' || c == ')' || c == '*' || c == '+' || c == '-' || c == '/' || c == ':' ||
         c == '^' || c == kLinkMark;
}

// Orders two key components by content, skipping the length byte in front. With that byte
// included, a one-byte key "B" would sort before a two-byte key "AZ"; without it "AZ" comes first.
bool KeyBefore(std::string_view a, std::string_view b) {
  return a.substr(a.empty() ? 0 : 1) < b.substr(b.empty() ? 0 : 1);
}

void AppendDouble(std::string& code, double v) {
  char b[8];
  std::memcpy(b, &v, 8);
  code.append(b, 8);
}

// Operator precedences, doubled so that the negation of an operand sits
// between * / and ^: on the stack, and when an operator arrives.
constexpr int kBottom = 0, kOpenOnStack = 2, kNegate = 11;
// Both arrival values lie below every real operator and above an open parenthesis on the stack, so
// a ")" or the end of the text releases all operators back to the nearest "(".
constexpr int kArriveOpen = 16, kArriveClose = 6, kArriveEnd = 4;
constexpr char kNegateOp = 'n';

int OperatorPrecedence(char op) {
  switch (op) {
    case '+': case '-': return 8;
    case '*': case '/': return 10;
    case '^': return 12;
    case kNegateOp: return kNegate;
    case '(': return kOpenOnStack;
    default: return kBottom;
  }
}

// A negation becomes a plain subtraction, because its left operand 0 has already been emitted.
uint8_t ItemOf(char op) {
  switch (op) {
    case '+': return fitem::kAdd;
    case '-': case kNegateOp: return fitem::kSubtract;
    case '*': return fitem::kMultiply;
    case '/': return fitem::kDivide;
    default: return fitem::kPower;
  }
}

// Holds the state of one compilation and is meant for a single Run, since nothing resets the
// stacks or the code. The bool helpers record the error through Fail before they return false, so
// the caller only has to hand back Result().
class Compiler {
 public:
  Compiler(Handle db, std::string_view text, std::string_view fieldId)
      : db_(db), text_(text), fieldId_(fieldId) {}

  CompiledFormula Run(int rounding) {
    CompiledFormula out;
    if (text_.size() > static_cast<size_t>(kMaxFormulaText)) return Fail(kMaxFormulaText + 1);
    // The prefix goes in first, so its two bytes count in each later length check and leave 253
    // bytes for the items. Digits outside 0 to 9 give code without a prefix.
    if (rounding >= 0 && rounding <= kMaxRoundingDigits) {
      code_ += static_cast<char>(fitem::kRounding);
      code_ += static_cast<char>(rounding);
    }
    tokens_ = TokenizeFormula(text_);
    ops_.push_back(0);  // bottom marker
    // The loop alternates between two states: waiting for an operand, or having one and waiting
    // for an operator or ")". An opening parenthesis and a leading "-" keep it waiting for an
    // operand.
    bool expectOperand = true;
    for (i_ = 0; i_ < tokens_.size(); ++i_) {
      const FormulaToken& t = tokens_[i_];
      const int pos = static_cast<int>(t.start) + 1;
      if (expectOperand) {
        switch (t.kind) {
          case FormulaTokenKind::Number:
          case FormulaTokenKind::Date:
          case FormulaTokenKind::Time:
            if (!Constant(t)) return Result();
            expectOperand = false;
            break;
          case FormulaTokenKind::Name:
            if (!Reference()) return Result();
            expectOperand = false;
            break;
          case FormulaTokenKind::Open:
            ops_.push_back('(');
            break;
          case FormulaTokenKind::Operator:
            if (t.op != '-') return Fail(pos);
            // 0, the operand, then a subtraction: the operand negated.
            if (!Emit(fitem::kNumber, 0.0, ValueKind::Number, pos)) return Result();
            // Nothing is popped here, as the operand is still to come. In 3*-2 the "*" stays below
            // the negation, giving 3 0 2 - * and so -6. In -2^2 the power binds tighter than the
            // negation, giving 0 2 2 ^ - and so -4.
            ops_.push_back(kNegateOp);
            break;
          default:
            return Fail(pos);
        }
        continue;
      }
      switch (t.kind) {
        case FormulaTokenKind::Operator:
          // Operators of equal precedence are released first, which makes all of them group from
          // the left: 8-3-2 is 3, and 2^3^2 is (2^3)^2, or 64.
          if (!PopWhile(OperatorPrecedence(t.op), pos)) return Result();
          ops_.push_back(t.op);
          expectOperand = true;
          break;
        case FormulaTokenKind::Close:
          if (!PopWhile(kArriveClose, pos)) return Result();
          // With no "(" left, the bottom marker is on top and the error points at the surplus ")".
          if (ops_.back() != '(') return Fail(pos);
          ops_.pop_back();
          break;
        default:
          // Two operands in a row, a separator not after a name, an invalid token.
          return Fail(pos);
      }
    }
    const int endPos = static_cast<int>(text_.size()) + 1;
    // An empty text reports position 1, while "3+" reports 3, just past its end.
    if (expectOperand) return Fail(tokens_.empty() ? 1 : endPos);
    if (!PopWhile(kArriveEnd, endPos)) return Result();
    // An unclosed "(" stops the popping above and is still on the stack here. Exactly one kind
    // must remain, that of the result.
    if (ops_.back() != 0 || kinds_.size() != 1) return Fail(endPos);
    out.ok = true;
    out.code = code_;
    out.kind = kinds_.back();
    return out;
  }

 private:
  CompiledFormula Fail(int pos, std::string message = kFormulaErrorMessage) {
    failed_ = true;
    error_.ok = false;
    error_.message = std::move(message);
    error_.errorPos = pos < 1 ? 1 : pos;
    return error_;
  }
  CompiledFormula Result() const { return error_; }

  // Called before any byte of an item is appended, so the code never passes its limit and never
  // ends in half an item.
  bool Fits(size_t more, int pos) {
    if (code_.size() + more > static_cast<size_t>(kMaxFormulaCode)) {
      Fail(pos);
      return false;
    }
    return true;
  }

  // kinds_ grows and shrinks as the evaluator's stack will, so its size here is the depth the code
  // needs at this point. The 0 put before a negated operand takes a place too.
  bool Push(ValueKind k, int pos) {
    // A code that needs more than the evaluator's 19 values could never give
    // a result: refused here rather than stored.
    if (kinds_.size() >= static_cast<size_t>(kMaxFormulaStack)) {
      Fail(pos);
      return false;
    }
    kinds_.push_back(k);
    return true;
  }

  bool Emit(uint8_t item, double v, ValueKind k, int pos) {
    // Nine bytes are the item byte and the eight of the double.
    if (!Fits(9, pos) || !Push(k, pos)) return false;
    code_ += static_cast<char>(item);
    AppendDouble(code_, v);
    return true;
  }

  bool Constant(const FormulaToken& t) {
    const int pos = static_cast<int>(t.start) + 1;
    if (t.kind == FormulaTokenKind::Number) {
      double v = 0;
      auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
      // The whole token must be consumed, so a number that is out of range or only partly readable
      // is refused at its first character.
      if (r.ec != std::errc() || r.ptr != t.text.data() + t.text.size()) return Fail(pos), false;
      return Emit(fitem::kNumber, v, ValueKind::Number, pos);
    }
    if (t.kind == FormulaTokenKind::Date) {
      int32_t day = DateToDayNumber(t.text);
      // Day number 0 counts as an unusable date, so it never gets into the code.
      if (day == 0) return Fail(pos), false;
      return Emit(fitem::kDate, day, ValueKind::Date, pos);
    }
    return Emit(fitem::kTime, TimeToSeconds(t.text), ValueKind::Time, pos);
  }

  // A name, with the link names before it when it is followed by separators.
  bool Reference() {
    // Each pass resolves one name in the file reached so far. In A:B:C, A is looked up as a link
    // of db_, B as a link of A's lookup file, and C as a field of B's. On success i_ is left on
    // the field name, and the loop in Run steps past it.
    Handle file = db_;
    std::string linkPath;
    for (;;) {
      const FormulaToken& name = tokens_[i_];
      const int pos = static_cast<int>(name.start) + 1;
      bool link = i_ + 1 < tokens_.size() && tokens_[i_ + 1].kind == FormulaTokenKind::Separator;
      if (!link) return Field(file, linkPath, name);
      std::string linkId;
      Handle lookup = 0;
      if (!gFormulaLinks.findLink || !gFormulaLinks.findLink(file, name.text, linkId, lookup) ||
          linkId.empty())
        return NotFound(file, name), false;
      // The path length is stored in a single byte, and the whole item has to fit into the code as
      // well.
      if (linkPath.size() + linkId.size() > 200) return Fail(pos), false;
      linkPath += linkId;
      file = lookup;
      // Steps over the link name and its separator. What follows must be a name; otherwise the
      // error points at the token found there, or just past the text if there is none.
      i_ += 2;
      if (i_ >= tokens_.size() || tokens_[i_].kind != FormulaTokenKind::Name) {
        int at = i_ < tokens_.size() ? static_cast<int>(tokens_[i_].start) + 1
                                     : static_cast<int>(text_.size()) + 1;
        return Fail(at), false;
      }
    }
  }

  void NotFound(Handle file, const FormulaToken& name) {
    std::string m = "\"" + name.text + "\" ";
    m += file == db_ ? "is not a number, calc, date, or time field above this one."
                     : "is not a number, calculation, date or time field.";
    Fail(static_cast<int>(name.start) + 1, m);
  }

  bool Field(Handle file, const std::string& linkPath, const FormulaToken& name) {
    const int pos = static_cast<int>(name.start) + 1;
    std::string id;
    FieldInfo f;
    bool ok = !NormalizeName(name.text).empty() && FindFieldByName(file, name.text, id) &&
              ReadField(file, id, f) && f.Complete() && IsFormulaOperandType(f.type);
    // A computed field of the same file must have a smaller key than the field being compiled. The
    // comparison is strict, so a field cannot use itself, and references that keep to it cannot
    // form a circle. Computed fields of other files are not checked here.
    if (ok && file == db_ && IsComputedType(f.type)) ok = KeyBefore(id, fieldId_);
    if (!ok) return NotFound(file, name), false;
    const ValueKind k = KindOfType(f.type);
    if (linkPath.empty()) {
      // Two bytes for item and kind, plus the field key with its own length byte. The lookup form
      // below needs a third for the length of the link path.
      if (!Fits(2 + id.size(), pos) || !Push(k, pos)) return false;
      code_ += static_cast<char>(fitem::kField);
      code_ += static_cast<char>(k);
    } else {
      if (!Fits(3 + linkPath.size() + id.size(), pos) || !Push(k, pos)) return false;
      code_ += static_cast<char>(fitem::kLookup);
      code_ += static_cast<char>(k);
      code_ += static_cast<char>(linkPath.size());
      code_ += linkPath;
    }
    code_ += id;
    return true;
  }

  // Pops and appends every stacked operator of precedence >= arriving.
  bool PopWhile(int arriving, int pos) {
    // The bottom marker is tested apart from its precedence, so ops_ never becomes empty and
    // back() stays valid.
    while (OperatorPrecedence(ops_.back()) >= arriving && ops_.back() != 0) {
      char op = ops_.back();
      if (op == '(') break;
      ops_.pop_back();
      if (kinds_.size() < 2 || !Fits(1, pos)) return Fail(pos), false;
      // The right operand is on top. The order matters for kinds as well as values, and the result
      // takes the left operand's place, so each operator shrinks the stack by one.
      ValueKind b = kinds_.back();
      kinds_.pop_back();
      ValueKind a = kinds_.back();
      uint8_t item = ItemOf(op);
      kinds_.back() = KindOfOperation(a, item, b);
      code_ += static_cast<char>(item);
    }
    return true;
  }

  Handle db_;
  std::string_view text_;
  std::string_view fieldId_;
  std::vector<FormulaToken> tokens_;
  size_t i_ = 0;
  std::vector<char> ops_;
  std::vector<ValueKind> kinds_;
  std::string code_;
  bool failed_ = false;
  CompiledFormula error_;
};

// Takes one key component, returned with its length byte. On false, pos is unchanged.
bool ReadComponent(std::string_view code, size_t& pos, std::string_view& comp) {
  if (pos >= code.size()) return false;
  size_t n = static_cast<uint8_t>(code[pos]);
  if (n == 0 || n > 63 || pos + 1 + n > code.size()) return false;
  comp = code.substr(pos, 1 + n);
  pos += 1 + n;
  return true;
}

// A link path: the length byte and that many bytes, made of whole components.
bool ReadLinkPath(std::string_view code, size_t& pos, std::string_view& path) {
  // The path comes back without its length byte. A length of 0 is accepted and gives an empty
  // path; a component that runs past the path's end is refused even if the code itself goes on.
  if (pos >= code.size()) return false;
  size_t n = static_cast<uint8_t>(code[pos]);
  if (pos + 1 + n > code.size()) return false;
  path = code.substr(pos + 1, n);
  size_t p = 0;
  std::string_view c;
  while (p < path.size())
    if (!ReadComponent(path, p, c)) return false;
  pos += 1 + n;
  return true;
}

// Checked before the byte is cast, so a reference item never carries a value outside the enum.
bool IsKindByte(uint8_t k) {
  return k == static_cast<uint8_t>(ValueKind::Number) || k == static_cast<uint8_t>(ValueKind::Date) ||
         k == static_cast<uint8_t>(ValueKind::Time);
}

}  // namespace

ValueKind KindOfType(int fieldType) {
  if (IsDateValued(fieldType)) return ValueKind::Date;
  if (IsTimeValued(fieldType)) return ValueKind::Time;
  return ValueKind::Number;
}

int TypeOfKind(ValueKind kind) {
  switch (kind) {
    case ValueKind::Date: return Code(FieldType::CalcDate);
    case ValueKind::Time: return Code(FieldType::CalcTime);
    default: return Code(FieldType::CalcNumber);
  }
}

ValueKind KindOfOperation(ValueKind a, uint8_t op, ValueKind b) {
  // Dates are tested before times, so a date combined with a time stays a date. Only the
  // difference of two dates or of two times loses its kind: date - date is a number, date - 7 a
  // date.
  if (a == ValueKind::Date || b == ValueKind::Date) {
    if (a == ValueKind::Date && b == ValueKind::Date && op == fitem::kSubtract) return ValueKind::Number;
    return ValueKind::Date;
  }
  if (a == ValueKind::Time || b == ValueKind::Time) {
    if (a == ValueKind::Time && b == ValueKind::Time && op == fitem::kSubtract) return ValueKind::Number;
    return ValueKind::Time;
  }
  return ValueKind::Number;
}

bool ReadFormulaItem(std::string_view code, size_t& pos, FormulaItem& item) {
  if (pos >= code.size()) return false;
  // Reading advances a local copy, and pos is set only at the end, so a failed read leaves the
  // caller's position alone. The item is reset first and may be partly filled after a failure.
  size_t p = pos;
  item = FormulaItem{};
  item.op = static_cast<uint8_t>(code[p++]);
  switch (item.op) {
    case fitem::kAdd: case fitem::kSubtract: case fitem::kMultiply: case fitem::kDivide:
    case fitem::kPower:
      break;
    case fitem::kNumber: case fitem::kDate: case fitem::kTime:
      if (p + 8 > code.size()) return false;
      // Copied bytewise because the constant may start at any offset in the code.
      std::memcpy(&item.value, code.data() + p, 8);
      p += 8;
      break;
    case fitem::kRounding:
      if (p >= code.size()) return false;
      item.digits = static_cast<uint8_t>(code[p++]);
      break;
    case fitem::kField: case fitem::kLookup:
      if (p >= code.size() || !IsKindByte(static_cast<uint8_t>(code[p]))) return false;
      // An item byte always precedes the kind byte, so a real offset is at least 1 and 0 can mean
      // none.
      item.kindAt = p;
      item.kind = static_cast<ValueKind>(code[p++]);
      if (item.op == fitem::kLookup && !ReadLinkPath(code, p, item.linkPath)) return false;
      if (!ReadComponent(code, p, item.fieldId)) return false;
      break;
    case fitem::kFieldNoKind: case fitem::kLookupNoKind:
      if (item.op == fitem::kLookupNoKind && !ReadLinkPath(code, p, item.linkPath)) return false;
      if (!ReadComponent(code, p, item.fieldId)) return false;
      break;
    default:
      return false;
  }
  pos = p;
  return true;
}

int RoundingOf(std::string_view code) {
  // A prefix with more than 9 digits reads as no rounding, although WithRounding still strips it.
  if (code.size() >= 2 && static_cast<uint8_t>(code[0]) == fitem::kRounding &&
      static_cast<uint8_t>(code[1]) <= kMaxRoundingDigits)
    return static_cast<uint8_t>(code[1]);
  return kNoRounding;
}

std::string WithRounding(std::string_view code, int digits) {
  std::string_view body = code;
  if (body.size() >= 2 && static_cast<uint8_t>(body[0]) == fitem::kRounding) body.remove_prefix(2);
  std::string out;
  if (digits >= 0 && digits <= kMaxRoundingDigits) {
    // Checked against the body without its old prefix, so swapping one digit for another does not
    // count the two bytes twice.
    if (body.size() + 2 > static_cast<size_t>(kMaxFormulaCode)) return std::string(code);
    out += static_cast<char>(fitem::kRounding);
    out += static_cast<char>(digits);
  }
  out += body;
  return out;
}

CompiledFormula CompileFormula(Handle db, std::string_view text, std::string_view fieldId,
                               int rounding) {
  Compiler c(db, text, fieldId);
  return c.Run(rounding);
}

// Runs the code on kinds instead of values. References are rewritten in place, one byte for one
// byte, so offsets and length stay the same. If it returns false, kind is untouched but earlier
// kind bytes may already have changed.
bool RefreshCodeKinds(Handle db, std::string& code, ValueKind& kind) {
  std::vector<ValueKind> kinds;
  size_t pos = 0;
  FormulaItem it;
  while (pos < code.size()) {
    const size_t at = pos;
    if (!ReadFormulaItem(code, pos, it)) return false;
    if (it.op == fitem::kRounding) {
      // A rounding item is valid at offset 0 only.
      if (at != 0) return false;
      continue;
    }
    if (it.IsOperator()) {
      if (kinds.size() < 2) return false;
      ValueKind b = kinds.back();
      kinds.pop_back();
      kinds.back() = KindOfOperation(kinds.back(), it.op, b);
      continue;
    }
    ValueKind k = ValueKind::Number;
    if (it.op == fitem::kDate) k = ValueKind::Date;
    else if (it.op == fitem::kTime) k = ValueKind::Time;
    else if (it.op == fitem::kField || it.op == fitem::kFieldNoKind) {
      FieldInfo f;
      if (ReadField(db, it.fieldId, f) && f.Complete()) k = KindOfType(f.type);
      // A field changed from number to date turns its byte from 2 into 3, and the operators after
      // it then work with the new kind.
      if (it.op == fitem::kField) code[it.kindAt] = static_cast<char>(k);
    } else if (it.op == fitem::kLookup) {
      // Lookup references keep the kind stored at compile time; the form without a kind byte
      // counts as a number.
      k = it.kind;
    }
    kinds.push_back(k);
  }
  if (kinds.size() != 1) return false;
  kind = kinds.back();
  return true;
}

// Never fails: text that cannot be read becomes an Invalid token, which the compiler refuses at
// its place. Offsets refer to the original text, so a caller can mark or replace a token there.
std::vector<FormulaToken> TokenizeFormula(std::string_view text) {
  std::vector<FormulaToken> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == ' ') {
      ++i;
      continue;
    }
    FormulaToken t;
    t.start = i;
    if (c == '*' || c == '+' || c == '-' || c == '/' || c == '^') {
      t.kind = FormulaTokenKind::Operator;
      t.op = static_cast<char>(c);
      t.end = ++i;
    } else if (c == '(' || c == ')') {
      t.kind = c == '(' ? FormulaTokenKind::Open : FormulaTokenKind::Close;
      t.end = ++i;
    } else if (c == ':' || c == kLinkMark) {
      t.kind = FormulaTokenKind::Separator;
      t.end = ++i;
    } else if ((c >= '0' && c <= '9') || c == '.') {
      int dots = 0;
      bool digit = false;
      // Takes the whole run of digits and points, so 1.2.3 is one invalid token rather than two
      // numbers. Signs and exponents are not part of a number.
      while (i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
        if (text[i] == '.') ++dots;
        else digit = true;
        ++i;
      }
      t.end = i;
      t.text = std::string(text.substr(t.start, i - t.start));
      t.kind = dots > 1 || !digit ? FormulaTokenKind::Invalid : FormulaTokenKind::Number;
    } else if (c == '\'' || c == '"') {
      // Only the same quote character closes a date. Without one the date runs to the end of the
      // text, whereas an unclosed "[" gives an invalid token.
      size_t close = text.find(static_cast<char>(c), i + 1);
      size_t stop = close == std::string_view::npos ? n : close;
      t.kind = FormulaTokenKind::Date;
      t.text = std::string(text.substr(i + 1, stop - i - 1));
      i = close == std::string_view::npos ? n : close + 1;
      t.end = i;
    } else if (c == '[') {
      size_t close = text.find(']', i + 1);
      if (close == std::string_view::npos) {
        t.kind = FormulaTokenKind::Invalid;
        i = t.end = n;
      } else {
        t.kind = FormulaTokenKind::Time;
        t.text = std::string(text.substr(i + 1, close - i - 1));
        i = t.end = close + 1;
      }
    } else {
      while (i < n && !IsNameStop(static_cast<uint8_t>(text[i]))) ++i;
      // Inner blanks belong to the name, trailing ones do not: "Unit price * 2" gives a name from
      // 0 to 10. The text is cut to 25 characters, but end still covers the full name.
      size_t e = i;
      while (e > t.start && text[e - 1] == ' ') --e;
      t.end = e;
      t.kind = FormulaTokenKind::Name;
      t.text = std::string(text.substr(t.start, std::min<size_t>(e - t.start, kMaxFormulaName)));
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string RenameInFormulaText(std::string_view text, std::string_view oldName,
                                std::string_view newName, bool linkNames) {
  // Both sides are normalized before comparing. An old name that normalizes to nothing matches no
  // token, so the text comes back as it was.
  const std::string target = NormalizeName(oldName);
  std::string out(text);
  if (target.empty()) return out;
  std::vector<FormulaToken> tokens = TokenizeFormula(text);
  // Back to front, so that earlier offsets stay valid.
  for (size_t k = tokens.size(); k-- > 0;) {
    const FormulaToken& t = tokens[k];
    if (t.kind != FormulaTokenKind::Name) continue;
    bool beforeSeparator = k + 1 < tokens.size() && tokens[k + 1].kind == FormulaTokenKind::Separator;
    bool afterSeparator = k > 0 && tokens[k - 1].kind == FormulaTokenKind::Separator;
    // For "Cust:Name + Name", renaming the field Name changes only the last token, and with
    // linkNames a link Cust changes only the first.
    if (linkNames ? !beforeSeparator : (beforeSeparator || afterSeparator)) continue;
    if (NormalizeName(t.text) != target) continue;
    const size_t len = t.end - t.start;
    // Measured on the text as changed so far. Replacing 5 characters by 12 in a text of 250 would
    // give 257, so that token keeps its old name.
    if (out.size() - len + newName.size() > static_cast<size_t>(kMaxFormulaText)) continue;
    out.replace(t.start, len, newName);
  }
  return out;
}
