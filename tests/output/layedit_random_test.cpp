// The layout editor under random work: rounds of random keys (cursor moves,
// typing, every menu operation, Copy and Paste, partitions, new and deleted
// layouts) on a fixture layout, each round one visit of the editor; after
// each the layout invariants hold on every layout, and the file passes the
// integrity check at the end.
#include <gtest/gtest.h>

#include <random>

#include "fixture/dbfixture.h"
#include "output/layedit.h"
#include "platform/catchpoint.h"
#include "storage/hbcheck.h"

namespace {

// The editor's host with fixed answers: the cursor position it reports is the same on each call,
// and leaves counts the calls of DropFindCriteria so that the test can compare them with the
// number of rounds.
class StillHost : public LayoutEditorHost {
 public:
  void CursorPosition(int& line, int& column) override {
    line = 3;
    column = 5;
  }
  void DropFindCriteria(Handle, const std::set<std::string>&) override { ++leaves; }
  int leaves = 0;
};

// Every raw member of a group (key, value), groups included as kind.
struct Raw {
  std::string key, value;
  uint8_t kind;
};
// Reads a group without the item and partition decoders, so that CheckLayout also sees members
// they would refuse or pass over. A missing group gives an empty list, which is how a layout
// without partitions compares as 0 to 0.
std::vector<Raw> RawMembers(const std::string& path) {
  std::vector<Raw> out;
  if (!hbIsGroup(kDbHandle, path)) return out;
  GroupHandle g;
  fpOpenGroup(kDbHandle, path, g.id());
  // Kept outside the loop because hbNext takes the previous key from r.key and puts the next one
  // there; the empty key starts at the first member.
  Raw r;
  while (hbNext(g, 255, r.key, 255, r.value, &r.kind)) out.push_back(r);
  return out;
}

// The ASSERTs here leave only this function, not the test, so the caller has to look at HasFailure
// afterwards.
void CheckLayout(const LayoutRef& lay) {
  SCOPED_TRACE("layout " + ShowBytes(lay.id));
  std::vector<LayoutItem> items;
  for (const Raw& r : RawMembers(kp::LayoutItems(lay.id))) {
    ASSERT_EQ(r.kind, kKindValue) << "no scratch or other member left: " << ShowBytes(r.key);
    LayoutItem it;
    ASSERT_TRUE(DecodeItem(r.key, r.value, it)) << ShowBytes(r.key);
    // Uses the width byte as stored, not the decoded width. The text "edge" at column 230 has
    // width 4 and so ends at 230 + 4 - 1 = 233.
    ASSERT_LE(it.column + static_cast<uint8_t>(r.value[0]) - 1, kLastLayoutColumn);
    items.push_back(it);
  }
  std::map<std::pair<int, int>, const LayoutItem*> at;
  // Filled only once items is complete: the map points into the vector, and a later push_back
  // could move its elements.
  for (const LayoutItem& it : items) at[{it.line, it.column}] = &it;
  for (size_t i = 0; i < items.size(); ++i) {
    const LayoutItem& it = items[i];
    SCOPED_TRACE(std::to_string(it.line) + "," + std::to_string(it.column));
    // Comparing neighbours is enough as long as the entries come in line and column order. A width
    // below 1 counts as one column, so even such an entry must not share its column with the next.
    if (i > 0 && items[i - 1].line == it.line) {
      EXPECT_LT(items[i - 1].column + std::max(items[i - 1].width, 1) - 1, it.column) << "overlap";
    }
    if (it.IsText()) {
      EXPECT_EQ(static_cast<size_t>(it.width), it.body.size());
      EXPECT_FALSE(it.body.empty());
      continue;
    }
    EXPECT_GE(it.width, 1);
    if (it.height == 1) {
      EXPECT_EQ(it.body, it.FieldId());
      continue;
    }
    EXPECT_TRUE(it.fieldType == 1 || it.fieldType == 6);
    EXPECT_EQ(it.body, FieldReference(it.FieldId(), it.lineIndex, it.height));
    for (int j = 1; j <= it.height; ++j) {
      auto o = at.find({it.line - it.lineIndex + j, it.column});
      ASSERT_NE(o, at.end()) << "line " << j << " of the item is missing";
      EXPECT_EQ(o->second->lineIndex, j);
      EXPECT_EQ(o->second->height, it.height);
      EXPECT_EQ(o->second->width, it.width);
      EXPECT_EQ(o->second->attribute, it.attribute);
      EXPECT_EQ(o->second->sizing, it.sizing);
      EXPECT_EQ(o->second->FieldId(), it.FieldId());
    }
  }
  std::vector<Partition> parts = ListPartitions(lay);
  // Fewer partitions than raw members would mean that an entry is stored which ListPartitions does
  // not return.
  EXPECT_EQ(parts.size(), RawMembers(kp::LayoutPartitions(lay.id)).size());
  int counts[5] = {};
  // Found in a pass of its own, because a summary above the Body comes before it in the list.
  // Without a Body, above is false for each summary, and all of them count as being on one side.
  std::optional<int> body;
  for (const Partition& p : parts)
    if (p.kind == PartitionKind::Body) body = p.first;
  std::map<std::tuple<int, std::string, std::string, bool>, int> sided;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Partition& p = parts[i];
    if (i > 0) {
      EXPECT_LT(parts[i - 1].last, p.first) << "partitions overlap";
    }
    ++counts[static_cast<int>(p.kind)];
    if (p.kind == PartitionKind::SubSummary || p.kind == PartitionKind::GrandSummary) {
      bool above = body && p.first < *body;
      int& n = sided[std::make_tuple(static_cast<int>(p.kind), p.sortField, p.link, above)];
      EXPECT_EQ(++n, 1) << "two on one side of the Body";
    }
  }
  // The summary kinds have no limit here, since the check by side above already allows them once
  // on either side of the Body.
  EXPECT_LE(counts[0], 1);
  EXPECT_LE(counts[1], 1);
  EXPECT_LE(counts[4], 1);
}

