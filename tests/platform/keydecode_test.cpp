// Terminal byte sequences to key codes, and key-script parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/keyscript.h"
#include "platform/video.h"

namespace {

// Decodes all bytes, as if no further byte arrived after them.
std::vector<KeyCode> DecodeAll(std::string bytes) {
  // Decode shortens the byte string it is given, so this loop ends only because a call with final
  // set uses up at least one byte. ArbitraryBytesAreAlwaysConsumed checks that rule.
  KeyDecoder d;
  std::vector<KeyCode> out;
  while (!bytes.empty()) {
    KeyCode k;
    // With final set, a lone Esc comes out as the Esc key instead of waiting for the rest of a
    // sequence.
    auto st = d.Decode(bytes, true, k);
    if (st == KeyDecoder::Status::Key) out.push_back(k);
    // 0xDEAD marks a refused character, so that a test can tell it from no result. Ignored and
    // Break leave no trace in the list, which is why a Ctrl prefix followed by a key counts as one
    // key.
    if (st == KeyDecoder::Status::Refused) out.push_back(0xDEAD);
  }
  return out;
}

TEST(KeyDecode, Sequences) {
  struct Case {
    const char* bytes;
    KeyCode code;
  } cases[] = {
      {"\r", key::Enter},          {"\x1b", key::Esc},          {"\t", key::Tab},
      {"\x7f", key::BkSpc},        {"\x1b[Z", key::BkTab},      {"\x1b[A", key::Up},
      {"\x1bOB", key::Down},       {"\x1b[1;5A", key::CtrlUp},  {"\x1b[1;5B", key::CtrlDown},
      {"\x1b[1;5D", key::CtrlLeft}, {"\x1b[1;5C", key::CtrlRight}, {"\x1b[1;5H", key::CtrlHome},
      {"\x1b[1;5F", key::CtrlEnd}, {"\x1b[5;5~", key::CtrlPgUp}, {"\x1b[6;5~", key::CtrlPgDn},
      {"\x1b[3;5~", key::CtrlDel}, {"\x1b[H", key::Home},       {"\x1b[4~", key::End},
      {"\x1b[1~", key::Home},      {"\x1b[5~", key::PgUp},      {"\x1b[6~", key::PgDn},
      {"\x1b[2~", key::Ins},       {"\x1b[3~", key::Del},       {"\x1bOP", key::F1},
      {"\x1b[21~", key::F10},      {"\x1b[[A", key::F1},        {"\x1b[1;2P", key::ShiftF1},
      {"\x1b[21;2~", 0x15D},       {"\x1b[1;5Q", 0x15F},        {"\x1b[15;3~", 0x16C},
      {"\x1b\x1b[11~", key::AltF1}, {"\x1bOk", key::KeypadPlus}, {"\x1b[23~", key::CtrlPrtSc},
      {"\x1b[27;5;9~", key::CtrlTab}, {"\x1b[9;5u", key::CtrlTab}, {"", 0},
      {"\x01", 0x201},             {"\x1a", 0x21A},             {"\x08", 0x208},
      {"\x1bq", 0x110},            {"\x1b" "A", 0x11E},         {"\x1bm", 0x132},
      {"a", 'a'},                  {"\xc3\xa9", 0x82},          {"\xe2\x96\x91", 0xB0},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    // A C string cannot carry a NUL byte, so the empty row of the table stands for the single byte
    // 0.
    if (bytes.empty()) bytes = std::string(1, '\0');
    auto keys = DecodeAll(bytes);
    ASSERT_EQ(keys.size(), 1u) << bytes;
    // The message leaves out the first byte, which is Esc in most rows, so that the printed text
    // does not drive the terminal. The string has at least one byte here, so substr(1) cannot
    // throw.
    EXPECT_EQ(keys[0], c.code) << "bytes " << bytes.substr(1);
  }
}

// Every code of the key table comes from some terminal input: the key itself
// where terminals send it, otherwise the sequence that stands in for it.
TEST(KeyDecode, EveryCodeOfTheKeyTableIsProducible) {
  // The sequences are std::string here so that the NUL byte can be a row like the others.
  std::vector<std::pair<std::string, KeyCode>> cases = {
      {"\r", 0x101},          {"\x1b", 0x102},        {"\t", 0x103},          {"\x7f", 0x104},
      {"\x1b[1;5A", 0x10A},   {"\x1b[1;5B", 0x10B},   {"\x1b[3;5~", 0x10C},   {"\x1b[Z", 0x10F},
      {"\x1bOk", 0x144},      {"\x1b[H", 0x147},      {"\x1b[A", 0x148},      {"\x1b[5~", 0x149},
      {"\x1b[D", 0x14B},      {"\x1b[C", 0x14D},      {"\x1b[F", 0x14F},      {"\x1b[B", 0x150},
      {"\x1b[6~", 0x151},     {"\x1b[2~", 0x152},     {"\x1b[3~", 0x153},     {"\x1b[23~", 0x172},
      {"\x1b[1;5D", 0x173},   {"\x1b[1;5C", 0x174},   {"\x1b[1;5F", 0x175},   {"\x1b[6;5~", 0x176},
      {"\x1b[1;5H", 0x177},   {"\x1b[5;5~", 0x184},   {"\x1b[24~\t", 0x0010},
      {std::string(1, '\0'), 0x0000},
      // rxvt forms of the Ctrl keys
      {"\x1bOa", 0x10A},      {"\x1bOb", 0x10B},      {"\x1bOd", 0x173},      {"\x1bOc", 0x174},
      {"\x1b[3^", 0x10C},     {"\x1b[5^", 0x184},     {"\x1b[6^", 0x176},     {"\x1b[7^", 0x177},
      {"\x1b[8^", 0x175},
  };
  // F1..F10 plain, with Shift, Ctrl and Alt.
  const char* fkeys[10] = {"\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~",
                           "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~"};
  // The part after "Esc [" of a function key with a modifier; %d takes the modifier number, 2 for
  // Shift, 3 for Alt and 5 for Ctrl.
  const char* fnum[10] = {"1;%dP", "1;%dQ", "1;%dR", "1;%dS", "15;%d~",
                          "17;%d~", "18;%d~", "19;%d~", "20;%d~", "21;%d~"};
  for (int i = 0; i < 10; ++i) {
    cases.push_back({fkeys[i], static_cast<KeyCode>(0x13B + i)});
    char buf[32];
    // Modifier number and the code of F1 with it; the codes of F2 to F10 follow in order. For i =
    // 1 and modifier 5 the bytes are "Esc [1;5Q" and the code is 0x15E + 1 = 0x15F.
    const std::pair<int, KeyCode> mods[] = {{2, 0x154}, {5, 0x15E}, {3, 0x168}};
    for (auto [mod, first] : mods) {
      std::snprintf(buf, sizeof buf, fnum[i], mod);
      cases.push_back({std::string("\x1b[") + buf, static_cast<KeyCode>(first + i)});
    }
    // Alt may also arrive as an Esc in front of the plain sequence, and must give the same code as
    // modifier 3.
    cases.push_back({std::string("\x1b") + fkeys[i], static_cast<KeyCode>(0x168 + i)});  // Esc, then Fn
    cases.push_back({std::string("\x1b[24~") + fkeys[i], static_cast<KeyCode>(0x15E + i)});  // F12, then Fn
  }
  // Alt-letter in keyboard-row order, and Ctrl-letter.
  const char* rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // The code of the first letter in a row; the others count up from it. The rows do not join: the
  // first ends at 0x119 and the second starts at 0x11E.
  const KeyCode firsts[3] = {0x110, 0x11E, 0x12C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i)
      cases.push_back({std::string("\x1b") + rows[r][i], static_cast<KeyCode>(firsts[r] + i)});
  for (char c = 'a'; c <= 'z'; ++c) {
    // Bytes 9 and 13 are already Tab and Enter, and byte 3 is reported as Break, so Ctrl-I, Ctrl-M
    // and Ctrl-C can only be had through the F12 prefix. The other letters send their own control
    // byte, for example 'a' sends 1 and gives 0x201.
    std::string bytes = c == 'i' || c == 'm' || c == 'c' ? std::string("\x1b[24~") + c
                                                         : std::string(1, c - 'a' + 1);
    if (c == 'j') bytes = "\n";
    cases.push_back({bytes, static_cast<KeyCode>(0x201 + (c - 'a'))});
  }
  // Collects what the decoder really returned, not what the rows expect, for the comparison with
  // the table below.
  std::set<KeyCode> produced;
  for (const auto& [bytes, code] : cases) {
    auto keys = DecodeAll(bytes);
    ASSERT_EQ(keys.size(), 1u) << testing::PrintToString(bytes);
    EXPECT_EQ(keys[0], code) << testing::PrintToString(bytes);
    produced.insert(keys[0]);
  }
  // The whole table: named keys, function keys, Alt-letters, Ctrl-letters.
  std::set<KeyCode> table = {0x101, 0x102, 0x103, 0x104, 0x10A, 0x10B, 0x10C, 0x10F, 0x147, 0x148,
                             0x149, 0x14B, 0x14D, 0x14F, 0x150, 0x151, 0x152, 0x153, 0x172, 0x173,
                             0x174, 0x175, 0x176, 0x177, 0x184, 0x0010, 0x0000};
  // F1 to F10. The last code, 0x144, is also the one the keypad plus gives.
  for (KeyCode k = 0x13B; k <= 0x144; ++k) table.insert(k);
  // Thirty codes in three runs of ten: Shift from 0x154, Ctrl from 0x15E, Alt from 0x168.
  for (KeyCode k = 0x154; k <= 0x171; ++k) table.insert(k);
  // The range includes the gaps between the keyboard rows, so IsAltLetter has to pick out the
  // letters.
  for (KeyCode k = 0x110; k <= 0x132; ++k)
    if (key::IsAltLetter(k)) table.insert(k);
  for (KeyCode k = 0x201; k <= 0x21A; ++k) table.insert(k);
  for (KeyCode k : table) EXPECT_TRUE(produced.count(k)) << std::hex << k;
  // Guards the filter above: if IsAltLetter left out a letter, the table would shrink and the loop
  // before this would still pass. The rows hold 10 + 9 + 7 = 26 letters.
  EXPECT_EQ(std::count_if(table.begin(), table.end(), [](KeyCode k) { return key::IsAltLetter(k); }), 26);
}

// F12 ("Esc [24~") acts as a Ctrl prefix for the next key, whether that key is a single byte or a
// sequence of its own. It gives no key itself, so two inputs make one code.
TEST(KeyDecode, CtrlPrefixSubstitutes) {
  struct Case {
    const char* bytes;
    KeyCode code;
  } cases[] = {
      {"\x1b[24~i", 0x209},             // Ctrl-I
      {"\x1b[24~m", 0x20D},             // Ctrl-M
      {"\x1b[24~\t", key::CtrlTab},
      {"\x1b[24~\x1b[A", key::CtrlUp},
      {"\x1b[24~\x1b[3~", key::CtrlDel},
      {"\x1b[24~2", key::Ctrl2},
      {"\x1b[24~\x1bOP", key::CtrlF1},
  };
  for (const auto& c : cases) {
    auto keys = DecodeAll(c.bytes);
    ASSERT_EQ(keys.size(), 1u) << c.bytes + 1;
    EXPECT_EQ(keys[0], c.code);
  }
}

TEST(KeyDecode, PartialSequenceWaitsAndLoneEscAfterDelay) {
  KeyDecoder d;
  std::string buf = "\x1b[1;";
  KeyCode k;
  // Without final the sequence may still grow, so the decoder asks for more, and the bytes sent so
  // far must still count when "5A" is added.
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::NeedMore);
  buf += "5A";
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::CtrlUp);
  buf = "\x1b";
  // Esc alone is also the start of longer sequences, so only the caller's final flag, set once no
  // more bytes are expected, settles that it is the key.
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::NeedMore);
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::Esc);
  // Sequences from the terminal description take part.
  d.Add("\x1b[1;5x", key::CtrlF1);
  buf = "\x1b[1;5x";
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::CtrlF1);
  // A terminal whose Backspace sends Ctrl-H: that byte is BkSpc, and Ctrl-H
  // is still there after the Ctrl prefix.
  d.Add("\x08", key::BkSpc);
  buf = "\x08\x1b[24~h";
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::BkSpc);
  // The prefix is used up by a call of its own, and the decoder remembers it for the next call. A
  // caller must therefore keep the same decoder between calls.
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Ignored);
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, 0x208);
}

