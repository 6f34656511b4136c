// The Output and Print screens on the real binary through key scripts, from
// files the fixture builds: the options stored on the layout, a report
// printed to a file (and replaced after the question), to the screen, and
// through the printer command of CORVELLA_LPT1.
#include <gtest/gtest.h>

#include "fixture/dbfixture.h"
#include "output/printopts.h"
#include "shell/run_binary.h"

using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

namespace {

fixture::Built Make(const ScratchDir& dir) {
  return fixture::BuildClosed(dir / "t.db",
                              {.fields = {{"Name", 1}},
                               .records = {{{"Name", "Ann"}}, {{"Name", "Bob"}}}});
}

bool AnyRow(const std::vector<std::string>& screen, const std::string& text) {
  for (int r = 0; r < static_cast<int>(screen.size()); ++r)
    if (Contains(screen, r, text)) return true;
  return false;
}

// Other (no control codes): the Standard layout's label, then the bold field
// printed again over itself.
std::string RecordLines(const std::string& name) {
  return "\r\n" "Name" + std::string(16, ' ') + name + "\r" + std::string(20, ' ') + name + "\r\n";
}

std::string Report() {
  std::string s;
  for (int i = 0; i < 6; ++i) s += "\r\n";
  s += RecordLines("Ann") + RecordLines("Bob") + "\f";
  return s;
}

TEST(PrintScreen, PrintsTheFoundSetToAFileAndKeepsTheOptions) {
  ScratchDir dir;
  fixture::Built b = Make(dir);
  auto r = RunKeys(dir,
                   "<Alt-O><dump><Alt-P><dump><Enter><Ctrl-Del>out<Enter><dump>"
                   "<Alt-P><dump>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_GE(r.screens.size(), 4u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "Output")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[0], "To change the Output Layout, press PgUp or PgDn."));
  EXPECT_TRUE(AnyRow(r.screens[0], "Print records"));
  EXPECT_TRUE(AnyRow(r.screens[1], "Destination:        LPT1:")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[1], "Printer model:      Other (no control codes)"));
  EXPECT_TRUE(AnyRow(r.screens[1], "Character spacing:  <none>"));
  EXPECT_TRUE(AnyRow(r.screens[1], "Paper length:       66 lines"));
  EXPECT_TRUE(AnyRow(r.screens[2], "Destination:        out.prn")) << r.out;
  EXPECT_EQ(dir.Read("out.prn"), Report());

  // Printing again asks before replacing; Esc keeps the file as it was.
  dir.Write("out.prn", "old");
  auto again = RunKeys(dir, "<Alt-O><Alt-P><Alt-P><dump><Esc><dump><Alt-P><Alt-P><Enter>", "t.db");
  ASSERT_EQ(again.status, 0) << again.out;
  ASSERT_GE(again.screens.size(), 1u);
  EXPECT_TRUE(AnyRow(again.screens[0], "The file already exists.")) << again.out;
  EXPECT_EQ(dir.Read("out.prn"), Report());

  // The options stay on the layout.
  fixture::StorageScope storage;
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  PrintOptions o = ReadPrintOptions(kDbHandle, b.layout, false);
  EXPECT_EQ(o.destination, "out.prn");
  EXPECT_EQ(o.paperLength, "66");
}

TEST(PrintScreen, OptionEditorsAndTheirRefusals) {
  ScratchDir dir;
  Make(dir);
  // Character spacing on Other is refused; paper length 0 becomes 66, 999
  // stays (no page-length command); labels "x" cannot be typed (digits).
  auto r = RunKeys(dir,
                   "<Alt-O><Alt-P><Down><Down><Enter><dump><Esc>"
                   "<Down><Down><Enter><Ctrl-Del>0<Enter><dump>"
                   "<Enter><Ctrl-Del>999<Enter><dump>"
                   "<Up><Up><Up><Enter><Ctrl-Home>" + std::string() +
                   "<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>"
                   "<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>"
                   "<Enter><dump>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_GE(r.screens.size(), 4u) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[0],
                     "This setting cannot be changed when using this Printer model."))
      << r.out;
  EXPECT_TRUE(AnyRow(r.screens[1], "Paper length:       66 lines")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[2], "Paper length:       999 lines")) << r.out;
  // Position 22 of the list: HP Laser Jet (portrait), which sends the page
  // length as digits: 999 is kept to 99.
  EXPECT_TRUE(AnyRow(r.screens[3], "Printer model:      HP Laser Jet (portrait)")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[3], "Paper length:       99 lines")) << r.out;
}

TEST(PrintScreen, PrinterCommandGetsTheBytesAndAFailingOneIsReported) {
  ScratchDir dir;
  Make(dir);
  auto r = RunKeys(dir, "<Alt-O><Alt-P><Alt-P><dump>", "t.db", "CORVELLA_LPT1='cat > spool.out'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.Read("spool.out"), Report());

  auto fail = RunKeys(dir, "<Alt-O><Alt-P><Alt-P><dump>", "t.db",
                      "CORVELLA_LPT1='exit 3' PATH=/usr/bin:/bin");
  ASSERT_EQ(fail.status, 0) << fail.out;
  ASSERT_GE(fail.screens.size(), 1u) << fail.out;
  EXPECT_TRUE(AnyRow(fail.screens[0],
                     "Printing to this Destination was unsuccessful.  Press Esc to cancel."))
      << fail.out;
}

TEST(PrintScreen, ConPrintsToTheScreenAndExportOpensItsScreen) {
  ScratchDir dir;
  Make(dir);
  auto r = RunKeys(dir,
                   "<Alt-O><Alt-E><dump><Esc><Alt-P><Enter><Ctrl-Del>CON:<Enter><Alt-P><dump><Enter>"
                   "<dump>",
                   "t.db");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_GE(r.screens.size(), 3u) << r.out;
  EXPECT_TRUE(Contains(r.screens[0], 0, "Export")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[0], "Export type:")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[1], "Ann")) << r.out;
  EXPECT_TRUE(AnyRow(r.screens[1], "Bob")) << r.out;
}

}  // namespace
