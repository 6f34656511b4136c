// Macros on the real binary around the layout choices and the lists: the
// layout a recording started from is put back when it plays (the layout
// editor's current layout and the Output screen's output layout), a restore
// step whose layout went away pauses playback with its message and changes
// nothing, and the copy key and the print destination in a list are
// recorded and played like the rest.
#include <gtest/gtest.h>

#include <tuple>

#include "fixture/dbfixture.h"
#include "macros/macro_test_files.h"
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
using macrotest::Script;

using namespace fixture::types;
using namespace macro;

const fixture::Recipe kPeople = {.fields = {{"Name", kText}, {"Amount", kNumber}},
                                 .records = {{{"Name", "Smith"}, {"Amount", "12"}},
                                             {{"Name", "Jones"}, {"Amount", "14"}}}};

// Records, indexes, the found set, the layouts and the two layout choices,
// after the whole check.
Entries UserData(const ScratchDir& dir) {
  std::vector<std::string> problems = CheckDatabaseFile(dir / "t.db");
  EXPECT_TRUE(problems.empty()) << problems.front();
  Entries e;
  fixture::Inspect(dir, [&] {
    for (uint8_t g : {kp::kRecords, kp::kFoundSet, kp::kIndexes, kp::kLayouts}) Collect(kp::Top(g), e);
    for (uint8_t s : {kp::kCurrentLayout, kp::kOutputLayout, kp::kRecordCount}) {
      std::string v;
      hbGet(kDbHandle, kp::Setting(s), 255, v);
      e.emplace_back("setting", s, v);
    }
  });
  return e;
}

std::string Setting(const ScratchDir& dir, uint8_t which) {
  std::string v;
  fixture::Inspect(dir, [&] { hbGet(kDbHandle, kp::Setting(which), 255, v); });
  return v;
}

// Three layouts: the built one, then "Second" and "Third" (IDs ascending).
struct Layouts {
  std::string first, second, third;
};
Layouts AddLayouts() {
  Layouts l;
  l.first = CurrentLayoutId(kDbHandle);
  LayoutRef second = MakeEmptyLayout(kDbHandle);
  PutItem(second, TextItem(1, 1, "Second"));
  LayoutRef third = MakeEmptyLayout(kDbHandle);
  PutItem(third, TextItem(1, 1, "Third"));
  l.second = second.id;
  l.third = third.id;
  return l;
}

// Records keys as the macro "M" with the nickname F5.
std::string Recorded(const std::string& keys) {
  return "<F9><F2>S<Enter>M<Enter>" + keys + "<F9>S<Enter><F9><End><F2>N<Enter><F5><Esc>";
}

