// The Import screen through key scripts on the real binary, from files built
// by the shared fixture and sources the tests write; what the run left is
// read back from the file.
#include <gtest/gtest.h>

#include <random>

#include "exchange/import_fixture.h"
#include "rules/validrules.h"

using namespace importtest;

namespace {

fixture::Recipe People(std::vector<fixture::Values> records = {}) {
  return {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate}}, .records = records};
}

std::string SettingOf(const fixture::Built& b, uint8_t key) {
  std::string v;
  hbGet(kDbHandle, kp::LayoutImportSetting(b.layout, key), 255, v);
  return v;
}

// Add, Import from file, the type chosen from the menu (a letter or arrows
// to the item), the source named.
std::string ImportKeys(const std::string& typeLetter, const std::string& source) {
  return "<Alt-A><F2>I<Enter><Enter>" + typeLetter + "<Enter><Down><Enter>" + source + "<Enter>";
}

TEST(ImportScreen, AsciiImportedThroughAddWithTheSettingsStored) {
  ScratchDir dir;
  auto b = Make(dir, People({{{"Name", "Ann"}, {"Amount", "1"}}}));
  dir.Write("people.asc", "\"Stone, Bob\",12.50,3/4/90\r\nCy,-5\r\n\r\nDi Lane,,12/25/1988\r\n");
  auto r = Browse(dir, "<Alt-A><F2>I<Enter><dump><Enter>A<Enter><dump><Down><Enter><dump>people<Enter><dump>"
                       "<F2><dump>S<Enter><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 7u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "Import from File"));
  EXPECT_TRUE(Contains(r.screens[0], 14, "Import type:        Corvella"));
  EXPECT_TRUE(Contains(r.screens[0], 15, "Source file:"));
  EXPECT_TRUE(Contains(r.screens[0], 23, "To change a setting, position the cursor, then press"));
  EXPECT_TRUE(Contains(r.screens[1], 14, "Import type:        ASCII"));
  EXPECT_TRUE(Contains(r.screens[2], 23, "Type the name of the source file, then press"));
  EXPECT_TRUE(Contains(r.screens[3], 15, "Source file:        people.asc"));
  EXPECT_TRUE(Contains(r.screens[4], 24, "Start importing"));
  // The import ran and ended the screen; nothing was typed into the record
  // of Add, so Browse shows all records, the three imported and Ann.
  EXPECT_TRUE(Contains(r.screens[5], 0, "Browse"));
  EXPECT_TRUE(Contains(r.screens[5], 0, "4 Records"));
  EXPECT_TRUE(Contains(r.screens[5], 3, "Ann"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 4u);
    EXPECT_EQ(SettingOf(b, kp::kImportType), std::string(1, '\x01'));
    EXPECT_EQ(SettingOf(b, kp::kImportSource), "people.asc");
    EXPECT_EQ(StoredRows(b, {"Name", "Amount", "Due"}),
              (Rows{{"Ann", "1", "<none>"},
                    {"Stone, Bob", "12.50", "3/4/90"},
                    {"Cy", "-5", "<none>"},
                    {"Di Lane", "<none>", "12/25/1988"}}));
    ExpectIndexesRebuilt(b);
    EXPECT_FALSE(hbIsGroup(kDbHandle, kp::Top(kp::kFoundSet)) &&
                 Members(kp::Top(kp::kFoundSet)).size() > 1);
  });
}

// Each failure to open or accept the source asks again with its message;
// Esc there ends the import quietly and nothing is added.
TEST(ImportScreen, SourcePromptMessages) {
  ScratchDir dir;
  dir.Write("bad.dbf", std::string("\x04", 1) + std::string(40, '\0'));
  dir.Write("t2.db", "not a database at all");
  ::mkdir((dir / "sub").c_str(), 0700);
  ::mkfifo((dir / "pipe.asc").c_str(), 0600);
  const struct {
    std::string type, source, message;
  } cases[] = {
      {"A", "missing", "The source file was not found.  Use another file, or press Esc to cancel."},
      {"A", "nodir/x", "This path was not found.  Change the source filename, or press Esc to cancel."},
      {"A", "pipe", "The source file was not found.  Use another file, or press Esc to cancel."},
      {"A", "sub", "The source file was not found.  Use another file, or press Esc to cancel."},
      {"A", "LPT1:", "The source file was not found.  Use another file, or press Esc to cancel."},
      {"A", "CON:", "The source file was not found.  Use another file, or press Esc to cancel."},
      {"<Right><Right><Right><Right><Right>", "bad",
       "Not a valid dBASEIII/IV file.  Type another filename, or press Esc to cancel."},
      {"D", "bad", "Not a valid dBASE II file.  Type another filename, or press Esc to cancel."},
      {"C", "t.db", "The source is the open file itself.  Use another file, or press Esc to cancel."},
      {"C", "t2", "This is not a Corvella file."},
  };
  for (const auto& c : cases) {
    Make(dir, People({{{"Name", "Ann"}}}));
    auto r = Browse(dir, ImportKeys(c.type, c.source) + "<F2>S<Enter><dump><Esc><dump><Esc>");
    ASSERT_EQ(r.screens.size(), 2u) << c.source;
    EXPECT_TRUE(Contains(r.screens[0], 23, c.message)) << c.source;
    EXPECT_TRUE(Contains(r.screens[0], 0, "Import from File"));
    // Esc at the prompt ends the import quietly: back in Add, nothing added.
    EXPECT_TRUE(Contains(r.screens[1], 0, "Add")) << c.source;
    EXPECT_TRUE(Contains(r.screens[1], 0, "2 Records")) << c.source;
    Inspect(dir, [&] { EXPECT_EQ(StoredCount(), 1u) << c.source; });
  }
}

