// The stored form of the macro group: step values, headers, nicknames, the
// predefined macros and the renumbering of steps on insert.
#include <gtest/gtest.h>

#include "fixture/dbfixture.h"
#include "macros/macroengine.h"
#include "macros/macrostore.h"
#include "storage/keypath.h"

namespace {

using namespace macro;

// Exercises the stored macro format at two levels. Step values and nickname texts are checked as
// pure conversions, with no file. The StoreFile tests work on a database left open in-process
// under kDbHandle, where macros are created, renumbered, given nicknames and deleted, and where
// the Engine writes the clipboard value. Those tests read the entries back through the store's own
// functions and, for headers and the clipboard, straight from the storage engine.
TEST(MacroStore, StepValuesRoundTripAndDamagedOnesAreRefused) {
  Step keys = KeysStep(2, {'a', key::Enter});
  Step s;
  ASSERT_TRUE(DecodeStep(EncodeStep(keys), s));
  EXPECT_EQ(s.kind, Step::kKeys);
  EXPECT_EQ(s.level, 2);
  EXPECT_EQ(s.words, keys.words);
  // Level 2, two words, then the words low byte first: 'a' is 61 00 and Enter 01 01, six bytes in
  // all. The literal is split because \x02 followed by a would be read as one longer hex escape,
  // and the length is given because the value contains a zero byte.
  EXPECT_EQ(EncodeStep(keys), std::string("\x02\x02" "a\x00\x01\x01", 6));

  ASSERT_TRUE(DecodeStep(EncodeStep(FunctionStep(0, kMessage, "hello")), s));
  EXPECT_EQ(s.kind, Step::kFunction);
  EXPECT_EQ(s.Function(), kMessage);
  EXPECT_EQ(s.text, "hello");
  ASSERT_TRUE(DecodeStep(EncodeStep(MenuStep(1, 40, 3)), s));
  EXPECT_EQ(s.kind, Step::kMenu);

  // The values follow the layout level, word count, words of two bytes, then a length byte and
  // text. "49 keys" has count 31h and all 98 bytes for it, so it is the count that is refused and
  // not a short value; "text longer than the value" announces 5 characters and holds 2.
  struct Bad {
    const char* why;
    std::string value;
  } bad[] = {
      {"empty", ""},
      {"no words", std::string("\x00\x00", 2)},
      {"255 words", std::string("\x00\xff", 2) + std::string(98, 'a')},
      {"shorter than its count", std::string("\x00\x03" "a\x00", 4)},
      {"level above 10", std::string("\x0b\x01" "a\x00", 4)},
      {"49 keys", std::string("\x00\x31", 2) + std::string(98, 'a')},
      {"menu step of 2 words", std::string("\x00\x02\x3c\x01\x28\x00", 6)},
      {"function beyond the table", std::string("\x00\x02\x43\x01\x0e\x00", 6)},
      {"loop without partner", std::string("\x00\x02\x43\x01\x08\x00", 6)},
      {"text longer than the value", std::string("\x00\x01" "a\x00\x05" "ab", 7)},
      {"F2 among keys", std::string("\x00\x02" "a\x00\x3c\x01", 6)},
  };
  // The same s is passed throughout; only the result counts here, not what a refused value leaves
  // in it.
  for (const Bad& b : bad) EXPECT_FALSE(DecodeStep(b.value, s)) << b.why;
}

TEST(MacroStore, NicknamesAreShownInTheirForms) {
  // Control letters are 200h plus the place in the alphabet, so 21Ah is ctrl-Z, the 26th. The
  // shown forms are padded on the left to nine characters.
  struct Case {
    KeyCode k;
    const char* shown;
  } cases[] = {{0x201, "   ctrl-A"}, {0x21A, "   ctrl-Z"}, {key::F3, "      F 3"}, {0x142, "      F 8"},
               {0x154, "shift-F 1"}, {0x15D, "shift-F10"}, {0x15E, " ctrl-F 1"}, {0x171, "  alt-F10"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(IsNicknameKey(c.k)) << c.shown;
    EXPECT_EQ(NicknameText(c.k), c.shown);
  }
  // 172h is the code right after alt-F10 (171h), so it tests the upper end of the range.
  for (KeyCode k : {key::F1, key::F2, key::F9, key::F10, KeyCode('a'), key::Enter, KeyCode(0x172)})
    EXPECT_FALSE(IsNicknameKey(k)) << std::hex << k;
}

class StoreFile : public ::testing::Test {
 protected:
  // The file stays open under kDbHandle for the test body, and starts with one field and no macro
  // group.
  void SetUp() override { fixture::Build(path, {.fields = {{"Name", 1}}, .leaveOpen = true}); }
  // Declared before path, so it is destroyed after it: the storage scope still stands while the
  // temporary file's object goes.
  fixture::StorageScope storage;
  fixture::TempDbPath path;
};

TEST_F(StoreFile, PredefinedMacrosComeWithTheGroup) {
  EXPECT_FALSE(HasMacroGroup(kDbHandle));
  EXPECT_TRUE(EnsureMacroGroup(kDbHandle));
  // The result tells whether the group was created by this call; a second call finds it and leaves
  // it alone.
  EXPECT_FALSE(EnsureMacroGroup(kDbHandle));
  std::vector<Header> all = ListMacros(kDbHandle);
  ASSERT_EQ(all.size(), 4u);
  struct Want {
    const char* name;
    KeyCode nick;
    // The nicknames are control letters: 203h is ctrl-C, 210h ctrl-P (the 16th letter), 204h
    // ctrl-D and 214h ctrl-T. The table's order is also the order expected from ListMacros.
    uint16_t fn;
  } want[] = {{"Copy to Clipboard", 0x203, kCopy},
              {"Paste from Clipboard", 0x210, kPaste},
              {"Date from System", 0x204, kDate},
              {"Time from System", 0x214, kTime}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i].name, want[i].name);
    EXPECT_EQ(all[i].nickname, want[i].nick);
    std::string owner;
    // The nickname is kept in two places, the header and a lookup from key to macro ID; both have
    // to agree.
    ASSERT_TRUE(NicknameOwner(kDbHandle, want[i].nick, owner));
    EXPECT_EQ(owner, all[i].id);
    std::vector<Step> steps;
    ASSERT_TRUE(LoadSteps(kDbHandle, all[i].id, steps));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].Function(), want[i].fn);
    EXPECT_EQ(steps[1].Function(), kEndOfMacro);
    // The header: nickname low byte first, the ID slot, the name; its
    // length is the name's + 9.
    std::string v;
    ASSERT_TRUE(hbGet(kDbHandle, kp::MacroHeader(all[i].id), 255, v));
    // "Copy to Clipboard" has 17 characters, so its header is 26 bytes long.
    EXPECT_EQ(v.size(), std::string(want[i].name).size() + 9);
    EXPECT_EQ(static_cast<uint8_t>(v[0]), want[i].nick & 0xFF);
    // The ID begins at byte 2, behind the two bytes of the nickname.
    EXPECT_EQ(v.substr(2, all[i].id.size()), all[i].id);
  }
}

