// Terminal byte sequences to key codes, and key-script parsing.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/cp437.h"
#include "platform/keydecode.h"
#include "platform/keyscript.h"
#include "shell/screen.h"

namespace {

// Decodes all bytes, as if no further byte arrived after them.
std::vector<KeyCode> DecodeAll(std::string bytes) {
  KeyDecoder d;
  std::vector<KeyCode> out;
  while (!bytes.empty()) {
    KeyCode k;
    auto st = d.Decode(bytes, true, k);
    if (st == KeyDecoder::Status::Key) out.push_back(k);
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
    if (bytes.empty()) bytes = std::string(1, '\0');
    auto keys = DecodeAll(bytes);
    ASSERT_EQ(keys.size(), 1u) << bytes;
    EXPECT_EQ(keys[0], c.code) << "bytes " << bytes.substr(1);
  }
}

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
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::NeedMore);
  buf += "5A";
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::CtrlUp);
  buf = "\x1b";
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::NeedMore);
  EXPECT_EQ(d.Decode(buf, true, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::Esc);
  // Sequences from the terminal description take part.
  d.Add("\x1b[1;5x", key::CtrlF1);
  buf = "\x1b[1;5x";
  EXPECT_EQ(d.Decode(buf, false, k), KeyDecoder::Status::Key);
  EXPECT_EQ(k, key::CtrlF1);
}

TEST(KeyDecode, CharacterWithoutCodePageFormIsRefused) {
  auto keys = DecodeAll("\xe4\xb8\xad");  // a CJK character
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], 0xDEAD);
}

TEST(KeyScript, NamesAndDirectives) {
  std::ostringstream out;
  std::string err;
  ScriptKeySource s("ab<<\n<Enter><ctrl-pgdn><F10><Shift-F2><Alt-F3><Ctrl-q><Alt-x><0x13C><space><+Esc>é<dump>",
                    &out, &err);
  ASSERT_EQ(err, "");
  std::vector<KeyCode> got;
  while (!s.Exhausted()) got.push_back(s.ReadKey(0));
  std::vector<KeyCode> want = {'a', 'b', '<', key::Enter, key::CtrlPgDn, key::F10, 0x155, 0x16A,
                               0x211, 0x12D, 0x13C, ' ', key::Esc, 0x82};
  EXPECT_EQ(got, want);
  std::string dump = out.str();
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 26);
  EXPECT_NE(dump.find(std::string(80, '-')), std::string::npos);
  EXPECT_THROW(s.ReadKey(0), ScriptExhausted);
}

TEST(KeyScript, WaitingKeysOnlyWithPlus) {
  ScriptKeySource s("a<+b>");
  EXPECT_FALSE(s.KeyWaiting());
  EXPECT_EQ(s.ReadKey(0), 'a');
  EXPECT_TRUE(s.KeyWaiting());
  EXPECT_EQ(s.Peek(), 'b');
}

TEST(KeyScript, UnknownNameIsAnError) {
  std::string err;
  ScriptKeySource s("<Bogus>", nullptr, &err);
  EXPECT_NE(err.find("Bogus"), std::string::npos);
}

TEST(Cp437, RoundTrip) {
  for (int c = 1; c < 256; ++c) {
    uint8_t back;
    ASSERT_TRUE(cp437::FromUnicode(cp437::ToUnicode(static_cast<uint8_t>(c)), back)) << c;
    EXPECT_EQ(back, c);
  }
  EXPECT_EQ(T("◄──┘"), "\x11\xc4\xc4\xd9");
}

}  // namespace
