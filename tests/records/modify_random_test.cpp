// Random values typed into random fields of random records through the
// field editor of the real binary (Modify, with paging between records, Add
// and Remove mixed in); after every run the values equal a model of what was
// typed, every index equals a rebuild from scratch, the record count is
// right and the file passes the integrity check.
#include <gtest/gtest.h>

#include <random>

#include "records/add_fixture.h"

using namespace addtest;

namespace {

struct FieldPlan {
  const char* name;
  int type;
  int width, height;
};
const FieldPlan kFields[] = {
    {"Name", kText, 20, 1}, {"Qty", kNumber, 12, 1}, {"When", kDate, 12, 1},
    {"At", kTime, 10, 1},   {"Notes", kText, 15, 3},
};
constexpr int kFieldCount = 5;

fixture::Recipe RandomRecipe() {
  fixture::Recipe recipe{.layout = fixture::LayoutFill::Items};
  int line = 1;
  for (const FieldPlan& f : kFields) {
    recipe.fields.push_back({f.name, f.type});
    recipe.items.push_back({.line = line, .column = 1, .text = f.name});
    recipe.items.push_back({.line = line, .column = 21, .field = f.name, .width = f.width, .height = f.height});
    line += f.height;
  }
  return recipe;
}

std::string RandomValue(std::mt19937& rng, int field) {
  static const char* words[] = {"apple", "Rock-and-Roll", "O'Neil's", "pear", "x", "3.5", "1,000", "mm.", "Zed"};
  if (rng() % 8 == 0) return "";
  switch (kFields[field].type) {
    case kNumber: {
      std::string v = std::to_string(static_cast<int>(rng() % 20000) - 10000);
      if (rng() % 3 == 0) v += "." + std::to_string(rng() % 100);
      return v;
    }
    case kDate:
      return std::to_string(1 + rng() % 12) + "/" + std::to_string(1 + rng() % 28) + "/" +
             std::to_string(rng() % 2 ? 1900 + rng() % 150 : rng() % 100);
    case kTime:
      return std::to_string(13 + rng() % 11) + ":" + std::to_string(10 + rng() % 50);
    default: {
      std::string v;
      // Three words always fit the tall item (one word of at most 13
      // characters a line at worst); a one-line value is cut to its item.
      int n = 1 + static_cast<int>(rng() % (kFields[field].height > 1 ? 3 : 2));
      for (int i = 0; i < n; ++i) v += (i ? " " : "") + std::string(words[rng() % 9]);
      if (kFields[field].height == 1) v.resize(std::min<size_t>(v.size(), kFields[field].width));
      return v;
    }
  }
}

// Keys that put the cursor on field j (from the first field), clear it and
// type v.
std::string TypeInto(int j, const std::string& v) {
  std::string keys = "<Ctrl-Home>";
  for (int i = 0; i < j; ++i) keys += "<Tab>";
  for (int i = 0; i < kFields[j].height; ++i) keys += "<Ctrl-Del>";
  for (char c : v) keys += c == '<' ? std::string("<<") : std::string(1, c);
  return keys + "<Tab>";
}

using Model = std::map<std::string, std::map<std::string, std::string>>;  // record -> field -> value

TEST(ModifyRandom, TypedValuesKeepTheIndexesEqualToARebuild) {
  ScratchDir dir;
  std::mt19937 rng(20261224);
  fixture::Recipe recipe = RandomRecipe();
  for (int i = 0; i < 8; ++i) {
    fixture::Values v;
    for (int j = 0; j < kFieldCount; ++j) v[kFields[j].name] = RandomValue(rng, j);
    recipe.records.push_back(v);
  }
  auto b = Make(dir, recipe);
  Model model;
  for (size_t i = 0; i < b.records.size(); ++i)
    for (int j = 0; j < kFieldCount; ++j) model[b.records[i]][kFields[j].name] = recipe.records[i][kFields[j].name];

  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::vector<std::string> ids;
    for (const auto& [id, values] : model) ids.push_back(id);
    std::string keys;
    int op = static_cast<int>(rng() % 10);
    Model expected = model;
    std::map<std::string, std::string> added;
    if (ids.empty() || op < 2) {
      keys = "<Alt-A>";
      for (int j = 0; j < kFieldCount; ++j) {
        std::string v = RandomValue(rng, j);
        if (v.empty()) continue;
        keys += TypeInto(j, v);
        added[kFields[j].name] = v;
      }
      keys += added.empty() ? "<Esc>" : "<F10><Esc>";
    } else {
      size_t k = rng() % ids.size();
      keys = "<Ctrl-PgUp>";
      for (size_t i = 0; i < k; ++i) keys += "<PgDn>";
      if (op == 2) {
        keys += "<Alt-R><Enter><Enter>";
        expected.erase(ids[k]);
      } else {
        keys += "<Alt-M>";
        // One or two records, paging between them posts the first.
        for (size_t r = k; r < ids.size() && r < k + 1 + (op % 2); ++r) {
          if (r > k) keys += "<PgDn>";
          for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
            int j = static_cast<int>(rng() % kFieldCount);
            std::string v = RandomValue(rng, j);
            keys += TypeInto(j, v);
            expected[ids[r]][kFields[j].name] = v;
          }
        }
        keys += "<Esc>";
      }
    }
    auto r = Browse(dir, keys + "<Esc><Enter>");
    ASSERT_EQ(r.status, 0) << r.out;
    Inspect(dir, [&] {
      std::vector<std::string> now = Members(kp::Top(kp::kRecords));
      if (!added.empty()) {
        for (const std::string& id : now)
          if (!expected.count(id)) {
            for (int j = 0; j < kFieldCount; ++j) {
              auto a = added.find(kFields[j].name);
              expected[id][kFields[j].name] = a == added.end() ? "" : a->second;
            }
          }
      }
      ASSERT_EQ(now.size(), expected.size()) << keys;
      EXPECT_EQ(StoredCount(), expected.size());
      for (const auto& [id, values] : expected)
        for (const auto& [name, v] : values) {
          std::string got = ValueOf(id, b.field.at(name));
          ASSERT_EQ(got == "<none>" ? "" : got, v) << name << " after " << keys;
        }
      ExpectIndexesRebuilt(b, keys);
      EXPECT_FALSE(hbExists(kDbHandle, kp::Setting(kp::kUnposted)));
    });
    model = expected;
  }
}

}  // namespace
