// The Export screen on the real binary through key scripts, from files the
// fixture builds: the settings stored on the output layout, the found set in
// its sort order written to ASCII, the replace question, and the failures
// that bring the settings back with a note.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exchange/exportjob.h"
#include "fixture/dbfixture.h"
#include "fixture/types.h"
#include "dictionary/sortorder.h"
#include "shell/run_binary.h"
#include "storage/reccheck.h"

using namespace fixture::types;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

using Screen = std::vector<std::string>;

bool AnyRow(const Screen& screen, const std::string& text) {
  for (int r = 0; r < static_cast<int>(screen.size()); ++r)
    if (Contains(screen, r, text)) return true;
  return false;
}

// Sets the format byte of every field item of the field.
void SetFormat(const fixture::Built& b, const std::string& field, uint8_t format) {
  LayoutRef lay{kDbHandle, b.layout};
  std::vector<LayoutItem> items;
  ForEachItem(lay, [&](const LayoutItem& it) {
    if (it.IsField() && it.FieldId() == b.field.at(field)) items.push_back(it);
    return true;
  });
  for (LayoutItem it : items) {
    it.format = format;
    PutItem(lay, it);
  }
}

// Name (text), Amount (number, 2 decimals) and When (date); four records.
fixture::Built MakePeople(const ScratchDir& dir, bool sortByName = false) {
  return fixture::Make(dir,
                       {.fields = {{"Name", kText}, {"Amount", kNumber}, {"When", kDate}},
                        .records = {{{"Name", "Cy \"the\" Kid"}, {"Amount", "3.14159"}, {"When", "3/4/1990"}},
                                    {{"Name", "Ann"}, {"Amount", "12"}},
                                    {{"Name", "Bob"}, {"When", "12/25/2005"}},
                                    {{"Name", "Al"}, {"Amount", "-7.5"}}}},
                       [&](const fixture::Built& b) {
                         SetFormat(b, "Amount", 208 + 2);
                         if (sortByName)
                           AppendSortLevel(kDbHandle, {.type = kText, .fieldId = b.field.at("Name")});
                       });
}

// Settings keys: the type menu (the format's code in steps to the right),
// then the name.
std::string Settings(ExchangeFormat f, const std::string& name) {
  std::string keys = "<Enter>";
  for (int i = 0; i < static_cast<int>(f); ++i) keys += "<Right>";
  return keys + "<Enter><Down><Enter><Ctrl-Del>" + name + "<Enter>";
}

std::vector<std::string> ScratchAndCount(const ScratchDir& dir) {
  std::vector<std::string> out;
  fixture::Inspect(dir, [&] {
    out.push_back(hbExists(kDbHandle, kp::Top(kp::kScratch)) ? "scratch" : "no scratch");
  });
  return out;
}

TEST(ExportScreen, WritesTheSortedRecordsAsAsciiAndKeepsTheSettings) {
  ScratchDir dir;
  fixture::Built b = MakePeople(dir, true);
  auto r = RunKeys(dir,
                   "<Alt-S><Alt-S><Alt-O><Alt-E><dump><Enter><dump>A<Enter><dump>"
                   "<Down><Enter><dump>out<Enter><dump><Alt-E><dump>",
                   "t.db", "CORVELLA_CLOCK='1990-03-04 13:30:00'");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 6u) << r.out;
  const Screen& s0 = r.screens[0];
  EXPECT_TRUE(Contains(s0, 0, "Export")) << r.out;
  EXPECT_TRUE(Contains(s0, 14, "Export type:        Corvella")) << r.out;
  EXPECT_TRUE(Contains(s0, 15, "Destination file:")) << r.out;
  EXPECT_TRUE(Contains(s0, 23, "To change a setting, position the cursor, then press ◄──┘."));
  EXPECT_TRUE(Contains(s0, 24, "Export")) << r.out;
  EXPECT_TRUE(Contains(s0, 24, "Resume exporting"));
  EXPECT_TRUE(AnyRow(r.screens[1], "dBASE III/IV")) << r.out;
  EXPECT_TRUE(Contains(r.screens[2], 14, "Export type:        ASCII")) << r.out;
  EXPECT_TRUE(Contains(r.screens[3], 23, "Type a filename, then press ◄──┘.  To cancel, press Esc."))
      << r.out;
  EXPECT_TRUE(Contains(r.screens[4], 15, "Destination file:   out.asc")) << r.out;
  // A finished export leaves the Output screen too.
  EXPECT_TRUE(Contains(r.screens[5], 0, "Browse")) << r.out;
  EXPECT_EQ(dir.Read("out.asc"),
            "\"Al\",-7.50,\"\"\r\n"
            "\"Ann\",12.00,\"\"\r\n"
            "\"Bob\",,\"12/25/2005\"\r\n"
            "\"Cy 'the' Kid\",3.14,\"3/4/1990\"\r\n");
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
  fixture::Inspect(dir, [&] {
    ExportSettings s = ReadExportSettings(kDbHandle, b.layout, false);
    EXPECT_EQ(s.format, ExchangeFormat::kAscii);
    EXPECT_EQ(s.destination, "out.asc");
    EXPECT_FALSE(hbExists(kDbHandle, kp::Top(kp::kScratch)));
  });
}

