// FindMatches, the match cache and the values of linked fields.
#include "rules/uselinks.h"

#include <algorithm>
#include <map>

#include "dictionary/fields.h"
#include "rules/linksubs.h"
#include "shell/errors.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/keypath.h"

namespace {

ExactFinder* gFinder = nullptr;

constexpr char kLinkMark = '\xAF';  // »
constexpr size_t kCacheLimit = 4096;

// An empty record is a valid entry: it remembers that the search found nothing, so that it is not
// repeated.
struct CacheEntry {
  Handle file = 0;
  std::string record;
  bool more = false;
};
// The key holds the source handle, record path, link ID and trigger values, so an edited trigger
// value leads to a new search. A change inside a lookup file does not alter the key;
// ClearMatchCache is what drops such entries.
std::map<std::string, CacheEntry> gCache;

// The request page and matching set in (10)(254) of handle 1, kept between
// lookups while the base file is open (ReleaseLookupScratch removes them).
struct Scratch {
  // False makes the next lookup build the request page anew.
  bool ready = false;
  std::vector<std::string> fields;  // the match fields on the page
  // A count above 1 means the pattern is stored as a group of lines, not as a plain value.
  std::vector<size_t> lines;        // lines of each field's pattern
};
Scratch gScratch;

// Runs a read of a lookup file under a catch point: a damaged block met
// there (reported by the storage engine) gives the file up, so that its
// lookups find nothing, instead of abandoning what the screens were doing.
// Reads of any other file abort as before. False when given up.
template <class F>
bool ReadLookup(Handle file, F&& work) {
  if (!IsLookupFile(file)) {
    work();
    return true;
  }
  if (WithCatchPoint(std::forward<F>(work))) return true;
  GiveUpLookupFile(file);
  return false;
}

// A trigger value: its lines (one for a plain value); empty lines left out.
std::vector<std::string> ValueLines(Handle file, const std::string& path) {
  // A missing, blank or all-blank value gives no lines, which MatchStep takes as "do not search".
  std::vector<std::string> lines;
  std::string v;
  uint8_t kind = kKindValue;
  if (!hbGet(file, path, 255, v, &kind)) return lines;
  if (kind == kKindValue) {
    if (v.find_first_not_of(' ') != std::string::npos) lines.push_back(v);
    return lines;
  }
  if (kind != kKindGroup) return lines;
  GroupHandle g;
  fpOpenGroup(file, path, g.id());
  std::string key;
  uint8_t k = 0;
  while (hbNext(g, 64, key, 255, v, &k))
    if (k == kKindValue && v.find_first_not_of(' ') != std::string::npos) lines.push_back(v);
  return lines;
}

// One step of a path: the matching records of link in `from` for the record
// at recordPath. all (optional) receives every match.
enum class Step { Found, NoMatch, NoSearch, Unreachable };

Step MatchStep(Handle from, const std::string& recordPath, const std::string& linkId,
               const std::vector<Handle>& chain, LookupAsk ask, CacheEntry& out,
               std::vector<std::string>* all) {
  LinkDef link;
  bool linked = false;
  if (!ReadLookup(from, [&] { linked = ReadLink(from, linkId, link); }) || !linked)
    return Step::Unreachable;
  Handle file = 0;
  if (!OpenLookupFile(link.name, ask, file)) return Step::Unreachable;
  // A path that comes back to a file it passed finds nothing.
  if (std::find(chain.begin(), chain.end(), file) != chain.end()) return Step::Unreachable;
  if (LookupFileGivenUp(file)) return Step::Unreachable;
  out.file = file;
  out.record.clear();
  out.more = false;
  if (recordPath.empty()) return Step::NoSearch;

  // The pattern of each match field: the trigger values, one line each.
  std::vector<std::pair<std::string, std::vector<std::string>>> patterns;
  std::string cacheKey = std::to_string(from) + '\x01' + recordPath + '\x01' + linkId;
  for (const LinkPair& p : link.pairs) {
    std::vector<std::string> lines;
    if (!ReadLookup(from, [&] { lines = ValueLines(from, recordPath + p.trigger); }))
      return Step::Unreachable;
    if (lines.empty()) return Step::NoSearch;
    auto it = std::find_if(patterns.begin(), patterns.end(),
                           [&](const auto& e) { return e.first == p.match; });
    if (it == patterns.end()) patterns.push_back({p.match, lines});
    else it->second.insert(it->second.end(), lines.begin(), lines.end());
    for (const std::string& l : lines) cacheKey += '\x01' + l;
  }
  if (!all) {
    auto hit = gCache.find(cacheKey);
    if (hit != gCache.end()) {
      out = hit->second;
      return out.record.empty() ? Step::NoMatch : Step::Found;
    }
  }
  if (!gFinder) return Step::NoMatch;

  // The lookup file's field indexes probed for the trigger values; a
  // pattern that needs a request page falls back to one.
  std::vector<ExactPattern> probe;
  for (const auto& [match, lines] : patterns) {
    ExactPattern e{match, {}};
    for (const std::string& l : lines) e.text += l;
    probe.push_back(std::move(e));
  }
  std::vector<std::string> found;
  int probed = -1;
  if (!WithCatchPoint([&] { probed = gFinder->Probe(file, probe, all != nullptr, found); })) {
    GiveUpLookupFile(file);
    out.record.clear();
    out.more = false;
    if (all) all->clear();
    return Step::Unreachable;
  }
  if (probed >= 0) {
    if (probed == 1 && !found.empty()) {
      out.record = found.front();
      out.more = found.size() > 1;
      if (all) *all = std::move(found);
    }
    if (gCache.size() >= kCacheLimit) gCache.clear();
    gCache[cacheKey] = out;
    return out.record.empty() ? Step::NoMatch : Step::Found;
  }

  const std::string scratch = kp::LinkScratch();
  const std::string requests = kp::LinkScratchPart(kp::kLinkScratchRequests);
  const std::string target = kp::LinkScratchPart(kp::kLinkScratchMatches);
  const std::string page = requests + Comp(1);
  std::vector<std::string> fields;
  for (const auto& [match, lines] : patterns) fields.push_back(match);
  bool done = WithCatchPoint([&] {
    // The request page is made once and its patterns overwritten; it is made
    // again when the match fields differ from the last lookup's.
    if (!gScratch.ready || gScratch.fields != fields) {
      gScratch.ready = false;
      if (!hbExists(kDbHandle, kp::LinkTable())) hbPutEmpty(kDbHandle, Afresh(kp::LinkTable()));
      hbPutEmpty(kDbHandle, Afresh(scratch));
      hbPutEmpty(kDbHandle, Afresh(requests));
      hbPutEmpty(kDbHandle, Afresh(page));
      hbPutEmpty(kDbHandle, Afresh(target));
      gScratch.fields = fields;
      gScratch.lines.assign(fields.size(), 0);
      gScratch.ready = true;
    }
    for (size_t f = 0; f < patterns.size(); ++f) {
      const std::string& match = patterns[f].first;
      const std::vector<std::string>& lines = patterns[f].second;
      size_t& kept = gScratch.lines[f];
      if (lines.size() == 1) {
        if (kept > 1) hbDelete(kDbHandle, page + match);
        hbPut(kDbHandle, page + match, lines.front());
        kept = 1;
      } else {
        hbPutEmpty(kDbHandle, Afresh(page + match));
        for (size_t i = 0; i < lines.size(); ++i)
          hbPut(kDbHandle, page + match + kp::LineKey(static_cast<int>(i + 1)), lines[i]);
        kept = lines.size();
      }
    }
    GroupHandle req, set;
    fpOpenGroup(kDbHandle, requests, req.id());
    fpOpenGroup(kDbHandle, target, set.id());
    int r = gFinder->Evaluate(req, file, set);
    if (r == 1) {
      hbRewind(set);
      std::string key;
      while (hbNextKey(set, 64, key)) {
        if (out.record.empty()) {
          out.record = key;
        } else {
          out.more = true;
          if (!all) break;
        }
        if (all) all->push_back(key);
      }
    }
  });
  if (!done) {
    // The lookup file could not be read: nothing more is asked of it.
    gScratch = Scratch{};
    WithCatchPoint([&] { hbDelete(kDbHandle, scratch); });
    GiveUpLookupFile(file);
    out.record.clear();
    out.more = false;
    if (all) all->clear();
    return Step::Unreachable;
  }
  if (gCache.size() >= kCacheLimit) gCache.clear();
  gCache[cacheKey] = out;
  return out.record.empty() ? Step::NoMatch : Step::Found;
}

bool Follow(Handle base, std::string_view recordPath, std::string_view linkPath,
            MatchResult& result, LookupAsk ask, std::vector<std::string>* all) {
  result = MatchResult{};
  std::vector<std::string> links = SplitLinkPath(linkPath);
  if (links.empty()) return false;
  std::vector<Handle> chain{base};
  Handle from = base;
  std::string record(recordPath);
  for (size_t i = 0; i < links.size(); ++i) {
    CacheEntry e;
    bool last = i + 1 == links.size();
    Step s = MatchStep(from, record, links[i], chain, ask, e, last ? all : nullptr);
    if (s == Step::Unreachable) return false;
    result.file = e.file;
    result.record = e.record;
    result.more = e.more;
    result.noSearch = s == Step::NoSearch;
    chain.push_back(e.file);
    from = e.file;
    record = e.record.empty() ? std::string() : kp::Record(e.record);
    if (!last && e.record.empty()) {
      // Nothing to follow: the files further on are still reached, so that
      // the caller knows the path is sound, but no record matches there.
      for (size_t j = i + 1; j < links.size(); ++j) {
        LinkDef link;
        Handle next = 0;
        bool linked = false;
        if (!ReadLookup(from, [&] { linked = ReadLink(from, links[j], link); }) || !linked ||
            !OpenLookupFile(link.name, ask, next) ||
            std::find(chain.begin(), chain.end(), next) != chain.end())
          return false;
        chain.push_back(next);
        from = next;
      }
      result.file = from;
      result.record.clear();
      result.more = false;
      if (all) all->clear();
      return true;
    }
  }
  return true;
}

}  // namespace