// Ctrl-C gives no key: the terminal source empties the typed-ahead keys.
TEST(KeyDecode, CtrlCOnlyEmptiesTypedAheadKeys) {
  KeyDecoder d;
  std::string buf = "\x03x";
  KeyCode k;
  // The decoder only reports the Break and removes its byte; the 'x' behind it stays in the
  // buffer, so dropping typed-ahead keys is left to the caller.
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Break);
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, 'x');
  buf = "\x1b[24~\x03";  // after the Ctrl prefix it is the Ctrl-C key
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Ignored);
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, 0x203);
}

// Any input is used up: with no more bytes to come every call consumes some,
// so the reader never spins on a broken sequence; without `final` a call
// either consumes or waits for more.
TEST(KeyDecode, ArbitraryBytesAreAlwaysConsumed) {
  static const char kBytes[] = "\x1b\x1b[[O;;~^u0123456789ABHPZaqkz\x03\x7f\x00\xc3\xa9\xe2\xff";
  // The length is given explicitly because the alphabet contains a NUL byte, which would otherwise
  // cut it short.
  const std::string alphabet(kBytes, sizeof kBytes - 1);
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(20261223);
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) bytes += alphabet[rng() % alphabet.size()];
    // A new decoder for each round, so that a Ctrl prefix left pending at the end of one input
    // cannot change the next.
    KeyDecoder d;
    d.Add("\x1b[1;5x", key::CtrlF1);
    std::string buf = bytes;
    for (int guard = 0; !buf.empty(); ++guard) {
      // An input has at most 12 bytes and a call must use at least one, so 100 is reached only
      // when decoding is stuck.
      ASSERT_LT(guard, 100) << testing::PrintToString(bytes);
      size_t before = buf.size();
      KeyCode k;
      auto st = d.Decode(buf, true, k);
      ASSERT_NE(st, KeyDecoder::Status::NeedMore) << testing::PrintToString(bytes);
      ASSERT_LT(buf.size(), before) << testing::PrintToString(bytes);
    }
  }
}