TEST_F(StoreFile, InsertRenumbersTheFollowingStepsAndKeepsLoopPartners) {
  std::string id = CreateMacro(kDbHandle, "  Loop  ");
  Header h;
  ASSERT_TRUE(ReadHeader(kDbHandle, id, h));
  EXPECT_EQ(h.name, "Loop");
  // A new macro already holds one step, End of macro, and inserted steps push it along.
  EXPECT_EQ(StepNumbers(kDbHandle, id), (std::vector<uint16_t>{1}));
  EXPECT_EQ(InsertStep(kDbHandle, id, 1, KeysStep(0, {'a'})), 1);
  EXPECT_EQ(StepNumbers(kDbHandle, id), (std::vector<uint16_t>{1, 2}));
  // A loop around step 1: Repeat at 1, the keys at 2, Next page at 3.
  uint16_t rep = InsertStep(kDbHandle, id, 1, FunctionStep(0, kRepeat, PartnerText(0)));
  // The Repeat step was written with partner 0, since the number of its Next page step is known
  // only after this insert. The Repeat is therefore read back and rewritten with the real number.
  uint16_t next = InsertStep(kDbHandle, id, 3, FunctionStep(0, kNextPage, PartnerText(rep)));
  Step s;
  ASSERT_TRUE(ReadStep(kDbHandle, id, rep, s));
  s.text = PartnerText(next);
  RewriteStep(kDbHandle, id, s);
  EXPECT_EQ(StepNumbers(kDbHandle, id), (std::vector<uint16_t>{1, 2, 3, 4}));
  // Inserting before the loop moves both ends; they still name each other.
  InsertStep(kDbHandle, id, 1, KeysStep(0, {'b'}));
  // The order is now b, Repeat, a, Next page, End of macro. Repeat moved from 1 to 2 and Next page
  // from 3 to 4, so the stored partner numbers must have become 4 and 2.
  std::vector<Step> steps;
  ASSERT_TRUE(LoadSteps(kDbHandle, id, steps));
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].words, (std::vector<uint16_t>{'b'}));
  EXPECT_EQ(steps[1].Function(), kRepeat);
  EXPECT_EQ(steps[1].Partner(), steps[3].number);
  EXPECT_EQ(steps[3].Function(), kNextPage);
  EXPECT_EQ(steps[3].Partner(), steps[1].number);
  EXPECT_EQ(steps[4].Function(), kEndOfMacro);

  // A gap before the last step is filled without moving it.
  RemoveStep(kDbHandle, id, 4);
  // Position 0 means before the last step. Removing step 4 left 1, 2, 3, 5, so the new step takes
  // the free number 4 and End of macro stays at 5.
  EXPECT_EQ(InsertStep(kDbHandle, id, 0, KeysStep(0, {'c'})), 4);
  EXPECT_EQ(StepNumbers(kDbHandle, id), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  // Number 5 is taken by End of macro this time, so that step has to move to 6.
  EXPECT_EQ(InsertStep(kDbHandle, id, 5, KeysStep(0, {'d'})), 5);
  EXPECT_EQ(StepNumbers(kDbHandle, id), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(LoadSteps(kDbHandle, id, steps));
  EXPECT_EQ(steps[3].words, (std::vector<uint16_t>{'c'}));
  EXPECT_EQ(steps[4].words, (std::vector<uint16_t>{'d'}));
  EXPECT_EQ(steps[5].Function(), kEndOfMacro);
}

TEST_F(StoreFile, DeletingKeepsANicknameOfAnotherMacroAndTheCounterGoesLast) {
  std::string a = CreateMacro(kDbHandle, "A");
  std::string b = CreateMacro(kDbHandle, "B");
  SetNickname(kDbHandle, b, key::F5);
  // A damaged file: A's header claims B's nickname too.
  Header ha;
  ASSERT_TRUE(ReadHeader(kDbHandle, a, ha));
  ha.nickname = key::F5;
  // Goes through WriteHeader and not SetNickname: A's header now names F5 while the lookup for F5
  // is still expected to lead to B. Deleting A must not remove that lookup on the strength of A's
  // header alone.
  WriteHeader(kDbHandle, ha);
  DeleteMacro(kDbHandle, a);
  std::string owner;
  ASSERT_TRUE(NicknameOwner(kDbHandle, key::F5, owner));
  EXPECT_EQ(owner, b);
  // The list is obtained once, before the first deletion, so the loop does not depend on the group
  // it is emptying. With the last macro gone the counter has to be gone too.
  for (const Header& h : ListMacros(kDbHandle)) DeleteMacro(kDbHandle, h.id);
  EXPECT_FALSE(hbExists(kDbHandle, kp::MacroCounter()));
  EXPECT_FALSE(NicknameOwner(kDbHandle, key::F5, owner));
}

}  // namespace