TEST(ExportScreen, ExportsTheFoundSetAndResumesFromTheCurrentRecord) {
  ScratchDir dir;
  MakePeople(dir);
  // Find Ann or Bob... one record: Bob; then all records, the last shown
  // (Al), resumed from there.
  auto r = RunKeys(dir, "<Alt-F>Bob<F10><Alt-O><Alt-E>" + Settings(ExchangeFormat::kAscii, "found") +
                            "<Alt-E><dump>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("found.asc"), "\"Bob\",,\"12/25/2005\"\r\n");
  // A fresh file: the found set stays with the file it was found in.
  MakePeople(dir);
  auto resume = RunKeys(dir, "<Ctrl-PgDn><PgUp><Alt-O><Alt-E>" + Settings(ExchangeFormat::kTabwright, "rest") + "<Alt-R>",
                        "t.db");
  ASSERT_EQ(resume.status, 0) << resume.out;
  EXPECT_EQ(dir.Read("rest.txt"), "Bob\t\t12/25/2005\rAl\t-7.50\t\r");
}

TEST(ExportScreen, EscAtTheReplaceQuestionLeavesTheFileAsItWas) {
  ScratchDir dir;
  MakePeople(dir);
  const std::string old = std::string("old\0bytes\r\n\x1a", 13);
  dir.Write("out.asc", old);
  auto r = RunKeys(dir, "<Alt-O><Alt-E>" + Settings(ExchangeFormat::kAscii, "out") + "<Alt-E><dump><Esc><dump><Esc><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 2u) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[0],
                     "The file already exists. To replace it, press ◄──┘. To cancel, press Esc."))
      << r.out;
  EXPECT_TRUE(Contains(r.screens[1], 14, "Export type:        ASCII")) << r.out;
  EXPECT_EQ(dir.Read("out.asc"), old);
  // Enter replaces it.
  auto again = RunKeys(dir, "<Alt-O><Alt-E><Alt-E><Enter>", "t.db");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(dir.Read("out.asc").substr(0, 20), "\"Cy 'the' Kid\",3.14,");
}

