// The sorted record cursor over sorts made by SortFoundSet from known keys,
// and randomized walks against std::stable_sort of the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "dictionary/cursor.h"
#include "dictionary/sortorder.h"
#include "fixture/database.h"
#include "storage/dbsubs.h"
#include "storage/reccheck.h"

namespace {

using namespace fixture::types;

struct Level {
  std::string field;
  bool descending = false;
};

// Sets the order and sorts all records (5) into (8).
void SortBy(const fixture::Built& b, const std::vector<Level>& levels) {
  ClearSortOrder(kDbHandle);
  for (const Level& l : levels) {
    SortLevelEntry e;
    e.descending = l.descending;
    e.type = b.type.at(l.field);
    e.fieldId = b.field.at(l.field);
    ASSERT_TRUE(AppendSortLevel(kDbHandle, e));
  }
  CursorResetAll();
  GroupHandle records;
  fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
  ASSERT_EQ(SortFoundSet(kDbHandle, records), 1);
}

struct Step {
  std::string record;
  int breakLevel = 0;
};

std::vector<Step> WalkForward(int slot, int lowest = 0) {
  std::vector<Step> out;
  std::string rid;
  if (!CursorFirst(kDbHandle, slot, rid)) return out;
  out.push_back({rid, 0});
  int brk = 0;
  while (CursorNext(slot, lowest, brk, rid)) out.push_back({rid, brk});
  return out;
}

std::vector<Step> WalkBackward(int slot) {
  std::vector<Step> out;
  std::string rid;
  if (!CursorFirst(kDbHandle, slot, rid) || !CursorLast(slot, rid)) return out;
  out.push_back({rid, 0});
  int brk = 0;
  while (CursorPrevious(slot, 0, brk, rid)) out.push_back({rid, brk});
  return out;
}

std::vector<std::string> Records(const std::vector<Step>& steps) {
  std::vector<std::string> r;
  for (const Step& s : steps) r.push_back(s.record);
  return r;
}
std::vector<int> Breaks(const std::vector<Step>& steps) {
  std::vector<int> r;
  for (size_t i = 1; i < steps.size(); ++i) r.push_back(steps[i].breakLevel);
  return r;
}

uint32_t Members(std::string_view path) {
  GroupHandle g;
  fpOpenGroup(kDbHandle, path, g.id());
  uint32_t n = 0;
  std::string key;
  while (hbNextKey(g, 255, key)) ++n;
  return n;
}

bool FileSound(const std::string& path) {
  hbFlushAll();
  std::vector<std::string> problems = CheckDatabaseFile(path);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  return problems.empty();
}

// Two levels: Group (text) then Rank (number); records in ID order r1..r8.
struct TwoLevelFile {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built b;
  std::vector<std::string> r;
  TwoLevelFile() {
    b = fixture::Build(path, {.fields = {{"Group", kText}, {"Rank", kNumber}},
                              .records = {{{"Group", "b"}, {"Rank", "2"}},   // r0
                                          {{"Group", "a"}, {"Rank", "1"}},   // r1
                                          {{"Group", "b"}, {"Rank", "1"}},   // r2
                                          {{"Group", "c"}, {"Rank", "5"}},   // r3
                                          {{"Group", "a"}, {"Rank", "1"}},   // r4
                                          {{"Group", "b"}, {"Rank", "2"}},   // r5
                                          {{"Group", "c"}, {"Rank", "4"}}},  // r6
                              .leaveOpen = true});
    r = b.records;
    SortBy(b, {{"Group"}, {"Rank"}});
  }
  ~TwoLevelFile() {
    CursorResetAll();
    EXPECT_FALSE(storage.keys.Saw("Error in file"));
  }
};

TEST(Cursor, WalksInSortOrderWithBreakLevels) {
  TwoLevelFile f;
  const auto& r = f.r;
  std::vector<Step> fwd = WalkForward(0);
  // a/1: r1 r4 (equal keys: ID order, break 3), b/1: r2, b/2: r0 r5, c/4, c/5.
  EXPECT_EQ(Records(fwd), (std::vector<std::string>{r[1], r[4], r[2], r[0], r[5], r[6], r[3]}));
  EXPECT_EQ(Breaks(fwd), (std::vector<int>{3, 1, 2, 3, 1, 2}));
  std::vector<Step> back = WalkBackward(1);
  EXPECT_EQ(Records(back), (std::vector<std::string>{r[3], r[6], r[5], r[0], r[2], r[4], r[1]}));
  EXPECT_EQ(Breaks(back), (std::vector<int>{2, 1, 3, 2, 1, 3}));

  // At the end with scope 0 the slot stays on the last record; the walk back
  // puts it on the first.
  std::string rid;
  int brk = 0;
  EXPECT_FALSE(CursorNext(0, 0, brk, rid));
  EXPECT_EQ(CursorRecord(0), r[3]);
  EXPECT_FALSE(CursorPrevious(1, 0, brk, rid));
  EXPECT_EQ(CursorRecord(1), r[1]);
  EXPECT_EQ(CursorLevels(0), 2);
}

TEST(Cursor, LowestLevelKeepsToTheGroup) {
  TwoLevelFile f;
  const auto& r = f.r;
  std::string rid;
  int brk = 0;
  // Scope 1 from the first record of b: b/1 r2, b/2 r0, r5, then the end of b.
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  ASSERT_EQ(rid, r[2]);
  std::vector<std::string> seen{rid};
  while (CursorNext(0, 1, brk, rid)) seen.push_back(rid);
  EXPECT_EQ(seen, (std::vector<std::string>{r[2], r[0], r[5]}));
  EXPECT_EQ(CursorRecord(0), r[5]);  // the failed move leaves the slot in place
  // Scope 2 stops inside b/2; scope 0 goes on into c.
  ASSERT_TRUE(CursorPrevious(0, 2, brk, rid));
  EXPECT_EQ(rid, r[0]);
  EXPECT_FALSE(CursorPrevious(0, 2, brk, rid));
  EXPECT_EQ(CursorRecord(0), r[0]);
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  EXPECT_EQ(rid, r[6]);
  EXPECT_EQ(brk, 1);
}

TEST(Cursor, GroupStartAndItsText) {
  TwoLevelFile f;
  const auto& r = f.r;
  std::string rid, text, start;
  int brk = 0;
  // Every record of the third level-1 group (c) leads to its first record,
  // with one text; level 2 gives a text per level-2 key.
  std::map<std::string, std::string> textOf;
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  do {
    ASSERT_TRUE(CursorGroupStart(0, 1, 1, text, start));
    textOf[rid] = text;
    if (rid == r[6] || rid == r[3]) {
      EXPECT_EQ(start, r[6]);
    }
    if (rid == r[0] || rid == r[5] || rid == r[2]) {
      EXPECT_EQ(start, r[2]);
    }
    std::string text2, start2;
    ASSERT_TRUE(CursorGroupStart(0, 2, 2, text2, start2));
    if (rid == r[5]) {
      EXPECT_EQ(start2, r[0]);
      textOf["2:" + rid] = text2;
    }
    if (rid == r[0]) textOf["2:" + rid] = text2;
    if (rid == r[2]) textOf["2:" + rid] = text2;
    EXPECT_EQ(CursorRecord(0), rid);  // the source stays
  } while (CursorNext(0, 0, brk, rid));
  EXPECT_EQ(textOf[r[6]], textOf[r[3]]);
  EXPECT_EQ(textOf[r[0]], textOf[r[2]]);
  EXPECT_NE(textOf[r[0]], textOf[r[3]]);
  EXPECT_NE(textOf[r[1]], textOf[r[2]]);
  EXPECT_EQ(textOf["2:" + r[0]], textOf["2:" + r[5]]);
  EXPECT_NE(textOf["2:" + r[0]], textOf["2:" + r[2]]);
  // Level 0: the whole order from its first record.
  ASSERT_TRUE(CursorGroupStart(0, 1, 0, text, start));
  EXPECT_EQ(start, r[1]);
}

TEST(Cursor, SaveAndRestore) {
  TwoLevelFile f;
  const auto& r = f.r;
  std::string rid;
  int brk = 0;
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  ASSERT_EQ(rid, r[5]);
  std::string saved = CursorSave(0);
  ASSERT_FALSE(saved.empty());
  EXPECT_LE(saved.size(), static_cast<size_t>(kCursorSaveBytes));
  CursorResetAll();
  ASSERT_TRUE(CursorRestore(kDbHandle, 1, saved, r[5]));
  EXPECT_EQ(CursorRecord(1), r[5]);
  ASSERT_TRUE(CursorNext(1, 0, brk, rid));
  EXPECT_EQ(rid, r[6]);
  ASSERT_TRUE(CursorRestore(kDbHandle, 1, saved, r[5]));
  ASSERT_TRUE(CursorPrevious(1, 0, brk, rid));
  EXPECT_EQ(rid, r[0]);
  EXPECT_EQ(brk, 3);
  // A save text of a tree that is gone: (8) is made, the restore fails.
  hbDelete(kDbHandle, kp::SortTree());
  EXPECT_FALSE(CursorRestore(kDbHandle, 1, saved, r[5]));
  EXPECT_TRUE(hbExists(kDbHandle, kp::SortTree()));
  // Texts that are not save texts.
  for (std::string bad : {std::string(), std::string("\x01"), std::string(80, 'x'),
                          std::string("\x01\x00\x09", 3) + "abc"})
    EXPECT_FALSE(CursorRestore(kDbHandle, 1, bad, r[5]));
}

TEST(Cursor, RemovingRecordsTakesEmptiedGroupsAway) {
  TwoLevelFile f;
  const auto& r = f.r;
  std::string rid, moved;
  int brk = 0;
  // r2 is the only record of b/1: its member group goes; b stays (b/2).
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  ASSERT_EQ(rid, r[2]);
  ASSERT_TRUE(CursorRemoveRecord(0, moved, r[2]));
  EXPECT_EQ(moved, r[0]);
  EXPECT_EQ(Records(WalkForward(1)),
            (std::vector<std::string>{r[1], r[4], r[0], r[5], r[6], r[3]}));
  // Both records of a: the node of a and its entry in the top node go.
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  ASSERT_TRUE(CursorRemoveRecord(0, moved, r[1]));
  EXPECT_EQ(moved, r[4]);
  ASSERT_TRUE(CursorRemoveRecord(0, moved, r[4]));
  EXPECT_EQ(moved, r[0]);
  std::vector<Step> fwd = WalkForward(1);
  EXPECT_EQ(Records(fwd), (std::vector<std::string>{r[0], r[5], r[6], r[3]}));
  EXPECT_EQ(Breaks(fwd), (std::vector<int>{3, 1, 2}));
  // The last record of the order: the slot moves back.
  ASSERT_TRUE(CursorLast(0, rid));
  ASSERT_TRUE(CursorRemoveRecord(0, moved, r[3]));
  EXPECT_EQ(moved, r[6]);
  for (const std::string& id : {r[6], r[0], r[5]}) {
    ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
    while (rid != id) ASSERT_TRUE(CursorNext(0, 0, brk, rid));
    CursorRemoveRecord(0, moved, id);
  }
  // Nothing is left but the empty top node.
  EXPECT_FALSE(CursorFirst(kDbHandle, 0, rid));
  uint32_t nodes = Members(kp::SortTree());
  EXPECT_EQ(nodes, 1u);
  EXPECT_EQ(Members(kp::SortNode(Comp(1))), 0u);
  EXPECT_FALSE(CursorRemoveRecord(0, moved, r[0]));
  EXPECT_TRUE(FileSound(f.path));
}

// The tree as SortFoundSet leaves it, damaged in the ways a file can be.
TEST(Cursor, DamagedTreeIsAFileErrorNotACrash) {
  struct Case {
    const char* what;
    void (*damage)();
  };
  const Case cases[] = {
      {"a node without its way up", [] { hbDelete(kDbHandle, kp::SortNode(Comp(3)) + kp::ParentLink()); }},
      {"a way up naming another entry",
       [] { hbPut(kDbHandle, kp::SortNode(Comp(3)) + kp::ParentLink(), Comp(1) + Comp("zz")); }},
      {"a child ID naming nothing",
       [] {
         std::string key, v;
         GroupHandle top;
         fpOpenGroup(kDbHandle, kp::SortNode(Comp(1)), top.id());
         ASSERT_TRUE(hbNext(top, 255, key, 255, v));
         hbPut(top, key, Comp(0x70));
       }},
      {"an empty node", [] { hbPutEmpty(kDbHandle, Afresh(kp::SortNode(Comp(2)))); }},
      {"a record where a child ID belongs",
       [] {
         std::string key, v;
         GroupHandle top;
         fpOpenGroup(kDbHandle, kp::SortNode(Comp(1)), top.id());
         ASSERT_TRUE(hbNext(top, 255, key, 255, v));
         hbPutEmpty(top, Afresh(key));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoLevelFile f;
    c.damage();
    f.storage.keys.prompts.clear();
    // Every walk ends, reports the damage when it meets it and never visits
    // more records than there are.
    std::vector<Step> fwd = WalkForward(0);
    std::vector<Step> back = WalkBackward(1);
    EXPECT_LE(fwd.size(), f.r.size());
    EXPECT_LE(back.size(), f.r.size());
    EXPECT_TRUE(f.storage.keys.Saw("Error in file")) << c.what;
    f.storage.keys.prompts.clear();
  }
}

TEST(Cursor, MovesAfterTheTreeWasRebuilt) {
  TwoLevelFile f;
  std::string rid;
  int brk = 0;
  ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
  ASSERT_TRUE(CursorNext(0, 0, brk, rid));
  // A new sort on one level without the slots being reset: the walk goes on
  // in the new tree, or reports it, and always ends.
  {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    RemoveSortLevel(kDbHandle, 1);
    ASSERT_EQ(SortFoundSet(kDbHandle, records), 1);
  }
  int steps = 0;
  while (CursorNext(0, 0, brk, rid) && steps < 100) ++steps;
  EXPECT_LT(steps, 100);
  while (CursorPrevious(0, 0, brk, rid) && steps < 200) ++steps;
  EXPECT_LT(steps, 200);
  EXPECT_EQ(Records(WalkForward(0)).size(), f.r.size());
  f.storage.keys.prompts.clear();  // a report of the stale position is fine here
}

// A record and its level keys, for orders built from them.
struct ModelRecord {
  std::string id;
  std::vector<std::string> keys;
};

// ---- a slot's way up kept through changes of the tree under it ------------

// 120 records with long Group texts, so that the top node runs over many
// blocks, each in a node of its own with one Rank; 40 more whose Groups sort
// around the 61st (20 just before it, 20 just after) are taken out of the
// tree again after the sort, to be put back while a slot stands there.
struct LargeTopNode {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Built b;
  std::vector<std::string> main, extra;
  LargeTopNode() {
    fixture::Recipe recipe{.fields = {{"Group", kText}, {"Rank", kNumber}}, .leaveOpen = true};
    auto text = [](int i, const std::string& mid) {
      char head[8];
      std::snprintf(head, sizeof head, "k%03d", i);
      return std::string(head) + mid + std::string(30, 'x');
    };
    for (int i = 0; i < 120; ++i)
      recipe.records.push_back({{"Group", text(i, "")}, {"Rank", std::to_string(i % 3)}});
    for (int e = 0; e < 40; ++e)
      recipe.records.push_back({{"Group", text(60, (e < 20 ? "w" : "y") + std::to_string(10 + e))},
                                {"Rank", "1"}});
    b = fixture::Build(path, recipe);
    main.assign(b.records.begin(), b.records.begin() + 120);
    extra.assign(b.records.begin() + 120, b.records.end());
    SortBy(b, {{"Group"}, {"Rank"}});
    for (const std::string& id : extra) Remove(id);
  }
  ~LargeTopNode() { CursorResetAll(); }

  // Takes the record out of the tree through slot 1.
  void Remove(const std::string& id) {
    std::string moved;
    ASSERT_TRUE(CursorSeek(kDbHandle, 1, RecordSortKeys(kDbHandle, id), id));
    CursorRemoveRecord(1, moved, id);
    CursorClose(1);
  }
  // Puts the record back where its level keys place it, in new nodes
  // numbered after the last one.
  void Put(const std::string& id) {
    std::vector<std::string> keys = RecordSortKeys(kDbHandle, id);
    std::string lastId;
    for (const std::string& n : GroupMemberKeys(kDbHandle, kp::SortTree())) lastId = n;
    std::string nodeId = Comp(1);
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      std::string child;
      uint8_t kind = 0;
      if (hbGet(kDbHandle, kp::SortNode(nodeId) + keys[i], 255, child, &kind)) {
        nodeId = child;
        continue;
      }
      dbIncrementId(16, lastId);
      hbPutEmpty(kDbHandle, Afresh(kp::SortNode(lastId)));
      hbPut(kDbHandle, kp::SortNode(lastId) + kp::ParentLink(), nodeId + keys[i]);
      hbPut(kDbHandle, kp::SortNode(nodeId) + keys[i], lastId);
      nodeId = lastId;
    }
    hbPutEmpty(kDbHandle, kp::SortNode(nodeId) + keys.back() + id);
  }
  // The records of the tree in sort order, from the model of their keys.
  std::vector<std::string> Order(const std::vector<std::string>& ids) {
    std::vector<ModelRecord> m;
    for (const std::string& id : ids) m.push_back({id, RecordSortKeys(kDbHandle, id)});
    std::stable_sort(m.begin(), m.end(),
                     [](const ModelRecord& a, const ModelRecord& c) { return a.keys < c.keys; });
    std::vector<std::string> out;
    for (const ModelRecord& r : m) out.push_back(r.id);
    return out;
  }
};

TEST(Cursor, StepsFromItsPlaceMeetChangesUnderIt) {
  struct Case {
    const char* what;
    std::vector<int> put;     // of the extra records
    std::vector<int> remove;  // of the main ones (by position)
  };
  auto range = [](int from, int to) {
    std::vector<int> r;
    for (int i = from; i <= to; ++i) r.push_back(i);
    return r;
  };
  const Case cases[] = {
      {"records put just before it", range(0, 19), {}},
      {"records put just after it", range(20, 39), {}},
      {"the records before it taken out", {}, range(20, 59)},
      {"the records after it taken out", {}, range(61, 100)},
      {"records put and taken out on both sides", range(0, 39), {55, 56, 57, 58, 59, 61, 62, 63}},
  };
  for (bool forward : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (forward ? ", forward" : ", backward"));
      LargeTopNode f;
      std::vector<std::string> in = f.main;
      std::vector<std::string> order = f.Order(in);
      const std::string at = f.main[60];
      std::string rid;
      int brk = 0;
      // Slot 0 comes to the 61st record by walking, so that it knows its way up.
      ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
      while (rid != at) ASSERT_TRUE(CursorNext(0, 0, brk, rid));
      for (int e : c.put) {
        f.Put(f.extra[static_cast<size_t>(e)]);
        in.push_back(f.extra[static_cast<size_t>(e)]);
      }
      for (int m : c.remove) {
        f.Remove(f.main[static_cast<size_t>(m)]);
        in.erase(std::find(in.begin(), in.end(), f.main[static_cast<size_t>(m)]));
      }
      order = f.Order(in);
      auto here = std::find(order.begin(), order.end(), at);
      ASSERT_NE(here, order.end());
      std::vector<std::string> expect, seen;
      if (forward) {
        expect.assign(here + 1, order.end());
        while (CursorNext(0, 0, brk, rid)) seen.push_back(rid);
      } else {
        expect.assign(std::make_reverse_iterator(here), order.rend());
        while (CursorPrevious(0, 0, brk, rid)) seen.push_back(rid);
      }
      EXPECT_EQ(seen, expect);
      EXPECT_EQ(Records(WalkForward(1)), order);
      EXPECT_FALSE(f.storage.keys.Saw("Error in file"));
      CursorResetAll();
      EXPECT_TRUE(FileSound(f.path));
    }
  }
}

