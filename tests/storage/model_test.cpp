// Randomized test of the tree access method against an in-memory model of the
// tree: random puts, gets, deletes of values and of whole groups, groups made
// afresh, walks with hbNext and hbPrev, group handles that live through the
// whole run, ID counters (0) in many groups stepped with dbNextId across every
// change of the ID length, and runs of large members appended at group ends,
// so that group begins, counters and group ends land at block starts. After
// every batch the file is flushed and passes the integrity check, and the
// whole tree read back through the engine equals the model; the file is
// reopened after every few batches (or every one) and at the end, and the
// check of the record layer reads the last tree.
//
// With faults on, a full disk (no block past the file's end) or a failed block
// read is armed before an operation now and then; an operation that meets it
// must be undone: the engine still agrees with the model at once, and after
// the file is flushed, checked, reopened and read back.
//
// Built twice: as part of the storage suite, and with CORVELLA_MODEL_LONG_RUN
// as the stand-alone long run (seed, count and cache size on its command line).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/dbmisc.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/reccheck.h"
#include "storage/hcache.h"
#include "test_ui.h"

#ifndef CORVELLA_MODEL_LONG_RUN
#include <gtest/gtest.h>
#endif

namespace {

using namespace std::string_literals;
using Path = std::vector<std::string>;

struct Node {
  uint8_t kind = kKindGroup;  // kKindValue, kKindBareKey or kKindGroup
  std::string value;
  std::map<std::string, Node> kids;  // std::string orders as unsigned bytes, shorter first
};

std::string Encode(const Path& p) {
  std::string s;
  for (const std::string& c : p) s += char(c.size()) + c;
  return s;
}

std::string Show(const Path& p) {
  std::string s;
  for (const std::string& c : p) s += "(" + ShowBytes(c) + ")";
  return s.empty() ? "(top)" : s;
}

// Key (0): the ID counter of a group.
const std::string kCounter(1, '\0');

// The next ID after a counter value, as dbNextId must hand it out; nothing
// when the counter cannot be stepped (a file error). The rule, restated: a
// value that is not one component is plain text made one; an empty one is
// 00h; the bytes read as a big-endian number grow by one, and when the first
// byte then reaches the mark of the next length the difference of the marks
// is inserted after it.
std::optional<std::string> NextId(const Node* counter, int max) {
  static const uint8_t kMarks[10] = {0, 0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
  if (counter && counter->kind == kKindGroup) return std::nullopt;
  std::string v = counter ? counter->value : "";
  if (!v.empty() && uint8_t(v[0]) != v.size() - 1) v = char(v.size()) + v;
  if (v.empty() || v[0] == 0) v = std::string(2, '\0'), v[0] = 1;
  size_t c = uint8_t(v[0]);
  if (c > 8) return std::nullopt;
  std::string bytes = v.substr(1);
  size_t i = c;
  while (i > 0 && uint8_t(bytes[i - 1]) == 0xFF) bytes[--i] = 0;
  if (i == 0) return std::nullopt;
  bytes[i - 1] = char(uint8_t(bytes[i - 1]) + 1);
  if (c < 8 && uint8_t(bytes[0]) == kMarks[c + 1]) bytes.insert(1, 1, char(kMarks[c + 1] - kMarks[c]));
  std::string id = char(bytes.size()) + bytes;
  if (int(id.size()) > max || id == "\x01\xFF") return std::nullopt;
  return id;
}

// The last ID of each length: 7F, BF FF, DF FF FF .. FD FF FF FF FF FF FF,
// and FF .. FF (8 bytes), which has no successor.
std::string LastIdOfLength(size_t c) {
  static const uint8_t kLastFirst[9] = {0, 0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFF};
  std::string id(1, char(c));
  id += char(kLastFirst[c]);
  id.append(c - 1, '\xFF');
  return id;
}

const char* KindName(uint8_t kind) {
  return kind == kKindGroup ? "group" : kind == kKindBareKey ? "bare key" : "value";
}

struct Config {
  unsigned seed = 1;
  long ops = 2000;
  int batch = 250;
  int buffers = 11;
  int reopenEvery = 0;  // batches between reopening the file; 0: only at the end
  int faultEvery = 0;   // a fault armed before about one operation in this many; 0: none
  bool verbose = false;
  bool keep = false;  // keep the file of a failed run (closed after the failure)
  std::string dir = "/tmp";
};

// Handles the runner uses: long-lived ones, a scratch handle, a nested one,
// and a stack of them for reading the whole tree.
constexpr Handle kLongFirst = 21;
constexpr Handle kScratch = 30;
constexpr Handle kNested = 31;
constexpr Handle kTreeFirst = 40;
constexpr size_t kMaxDepth = 4;

const std::vector<std::string> kPools[kMaxDepth] = {
    {"\x05", "g", "\x01", "\x80\x81", "zz", "\x3F"},
    {"g", "\x02", "\x7F", std::string("k\0k", 3), "\x40"},
    {"x", "\x03", "yy\xFE"},
    {"w", "\x04"},
};

class Runner {
 public:
  explicit Runner(const Config& c) : c_(c), rng_(c.seed) {
    file_ = c.dir + "/model_" + std::to_string(c.seed) + "_" + std::to_string(getpid()) + ".db";
  }
  ~Runner() {
    SetStorageUi(nullptr);
    if (c_.keep && Failed()) std::fprintf(stderr, "file kept: %s\n", file_.c_str());
    else unlink(file_.c_str());
  }

  // Empty when the engine agreed with the model throughout; else what differed.
  std::string Run();
  // Operations undone after an armed fault.
  long Faults() const { return faults_; }
  // The largest file reached, in blocks, and the most index levels.
  long maxBlocks() const { return maxBlocks_; }
  int maxLevels() const { return maxLevels_; }

 private:
  struct Context {
    Handle h;
    Path base;  // the group the handle names
  };
  struct LongHandle {
    Handle h;
    Path path;
    Handle dupOf;  // 0 unless made by hbDupHandle
  };

  // Engine calls inside a catch point; false (and the run fails) on an abort,
  // unless an armed fault was reported: the operation was then undone, and
  // the rest of the step, whose expectations assumed it, is skipped.
  template <class F>
  bool Call(const std::string& what, F&& f) {
    if (faulted_) return false;
    Log(what);
    if (WithCatchPoint(std::forward<F>(f))) return true;
    if (UndoneByArmedFault()) return false;
    Fail("the engine abandoned " + what + (ui_.events.empty() ? "" : std::string(": ") + TestStorageUi::Name(ui_.events.back())));
    return false;
  }
  // After an abort: whether an armed fault was reported, so that the
  // operation was undone as it must be (the rest of the step is skipped).
  bool UndoneByArmedFault() {
    if (!armed_) return false;
    for (size_t i = eventsAtArm_; i < ui_.events.size(); ++i)
      if (ui_.events[i] == TestStorageUi::Event::Damaged ||
          ui_.events[i] == TestStorageUi::Event::NotCompressed) {
        faulted_ = true;
        Log("undone after the armed fault");
        return true;
      }
    return false;
  }
  void Log(const std::string& what) {
    if (c_.verbose) std::fprintf(stderr, "%ld %s\n", opNo_, what.c_str());
    log_.push_back(std::to_string(opNo_) + " " + what);
    if (log_.size() > 12) log_.pop_front();
  }
  void Fail(const std::string& msg) {
    if (!failure_.empty()) return;
    failure_ = "seed " + std::to_string(c_.seed) + ", buffers " + std::to_string(c_.buffers) +
               ", operation " + std::to_string(opNo_) + ": " + msg + "\nlast calls:";
    for (const std::string& s : log_) failure_ += "\n  " + s;
  }
  bool Failed() const { return !failure_.empty(); }

  // Model.
  Node* Find(const Path& p);
  void ModelPut(const Path& p, const std::string& v, bool afresh);
  void ModelDelete(const Path& p);
  bool Protected(const Path& p) const;

  // Random choices.
  unsigned R(unsigned n) { return n ? unsigned(rng_() % n) : 0; }
  std::string LeafKey();
  std::string Value(size_t len);
  std::string RandomValue();
  Path NewPath(const Path& base);
  std::optional<Path> ExistingEntry(const Path& base, bool groupsOnly);
  Context PickContext();
  static Path Rel(const Context& ctx, const Path& p) {
    return Path(p.begin() + long(ctx.base.size()), p.end());
  }

  // Operations.
  void Step();
  void Put(const Context& ctx, bool sameLength);
  void Afresh(const Context& ctx, bool viaMakeGroup);
  void Get(const Context& ctx);
  void Delete(const Context& ctx);
  void Walk(const Context& ctx);
  void SeekAndStep(const Context& ctx);
  void StepCounter(const Context& ctx);
  void Crowd(const Context& ctx);

  // Checks.
  void ExpectEntry(Handle h, const Path& rel, const Path& abs);
  void ExpectMember(bool got, const std::string& key, const std::string& value, uint8_t kind,
                    const std::map<std::string, Node>::const_iterator* want, const std::string& what);
  void WalkForward(Handle h, const Node& group, const Path& where);
  void WalkBackward(Handle h, const Node& group, const Path& where);
  void CompareTree();
  void EndBatch();
  bool OpenFile(bool create);
  bool OpenLong(bool fresh);
  void CloseAll();

  // Faults.
  void Arm();
  void Disarm();
  void AfterFault();
  long FileBlocks() const;

  Config c_;
  std::mt19937 rng_;
  std::string file_;
  TestStorageUi ui_;
  Node root_;
  std::vector<LongHandle> long_;
  std::deque<std::string> log_;
  std::string failure_;
  long opNo_ = 0;
  bool armed_ = false;
  bool faulted_ = false;
  size_t eventsAtArm_ = 0;
  long faults_ = 0;  // operations undone after an armed fault
  long maxBlocks_ = 0;
  int maxLevels_ = 0;
};

// ---- model -----------------------------------------------------------------

Node* Runner::Find(const Path& p) {
  Node* n = &root_;
  for (const std::string& k : p) {
    if (n->kind != kKindGroup) return nullptr;
    auto it = n->kids.find(k);
    if (it == n->kids.end()) return nullptr;
    n = &it->second;
  }
  return n;
}

void Runner::ModelPut(const Path& p, const std::string& v, bool afresh) {
  Node* n = &root_;
  for (size_t i = 0; i + 1 < p.size(); ++i) n = &n->kids[p[i]];  // missing ones become groups
  auto it = n->kids.find(p.back());
  if (afresh) {
    n->kids[p.back()] = Node{};
  } else if (!v.empty()) {
    n->kids[p.back()] = Node{kKindValue, v, {}};
  } else if (it == n->kids.end() || it->second.kind != kKindGroup) {
    n->kids[p.back()] = Node{kKindBareKey, {}, {}};
  }
}

void Runner::ModelDelete(const Path& p) {
  Path parent(p.begin(), p.end() - 1);
  if (Node* n = Find(parent); n && n->kind == kKindGroup) n->kids.erase(p.back());
}

// Paths whose removal would take away the group of a long-lived handle.
bool Runner::Protected(const Path& p) const {
  for (const LongHandle& l : long_)
    if (p.size() <= l.path.size() && std::equal(p.begin(), p.end(), l.path.begin())) return true;
  return false;
}

// ---- random choices --------------------------------------------------------

std::string Runner::LeafKey() {
  static const char kAlphabet[] = {'a', 'b', 'c', 1, 2, 3, 0x3F, 0x40, char(0x80), char(0xFE)};
  unsigned r = R(100);
  size_t len = r < 40 ? 1 : r < 70 ? 2 + R(3) : r < 90 ? 5 + R(12) : 17 + R(47);
  std::string k(len, '\0');
  for (char& ch : k) ch = R(2) ? kAlphabet[R(sizeof kAlphabet)] : char(R(256));
  // (0) and (255) position handles at the ends of groups: no key is (0), and
  // none begins with FFh.
  if (len == 1 && k[0] == 0) k[0] = 1;
  if (uint8_t(k[0]) == 0xFF) k[0] = char(0xFE);
  return k;
}

std::string Runner::Value(size_t len) {
  std::string v(len, '\0');
  for (char& ch : v) ch = char(R(256));
  return v;
}

std::string Runner::RandomValue() {
  unsigned r = R(100);
  return Value(r < 8 ? 0 : r < 15 ? 1 + R(3) : r < 85 ? R(120) : r < 95 ? 120 + R(136) : 255);
}

// A path under base, made of pool keys for groups and a leaf key or pool key
// last; it stops at an existing value or bare key, never going through one.
Path Runner::NewPath(const Path& base) {
  Path p = base;
  const Node* n = Find(base);
  size_t room = kMaxDepth - base.size();
  size_t depth = 1 + R(unsigned(room));
  for (size_t i = 0; i < depth; ++i) {
    bool last = i + 1 == depth;
    const std::vector<std::string>& pool = kPools[p.size()];
    p.push_back(last && R(3) ? LeafKey() : pool[R(unsigned(pool.size()))]);
    if (last || !n) continue;
    auto it = n->kids.find(p.back());
    if (it == n->kids.end()) n = nullptr;
    else if (it->second.kind == kKindGroup) n = &it->second;
    else break;
  }
  return p;
}

std::optional<Path> Runner::ExistingEntry(const Path& base, bool groupsOnly) {
  const Node* n = Find(base);
  Path p = base;
  std::optional<Path> found;
  while (n && p.size() < kMaxDepth) {
    std::vector<const std::pair<const std::string, Node>*> choice;
    for (const auto& kv : n->kids)
      if (!groupsOnly || kv.second.kind == kKindGroup) choice.push_back(&kv);
    if (choice.empty()) break;
    const auto* kv = choice[R(unsigned(choice.size()))];
    p.push_back(kv->first);
    found = p;
    if (kv->second.kind != kKindGroup || R(2)) break;
    n = &kv->second;
  }
  return found;
}

Runner::Context Runner::PickContext() {
  if (!long_.empty() && R(10) < 3) {
    const LongHandle& l = long_[R(unsigned(long_.size()))];
    return {l.h, l.path};
  }
  return {kDbHandle, {}};
}

// ---- operations ------------------------------------------------------------

void Runner::Step() {
  Context ctx = PickContext();
  if (ctx.h != kDbHandle) Log("through handle " + std::to_string(ctx.h) + " on " + Show(ctx.base));
  unsigned r = R(100);
  if (r < 34) Put(ctx, false);
  else if (r < 40) Put(ctx, true);
  else if (r < 45) Afresh(ctx, false);
  else if (r < 47) Afresh(ctx, true);
  else if (r < 58) Get(ctx);
  else if (r < 70) Delete(ctx);
  else if (r < 77) Walk(ctx);
  else if (r < 83) SeekAndStep(ctx);
  else if (r < 93) StepCounter(ctx);
  else Crowd(ctx);
}

// Reads the path back and compares it with the model.
void Runner::ExpectEntry(Handle h, const Path& rel, const Path& abs) {
  std::string value;
  uint8_t kind = 0xFF;
  bool found = false;
  if (!Call("hbGet " + Show(rel), [&] { found = hbGet(h, Encode(rel), 255, value, &kind); }))
    return;
  const Node* n = Find(abs);
  if (!n) {
    if (found) Fail("hbGet " + Show(abs) + " found a " + KindName(kind) + " the model lacks");
    return;
  }
  if (!found) Fail("hbGet " + Show(abs) + " missed a " + KindName(n->kind));
  else if (kind != n->kind) Fail("hbGet " + Show(abs) + " gave a " + KindName(kind) + ", expected a " + KindName(n->kind));
  else if (value != n->value)
    Fail("hbGet " + Show(abs) + " gave " + ShowBytes(value) + ", expected " + ShowBytes(n->value));
}

void Runner::Put(const Context& ctx, bool sameLength) {
  Path p;
  std::string v;
  if (sameLength) {
    // An existing value overwritten by one of the same length: in place.
    std::optional<Path> e = ExistingEntry(ctx.base, false);
    const Node* n = e ? Find(*e) : nullptr;
    if (!n || n->kind != kKindValue) return;
    p = *e;
    v = Value(n->value.size());
  } else {
    std::optional<Path> e;
    if (R(4) == 0) e = ExistingEntry(ctx.base, false);
    p = e ? *e : NewPath(ctx.base);
    v = RandomValue();
  }
  const Node* target = Find(p);
  if (target && target->kind == kKindGroup && !v.empty() && Protected(p)) return;
  Path rel = Rel(ctx, p);
  bool empty = v.empty() && R(2);
  bool ok = Call((empty ? "hbPutEmpty " : "hbPut ") + Show(rel) + " len " + std::to_string(v.size()),
                 [&] {
                   if (empty) hbPutEmpty(ctx.h, Encode(rel));
                   else hbPut(ctx.h, Encode(rel), v);
                 });
  if (!ok) return;
  ModelPut(p, v, false);
  ExpectEntry(ctx.h, rel, p);
}

// A group made afresh: hbPutEmpty with the trailing 0 byte, or hbMakeGroup
// followed by a few puts through the new handle and a walk of it.
void Runner::Afresh(const Context& ctx, bool viaMakeGroup) {
  std::optional<Path> e;
  if (R(2)) e = ExistingEntry(ctx.base, false);
  Path p = e ? *e : NewPath(ctx.base);
  // The counter (0) is a value: a group under that key would share its
  // index paths with the blocks that begin with the group around it.
  if (Protected(p) || p.back() == kCounter) return;
  Path rel = Rel(ctx, p);
  std::string path = Encode(rel) + '\0';
  if (!viaMakeGroup) {
    if (!Call("hbPutEmpty " + Show(rel) + "+", [&] { hbPutEmpty(ctx.h, path); })) return;
    ModelPut(p, {}, true);
    ExpectEntry(ctx.h, rel, p);
    return;
  }
  if (!Call("hbMakeGroup " + Show(rel) + "+", [&] { hbMakeGroup(ctx.h, path, kScratch); })) return;
  ModelPut(p, {}, true);
  for (unsigned i = 0, n = 1 + R(20); i < n && !Failed() && p.size() < kMaxDepth; ++i) {
    Context inner{kScratch, p};
    Path q = NewPath(p);
    std::string v = RandomValue();
    Path qrel = Rel(inner, q);
    if (!Call("hbPut " + Show(qrel) + " len " + std::to_string(v.size()) + " via the new group",
              [&] { hbPut(kScratch, Encode(qrel), v); }))
      return;
    ModelPut(q, v, false);
  }
  if (!Failed()) WalkForward(kScratch, *Find(p), p);
  Call("hbClose scratch", [&] { hbClose(kScratch); });
}

void Runner::Get(const Context& ctx) {
  unsigned r = R(10);
  std::optional<Path> e = r < 6 ? ExistingEntry(ctx.base, false) : std::nullopt;
  Path p = e ? *e : NewPath(ctx.base);
  // A path that goes on below a value or bare key is not found.
  const Node* n = Find(p);
  if (r == 9 && n && n->kind != kKindGroup && p.size() < kMaxDepth) p.push_back(LeafKey());
  ExpectEntry(ctx.h, Rel(ctx, p), p);
  if (R(4) == 0) {
    bool exists = false;
    Path rel = Rel(ctx, p);
    if (Call("hbExists " + Show(rel), [&] { exists = hbExists(ctx.h, Encode(rel)); }) &&
        exists != (Find(p) != nullptr))
      Fail("hbExists " + Show(p) + " gave " + (exists ? "true" : "false"));
  }
}

void Runner::Delete(const Context& ctx) {
  // Whole groups often: their neighbours may begin with group ends.
  unsigned r = R(10);
  std::optional<Path> e = r < 3 ? ExistingEntry(ctx.base, true)
                          : r < 8 ? ExistingEntry(ctx.base, false)
                                  : std::nullopt;
  Path p = e ? *e : NewPath(ctx.base);
  if (Protected(p)) return;
  Path rel = Rel(ctx, p);
  const Node* n = Find(p);
  std::string what = n ? KindName(n->kind) : "missing";
  if (!Call("hbDelete " + Show(rel) + " (" + what + ")", [&] { hbDelete(ctx.h, Encode(rel)); }))
    return;
  ModelDelete(p);
  ExpectEntry(ctx.h, rel, p);
}

void Runner::ExpectMember(bool got, const std::string& key, const std::string& value, uint8_t kind,
                          const std::map<std::string, Node>::const_iterator* want,
                          const std::string& what) {
  if (!want) {
    if (got) Fail(what + " gave (" + ShowBytes(key) + ") past the end of the group");
    return;
  }
  const auto& [k, node] = **want;
  std::string wantKey = char(k.size()) + k;
  if (!got) Fail(what + " ended before (" + ShowBytes(k) + ")");
  else if (key != wantKey)
    Fail(what + " gave key " + ShowBytes(key) + ", expected " + ShowBytes(wantKey));
  else if (kind != node.kind || value != node.value)
    Fail(what + " at (" + ShowBytes(k) + ") gave a " + KindName(kind) + " " + ShowBytes(value) +
         ", expected a " + KindName(node.kind) + " " + ShowBytes(node.value));
}

void Runner::WalkForward(Handle h, const Node& group, const Path& where) {
  std::string key, value;
  uint8_t kind = 0;
  auto it = group.kids.begin();
  if (group.kids.count(kCounter)) {
    // hbRewind finds the counter (0), which it must not: start from the
    // counter itself instead.
    bool got = false;
    if (!Call("hbGet (00) in " + Show(where), [&] { got = hbGet(h, Encode({kCounter}), 255, value, &kind); }))
      return;
    key = got ? Encode({kCounter}) : "";
    ExpectMember(got, key, value, kind, &it, "hbGet (00) in " + Show(where));
    ++it;
  } else if (!Call("hbRewind " + Show(where), [&] { hbRewind(h); })) {
    return;
  }
  for (; !Failed(); ++it) {
    bool got = false;
    if (!Call("hbNext in " + Show(where), [&] { got = hbNext(h, 63, key, 255, value, &kind); }))
      return;
    ExpectMember(got, key, value, kind, it == group.kids.end() ? nullptr : &it, "hbNext in " + Show(where));
    if (it == group.kids.end()) break;
    // Now and then read a member group through its own handle on the way.
    if (it->second.kind == kKindGroup && R(4) == 0 && h != kNested) {
      Path inner = where;
      inner.push_back(it->first);
      if (!Call("hbOpenGroupAtCurrent " + Show(inner), [&] { hbOpenGroupAtCurrent(h, kNested); }))
        return;
      WalkForward(kNested, it->second, inner);
      Call("hbClose nested", [&] { hbClose(kNested); });
    }
  }
  // At the end of the group hbNext keeps failing and leaves the handle alone.
  bool got = false;
  if (!Failed() && Call("hbNext at the end of " + Show(where),
                        [&] { got = hbNext(h, 63, key, 255, value, &kind); }) && got)
    Fail("a second hbNext at the end of " + Show(where) + " gave (" + ShowBytes(key) + ")");
}

void Runner::WalkBackward(Handle h, const Node& group, const Path& where) {
  if (!Call("hbSeekEnd " + Show(where), [&] { hbSeekEnd(h); })) return;
  std::string key, value;
  uint8_t kind = 0;
  for (auto it = group.kids.rbegin();; ++it) {
    bool got = false;
    if (!Call("hbPrev in " + Show(where), [&] { got = hbPrev(h, 63, key, 255, value, &kind); }))
      return;
    if (it == group.kids.rend()) {
      // The top level starts with the signature entry, which has the empty key.
      if (got && !(where.empty() && h == kDbHandle && key == std::string(1, '\0')))
        Fail("hbPrev in " + Show(where) + " gave (" + ShowBytes(key) + ") before the first member");
      return;
    }
    auto fwd = std::prev(it.base());
    ExpectMember(got, key, value, kind, &fwd, "hbPrev in " + Show(where));
    if (Failed()) return;
  }
}

void Runner::Walk(const Context& ctx) {
  std::optional<Path> g = R(3) ? ExistingEntry(ctx.base, true) : std::nullopt;
  Path p = g ? *g : ctx.base;
  Handle h = ctx.h;
  if (p != ctx.base) {
    Path rel = Rel(ctx, p);
    if (!Call("hbOpenGroup " + Show(rel), [&] { hbOpenGroup(ctx.h, Encode(rel), kScratch); }))
      return;
    h = kScratch;
  }
  const Node& node = *Find(p);
  if (R(2)) WalkForward(h, node, p);
  else WalkBackward(h, node, p);
  if (h == kScratch) Call("hbClose scratch", [&] { hbClose(kScratch); });
}

// hbGet of a key, present or missing, then one step on and one back.
void Runner::SeekAndStep(const Context& ctx) {
  std::optional<Path> g = R(3) ? ExistingEntry(ctx.base, true) : std::nullopt;
  Path p = g ? *g : ctx.base;
  Handle h = ctx.h;
  if (p != ctx.base) {
    Path rel = Rel(ctx, p);
    if (!Call("hbOpenGroup " + Show(rel), [&] { hbOpenGroup(ctx.h, Encode(rel), kScratch); }))
      return;
    h = kScratch;
  }
  const Node& node = *Find(p);
  std::string k;
  if (!node.kids.empty() && R(2)) k = std::next(node.kids.begin(), long(R(unsigned(node.kids.size()))))->first;
  else k = LeafKey();
  std::string key, value;
  uint8_t kind = 0;
  bool found = false, got = false;
  const std::string at = Show(p) + " from (" + ShowBytes(k) + ")";
  if (Call("hbGet (" + ShowBytes(k) + ") in " + Show(p),
           [&] { found = hbGet(h, std::string(1, char(k.size())) + k, 255, value, &kind); }) &&
      found != (node.kids.count(k) == 1))
    Fail("hbGet (" + ShowBytes(k) + ") in " + Show(p) + (found ? " found" : " missed") + " it");
  auto after = node.kids.upper_bound(k);
  if (!Failed() && Call("hbNext in " + at, [&] { got = hbNext(h, 63, key, 255, value, &kind); }))
    ExpectMember(got, key, value, kind, after == node.kids.end() ? nullptr : &after, "hbNext in " + at);
  if (!Failed() && found) {
    // Back from the member after k to k; from k itself (no member after it)
    // to the one before k.
    auto back = node.kids.find(k);
    bool none = false;
    if (after == node.kids.end()) {
      none = back == node.kids.begin();
      if (!none) --back;
    }
    if (Call("hbPrev in " + at, [&] { got = hbPrev(h, 63, key, 255, value, &kind); })) {
      if (none) {
        if (got && !(p.empty() && h == kDbHandle && key == std::string(1, '\0')))
          Fail("hbPrev in " + at + " gave (" + ShowBytes(key) + ") before the first member");
      } else {
        ExpectMember(got, key, value, kind, &back, "hbPrev in " + at);
      }
    }
  }
  if (h == kScratch) Call("hbClose scratch", [&] { hbClose(kScratch); });
}

// dbNextId on the counter (0) of a group, a few times over; now and then the
// counter is first set just short of the last ID of a length, so that the
// steps cross into the next length (7F -> 80 80, BF FF -> C0 40 00, ...), or
// to a value that cannot be stepped.
void Runner::StepCounter(const Context& ctx) {
  std::optional<Path> g = ExistingEntry(ctx.base, true);
  if (!g && ctx.base.empty()) {
    g = NewPath(ctx.base);
    if (Find(*g)) return;
    // A new group of its own for the counter.
    g->resize(std::min<size_t>(g->size(), kMaxDepth - 1));
    if (Find(*g) || Protected(*g)) return;
    Path grel = Rel(ctx, *g);
    if (!Call("hbPutEmpty " + Show(grel) + "+", [&] { hbPutEmpty(ctx.h, Encode(grel) + '\0'); })) return;
    ModelPut(*g, {}, true);
  }
  Path p = g ? *g : ctx.base;
  if (p.empty() || p.size() >= kMaxDepth) return;
  Path counter = p;
  counter.push_back(kCounter);
  Path rel = Rel(ctx, p);
  Path crel = Rel(ctx, counter);
  const Node* cn = Find(counter);
  if (R(3) == 0 && !(cn && cn->kind == kKindGroup)) {
    std::string v = LastIdOfLength(1 + R(8));
    // A few steps short of the boundary, or on it.
    for (unsigned k = R(4); k > 0 && uint8_t(v.back()) > 0; --k) v.back() = char(uint8_t(v.back()) - 1);
    if (R(8) == 0) v = R(2) ? "\x01\xFE"s : "\x01\xFF"s;
    if (!Call("hbPut " + Show(crel) + " = " + ShowBytes(v), [&] { hbPut(ctx.h, Encode(crel), v); })) return;
    ModelPut(counter, v, false);
  }
  Handle h = ctx.h;
  if (!rel.empty()) {
    if (!Call("hbOpenGroup " + Show(rel), [&] { hbOpenGroup(ctx.h, Encode(rel), kScratch); })) return;
    h = kScratch;
  }
  std::string last;
  for (unsigned i = 0, n = 1 + R(6); i < n && !Failed(); ++i) {
    std::optional<std::string> want = NextId(Find(counter), 10);
    std::string id = "none";
    Log("dbNextId in " + Show(p) + (want ? " -> " + ShowBytes(*want) : " (cannot be stepped)"));
    const size_t mark = ui_.events.size();
    bool done = WithCatchPoint([&] { dbNextId(h, 10, id); });
    if (!done && UndoneByArmedFault()) break;
    auto lastEvent = [&] { return ui_.events.size() > mark ? TestStorageUi::Name(ui_.events.back()) : std::string("nothing reported"); };
    if (!want) {
      bool reported = false;
      for (size_t e = mark; e < ui_.events.size(); ++e) reported = reported || ui_.events[e] == TestStorageUi::Event::FileError;
      if (done) Fail("dbNextId in " + Show(p) + " stepped a counter that cannot be stepped, to " + ShowBytes(id));
      else if (!reported)
        Fail("dbNextId in " + Show(p) + " on a counter that cannot be stepped: " + lastEvent());
      break;
    }
    if (!done) {
      Fail("the engine abandoned dbNextId in " + Show(p) + ": " + lastEvent());
      break;
    }
    if (id != *want) Fail("dbNextId in " + Show(p) + " gave " + ShowBytes(id) + ", expected " + ShowBytes(*want));
    else if (!last.empty() && !(last.substr(1) < id.substr(1)))
      Fail("dbNextId in " + Show(p) + " gave " + ShowBytes(id) + " after " + ShowBytes(last));
    last = id;
    ModelPut(counter, id, false);
  }
  if (h == kScratch) Call("hbClose scratch", [&] { hbClose(kScratch); });
  if (!Failed()) ExpectEntry(ctx.h, crel, counter);
}

// Large members appended at the end of a group, or a run of small groups
// made in front of them: splits then fall at group ends and group begins.
void Runner::Crowd(const Context& ctx) {
  std::optional<Path> g = ExistingEntry(ctx.base, true);
  Path p = g ? *g : ctx.base;
  if (p.size() >= kMaxDepth) return;
  Node* n = Find(p);
  if (!n || n->kind != kKindGroup) return;
  std::string top = n->kids.empty() ? std::string("\x10") : n->kids.rbegin()->first;
  bool groups = R(3) == 0;
  for (unsigned i = 0, count = 2 + R(6); i < count && !Failed(); ++i) {
    // Keys after the last member, often long, so that the index entries
    // are large and the index levels split too.
    std::string tail = Value(R(2) ? 0 : R(62));
    for (char& ch : tail)
      if (uint8_t(ch) == 0xFF) ch = char(0xFE);
    std::string key = uint8_t(top[0]) < 0xFE ? char(uint8_t(top[0]) + 1) + tail : top + char(1 + R(0xFD)) + tail;
    if (key.size() > 63) return;
    top = key;
    Path q = p;
    q.push_back(key);
    Path qrel = Rel(ctx, q);
    if (groups && q.size() < kMaxDepth) {
      if (!Call("hbPutEmpty " + Show(qrel) + "+", [&] { hbPutEmpty(ctx.h, Encode(qrel) + '\0'); })) return;
      ModelPut(q, {}, true);
      continue;
    }
    std::string v = Value(150 + R(106));
    if (!Call("hbPut " + Show(qrel) + " len " + std::to_string(v.size()), [&] { hbPut(ctx.h, Encode(qrel), v); }))
      return;
    ModelPut(q, v, false);
  }
}

// ---- whole-tree checks ------------------------------------------------------

// Reads every group of the file through handles opened on the way down.
void Runner::CompareTree() {
  struct Frame {
    Handle h;
    const Node* node;
    std::map<std::string, Node>::const_iterator it;
    Path path;
  };
  std::vector<Frame> stack;
  stack.push_back({kDbHandle, &root_, root_.kids.begin(), {}});
  if (!Call("hbRewind (top)", [] { hbRewind(kDbHandle); })) return;
  while (!stack.empty() && !Failed()) {
    Frame& f = stack.back();
    std::string key, value;
    uint8_t kind = 0;
    bool got = false;
    if (!Call("hbNext in " + Show(f.path), [&] { got = hbNext(f.h, 63, key, 255, value, &kind); }))
      break;
    bool end = f.it == f.node->kids.end();
    ExpectMember(got, key, value, kind, end ? nullptr : &f.it, "reading the tree: hbNext in " + Show(f.path));
    if (Failed()) break;
    if (end) {
      if (f.h != kDbHandle) Call("hbClose", [h = f.h] { hbClose(h); });
      stack.pop_back();
      continue;
    }
    auto cur = f.it++;
    if (cur->second.kind != kKindGroup) continue;
    Frame inner{Handle(kTreeFirst + int(stack.size())), &cur->second, cur->second.kids.begin(), f.path};
    inner.path.push_back(cur->first);
    if (!Call("hbOpenGroupAtCurrent " + Show(inner.path),
              [&] { hbOpenGroupAtCurrent(f.h, inner.h); }))
      break;
    stack.push_back(std::move(inner));
  }
  for (const Frame& f : stack)
    if (f.h != kDbHandle) WithCatchPoint([h = f.h] { hbClose(h); });
}

void Runner::EndBatch() {
  if (!Call("hbFlushAll", [] { hbFlushAll(); })) return;
  std::vector<std::string> problems = CheckFile(file_);
  if (FILE* in = std::fopen(file_.c_str(), "rb")) {
    unsigned char head[2] = {};
    if (std::fread(head, 1, 2, in) == 2) maxLevels_ = std::max(maxLevels_, head[0] | (head[1] << 8));
    std::fseek(in, 0, SEEK_END);
    maxBlocks_ = std::max(maxBlocks_, std::ftell(in) / 512);
    std::fclose(in);
  }
  if (!problems.empty()) {
    std::string all;
    for (size_t i = 0; i < problems.size() && i < 8; ++i) all += "\n  " + problems[i];
    Fail("the integrity check found " + std::to_string(problems.size()) + " problem(s):" + all);
    return;
  }
  CompareTree();
  for (const LongHandle& l : long_)
    if (!Failed()) WalkForward(l.h, *Find(l.path), l.path);
}

bool Runner::OpenFile(bool create) {
  return Call(create ? "hbCreate" : "hbOpen", [&] {
    if (create ? !hbCreate(file_, kDbHandle) : !hbOpen(file_, kDbHandle))
      Fail(std::string(create ? "hbCreate" : "hbOpen") + " failed with FileStatus " +
           std::to_string(FileStatus));
  }) && !Failed();
}

bool Runner::OpenLong(bool fresh) {
  for (const LongHandle& l : long_) {
    std::string path = Encode(l.path);
    bool ok;
    if (l.dupOf) {
      ok = Call("hbDupHandle", [&] { hbDupHandle(l.dupOf, l.h); });
    } else if (fresh && l.path[0] == "\x05") {
      ok = Call("hbMakeGroup " + Show(l.path) + "+",
                [&] { hbMakeGroup(kDbHandle, path + '\0', l.h); });
    } else {
      ok = Call("hbOpenGroup " + Show(l.path), [&] {
        if (fresh) hbPutEmpty(kDbHandle, path + '\0');
        hbOpenGroup(kDbHandle, path, l.h);
      });
    }
    if (!ok) return false;
    if (fresh && !l.dupOf) ModelPut(l.path, {}, true);
  }
  return true;
}

void Runner::CloseAll() {
  for (auto it = long_.rbegin(); it != long_.rend(); ++it)
    Call("hbClose long-lived", [h = it->h] { hbClose(h); });
  WithCatchPoint([] {
    for (Handle h : {kScratch, kNested})
      if (hbInUse(h)) hbClose(h);
  });
  Call("hbClose file", [] { hbClose(kDbHandle); });
}

// ---- faults ------------------------------------------------------------------

// Every block of the file is on disk from the moment it is added.
long Runner::FileBlocks() const {
  struct stat st;
  return stat(file_.c_str(), &st) == 0 ? long(st.st_size / 512) : 0;
}

// A full disk, or the failed read of one of the next few blocks read (with a
// small cache most operations read some).
void Runner::Arm() {
  armed_ = true;
  faulted_ = false;
  eventsAtArm_ = ui_.events.size();
  if (R(2)) {
    Log("armed: a full disk at block " + std::to_string(FileBlocks()));
    cacheSetBlockLimit(uint32_t(FileBlocks()));
  } else {
    long n = 1 + long(R(4));
    Log("armed: read " + std::to_string(n) + " fails");
    cacheSetReadFault(n);
  }
}

void Runner::Disarm() {
  cacheSetBlockLimit(kMaxBlockNo);
  cacheSetReadFault(0);
  armed_ = false;
}

// The undone operation left the tree as the model has it; so do the file
// written out, checked and opened again.
void Runner::AfterFault() {
  faulted_ = false;
  ++faults_;
  CompareTree();
  if (!Failed()) EndBatch();
  if (Failed()) return;
  CloseAll();
  if (!Failed() && OpenFile(false) && OpenLong(false)) CompareTree();
}

std::string Runner::Run() {
  unlink(file_.c_str());
  setenv("CORVELLA_BUFFERS", std::to_string(c_.buffers).c_str(), 1);
  ui_.carryOn = false;
  SetStorageUi(&ui_);
  if (!Call("hbInit", [] { hbInit(); })) return failure_;
  if (!OpenFile(true)) return failure_;

  // Long-lived handles: (5) and (5)(g)(x) made afresh, (g) opened after it is
  // made, and a copy of the handle on (5).
  long_ = {{kLongFirst, {"\x05"}, 0},
           {kLongFirst + 1, {"\x05", "g", "x"}, 0},
           {kLongFirst + 2, {"g"}, 0},
           {kLongFirst + 3, {"\x05"}, kLongFirst}};
  if (!OpenLong(true)) return failure_;

  for (opNo_ = 1; opNo_ <= c_.ops && !Failed(); ++opNo_) {
    bool fault = c_.faultEvery > 0 && R(unsigned(c_.faultEvery)) == 0;
    if (fault) Arm();
    Step();
    if (fault) Disarm();
    if (faulted_ && !Failed()) AfterFault();
    if (opNo_ % c_.batch == 0 && !Failed()) {
      EndBatch();
      long batchNo = opNo_ / c_.batch;
      if (c_.reopenEvery > 0 && batchNo % c_.reopenEvery == 0 && !Failed()) {
        CloseAll();
        if (Failed() || !OpenFile(false) || !OpenLong(false)) return failure_;
        CompareTree();
      }
    }
  }
  if (Failed()) {
    CloseAll();
    return failure_;
  }
  EndBatch();
  CloseAll();
  if (!Failed() && OpenFile(false)) {
    CompareTree();
    Call("hbClose file", [] { hbClose(kDbHandle); });
  }
  // Random keys under (1), (5), (7), (8) and (20) are no database's records:
  // the record layer's check only has to read them without fault.
  if (!Failed()) (void)CheckDatabaseFile(file_);
  return failure_;
}

}  // namespace

#ifndef CORVELLA_MODEL_LONG_RUN

struct ModelCase {
  unsigned seed;
  long ops;
  int buffers;
  int reopenEvery;
  int faultEvery = 0;
};

class ModelTest : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelTest, RandomOperationsMatchTheModel) {
  const ModelCase& mc = GetParam();
  Config c;
  c.seed = mc.seed;
  c.ops = mc.ops;
  c.buffers = mc.buffers;
  c.reopenEvery = mc.reopenEvery;
  c.faultEvery = mc.faultEvery;
  c.dir = testing::TempDir();
  if (c.dir.size() > 1 && c.dir.back() == '/') c.dir.pop_back();
  Runner runner(c);
  EXPECT_EQ(runner.Run(), "");
  if (mc.faultEvery) {
    EXPECT_GT(runner.Faults(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ModelTest,
                         testing::Values(ModelCase{1, 2500, 11, 0}, ModelCase{2, 2500, 11, 0},
                                         ModelCase{3, 2500, 64, 0}, ModelCase{4, 2500, 4096, 0},
                                         ModelCase{5, 2000, 11, 2}, ModelCase{6, 2000, 11, 0, 20},
                                         ModelCase{7, 2000, 16, 0, 20},
                                         // Reopened and checked after every batch.
                                         ModelCase{13, 6000, 11, 1}, ModelCase{14, 6000, 4096, 1},
                                         ModelCase{60, 6000, 16, 1}),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                           return "seed" + std::to_string(info.param.seed) + "_buffers" +
                                  std::to_string(info.param.buffers) +
                                  (info.param.reopenEvery ? "_reopen" + std::to_string(info.param.reopenEvery) : "") +
                                  (info.param.faultEvery ? "_faults" : "");
                         });

#else

int main(int argc, char** argv) {
  Config c;
  c.ops = 200000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") c.seed = unsigned(std::strtoul(value().c_str(), nullptr, 10));
    else if (a == "--count") c.ops = std::atol(value().c_str());
    else if (a == "--buffers") c.buffers = std::atoi(value().c_str());
    else if (a == "--batch") c.batch = std::max(1, std::atoi(value().c_str()));
    else if (a == "--reopen") c.reopenEvery = std::atoi(value().c_str());
    else if (a == "--faults") c.faultEvery = std::atoi(value().c_str());
    else if (a == "--dir") c.dir = value();
    else if (a == "--verbose") c.verbose = true;
    else if (a == "--keep") c.keep = true;
    else {
      std::printf(
          "storage_model_long [--seed N] [--count OPS] [--buffers N] [--batch OPS]\n"
          "                   [--reopen BATCHES] [--faults EVERY] [--dir DIR] [--verbose] [--keep]\n");
      return a == "--help" ? 0 : 2;
    }
  }
  std::printf("seed %u, %ld operations, %d buffers, reopened every %d batches of %d\n", c.seed, c.ops,
              c.buffers, c.reopenEvery, c.batch);
  Runner runner(c);
  std::string failure = runner.Run();
  if (c.faultEvery) std::printf("%ld operations undone after a fault\n", runner.Faults());
  std::printf("%s\n", failure.empty() ? "ok" : failure.c_str());
  std::printf("largest file %ld blocks, %d index levels\n", runner.maxBlocks(), runner.maxLevels());
  return failure.empty() ? 0 : 1;
}

#endif
