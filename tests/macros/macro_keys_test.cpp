// Macros on the real binary through key scripts: recording, playback by
// nickname on a fresh copy, the predefined Ctrl-D, steps of 48 keys, F2 never
// recorded, a step that does not fit the screen, loops over the found pages,
// calls of deleted macros and damaged macro groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "fixture/dbfixture.h"
#include "macros/macro_test_files.h"
#include "macros/macroscreen.h"
#include "macros/macrostore.h"
#include "shell/run_binary.h"
#include "storage/keypath.h"
#include "storage/reccheck.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using macrotest::Collect;
using macrotest::CopyMacros;
using macrotest::Entries;

using namespace fixture::types;
using namespace macro;
using Screen = std::vector<std::string>;

// Builds throwaway databases, runs the program over them with scripted keys, and judges each run
// twice: by the screen rows captured at every dump, and by reopening the file to read its entries
// or macro steps. Tests that need a ready-made macro write it through the macro store in the build
// callback, while the file is open; the others record one by keys. Where an effect must equal a
// reference, a second file built from the same recipe is typed by hand or left untouched, and the
// two entry lists are compared.
const fixture::Recipe kPeople = {
    .fields = {{"Name", kText}, {"Amount", kNumber}},
    .records = {{{"Name", "Smith"}, {"Amount", "12"}},
                {{"Name", "Smithers"}, {"Amount", "13"}},
                {{"Name", "Jones"}, {"Amount", "14"}},
                {{"Name", "Blacksmith"}, {"Amount", "15"}}}};

// The clock is fixed so that date and time macros type the same text on each run; the Ctrl-D test
// expects exactly this moment.
testutil::RunResult Script(const ScratchDir& dir, const std::string& keys) {
  return macrotest::Script(dir, keys, "CORVELLA_CLOCK='1990-03-04 13:30:00'");
}

// What the user sees of a file: every record's values and the found set,
// after the whole check (records against their indexes).
Entries UserData(const ScratchDir& dir) {
  // The check goes first, so damage is reported before any values are compared. The front() of the
  // list is evaluated only when the expectation fails, hence never on an empty list.
  std::vector<std::string> problems = CheckDatabaseFile(dir / "t.db");
  EXPECT_TRUE(problems.empty()) << problems.front();
  Entries e;
  fixture::Inspect(dir, [&] {
    // Only user data is collected, not the macro group, so a file holding macros can equal one
    // that was typed by hand.
    Collect(kp::Top(kp::kRecords), e);
    Collect(kp::Top(kp::kFoundSet), e);
    Collect(kp::Top(kp::kIndexes), e);
    std::string count;
    hbGet(kDbHandle, kp::Setting(kp::kRecordCount), 255, count);
    e.emplace_back("count", 0, count);
  });
  return e;
}

// The macros of a file by name, with their steps.
std::map<std::string, std::vector<Step>> MacrosOf(const ScratchDir& dir) {
  // The steps include the closing end step. Names are the map's keys, so of two macros with one
  // name only the later one listed remains.
  std::map<std::string, std::vector<Step>> out;
  fixture::Inspect(dir, [&] {
    for (const Header& h : ListMacros(kDbHandle)) {
      std::vector<Step> steps;
      EXPECT_TRUE(LoadSteps(kDbHandle, h.id, steps)) << h.name;
      out[h.name] = steps;
    }
  });
  return out;
}

// Builds a macro in a built file: its steps before "<end of macro>".
std::string AddMacro(const std::string& name, KeyCode nickname, const std::vector<Step>& steps) {
  // Must run inside a build callback, where the handle is open. The returned ID is what a playback
  // step needs to call this macro; a nickname of 0 leaves the macro without a key of its own.
  EnsureMacroGroup(kDbHandle);
  std::string id = CreateMacro(kDbHandle, name);
  // Restore steps keep the find request pages as they are now.
  for (const Step& s : steps) InsertStep(kDbHandle, id, 0, s, s.kind == Step::kRestore ? kp::Top(kp::kRequests) : "");
  if (nickname) SetNickname(kDbHandle, id, nickname);
  return id;
}

// One key word per character, so this suits plain ASCII text only; keys such as F10 have to be
// given by their codes. Where char is signed, a byte above 127 would turn into a quite different
// word.
std::vector<uint16_t> Keys(const std::string& text) { return {text.begin(), text.end()}; }
// Holds only the kind of restore; the request pages it puts back are attached when AddMacro
// inserts it.
Step RestoreFind() {
  Step s;
  s.kind = Step::kRestore;
  s.restoreKind = kRestoreFind;
  return s;
}

// Shared by the recording and the typed reference, so both files get identical input. The add
// changes records and indexes, the find changes the found set, and together they exercise all that
// UserData compares.
const char* kRecordAndFind = "<Alt-A>Zed<Tab>5<F10><Esc><Alt-F>Zed<F10>";