// A macro recorded on the first layout that pages to the second, played
// after the third became current, still ends on the second: the editor and
// the Output screen start on the layout the recording started on.
TEST(MacroLayout, PlaybackPutsBackTheLayoutTheRecordingStartedOn) {
  struct Case {
    const char* where;
    const char* keys;
    uint8_t choice;  // the setting the keys choose
    uint8_t other;   // the setting they leave alone
  } cases[] = {
      {"layout editor", "<Alt-L><PgDn><Esc>", kp::kCurrentLayout, kp::kOutputLayout},
      {"Output screen", "<Alt-O><PgDn><Esc>", kp::kOutputLayout, kp::kCurrentLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir;
    Layouts l;
    fixture::Make(dir, kPeople, [&](const fixture::Built&) { l = AddLayouts(); });
    Script(dir, Recorded(c.keys));
    EXPECT_EQ(Setting(dir, c.choice), l.second);
    bool restore = false;
    fixture::Inspect(dir, [&] {
      for (const Header& h : ListMacros(kDbHandle)) {
        if (h.name != "M") continue;
        std::vector<Step> steps;
        ASSERT_TRUE(LoadSteps(kDbHandle, h.id, steps));
        ASSERT_GE(steps.size(), 3u);
        EXPECT_EQ(steps[0].kind, Step::kMenu);
        EXPECT_EQ(steps[1].kind, Step::kRestore);
        EXPECT_EQ(steps[1].restoreKind, kRestoreLayout);
        std::string saved;
        hbGet(kDbHandle, kp::RestorePart(h.id, steps[1].number, kp::kRestoreObject), 255, saved);
        EXPECT_EQ(saved, l.first);
        restore = true;
      }
    });
    EXPECT_TRUE(restore);

    // The third layout becomes current and the output layout; then F5.
    auto r = Script(dir, "<Alt-L><Ctrl-PgDn><Esc><Alt-O><Esc><F9><End><dump><Esc><F5><dump>");
    ASSERT_EQ(r.screens.size(), 2u);
    EXPECT_TRUE(testutil::ShowsAnywhere(r.screens[0], "(Restore Layout)"));
    EXPECT_EQ(Setting(dir, c.choice), l.second);
    EXPECT_EQ(Setting(dir, c.other), l.third);
    EXPECT_FALSE(Contains(r.screens[1], 0, "Macro paused"));
    EXPECT_FALSE(Contains(r.screens[1], 0, "Playing back macro"));
    EXPECT_TRUE(Contains(r.screens[1], 2, c.choice == kp::kCurrentLayout ? "Second" : "Third"))
        << "the record screens show the current layout";
  }
}

// A report printed through the Output screen: recorded on the second
// layout (paged to from the first), with the destination typed on the Print
// screen, and played on a fresh copy whose current layout is the third, it
// prints the second layout to the same file.
TEST(MacroLayout, APrintedReportReplayedFromAnotherLayoutPrintsTheRecordedOne) {
  const std::string keys = "<Alt-O><PgDn><F2>P<Enter><Enter><Ctrl-Del>out<Enter><F2>P<Enter>";
  ScratchDir recorded, played;
  Layouts l;
  for (const ScratchDir* d : {&recorded, &played})
    fixture::Make(*d, kPeople, [&](const fixture::Built&) { l = AddLayouts(); });
  Script(recorded, Recorded(keys));
  const std::string report = recorded.Read("out.prn");
  EXPECT_NE(report.find("Second"), std::string::npos) << report;
  EXPECT_EQ(report.find("Third"), std::string::npos) << report;

  CopyMacros(recorded, played);
  fixture::Inspect(played, [&] { SetCurrentLayoutId(kDbHandle, l.third); });
  auto r = Script(played, "<F5><dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_FALSE(Contains(r.screens[0], 0, "Macro paused"));
  EXPECT_EQ(played.Read("out.prn"), report);
  EXPECT_EQ(Setting(played, kp::kOutputLayout), l.second);
  EXPECT_EQ(Setting(played, kp::kCurrentLayout), l.third);
}

// A restore step naming a deleted layout: the message, the macro screen in
// its error mode, "Stop playback" ends it; nothing of the file changes but
// what the Output screen itself stores on entry. A saved object that is no
// layout ID is damage: the macro stops at once.
TEST(MacroLayout, ARestoreStepWhoseLayoutIsGoneOrDamagedStopsAndChangesNothing) {
  struct Case {
    const char* why;
    int menuItem;  // of the Browse menu: 6 Output, 7 Layout
    bool damaged;
  } cases[] = {
      {"deleted, at the layout editor", 7, false},
      {"deleted, at the Output screen", 6, false},
      {"no layout ID, at the layout editor", 7, true},
      {"no layout ID, at the Output screen", 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir, clean;
    auto build = [&](bool withMacro) {
      return [&, withMacro](const fixture::Built&) {
        Layouts l = AddLayouts();
        if (!withMacro) return;
        EnsureMacroGroup(kDbHandle);
        std::string id = CreateMacro(kDbHandle, "Gone");
        Step restore;
        restore.kind = Step::kRestore;
        restore.restoreKind = kRestoreLayout;
        InsertStep(kDbHandle, id, 0, MenuStep(0, 5, c.menuItem));
        // The step keeps the third layout, which then goes away.
        SetCurrentLayoutId(kDbHandle, l.third);
        uint16_t n = InsertStep(kDbHandle, id, 0, restore, kp::Setting(kp::kCurrentLayout));
        SetCurrentLayoutId(kDbHandle, l.first);
        InsertStep(kDbHandle, id, 0, KeysStep(0, {'!'}));
        SetNickname(kDbHandle, id, key::F5);
        if (c.damaged) {
          hbPut(kDbHandle, kp::RestorePart(id, n, kp::kRestoreObject), "junk");
        } else {
          hbDelete(kDbHandle, kp::Layout(l.third));
        }
      };
    };
    fixture::Make(dir, kPeople, build(true));
    fixture::Make(clean, kPeople, build(false));
    if (!c.damaged) {
      fixture::Inspect(clean, [] {
        std::string last;
        ASSERT_TRUE(LastLayout(kDbHandle, last));
        hbDelete(kDbHandle, kp::Layout(last));
      });
    }
    const std::string stop = c.damaged ? "<Esc><Esc>" : "<Esc><F9><Enter><dump><Esc><Esc>";
    auto r = Script(dir, "<F5><dump>" + stop);
    // The same screen entered and left by hand.
    Script(clean, c.menuItem == 6 ? "<Alt-O><Esc>" : "<Alt-L><Esc>");
    ASSERT_EQ(r.screens.size(), c.damaged ? 1u : 2u);
    if (c.damaged) {
      EXPECT_TRUE(Contains(r.screens[0], 23, "damaged"));
      EXPECT_FALSE(Contains(r.screens[0], 0, "Macro paused"));
    } else {
      EXPECT_TRUE(Contains(r.screens[0], 23, "The recorded layout no longer exists.  To resume, first press Esc."));
      EXPECT_TRUE(Contains(r.screens[0], 2, "Macros")) << "the macro screen in its error mode";
      EXPECT_TRUE(Contains(r.screens[0], 24, "Stop playback"));
      EXPECT_TRUE(Contains(r.screens[1], 23, "Macro stopped."));
    }
    Entries got = UserData(dir);
    EXPECT_EQ(got, UserData(clean));
  }
}

// In the Define screen's field list, Ctrl-C (the predefined macro delivering
// the copy key) copies the item's text, which Ctrl-P types into a new
// record, and Ctrl-PrtSc prints the list to the destination typed. Recorded,
// played on a fresh copy and typed directly, the three files agree.
TEST(MacroLayout, CopyKeyAndPrintDestinationInAListAreRecordedAndPlayed) {
  const std::string keys =
      "<Alt-D><Down><Ctrl-C><Ctrl-PrtSc><Ctrl-Del>fields.txt<Enter><Esc><Alt-A><Ctrl-P><F10><Esc>";
  ScratchDir recorded, played, typed;
  for (const ScratchDir* d : {&recorded, &played, &typed}) fixture::Make(*d, kPeople);
  Script(recorded, Recorded(keys));
  CopyMacros(recorded, played);
  Script(played, "<F5>");
  Script(typed, keys);

  Entries want = UserData(typed);
  bool pasted = false;
  for (const auto& [path, kind, value] : want)
    if (kind == kKindValue && value.rfind("Amount", 0) == 0) pasted = true;
  EXPECT_TRUE(pasted) << "the new record holds the copied list item";
  EXPECT_EQ(UserData(recorded), want);
  EXPECT_EQ(UserData(played), want);

  const std::string list = typed.Read("fields.txt");
  EXPECT_NE(list.find("Name"), std::string::npos);
  EXPECT_NE(list.find("Amount"), std::string::npos);
  EXPECT_EQ(recorded.Read("fields.txt"), list);
  EXPECT_EQ(played.Read("fields.txt"), list);

  // The recording holds the call of Ctrl-C's macro, not the copy key, and
  // the destination as typed keys.
  fixture::Inspect(recorded, [] {
    for (const Header& h : ListMacros(kDbHandle)) {
      if (h.name != "M") continue;
      std::vector<Step> steps;
      ASSERT_TRUE(LoadSteps(kDbHandle, h.id, steps));
      bool call = false, destination = false;
      for (const Step& s : steps) {
        if (s.kind == Step::kFunction && s.Function() == kPlayback) call = true;
        if (s.kind == Step::kKeys) {
          for (uint16_t k : s.words) EXPECT_NE(k, key::Copy);
        }
        if (s.kind == Step::kKeys && s.words.size() >= 11 && s.words.back() == key::Enter) {
          std::string typed;
          for (size_t i = s.words.size() - 11; i + 1 < s.words.size(); ++i) typed += static_cast<char>(s.words[i]);
          if (typed == "fields.txt") destination = true;
        }
      }
      EXPECT_TRUE(call);
      EXPECT_TRUE(destination);
    }
  });
}

}  // namespace