bool FindMatches(Handle base, std::string_view recordPath, std::string_view linkPath,
                 MatchResult& out, LookupAsk ask) {
  return Follow(base, recordPath, linkPath, out, ask, nullptr);
}

void SetExactFinder(ExactFinder* finder) { gFinder = finder; }

void ClearMatchCache() { gCache.clear(); }

void ReleaseLookupScratch() {
  // The memory of the page goes together with the page; otherwise the next lookup would write
  // patterns into groups that no longer exist.
  gScratch = Scratch{};
  if (hbInUse(kDbHandle)) WithCatchPoint([] { hbDelete(kDbHandle, kp::LinkScratch()); });
}

// True with an empty recordIds means the file was reached but no record matched; on false file is
// left unchanged.
bool AllMatches(Handle base, std::string_view recordPath, std::string_view linkPath,
                Handle& file, std::vector<std::string>& recordIds) {
  recordIds.clear();
  MatchResult r;
  if (!Follow(base, recordPath, linkPath, r, LookupAsk::Correct, &recordIds)) return false;
  file = r.file;
  return true;
}

bool LinkedFieldValue(Handle base, std::string_view recordPath, std::string_view linkPath,
                      std::string_view fieldId, std::string& text, int& fieldType,
                      MatchResult* result) {
  text.clear();
  fieldType = 0;
  MatchResult r;
  bool reached = FindMatches(base, recordPath, linkPath, r);
  if (result) *result = r;
  if (!reached || r.file == 0) return false;
  // Only the field's type is wanted: one read, not the whole definition
  // (0 when the field or its type is missing).
  if (!fieldId.empty() && !ReadLookup(r.file, [&] {
        std::string v;
        uint8_t kind = kKindValue;
        if (hbGet(r.file, kp::FieldAttr(fieldId, kAttrType), 255, v, &kind) &&
            kind == kKindValue && !v.empty())
          fieldType = static_cast<uint8_t>(v[0]);
      }))
    return false;
  if (r.record.empty() || fieldId.empty()) return false;
  bool ok = false;
  if (!WithCatchPoint([&] {
        std::string v;
        uint8_t kind = kKindValue;
        if (!hbGet(r.file, kp::Record(r.record) + std::string(fieldId), 255, v, &kind)) return;
        if (kind != kKindValue && kind != kKindGroup) return;
        text = ValueText(r.file, v, kind);
        ok = true;
      })) {
    GiveUpLookupFile(r.file);
    text.clear();
    return false;
  }
  return ok && !text.empty();
}