// Records that break a rule are kept and counted; the closing message says
// how many and where to find them, and the result leaves Add as it failed.
TEST(ImportScreen, InvalidRecordsCountedAndKept) {
  ScratchDir dir;
  auto b = Make(dir, People(), [](const fixture::Built& built) {
    WriteRuleFlags(kDbHandle, built.field.at("Amount"), kRuleRange);
    PutBound(kDbHandle, built.field.at("Amount"), kNumber, true, "0");
  });
  dir.Write("one.asc", "a,1\r\nb,-1\r\nc,2\r\n");
  dir.Write("two.asc", "d,-2\r\ne,-3\r\nf,3\r\n");
  auto r = Browse(dir, ImportKeys("A", "one") + "<F2>S<Enter><dump>" + "<Esc>" + ImportKeys("A", "two") +
                           "<F2>S<Enter><dump><Esc>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_TRUE(Contains(r.screens[0], 23, "One record was invalid.  Select Invalid Records from the Find screen."));
  EXPECT_TRUE(Contains(r.screens[1], 23, "2 records were invalid.  Select Invalid Records from the Find screen."));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 6u);
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 6u);
    EXPECT_EQ(Members(kp::InvalidIndex()), (std::vector<std::string>{ids[1], ids[3], ids[4]}));
    ExpectIndexesRebuilt(b);
  });
}

// Esc between records stops the import; every record read before it stays,
// sound and indexed, and no message follows.
TEST(ImportScreen, EscDuringTheImportKeepsTheRecordsRead) {
  ScratchDir dir;
  auto b = Make(dir, People({{{"Name", "Ann"}}}));
  std::string csv;
  for (int i = 0; i < 50; ++i) csv += "n" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
  dir.Write("many.asc", csv);
  auto r = Browse(dir, ImportKeys("A", "many") + "<F2>S<Enter><+a><+b><+c><+Esc><dump><Esc><dump>");
  ASSERT_EQ(r.screens.size(), 2u);
  EXPECT_FALSE(Contains(r.screens[0], 23, "invalid"));
  EXPECT_TRUE(Contains(r.screens[1], 0, "4 Records"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredCount(), 4u);
    EXPECT_EQ(StoredRows(b, {"Name", "Amount"}),
              (Rows{{"Ann", "<none>"}, {"n0", "0"}, {"n1", "1"}, {"n2", "2"}}));
    ExpectIndexesRebuilt(b);
  });
}

