// The layout editor on the real binary through key scripts, from files the
// fixture builds: each case checks the screen and the stored item entries.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fixture/dbfixture.h"
#include "shell/run_binary.h"
#include "storage/hbcheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

constexpr int kText = 1, kNumber = 2;
using Screen = std::vector<std::string>;

// Name (Text) at line 9, width 50; "abc" at 5,10 right before Amount
// (Number) at 5,13; "xy" and "zw" side by side on line 7. The record
// screens' cursor starts on the first field, Amount at line 5, column 13.
fixture::Recipe Sample() {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}},
          .layout = fixture::LayoutFill::Items,
          .items = {{.line = 5, .column = 10, .text = "abc"},
                    {.line = 5, .column = 13, .field = "Amount"},
                    {.line = 7, .column = 10, .text = "xy"},
                    {.line = 7, .column = 12, .text = "zw"},
                    {.line = 9, .column = 1, .field = "Name"}}};
}

using fixture::Make;  // builds dir/t.db

// Enters the editor from Browse, runs keys, dumps, leaves with Esc.
testutil::RunResult Edit(const ScratchDir& dir, const std::string& keys) {
  auto r = RunKeys(dir, "<F2>L<Enter>" + keys + "<dump><Esc>", "t.db");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.screens.empty()) << r.out;
  return r;
}

// The stored entries of the current layout, as "line,col w=.. a=.. t=..
// i=../h=.. s=.. body".
std::vector<std::string> Stored(const ScratchDir& dir, std::map<std::string, std::string> names = {}) {
  fixture::StorageScope storage;
  std::vector<std::string> out;
  if (!fixture::Reopen(dir / "t.db")) return out;
  LayoutRef lay{kDbHandle, CurrentLayoutId(kDbHandle)};
  ForEachItem(lay, [&](const LayoutItem& it) {
    char buf[96];
    snprintf(buf, sizeof buf, "%d,%d w=%d a=%02X t=%d i=%d/%d s=%d ", it.line, it.column, it.width,
             it.attribute, it.fieldType, it.lineIndex, it.height, it.sizing);
    std::string body = it.body;
    if (it.IsField()) {
      std::string id = it.FieldId();
      body = names.count(id) ? names[id] : "?";
      if (it.body.size() > id.size()) body += "#" + std::to_string(static_cast<uint8_t>(it.body.back()));
    }
    out.push_back(buf + body);
    return true;
  });
  return out;
}

std::map<std::string, std::string> Names(const fixture::Built& b) {
  std::map<std::string, std::string> m;
  for (const auto& [name, id] : b.field) m[id] = name;
  return m;
}

const std::vector<std::string> kSampleStored = {
    "5,10 w=3 a=03 t=0 i=1/1 s=0 abc",     "5,13 w=15 a=0B t=2 i=1/1 s=0 Amount",
    "7,10 w=2 a=03 t=0 i=1/1 s=0 xy",      "7,12 w=2 a=03 t=0 i=1/1 s=0 zw",
    "9,1 w=50 a=0B t=1 i=1/1 s=0 Name"};

TEST(LayoutEditor, EntersWithTitlePositionAndMenuAndLeavesTheLayoutCurrent) {
  ScratchDir dir;
  Make(dir, Sample());
  auto r = Edit(dir, "");
  const Screen& s = r.screens.back();
  EXPECT_TRUE(Contains(s, 0, "  Layout  ")) << s[0];
  EXPECT_EQ(testutil::At(s, 0, 50).substr(0, 22), "line 5    position 13") << s[0];
  EXPECT_TRUE(Contains(s, 24, "Move")) << s[24];
  EXPECT_TRUE(Contains(s, 24, "Delete")) << s[24];
  // Line 5 on row 6: "abc" then the field run.
  EXPECT_TRUE(Contains(s, 6, "abc\u25AC\u25AC")) << s[6];
  EXPECT_TRUE(Contains(s, 8, "xyzw")) << s[8];
}

