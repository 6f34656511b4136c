// A pair of files for the link tests, built in a scratch directory: the
// base file t.db (Code, Qty) and the lookup file parts.db (Code, Price,
// Maker), linked Code = Code.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture/dbfixture.h"
#include "records/findeval.h"
#include "rules/linksubs.h"
#include "rules/uselinks.h"
#include "shell/run_binary.h"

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

// The find engine's exact evaluation, as the record screens install it.
inline int EvaluateExact(Handle requests, Handle db, Handle target) {
  return EvaluateRequests(requests, MatchMode::Exact, db, target);
}

// Runs the test inside dir (link names are relative to the current
// directory), with the lookups wired and the lookup table fresh.
class InDir {
 public:
  explicit InDir(const testutil::ScratchDir& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/tmp";
    if (chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    gLinkFind.evaluate = &EvaluateExact;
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