// Random sources of every text format into a file that holds records: the
// indexes afterwards equal a rebuild from scratch, and the file is sound.
TEST(ImportRandom, IndexesEqualARebuild) {
  std::mt19937 rng(29);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* words[] = {"alpha", "Beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  for (int round = 0; round < 4; ++round) {
    fixture::StorageScope storage;
    fixture::TempDbPath path("rand");
    auto b = fixture::Build(path, {.fields = {{"Name", kText}, {"Amount", kNumber}, {"Due", kDate},
                                              {"At", kTime}, {"Note", kText}},
                                   .records = {{{"Name", "kept one"}, {"Amount", "5"}}},
                                   .leaveOpen = true});
    std::string csv, tabs;
    for (int i = 0, n = 20 + pick(40); i < n; ++i) {
      std::string name = std::string(words[pick(8)]) + " " + words[pick(8)];
      std::string amount = pick(5) ? std::to_string(pick(2000) - 1000) + "." + std::to_string(pick(100)) : "";
      std::string due = pick(4) ? std::to_string(1 + pick(12)) + "/" + std::to_string(1 + pick(28)) + "/" +
                                      std::to_string(1950 + pick(60))
                                : "";
      std::string at = pick(3) ? std::to_string(pick(24)) + ":" + std::to_string(10 + pick(50)) : "";
      std::string note;
      for (int k = 0, m = pick(70); k < m; ++k) note += std::string(words[pick(8)]) + " ";
      csv += "\"" + name + "\"," + amount + "," + due + "," + at + ",\"" + note + "\"\r\n";
      tabs += name + "\t" + amount + "\t" + due + "\t" + at + "\t" + note + "\n";
    }
    ASSERT_TRUE(ReadInto(ExchangeFormat::kAscii, csv, b.layout));
    ASSERT_TRUE(ReadInto(ExchangeFormat::kTabwright, tabs, b.layout));
    EXPECT_EQ(StoredCount(), Members(kp::Top(kp::kRecords)).size());
    ExpectIndexesRebuilt(b, "round " + std::to_string(round));
    hbClose(kDbHandle);
    std::vector<std::string> problems = CheckDatabaseFile(path);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// Another file of this system: its found set in key order, through its
// current layout's fields pair by pair, values copied as they stand (lines
// as lines, no conversion); "Xlate" of the destination goes.
TEST(ImportScreen, FromAnotherFileOfThisSystem) {
  ScratchDir dir;
  fixture::BuildClosed(dir / "src.db",
                       {.fields = {{"Title", kText}, {"Qty", kText}, {"Extra", kText}, {"More", kText}},
                        .records = {{{"Title", "one"}, {"Qty", "1x"}},
                                    {{"Title", "two"}, {"Qty", "2"}},
                                    {{"Qty", "three"}, {"Extra", "e"}, {"More", "m"}}}},
                       [](const fixture::Built& src) {
                         std::string lines = kp::Record(src.records[2]) + src.field.at("Title");
                         hbPutEmpty(kDbHandle, Afresh(lines));
                         hbPut(kDbHandle, lines + kp::LineKey(1), "line one\x11");
                         hbPut(kDbHandle, lines + kp::LineKey(2), "line two");
                         hbPutEmpty(kDbHandle, Afresh(kp::Top(kp::kFoundSet)));
                         hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + src.records[0]);
                         hbPutEmpty(kDbHandle, kp::Top(kp::kFoundSet) + src.records[2]);
                       });
  auto b = Make(dir, People(), [](const fixture::Built&) { hbPut(kDbHandle, kp::Xlate(), "x"); });
  std::string before = dir.Read("src.db");
  auto r = Browse(dir, ImportKeys("C", "src") + "<F2>S<Enter><dump>");
  ASSERT_EQ(r.screens.size(), 1u);
  EXPECT_TRUE(Contains(r.screens[0], 0, "2 Records"));
  Inspect(dir, [&] {
    EXPECT_EQ(StoredRows(b, {"Name", "Amount", "Due"}),
              (Rows{{"one", "1x", "<none>"}, {"line one\x11line two", "three", "e"}}));
    std::vector<std::string> ids = Members(kp::Top(kp::kRecords));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(LinesOf(ids[1], b.field["Name"]), (std::vector<std::string>{"line one\x11", "line two"}));
    EXPECT_FALSE(hbExists(kDbHandle, kp::Xlate()));
    ExpectIndexesRebuilt(b);
  });
  // The source is only read.
  EXPECT_TRUE(dir.Read("src.db") == before);
  EXPECT_FALSE(dir.Exists("src.db-journal"));
}

// The disk fills during a long import: the dialogue is answered Esc and the
// import is abandoned. What was committed before stays, whole records in
// the order of the source, and the file is sound.
TEST(ImportScreen, AFullDiskStopsTheImportWithTheFileSound) {
  ScratchDir dir;
  auto b = Make(dir, People({{{"Name", "Ann"}}}));
  std::string csv;
  for (int i = 0; i < 5000; ++i) csv += "name" + std::to_string(i) + " word," + std::to_string(i) + "\r\n";
  dir.Write("many.asc", csv);
  auto r = RunKeys(dir, ImportKeys("A", "many") + "<F2>S<Enter><dump><Esc><dump><Esc><dump><Esc><dump><Esc><Esc>",
                   "t.db", "CORVELLA_FAULT='ENOSPC grow after=400'");
  bool full = false;
  for (const auto& screen : r.screens)
    for (const auto& line : screen) full = full || line.find("The disk is full") != std::string::npos;
  EXPECT_TRUE(full) << r.out;
  // The open rolls the file back to its last commit from the journal.
  fixture::Inspect(dir, [&] {
    Rows rows = StoredRows(b, {"Name", "Amount"});
    EXPECT_EQ(StoredCount(), rows.size());
    ASSERT_GE(rows.size(), 1u);
    EXPECT_LT(rows.size(), 5001u);
    for (size_t i = 1; i < rows.size(); ++i)
      EXPECT_EQ(rows[i], (std::vector<std::string>{"name" + std::to_string(i - 1) + " word", std::to_string(i - 1)}));
    ExpectIndexesRebuilt(b);
  });
  std::vector<std::string> problems = CheckDatabaseFile(dir / "t.db");
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
