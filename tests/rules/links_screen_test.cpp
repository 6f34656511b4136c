// The Link Files screen, lookup data on the record screens and Zoom, through
// key scripts on the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "links_fixture.h"
#include "rules/linksubs.h"
#include "rules/lookfile.h"

using links_test::MakePair;
using testutil::At;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

// Builds the pair and closes both files.
links_test::Pair Make(const ScratchDir& dir, std::vector<fixture::Values> records) {
  // The storage scope ends on return, before a test starts the real binary on these files. The IDs
  // in the returned pair stay usable.
  fixture::StorageScope storage;
  return MakePair(dir, records);
}

// Starts the binary on t.db. Each <dump> in the keys adds one screen to the result, so screens[n]
// is the state at dump n, counted from 0.
testutil::RunResult RunBase(const ScratchDir& dir, const std::string& keys) {
  return RunKeys(dir, keys, "t.db");
}

// The count is stored low byte first, so bytes 2 and 0 read as 2. Only the low two bytes are used,
// enough for counts up to 65535; a missing or short value reads as 0.
uint32_t ReadRecordCountForTest() {
  std::string v;
  if (!hbGet(kDbHandle, kp::Setting(kp::kRecordCount), 255, v) || v.size() < 4) return 0;
  return static_cast<uint8_t>(v[0]) | static_cast<uint8_t>(v[1]) << 8;
}

// Joins the rows for failure messages, which gtest builds only when a check fails.
std::string Screen(const std::vector<std::string>& s) {
  std::string out;
  for (const std::string& row : s) out += row + "\n";
  return out;
}

TEST(LinkFilesScreen, CreateALinkWithItsTriggerAndMatchFields) {
  ScratchDir dir;
  fixture::StorageScope storage;
  fixture::Build(dir / "parts.db", {.fields = {{"Code", 1}, {"Price", 2}}});
  // The fields stand in the opposite order to parts.db, so Code is first in one list and second in
  // the other, and a mix-up of the two lists would show.
  auto base = fixture::Build(dir / "t.db", {.fields = {{"Qty", 2}, {"Code", 1}}});
  // Define, Link files: the screen starts in Create. Match field Code (the
  // first of parts.db), trigger field Code (the second here); then a second
  // link to the same file asks for a number.
  auto r = RunBase(dir,
               "<Alt-D><Alt-L><dump>parts<Enter><dump><Enter><dump><Down><Enter><dump>"
               "parts<Enter><dump>2<Enter><Down><Enter><Enter><dump><Esc><dump><Esc><Esc><Esc><Enter>");
  // Stops the test before a missing dump is indexed, and prints what the program wrote.
  ASSERT_GE(r.screens.size(), 7u) << r.out;
  const auto& start = r.screens[0];
  EXPECT_TRUE(Contains(start, 0, "Link Files")) << Screen(start);
  EXPECT_EQ(At(start, 3, 10).substr(0, 11), "Lookup File");
  EXPECT_EQ(At(start, 3, 30).substr(0, 11), "Match Field");
  EXPECT_EQ(At(start, 3, 50), "= Trigger Field in This File");
  EXPECT_TRUE(Contains(start, 23, "To link to a lookup file, type its name")) << Screen(start);
  EXPECT_TRUE(Contains(r.screens[1], 24, "Which field in the LOOKUP FILE")) << Screen(r.screens[1]);
  EXPECT_TRUE(Contains(r.screens[2], 24, "Which field in the current file")) << Screen(r.screens[2]);
  const auto& made = r.screens[3];
  EXPECT_TRUE(Contains(made, 4, "parts.db            Code                = Code")) << Screen(made);
  EXPECT_TRUE(Contains(r.screens[4], 23,
                       "Each link must have a unique name.  To identify this new link, type a number."))
      << Screen(r.screens[4]);
  // For the second link, Down and Enter take Price as match field, and Enter takes Qty, the first
  // field here, as trigger. Esc has then left the new line.
  const auto& second = r.screens[6];
  EXPECT_TRUE(Contains(second, 5, " parts.db #2         Price               = Qty")) << Screen(second);

  // Opened again after the run, so the checks see what the program stored and not just what it
  // showed.
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::vector<LinkDef> links = ListLinks(kDbHandle);
  ASSERT_EQ(links.size(), 2u);
  // Typed as "parts" but stored with its extension, so the second link is compared by its
  // normalized name.
  EXPECT_EQ(links[0].name, "parts.db");
  ASSERT_EQ(links[0].pairs.size(), 1u);
  EXPECT_EQ(links[0].pairs[0].trigger, base.field["Code"]);
  EXPECT_EQ(NormalizeLinkName(links[1].name), "Parts #2");
  EXPECT_TRUE(hbExists(kDbHandle, kp::LinkTriggersOf(base.field["Qty"]) + links[1].id));
  hbClose(kDbHandle);
}

