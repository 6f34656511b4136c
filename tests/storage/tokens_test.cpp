// Index tokens: the word, number, date and time readers, operators and range
// marks, token texts, key lists, sort level keys and the ID sequence. None of
// these touch a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/dbsubs.h"

using namespace std::string_literals;

namespace {

// Checks the index token code by comparing literal inputs with the exact bytes expected.
// ValueTokens turns one field value into its list of tokens; TokenToText takes such tokens back to
// readable text, while KeyList and LevelKey give keys made of the same token bytes. Much of this
// is about byte order, since a plain unsigned string comparison has to rank tokens and keys as
// their values rank. The tests share no data, but reading tokens one at a time needs BeginTokens
// first and EndTokens last.
constexpr int kText = 1, kNumber = 2, kDate = 3, kTime = 10;

std::vector<std::string> Toks(int type, std::string_view text) { return ValueTokens(type, text); }

std::string Hex(std::string_view s) {
  static const char k[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (!out.empty()) out += ' ';
    // The cast comes first because a plain char may be signed: a byte such as FFh would then shift
    // to a negative index into k.
    out += k[uint8_t(c) >> 4];
    out += k[uint8_t(c) & 15];
  }
  return out;
}

TEST(WordTokens, FoldsTrimsAndKeepsDigitMarks) {
  EXPECT_EQ(Toks(kText, "Rock-and-Roll, O'Neil's 3.5 1,000 mm."),
            (std::vector<std::string>{"Rock-and-roll", "O'neil's", "3.5", "1000", "Mm"}));
  // Words start in upper case, go on in lower case and stop at 20 characters. Trimming is no plain
  // strip of marks: "abc--" keeps one hyphen, while "abc-'" loses both marks. A comma between
  // digits vanishes, but a point or colon there stays. Literals such as "\x87" "a" are split
  // because a hex escape would swallow a following hex digit.
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxy", {"Abcdefghijklmnopqrst"}},  // 25 letters: 20 stay
      {"abc--", {"Abc-"}},
      {"abc-'", {"Abc"}},
      {"a//b/ ", {"A//b"}},
      {"12:30 1.2.3 4,5,6", {"12:30", "1.2.3", "456"}},
      {"  -- ... ", {}},
      {"\x81" "ber M\x9A" "LLER \x87" "a", {"Uber", "Muller", "\x80" "a"}},
      {"\xE1" "x \xA4" "\xA5", {"\xE1x", "\xA5\xA4"}},
      {"\xB0\xB1 \xC4" "z", {"Z"}},  // box characters are separators
  };
  for (const Case& c : cases) EXPECT_EQ(Toks(kText, c.text), c.words) << c.text;
  // A NUL inside a value reads as a blank.
  EXPECT_EQ(Toks(kText, "x\0y"s), (std::vector<std::string>{"X", "Y"}));
}

TEST(WordTokens, FoldingTablesCoverEveryCode) {
  // Letters, digits and the four word marks; everything else below 80h blank.
  for (int c = 1; c < 0x80; ++c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    bool mark = c == '&' || c == '\'' || c == '-' || c == '/';
    // The two tables differ in the marks: the upper one blanks them, so no mark can begin a word,
    // while the lower one lets them stand inside it.
    EXPECT_EQ(TokenFoldUpper(uint8_t(c)) != ' ', letter || digit) << c;
    EXPECT_EQ(TokenFoldLower(uint8_t(c)) != ' ', letter || digit || mark) << c;
  }
  EXPECT_EQ(TokenFoldUpper(0), ' ');
  EXPECT_EQ(TokenFoldLower(0x8E), 'a');
  EXPECT_EQ(TokenFoldUpper(0x82), 0x90);
  EXPECT_EQ(TokenFoldLower(0x90), 0x82);
  EXPECT_EQ(TokenFoldUpper(0x98), 'Y');
  EXPECT_EQ(TokenFoldLower(0xA5), 0xA4);
  EXPECT_EQ(TokenFoldUpper(0xA4), 0xA5);
  EXPECT_EQ(TokenFoldLower(0x9B), ' ');
  EXPECT_EQ(TokenFoldUpper(0xE1), 0xE1);
  EXPECT_EQ(TokenFoldUpper(0xE0), ' ');
  EXPECT_EQ(TokenFoldLower(0xFF), ' ');
}

