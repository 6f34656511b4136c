// Playback on the real binary: nested calls, "Keystrokes by user" with its
// pause and F10, "Message to user", keys typed during playback refused, F9
// during playback, a nickname pressed while recording, and the date and time
// texts shared with the report engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "fixture/dbfixture.h"
#include "macros/macro_test_files.h"
#include "macros/macrostore.h"
#include "output/stamptext.h"
#include "shell/run_binary.h"
#include "storage/keypath.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using namespace fixture::types;
using namespace macro;

// Plays macros written straight into one-record files and reads back the names they typed, since
// the order and completeness of that text shows which steps ran. Further tests edit or record
// macros through the macro screen and then examine the stored steps with their levels and loop
// partners. The date and time texts are tested by calling the functions directly, without running
// the program.
const fixture::Recipe kOne = {.fields = {{"Name", kText}}, .records = {{{"Name", "Smith"}}}};

// Fixes the date that the recorded Ctrl-D must type, "3/04/90".
testutil::RunResult Script(const ScratchDir& dir, const std::string& keys) {
  return macrotest::Script(dir, keys, "CORVELLA_CLOCK='1990-03-04 09:05:30'");
}

// No object path is passed on, so this helper suits menu, key and function steps but not restore
// steps. A called macro has to be added before its caller, which needs the returned ID.
std::string AddMacro(const std::string& name, KeyCode nickname, const std::vector<Step>& steps) {
  EnsureMacroGroup(kDbHandle);
  std::string id = CreateMacro(kDbHandle, name);
  for (const Step& s : steps) InsertStep(kDbHandle, id, 0, s);
  if (nickname) SetNickname(kDbHandle, id, nickname);
  return id;
}
std::vector<uint16_t> Keys(const std::string& text) { return {text.begin(), text.end()}; }
// The Browse menu choice that Alt-A makes, starting a new record for the key steps that follow.
const Step kAdd = MenuStep(0, 5, 2);
// F10 posts the new record and Esc leaves the add screen; a macro stopped before this step has not
// posted its record.
const Step kPostAndLeave = KeysStep(0, {key::F10, key::Esc});

// The Name values of the records, in ID order.
std::vector<std::string> Names(const ScratchDir& dir) {
  std::vector<std::string> out;
  fixture::Inspect(dir, [&] {
    // With a single field this gives one string per record, and a record added by a test comes
    // after Smith. A field without a value is skipped, not returned as an empty string.
    for (const std::string& rid : GroupMemberKeys(kDbHandle, kp::Top(kp::kRecords)))
      for (const std::string& f : GroupMemberKeys(kDbHandle, kp::Record(rid))) {
        std::string v;
        if (hbGet(kDbHandle, kp::Record(rid) + f, 255, v)) out.push_back(v);
      }
  });
  return out;
}

// Outer calls Middle, which calls Inner: "Nest", then "ed" on return to Middle, then "!" on return
// to Outer.
TEST(MacroPlay, NestedCallsPlayTheCalledMacroThenGoOn) {
  ScratchDir dir;
  fixture::Make(dir, kOne, [](const fixture::Built&) {
    std::string inner = AddMacro("Inner", 0, {KeysStep(0, Keys("Nest"))});
    std::string middle = AddMacro("Middle", 0, {FunctionStep(0, kPlayback, inner), KeysStep(0, Keys("ed"))});
    AddMacro("Outer", key::F5, {kAdd, FunctionStep(0, kPlayback, middle), KeysStep(0, Keys("!")), kPostAndLeave});
  });
  Script(dir, "<F5>");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Smith", "Nested!"}));
}

// The first F10 only ends the pause and does not post: the macro still adds "!" to "Bob" and then
// posts with its own F10.
TEST(MacroPlay, KeystrokesByUserPauseUntilF10AndTheMessageShows) {
  ScratchDir dir;
  fixture::Make(dir, kOne, [](const fixture::Built&) {
    AddMacro("Ask", key::F5,
             {kAdd, FunctionStep(0, kMessage, "Type a name"), FunctionStep(0, kUserKeys), KeysStep(0, Keys("!")),
              kPostAndLeave});
  });
  auto r = Script(dir, "<F5><dump>Bob<F10><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Macro paused (F10: Resume)"));
  EXPECT_TRUE(Contains(r.screens[0], 23, "Type a name"));
  EXPECT_FALSE(Contains(r.screens[1], 0, "Macro paused"));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Smith", "Bob!"}));
}