// Destinations that cannot be written: the note that comes back, nothing
// written, the database whole and without its scratch group.
TEST(ExportScreen, RefusedDestinationsBringTheSettingsBackWithANote) {
  ScratchDir dir;
  MakePeople(dir);
  ASSERT_EQ(mkdir((dir / "adir.asc").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.asc").c_str(), 0644), 0);
  struct Case {
    std::string name;
    std::string note;
    std::string env;
  };
  const std::string unsuccessful = "Exporting to this Destination was unsuccessful.  Press Esc to cancel.";
  const std::string notFound = "This path could not be found.  First change the Destination, then try again.";
  const Case cases[] = {
      {"nodir/out", notFound, ""},
      {"adir", unsuccessful, ""},
      {"pipe", unsuccessful, ""},
      {"t.db", unsuccessful, ""},
      {"full", unsuccessful, "CORVELLA_FAULT='ENOSPC grow full.asc'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RunKeys(dir, "<Alt-O><Alt-E>" + Settings(ExchangeFormat::kAscii, c.name) + "<Alt-E><dump><Esc><Esc>",
                     "t.db", c.env);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.screens.size(), 1u) << r.out;
    EXPECT_TRUE(Contains(r.screens[0], 23, c.note)) << testutil::ScreenText(r.screens[0]);
    EXPECT_TRUE(Contains(r.screens[0], 14, "Export type:        ASCII"));
    EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
  }
  EXPECT_FALSE(dir.Exists("nodir"));
  EXPECT_EQ(dir.Read("full.asc"), "");
  EXPECT_EQ(ScratchAndCount(dir), std::vector<std::string>{"no scratch"});
}

TEST(ExportScreen, ReadOnlyDestinationIsRefused) {
  testutil::OtherUser user = testutil::AsOtherUser();
  if (!user.skip.empty()) GTEST_SKIP() << user.skip;
  ScratchDir dir;
  MakePeople(dir);
  dir.Write("ro.asc", "keep");
  ASSERT_EQ(chmod((dir / "ro.asc").c_str(), 0444), 0);
  if (!user.prefix.empty()) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "t.db").c_str(), 0666), 0);
  }
  auto r = RunKeys(dir, "<Alt-O><Alt-E>" + Settings(ExchangeFormat::kAscii, "ro") + "<Alt-E><Enter><dump><Esc><Esc>",
                   "t.db", user.prefix);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_GE(r.screens.size(), 1u) << r.out;
  EXPECT_TRUE(Contains(r.screens.back(), 23,
                       "Exporting to this Destination was unsuccessful.  Press Esc to cancel."))
      << r.out;
  EXPECT_EQ(dir.Read("ro.asc"), "keep");
}

// Esc while a long export runs stops it between writes: whole records only
// up to there, no trailer, the file closed; the screen stays. A full disk
// stops it too, with its note.
TEST(ExportScreen, EscAndAFullDiskStopALongExport) {
  ScratchDir dir;
  fixture::Recipe recipe{.fields = {{"Name", kText}}};
  for (int i = 0; i < 3000; ++i) recipe.records.push_back({{"Name", "Record " + std::to_string(i)}});
  fixture::Make(dir, recipe);
  auto r = RunKeys(dir, "<Alt-O><Alt-E>" + Settings(ExchangeFormat::kDbase3, "long") + "<Alt-E><+Esc><dump><Esc><Esc>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.screens.size(), 1u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "Export")) << r.out;
  std::string dbf = dir.Read("long.dbf");
  ASSERT_GE(dbf.size(), 32u + 32 + 2);
  EXPECT_LT(dbf.size(), 32u + 32 + 2 + 3000u * 51);
  EXPECT_EQ((dbf.size() - (32 + 32 + 2)) % 51, 0u) << dbf.size();
  EXPECT_NE(dbf.back(), '\x1a');
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());

  // A disk that fills part way: what was written stays, the note tells,
  // the database is whole.
  auto full = RunKeys(dir, "<Alt-O><Alt-E>" + Settings(ExchangeFormat::kDbase3, "part") +
                               "<Alt-E><dump><Esc><Esc>",
                      "t.db", "CORVELLA_FAULT='ENOSPC grow after=3 part.dbf'");
  ASSERT_EQ(full.status, 0) << full.out;
  ASSERT_EQ(full.screens.size(), 1u) << full.out;
  EXPECT_TRUE(Contains(full.screens[0], 23,
                       "Exporting to this Destination was unsuccessful.  Press Esc to cancel."))
      << full.out;
  // Three writes of at most 255 bytes went through, the same bytes as the
  // stopped run wrote.
  std::string part = dir.Read("part.dbf");
  EXPECT_GT(part.size(), 2u * 200);
  EXPECT_LE(part.size(), 3u * 255);
  size_t common = std::min(part.size(), dbf.size());
  EXPECT_EQ(part.substr(0, common), dbf.substr(0, common));
  EXPECT_TRUE(CheckDatabaseFile(dir / "t.db").empty());
  EXPECT_EQ(ScratchAndCount(dir), std::vector<std::string>{"no scratch"});
}

}  // namespace