size_t AllItemsOf(const LayoutRef& lay) {
  size_t n = 0;
  // The true after the comma keeps the walk going. Entries are counted, so a field of three lines
  // counts as three.
  ForEachItem(lay, [&](const LayoutItem&) { return ++n, true; });
  return n;
}

// One random operation as keys.
std::vector<KeyCode> RandomOperation(std::mt19937& rng) {
  // Gives 0 to n - 1; n must not be 0. The output of mt19937 is fixed by the standard, so with
  // plain modulo a seed gives the same keys with any library, which uniform_int_distribution does
  // not promise.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The order matters: moves takes its single steps from the first four entries. Enter is among
  // the rest, so a walk may also end a marking early.
  static const KeyCode kMoves[] = {key::Up,       key::Down,     key::Left,     key::Right,
                                   key::CtrlUp,   key::CtrlDown, key::CtrlLeft, key::CtrlRight,
                                   key::Home,     key::End,      key::Tab,      key::BkTab,
                                   key::CtrlHome, key::CtrlEnd,  key::Enter};
  std::vector<KeyCode> k;
  auto moves = [&](int most) {
    for (int i = pick(most + 1); i > 0; --i) {
      // Mostly single steps, so that areas stay small.
      k.push_back(pick(3) ? kMoves[pick(4)] : kMoves[pick(15)]);
    }
  };
  auto menu = [&](char letter) {
    k.push_back(key::F2);
    k.push_back(static_cast<uint8_t>(letter));
    k.push_back(key::Enter);
  };
  auto choose = [&](char letter) {
    k.push_back(static_cast<uint8_t>(letter));
    k.push_back(key::Enter);
  };
  // The doubled cases give plain moves and typing 2 chances in 14 each; the other operations have
  // 1 in 14.
  switch (pick(14)) {
    case 0:
    case 1: moves(6); break;
    case 2:
    case 3:
      for (int i = pick(6) + 1; i > 0; --i) {
        static const KeyCode kTyping[] = {'a', 'Z', ' ', '0', 0x0C, 0x10, 0xE1,
                                          key::BkSpc, key::Del, key::CtrlDel, key::Ins};
        k.push_back(kTyping[pick(11)]);
      }
      break;
    case 4:  // Move
      menu('M');
      moves(4);
      // The first Enter ends the marking of the area, the second one places it. If the place is
      // refused, the Move is still open when these keys run out.
      k.push_back(key::Enter);
      moves(8);
      k.push_back(key::Enter);
      break;
    case 5:  // Erase
      menu('E');
      moves(3);
      k.push_back(key::Enter);
      // Answers the question that follows the marking.
      k.push_back(key::Enter);
      break;
    case 6:  // Highlight
      menu('H');
      moves(3);
      k.push_back(key::Enter);
      for (int i = pick(5); i > 0; --i) k.push_back(key::Right);
      k.push_back(key::Enter);
      break;
    case 7:  // Reshape
      menu('R');
      moves(5);
      if (pick(4) == 0) {
        k.push_back(key::F2);
        choose("HWF"[pick(3)]);
      } else {
        k.push_back(key::Enter);
      }
      break;
    case 8:  // Include
      menu('I');
      for (int i = pick(3); i > 0; --i) k.push_back(key::Down);
      k.push_back(key::Enter);
      break;
    case 9: {  // Partitions
      menu('P');
      // Two times in three a partition is created, otherwise one is deleted. Neither branch leaves
      // Partition mode itself; that is left to the Esc that follows the queued keys.
      if (pick(3)) {
        menu('C');
        moves(4);
        k.push_back(key::Enter);
        char kind = "HBSGF"[pick(5)];
        choose(kind);
        // Only this kind gets an extra choice from a list before the last one, F or V.
        if (kind == 'S') {
          for (int i = pick(4); i > 0; --i) k.push_back(key::Down);
          k.push_back(key::Enter);
        }
        choose(pick(2) ? 'F' : 'V');
      } else {
        moves(3);
        menu('D');
        k.push_back(key::Enter);
      }
      break;
    }
    case 10:  // Create
      menu('C');
      choose("CSE"[pick(3)]);
      break;
    case 11:  // Delete, or paging
      // Delete is asked for in 1 of 42 operations and Create in 1 of 14, so over 300 rounds about
      // 21 creations stand against 7 deletions and the layouts tend to grow in number.
      if (pick(3) == 0) {
        menu('D');
        k.push_back(key::Enter);
      } else {
        static const KeyCode kPages[] = {key::PgUp, key::PgDn, key::CtrlPgUp, key::CtrlPgDn};
        k.push_back(kPages[pick(4)]);
      }
      break;
    case 12:  // Copy
      k.push_back(key::Copy);
      moves(3);
      k.push_back(key::Enter);
      break;
    default:  // Paste
      moves(6);
      // Needs no Enter: the clipboard goes in at the cursor. It is kept in the file, so a Paste
      // can bring back what a Copy of an earlier round took.
      k.push_back(key::Paste);
      break;
  }
  return k;
}