TEST(MacroPlay, KeysTypedDuringPlaybackAreRefusedAndF9StopsIt) {
  ScratchDir dir;
  fixture::Make(dir, kOne, [](const fixture::Built&) {
    // The text is split over two key steps, so a stray q let in between or after them would spoil
    // "abcd".
    AddMacro("Typist", key::F5, {kAdd, KeysStep(0, Keys("ab")), KeysStep(0, Keys("cd")), kPostAndLeave});
    AddMacro("Long", key::F6, {kAdd, KeysStep(0, Keys("xy")), KeysStep(0, Keys("zz")), kPostAndLeave});
  });
  // q is pressed while the first macro plays; F9 during the second opens
  // menu 42, whose "Stop playback" ends it before it posts.
  auto r = Script(dir, "<F5><+q><F6><+F9><dump><Enter><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 24, "Stop playback"));
  EXPECT_TRUE(Contains(r.screens[1], 23, "Macro stopped."));
  std::vector<std::string> names = Names(dir);
  // Whether the stopped macro's record reaches the file is left open, so the count is only a
  // minimum; what must not appear is the "zz" of the step after the stop.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[1], "abcd");
  for (const std::string& n : names) EXPECT_EQ(n.find("zz"), std::string::npos) << n;
}

TEST(MacroPlay, ANicknamePressedWhileRecordingIsRecordedAsACall) {
  ScratchDir dir;
  fixture::Make(dir, kOne);
  Script(dir, "<F9><F2>S<Enter>Dated<Enter><Alt-A><Ctrl-D><F10><Esc><F9>S<Enter>");
  std::vector<std::string> names = Names(dir);
  EXPECT_EQ(names.back(), "3/04/90");
  fixture::Inspect(dir, [] {
    std::string dateId, datedId;
    for (const Header& h : ListMacros(kDbHandle)) {
      if (h.name == "Date from System") dateId = h.id;
      if (h.name == "Dated") datedId = h.id;
    }
    std::vector<Step> steps;
    ASSERT_TRUE(LoadSteps(kDbHandle, datedId, steps));
    // The Alt-A menu choice, the call, the posting keys and the end step.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[1].Function(), kPlayback);
    // A call step carries the ID of the called macro as its text, not its name or nickname.
    EXPECT_EQ(steps[1].text, dateId);
    // The keys the called macro typed are not recorded again.
    EXPECT_EQ(steps[2].words, (std::vector<uint16_t>{key::F10, key::Esc}));
  });
}

// The month is not padded but the day is. The year is cut to two digits for 1990 and 1999 but
// stays whole for 1900 and 2001; am or pm follows 09 and 12 o'clock but not 00 or 13.
TEST(StampText, DatesAndTimesAsReportsAndMacrosTypeThem) {
  struct Case {
    const char* clock;
    const char* date;
    const char* time;
  } cases[] = {
      {"1990-03-04 09:05:30", "3/04/90", "09:05:30am"},
      {"1900-12-25 12:00:00", "12/25/1900", "12:00:00pm"},
      {"2001-01-09 00:30:00", "1/09/2001", "00:30:00"},
      {"1999-10-31 13:59:59", "10/31/99", "13:59:59"},
  };
  for (const Case& c : cases) {
    setenv("CORVELLA_CLOCK", c.clock, 1);
    EXPECT_EQ(TodayText(), c.date) << c.clock;
    EXPECT_EQ(NowText(), c.time) << c.clock;
  }
  // Otherwise the last case's clock would stay set for the rest of this process.
  unsetenv("CORVELLA_CLOCK");
}

}  // namespace

namespace {

// A macro "Loop": keys "a", Repeat, keys "b" one level in, Next page, keys "c".
std::string LoopMacro() {
  // Partner 0 is a placeholder: the step numbers are known only after insertion, so Repeat and
  // Next page, at positions 1 and 3, are read back and pointed at each other.
  std::string id = AddMacro("Loop", 0,
                            {KeysStep(0, Keys("a")), FunctionStep(0, kRepeat, PartnerText(0)),
                             KeysStep(1, Keys("b")), FunctionStep(0, kNextPage, PartnerText(0)),
                             KeysStep(0, Keys("c"))});
  std::vector<uint16_t> n = StepNumbers(kDbHandle, id);
  Step rep, next;
  // EXPECT and not ASSERT, because an ASSERT can only be used in a function returning void.
  EXPECT_TRUE(ReadStep(kDbHandle, id, n[1], rep) && ReadStep(kDbHandle, id, n[3], next));
  rep.text = PartnerText(next.number);
  next.text = PartnerText(rep.number);
  RewriteStep(kDbHandle, id, rep);
  RewriteStep(kDbHandle, id, next);
  return id;
}

// An unknown name gives an empty list, so callers assert the size before they index into it.
std::vector<Step> StepsOf(const ScratchDir& dir, const std::string& name) {
  std::vector<Step> steps;
  fixture::Inspect(dir, [&] {
    for (const Header& h : ListMacros(kDbHandle)) {
      if (h.name != name) continue;
      EXPECT_TRUE(LoadSteps(kDbHandle, h.id, steps));
    }
  });
  return steps;
}

TEST(MacroScreen, ModifyDeletesALoopWithItsPartnerAndInsertsBeforeTheStepPicked) {
  ScratchDir dir;
  fixture::Make(dir, kOne, [](const fixture::Built&) { LoopMacro(); });
  // The steps box lists the loop with its level; Delete on "Repeat for each
  // page" takes "Next page" too; "<end of macro>" stays.
  auto r = Script(dir, "<F9><End><F2>M<Enter><dump><Down><F2>D<Enter><End><F2>D<Enter><dump><Esc><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 14, "Repeat for each page"));
  EXPECT_TRUE(Contains(r.screens[0], 15, "  b"));
  EXPECT_TRUE(Contains(r.screens[0], 23, "To return to the list of macros, press Esc."));
  std::vector<Step> steps = StepsOf(dir, "Loop");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].words, Keys("a"));
  EXPECT_EQ(steps[1].words, Keys("b"));
  // With the loop gone, its body moves back from level 1 to level 0.
  EXPECT_EQ(steps[1].level, 0);
  EXPECT_EQ(steps[2].words, Keys("c"));
  EXPECT_EQ(steps[3].Function(), kEndOfMacro);