TEST(KeyDecode, CharacterWithoutCodePageFormIsRefused) {
  auto keys = DecodeAll("\xe4\xb8\xad");  // a CJK character
  // The three UTF-8 bytes are refused as one character, not byte by byte.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], 0xDEAD);
}

TEST(KeyScript, NamesAndDirectives) {
  std::ostringstream out;
  std::string err;
  // "<<" stands for a plain '<', and the line break gives no key. The codes follow the key table:
  // Shift-F2 is 0x154 + 1, Alt-F3 is 0x168 + 2, Ctrl-q is 0x201 + 16.
  ScriptKeySource s("ab<<\n<Enter><ctrl-pgdn><F10><Shift-F2><Alt-F3><Ctrl-q><Alt-x><0x13C><space><+Esc>é<dump>",
                    &out, &err);
  ASSERT_EQ(err, "");
  std::vector<KeyCode> got;
  while (!s.Exhausted()) got.push_back(s.ReadKey(0));
  std::vector<KeyCode> want = {'a', 'b', '<', key::Enter, key::CtrlPgDn, key::F10, 0x155, 0x16A,
                               0x211, 0x12D, 0x13C, ' ', key::Esc, 0x82};
  EXPECT_EQ(got, want);
  std::string dump = out.str();
  // The dump gives no key, yet it has been written by the time the script counts as exhausted: 25
  // screen rows and a rule of 80 dashes.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 26);
  EXPECT_NE(dump.find(std::string(80, '-')), std::string::npos);
  EXPECT_THROW(s.ReadKey(0), ScriptExhausted);
}