TEST(LinkFilesScreen, RefusalsAndDelete) {
  ScratchDir dir;
  auto p = Make(dir, {{{"Code", "A1"}}});
  // A file that is not there, then Esc; a link used by a formula cannot be
  // deleted; a link not used goes after two confirmations, with its items.
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    // Marks the link as used by writing the index entries alone, each group before what lies under
    // it. No formula exists, so the refusal must come from this index.
    hbPutEmpty(kDbHandle, Afresh(kp::FormulaUsers()));
    hbPutEmpty(kDbHandle, Afresh(kp::FormulaUsers() + Comp(0)));
    hbPutEmpty(kDbHandle, Afresh(kp::FormulaLinkUsers(p.link)));
    hbPutEmpty(kDbHandle, kp::FormulaLinkUsers(p.link) + Comp("\x09"));
    hbClose(kDbHandle);
  }
  // With a link already there, the script asks for Create itself. Esc gives up the unknown file,
  // and the second Alt-D is Delete within the Link Files screen.
  auto r = RunBase(dir, "<Alt-D><Alt-L><Alt-C>nothere<Enter><dump><Esc><Alt-D><dump><Esc><Esc><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 23,
                       "This file was not found.  Use another file, or press Esc to cancel."))
      << Screen(r.screens[0]);
  EXPECT_TRUE(Contains(r.screens[1], 24,
                       "This link cannot be deleted because it is used in a calculation."))
      << Screen(r.screens[1]);
  {
    fixture::StorageScope storage;
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    // Taking away the whole group frees the link, so the next run can delete it.
    hbDelete(kDbHandle, kp::FormulaUsers());
    hbClose(kDbHandle);
  }
  // The two Enters answer the two confirmations. The second dump comes after leaving the screens,
  // in Browse.
  r = RunBase(dir, "<Alt-D><Alt-L><Alt-D><Enter><Enter><dump><Esc><Esc><dump><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  EXPECT_FALSE(Contains(r.screens[0], 4, "parts")) << Screen(r.screens[0]);
  // Browse without the linked items; their labels stay.
  EXPECT_EQ(r.screens[1][5], "Price") << Screen(r.screens[1]);
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  EXPECT_TRUE(ListLinks(kDbHandle).empty());
  // The link was the only user of Code as a trigger, so the field must be free again once the link
  // is gone.
  EXPECT_FALSE(IsFieldInUse(kDbHandle, p.base.field["Code"]));
  LayoutItem item;
  EXPECT_EQ(ItemAt(LayoutRef{kDbHandle, p.base.layout}, 4, 21, &item), ItemHit::None);
  hbClose(kDbHandle);
}

