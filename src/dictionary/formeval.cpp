// EvaluateFormula and the reading of calculations and record values.
#include "dictionary/formeval.h"

#include <cmath>
#include <limits>

#include "dictionary/fields.h"
#include "values/num.h"
#include "storage/dbam.h"
#include "storage/keypath.h"

namespace {

// A reference's operand: its value, and whether the field had one.
struct Operand {
  double value = 0;
  bool hasValue = false;
};

Operand ReadOperand(Handle db, std::string_view recordPath, const FormulaItem& it) {
  Operand o;
  std::string text;
  bool found = false;
  if (it.IsLookup()) {
    found = gFormulaLinks.lookupValue &&
            gFormulaLinks.lookupValue(db, recordPath, it.linkPath, it.fieldId, text);
  } else {
    found = ReadRecordValue(db, recordPath, it.fieldId, text);
  }
  if (!found || text.empty()) return o;
  const ValueKind kind = it.op == fitem::kField || it.op == fitem::kLookup ? it.kind : ValueKind::Number;
  switch (kind) {
    case ValueKind::Date:
      o.value = DateToDayNumber(text);
      o.hasValue = true;
      break;
    case ValueKind::Time:
      o.value = TimeToSeconds(text);  // -1 when invalid, still a value
      o.hasValue = true;
      break;
    default: {
      double v = 0;
      if (TextToReal(NormalizeNumber(text), v)) {
        o.value = v;
        o.hasValue = true;
      }
      break;
    }
  }
  return o;
}

// Whole days or seconds of a result, truncated toward zero; false when the
// value does not fit 32 bits.
bool WholeNumber(double v, int32_t& out) {
  if (!std::isfinite(v)) return false;
  double t = std::trunc(v);
  if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(t);
  return true;
}

}  // namespace

bool ReadRecordValue(Handle db, std::string_view recordPath, std::string_view fieldId,
                     std::string& text) {
  std::string path(recordPath);
  path += fieldId;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, path, 255, v, &kind) || kind == kKindBareKey) return false;
  text = kind == kKindGroup ? ValueText(db, v, kind) : v;
  return true;
}

bool ReadCalculation(Handle db, std::string_view fieldId, int& type, std::string& code) {
  FieldInfo f;
  if (!ReadField(db, fieldId, f) || !f.hasType) return false;
  type = f.type;
  if (!IsRecomputedType(type)) return false;
  uint8_t kind = kKindValue;
  return hbGet(db, kp::FieldAttr(fieldId, kAttrCompiled), 255, code, &kind) &&
         kind == kKindValue && !code.empty();
}

bool EvaluateFormula(Handle db, std::string_view code, std::string_view recordPath,
                     ValueKind resultKind, std::string& result) {
  double stack[kMaxFormulaStack];
  int depth = 0;
  int digits = kNoRounding;
  bool anyReference = false, anyValue = false, badDate = false;
  size_t pos = 0;
  FormulaItem it;
  while (pos < code.size()) {
    const size_t at = pos;
    if (!ReadFormulaItem(code, pos, it)) return false;
    if (it.op == fitem::kRounding) {
      if (at != 0 || it.digits > kMaxRoundingDigits) return false;
      digits = it.digits;
      continue;
    }
    if (it.IsOperator()) {
      if (depth < 2) return false;
      const double b = stack[--depth];
      double& a = stack[depth - 1];
      switch (it.op) {
        case fitem::kAdd: a = a + b; break;
        case fitem::kSubtract: a = a - b; break;
        case fitem::kMultiply: a = a * b; break;
        case fitem::kDivide:
          if (b == 0) return false;
          a = a / b;
          break;
        default: a = std::pow(a, b); break;
      }
      continue;
    }
    if (depth >= kMaxFormulaStack) return false;
    if (it.IsReference()) {
      anyReference = true;
      Operand o = ReadOperand(db, recordPath, it);
      if (o.hasValue) anyValue = true;
      const bool dateKind = (it.op == fitem::kField || it.op == fitem::kLookup) &&
                            it.kind == ValueKind::Date;
      if (dateKind && o.value == 0) badDate = true;
      stack[depth++] = o.value;
    } else {
      stack[depth++] = it.value;
    }
  }
  if (depth != 1 || badDate || (anyReference && !anyValue)) return false;
  const double v = stack[0];
  int32_t whole = 0;
  switch (resultKind) {
    case ValueKind::Date:
      result = WholeNumber(v, whole) ? DayNumberToDate(whole) : "?";
      return true;
    case ValueKind::Time:
      result = WholeNumber(v, whole) ? SecondsToTime(whole) : "?";
      return true;
    default:
      result = RealToText(v, kMaxValueLength);
      if (digits != kNoRounding) result = RoundNumberText(result, digits);
      return true;
  }
}