TEST(KeyScript, WaitingKeysOnlyWithPlus) {
  ScriptKeySource s("a<+b>");
  // A key is still to come, but a plain one does not count as typed ahead, so code that polls for
  // an interruption is not stopped by the next key of the script.
  EXPECT_FALSE(s.KeyWaiting());
  EXPECT_EQ(s.ReadKey(0), 'a');
  EXPECT_TRUE(s.KeyWaiting());
  // Peek shows the waiting key without taking it.
  EXPECT_EQ(s.Peek(), 'b');
}

TEST(KeyScript, UnknownNameIsAnError) {
  std::string err;
  ScriptKeySource s("<Bogus>", nullptr, &err);
  EXPECT_NE(err.find("Bogus"), std::string::npos);
}

TEST(Cp437, RoundTrip) {
  // Starts at 1, leaving out the NUL byte. The counter is an int because a uint8_t could never
  // reach 256. Coming back to the same byte also proves that no two bytes share a character.
  for (int c = 1; c < 256; ++c) {
    uint8_t back;
    ASSERT_TRUE(cp437::FromUnicode(cp437::ToUnicode(static_cast<uint8_t>(c)), back)) << c;
    EXPECT_EQ(back, c);
  }
  EXPECT_EQ(T("◄──┘"), "\x11\xc4\xc4\xd9");
}

}  // namespace

