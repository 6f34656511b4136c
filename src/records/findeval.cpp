// Find requests evaluated over the token groups of the field indexes.
#include "records/findeval.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/findset.h"
#include "shell/errors.h"
#include "shell/messages.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

EvalStats gStats;

// Largest set merged with each group of a range instead of with their union.
constexpr int kSmallSet = 32;

// Members of a set group are record IDs. The one-byte keys (0) (a counter)
// and (254) (a scratch root) are never IDs and are passed over.
bool IsRecordKey(std::string_view key) {
  return !(key.size() == 2 && (key[1] == '\0' || static_cast<uint8_t>(key[1]) == kp::kScratch));
}

int KeyCompare(std::string_view a, std::string_view b) { return IdKeyCompare(a, b); }

// The type a pattern of the field is read by: the dictionary's, Text for a
// field missing from it (fieldTable may be closed: no dictionary).
int PatternType(const GroupHandle& fieldTable, std::string_view fieldId) {
  uint8_t type = 1;
  if (!fieldTable.IsOpen() || !ReadFieldType(fieldTable, fieldId, type)) type = 1;
  return type;
}

// A handle on the field table (3)(5), closed when the file has none.
void OpenFieldTable(Handle db, GroupHandle& fieldTable) {
  if (hbIsGroup(db, kp::FieldTable())) fpOpenGroup(db, kp::FieldTable(), fieldTable.id());
}

// A set of records: every record still qualifies, none does, the members
// of a group (a token group or the records group used as they are, a scratch
// set, or the target), or a set of the search's own in memory.
struct Set {
  enum class Kind : uint8_t { Any, None, Group, Memory };
  Kind kind = Kind::Any;
  Handle base = 0;   // the group is at path from base
  std::string path;
  uint8_t slot = 0;  // scratch set number; 0 for a group that is not ours
  bool inTarget = false;
  int memSlot = -1;  // kind Memory: the search's memory slot
  IdSet* mem = nullptr;

  static Set None() {
    Set s;
    s.kind = Kind::None;
    return s;
  }
  bool IsAny() const { return kind == Kind::Any; }
  bool IsNone() const { return kind == Kind::None; }
};

// One field's pattern on a page.
struct FieldPattern {
  std::string fieldId;
  bool text = true;
  bool indexed = false;
  FindPattern pattern;
};

// A condition answered by one token group: "=" and plain tokens of the
// kinds other than text.
bool IsExact(const FieldPattern& f, const FindCondition& c) {
  return c.op == TokenOp::Equal || (c.op == TokenOp::None && !c.range && !f.text);
}

enum class StepKind : uint8_t { Condition, Unindexed, NotEmpty, AllRecords, SubtractAll };
struct Step {
  StepKind kind;
  size_t field = 0;
  size_t condition = 0;
};

class Search {
 public:
  Search(Handle db, Handle target, MatchMode mode, size_t budget)
      : db_(db), target_(target), mode_(mode), budget_(budget) {}
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  // The scratch root goes also when an abort unwinds through the search.
  ~Search() {
    try {
      RemoveScratch();
    } catch (...) {
    }
  }

  int Run(Handle requests);

 private:
  // A cursor over the members of a set group.
  class Cursor {
   public:
    explicit Cursor(const Set& set) {
      if (set.kind == Set::Kind::Memory) {
        mem_ = set.mem;
        return;
      }
      fpOpenGroup(set.base, set.path, own_.id());
      h_ = own_;
    }
    // The cursor of the group the handle `at` stands on, in the handle slot
    // (opened already) that the caller lends it.
    Cursor(Handle at, Handle slot) : h_(slot) { hbOpenGroupAtCurrent(at, slot); }
    bool Next() {
      if (mem_) {
        if (pos_ >= mem_->Size()) return false;
        key.assign(mem_->Key(pos_++));
        return true;
      }
      while (hbNextKey(h_, 255, key)) {
        ++gStats.membersRead;
        if (IsRecordKey(key)) return true;
      }
      return false;
    }
    // Moves to the first member not less than k: a few steps, then a search.
    bool Advance(const std::string& k) {
      if (mem_) {
        pos_ = mem_->LowerBound(k, pos_);
        return Next();
      }
      for (int i = 0; i < steps; ++i) {
        if (!Next()) return false;
        if (KeyCompare(key, k) >= 0) return true;
      }
      std::string v;
      if (hbGet(h_, k, 255, v)) {
        ++gStats.membersRead;
        key = k;
        return true;
      }
      return Next();
    }
    // Back before the first member.
    void Rewind() {
      if (mem_) pos_ = 0;
      else hbRewind(h_);
    }
    std::string key;
    int steps = 4;  // steps before a search in Advance