// The sample's entries with some replaced (by "line,column"), removed (an
// empty entry) or added, in key order.
std::vector<std::string> SampleWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::pair<int, int>, std::string> byKey;
  auto key = [](const std::string& k) {
    return std::make_pair(std::stoi(k), std::stoi(k.substr(k.find(',') + 1)));
  };
  for (const std::string& e : kSampleStored) byKey[key(e)] = e;
  for (const auto& [k, e] : changes) {
    if (e.empty()) byKey.erase(key(k));
    else byKey[key(k)] = e;
  }
  std::vector<std::string> out;
  for (const auto& [k, e] : byKey) out.push_back(e);
  return out;
}

TEST(LayoutEditor, TypingCases) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::pair<std::string, std::string>> changes;
    const char* message;  // on the message line, or empty
  };
  std::vector<Case> cases = {
      // Typing "Name" on empty ground, then ":" just right of it.
      {"NameThenColon", "<Up><Up><Up><Up>Name<Left><Right>:",
       {{"1,13", "1,13 w=5 a=03 t=0 i=1/1 s=0 Name:"}}, ""},
      // Inside a field: nothing changes.
      {"InsideAField", "qq", {}, ""},
      // Insert mode in "abc" right before the field: refused, unless the
      // text ends in a space.
      {"InsertRefusedNextToField", "<Ins><Left><Left><Left>Q", {},
       "Characters cannot be inserted here.  First make more room, then try again."},
      {"InsertDropsATrailingSpace", "<Left><Left><Left><Right><Right> <Ins><Left><Left>Q",
       {{"5,10", "5,10 w=3 a=03 t=0 i=1/1 s=0 aQb"}}, ""},
      // Overwrite mode replaces.
      {"Overwrite", "<Left><Left><Left>Q", {{"5,10", "5,10 w=3 a=03 t=0 i=1/1 s=0 Qbc"}}, ""},
      // Backspace at the first character of "zw" takes the last one of "xy".
      {"BackspaceIntoLeftNeighbour", "<Down><Down><Left><BkSpc>",
       {{"7,10", "7,10 w=1 a=03 t=0 i=1/1 s=0 x"}}, ""},
      // Del and Ctrl-Del inside texts; an emptied text goes.
      {"DelAndCtrlDel", "<Left><Left><Left><Del><Down><Down><Right><Right><Ctrl-Del>",
       {{"5,10", "5,10 w=2 a=03 t=0 i=1/1 s=0 bc"}, {"7,12", ""}}, ""},
      // Backspace and Del on empty ground chime and change nothing.
      {"EmptyGround", "<Up><BkSpc><Del><Ctrl-Del>", {}, ""},
      // Control characters 0Ch and 10h are layout text too.
      {"ControlCharacters", "<Up><0x0C><0x10>", {{"4,13", "4,13 w=2 a=03 t=0 i=1/1 s=0 \x0C\x10"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    auto b = Make(dir, Sample());
    auto r = Edit(dir, c.keys);
    EXPECT_EQ(Stored(dir, Names(b)), SampleWith(c.changes));
    if (*c.message && !r.screens.empty()) {
      EXPECT_TRUE(Contains(r.screens.back(), 24, c.message)) << r.screens.back()[24];
    }
  }
}

TEST(LayoutEditor, MoveAcrossColumn240IsRefusedAndAnotherPlaceTaken) {
  ScratchDir dir;
  auto b = Make(dir, Sample());
  // Mark "abc" and the field (5,10..27), try with "abc" at column 240, then
  // at line 12 column 1.
  std::string keys = "<F2>M<Enter><Left><Left><Left><Enter><Ctrl-Right><Ctrl-Right><Ctrl-Right>";
  auto r = RunKeys(dir, "<F2>L<Enter>" + keys + "<Enter><dump>" +
                            "<Ctrl-Left><Ctrl-Left><Ctrl-Left><Ctrl-Left><Ctrl-Left><Ctrl-Left>"
                            "<Down><Down><Down><Down><Down><Down><Down><Enter><dump><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 24,
                       "There is not enough room here.  Reposition the cursor or press Esc to cancel."))
      << r.screens[0][24];
  std::vector<std::string> want = {
      "7,10 w=2 a=03 t=0 i=1/1 s=0 xy", "7,12 w=2 a=03 t=0 i=1/1 s=0 zw",
      "9,1 w=50 a=0B t=1 i=1/1 s=0 Name", "12,1 w=3 a=03 t=0 i=1/1 s=0 abc",
      "12,4 w=15 a=0B t=2 i=1/1 s=0 Amount"};
  EXPECT_EQ(Stored(dir, Names(b)), want);
}

TEST(LayoutEditor, ReshapeRefusalsAndAThreeLineText) {
  ScratchDir dir;
  auto b = Make(dir, Sample());
  // Amount to two lines: refused. Then Name (9,1) to 3 lines of 20.
  std::string keys = "<F2>R<Enter><Down><Enter><dump><Esc>";
  keys += "<Down><Down><Down><Down><Ctrl-Left><F2>R<Enter><Down><Down>";
  for (int i = 1; i < 20; ++i) keys += "<Right>";
  keys += "<Enter>";
  auto r = Edit(dir, keys);
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "Only text fields can be reshaped to be more than one line long."))
      << r.screens[0][24];
  std::vector<std::string> want = kSampleStored;
  want.pop_back();
  want.push_back("9,1 w=20 a=0B t=1 i=1/3 s=0 Name#1");
  want.push_back("10,1 w=20 a=0B t=1 i=2/3 s=0 Name#2");
  want.push_back("11,1 w=20 a=0B t=1 i=3/3 s=0 Name#3");
  EXPECT_EQ(Stored(dir, Names(b)), want);
  // The three lines are drawn as runs of 20.
  const Screen& s = r.screens[1];
  for (int row = 10; row <= 12; ++row) {
    std::string run;
    for (int i = 0; i < 20; ++i) run += "\u25AC";
    EXPECT_EQ(s[row], run) << row;
  }
}