// The first byte is 80h plus the count of integer digits. Each digit d follows as a nibble d+1,
// and a 0 nibble fills up an odd count: 12.5 gives 82, then 2, 3, 6 and the filler, so 82 23 60.
// Zeros ending the decimals are dropped, those of 1000 count. A negative number has its bytes
// complemented, which makes -12.5 7D DC 9F.
TEST(NumberTokens, EncodingTable) {
  struct Case {
    const char* text;
    const char* hex;  // "" for no token
  } cases[] = {
      {"0", "80"},
      {"000", "80"},
      {"-0", "7F FF"},
      {"5", "81 60"},
      {"-5", "7E 9F"},
      {"12.50", "82 23 60"},
      {"12.5", "82 23 60"},
      {"0012.5", "82 23 60"},
      {"$1,234", "84 23 45"},
      {"1 234", "84 23 45"},
      {"0.05", "80 16"},
      {"-12.5", "7D DC 9F"},
      {"1000", "84 21 11"},
      {"10.0", "82 21"},
      {"abc", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> t = Toks(kNumber, c.text);
    if (*c.hex == 0) {
      EXPECT_TRUE(t.empty()) << c.text;
    } else {
      // An ASSERT, because t[0] below must not be read from an empty list.
      ASSERT_EQ(t.size(), 1u) << c.text;
      EXPECT_EQ(Hex(t[0]), c.hex) << c.text;
    }
  }
  // 100 digits are used at most and the integer count stops at 99.
  std::vector<std::string> big = Toks(kNumber, std::string(150, '9'));
  ASSERT_EQ(big.size(), 1u);
  // One count byte plus 100 digits at two to a byte: 1 + 50 = 51.
  EXPECT_EQ(big[0].size(), 51u);
  EXPECT_EQ(uint8_t(big[0][0]), 128 + 99);
}

TEST(NumberTokens, OrderFollowsTheNumbers) {
  const char* ascending[] = {"-100", "-12.5", "-5", "-0.5", "-0", "0", "0.05", "0.5", "5", "12.5", "100"};
  // Neighbours are enough, as order is transitive. The FF after -0 matters here: 7F alone would be
  // a prefix of the 7F 9F for -0.5 and sort before it.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    std::string a = Toks(kNumber, ascending[i])[0], b = Toks(kNumber, ascending[i + 1])[0];
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];  // std::string: unsigned order
  }
}

// A date packs century, year of century (7 bits), month (4) and day (5): for 3/4/90, 19 is 13h, 90
// shifted left once is B4h, and month 3 with day 4 gives 64h. A time packs hour (5 bits), minute
// (6) and second (6) from the top. An invalid date becomes all zeros and sorts first; an invalid
// time becomes hour 24 and sorts last.
TEST(DateTimeTokens, Bytes) {
  EXPECT_EQ(Hex(Toks(kDate, "3/4/90")[0]), "13 B4 64");
  EXPECT_EQ(Hex(Toks(kDate, "03/04/1990")[0]), "13 B4 64");
  EXPECT_EQ(Hex(Toks(kDate, "12/31/2005")[0]), "14 0B 9F");
  EXPECT_EQ(Hex(Toks(kDate, "2/30/90")[0]), "00 00 00");
  EXPECT_EQ(Hex(Toks(kDate, "hello")[0]), "00 00 00");
  EXPECT_EQ(Hex(Toks(kTime, "13:30")[0]), "6B C0 00");
  EXPECT_EQ(Hex(Toks(kTime, "1:30:01pm")[0]), "6B C0 80");
  EXPECT_EQ(Hex(Toks(kTime, "25:00")[0]), "C0 00 00");
  // Dates order by day, across month 7/8 and years.
  EXPECT_LT(Toks(kDate, "7/31/90")[0], Toks(kDate, "8/1/90")[0]);
  EXPECT_LT(Toks(kDate, "12/31/89")[0], Toks(kDate, "1/1/90")[0]);
}

