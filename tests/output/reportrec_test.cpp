// Record values read ahead in batches against reading each value alone.
#include "output/reportrec.h"

#include <gtest/gtest.h>

#include "dictionary/formeval.h"
#include "fixture/dbfixture.h"
#include "fixture/types.h"
#include "storage/keypath.h"

namespace {

class RecordValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace fixture::types;
    fixture::Recipe r{.fields = {{"A", kText}, {"B", kText}, {"C", kNumber}}, .leaveOpen = true};
    for (int i = 0; i < 200; ++i) {
      fixture::Values v{{"A", "a" + std::to_string(i)}};
      if (i % 3) v["B"] = std::string(i % 7 == 1 ? 255 : 4, char('b' + i % 20));
      if (i % 5 == 0) v["C"] = std::to_string(i * 10);
      r.records.push_back(v);
    }
    built = fixture::Build(db, r);
    fields = {built.field["A"], built.field["B"], built.field["C"], built.field["A"]};
    // A text of several lines, and a record's bare key where a value would be.
    const std::string lines = kp::Record(built.records[7]) + built.field["B"];
    hbPutEmpty(kDbHandle, Afresh(lines));
    hbPut(kDbHandle, lines + Comp(uint8_t{1}), "first ");
    hbPut(kDbHandle, lines + Comp(uint8_t{2}), "second");
    hbPutEmpty(kDbHandle, kp::Record(built.records[9]) + built.field["C"]);
  }
  void TearDown() override { hbClose(kDbHandle); }

  // Every asked-for field of every record as the batch (or, where it does
  // not hold the record, a read alone) gives it, against ReadRecordValue.
  void ExpectSameValues(const ValueBatch& batch, const std::vector<std::string>& ids, size_t& held) {
    RecordValues v(kDbHandle, {}, fields);
    held = 0;
    for (const std::string& id : ids) {
      if (v.LoadFrom(batch, id)) ++held;
      else v.Load(id);
      for (size_t i = 0; i < fields.size(); ++i) {
        std::string want, got, at;
        bool has = ReadRecordValue(kDbHandle, kp::Record(id), fields[i], want);
        EXPECT_EQ(v.Get(fields[i], got), has) << i;
        EXPECT_EQ(v.GetAt(i, at), has) << i;
        if (has) {
          EXPECT_EQ(got, want);
          EXPECT_EQ(at, want);
        }
      }
    }
  }

  fixture::StorageScope storage;
  fixture::TempDbPath db;
  fixture::Built built;
  std::vector<std::string> fields;
};

TEST_F(RecordValuesTest, BatchesGiveWhatEachReadAloneGives) {
  const std::vector<std::string>& all = built.records;
  std::vector<std::string> reversed(all.rbegin(), all.rend()), spread, someMissing;
  for (size_t i = 0; i < all.size(); i += 40) spread.push_back(all[i]);
  for (size_t i = 0; i < 30; ++i) someMissing.push_back(all[i * 3]);
  someMissing.push_back(Comp(std::string("zzzz")));  // no such record
  someMissing.push_back(all[4]);                     // asked twice
  someMissing.push_back(all[4]);
  struct Case {
    const char* what;
    std::vector<std::string> ids;
    size_t maxBytes;
    size_t wantHeld;  // records the batch holds (distinct)
    bool pays;
  };
  const Case cases[] = {
      {"all records, in reverse", reversed, 1 << 20, all.size(), true},
      {"every 40th: the pass is cut", spread, 1 << 20, 1, false},
      {"a few bytes only", reversed, 600, 0, true},
      // The pass ends at the last record asked for.
      {"a missing and a repeated record", someMissing, 1 << 20, 31, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueBatch batch(kDbHandle, {}, fields, c.maxBytes);
    std::vector<std::string_view> views(c.ids.begin(), c.ids.end());
    batch.Fill(views);
    EXPECT_EQ(batch.Pays(), c.pays);
    if (c.maxBytes < 1000) {
      EXPECT_LT(batch.Held(), c.ids.size());
    } else {
      EXPECT_EQ(batch.Held(), c.wantHeld);
    }
    size_t held = 0;
    ExpectSameValues(batch, c.ids, held);
    EXPECT_GE(held, batch.Held());
  }
}

// A walk taken ahead in blocks gives every record once, in its order, with
// its break level; the batch holds the block the last record came from.
TEST_F(RecordValuesTest, RecordsAheadKeepTheWalksOrder) {
  for (size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}}) {
    SCOPED_TRACE(block);
    size_t i = 0;
    auto step = [&](std::string& id, int& brk) {
      if (i >= built.records.size()) return false;
      id = built.records[built.records.size() - 1 - i];
      brk = static_cast<int>(i++ % 4);
      return true;
    };
    ValueBatch batch(kDbHandle, {}, fields, 1 << 20);
    RecordsAhead ahead(step, &batch, block);
    std::string id;
    int brk = 0;
    size_t n = 0;
    RecordValues v(kDbHandle, {}, fields);
    while (ahead.Next(id, brk)) {
      EXPECT_EQ(id, built.records[built.records.size() - 1 - n]);
      EXPECT_EQ(brk, static_cast<int>(n % 4));
      if (block > 1) {
        EXPECT_TRUE(v.LoadFrom(batch, id));
      }
      ++n;
    }
    EXPECT_EQ(n, built.records.size());
  }
}

}  // namespace