TEST(LayoutEditor, OnlyLayoutCannotBeDeletedAndPagingStopsAtTheEnds) {
  ScratchDir dir;
  Make(dir, Sample());
  auto r = Edit(dir, "<F2>D<Enter><dump><PgDn><dump><PgUp>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "This is the only layout.  It cannot be deleted."));
  EXPECT_TRUE(Contains(r.screens[1], 24, "This is the last layout."));
  EXPECT_TRUE(Contains(r.screens[2], 24, "This is the first layout."));
}

TEST(LayoutEditor, CreateAndDeleteLayouts) {
  ScratchDir dir;
  auto b = Make(dir, Sample());
  // Standard layout: labels at 1 and fields at 21 from line 2; then an empty
  // one, deleted again, which opens the one before it (the last).
  auto r = Edit(dir, "<F2>C<Enter>S<Enter><dump><F2>C<Enter>E<Enter><F2>D<Enter><Enter><dump>");
  ASSERT_EQ(r.screens.size(), 3u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "Layout created."));
  EXPECT_TRUE(Contains(r.screens[0], 3, "Name")) << r.screens[0][3];
  EXPECT_TRUE(Contains(r.screens[1], 24, "Layout deleted."));
  EXPECT_TRUE(Contains(r.screens[1], 3, "Name"));
  // The Standard layout is current after leaving.
  std::vector<std::string> want = {"2,1 w=4 a=03 t=0 i=1/1 s=0 Name",
                                   "2,21 w=50 a=0B t=1 i=1/1 s=0 Name",
                                   "3,1 w=6 a=03 t=0 i=1/1 s=0 Amount",
                                   "3,21 w=15 a=0B t=2 i=1/1 s=0 Amount"};
  EXPECT_EQ(Stored(dir, Names(b)), want);
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  EXPECT_EQ(CountLayouts(kDbHandle), 2);
}