   private:
    GroupHandle own_;
    Handle h_ = 0;
    const IdSet* mem_ = nullptr;  // a set in memory instead of a group
    size_t pos_ = 0;
  };

  // Where a result is written: a set in memory, or the target. Keys that come
  // in order (ordered) go into the target as they come; others are gathered
  // in memory and written in order when the sink finishes. A set in memory
  // that takes the search past its budget is spilled: written into a new
  // scratch set (the target, when it is the result) and continued there.
  class Sink {
   public:
    Sink(Search& s, bool toTarget, bool ordered = true) : s_(s), toTarget_(toTarget) {
      if (toTarget && ordered) {
        set_ = s.TargetSet();
        h_ = s.target_;
      } else {
        set_ = s.NewMemory();
      }
    }
    void Put(std::string_view key) {
      ++count_;
      if (set_.mem) {
        set_.mem->Add(key);
        ++gStats.membersKept;
        if (s_.memLive_ + set_.mem->Bytes() > s_.budget_) Spill();
        return;
      }
      hbPutEmpty(h_, key);
      ++gStats.membersWritten;
    }
    // The set written; none when nothing was put.
    Set Finish() {
      if (set_.mem) {
        set_.mem->Seal();
        if (toTarget_) {
          WriteOut(s_.TargetSet(), s_.target_);
        } else if (!set_.mem->Empty()) {
          s_.Charge(set_);
          return set_;
        }
      }
      own_.Close();
      if (count_ == 0) {
        s_.Release(set_);
        return Set::None();
      }
      return set_;
    }
    // Gives the set up (cancelled).
    void Drop() {
      own_.Close();
      s_.Release(set_);
    }

   private:
    void Spill() {
      ++gStats.spills;
      set_.mem->Seal();
      if (toTarget_) {
        WriteOut(s_.TargetSet(), s_.target_);
      } else {
        Set group = s_.NewScratch(own_);
        WriteOut(group, own_);
      }
    }
    // The keys in memory written in order into group (open on h); the sink
    // goes on there.
    void WriteOut(const Set& group, Handle h) {
      const IdSet& m = *set_.mem;
      for (size_t i = 0; i < m.Size(); ++i) hbPutEmpty(h, m.Key(i));
      gStats.membersWritten += static_cast<long>(m.Size());
      s_.Release(set_);
      set_ = group;
      h_ = h;
    }

    Search& s_;
    bool toTarget_;
    Set set_;
    GroupHandle own_;
    Handle h_ = 0;
    long count_ = 0;
  };

  // Esc waiting: every call checks; Tick only every 32nd call.
  bool Poll() {
    if (!cancelled_ && CheckEscape()) cancelled_ = true;
    return cancelled_;
  }
  bool Tick() { return (++ticks_ & 31) == 0 ? Poll() : cancelled_; }

  Set NewScratch(GroupHandle& h);
  Set NewMemory();
  Set TargetSet() const {
    Set s;
    s.kind = Set::Kind::Group;
    s.inTarget = true;
    return s;
  }
  // A finished set in memory counts against the budget until released.
  void Charge(Set& set) {
    memCharged_[static_cast<size_t>(set.memSlot)] = set.mem->Bytes();
    memLive_ += set.mem->Bytes();
  }
  void Release(Set& set);
  void RemoveScratch();

  Set AllRecords();
  bool IsSmall(const Set& set);
  void CopyInto(const Set& from, Sink& sink);
  void IntersectInto(Cursor& ca, Cursor& cb, Sink& sink);
  Set Intersect(const Set& a, const Set& b, bool toTarget);
  Set Subtract(const Set& a, const Set& b, bool toTarget);
  Set TokenSet(const FieldPattern& f, const FindCondition* c, bool toTarget,
               const Set* within = nullptr);
  Set AllTokens(const FieldPattern& f, bool toTarget);
  void Combine(Set& page, Set tokens, bool negated, bool last);

  bool ReadPage(Handle page, std::vector<FieldPattern>& fields);
  void EvaluatePage(const std::vector<FieldPattern>& fields);