namespace {

// The clipboard value (18)(5)(5) as pasting reads it: a value, or the lines
// of a group run together.
std::string Clipboard() {
  std::string v;
  uint8_t kind = 0;
  // A missing value gets its own marker, because an empty clipboard text is a legal result and
  // reads as "".
  if (!hbGet(kDbHandle, kp::ClipboardValue(), 255, v, &kind)) return "<none>";
  if (kind == kKindValue) return v;
  std::string all;
  for (const std::string& k : GroupMemberKeys(kDbHandle, kp::ClipboardValue())) {
    EXPECT_TRUE(hbGet(kDbHandle, kp::ClipboardValue() + k, 255, v, &kind) && kind == kKindValue);
    // 255 is the longest value asked for in these reads, so a long text has to be spread over
    // several lines.
    EXPECT_LE(v.size(), 255u);
    all += v;
  }
  return all;
}

// The copy key of a list: the item's text replaces the clipboard value, a
// text longer than one value is kept as lines; with no file in use nothing
// is written.
TEST_F(StoreFile, TheCopyKeyOfAListReplacesTheClipboardValue) {
  Engine engine;
  // The switch is still off, so this call must leave no clipboard value behind.
  engine.CopyToClipboard("ignored");
  EXPECT_EQ(Clipboard(), "<none>");
  engine.SetSwitch(true);
  // 511 characters, which cannot fit in two lines of 255. The runs of different letters make lost
  // or misordered lines show.
  const std::string longText = std::string(255, 'a') + std::string(255, 'b') + "c";
  // The order matters: a long text kept as lines is followed by an empty one and then a short one,
  // so lines left over from the earlier copy would show up in the result.
  for (const std::string& text : {std::string("Name"), longText, std::string(), std::string("Amount")}) {
    engine.CopyToClipboard(text);
    EXPECT_EQ(Clipboard(), text);
  }
  engine.SetSwitch(false);
}

}  // namespace
