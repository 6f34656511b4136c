// The Format settings screen driven by key scripts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dictionary/format.h"
#include "platform/keyscript.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/screen.h"
#include "shell/shellservices.h"

namespace {

// Overrides the bell hook so that a refused key becomes a number a test can compare; the key
// script itself runs through the inherited source.
class CountingSource : public ScriptKeySource {
 public:
  using ScriptKeySource::ScriptKeySource;
  void Bell() override { ++bells; }
  int bells = 0;
};

struct ScreenRun {
  // Both bytes go in as the caller's starting values and are edited in place, so after the run
  // they hold what the screen left in them.
  uint8_t format, sizing;
  std::vector<std::vector<std::string>> dumps;  // rows of each <dump>
  std::vector<std::string> after;               // rows once the screen has ended
  int bells = 0;
};

// Runs the screen on a script; the script must end the screen with Esc.
ScreenRun RunEditFormat(int fieldType, uint8_t format, uint8_t sizing, const std::string& script) {
  // Screen, insert mode, menu flag, services and macros are shared by the whole program, so they
  // are set to a known state first; otherwise a dump could depend on which test ran before.
  scr::ResetScreen();
  InsertMode = false;
  gInsideMenu = false;
  SetShellServices(nullptr);
  SetKeyboardMacros(nullptr);
  std::ostringstream out;
  std::string error;
  CountingSource source(script, &out, &error);
  EXPECT_EQ(error, "");
  SetKeySource(&source);
  ScreenRun run{format, sizing, {}, {}, 0};
  EditFormat(fieldType, run.format, run.sizing);
  EXPECT_EQ(source.Remaining(), 0u) << "script not used up";
  // The source is a local object, so the global pointer to it has to be cleared before this
  // function returns.
  SetKeySource(nullptr);
  run.bells = source.bells;
  std::istringstream in(out.str());
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(in, line)) {
    // A dump ends with a line of eighty ASCII hyphens. The screen's own rule is drawn with box
    // characters, so it cannot be taken for that line. Rows after the last such line are dropped.
    if (line == std::string(80, '-')) {
      run.dumps.push_back(rows);
      rows.clear();
    } else {
      rows.push_back(line);
    }
  }
  for (int r = 0; r < scr::kRows; ++r) run.after.push_back(scr::RowText(r));
  return run;
}

// Rows 14..24 of a dump, the part the screen draws in.
std::vector<std::string> Area(const std::vector<std::string>& dump) {
  // A dump of the wrong height gives an empty list, which fails the comparison instead of letting
  // begin() + 14 run past the end.
  if (dump.size() != 25) return {};
  return std::vector<std::string>(dump.begin() + 14, dump.end());
}

// Row 23 shows this rule once the screen has ended, and kNote while the list of settings is up.
const std::string kRule = "────────────────────────────────────────────────────────────────────────────────";
const std::string kNote =
    "─── To change a setting, position the cursor, then press ◄──┘. ─────────────────";