// Three files from one recipe: one is recorded on, one receives only the macros and plays them,
// one is typed on directly. All three must end with equal user data.
TEST(MacroKeys, RecordedMacroPlayedByNicknameOnAFreshCopyEqualsTyping) {
  ScratchDir recorded, played, typed;
  fixture::Make(recorded, kPeople);
  fixture::Make(played, kPeople);
  fixture::Make(typed, kPeople);
  // Record, stop, then give the macro (the fifth, after the four
  // predefined ones) the nickname F5.
  auto r = Script(recorded, std::string("<F9><dump><F2>S<Enter>Add and find<Enter><dump>") + kRecordAndFind +
                                "<dump><F9><dump>S<Enter><F9><End><F2>N<Enter><F5><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_TRUE(Contains(r.screens[0], 2, "Macros"));
  EXPECT_TRUE(Contains(r.screens[0], 3, "Copy to Clipboard") && Contains(r.screens[0], 3, "ctrl-C"));
  EXPECT_TRUE(Contains(r.screens[0], 12, "Macro steps"));
  EXPECT_TRUE(Contains(r.screens[1], 23, "Now recording."));
  EXPECT_TRUE(Contains(r.screens[1], 0, "Recording macro"));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Recording macro"));
  EXPECT_TRUE(Contains(r.screens[3], 24, "Stop recording"));
  // The macro list starts on row 3, so the fifth macro stands on row 3 + 4 = 7.
  EXPECT_TRUE(Contains(r.screens[4], 7, "Add and find") && Contains(r.screens[4], 7, "F 5"));

  auto macros = MacrosOf(recorded);
  // The count is asserted first because the subscript below would quietly insert an empty entry
  // for a missing name.
  ASSERT_EQ(macros.count("Add and find"), 1u);
  const std::vector<Step>& steps = macros["Add and find"];
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0].kind, Step::kMenu);
  bool restore = false;
  for (const Step& s : steps) {
    if (s.kind == Step::kRestore) restore = true;
    if (s.kind == Step::kKeys) {
      for (uint16_t k : s.words) EXPECT_NE(k, key::F2);
    }
  }
  EXPECT_TRUE(restore) << "Find leaves a restore step";
  EXPECT_EQ(steps.back().Function(), kEndOfMacro);

  // The played file gets the macros but none of the recording's effects, so whatever changes in it
  // comes from F5 alone.
  CopyMacros(recorded, played);
  Script(played, "<F5>");
  Script(typed, kRecordAndFind);
  Entries want = UserData(typed);
  // The recorded file is compared as well: recording must not alter what the keys do.
  EXPECT_EQ(UserData(recorded), want);
  EXPECT_EQ(UserData(played), want);
}

TEST(MacroKeys, CtrlDTypesTodayInAFieldOfANewFile) {
  ScratchDir dir;
  fixture::Make(dir, {.fields = {{"Name", kText}}});
  Script(dir, "<Alt-A><Ctrl-D> <Ctrl-T><F10><Esc>");
  fixture::InspectChecked(dir, [] {
    // The test adds no macro itself, so the group and its four macros do not come from its own
    // setup.
    EXPECT_TRUE(HasMacroGroup(kDbHandle));
    EXPECT_EQ(ListMacros(kDbHandle).size(), 4u);
  });
  Entries e = UserData(dir);
  bool seen = false;
  for (const auto& [path, kind, value] : e)
    if (value == "3/04/90 13:30:00") seen = true;
  EXPECT_TRUE(seen) << "the record holds the date and time of the clock";
}

// Six steps are expected: the Alt-M menu choice, 48 x, the one x left over, the F2 menu left by
// Esc, the second Esc as a plain key, and the end step. The closing F9 and its menu choice end the
// recording and leave no step.
TEST(MacroKeys, FortyNineKeysGiveStepsOf48And1AndF2IsNeverAKey) {
  ScratchDir dir;
  fixture::Make(dir, kPeople);
  Script(dir, "<F9><F2>S<Enter>Long<Enter><Alt-M>" + std::string(49, 'x') + "<F2><Esc><Esc><F9>S<Enter>");
  auto macros = MacrosOf(dir);
  const std::vector<Step>& steps = macros["Long"];
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].kind, Step::kMenu);
  EXPECT_EQ(steps[1].words, std::vector<uint16_t>(48, 'x'));
  EXPECT_EQ(steps[2].words, std::vector<uint16_t>(1, 'x'));
  EXPECT_EQ(steps[3].kind, Step::kMenu) << "F2 then Esc is the menu's Esc choice";
  // The third word of a menu step holds the choice, and 0 stands for leaving by Esc.
  EXPECT_EQ(steps[3].words[2], 0);
  EXPECT_EQ(steps[4].words, std::vector<uint16_t>(1, key::Esc));
  EXPECT_EQ(steps[5].Function(), kEndOfMacro);
}