bool ReachLinkedFile(Handle base, std::string_view linkPath, Handle& file) {
  std::vector<std::string> links = SplitLinkPath(linkPath);
  if (links.empty()) return false;
  std::vector<Handle> chain{base};
  Handle from = base;
  for (const std::string& id : links) {
    LinkDef link;
    Handle next = 0;
    bool linked = false;
    if (!ReadLookup(from, [&] { linked = ReadLink(from, id, link); }) || !linked ||
        !OpenLookupFile(link.name, LookupAsk::Quietly, next))
      return false;
    if (std::find(chain.begin(), chain.end(), next) != chain.end()) return false;
    chain.push_back(next);
    from = next;
  }
  file = from;
  return true;
}

std::string LinkPathText(Handle base, std::string_view linkPath) {
  std::vector<std::string> links = SplitLinkPath(linkPath);
  std::string text;
  Handle from = base;
  bool open = true;
  for (size_t i = 0; i < links.size(); ++i) {
    LinkDef link;
    if (!open || !ReadLink(from, links[i], link)) {
      text += "???";
      return text;
    }
    text += link.name;
    text += i + 1 == links.size() ? ':' : kLinkMark;
    Handle next = 0;
    open = OpenLookupFile(link.name, LookupAsk::Quietly, next) && next != from;
    from = next;
  }
  return text;
}

bool ReadLookupField(Handle file, std::string_view fieldId, FieldInfo& info) {
  bool found = false;
  return ReadLookup(file, [&] { found = ReadField(file, fieldId, info); }) && found;
}