  Handle db_;
  Handle target_;
  MatchMode mode_;
  size_t budget_;
  std::vector<std::unique_ptr<IdSet>> mem_;  // memory slots; null when free
  std::vector<size_t> memCharged_;            // bytes each slot counts
  size_t memLive_ = 0;                        // bytes of the finished sets alive
  GroupHandle fieldTable_;
  GroupHandle scratchRoot_;
  GroupHandle memberSlot_;
  bool scratchMade_ = false;
  std::vector<bool> slotUsed_ = std::vector<bool>(256, false);
  int slotsAlive_ = 0;
  bool cancelled_ = false;
  bool anyCondition_ = false;
  unsigned ticks_ = 0;
};

Set Search::NewScratch(GroupHandle& h) {
  if (!scratchMade_) {
    fpMakeGroup(target_, Afresh(kp::SearchScratch()), scratchRoot_.id());
    scratchMade_ = true;
  }
  int n = 1;
  while (n < 256 && slotUsed_[n]) ++n;
  if (n == 256) ReportFatal(FatalKind::InternalError);
  slotUsed_[n] = true;
  if (++slotsAlive_ > gStats.scratchPeak) gStats.scratchPeak = slotsAlive_;
  Set s;
  s.kind = Set::Kind::Group;
  s.base = scratchRoot_;
  s.path = kp::SearchScratchSet(static_cast<uint8_t>(n));
  s.slot = static_cast<uint8_t>(n);
  fpMakeGroup(scratchRoot_, Afresh(s.path), h.id());
  return s;
}

Set Search::NewMemory() {
  size_t n = 0;
  while (n < mem_.size() && mem_[n]) ++n;
  if (n == mem_.size()) {
    mem_.emplace_back();
    memCharged_.push_back(0);
  }
  mem_[n] = std::make_unique<IdSet>();
  Set s;
  s.kind = Set::Kind::Memory;
  s.memSlot = static_cast<int>(n);
  s.mem = mem_[n].get();
  return s;
}

void Search::Release(Set& set) {
  if (set.kind == Set::Kind::Memory) {
    size_t n = static_cast<size_t>(set.memSlot);
    memLive_ -= memCharged_[n];
    memCharged_[n] = 0;
    mem_[n].reset();
  }
  if (set.slot != 0) {
    hbDelete(scratchRoot_, set.path);
    slotUsed_[set.slot] = false;
    --slotsAlive_;
  }
  set = Set::None();
}

void Search::RemoveScratch() {
  if (!scratchMade_) return;
  scratchMade_ = false;
  scratchRoot_.Close();
  if (hbInUse(target_)) hbDelete(target_, kp::SearchScratch());
}

// Whether a set has at most kSmallSet members (counted, at most that many
// steps): merging it with every token group of a range costs less than
// writing the range's union.
bool Search::IsSmall(const Set& set) {
  if (set.kind == Set::Kind::Memory) return set.mem->Size() <= static_cast<size_t>(kSmallSet);
  if (set.kind != Set::Kind::Group) return false;
  Cursor c(set);
  int n = 0;
  while (c.Next())
    if (++n > kSmallSet) return false;
  return true;
}

// Every record: read into memory in one pass over the leaves when the IDs
// fit the budget, else the records group itself.
Set Search::AllRecords() {
  std::string path = kp::Top(kp::kRecords);
  if (!hbIsGroup(db_, path)) return Set::None();
  Set m = NewMemory();
  bool fits = true;
  hbScanMembers(db_, path, {}, [&](const MemberScan& member) {
    ++gStats.membersRead;
    if (Tick()) return false;
    if (!IsRecordKey(member.key)) return true;
    m.mem->Add(member.key);
    ++gStats.membersKept;
    fits = memLive_ + m.mem->Bytes() <= budget_;
    return fits;
  });
  if (cancelled_) {
    Release(m);
    return Set::None();
  }
  if (fits && !m.mem->Empty()) {
    m.mem->Seal();
    Charge(m);
    return m;
  }
  Release(m);
  Set s;
  s.kind = Set::Kind::Group;
  s.base = db_;
  s.path = path;
  return s;
}

void Search::CopyInto(const Set& from, Sink& sink) {
  Cursor c(from);
  while (!Tick() && c.Next()) sink.Put(c.key);
}

