// EvaluateFormula and the reading of calculations and record values.
#include "dictionary/formeval.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "dictionary/fields.h"
#include "dictionary/linkuse.h"
#include "dictionary/recread.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"
#include "values/num.h"

namespace {

// A reference's operand: its value, and whether the field had one.
struct Operand {
  double value = 0;
  bool hasValue = false;
};

// Where a formula's field references are read: the record group at path,
// through values (positioned on the group holding the record) when given.
struct RecordAt {
  std::string_view path;
  RecordReader* values = nullptr;
  std::string_view id;  // the record's key in values' group
};

Operand ReadOperand(Handle db, const RecordAt& rec, const FormulaItem& it) {
  Operand o;
  std::string text;
  bool found = false;
  if (it.IsLookup()) {
    DictionaryLinks* links = DictionaryLinksInUse();
    found = links && links->LookupValue(db, rec.path, it.linkPath, it.fieldId, text);
  } else if (rec.values) {
    found = rec.values->Read(rec.id, it.fieldId, text);
  } else {
    found = ReadRecordValue(db, rec.path, it.fieldId, text);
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
      if (NumberValue(text, v)) {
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
  // Checked before the cast, because converting an out-of-range double to int32_t is undefined.
  // The truncation comes first, so 2147483647.9 still fits as 2147483647.
  if (t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(t);
  return true;
}

}  // namespace

bool NumberValue(std::string_view text, double& value) {
  // As NormalizeNumber leaves it: an optional "-", then "0" alone or digits
  // not starting with 0, then optionally a point and at least one digit.
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const size_t first = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t whole = i - first;
  bool normal = whole > 0 && (text[first] != '0' || whole == 1) &&
                text.size() <= static_cast<size_t>(kMaxValueLength);
  if (normal && i < text.size()) {
    normal = text[i] == '.' && i + 1 < text.size() && whole > 0 && text[first] != '0';
    for (++i; normal && i < text.size(); ++i) normal = text[i] >= '0' && text[i] <= '9';
  }
  if (!normal) return TextToReal(NormalizeNumber(text), value);
  // Checked above as TextToReal checks it; only the conversion is left.
  double v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

bool ReadRecordValue(Handle db, std::string_view recordPath, std::string_view fieldId,
                     std::string& text) {
  std::string path(recordPath);
  // fieldId starts with its own length byte, so it is appended as a finished key component.
  path += fieldId;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, path, 255, v, &kind) || kind == kKindBareKey) return false;
  text = kind == kKindGroup ? ValueText(db, v, kind) : v;
  return true;
}

bool ReadCalculation(Handle db, std::string_view fieldId, int& type, std::string& code) {
  // The definition's group once from the root, its two attributes from there.
  if (fieldId.empty()) return false;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(db, kp::FieldDef(fieldId), 255, v, &kind) || kind != kKindGroup) return false;
  GroupHandle def;
  fpOpenGroupAtCurrent(db, def.id());
  if (!hbInUse(def)) return false;  // a file error report: nothing read
  if (!hbGet(def, Comp(kAttrType), 255, v, &kind) || kind != kKindValue || v.empty()) return false;
  type = static_cast<uint8_t>(v[0]);
  if (!IsRecomputedType(type)) return false;
  return hbGet(def, Comp(kAttrCompiled), 255, code, &kind) && kind == kKindValue && !code.empty();
}

namespace {

bool Evaluate(Handle db, std::string_view code, const RecordAt& rec, ValueKind resultKind,
              std::string& result) {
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
      Operand o = ReadOperand(db, rec, it);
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

}  // namespace

bool EvaluateFormula(Handle db, std::string_view code, std::string_view recordPath,
                     ValueKind resultKind, std::string& result) {
  return Evaluate(db, code, RecordAt{recordPath}, resultKind, result);
}

bool EvaluateFormula(Handle db, std::string_view code, std::string_view recordPath,
                     RecordReader& values, std::string_view recordId, ValueKind resultKind,
                     std::string& result) {
  return Evaluate(db, code, RecordAt{recordPath, &values, recordId}, resultKind, result);
}