  // Insert before "c": the keys typed go there, the rest moves up.
  Script(dir, "<F9><End><F2>M<Enter><Down><Down><F2>I<Enter>zz<F9>S<Enter>");
  steps = StepsOf(dir, "Loop");
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[2].words, Keys("zz"));
  EXPECT_EQ(steps[3].words, Keys("c"));
}

}  // namespace

namespace {

TEST(MacroScreen, RepeatForEachPageWrapsTheMarkedStepsInALoop) {
  ScratchDir dir;
  fixture::Make(dir, kOne);
  // Two keystroke steps recorded; F9, Macro functions, "Repeat for each
  // page", ◄──┘ on the first step and on the second; then one more step.
  auto r = Script(dir,
                  "<F9><F2>S<Enter>Rep<Enter>ab<Enter>cd<Enter><F9>M<Enter><dump><Enter><dump>"
                  "<Enter><Down><Enter>ef<F9>S<Enter>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(testutil::ShowsAnywhere(r.screens[0], "Keystrokes by user"));
  EXPECT_TRUE(Contains(r.screens[1], 24, "Repeat what?"));
  std::vector<Step> steps = StepsOf(dir, "Rep");
  // Repeat, "ab" with Enter, "cd" with Enter, Next page, "ef" and the end step. The loop's own two
  // steps stand at the outer level, the marked ones at level 1.
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].Function(), kRepeat);
  // Partners are step numbers, not positions in the list, so each is compared with the other
  // step's own number.
  EXPECT_EQ(steps[0].Partner(), steps[3].number);
  EXPECT_EQ(steps[1].words, (std::vector<uint16_t>{'a', 'b', key::Enter}));
  EXPECT_EQ(steps[1].level, 1);
  EXPECT_EQ(steps[2].level, 1);
  EXPECT_EQ(steps[3].Function(), kNextPage);
  EXPECT_EQ(steps[3].Partner(), steps[0].number);
  EXPECT_EQ(steps[4].words, Keys("ef"));
  // Keys recorded after the loop was made go behind it at the outer level, not into its body.
  EXPECT_EQ(steps[4].level, 0);
  EXPECT_EQ(steps[5].Function(), kEndOfMacro);
}

}  // namespace

namespace {

TEST(MacroPlay, TwoMacrosClaimingOneNicknamePlayTheOneItsEntryNames) {
  ScratchDir dir;
  fixture::Make(dir, kOne, [](const fixture::Built&) {
    std::string first = AddMacro("First", 0, {kAdd, KeysStep(0, Keys("one")), kPostAndLeave});
    AddMacro("Second", key::F5, {kAdd, KeysStep(0, Keys("two")), kPostAndLeave});
    // A damaged file: the first macro's header claims F5 as well.
    Header h;
    ASSERT_TRUE(ReadHeader(kDbHandle, first, h));
    h.nickname = key::F5;
    // Writing the header directly bypasses SetNickname, so the nickname entry for F5 still names
    // Second.
    WriteHeader(kDbHandle, h);
  });
  auto r = Script(dir, "<F5><F9><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 1u);
  // The list shows what each header claims, so both rows carry F 5, although playback follows the
  // entry and types "two".
  EXPECT_TRUE(Contains(r.screens[0], 7, "First") && Contains(r.screens[0], 7, "F 5"));
  EXPECT_TRUE(Contains(r.screens[0], 8, "Second") && Contains(r.screens[0], 8, "F 5"));
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"Smith", "two"}));
}

}  // namespace