// One merge walk over both groups in key order; the side that is behind
// catches up by a few steps and then by a search.
void Search::IntersectInto(Cursor& ca, Cursor& cb, Sink& sink) {
  bool ha = ca.Next(), hb = ha && cb.Next();
  while (ha && hb && !Tick()) {
    int c = KeyCompare(ca.key, cb.key);
    if (c == 0) {
      sink.Put(ca.key);
      ha = ca.Next();
      hb = ha && cb.Next();
    } else if (c < 0) {
      ha = ca.Advance(cb.key);
    } else {
      hb = cb.Advance(ca.key);
    }
  }
}

Set Search::Intersect(const Set& a, const Set& b, bool toTarget) {
  Sink sink(*this, toTarget);
  {
    Cursor ca(a), cb(b);
    IntersectInto(ca, cb, sink);
  }
  if (cancelled_) {
    sink.Drop();
    return Set::None();
  }
  return sink.Finish();
}

Set Search::Subtract(const Set& a, const Set& b, bool toTarget) {
  Sink sink(*this, toTarget);
  {
    Cursor ca(a), cb(b);
    bool ha = ca.Next(), hb = ha && cb.Next();
    while (ha && !Tick()) {
      if (hb) {
        int c = KeyCompare(cb.key, ca.key);
        if (c < 0) {
          hb = cb.Advance(ca.key);
          continue;
        }
        if (c == 0) {
          ha = ca.Next();
          hb = cb.Next();
          continue;
        }
      }
      sink.Put(ca.key);
      ha = ca.Next();
    }
  }
  if (cancelled_) {
    sink.Drop();
    return Set::None();
  }
  return sink.Finish();
}

// The records having a token that qualifies for c (every token when c is
// null): one group used as it is, or the union of several written into a
// scratch set (or the target). With `within`, only the records of that set:
// each qualifying group is merged with it into the result, so that only the
// records found are written.
Set Search::TokenSet(const FieldPattern& f, const FindCondition* c, bool toTarget,
                     const Set* within) {
  if (c && IsExact(f, *c)) {
    ++gStats.tokenSearches;
    std::string path = kp::TokenGroup(f.fieldId, c->token);
    if (!hbIsGroup(db_, path)) return Set::None();
    ++gStats.tokenGroups;
    Set s;
    s.kind = Set::Kind::Group;
    s.base = db_;
    s.path = path;
    return s;
  }

  // Whether a token after the start still qualifies (tokens come in order).
  auto qualifies = [&](std::string_view x) {
    if (!c) return true;
    if (c->range) {
      if (!c->bounded) return true;
      return f.text ? PrefixAtMost(x, c->upper) : x.compare(c->upper) <= 0;
    }
    switch (c->op) {
      case TokenOp::Less: return x.compare(c->token) < 0;
      case TokenOp::AtMost: return x.compare(c->token) <= 0;
      case TokenOp::Greater:
      case TokenOp::AtLeast: return true;
      default: return PrefixAtMost(x, c->token);
    }
  };

  GroupHandle index;
  fpOpenGroup(db_, kp::FieldIndex(f.fieldId), index.id());
  // The first qualifying group is kept by its path; a second one starts the
  // union.
  Set first;
  std::optional<Sink> sink;
  std::optional<Cursor> inner;  // on `within`
  auto take = [&](std::string_view token) {
    ++gStats.tokenGroups;
    if (!memberSlot_.IsOpen()) fpAllocId(memberSlot_.id());
    if (within) {
      // The small set is walked again for every group.
      if (!sink) {
        sink.emplace(*this, toTarget, false);
        inner.emplace(*within);
      } else {
        inner->Rewind();
      }
      Cursor group(index, memberSlot_);
      IntersectInto(*inner, group, *sink);
      return;
    }
    if (first.IsAny()) {
      first.kind = Set::Kind::Group;
      first.base = db_;
      first.path = kp::TokenGroup(f.fieldId, token);
      return;
    }
    if (!sink) {
      sink.emplace(*this, toTarget, false);
      CopyInto(first, *sink);
    }
    Cursor group(index, memberSlot_);
    while (!Tick() && group.Next()) sink->Put(group.key);
  };

  if (!c || c->op == TokenOp::Less || c->op == TokenOp::AtMost) {
    hbRewind(index);
  } else {
    ++gStats.tokenSearches;
    std::string v;
    uint8_t kind = kKindValue;
    if (hbGet(index, Comp(c->token), 255, v, &kind) && kind == kKindGroup &&
        QualifiesToken(*c, f.text, c->token))
      take(c->token);
  }
  std::string key;
  uint8_t kind = kKindValue;
  while (!Poll() && hbNextKey(index, 255, key, &kind)) {
    std::string_view token = std::string_view(key).substr(1);
    if (!qualifies(token)) break;
    if (kind == kKindGroup) take(token);
  }
  if (cancelled_) {
    if (sink) sink->Drop();
    return Set::None();
  }
  if (sink) return sink->Finish();
  return first.IsAny() ? Set::None() : first;
}

