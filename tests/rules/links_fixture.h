// A pair of files for the link tests, built in a scratch directory: the
// base file t.db (Code, Qty) and the lookup file parts.db (Code, Price,
// Maker), linked Code = Code.
#pragma once
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dictionary/fields.h"
#include "fixture/dbfixture.h"
#include "rules/linksubs.h"
#include "rules/ruleservices.h"
#include "rules/uselinks.h"
#include "shell/run_binary.h"
#include "storage/dbsubs.h"
#include "storage/fpids.h"

namespace links_test {

using namespace fixture::types;

struct Pair {
  fixture::Built base;
  fixture::Built parts;
  std::string link;  // link ID of t.db's link to parts.db
};

inline std::vector<fixture::Values> PartsRecords() {
  return {{{"Code", "A1"}, {"Price", "10"}, {"Maker", "Acme"}},
          {{"Code", "B2"}, {"Price", "20"}, {"Maker", "Bolt"}},
          {{"Code", "B2"}, {"Price", "21"}, {"Maker", "Bolt Two"}},
          {{"Code", "C3 D4"}, {"Price", "30"}, {"Maker", "Cog"}}};
}

// Builds parts.db, then t.db with the link and a layout showing Code, Qty
// and the linked Price (line 4) and Maker (line 5). With open, t.db stays
// open as handle 1.
inline Pair MakePair(const testutil::ScratchDir& dir, std::vector<fixture::Values> baseRecords,
                     bool open = false) {
  Pair p;
  p.parts = fixture::Build(dir / "parts.db", {.fields = {{"Code", kText}, {"Price", kNumber},
                                                         {"Maker", kText}},
                                              .records = PartsRecords()});
  p.base = fixture::Build(dir / "t.db", {.fields = {{"Code", kText}, {"Qty", kNumber}},
                                         .records = baseRecords,
                                         .leaveOpen = true});
  LinkDef link;
  link.name = "parts";
  link.pairs.push_back({p.base.field["Code"], p.parts.field["Code"]});
  p.link = CreateLink(kDbHandle, link);
  LayoutRef lay{kDbHandle, p.base.layout};
  PutItem(lay, TextItem(4, 1, "Price"));
  PutItem(lay, FieldItem(4, 21, 10, kNumber, p.parts.field["Price"], p.link));
  PutItem(lay, TextItem(5, 1, "Maker"));
  PutItem(lay, FieldItem(5, 21, 12, kText, p.parts.field["Maker"], p.link));
  hbFlushAll();
  if (!open) hbClose(kDbHandle);
  return p;
}

// The lookups' exact evaluation, done simply: every record of db is tried
// against every request page, each token of each field's pattern (cut by
// the field's type) looked up in that field's index. A record is found when
// some page has all its tokens; a field without an index matches nothing.
class ScanFinder : public ExactFinder {
 public:
  int Evaluate(Handle requests, Handle db, Handle target) override {
    std::map<std::string, int> types;
    for (const FieldInfo& f : ListFields(db)) types[f.id] = f.type;
    auto typeOf = [&](const std::string& id) {
      auto t = types.find(id);
      return t == types.end() || t->second == 0 ? kText : t->second;
    };
    // Every page as (field ID, the tokens its pattern asks for).
    std::vector<std::map<std::string, std::set<std::string>>> pages;
    for (const std::string& page : Keys(requests)) {
      std::map<std::string, std::set<std::string>> asks;
      GroupHandle g;
      fpOpenGroup(requests, page, g.id());
      for (const std::string& field : Keys(g))
        for (const std::string& line : Lines(g, field)) Tokens(typeOf(field), line, asks[field]);
      std::erase_if(asks, [](const auto& a) { return a.second.empty(); });
      if (!asks.empty()) pages.push_back(asks);
    }
    for (const std::string& k : Keys(target)) hbDelete(target, k);
    if (pages.empty()) return 0;
    GroupHandle records;
    fpOpenGroup(db, kp::Top(kp::kRecords), records.id());
    for (const std::string& rid : Keys(records)) {
      for (const auto& asks : pages) {
        bool all = true;
        for (const auto& [field, tokens] : asks)
          for (const std::string& t : tokens)
            all = all && hbExists(db, kp::FieldIndex(field) + Comp(t) + rid);
        if (all) {
          hbPutEmpty(target, rid);
          break;
        }
      }
    }
    return 1;
  }

  // The same scan for one page of patterns, writing nothing. A pattern
  // with an operator character is left to the page, as the engine leaves
  // every pattern that is more than exact tokens.
  int Probe(Handle db, const std::vector<ExactPattern>& patterns, bool all,
            std::vector<std::string>& ids) override {
    ids.clear();
    for (const ExactPattern& p : patterns)
      if (p.text.find_first_of("=<>?*.!") != std::string::npos) return -1;
    std::map<std::string, int> types;
    for (const FieldInfo& f : ListFields(db)) types[f.id] = f.type;
    std::map<std::string, std::set<std::string>> asks;
    for (const ExactPattern& p : patterns) {
      auto t = types.find(p.fieldId);
      Tokens(t == types.end() || t->second == 0 ? kText : t->second, p.text, asks[p.fieldId]);
    }
    std::erase_if(asks, [](const auto& a) { return a.second.empty(); });
    if (asks.empty()) return 0;
    GroupHandle records;
    fpOpenGroup(db, kp::Top(kp::kRecords), records.id());
    for (const std::string& rid : Keys(records)) {
      bool match = true;
      for (const auto& [field, tokens] : asks)
        for (const std::string& t : tokens) match = match && hbExists(db, kp::FieldIndex(field) + Comp(t) + rid);
      if (!match) continue;
      ids.push_back(rid);
      if (!all && ids.size() == 2) break;
    }
    return 1;
  }

 private:
  static std::vector<std::string> Keys(Handle h) {
    std::vector<std::string> keys;
    std::string k;
    hbRewind(h);
    while (hbNextKey(h, 64, k)) keys.push_back(k);
    return keys;
  }
  // A pattern: one value, or the lines of a group of lines.
  static std::vector<std::string> Lines(Handle h, const std::string& path) {
    std::string v;
    uint8_t kind = 0;
    if (!hbGet(h, path, 255, v, &kind)) return {};
    if (kind != kKindGroup) return {v};
    std::vector<std::string> lines;
    GroupHandle g;
    fpOpenGroup(h, path, g.id());
    std::string key;
    while (hbNext(g, 64, key, 255, v, &kind))
      if (kind == kKindValue) lines.push_back(v);
    return lines;
  }
  static void Tokens(int type, const std::string& text, std::set<std::string>& out) {
    TokenReader reader;
    reader.Start(type, text);
    Token t;
    while (reader.Next(t)) out.insert(t.bytes);
  }
};

// The links' services wired as the program wires them (app/wiring.cpp), with
// the scan above for the find engine, which lies above this layer.
inline void WireLinks() {
  static RuleServices rules;
  static ScanFinder finder;
  SetDictionaryLinks(&rules);
  SetDefineScreens(&rules);
  SetSortLinks(&rules);
  SetExactFinder(&finder);
}

// Runs the test inside dir (link names are relative to the current
// directory), with the lookups wired and the lookup table fresh.
class InDir {
 public:
  explicit InDir(const testutil::ScratchDir& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/tmp";
    if (chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    WireLinks();
    ClearMatchCache();
    SetupLinks();
  }
  ~InDir() {
    TeardownLinks();
    ClearMatchCache();
    if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }

 private:
  std::string old_;
};

}  // namespace links_test
