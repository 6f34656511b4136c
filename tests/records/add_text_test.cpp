// Long text values in Add and Modify: word wrap to the item (the pure rule
// and the field editor on it), a value wrapped over a three-line item and
// re-joined when the item is wider, and bad input: a paste longer than the
// field, an invalid date, a damaged group of lines.
#include <gtest/gtest.h>

#include <random>

#include "records/add_fixture.h"
#include "records/fldtext.h"
#include "records/wwrap.h"

using namespace addtest;

namespace {

using Lines = std::vector<std::string>;
const std::string kBreak(1, kHardBreak);

std::string Joined(const Lines& l) {
  std::string s;
  for (const std::string& x : l) s += x;
  return s;
}

TEST(Reflow, Rules) {
  struct Case {
    Lines in;
    int w;
    Lines out;
  } cases[] = {
      {{"alpha beta gamma delta"}, 12, {"alpha beta ", "gamma delta"}},
      {{"alpha beta ", "gamma delta"}, 30, {"alpha beta gamma delta"}},
      {{"abcdefghijkl"}, 5, {"abcde", "fghij", "kl"}},             // no blank: cut at w
      {{"ab" + kBreak + "cd ef"}, 10, {"ab" + kBreak, "cd ef"}},    // a break ends its line
      {{"ab" + kBreak, "cd"}, 10, {"ab" + kBreak, "cd"}},           // and takes no words
      {{"abcde" + kBreak}, 5, {"abcde" + kBreak}},                  // the break takes no column
      {{"a ", "", "b"}, 10, {"a b"}},                                // empty lines close up
      {{"one ", "two three"}, 8, {"one two ", "three"}},
      {{"", ""}, 4, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReflowLines(c.in, c.w), c.out) << Joined(c.in) << " at " << c.w;
  }
}

// Random texts of words, blanks and breaks at random widths: the text stays
// the same, every line fits unless it is one word longer than the width, no
// line but the last is empty, and a second re-flow changes nothing.
TEST(Reflow, RandomizedKeepsTheTextAndIsStable) {
  std::mt19937 rng(77);
  const char* pieces[] = {"a", "bb", "ccc", "dddd", "eeeeeeee", " ", " ", "  "};
  for (int i = 0; i < 2000; ++i) {
    Lines lines(1 + rng() % 4);
    for (std::string& l : lines) {
      int n = static_cast<int>(rng() % 8);
      for (int k = 0; k < n; ++k) l += rng() % 12 == 0 ? kBreak : pieces[rng() % 8];
    }
    int w = 1 + static_cast<int>(rng() % 12);
    Lines once = ReflowLines(lines, w);
    ASSERT_EQ(Joined(once), Joined(lines));
    ASSERT_EQ(ReflowLines(once, w), once) << Joined(lines) << " at " << w;
    for (const std::string& l : once) {
      size_t brk = l.find(kHardBreak);
      size_t body = brk == std::string::npos ? l.size() : brk;
      ASSERT_LE(body, static_cast<size_t>(w)) << Joined(lines) << " at " << w;
      ASSERT_TRUE(brk == std::string::npos || brk + 1 == l.size());
      ASSERT_FALSE(l.empty());
    }
  }
}

TEST(FieldTextWrap, ATypedWordThatDoesNotFitGoesDownWhole) {
  for (bool insert : {false, true}) {
    FieldText t{{"", "", ""}, 12, 0, 0};
    for (char c : std::string("alpha beta gamma delta"))
      ASSERT_EQ(TypeChar(t, c, insert), EditResult::Done);
    EXPECT_EQ(t.lines, (Lines{"alpha beta ", "gamma delta", ""})) << insert;
    EXPECT_EQ(t.line, 1);
    EXPECT_EQ(t.pos, 11);
  }
}

fixture::Recipe NotesLayout(int width) {
  return {.fields = {{"Name", kText}, {"Notes", kText}, {"Due", kDate}},
          .layout = fixture::LayoutFill::Items,
          .items = {{.line = 2, .column = 1, .text = "Name"},
                    {.line = 2, .column = 21, .field = "Name", .width = 20},
                    {.line = 3, .column = 1, .text = "Notes"},
                    {.line = 3, .column = 21, .field = "Notes", .width = width, .height = 3},
                    {.line = 7, .column = 1, .text = "Due"},
                    {.line = 7, .column = 21, .field = "Due", .width = 12}}};
}

TEST(AddText, WrappedOverAThreeLineItemAndRejoinedWhenTheItemIsWider) {
  ScratchDir dir;
  auto b = Make(dir, NotesLayout(12));
  auto r = Browse(dir, "<Alt-A>Ann<Tab>alpha beta gamma delta<dump><F10><Esc><dump><Esc><Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_EQ(At(r.screens[0], 4, 20), "alpha beta ·");
  EXPECT_EQ(At(r.screens[0], 5, 20), "gamma delta·");
  EXPECT_EQ(At(r.screens[1], 4, 20), "alpha beta");
  EXPECT_EQ(At(r.screens[1], 5, 20), "gamma delta");
  std::string rid;
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    rid = Members(kp::Top(kp::kRecords)).at(0);
    EXPECT_EQ(LinesOf(rid, b.field["Notes"]), (Lines{"alpha beta ", "gamma delta"}));
    ExpectIndexesRebuilt(b);
    // The item made 30 columns wide.
    LayoutRef lay{kDbHandle, b.layout};
    for (int line = 3; line <= 5; ++line) RemoveItem(lay, line, 21);
    fixture::PutItems(lay, {{.line = 3, .column = 21, .field = "Notes", .width = 30, .height = 3}}, b);
    hbClose(kDbHandle);
  }
  r = Browse(dir, "<dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(At(r.screens[0], 4, 20), "alpha beta gamma delta");
  EXPECT_EQ(At(r.screens[0], 5, 20), "");
  Inspect(dir, [&] {
    EXPECT_EQ(LinesOf(rid, b.field["Notes"]), Lines{"alpha beta gamma delta"});
    ExpectIndexesRebuilt(b);
  });
}

TEST(AddText, APlainValueLongerThanATallItemBecomesLines) {
  ScratchDir dir;
  auto b = Make(dir, NotesLayout(10), [](const fixture::Built& b) {
    fixture::AddRecord(b, {{"Notes", "one two three four"}});
  });
  auto r = Browse(dir, "<dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_EQ(At(r.screens[0], 4, 20), "one two");
  EXPECT_EQ(At(r.screens[0], 5, 20), "three four");
  Inspect(dir, [&] {
    std::string rid = Members(kp::Top(kp::kRecords)).at(0);
    EXPECT_EQ(LinesOf(rid, b.field["Notes"]), (Lines{"one two ", "three four"}));
    ExpectIndexesRebuilt(b);
  });
}

TEST(AddBadInput, PasteLongerThanTheFieldAndAnInvalidDate) {
  ScratchDir dir;
  auto b = Make(dir, NotesLayout(12), [](const fixture::Built&) {
    hbPutEmpty(kDbHandle, Afresh(kp::ClipboardTexts()));
    hbPut(kDbHandle, kp::ClipboardValue(), std::string(255, 'x'));
  });
  auto r = Browse(dir,
                  "<Alt-A><0x106><dump><Tab><Tab>13/45/90<Tab><dump><Esc>"
                  "<Ctrl-Home><dump><F10><Esc>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "Characters cannot be inserted because this field is full."));
  EXPECT_EQ(At(r.screens[0], 3, 20), std::string(20, 'x'));
  EXPECT_TRUE(Contains(r.screens[1], 23, "The date in this field should look like 12/25/88 or 12/25/1988."));
  EXPECT_TRUE(Contains(r.screens[1], 8, "13/45/90"));
  // Esc gave the date up. (A character without a code page 437 form never
  // reaches the record screens: key decoding refuses it.)
  EXPECT_EQ(At(r.screens[2], 3, 20), std::string(20, 'x'));
  Inspect(dir, [&] {
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ValueOf(ids[0], b.field["Name"]), std::string(20, 'x'));
    EXPECT_EQ(ValueOf(ids[0], b.field["Due"]), "<none>");
    ExpectIndexesRebuilt(b);
  });
}

// A group of lines with members that are no lines (a long key, a nested
// group) and a line longer than the item: shown, modified and posted
// without a crash, the stray members left as they were.
TEST(ModifyBadInput, ADamagedGroupOfLines) {
  ScratchDir dir;
  auto b = Make(dir, NotesLayout(12), [](const fixture::Built& b) {
    std::string rid = fixture::AddRecord(b, {{"Name", "Ann"}});
    std::string notes = kp::Record(rid) + b.field.at("Notes");
    UnindexRecord(kDbHandle, rid);
    hbPutEmpty(kDbHandle, Afresh(notes));
    hbPut(kDbHandle, notes + kp::LineKey(1), "first line that is long");
    hbPut(kDbHandle, notes + Comp(std::string("odd key")), "stray");
    hbPutEmpty(kDbHandle, Afresh(notes + Comp(std::string("\x00\x05", 2))));
    IndexRecord(kDbHandle, rid);
  });
  auto r = Browse(dir, "<dump><Alt-M><Tab>X<Esc><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 4, "first line"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "Browse"));
  Inspect(dir, [&] {
    std::string rid = Members(kp::Top(kp::kRecords)).at(0);
    EXPECT_EQ(ValueOf(rid, b.field["Notes"]).substr(0, 6), "Xirst ");
    ExpectIndexesRebuilt(b);
  });
}

}  // namespace