// The entry a slot's kept way up leads back to, damaged after the slot came
// down through it: the next step up is the file error report, and every walk
// still ends.
TEST(Cursor, DamagedWayUpMetFromItsPlaceIsAFileError) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& entry, const std::string& node);
  };
  const Case cases[] = {
      {"its entry in the top node gone",
       [](const std::string& entry, const std::string&) {
         hbDelete(kDbHandle, kp::SortNode(Comp(1)) + entry);
       }},
      {"its entry naming another node",
       [](const std::string& entry, const std::string& node) {
         std::string other = node;
         other.back() = static_cast<char>(other.back() ^ 1);
         hbPut(kDbHandle, kp::SortNode(Comp(1)) + entry, other);
       }},
      {"its entry made a group",
       [](const std::string& entry, const std::string&) {
         hbPutEmpty(kDbHandle, Afresh(kp::SortNode(Comp(1)) + entry));
       }},
      {"the top node gone", [](const std::string&, const std::string&) {
         hbDelete(kDbHandle, kp::SortNode(Comp(1)));
       }},
  };
  for (bool forward : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (forward ? ", forward" : ", backward"));
      LargeTopNode f;
      std::string rid;
      int brk = 0;
      ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
      while (rid != f.main[60]) ASSERT_TRUE(CursorNext(0, 0, brk, rid));
      // The top node's entry leading to the slot's node.
      std::vector<std::string> keys = RecordSortKeys(kDbHandle, rid);
      std::string node;
      ASSERT_TRUE(hbGet(kDbHandle, kp::SortNode(Comp(1)) + keys[0], 255, node));
      c.damage(keys[0], node);
      f.storage.keys.prompts.clear();
      size_t steps = 0;
      while ((forward ? CursorNext(0, 0, brk, rid) : CursorPrevious(0, 0, brk, rid)) &&
             steps <= f.main.size())
        ++steps;
      EXPECT_EQ(steps, 0u);
      EXPECT_TRUE(f.storage.keys.Saw("Error in file"));
      EXPECT_FALSE(CursorPlaced(0));
      EXPECT_LE(WalkForward(1).size(), f.main.size());
      f.storage.keys.prompts.clear();
    }
  }
}

