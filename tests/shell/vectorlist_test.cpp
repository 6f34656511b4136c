// The list callback over items held by position: the walk from either end,
// keys that name no item (an item that went), position keys and seek.
#include "shell/vectorlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every text from before the first to the end, and back from after the last.
std::vector<std::string> Forward(const ListCallback& cb) {
  std::vector<std::string> out;
  std::string key, text;
  cb(kListBeforeFirst, key, text);
  while (cb(kListNext, key, text)) out.push_back(text);
  return out;
}
std::vector<std::string> Backward(const ListCallback& cb) {
  std::vector<std::string> out;
  std::string key, text;
  cb(kListAfterLast, key, text);
  while (cb(kListPrev, key, text)) out.push_back(text);
  return out;
}

// The text of the item op reaches from key; "-" when there is none.
std::string Step(const ListCallback& cb, int op, std::string key) {
  std::string text;
  return cb(op, key, text) ? text : "-";
}

TEST(VectorList, WalksBothWaysAndFollowsTheVector) {
  std::vector<std::string> items;
  ListCallback cb = VectorList(items, [](const std::string& s) { return s; });
  EXPECT_TRUE(Forward(cb).empty());
  EXPECT_TRUE(Backward(cb).empty());
  items = {"a", "b", "c"};
  EXPECT_EQ(Forward(cb), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Backward(cb), (std::vector<std::string>{"c", "b", "a"}));
  items.pop_back();
  EXPECT_EQ(Forward(cb), (std::vector<std::string>{"a", "b"}));
}

TEST(VectorList, PositionKeysAscendAndAKeyPastTheEndFindsTheLast) {
  std::vector<std::string> items = {"a", "b", "c"};
  ListCallback cb = VectorList(items, [](const std::string& s) { return s; });
  for (size_t i : {0u, 1u, 15u, 16u, 255u, 256u, 70000u}) {
    EXPECT_LT(ListPositionKey(i), ListPositionKey(i + 1)) << i;
    EXPECT_EQ(ListPositionOf(ListPositionKey(i)), static_cast<long>(i));
  }
  for (std::string_view other : {"", "\xFF\xFF", "#0000000g", "#000000001", "x"})
    EXPECT_EQ(ListPositionOf(other), -1) << other;
  EXPECT_EQ(Step(cb, kListFetch, ListPositionKey(1)), "b");
  EXPECT_EQ(Step(cb, kListFetch, ListPositionKey(3)), "-");
  EXPECT_EQ(Step(cb, kListNext, ListPositionKey(2)), "-");
  EXPECT_EQ(Step(cb, kListPrev, ListPositionKey(0)), "-");
  // Items 3 and 4 went: from their keys, before is the last item.
  EXPECT_EQ(Step(cb, kListPrev, ListPositionKey(4)), "c");
  EXPECT_EQ(Step(cb, kListNext, ListPositionKey(4)), "-");
}

// Own keys with and without an order: a key whose item went stands between
// its neighbours by that order, or else before the first item.
TEST(VectorList, AKeyThatNamesNoItem) {
  std::vector<std::string> keys = {"b", "d", "f"};
  auto items = [&](bool ordered) {
    ListItems list{.count = [&] { return keys.size(); },
                   .text = [&](size_t i) { return "<" + keys[i] + ">"; },
                   .key = [&](size_t i) { return keys[i]; }};
    if (ordered) list.less = [](std::string_view a, std::string_view b) { return a < b; };
    return VectorList(list);
  };
  struct Case {
    bool ordered;
    int op;
    const char* key;
    const char* text;
  } cases[] = {
      {true, kListNext, "d", "<f>"},  {true, kListPrev, "d", "<b>"},  {true, kListFetch, "d", "<d>"},
      {true, kListNext, "c", "<d>"},  {true, kListPrev, "c", "<b>"},  {true, kListFetch, "c", "-"},
      {true, kListNext, "g", "-"},    {true, kListPrev, "a", "-"},    {false, kListNext, "d", "<f>"},
      {false, kListNext, "c", "<b>"}, {false, kListPrev, "c", "-"},   {false, kListFetch, "c", "-"},
      {false, kListPrev, "f", "<d>"}, {true, kListNext, "", "<b>"},   {false, kListPrev, "", "-"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Step(items(c.ordered), c.op, c.key), c.text)
        << (c.ordered ? "ordered" : "unordered") << " op " << c.op << " key " << c.key;
}

TEST(VectorList, SeekGoesToTheListOrElseFails) {
  std::vector<std::string> items = {"a", "b"};
  EXPECT_EQ(Step(VectorList(items, [](const std::string& s) { return s; }), kListSeek, "B"), "-");
  ListCallback cb = VectorList(ListItems{
      .count = [&] { return items.size(); },
      .text = [&](size_t i) { return items[i]; },
      .seek = [](std::string& key, std::string& text) {
        key = ListPositionKey(1);
        text = "b";
        return true;
      },
  });
  EXPECT_EQ(Step(cb, kListSeek, "B"), "b");
}

}  // namespace
