// The export field list and the values of a record for it.
#include "exchange/exportfields.h"

#include <algorithm>

#include "dictionary/fields.h"
#include "dictionary/format.h"
#include "rules/uselinks.h"
#include "storage/dbmisc.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

constexpr int kMaxName = 11;
constexpr int kMaxStoredLink = 200;
// Left, no currency symbol, no separators; the low four bits take the decimals.
constexpr uint8_t kPlainNumber = 208;

bool Exported(int type) {
  return IsKnownType(type) && type != Code(FieldType::Summary) &&
         type != Code(FieldType::CalcSummary);
}

bool IsNumberKind(int type) {
  return type == Code(FieldType::Number) || type == Code(FieldType::Calculation) ||
         type == Code(FieldType::CalcNumber);
}

std::string NameOf(Handle db, const LayoutItem& it) {
  Handle file = db;
  if (it.IsLinked() && !ReachLinkedFile(db, it.link, file)) return "???";
  FieldInfo info;
  bool found = it.IsLinked() ? ReadLookupField(file, it.FieldId(), info) : ReadField(file, it.FieldId(), info);
  if (!found || !info.hasName) return "???";
  return info.name.substr(0, kMaxName);
}

// Scratch entry: kind, width, decimals, then the field ID and the name each
// with a length byte, then the link path.
std::string Encode(const ExportField& f) {
  std::string v;
  v += static_cast<char>(f.kind);
  v += static_cast<char>(f.width);
  v += static_cast<char>(f.decimals);
  v += static_cast<char>(f.field.size());
  v += f.field;
  v += static_cast<char>(f.name.size());
  v += f.name;
  // Five fixed bytes, a name of up to 11 and 200 of link come to 216, which leaves 39 for the
  // field ID in the 255 bytes ReadExportFields asks for. A longer link path is cut.
  v += f.link.substr(0, kMaxStoredLink);
  return v;
}

bool Decode(std::string_view v, ExportField& f) {
  if (v.size() < 5) return false;
  f.kind = static_cast<uint8_t>(v[0]);
  f.width = static_cast<uint8_t>(v[1]);
  f.decimals = static_cast<uint8_t>(v[2]);
  size_t n = static_cast<uint8_t>(v[3]);
  // The byte after the field ID must exist too, as it holds the name's length: with an ID of 2
  // bytes it is at 6, so v needs at least 7.
  if (4 + n + 1 > v.size()) return false;
  f.field = std::string(v.substr(4, n));
  size_t at = 4 + n;
  size_t m = static_cast<uint8_t>(v[at]);
  if (at + 1 + m > v.size()) return false;
  f.name = std::string(v.substr(at + 1, m));
  f.link = std::string(v.substr(at + 1 + m));
  return true;
}

void ReadLines(Handle db, const std::string& path, std::vector<std::string>& lines) {
  GroupHandle g;
  fpOpenGroup(db, path, g.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(g, 63, key, 255, value, &kind))
    if (kind == kKindValue && !value.empty()) lines.push_back(value);
}

}  // namespace

std::vector<ExportField> BuildExportFields(const LayoutRef& layout) {
  std::vector<ExportField> out;
  ForEachItem(layout, [&](const LayoutItem& it) {
    if (!it.IsField() || it.lineIndex != 1 || !Exported(it.fieldType)) return true;
    std::string id = it.FieldId();
    if (id.empty()) return true;
    ExportField f;
    f.kind = it.fieldType;
    f.field = id;
    // Encode stores the width in one byte: an item of 40 by 10 gives 255 instead of 400, and a
    // product of 0 gives 1.
    f.width = std::clamp(it.width * it.height, 1, 255);
    if (IsNumberKind(f.kind)) {
      f.decimals = it.format & 0x0F;
      // With 15 in the low four bits the item is taken as text. It then fails IsNumber, so
      // ExportValue passes the stored value on without ExportNumber.
      if (f.decimals == 15) {
        f.kind = Code(FieldType::Text);
        f.decimals = 0;
      }
    }
    f.link = it.link;
    f.name = NameOf(layout.db, it);
    out.push_back(std::move(f));
    return true;
  });
  return out;
}

void StoreExportFields(Handle db, const std::vector<ExportField>& fields) {
  RemoveExportScratch(db);
  const std::string scratch = kp::Top(kp::kScratch);
  hbPutEmpty(db, Afresh(scratch));
  hbPutEmpty(db, Afresh(kp::Objects(kp::kScratch)));
  GroupHandle g;
  fpOpenGroup(db, scratch, g.id());
  for (const ExportField& f : fields) {
    std::string id;
    dbNextId(g, 10, id);
    hbPut(db, kp::Objects(kp::kScratch) + id, Encode(f));
  }
}

void RemoveExportScratch(Handle db) {
  if (hbExists(db, kp::Top(kp::kScratch))) hbDelete(db, kp::Top(kp::kScratch));
}