TEST(TokenReader, OperatorsAndRanges) {
  // The range flag sits on the token before the dots, so 1..5 gives true for 1 and false for 5.
  // "<>" shows up as negated, not as an op, which lets "<>=5" be both negated and Equal.
  struct Case {
    int type;
    const char* text;
    std::vector<std::pair<TokenOp, bool>> ops;  // op, range flag
    bool negatedFirst;
  } cases[] = {
      {kNumber, "<5", {{TokenOp::Less, false}}, false},
      {kNumber, ">=5", {{TokenOp::AtLeast, false}}, false},
      {kNumber, "<= 5", {{TokenOp::AtMost, false}}, false},
      {kNumber, "<>=5", {{TokenOp::Equal, false}}, true},
      {kNumber, "<>5", {{TokenOp::None, false}}, true},
      {kNumber, "1..5", {{TokenOp::None, true}, {TokenOp::None, false}}, false},
      {kNumber, "1...5", {{TokenOp::None, true}, {TokenOp::None, false}}, false},
      {kDate, "3/4/90..4/5/91", {{TokenOp::None, true}, {TokenOp::None, false}}, false},
      {kText, "=smith ..jones", {{TokenOp::Equal, true}, {TokenOp::None, false}}, false},
  };
  for (const Case& c : cases) {
    // No handle passes between these calls, so the reader itself keeps its place until EndTokens.
    BeginTokens(c.type, c.text);
    Token t;
    size_t n = 0;
    while (NextToken(t)) {
      // Keeps c.ops[n] in bounds when too many tokens come; the count check after the loop catches
      // too few.
      ASSERT_LT(n, c.ops.size()) << c.text;
      EXPECT_EQ(t.op, c.ops[n].first) << c.text << " token " << n;
      EXPECT_EQ(t.range, c.ops[n].second) << c.text << " token " << n;
      if (n == 0) {
        EXPECT_EQ(t.negated, c.negatedFirst) << c.text;
      }
      ++n;
    }
    EndTokens();
    EXPECT_EQ(n, c.ops.size()) << c.text;
  }
  // The numbers around a range are the two bounds.
  std::vector<std::string> r = Toks(kNumber, "1..12.5");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(TokenToText(TokenKind::Number, r[1]), "12.5");
  // Operators do not change what is indexed.
  EXPECT_EQ(Toks(kText, "a<b>=c"), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(TokenText, BackToText) {
  struct Case {
    int type;
    const char* text;
    const char* shown;
  } cases[] = {
      {kNumber, "12.50", "12.5"},  {kNumber, "-0012.5", "-12.5"}, {kNumber, "0.25", "0.25"},
      {kNumber, "0", "0"},         {kNumber, "-0", "-0"},          {kNumber, "1000", "1000"},
      {kDate, "3/4/90", "3/04/90"}, {kDate, "12/25/2005", "12/25/2005"},
      {kDate, "1/2/1900", "1/02/1900"}, {kTime, "13:30", "13:30:00"},
      {kTime, "1:02:03am", "01:02:03"}, {kText, "o'neil", "O'neil"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> t = Toks(c.type, c.text);
    ASSERT_EQ(t.size(), 1u) << c.text;
    EXPECT_EQ(TokenToText(TokenKindOf(c.type), t[0]), c.shown) << c.text;
  }
  // Damaged token bytes give some text, never a fault.
  EXPECT_EQ(TokenToText(TokenKind::Date, "\x01"), "");
  // The result is dropped on purpose: 85h announces five integer digits, but only four nibbles
  // follow and F stands for no digit. Returning at all is the test.
  TokenToText(TokenKind::Number, "\x85\xFF\xFF");
}

TEST(TokenText, KeyListJoinsAndCuts) {
  EXPECT_EQ(KeyList(kText, "the  quick, brown fox", 255), "The Quick Brown Fox");
  // A limit of 12 leaves 11 characters, and the cut may fall inside a word.
  EXPECT_EQ(KeyList(kText, "the quick brown", 12), "The Quick B");
  EXPECT_EQ(KeyList(kText, "", 20), "");
  EXPECT_EQ(KeyList(kNumber, "12.50", 20), "\x82\x23\x60");
}

TEST(SortKeys, LevelKeys) {
  EXPECT_EQ(LevelKey(kText, "b a", false), "B\x01" "A\x01");
  EXPECT_EQ(LevelKey(kText, "", false), "\x01");
  // Descending complements; the complement of an empty value starts with
  // FEh and gets FEh in front.
  EXPECT_EQ(LevelKey(kText, "", true), "\xFE\xFE");
  // "A" with its end mark is 41 01, and the complement of each byte gives BE FE.
  EXPECT_EQ(LevelKey(kText, "A", true), "\xBE\xFE");
  EXPECT_EQ(LevelKey(kNumber, "5", false), "\x81\x60\x01");
  EXPECT_EQ(LevelKey(kNumber, "5", true), "\x7E\x9F\xFE");
  // Text keys are collated: an accented letter kept by the word reader
  // becomes its base letter.
  EXPECT_EQ(LevelKey(kText, "caf\x82", false), "Cafe\x01");
  // At most 60 bytes.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "word ";
  // Each "Word" takes 5 bytes with its 01h, so 30 of them make 150 bytes before the cut.
  EXPECT_EQ(LevelKey(kText, many, false).size(), 60u);
  EXPECT_EQ(LevelKey(kText, many, true).size(), 60u);
  // Ascending and descending levels order the other way round.
  EXPECT_LT(LevelKey(kNumber, "3", false), LevelKey(kNumber, "20", false));
  // 3 starts with 81h and 20 with 82h; complemented these are 7Eh and 7Dh, which turns the order
  // round.
  EXPECT_GT(LevelKey(kNumber, "3", true), LevelKey(kNumber, "20", true));
  EXPECT_GT(LevelKey(kText, "", true), LevelKey(kText, "zzz", true));
}

TEST(SortKeys, CollateText) {
  std::string k = "M\x81ller\x01";
  CollateText(k);
  EXPECT_EQ(k, "Mueller\x01");
  k = "Stra\xE1" "e\x01";
  CollateText(k);
  EXPECT_EQ(k, "StraSse\x01");
  // Works in place and can lengthen the key: these ten letters become 17 characters, and the
  // closing 01h stays as it is.
  k = "\x8E\x92\x99\x9A\x84\x91\x94\x80\xA4\xA5\x01";
  CollateText(k);
  EXPECT_EQ(k, "AeAeOeUeaeaeoeCnN\x01");
  k = "Plain Text\x01";
  CollateText(k);
  EXPECT_EQ(k, "Plain Text\x01");
}

TEST(ObjectIds, IncrementSequence) {
  // The first byte is the length; the rest is a big-endian count whose leading one bits grow with
  // the length. 7F is 127, 80 80 is 128, BF FF is 16383 and C0 40 00 is 16384. The s suffix keeps
  // the zero bytes inside the literals.
  struct Case {
    std::string from, to;
  } cases[] = {
      {""s, "\x01\x01"s},
      {"\x01\x01"s, "\x01\x02"s},
      {"\x01\x7F"s, "\x02\x80\x80"s},
      {"\x02\x80\xFF"s, "\x02\x81\x00"s},
      {"\x02\xBF\xFF"s, "\x03\xC0\x40\x00"s},
      {"\x03\xDF\xFF\xFF"s, "\x04\xE0\x20\x00\x00"s},
      {"\x04\xEF\xFF\xFF\xFF"s, "\x05\xF0\x10\x00\x00\x00"s},
      {"\x05\xF7\xFF\xFF\xFF\xFF"s, "\x06\xF8\x08\x00\x00\x00\x00"s},
      {"\x06\xFB\xFF\xFF\xFF\xFF\xFF"s, "\x07\xFC\x04\x00\x00\x00\x00\x00"s},
      {"\x07\xFD\xFF\xFF\xFF\xFF\xFF\xFF"s, "\x08\xFE\x02\x00\x00\x00\x00\x00\x00"s},
      {"\x08\xFE\x02\x00\x00\x00\x00\x00\xFF"s, "\x08\xFE\x02\x00\x00\x00\x00\x01\x00"s},
  };
  for (const Case& c : cases) {
    std::string id = c.from;
    dbIncrementId(255, id);
    EXPECT_EQ(Hex(id), Hex(c.to)) << Hex(c.from);
  }
  // Every ID of up to three bytes is greater than the one before it.
  std::string id, prev;
  for (int i = 0; i < 16384; ++i) {
    prev = id;
    dbIncrementId(255, id);
    // On the first pass prev is empty, and substr(1) would throw.
    if (i > 0) {
      // The length byte is left out, so the count bytes alone must rank a longer ID after a
      // shorter one.
      ASSERT_LT(prev.substr(1), id.substr(1)) << Hex(prev);
    }
  }
  EXPECT_EQ(Hex(id), "03 C0 40 00");  // 127 one-byte and 16256 two-byte IDs come first
}

}  // namespace