TEST(EditFormat, NumberSettingsOneByOne) {
  // The Yes/No menu opens on Yes although the setting reads No, so a second Enter is enough to
  // turn it on. For the symbol, Yes leads on to the list, where three Downs go from $ to the
  // fourth entry, £. The cursor stays on the row just changed, so the next setting is one Down
  // away.
  ScreenRun r = RunEditFormat(2, kNoFormat, 0x05,
                              "<dump>"
                              "<Down><Enter><Enter><Down><Down><Down><dump><Enter>"  // symbol 4
                              "<Down><Enter><Enter>"                                 // commas
                              "<Down><Enter><dump>2<Enter>"                          // 2 digits
                              "<Home><Enter><dump>R<Enter><dump><Esc>");             // Right
  ASSERT_EQ(r.dumps.size(), 5u);
  EXPECT_EQ(Area(r.dumps[0]), (std::vector<std::string>{
                                  "",
                                  "               ■ Justification:      Left",
                                  "               _ Currency symbol:    No",
                                  "               _ Commas:             No",
                                  "               _ Number of digits:",
                                  "", "", "", "",
                                  kNote,
                                  "",
                              }));
  // The fifteen symbols open under the values, scrolled by the navigator.
  EXPECT_EQ(Area(r.dumps[1]), (std::vector<std::string>{
                                  "",
                                  "               _ Justification:    _ $",
                                  "               ■ Currency symbol:  _ DM",
                                  "               _ Commas:           _ FF",
                                  "               _ Number of digits: ■ £",
                                  "                                   _ Sfr",
                                  "                                   _ ƒ",
                                  "                                   _ ÖS",
                                  "                                   _ Lit",
                                  kNote,
                                  "",
                              }));
  // While the digit entry is open its row shows the allowed range, and the note line carries the
  // entry's own instruction.
  EXPECT_EQ(Area(r.dumps[2]), (std::vector<std::string>{
                                  "",
                                  "               _ Justification:      Left",
                                  "               _ Currency symbol:    £",
                                  "               _ Commas:             Yes",
                                  "               ■ Number of digits:   · (0 - 7)",
                                  "", "", "", "",
                                  "─── Type the number of decimal digits to display.  Leave blank for no "
                                  "rounding.",
                                  "",
                              }));
  EXPECT_EQ(r.dumps[3][24], "  ■ Left  _ Center  _ Right");
  EXPECT_EQ(Area(r.dumps[4]), (std::vector<std::string>{
                                  "",
                                  "               ■ Justification:      Right",
                                  "               _ Currency symbol:    £",
                                  "               _ Commas:             Yes",
                                  "               _ Number of digits:   2",
                                  "", "", "", "",
                                  kNote,
                                  "",
                              }));
  // Right, symbol shown, separators, 2 decimals; the item's sizing bits stay.
  EXPECT_EQ(r.format, 0x22);
  // The item came in with 0x05 and the fourth symbol adds 0x40, so the symbol number sits in the
  // high four bits.
  EXPECT_EQ(r.sizing, 0x45);
  // The rows under the screen come back and the note line is the rule again.
  for (int row = 14; row <= 22; ++row) EXPECT_EQ(r.after[row], "") << row;
  EXPECT_EQ(r.after[23], kRule);
}

TEST(EditFormat, BackToDefaultsWritesNoFormat) {
  // Left, $ (index 4), separators, 2 decimals; sizing bit 1 is cleared on the way out.
  ScreenRun r = RunEditFormat(2, 0xE2, 0x47,
                              "<Down><Enter><Enter><Esc>"  // Yes, then Esc in the list: no change
                              "<Down><Enter><Esc>"         // Esc in the menu: no change
                              "<Down><Enter>x<Esc>"        // Esc in the entry: no change
                              "<dump>"
                              "<Enter><Del><Enter>"        // blank: no rounding
                              "<Up><Enter><Right><Enter>"  // commas No
                              "<Up><Enter><Right><Enter>"  // symbol No
                              "<dump><Esc>");
  ASSERT_EQ(r.dumps.size(), 2u);
  // Three edits were cancelled at different depths: in the symbol list, in the Yes/No menu and in
  // the digit entry. The starting £, Yes and 2 must still be there.
  EXPECT_EQ(r.dumps[0][16], "               _ Currency symbol:    £");
  EXPECT_EQ(r.dumps[0][17], "               _ Commas:             Yes");
  EXPECT_EQ(r.dumps[0][18], "               ■ Number of digits:   2");
  EXPECT_EQ(r.dumps[1][16], "               ■ Currency symbol:    No");
  EXPECT_EQ(r.dumps[1][17], "               _ Commas:             No");
  EXPECT_EQ(r.dumps[1][18], "               _ Number of digits:");
  // With the digits blank and both commas and symbol off at Left, nothing differs from the
  // defaults, so the byte becomes kNoFormat instead of a packed form of them.
  EXPECT_EQ(r.format, kNoFormat);
  // 0x47 loses 0x40 along with the symbol and 0x02 on exit, which leaves 0x05.
  EXPECT_EQ(r.sizing, 0x05);
}

TEST(EditFormat, DigitEntry) {
  // Zero and blank are different settings: 0 packs to 0xD0 and shows no decimals, while a blank
  // entry means no rounding and gives kNoFormat.
  const struct {
    const char* typed;
    uint8_t format;
  } cases[] = {
      {"0", 0xD0},  // Left, no symbol, no separators, 0 decimals
      {"7", 0xD7},
      {"9", 0xD7},  // 8 and 9 are taken as 7
      {" ", kNoFormat},
  };
  for (const auto& c : cases) {
    ScreenRun r = RunEditFormat(7, kNoFormat, 0,
                                std::string("<Down><Down><Down><Enter>") + c.typed + "<Enter><Esc>");
    EXPECT_EQ(r.format, c.format) << c.typed;
  }
}