std::vector<ExportField> ReadExportFields(Handle db) {
  std::vector<ExportField> out;
  const std::string group = kp::Objects(kp::kScratch);
  if (!hbIsGroup(db, group)) return out;
  GroupHandle g;
  fpOpenGroup(db, group, g.id());
  std::string key, value;
  uint8_t kind = 0;
  while (hbNext(g, 63, key, 255, value, &kind)) {
    ExportField f;
    if (kind == kKindValue && Decode(value, f)) out.push_back(std::move(f));
  }
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

std::string ExportNumber(std::string_view stored, const ExportField& f) {
  if (stored.empty()) return {};
  // The decimals are added into the low four bits, which are 0 in 208: two decimals give 210.
  // BuildExportFields keeps them at 14 or below for number kinds, so the sum does not spill into
  // the upper bits.
  std::string s = FormatValue(255, stored, f.width, static_cast<uint8_t>(kPlainNumber + f.decimals),
                              0, Code(FieldType::Number));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The display form shows a negative number in parentheses, which no
  // reader of these formats takes for a number: it keeps its minus sign.
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = "-" + s.substr(1, s.size() - 2);
  return s;
}

void RecordMembers::Read(Handle db, std::string_view recordId) {
  members.clear();
  const std::string path = kp::Record(recordId);
  // Every record of a record set has its group; a damaged set that names a
  // missing one is the file error report, which ends the run.
  GroupHandle g;
  fpOpenGroup(db, path, g.id());
  Member m;
  while (hbNext(g, 64, m.key, 255, m.value, &m.kind)) members.push_back(m);
}

std::vector<std::string> SplitKeys(std::string_view keys) {
  std::vector<std::string> out;
  for (size_t at = 0; at < keys.size();) {
    // A component's first byte counts the bytes that follow it, so one starting with 2 takes three
    // bytes. n is at least 1, so the loop always moves on.
    size_t n = 1 + static_cast<uint8_t>(keys[at]);
    out.emplace_back(keys.substr(at, n));
    at += n;
  }
  return out;
}

// The keys and the batch are walked side by side, each call of the callback taking the next
// component of keys. The keys must therefore be those the batch was made for, in the same order,
// or values land under the wrong field.
bool RecordMembers::ReadFrom(const ValueBatch& batch, std::string_view recordId, std::string_view keys) {
  members.clear();
  size_t at = 0;
  return batch.Visit(recordId, [&](size_t, bool found, uint8_t kind, std::string_view value) {
    // The position moves on for a field that is not found as well; otherwise the values after it
    // would get the wrong key.
    const size_t n = at < keys.size() ? 1 + static_cast<uint8_t>(keys[at]) : 0;
    if (found) members.push_back({std::string(keys.substr(at, n)), std::string(value), kind});
    at += n;
  });
}

void RecordMembers::ReadFields(Handle db, std::string_view recordId, std::string_view keys) {
  members.clear();
  const std::vector<std::string> wanted = SplitKeys(keys);
  bool seen = false;
  // The members of the records group from this record on: the first one is
  // the record's own group.
  hbScanMembers(db, kp::Top(kp::kRecords), keys, [&](const MemberScan& m) {
    // If the scan starts at another record because this one has no group, seen stays false and
    // Read takes over.
    if (m.key != recordId || m.kind != kKindGroup) return false;
    seen = true;
    for (size_t i = 0; i < wanted.size() && i < m.parts.size(); ++i)
      if (m.parts[i].found) members.push_back({std::string(wanted[i]), m.parts[i].value, m.parts[i].kind});
    return false;
  }, recordId);
  // A record without its group: the file error report, as Read gives it.
  if (!seen) Read(db, recordId);
}

std::string FieldKeys(const std::vector<ExportField>& fields) {
  std::string keys;
  std::vector<std::string_view> seen;
  for (const ExportField& f : fields) {
    // Linked fields are left out because ExportValue gets them through LinkedFieldValue. A field
    // placed twice on the layout gives one component here, and both entries later find the same
    // member.
    if (!f.link.empty() || f.field.empty() || std::find(seen.begin(), seen.end(), f.field) != seen.end())
      continue;
    seen.push_back(f.field);
    keys += f.field;
  }
  return keys;
}

// The pointer goes into members and must not be kept past the next read. Null means that the last
// read found nothing for the field or was not asked for it.
const RecordMembers::Member* RecordMembers::Find(std::string_view fieldId) const {
  for (const Member& m : members)
    if (m.key == fieldId) return &m;
  return nullptr;
}

std::vector<std::string> ExportValue(Handle db, std::string_view recordId, const ExportField& f,
                                     const RecordMembers* members) {
  std::vector<std::string> lines;
  if (!f.link.empty()) {
    std::string text;
    int type = 0;
    if (LinkedFieldValue(db, kp::Record(recordId), f.link, f.field, text, type) && !text.empty())
      lines.push_back(std::move(text));
  } else {
    // The path is made only where the file is read.
    auto path = [&] { return kp::Record(recordId) + f.field; };
    std::string value;
    uint8_t kind = 0;
    bool have = false;
    // With members given, a field missing from them counts as empty; the file is not asked again.
    if (members) {
      if (const RecordMembers::Member* m = members->Find(f.field)) {
        value = m->value;
        kind = m->kind;
        have = true;
      }
    } else {
      have = hbGet(db, path(), 255, value, &kind);
    }
    if (have) {
      // The lines of a group are its own members, so they are read from db even when members are
      // given. db must therefore be the file the members came from.
      if (kind == kKindGroup) ReadLines(db, path(), lines);
      else if (kind == kKindValue && !value.empty()) lines.push_back(std::move(value));
    }
  }
  // The lines are joined before formatting, so 12 and 34 are formatted as the one number 1234. A
  // number that formats to nothing leaves no line.
  if (f.IsNumber() && !lines.empty()) {
    std::string n = ExportNumber(JoinLines(lines), f);
    lines.clear();
    if (!n.empty()) lines.push_back(std::move(n));
  }
  return lines;
}