TEST(LayoutEditor, LeavingAfterErasingAFieldDropsItsFindCriteria) {
  ScratchDir dir;
  std::string request = Comp(std::string(1, '\x07'));
  auto b = Make(dir, Sample(), [&](const fixture::Built& built) {
    hbPutEmpty(kDbHandle, Afresh(kp::Request(request)));
    hbPut(kDbHandle, kp::Request(request) + built.field.at("Amount"), ">5");
    hbPut(kDbHandle, kp::Request(request) + built.field.at("Name"), "Ann");
  });
  // Erase the Amount field (5,13..27).
  auto r = Edit(dir, "<F2>E<Enter><Enter><Enter><dump>");
  EXPECT_FALSE(Contains(r.screens[0], 6, "\u25AC")) << r.screens[0][6];
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  EXPECT_FALSE(hbExists(kDbHandle, kp::Request(request) + b.field.at("Amount")));
  EXPECT_TRUE(hbExists(kDbHandle, kp::Request(request) + b.field.at("Name")));
  hbClose(kDbHandle);
  EXPECT_TRUE(CheckFile(dir / "t.db").empty());
}

TEST(LayoutEditor, CopyAndPasteThroughTheClipboard) {
  ScratchDir dir;
  auto b = Make(dir, Sample());
  // Copy key on "abc" and the field; Paste on line 11 and again where it
  // has no room (line 11 is now taken).
  auto r = Edit(dir, "<0x105><Left><Left><Left><Enter><Down><Down><Down><Down><Down><Down><0x106>"
                     "<Right><0x106>");
  EXPECT_TRUE(Contains(r.screens.back(), 24,
                       "There is not enough room here.  Reposition the cursor and try again."));
  EXPECT_EQ(Stored(dir, Names(b)),
            SampleWith({{"11,10", "11,10 w=3 a=03 t=0 i=1/1 s=0 abc"},
                        {"11,13", "11,13 w=15 a=0B t=2 i=1/1 s=0 Amount"}}));
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::string v;
  ASSERT_TRUE(hbGet(kDbHandle, kp::ClipboardTexts() + ItemKey(5, 10), 255, v));
  EXPECT_EQ(v, "abc\x11");
  EXPECT_TRUE(hbExists(kDbHandle, kp::ClipboardItems() + ItemKey(5, 13)));
}