// ---- randomized: walks against std::stable_sort of the level keys --------

TEST(Cursor, RandomOrdersMatchAStableSort) {
  std::mt19937 rng(18);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"ant", "Bee", "cat", "M\x81ller", "Mueller", "stra\xE1" "e", "zz", "", "ant bee"};
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fixture::StorageScope storage;
    fixture::TempDbPath path;
    fixture::Recipe recipe{.fields = {{"T1", kText}, {"N1", kNumber}, {"T2", kText}, {"N2", kNumber}},
                       .leaveOpen = true};
    const int count = 40 + pick(160);
    for (int i = 0; i < count; ++i) {
      fixture::Values v;
      v["T1"] = words[pick(9)];
      v["T2"] = words[pick(9)];
      v["N1"] = pick(5) ? std::to_string(pick(7) - 3) : "";
      v["N2"] = std::to_string(pick(3)) + "." + std::to_string(pick(10));
      recipe.records.push_back(v);
    }
    auto b = fixture::Build(path, recipe);
    std::vector<std::string> names{"T1", "N1", "T2", "N2"};
    std::shuffle(names.begin(), names.end(), rng);
    std::vector<Level> levels;
    for (int l = 0, n = 1 + pick(4); l < n; ++l) levels.push_back({names[l], pick(2) == 1});
    SortBy(b, levels);

    std::vector<ModelRecord> model;
    for (size_t i = 0; i < b.records.size(); ++i) {
      ModelRecord m{b.records[i], {}};
      for (const Level& l : levels) {
        auto it = recipe.records[i].find(l.field);
        std::string text = it == recipe.records[i].end() ? "" : it->second;
        m.keys.push_back(LevelKey(b.type[l.field], text, l.descending));
      }
      model.push_back(m);
    }
    std::stable_sort(model.begin(), model.end(),
                     [](const ModelRecord& a, const ModelRecord& c) { return a.keys < c.keys; });

    for (int removals = 0; removals < 3; ++removals) {
      std::vector<std::string> ids;
      std::vector<int> breaks;
      for (size_t i = 0; i < model.size(); ++i) {
        ids.push_back(model[i].id);
        if (i == 0) continue;
        int brk = static_cast<int>(levels.size()) + 1;
        for (size_t l = 0; l < levels.size(); ++l)
          if (model[i].keys[l] != model[i - 1].keys[l]) {
            brk = static_cast<int>(l) + 1;
            break;
          }
        breaks.push_back(brk);
      }
      std::vector<Step> fwd = WalkForward(0);
      ASSERT_EQ(Records(fwd), ids);
      EXPECT_EQ(Breaks(fwd), breaks);
      std::vector<Step> back = WalkBackward(1);
      std::vector<std::string> rev(ids.rbegin(), ids.rend());
      ASSERT_EQ(Records(back), rev);
      std::vector<int> revBreaks(breaks.rbegin(), breaks.rend());
      EXPECT_EQ(Breaks(back), revBreaks);

      // Take out a random tenth of the records, each from where a walk
      // reaches it.
      for (int k = 0, n = 1 + static_cast<int>(model.size()) / 10; k < n && !model.empty(); ++k) {
        size_t at = static_cast<size_t>(pick(static_cast<int>(model.size())));
        std::string rid, moved;
        int brk = 0;
        ASSERT_TRUE(CursorFirst(kDbHandle, 0, rid));
        for (size_t i = 0; i < at; ++i) ASSERT_TRUE(CursorNext(0, 0, brk, rid));
        ASSERT_EQ(rid, model[at].id);
        bool more = CursorRemoveRecord(0, moved, rid);
        std::string expect = at + 1 < model.size() ? model[at + 1].id
                             : at > 0             ? model[at - 1].id
                                                  : std::string();
        EXPECT_EQ(more, !expect.empty());
        EXPECT_EQ(moved, expect);
        model.erase(model.begin() + static_cast<long>(at));
      }
    }
    CursorResetAll();
    EXPECT_TRUE(FileSound(path));
    EXPECT_FALSE(storage.keys.Saw("Error in file"));
  }
}

}  // namespace