// The records having any token in the field.
Set Search::AllTokens(const FieldPattern& f, bool toTarget) {
  return f.indexed ? TokenSet(f, nullptr, toTarget) : Set::None();
}

// page := page ∩ tokens, or page − tokens when negated. The result is
// written into the target when this is the page's last step.
void Search::Combine(Set& page, Set tokens, bool negated, bool last) {
  if (negated) {
    if (!tokens.IsNone() && !page.IsNone()) {
      Set r = Subtract(page, tokens, last);
      Release(page);
      page = r;
    }
  } else if (page.IsAny()) {
    page = tokens;
    return;
  } else if (tokens.IsNone() || page.IsNone()) {
    Release(page);
  } else {
    Set r = Intersect(page, tokens, last);
    Release(page);
    page = r;
  }
  Release(tokens);
}

bool Search::ReadPage(Handle page, std::vector<FieldPattern>& fields) {
  std::string fieldId, value;
  uint8_t kind = kKindValue;
  while (hbNext(page, 255, fieldId, 255, value, &kind)) {
    FieldPattern f;
    f.fieldId = fieldId;
    int type = PatternType(fieldTable_, fieldId);
    f.text = TokenKindOf(type) == TokenKind::Word;
    f.pattern = ParsePattern(type, ValueText(page, value, kind), mode_);
    if (f.pattern.kind == PatternKind::None) continue;
    f.indexed = hbIsGroup(db_, kp::FieldIndex(fieldId));
    fields.push_back(std::move(f));
  }
  return !fields.empty();
}

void Search::EvaluatePage(const std::vector<FieldPattern>& fields) {
  std::vector<Step> steps;
  bool secondPass = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldPattern& f = fields[i];
    switch (f.pattern.kind) {
      case PatternKind::Tokens:
        if (!f.indexed) steps.push_back({StepKind::Unindexed, i});
        else
          for (size_t k = 0; k < f.pattern.conditions.size(); ++k)
            steps.push_back({StepKind::Condition, i, k});
        break;
      case PatternKind::NotEmpty: steps.push_back({StepKind::NotEmpty, i}); break;
      case PatternKind::Empty: secondPass = true; break;
      case PatternKind::None: break;
    }
  }
  // The conditions only intersect and subtract, so any order gives the same
  // set: the cheap and narrow ones first, so that later ones merge with a
  // small set (or are not needed), and subtractions last, on the smallest.
  auto rank = [&](const Step& s) {
    if (s.kind == StepKind::Unindexed) return 0;
    if (s.kind == StepKind::NotEmpty) return 3;
    const FindCondition& c = fields[s.field].pattern.conditions[s.condition];
    if (c.negated) return 4;
    return IsExact(fields[s.field], c) ? 1 : 2;
  };
  std::stable_sort(steps.begin(), steps.end(),
                   [&](const Step& a, const Step& b) { return rank(a) < rank(b); });
  if (secondPass) {
    steps.push_back({StepKind::AllRecords});
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].pattern.kind == PatternKind::Empty)
        steps.push_back({StepKind::SubtractAll, i});
  }

  Set page;  // every record qualifies
  for (size_t n = 0; n < steps.size() && !page.IsNone() && !Poll(); ++n) {
    const Step& s = steps[n];
    const FieldPattern& f = fields[s.field];
    bool last = n + 1 == steps.size();
    switch (s.kind) {
      case StepKind::Unindexed: Release(page); break;
      case StepKind::Condition: {
        const FindCondition& c = f.pattern.conditions[s.condition];
        if (c.negated && page.IsAny()) page = AllRecords();
        if (page.IsNone()) break;
        if (!c.negated && !page.IsAny() && !IsExact(f, c) && IsSmall(page)) {
          Set r = TokenSet(f, &c, last, &page);
          Release(page);
          page = r;
          break;
        }
        // When nothing is left to intersect with, the token set is the
        // result itself.
        bool direct = last && page.IsAny();
        Combine(page, TokenSet(f, &c, direct), c.negated, last);
        break;
      }
      case StepKind::NotEmpty:
        Combine(page, AllTokens(f, last && page.IsAny()), false, last);
        break;
      case StepKind::AllRecords:
        if (page.IsAny()) page = AllRecords();
        break;
      case StepKind::SubtractAll:
        Combine(page, AllTokens(f, false), true, last);
        break;
    }
  }
  if (cancelled_) {
    Release(page);
    return;
  }
  // A result not written into the target yet is copied there.
  if ((page.kind == Set::Kind::Group && !page.inTarget) || page.kind == Set::Kind::Memory) {
    Sink sink(*this, true);
    CopyInto(page, sink);
    sink.Finish();
  }
  Release(page);
}