TEST(LookupItems, BrowseShowsTheFirstMatchAndModifyRepaintsAfterTheTriggerChanged) {
  ScratchDir dir;
  Make(dir, {{{"Code", "A1"}, {"Qty", "1"}}, {{"Code", "B2"}, {"Qty", "2"}}, {{"Qty", "3"}}});
  auto r = RunBase(dir,
               "<dump><PgDn><dump><PgDn><dump><PgUp><Alt-M><dump><Ctrl-Del>A1<Tab><dump>"
               "<Esc><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 5u) << r.out;
  EXPECT_EQ(At(r.screens[0], 5, 20), "10") << Screen(r.screens[0]);
  EXPECT_EQ(At(r.screens[0], 6, 20).substr(0, 4), "Acme");
  EXPECT_EQ(At(r.screens[1], 5, 20).substr(0, 2), "20") << Screen(r.screens[1]);
  EXPECT_EQ(At(r.screens[1], 6, 20), "Bolt");
  // No trigger value: nothing shown, no message.
  EXPECT_EQ(r.screens[2][5], "Price") << Screen(r.screens[2]);
  // The replacement swaps all 80 dashes for row 23 of the first screen, so this expects the
  // message line to be the same as on record A1.
  EXPECT_EQ(r.screens[2][23], std::string(80, '-').replace(0, 80, r.screens[0][23]));
  // Modify on B2: two matches, the message; linked items padded with "∙".
  EXPECT_TRUE(Contains(r.screens[3], 23, "Multiple records match.")) << Screen(r.screens[3]);
  // The item is 10 wide: two digits, a blank and seven dots.
  EXPECT_TRUE(Contains(r.screens[3], 5, "20 ∙∙∙∙∙∙∙")) << Screen(r.screens[3]);
  // The trigger changed to A1: the items show A1's part at once.
  EXPECT_TRUE(Contains(r.screens[4], 5, "10 ∙∙∙∙∙∙∙")) << Screen(r.screens[4]);
  // Tab leaves the trigger field, and both linked items follow without the record being stored
  // first.
  EXPECT_TRUE(Contains(r.screens[4], 6, "Acme")) << Screen(r.screens[4]);
}

TEST(Zoom, IntoTheMatchingRecordsAndEscBackToTheSameRecord) {
  ScratchDir dir;
  const std::string before = [&] {
    Make(dir, {{{"Code", "A1"}}, {{"Code", "B2"}}, {{"Code", "ZZ"}}});
    return dir.Read("parts.db");
  }();
  (void)before;
  // The first Zoom starts from B2, which has two matches, and the second from ZZ, which has none.
  // Each Esc must lead back to the record it started from.
  auto r = RunBase(dir, "<PgDn><Alt-Z><dump><PgDn><dump><Esc><dump><PgDn><Alt-Z><dump><Esc><dump><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 5u) << r.out;
  const auto& zoomed = r.screens[0];
  // Seven bytes, not characters: the » takes two in UTF-8 and "parts" five.
  EXPECT_EQ(At(zoomed, 0, 0).substr(0, 7), "\u00bbparts") << Screen(zoomed);
  EXPECT_TRUE(Contains(zoomed, 0, "2 Records found")) << Screen(zoomed);
  EXPECT_TRUE(Contains(zoomed, 3, "B2")) << Screen(zoomed);
  // In the lookup file's own layout Price is on row 4, so PgDn has gone on to the second B2
  // record, priced 21.
  EXPECT_TRUE(Contains(r.screens[1], 4, "21")) << Screen(r.screens[1]);
  // Esc: the base file on the record zoomed from.
  const auto& back = r.screens[2];
  EXPECT_TRUE(Contains(back, 3, "B2")) << Screen(back);
  EXPECT_TRUE(Contains(back, 5, "20")) << Screen(back);
  EXPECT_TRUE(Contains(back, 0, "F1: Help")) << Screen(back);
  // No match: all records of the lookup file with the message.
  EXPECT_TRUE(Contains(r.screens[3], 23,
                       "No records match.  Now browsing All records.  To return, press Esc."))
      << Screen(r.screens[3]);
  // All four parts records, where the zoom from B2 was limited to its two matches.
  EXPECT_TRUE(Contains(r.screens[3], 0, "4 Records")) << Screen(r.screens[3]);
  EXPECT_TRUE(Contains(r.screens[4], 3, "ZZ")) << Screen(r.screens[4]);
}

TEST(LookupFile, MovedAndItsPathCorrectedOnThePanel) {
  ScratchDir dir;
  Make(dir, {{{"Code", "A1"}}});
  mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(rename((dir / "parts.db").c_str(), (dir / "sub/parts.db").c_str()), 0);
  // The first dump already shows the panel, because the first record needs the lookup. Ctrl-Home
  // and Ctrl-Del clear the offered name before the new path is typed.
  auto r = RunBase(dir, "<dump><Ctrl-Home><Ctrl-Del>sub/parts.db<Enter><dump><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 13, "Lookup file: ")) << Screen(r.screens[0]);
  EXPECT_TRUE(Contains(r.screens[0], 23,
                       "This lookup file was not found.  Correct and retry, or press Esc to ignore it."))
      << Screen(r.screens[0]);
  EXPECT_TRUE(Contains(r.screens[1], 5, "10")) << Screen(r.screens[1]);
  // The next run finds it in the directory remembered: no panel.
  r = RunBase(dir, "<dump><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 1u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 5, "10")) << Screen(r.screens[0]);
  // The price alone could also come after a panel that was answered, so the panel's absence is
  // checked too.
  EXPECT_FALSE(Contains(r.screens[0], 13, "Lookup file: "));
}


TEST(Zoom, NestedWithThePathTextCutAndModifyResumedOnReturn) {
  ScratchDir dir;
  {
    fixture::StorageScope storage;
    auto p = MakePair(dir, {{{"Code", "A1"}, {"Qty", "5"}}});
    auto makers = fixture::Build(dir / "makers_and_vendors.db",
                                 {.fields = {{"Name", 1}, {"City", 1}},
                                  .records = {{{"Name", "Acme"}, {"City", "Oslo"}}}});
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    LinkDef link;
    ASSERT_TRUE(ReadLink(kDbHandle, p.link, link));
    LinkDef renamed = link;
    // Still the same file, but its longer name makes the path text of the second Zoom too wide for
    // its place.
    renamed.name = "./././parts.db";
    RewriteLink(kDbHandle, link, renamed);
    hbClose(kDbHandle);
    // Both files are opened under the same handle, so t.db had to be closed first.
    ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
    LinkDef on{"", "makers_and_vendors", {{p.parts.field["Maker"], makers.field["Name"]}}};
    CreateLink(kDbHandle, on);
    hbClose(kDbHandle);
  }
  auto r = RunBase(dir, "<Alt-M><Alt-Z><dump><Alt-Z><dump><Esc><dump><Esc><dump><Esc><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 4u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "\u00bb./././parts.db ")) << Screen(r.screens[0]);
  EXPECT_TRUE(Contains(r.screens[0], 0, "1 Record found")) << Screen(r.screens[0]);
  // 27 characters: "..." and the end of "»./././parts.db»makers_and_vendors".
  EXPECT_EQ(r.screens[1][0].substr(0, 29), "...ts.db\u00bbmakers_and_vendors ") << Screen(r.screens[1]);
  EXPECT_TRUE(Contains(r.screens[1], 3, "Acme")) << Screen(r.screens[1]);
  EXPECT_TRUE(Contains(r.screens[2], 0, "\u00bb./././parts.db")) << Screen(r.screens[2]);
  // One Esc goes back one file only, to the part the second Zoom started from.
  EXPECT_TRUE(Contains(r.screens[2], 3, "A1")) << Screen(r.screens[2]);
  // Back in the base file, in Modify on the same record.
  EXPECT_TRUE(Contains(r.screens[3], 0, "Modify")) << Screen(r.screens[3]);
  EXPECT_TRUE(Contains(r.screens[3], 0, "F1: Help")) << Screen(r.screens[3]);
  EXPECT_TRUE(Contains(r.screens[3], 3, "A1")) << Screen(r.screens[3]);
  EXPECT_TRUE(Contains(r.screens[3], 5, "10")) << Screen(r.screens[3]);
}


TEST(Zoom, FromAddAndBackToTheRecordBeingAdded) {
  ScratchDir dir;
  Make(dir, {{{"Code", "A1"}}});
  // Tab enters B2 in a record that is not stored yet, and Zoom must search by that value. After
  // Esc the 7 goes on into the same record, and F10 stores it.
  auto r = RunBase(dir, "<Alt-A>B2<Tab><Alt-Z><dump><Esc><dump>7<F10><Esc><Esc><Enter>");
  ASSERT_GE(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "2 Records found")) << Screen(r.screens[0]);
  const auto& back = r.screens[1];
  EXPECT_TRUE(Contains(back, 0, "Add")) << Screen(back);
  EXPECT_TRUE(Contains(back, 3, "B2")) << Screen(back);
  // The linked price of the first B2 match is shown again, so the lookup still works for the
  // unsaved record.
  EXPECT_TRUE(Contains(back, 5, "20")) << Screen(back);
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  // One record from the fixture and one added: the trip to the lookup file has neither lost the
  // new record nor stored it twice.
  EXPECT_EQ(ReadRecordCountForTest(), 2u);
  hbClose(kDbHandle);
}


TEST(LinkFilesScreen, ModifyAndAddFieldPair) {
  ScratchDir dir;
  auto p = Make(dir, {{{"Code", "A1"}}});
  // Modify the first line: the same file, then Maker = Qty; Add field pair
  // Price = Code; Delete that pair after its one question.
  auto r = RunBase(dir,
                   "<Alt-D><Alt-L><Alt-M><Enter><Down><Down><Enter><Down><Enter><dump>"
                   "<Alt-A><Down><Enter><Enter><dump><Down><Alt-D><Enter><Enter><dump>"
                   "<Esc><Esc><Esc><Enter>");
  // The three dumps show the changed link, the link with its second pair, and the link after that
  // pair is deleted.
  ASSERT_GE(r.screens.size(), 3u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 4, "parts.db            Maker               = Qty"))
      << Screen(r.screens[0]);
  // A further pair takes a line of its own, with "And" in place of the file name.
  EXPECT_TRUE(Contains(r.screens[1], 5, "           And      Price               = Code"))
      << Screen(r.screens[1]);
  EXPECT_FALSE(Contains(r.screens[2], 5, "And")) << Screen(r.screens[2]);
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  std::vector<LinkDef> links = ListLinks(kDbHandle);
  ASSERT_EQ(links.size(), 1u);
  // Deleting a pair leaves the link in place with the pair that was modified before.
  ASSERT_EQ(links[0].pairs.size(), 1u);
  EXPECT_EQ(links[0].pairs[0].trigger, p.base.field["Qty"]);
  EXPECT_EQ(links[0].pairs[0].match, p.parts.field["Maker"]);
  // Code was the trigger of the first pair before the change and of the added pair before its
  // deletion, so both steps must have cleared their index entries.
  EXPECT_FALSE(IsFieldInUse(kDbHandle, p.base.field["Code"]));
  hbClose(kDbHandle);
}

}  // namespace
