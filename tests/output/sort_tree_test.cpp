// The sort tree that sorting the found set writes in batches, against the
// same tree written record by record, and a sort that does not fit in the
// file: the full-disk dialogue, then the sort ends unsorted with the file
// intact.
#include <gtest/gtest.h>

#include <random>

#include "dictionary/sortorder.h"
#include "fixture/dbfixture.h"
#include "output/sort.h"
#include "platform/keyscript.h"
#include "storage/dbsubs.h"
#include "storage/hbcheck.h"
#include "storage/hcache.h"

namespace {

using namespace fixture::types;

// Every entry under the group of h as "path = value" lines, groups marked.
void DumpGroup(Handle h, const std::string& prefix, std::vector<std::string>& out) {
  std::string key, value;
  uint8_t kind = kKindValue;
  while (hbNext(h, 255, key, 255, value, &kind)) {
    std::string path = prefix + key;
    if (kind == kKindGroup) {
      out.push_back(path + "/");
      GroupHandle inner;
      fpOpenGroupAtCurrent(h, inner.id());
      DumpGroup(inner, path, out);
    } else {
      out.push_back(path + (kind == kKindValue ? " = " + value : ""));
    }
  }
}

std::vector<std::string> DumpTree() {
  std::vector<std::string> out;
  GroupHandle tree;
  fpOpenGroup(kDbHandle, kp::SortTree(), tree.id());
  DumpGroup(tree, "", out);
  return out;
}

// The tree written one record at a time, each node looked up in the tree.
void SortRecordByRecord() {
  hbPutEmpty(kDbHandle, Afresh(kp::SortTree()));
  GroupHandle tree, records;
  fpOpenGroup(kDbHandle, kp::SortTree(), tree.id());
  std::string counter;
  dbIncrementId(16, counter);
  const std::string top = counter;
  hbPutEmpty(tree, Afresh(top));
  fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
  std::string rid;
  while (hbNextKey(records, 255, rid)) {
    std::vector<std::string> keys = RecordSortKeys(kDbHandle, rid);
    std::string node = top;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      std::string child;
      uint8_t kind = kKindValue;
      if (!hbGet(tree, node + keys[i], 255, child, &kind)) {
        dbIncrementId(16, counter);
        child = counter;
        hbPut(tree, node + keys[i], child);
        hbPut(tree, child + kp::ParentLink(), node + keys[i]);
      }
      node = child;
    }
    hbPutEmpty(tree, node + keys.back() + rid);
  }
}

TEST(SortTree, BatchesWriteTheTreeOfARecordByRecordSort) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (size_t batch : {size_t(0), size_t(1500), size_t(1)}) {
    SCOPED_TRACE("batch bytes " + std::to_string(batch));
    fixture::StorageScope storage;
    fixture::TempDbPath path;
    fixture::Recipe recipe{.fields = {{"A", kText}, {"B", kNumber}, {"C", kText}}, .leaveOpen = true};
    for (int i = 0; i < 600; ++i)
      recipe.records.push_back({{"A", std::string(1, static_cast<char>('a' + pick(6)))},
                              {"B", std::to_string(pick(20))},
                              {"C", pick(3) ? std::string("w") + std::to_string(pick(50)) : ""}});
    auto b = fixture::Build(path, recipe);
    for (auto [f, desc] : {std::pair{"A", false}, {"B", true}, {"C", false}})
      AppendSortLevel(kDbHandle, {.descending = desc, .type = b.type[f], .fieldId = b.field[f]});
    SetSortBatchBytes(batch);
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    ASSERT_EQ(SortFoundSet(kDbHandle, records), 1);
    records.Close();
    SetSortBatchBytes(0);
    std::vector<std::string> batched = DumpTree();
    SortRecordByRecord();
    EXPECT_EQ(batched, DumpTree());
    EXPECT_GT(batched.size(), 600u);
    hbFlushAll();
    EXPECT_TRUE(CheckFile(path).empty());
  }
}

TEST(SortTree, ATreeThatDoesNotFitEndsUnsortedWithTheFileIntact) {
  fixture::StorageScope storage;
  fixture::TempDbPath path;
  fixture::Recipe recipe{.fields = {{"Name", kText}, {"Amount", kNumber}}, .leaveOpen = true};
  for (int i = 0; i < 400; ++i)
    recipe.records.push_back({{"Name", "name number " + std::to_string(i * 7919 % 400)},
                            {"Amount", std::to_string(i)}});
  auto b = fixture::Build(path, recipe);
  AppendSortLevel(kDbHandle, {.type = kText, .fieldId = b.field["Name"]});
  AppendSortLevel(kDbHandle, {.descending = true, .type = kNumber, .fieldId = b.field["Amount"]});
  hbPutEmpty(kDbHandle, Afresh(kp::SortTree()));
  hbFlushAll();
  std::vector<std::string> recordsBefore;
  {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    DumpGroup(records, "", recordsBefore);
  }
  // Room for a few blocks more than the file has.
  long blocks = 0;
  {
    FILE* f = std::fopen(path.str().c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    blocks = std::ftell(f) / 512;
    std::fclose(f);
  }
  cacheSetBlockLimit(static_cast<uint32_t>(blocks + 4));
  // Start sorting; every dialogue of the full disk answered (compress, then
  // Esc at "could not be compressed"), then Esc leaves the screen.
  std::string script = "<Alt-S>";
  for (int i = 0; i < 30; ++i) script += "<Enter><Esc>";
  ScriptKeySource keys(script);
  SetKeySource(&keys);
  SortScreenResult r = RunSortScreen(kDbHandle, kp::Top(kp::kRecords), false);
  std::string screen = scr::DumpText();
  SetKeySource(&storage.keys);
  cacheSetBlockLimit(kMaxBlockNo);
  EXPECT_FALSE(r.sorted);
  EXPECT_TRUE(r.newSort);
  EXPECT_EQ(r.message, kSortTooFullText);
  EXPECT_TRUE(DumpTree().empty());
  std::vector<std::string> recordsAfter;
  {
    GroupHandle records;
    fpOpenGroup(kDbHandle, kp::Top(kp::kRecords), records.id());
    DumpGroup(records, "", recordsAfter);
  }
  EXPECT_EQ(recordsAfter, recordsBefore);
  EXPECT_EQ(SortLevelCount(kDbHandle), 2);
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckFile(path).empty());
}

}  // namespace
