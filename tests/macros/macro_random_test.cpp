// Random key scripts recorded as macros and played back on a copy of the
// starting file give the same records, indexes and found set as the keys
// typed directly; every file passes the whole check.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>

#include "fixture/dbfixture.h"
#include "macros/macro_test_files.h"
#include "shell/run_binary.h"
#include "storage/keypath.h"
#include "storage/reccheck.h"

using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using macrotest::Collect;
using macrotest::CopyMacros;
using macrotest::Entries;

using namespace fixture::types;

// Checks macro recording against plain typing: a random key script is run three ways on equal
// starting files, as typed keys, while being recorded, and as the recorded macro played back. The
// records, found set, indexes and record count of each file are then flattened into one Entries
// list in a fixed group order, so whole files compare with a single ==. The macro group is left
// out of that list, because it differs by design between the files. Reading goes through
// fixture::Inspect, so a file is read only after the run on it has ended.
Entries UserData(const ScratchDir& dir) {
  std::vector<std::string> problems = CheckDatabaseFile(dir / "t.db");
  EXPECT_TRUE(problems.empty()) << problems.front();
  Entries e;
  fixture::Inspect(dir, [&] {
    for (uint8_t g : {kp::kRecords, kp::kFoundSet, kp::kIndexes}) Collect(kp::Top(g), e);
    std::string count;
    hbGet(kDbHandle, kp::Setting(kp::kRecordCount), 255, count);
    e.emplace_back("count", 0, count);
  });
  return e;
}

// One action of the user, which leaves the record screens in Browse.
std::string Action(std::mt19937& rng) {
  // Yields 0 to n-1; n must not be 0, since it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  auto word = [&](const char* from) {
    std::string w;
    // One to six letters, so a word is never empty. The length is drawn once, before the letters.
    for (int i = pick(6) + 1; i > 0; --i) w += from[pick(static_cast<int>(std::strlen(from)))];
    return w;
  };
  const char* kNames[] = {"smi", "jo", "bla", "z"};
  switch (pick(6)) {
    case 0: return "<Alt-A>" + word("abcsmijo ") + "<Tab>" + word("0123456789") + "<F10><Esc>";
    case 1: return "<Alt-F><F2>F<Enter><Alt-M>" + word("xyz!") + "<Tab>" + word("56") + "<Esc>";
    // The first three begin names of the starting records (Smith, Jones, Blacksmith); "z" begins
    // none of them.
    case 2: return std::string("<Alt-F>") + kNames[pick(4)] + "<F10>";
    case 3: return pick(2) ? "<PgDn>" : "<PgUp>";
    case 4: return "<Alt-A>" + word("qrs") + "<Enter>" + word("9") + "<PgDn><Esc>";
    default: return "<Alt-F><F2>F<Enter><PgDn><Alt-M><Del><BkSpc>" + word("kl") + "<F10><Esc>";
  }
}

TEST(MacroRandom, RecordedAndPlayedScriptsEqualTheKeysTyped) {
  const fixture::Recipe people = {
      .fields = {{"Name", kText}, {"Amount", kNumber}},
      .records = {{{"Name", "Smith"}, {"Amount", "12"}},
                  {{"Name", "Jones"}, {"Amount", "14"}},
                  {{"Name", "Blacksmith"}, {"Amount", "15"}}}};
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(seed);
    std::string keys;
    for (int i = 0; i < 8; ++i) keys += Action(rng);
    // The trace carries the script itself, so a failing case can be typed again from its message.
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + keys);
    ScratchDir recorded, played, typed, fresh;
    fixture::Make(fresh, people);
    fixture::Make(recorded, people);
    fixture::Make(played, people);
    fixture::Make(typed, people);
    auto run = [](const ScratchDir& dir, const std::string& script) {
      auto r = RunKeys(dir, script, "t.db");
      EXPECT_EQ(r.status, 0) << r.out;
    };
    // The keys between the two F9 parts are the same string that the typed file gets. The tail
    // presses F5 on the macro just recorded, and F5 is the one key that plays it below.
    run(recorded, "<F9><F2>S<Enter>R<Enter>" + keys + "<F9>S<Enter><F9><End><F2>N<Enter><F5><Esc>");
    // Has to stand between the two runs: the macro exists only once the recording has ended, and
    // the played file needs it before F5 is pressed.
    CopyMacros(recorded, played);
    run(played, "<F5>");
    run(typed, keys);
    Entries want = UserData(typed);
    // Without this, a script that changed nothing would let the two comparisons below pass without
    // proving playback.
    EXPECT_NE(want, UserData(fresh)) << "the keys change the file";
    EXPECT_EQ(UserData(recorded), want);
    EXPECT_EQ(UserData(played), want);
  }
}

}  // namespace