TEST(LayoutEditor, PartitionModeDefaultsCreateAndDelete) {
  ScratchDir dir;
  Make(dir, Sample());
  // Defaults from the last line with an item (9); then a Variable Grand
  // summary over lines 3..5, which cuts the Body to 1..2; then the Header
  // (10..15) deleted.
  auto r = Edit(dir, "<F2>P<Enter><dump><F2>C<Enter><Up><Up><Enter>G<Enter>V<Enter><dump>"
                     "<Down><Down><Down><Down><Down><Down><Down><F2>D<Enter><Enter><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 4u);
  const Screen& first = r.screens[0];
  EXPECT_TRUE(Contains(first, 0, "Partition ")) << first[0];
  EXPECT_EQ(testutil::At(first, 2, 59), "\u2502  Body") << first[2];
  EXPECT_EQ(testutil::At(first, 11, 59), "\u2502  Header") << first[11];
  EXPECT_EQ(testutil::At(first, 17, 59), "\u2502  Footer") << first[17];
  EXPECT_EQ(testutil::At(r.screens[1], 4, 59), "\u2502\u2195 Grand Summary") << r.screens[1][4];
  EXPECT_EQ(testutil::At(r.screens[1], 8, 59), "\u2502") << r.screens[1][8];
  EXPECT_EQ(testutil::At(r.screens[2], 11, 59), "\u2502") << r.screens[2][11];
  EXPECT_TRUE(Contains(r.screens[3], 0, "  Layout  "));
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::vector<std::string> parts;
  for (const Partition& p : ListPartitions({kDbHandle, CurrentLayoutId(kDbHandle)}))
    parts.push_back(std::to_string(static_cast<int>(p.kind)) + (p.variable ? "v " : " ") +
                    std::to_string(p.first) + ".." + std::to_string(p.last));
  EXPECT_EQ(parts, (std::vector<std::string>{"1 1..2", "3v 3..5", "4 16..21"}));
}

// F1 shows the topic of where the user is: the editor's own screen (whose
// keys are Copy and Paste), the Create menu, the question of Delete.
TEST(LayoutEditor, HelpTopicsOfTheEditorAndItsLayoutOperations) {
  struct Case {
    const char* where;
    std::string keys;  // ends where F1 is pressed
    const char* heading;
  };
  const Case cases[] = {
      {"the editor", "", "COPYING TO THE CLIPBOARD"},
      {"Create", "<F2>C<Enter>", "CREATING A LAYOUT"},
      {"Delete", "<F2>C<Enter>E<Enter><F2>D<Enter>", "DELETING A LAYOUT"},
      {"back from Create", "<F2>C<Enter><Esc>", "COPYING TO THE CLIPBOARD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir;
    Make(dir, Sample());
    auto r = RunKeys(dir, "<F2>L<Enter>" + c.keys + "<F1><dump><Esc><Esc><Esc><Esc>", "t.db");
    ASSERT_FALSE(r.screens.empty()) << r.out;
    EXPECT_TRUE(testutil::ShowsAnywhere(r.screens[0], c.heading));
  }
}

TEST(LayoutEditor, DamagedEntriesAreShownPassedOverAndNeverChanged) {
  ScratchDir dir;
  std::map<std::string, std::string> damaged;  // path -> raw value
  auto b = Make(dir, Sample(), [&](const fixture::Built& built) {
    std::string items = kp::LayoutItems(built.layout);
    std::string parts = kp::LayoutPartitions(built.layout);
    hbPutEmpty(kDbHandle, Afresh(parts));
    // Overlapping texts; a text said to run from 230 for 20 columns.
    damaged[items + ItemKey(12, 5)] = EncodeItem(TextItem(12, 5, "OVERLAP"));
    damaged[items + ItemKey(12, 8)] = EncodeItem(TextItem(12, 8, "xx"));
    std::string wide = EncodeItem(TextItem(12, 230, "0123456789"));
    wide[0] = 20;
    damaged[items + ItemKey(12, 230)] = wide;
    // A partition of kind 7, one whose last line is above its first.
    Partition p;
    p.first = 30;
    p.last = 35;
    std::string kind7 = EncodePartition(p);
    kind7[0] = 7;
    damaged[parts + PartitionKey(30)] = kind7;
    std::string backwards = EncodePartition({.first = 40, .last = 40});
    backwards[1] = 38;
    damaged[parts + PartitionKey(40)] = backwards;
    // A clipboard entry with a key of the wrong length, and one too short.
    hbPutEmpty(kDbHandle, Afresh(kp::ClipboardItems()));
    damaged[kp::ClipboardItems() + Comp("ab")] = EncodeItem(TextItem(1, 1, "bad"));
    damaged[kp::ClipboardItems() + ItemKey(1, 1)] = "\x03\x03";
    for (const auto& [path, value] : damaged) hbPut(kDbHandle, path, value);
    // The current layout names nothing.
    hbPut(kDbHandle, kp::Setting(kp::kCurrentLayout), Comp("\x09\x09"));
  });
  // Shown; Paste finds nothing it can place; Partition mode makes the
  // defaults beside the damaged entries; a Move over the overlapping texts.
  auto r = Edit(dir, "<dump><0x106><F2>P<Enter><Esc><Down><Down><Down><Down><Down><Down><Down>"
                     "<Ctrl-Left><F2>M<Enter><Right><Right><Right><Right><Right><Right><Right><Right><Right>"
                     "<Enter><Down><Enter><dump><Esc>");
  const Screen& s = r.screens.front();
  EXPECT_TRUE(Contains(s, 13, "    OVExxAP")) << s[13];
  // The overlapping pair cannot be placed anywhere.
  EXPECT_TRUE(Contains(r.screens[1], 24, "There is not enough room here.")) << r.screens[1][24];
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  for (const auto& [path, value] : damaged) {
    std::string now;
    EXPECT_TRUE(hbGet(kDbHandle, path, 255, now)) << ShowBytes(path);
    EXPECT_EQ(ShowBytes(now), ShowBytes(value)) << ShowBytes(path);
  }
  EXPECT_EQ(CurrentLayoutId(kDbHandle), b.layout);
  hbClose(kDbHandle);
  EXPECT_EQ(CheckFile(dir / "t.db"), std::vector<std::string>{});
}

}  // namespace