TEST(EditFormat, DateStyleList) {
  // Two Downs from "Unformatted date" reach the third entry, and the low four bits of 0xD3 hold
  // that position counted from one.
  ScreenRun r = RunEditFormat(3, kNoFormat, 0, "<Down><Enter><dump><Down><Down><Enter><dump><Esc>");
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(Area(r.dumps[0]), (std::vector<std::string>{
                                  "",
                                  "               _ Justification:    ■ Unformatted date",
                                  "               ■ Date style:       _ 3/04/90",
                                  "                                   _ Mar 4, 1990",
                                  "                                   _ March 4, 1990",
                                  "                                   _ Fri, Mar 4, 1990",
                                  "                                   _ Friday, March 4, 1990",
                                  "                                   _ 04Mar90",
                                  "                                   _ 04 03 1990",
                                  kNote,
                                  "",
                              }));
  EXPECT_EQ(r.dumps[1][16], "               ■ Date style:         Mar 4, 1990");
  EXPECT_EQ(r.format, 0xD3);

  // The list opens on the current style; Esc there changes nothing.
  ScreenRun again = RunEditFormat(8, 0xD3, 0, "<Down><Enter><dump><Esc><Esc>");
  ASSERT_EQ(again.dumps.size(), 1u);
  // The list starts on row 15, so style 3 is on row 17. The script needs two Escs, one for the
  // list and one for the screen.
  EXPECT_EQ(again.dumps[0][17], "                                   ■ Mar 4, 1990");
  EXPECT_EQ(again.format, 0xD3);
}

TEST(EditFormat, TimeStyleAndJustification) {
  // Right with style 4 back to Left and unformatted: no format.
  ScreenRun r = RunEditFormat(10, 0x14, 0x01,
                              "<dump><Enter><Home><Enter><Down><Enter><dump><Home><Enter><Esc>");
  ASSERT_EQ(r.dumps.size(), 2u);
  EXPECT_EQ(r.dumps[0][15], "               ■ Justification:      Right");
  EXPECT_EQ(r.dumps[0][16], "               _ Time style:         01:30:00PM");
  // The list opens on the current style.
  EXPECT_EQ(r.dumps[1][15], "               _ Justification:    _ Unformatted time");
  EXPECT_EQ(r.dumps[1][18], "                                   ■ 01:30:00PM");
  EXPECT_EQ(r.dumps[1][19], "                                   _ 01:30PM");
  // Home goes to the first choice in the justification menu and in the style list alike, which
  // gives Left and unformatted time, and that pair is stored as kNoFormat.
  EXPECT_EQ(r.format, kNoFormat);
  EXPECT_EQ(r.sizing, 0x01);

  ScreenRun c = RunEditFormat(11, kNoFormat, 0, "<Enter>C<Enter><Esc>");
  // Unlike Left, Center has to be recorded, so the unformatted style is written beside it as style
  // 1.
  EXPECT_EQ(c.format, 0x51);  // Center, unformatted time
}

TEST(EditFormat, TextOffersJustificationOnly) {
  // There is a single row, so Down has nowhere to go and Enter opens the justification menu. The
  // first Esc leaves that menu and the second ends the screen.
  ScreenRun r = RunEditFormat(1, 0x9F, 0x10, "<dump><F2><Down><Enter><Esc><Esc>");
  ASSERT_EQ(r.dumps.size(), 1u);
  EXPECT_EQ(Area(r.dumps[0]), (std::vector<std::string>{
                                  "",
                                  "               ■ Justification:      Full",
                                  "", "", "", "", "", "", "",
                                  kNote,
                                  "",
                              }));
  EXPECT_EQ(r.bells, 1);  // F2: no menu on this screen
  // Reading the result through UnpackFormat checks the justification and leaves open what becomes
  // of the byte's other bits.
  EXPECT_EQ(UnpackFormat(r.format, r.sizing).justification, kJustifyFull);
  // The 0x10 is a symbol number, which text does not offer, so it is cleared on exit even though
  // the script changed nothing.
  EXPECT_EQ(r.sizing, 0x00);

  // The resulting bytes are passed to FormatValue to show that the choice takes effect: "ab" in a
  // width of 5 gets three blanks in front.
  ScreenRun right = RunEditFormat(6, kNoFormat, 0, "<Enter>R<Enter><Esc>");
  EXPECT_EQ(FormatValue(255, "ab", 5, right.format, right.sizing, 6), "   ab");
}

}  // namespace