namespace {

TEST(KeyScript, NamesIgnoreCaseAndDirectivesWriteTheScreen) {
  std::ostringstream out;
  std::string err;
  // The screen cells are global and may hold what an earlier test drew, so they are reset before
  // the dumps are compared.
  for (auto& row : scr::gCells)
    for (auto& c : row) c = scr::Cell{};
  scr::gCells[3][2] = {'x', 0x1E};
  // "<<<DUMP>" reads as an escaped '<' followed by the directive. Ctrl-2 gives code 0, so 0 is a
  // real key here and cannot mean "no key".
  ScriptKeySource s("<ENTER><eSc><CTRL-a><alt-Q><SHIFT-f10><KEYPAD+><ctrl-2><<<DUMP><Attrs>", &out, &err);
  ASSERT_EQ(err, "");
  std::vector<KeyCode> got;
  while (!s.Exhausted()) got.push_back(s.ReadKey(0));
  std::vector<KeyCode> want = {key::Enter, key::Esc, 0x201, 0x110, 0x15D, 0x144, 0, '<'};
  EXPECT_EQ(got, want);
  std::istringstream lines(out.str());
  std::vector<std::string> l;
  for (std::string line; std::getline(lines, line);) l.push_back(line);
  ASSERT_EQ(l.size(), 52u);  // 25 rows and the rule, twice
  // The text dump drops trailing blanks, so the row ends at the only character set.
  EXPECT_EQ(l[3], "  x");
  EXPECT_EQ(l[25], std::string(80, '-'));
  EXPECT_EQ(l[26].size(), 160u);
  // The attribute dump starts after the 26 lines of the first and writes two hex digits per cell,
  // 160 for a row. Columns 0 and 1 have the default 03, and column 2 has the 1E set above.
  EXPECT_EQ(l[26 + 3].substr(0, 6), "03031E");
  EXPECT_EQ(l[51], std::string(80, '-'));
}

TEST(KeyScript, BadScriptsAreRefusedWithAMessage) {
  // In turn: an unknown name, a missing '>', a bad hex digit, a blank inside a number, a character
  // that code page 437 lacks, and broken UTF-8.
  const char* bad[] = {"<Bogus>", "ab<Enter", "<0x1G>", "<0x 12>", "\xe4\xb8\xad", "a\xff"};
  for (const char* script : bad) {
    std::string err;
    ScriptKeySource s(script, nullptr, &err);
    EXPECT_NE(err, "") << script;
    // A refused script yields no keys at all, not even the valid "ab" in front of the fault.
    EXPECT_EQ(s.Remaining(), 0u) << script;
  }
  // Any raw code, and a waiting key given as one character.
  std::string err;
  ScriptKeySource s("\xEF\xBB\xBF<0x1fd><+é><+Space>", nullptr, &err);  // after a byte-order mark
  ASSERT_EQ(err, "");
  EXPECT_EQ(s.ReadKey(0), 0x1FD);
  EXPECT_TRUE(s.KeyWaiting());
  // A waiting key is read like any other; the mark only changes what KeyWaiting answers.
  EXPECT_EQ(s.ReadKey(0), 0x82);
  EXPECT_EQ(s.Peek(), ' ');
}

TEST(Cp437, Utf8BothWays) {
  // Every byte shows as its glyph and comes back from it.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(cp437::FromUtf8(cp437::ToUtf8(all)), all);
  EXPECT_EQ(cp437::ToUtf8("\x11\xc4\xd9\x82\xe1\xfe"), "◄─┘éß■");
  // Bytes in the control range, such as 7 and 0x7F, are shown as their code page glyphs and not
  // passed on as control characters.
  EXPECT_EQ(cp437::ToUtf8("\x7f\x07\x18\x19\x12"), "⌂•↑↓↕");
  // Characters without a form become '?' in texts; broken UTF-8 as well.
  EXPECT_EQ(T("a中b"), "a?b");
  // A lead byte with nothing after it becomes a single '?' and does not read past the end of the
  // text.
  EXPECT_EQ(T("a\xc3"), "a?");
}

}  // namespace