TEST(LayoutEditorRandom, InvariantsHoldAfterEveryOperation) {
  fixture::TempDbPath path;
  fixture::StorageScope storage;
  // Total and Day have no item at first. Note covers three lines, and "edge" stands far to the
  // right, for the checks on tall items and on the last column.
  fixture::Recipe recipe{.fields = {{"Name", 1}, {"Amount", 2}, {"Note", 6}, {"Total", 5}, {"Day", 3}},
                         .layout = fixture::LayoutFill::Items,
                         .items = {{.line = 1, .column = 1, .text = "Title"},
                                   {.line = 3, .column = 1, .text = "Name"},
                                   {.line = 3, .column = 21, .field = "Name", .width = 30},
                                   {.line = 4, .column = 21, .field = "Note", .width = 20, .height = 3},
                                   {.line = 8, .column = 1, .text = "Amount"},
                                   {.line = 8, .column = 21, .field = "Amount"},
                                   {.line = 8, .column = 230, .text = "edge"}},
                         .leaveOpen = true};
  fixture::Build(path, recipe);
  // Once the queued keys are used up, further reads get Esc, which backs out of whatever the
  // operation left open and then out of the editor. Without it a visit would have no end.
  storage.keys.answer = key::Esc;
  StillHost host;
  // The fixed seed makes a failure repeatable. A round cannot be rerun alone, since both the
  // generator and the file carry on from the rounds before it.
  std::mt19937 rng(20261230);
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (KeyCode k : RandomOperation(rng)) storage.keys.queued.push_back(k);
    bool finished = WithCatchPoint([&] { RunLayoutEditor(kDbHandle, host); });
    ASSERT_TRUE(finished);
    // Keys left over would mean that the editor was left before the operation was through, and
    // they would run into the next round.
    ASSERT_TRUE(storage.keys.queued.empty());
    std::string id;
    for (bool ok = FirstLayout(kDbHandle, id); ok; ok = NextLayout(kDbHandle, id, id))
      CheckLayout({kDbHandle, id});
    // Stops at the first round that broke something; later rounds would work on the damaged layout
    // and bury the cause.
    if (HasFailure()) break;
    storage.keys.prompts.clear();
  }
  EXPECT_EQ(host.leaves, kRounds);
  // The work reached the layouts: several of them, with items and partitions.
  int layouts = 0, items = 0, partitions = 0;
  std::string id;
  for (bool ok = FirstLayout(kDbHandle, id); ok; ok = NextLayout(kDbHandle, id, id)) {
    ++layouts;
    items += static_cast<int>(AllItemsOf({kDbHandle, id}));
    partitions += static_cast<int>(ListPartitions({kDbHandle, id}).size());
  }
  std::printf("layouts %d, entries %d, partitions %d\n", layouts, items, partitions);
  // Guards against an empty success: the invariants would also hold on layouts with nothing in
  // them.
  EXPECT_GT(layouts, 1);
  EXPECT_GT(items, 0);
  EXPECT_GT(partitions, 0);
  // The recipe left the file open for the rounds; it is closed before CheckFile goes over it by
  // its path.
  hbClose(kDbHandle);
  EXPECT_EQ(CheckFile(path), std::vector<std::string>{});
}

}  // namespace