int Search::Run(Handle requests) {
  ClearGroup(target_);
  OpenFieldTable(db_, fieldTable_);
  GroupHandle pages;
  fpDupHandle(requests, pages.id());
  hbRewind(pages);
  std::string pageId;
  uint8_t kind = kKindValue;
  while (!Poll() && hbNextKey(pages, 255, pageId, &kind)) {
    if (kind != kKindGroup) continue;
    std::vector<FieldPattern> fields;
    {
      GroupHandle page;
      fpOpenGroupAtCurrent(pages, page.id());
      if (!ReadPage(page, fields)) continue;
    }
    anyCondition_ = true;
    EvaluatePage(fields);
  }
  RemoveScratch();
  if (cancelled_) return kEvalCancelled;
  return anyCondition_ ? kEvalDone : kEvalNoCondition;
}

}  // namespace

bool RequestsSetCondition(Handle requests, Handle db) {
  GroupHandle fieldTable;
  OpenFieldTable(db, fieldTable);
  GroupHandle pages;
  fpDupHandle(requests, pages.id());
  hbRewind(pages);
  std::string pageId, fieldId, value;
  uint8_t kind = kKindValue;
  while (hbNextKey(pages, 255, pageId, &kind)) {
    if (kind != kKindGroup) continue;
    GroupHandle page;
    fpOpenGroupAtCurrent(pages, page.id());
    while (hbNext(page, 255, fieldId, 255, value, &kind)) {
      FindPattern p = ParsePattern(PatternType(fieldTable, fieldId),
                                   ValueText(page, value, kind), MatchMode::AsTyped);
      if (p.kind != PatternKind::None) return true;
    }
  }
  return false;
}

int EvaluateRequests(Handle requests, MatchMode mode, Handle db, Handle target,
                     size_t memoryBudget) {
  gStats = EvalStats{};
  Search search(db, target, mode, memoryBudget);
  return search.Run(requests);
}

int ProbeExact(Handle db, const std::vector<ExactPattern>& patterns, bool all,
               std::vector<std::string>& ids) {
  ids.clear();
  std::vector<std::string> groups;  // token groups that must all hold a record
  bool anyCondition = false;
  std::string v;
  for (const ExactPattern& p : patterns) {
    // The field's type as PatternType reads it: Text when the dictionary
    // has none.
    int type = 1;
    uint8_t kind = kKindValue;
    if (hbGet(db, kp::FieldMember(p.fieldId, kp::kFieldType), 255, v, &kind) &&
        kind == kKindValue && !v.empty())
      type = static_cast<uint8_t>(v[0]);
    FieldPattern f;
    f.fieldId = p.fieldId;
    f.text = TokenKindOf(type) == TokenKind::Word;
    f.pattern = ParsePattern(type, p.text, MatchMode::Exact);
    if (f.pattern.kind == PatternKind::None) continue;
    if (f.pattern.kind != PatternKind::Tokens) return -1;
    anyCondition = true;
    for (const FindCondition& c : f.pattern.conditions) {
      if (c.negated || !IsExact(f, c)) return -1;
      groups.push_back(kp::TokenGroup(p.fieldId, c.token));
    }
  }
  if (!anyCondition) return kEvalNoCondition;
  // The first group's records in order, each sought in the others. A field
  // without an index has no token groups: nothing matches.
  std::string key;
  ++gStats.tokenSearches;
  hbScanMembers(db, groups.front(), {}, [&](const MemberScan& m) {
    key.assign(m.key);
    if (!IsRecordKey(key)) return true;
    ++gStats.membersRead;
    for (size_t i = 1; i < groups.size(); ++i)
      if (!hbExists(db, groups[i] + key)) return true;
    ids.push_back(key);
    return all || ids.size() < 2;
  });
  return kEvalDone;
}

const EvalStats& LastEvalStats() { return gStats; }