TEST(MacroKeys, BrowseMacroPlayedOnTheDefineScreenStopsAtItsMenuStep) {
  ScratchDir dir;
  // The only step is a choice of the Browse menu, so playback started from the Define screen fails
  // on its very first step.
  fixture::Make(dir, kPeople, [](const fixture::Built&) { AddMacro("Finder", key::F5, {MenuStep(0, 5, 1)}); });
  // The error comes inside the Define menu; when it closes, the macro
  // screen opens in its error mode, and Esc leaves playback paused.
  auto r = Script(dir, "<Alt-D><F5><dump><Esc><dump><Esc><dump><F9><dump><Enter><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 5u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "This step is not valid on this screen.  To resume, first press Esc."));
  EXPECT_TRUE(Contains(r.screens[0], 0, "Macro paused"));
  EXPECT_TRUE(Contains(r.screens[1], 2, "Macros"));
  EXPECT_TRUE(Contains(r.screens[1], 24, "Stop playback") && Contains(r.screens[1], 24, "Play other"));
  EXPECT_TRUE(Contains(r.screens[1], 23, "This step is not valid on this screen."));
  EXPECT_TRUE(Contains(r.screens[2], 23, "To resume, display the proper screen, then press F10.  To stop, press F9."));
  EXPECT_TRUE(Contains(r.screens[2], 0, "Macro paused (F10: Resume)"));
  // F9 while paused: menu 43 again, whose "Stop playback" ends it.
  EXPECT_TRUE(Contains(r.screens[3], 24, "Play other"));
  EXPECT_TRUE(Contains(r.screens[4], 23, "Macro stopped."));
  EXPECT_FALSE(Contains(r.screens[4], 0, "Macro paused"));
}

// The macro finds "smi", then runs the steps between Repeat and Next page on every page found.
// Each pass types one "!", so the count of marks equals the count of passes.
TEST(MacroKeys, RepeatForEachPageRunsOncePerFoundRecord) {
  ScratchDir dir;
  fixture::Recipe smiths = kPeople;
  // Blacksmith gives way to Smithy, so exactly three names begin with the searched text and Jones
  // is the one left out.
  smiths.records[3] = {{"Name", "Smithy"}, {"Amount", "15"}};
  fixture::Make(dir, smiths, [](const fixture::Built&) {
    // Find the three Smiths, then mark each found record's name.
    std::string id = AddMacro("Mark", key::F6,
                              {MenuStep(0, 5, 1), RestoreFind(), KeysStep(0, Keys("smi")), KeysStep(0, {key::F10}),
                               FunctionStep(0, kRepeat, PartnerText(0)), MenuStep(1, 5, 3),
                               KeysStep(1, {'!', key::Esc}), FunctionStep(0, kNextPage, PartnerText(0))});
    // Loop partners refer to each other by step number, which exists only after insertion. Both
    // are therefore inserted with partner 0 and rewritten here: positions 4 and 7 in the list are
    // Repeat and Next page.
    std::vector<uint16_t> n = StepNumbers(kDbHandle, id);
    Step rep, next;
    // A failed assertion leaves only this callback, not the test, which then goes on with the loop
    // unlinked.
    ASSERT_TRUE(ReadStep(kDbHandle, id, n[4], rep) && ReadStep(kDbHandle, id, n[7], next));
    rep.text = PartnerText(next.number);
    next.text = PartnerText(rep.number);
    RewriteStep(kDbHandle, id, rep);
    RewriteStep(kDbHandle, id, next);
  });
  auto r = Script(dir, "<F6><dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_FALSE(Contains(r.screens[0], 0, "Playing back macro"));
  // The mark lands where the cursor stands in each record, once each.
  int marked = 0;
  for (const auto& [path, kind, value] : UserData(dir)) {
    // UserData also returns found set and index entries; keeping to values under the records group
    // stops marks from being counted outside the records.
    if (kind != kKindValue || path.rfind(kp::Top(kp::kRecords), 0) != 0) continue;
    size_t n = std::count(value.begin(), value.end(), '!');
    EXPECT_LE(n, 1u) << value;
    marked += static_cast<int>(n);
    // The mark may overwrite the first letter, so the search is for "ones", which matches "!ones"
    // too.
    EXPECT_FALSE(n && value.find("ones") != std::string::npos) << "Jones was not found";
  }
  EXPECT_EQ(marked, 3);
}

// Outer is built while Inner exists and keeps Inner's ID in its call step after the deletion.
// Playback must pass over that call and still run the steps behind it.
TEST(MacroKeys, ADeletedCalledMacroShowsAsDeletedAndIsSkipped) {
  ScratchDir dir;
  fixture::Make(dir, kPeople, [](const fixture::Built&) {
    std::string inner = AddMacro("Inner", 0, {KeysStep(0, Keys("never"))});
    AddMacro("Outer", key::F7,
             {MenuStep(0, 5, 3), FunctionStep(0, kPlayback, inner), KeysStep(0, {'#', key::Esc})});
    DeleteMacro(kDbHandle, inner);
    Step call = FunctionStep(0, kPlayback, inner);
    EXPECT_EQ(StepText(kDbHandle, call), "<a deleted macro>");
  });
  // The steps box of Outer (the fifth macro) shows the call as deleted.
  auto r = Script(dir, "<F9><End><dump><Esc><F7>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(testutil::ShowsAnywhere(r.screens[0], "<a deleted macro>"));
  bool marked = false;
  for (const auto& [path, kind, value] : UserData(dir)) {
    // The "#" replaces the S of Smith, which shows that the step after the dead call was played.
    if (value == "#mith") marked = true;
    EXPECT_EQ(value.find("never"), std::string::npos);
  }
  EXPECT_TRUE(marked);
}

// Damaged macro groups: the macro stops with a message and the records
// stay as they were.
TEST(MacroKeys, DamagedMacrosStopWithAMessageAndLeaveTheRecords) {
  // Each damage runs in the build callback with the file open, and puts its macro or nickname
  // entry on F5. The message is a fragment looked for on row 23.
  struct Case {
    const char* why;
    std::function<void()> damage;
    const char* message;
  } cases[] = {
      {"a step of 255 words",
       [] {
         std::string id = AddMacro("Bad", key::F5, {KeysStep(0, Keys("!"))});
         // The length is passed explicitly because the data starts with a zero byte, which would
         // otherwise end the string. The count byte claims 255 words, yet only 60 bytes follow.
         hbPut(kDbHandle, kp::MacroStep(id, 1), std::string("\x00\xff", 2) + std::string(60, 'a'));
       },
       "damaged"},
      {"a step shorter than its count",
       [] {
         std::string id = AddMacro("Bad", key::F5, {KeysStep(0, Keys("!"))});
         // The count says 5 words, which at two bytes each needs 10 bytes, but only the 2 bytes of
         // one word are present.
         hbPut(kDbHandle, kp::MacroStep(id, 1), std::string("\x00\x05" "!\x00", 4));
       },
       "damaged"},
      {"a nickname naming a missing macro",
       [] {
         EnsureMacroGroup(kDbHandle);
         hbPut(kDbHandle, kp::MacroNickname(key::F5), std::string("\x01\x7f", 2));
       },
       "no longer exists"},
      {"a loop whose partner names nothing",
       [] { AddMacro("Bad", key::F5, {KeysStep(0, Keys("!")), FunctionStep(0, kNextPage, PartnerText(99))}); },
       "damaged"},
      {"a call cycle",
       [] {
         std::string id = AddMacro("Self", key::F5, {KeysStep(0, Keys("!"))});
         // The call needs the macro's own ID, so it can be added only once AddMacro has returned
         // it.
         InsertStep(kDbHandle, id, 0, FunctionStep(0, kPlayback, id));
       },
       "too deeply"},
      {"a restore step whose object is no group",
       [] {
         std::string id = AddMacro("Bad", key::F5, {MenuStep(0, 5, 1)});
         Step s;
         s.kind = Step::kRestore;
         s.restoreKind = kRestoreFind;
         uint16_t n = InsertStep(kDbHandle, id, 0, s, kp::Top(kp::kRequests));
         // The saved object is a group here, so it is removed before a plain value is put under
         // the same key.
         hbDelete(kDbHandle, kp::RestorePart(id, n, kp::kRestoreObject));
         hbPut(kDbHandle, kp::RestorePart(id, n, kp::kRestoreObject), "junk");
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir, clean;
    fixture::Make(dir, kPeople, [&](const fixture::Built&) { c.damage(); });
    fixture::Make(clean, kPeople);
    auto r = Script(dir, "<F5><dump>");
    ASSERT_EQ(r.screens.size(), 1u);
    EXPECT_TRUE(Contains(r.screens[0], 23, c.message));
    EXPECT_FALSE(Contains(r.screens[0], 0, "Playing back macro"));
    // Read outside the condition below, so the file check runs for the call cycle too; only the
    // comparison is left out there, and it is chosen by the text of the label.
    Entries got = UserData(dir);
    if (std::string(c.why) != "a call cycle") {
      EXPECT_EQ(got, UserData(clean));
    }
  }
}

}  // namespace
