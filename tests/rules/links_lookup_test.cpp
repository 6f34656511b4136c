// Link definitions, lookup files and matching records, in process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "rules/linksubs.h"
#include "rules/lookfile.h"
#include "rules/trigger.h"
#include "rules/uselinks.h"
#include "links_fixture.h"

using links_test::InDir;
using links_test::MakePair;
using testutil::ScratchDir;

namespace {

// Returns the raw contents of a file, opened in binary mode so that two readings can be compared
// byte for byte. A file that cannot be opened reads as an empty string.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Encodes a link with two pairs, checks the fixed positions of the result and decodes it again.
// The same bytes then serve as the pattern for the damaged values, each of which spoils one thing.
TEST(LinkDefinition, StoredFormRoundTripsAndDamagedValuesAreRefused) {
  LinkDef link;
  link.name = "parts #2";
  link.pairs = {{Comp("\x01"), Comp("\x02")}, {Comp("\x80\x81"), Comp("\x03")}};
  std::string v = EncodeLink(link);
  // 23 bytes come before the pairs and each pair takes 14, so two pairs make 51. Byte 0 counts
  // what follows it (14 * 2 + 22 = 50), and byte 22 holds the number of pairs.
  ASSERT_EQ(v.size(), 23u + 28u);
  EXPECT_EQ(static_cast<uint8_t>(v[0]), 14 * 2 + 22);
  EXPECT_EQ(static_cast<uint8_t>(v[22]), 2);
  LinkDef back;
  ASSERT_TRUE(DecodeLink(v, back));
  EXPECT_EQ(back.name, link.name);
  ASSERT_EQ(back.pairs.size(), 2u);
  EXPECT_EQ(back.pairs[1].trigger, link.pairs[1].trigger);
  EXPECT_EQ(back.pairs[1].match, link.pairs[1].match);

  // The values are std::string and not C strings because several contain zero bytes. Cut to 22
  // bytes, the value loses its pair count. Cut to 40, it still announces two pairs but has room
  // after byte 23 for one of 14 bytes and 3 bytes of the next.
  struct Case {
    const char* what;
    std::string value;
  } bad[] = {
      {"empty", ""},
      {"short", v.substr(0, 22)},
      {"no name", std::string(1, v[0]) + '\0' + v.substr(2)},
      {"no pair", v.substr(0, 22) + '\0'},
      {"pairs past the value", v.substr(0, 40)},
      {"pair key too long", v.substr(0, 24) + '\x09' + v.substr(25)},
  };
  for (const Case& c : bad) {
    LinkDef out;
    EXPECT_FALSE(DecodeLink(c.value, out)) << c.what;
  }
  // What cannot be stored is not encoded.
  LinkDef none = link;
  // A refusal comes back as the empty string, which DecodeLink refuses in turn (the "empty" case
  // above), so it cannot be taken for a definition.
  none.pairs.clear();
  EXPECT_EQ(EncodeLink(none), "");
  LinkDef longName = link;
  // One character too many: of the 22 bytes before the pair count, one is the total length and one
  // the name's length, which leaves 20 for the name.
  longName.name = std::string(21, 'x');
  EXPECT_EQ(EncodeLink(longName), "");
  LinkDef many = link;
  many.pairs.assign(kMaxLinkPairs + 1, link.pairs[0]);
  EXPECT_EQ(EncodeLink(many), "");
}

// The normalized name is what the name index and the formulas use, so different spellings of one
// link must meet in it. Directory and extension go, letter case is evened out and runs of spaces
// shrink to one, but a number such as "#2" stays, since it tells two links to the same file apart.
TEST(LinkDefinition, NormalizedNames) {
  struct Case {
    const char* name;
    const char* normalized;
  } cases[] = {
      {"parts", "Parts"},        {"PARTS.DB", "Parts"},     {"c:\\data\\parts.db", "Parts"},
      {"../x/PaRtS.db #2", "Parts #2"}, {"  parts   #12 ", "Parts #12"}, {"", ""},
      {".db", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLinkName(c.name), c.normalized) << c.name;
  // The way back to a file name drops the number and adds ".db" only where no extension is given;
  // a directory in the name is kept.
  EXPECT_EQ(LookupFileName("parts #2"), "parts.db");
  EXPECT_EQ(LookupFileName("sub/parts.dat"), "sub/parts.dat");
}

// A link is stored as its definition plus one entry under its normalized name and one under each
// trigger field. The test changes the name and the trigger together and checks that the old
// entries go as the new ones appear.
TEST(LinkTable, CreateRewriteRemoveKeepTheIndexesInStep) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {}, true);
  EXPECT_TRUE(hbExists(kDbHandle, kp::LinkNamed("Parts") + p.link));
  EXPECT_TRUE(hbExists(kDbHandle, kp::LinkTriggersOf(p.base.field["Code"]) + p.link));
  // Being the trigger of a link is what makes the field count as in use; the last check of this
  // test sees that end with the link.
  EXPECT_TRUE(IsFieldInUse(kDbHandle, p.base.field["Code"]));
  std::string id;
  ASSERT_TRUE(ResolveLinkName(kDbHandle, "PARTS", id));
  EXPECT_EQ(id, p.link);
  EXPECT_FALSE(ResolveLinkName(kDbHandle, "nuts", id));

  LinkDef old;
  ASSERT_TRUE(ReadLink(kDbHandle, p.link, old));
  LinkDef now = old;
  now.name = "parts #2";
  now.pairs[0].trigger = p.base.field["Qty"];
  // Both definitions are passed: the old one tells which index entries to take out, the new one
  // which to put in.
  RewriteLink(kDbHandle, old, now);
  EXPECT_FALSE(hbExists(kDbHandle, kp::LinkNamed("Parts")));
  EXPECT_TRUE(hbExists(kDbHandle, kp::LinkNamed("Parts #2") + p.link));
  EXPECT_FALSE(hbExists(kDbHandle, kp::LinkTriggersOf(p.base.field["Code"])));
  EXPECT_EQ(LinksTriggeredBy(kDbHandle, p.base.field["Qty"]), std::vector<std::string>{p.link});

  // Removal is given the definition as it now stands, because the entries to delete are those
  // under "Parts #2" and Qty.
  RemoveLinkDefinition(kDbHandle, now);
  EXPECT_TRUE(ListLinks(kDbHandle).empty());
  EXPECT_FALSE(hbExists(kDbHandle, kp::LinkTriggersOf(p.base.field["Qty"])));
  EXPECT_FALSE(IsFieldInUse(kDbHandle, p.base.field["Qty"]));
}

// Between SetupLinks and TeardownLinks, ReadLink may answer from memory, so rewriting, creating
// and removing a link must each keep that memory in step with the file.
TEST(LinkTable, DefinitionsHeldForTheSessionFollowEveryChange) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {}, true);
  SetupLinks();
  LinkDef old, got;
  ASSERT_TRUE(ReadLink(kDbHandle, p.link, old));
  ASSERT_TRUE(ReadLink(kDbHandle, p.link, got));  // from memory
  // Comparing the encoded forms covers the name and the pairs in one step. The ID is not part of
  // the stored form, which is also why this definition can be written under another link's ID
  // further down.
  EXPECT_EQ(EncodeLink(got), EncodeLink(old));
  LinkDef now = old;
  now.name = "parts #2";
  now.pairs[0].trigger = p.base.field["Qty"];
  RewriteLink(kDbHandle, old, now);
  ASSERT_TRUE(ReadLink(kDbHandle, p.link, got));
  EXPECT_EQ(EncodeLink(got), EncodeLink(now));
  LinkDef added = old;
  std::string second = CreateLink(kDbHandle, added);
  ASSERT_TRUE(ReadLink(kDbHandle, second, got));
  EXPECT_EQ(got.name, old.name);
  RemoveLinkDefinition(kDbHandle, now);
  EXPECT_FALSE(ReadLink(kDbHandle, p.link, got));
  TeardownLinks();
  // Outside a session every read goes to the file.
  hbPut(kDbHandle, kp::LinkDefinition(second), EncodeLink(now));
  // The value was put straight into the file, past RewriteLink, so a copy still held in memory
  // would show here as the old name.
  ASSERT_TRUE(ReadLink(kDbHandle, second, got));
  EXPECT_EQ(got.name, now.name);
}

// Runs one link from six base records, then checks the list of matches, where lookups leave
// scratch data and how link paths are written out.
TEST(FindMatches, FirstMatchMoreThanOneMissingTriggerAndNoMatch) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir,
                    {{{"Code", "A1"}}, {{"Code", "b2"}}, {{"Qty", "3"}}, {{"Code", "ZZ"}},
                     {{"Code", "C3 D4"}}, {{"Code", "C3"}}},
                    true);
  InDir in(dir);
  struct Case {
    int record;
    bool noSearch;
    const char* price;  // of the first match; "" for none
    bool more;
  } cases[] = {
      {0, false, "10", false},  // one match
      {1, false, "20", true},   // two: the first in record order, words compare folded
      {2, true, "", false},     // no trigger value: no search
      {3, false, "", false},    // nothing matches
      {4, false, "30", false},  // every word of the value
      {5, false, "30", false},  // each word exactly: "C3" is a word of "C3 D4"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string rec = kp::Record(p.base.records[c.record]);
    MatchResult r;
    // True means that the lookup file was reached, not that a record matched: it holds for the
    // records without a trigger value and without a match as well.
    ASSERT_TRUE(FindMatches(kDbHandle, rec, p.link, r));
    EXPECT_NE(r.file, 0);
    EXPECT_EQ(r.noSearch, c.noSearch);
    EXPECT_EQ(r.more, c.more);
    std::string text;
    int type = 0;
    // Here the result does tell whether there was a match. The field's type is filled in either
    // way, as the check on it below expects a number in each case.
    EXPECT_EQ(LinkedFieldValue(kDbHandle, rec, p.link, p.parts.field["Price"], text, type),
              *c.price != '\0');
    EXPECT_EQ(text, c.price);
    EXPECT_EQ(type, links_test::kNumber);
  }
  // All matches for a summary; the cache answers again without the scratch
  // group left behind in the base file.
  Handle file = 0;
  std::vector<std::string> ids;
  ASSERT_TRUE(AllMatches(kDbHandle, kp::Record(p.base.records[1]), p.link, file, ids));
  // Record 1 holds "b2", which matches the second and third records of parts.db. They come in
  // record order, so the first is the one with price 20 that the single lookup gave.
  EXPECT_EQ(ids, (std::vector<std::string>{p.parts.records[1], p.parts.records[2]}));
  // Lookups answered from the lookup file's index write nothing into the
  // base file.
  EXPECT_FALSE(hbExists(kDbHandle, kp::LinkScratch()));
  // A trigger value that only a request page answers ("=": an empty field)
  // goes through the page; the lookups' scratch stays in the base file until
  // the links are torn down.
  hbPut(kDbHandle, kp::Record(p.base.records[3]) + p.base.field["Code"], "=");
  MatchResult empty;
  // The scan finder's Probe returns -1 for a pattern with an operator character such as "=", which
  // sends the lookup through a request page and so creates the scratch group.
  ASSERT_TRUE(FindMatches(kDbHandle, kp::Record(p.base.records[3]), p.link, empty));
  EXPECT_TRUE(hbExists(kDbHandle, kp::LinkScratch()));
  ReleaseLookupScratch();
  EXPECT_FALSE(hbExists(kDbHandle, kp::LinkScratch()));
  EXPECT_EQ(LinkPathText(kDbHandle, p.link), "parts:");
  EXPECT_EQ(LinkPathText(kDbHandle, p.link + Comp("\x7F")), "parts\xAF???");
}

// The new value is written with a plain hbPut and no call tells the lookups about it, so they must
// notice by themselves that a remembered match belongs to the old value.
TEST(FindMatches, AChangedTriggerValueIsSearchedAgain) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {{{"Code", "A1"}}}, true);
  InDir in(dir);
  std::string rec = kp::Record(p.base.records[0]);
  std::string text;
  int type = 0;
  ASSERT_TRUE(LinkedFieldValue(kDbHandle, rec, p.link, p.parts.field["Maker"], text, type));
  EXPECT_EQ(text, "Acme");
  hbPut(kDbHandle, rec + p.base.field["Code"], "C3 D4");
  ASSERT_TRUE(LinkedFieldValue(kDbHandle, rec, p.link, p.parts.field["Maker"], text, type));
  EXPECT_EQ(text, "Cog");
}

// A path is the IDs of its links joined together, each looked up in the file that the links before
// it lead to. The test follows one path to a third file and two that return to a file already on
// the way.
TEST(FindMatches, NestedLinksAndAPathThatLoopsBack) {
  ScratchDir dir;
  fixture::StorageScope storage;
  storage.keys.answer = key::Esc;  // the panel for t.db is left with Esc
  auto p = MakePair(dir, {{{"Code", "A1"}}});
  // parts.db links on to makers.db by Maker, and back to t.db by Code.
  auto makers = fixture::Build(dir / "makers.db", {.fields = {{"Name", 1}, {"City", 1}},
                                                   .records = {{{"Name", "Acme"}, {"City", "Oslo"}}}});
  // Links are created in the file open as handle 1, so parts.db takes that place for a while and
  // must be closed before t.db is opened again.
  ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
  LinkDef toMakers{"", "makers", {{p.parts.field["Maker"], makers.field["Name"]}}};
  std::string m = CreateLink(kDbHandle, toMakers);
  LinkDef back{"", "t", {{p.parts.field["Code"], p.base.field["Code"]}}};
  std::string b = CreateLink(kDbHandle, back);
  hbClose(kDbHandle);
  // Taken once both links are stored and the file is closed, so a later difference can come only
  // from the lookups.
  const std::string partsBefore = Bytes(dir / "parts.db");

  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  {
    InDir in(dir);
    std::string rec = kp::Record(p.base.records[0]);
    std::string text;
    int type = 0;
    // Code A1 leads to the parts record whose Maker is Acme, and that to the makers record named
    // Acme, whose City is Oslo.
    EXPECT_TRUE(LinkedFieldValue(kDbHandle, rec, p.link + m, makers.field["City"], text, type));
    EXPECT_EQ(text, "Oslo");
    EXPECT_EQ(LinkPathText(kDbHandle, p.link + m), "parts\xAFmakers:");
    // Back to the base file: nothing found, and no second handle on t.db.
    MatchResult r;
    EXPECT_FALSE(FindMatches(kDbHandle, rec, p.link + b, r));
    EXPECT_FALSE(LinkedFieldValue(kDbHandle, rec, p.link + b, p.base.field["Qty"], text, type));
    // A path through one link twice comes back to parts.db.
    EXPECT_FALSE(FindMatches(kDbHandle, rec, p.link + b + p.link, r));
  }
  hbClose(kDbHandle);
  // Lookups wrote nothing to the lookup file.
  EXPECT_EQ(Bytes(dir / "parts.db"), partsBefore);
}

// Each case replaces or removes parts.db while both files are closed, then looks up a price
// through the link. The lookup must fail without a value and leave the bad file as it was.
TEST(FindMatches, BadLookupFilesFindNothing) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> spoil;
  } cases[] = {
      {"not a database", [](const ScratchDir& d) { d.Write("parts.db", std::string(2048, 'x')); }},
      {"empty file", [](const ScratchDir& d) { d.Write("parts.db", ""); }},
      {"missing", [](const ScratchDir& d) { unlink((d / "parts.db").c_str()); }},
      {"damaged blocks",
       [](const ScratchDir& d) {
         std::string bytes = d.Read("parts.db");
         // The first 512 bytes stay intact, so unlike the first case this file still begins like a
         // real one and the damage is met further in.
         for (size_t i = 512; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
         d.Write("parts.db", bytes);
       }},
      {"the base file itself",
       [](const ScratchDir& d) {
         // The old file has to go first, since symlink fails when the name already exists.
         unlink((d / "parts.db").c_str());
         if (symlink((d / "t.db").c_str(), (d / "parts.db").c_str()) != 0) ADD_FAILURE();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fixture::StorageScope storage;
    storage.keys.answer = key::Esc;  // the path panel is left with Esc
    auto p = MakePair(dir, {{{"Code", "A1"}}});
    c.spoil(dir);
    const std::string before = dir.Exists("parts.db") ? dir.Read("parts.db") : "";
    ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
    {
      // The inner block ends before hbClose, so the links are torn down while the base file, which
      // can hold their scratch group, is still open.
      InDir in(dir);
      std::string text;
      int type = 0;
      EXPECT_FALSE(LinkedFieldValue(kDbHandle, kp::Record(p.base.records[0]), p.link,
                                    p.parts.field["Price"], text, type));
      EXPECT_EQ(text, "");
      Handle file = 0;
      // Reaching the file may succeed or fail here; what is ruled out is getting the base file's
      // own handle as the lookup file.
      EXPECT_FALSE(ReachLinkedFile(kDbHandle, p.link, file) && file == kDbHandle);
    }
    hbClose(kDbHandle);
    // With the symbolic link, parts.db reads as t.db itself, so that case is left out of the
    // comparison.
    if (std::string(c.what) != "the base file itself" && dir.Exists("parts.db")) {
      EXPECT_EQ(dir.Read("parts.db"), before);
    }
  }
}

TEST(FindMatches, AMatchFieldThatIsGoneFindsNothing) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {{{"Code", "A1"}}});
  ASSERT_TRUE(fixture::Reopen(dir / "parts.db"));
  // The field and its index go, as a damaged or older file may have it.
  hbDelete(kDbHandle, kp::FieldDef(p.parts.field["Code"]));
  hbDelete(kDbHandle, kp::FieldIndex(p.parts.field["Code"]));
  hbClose(kDbHandle);
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  InDir in(dir);
  MatchResult r;
  // Unlike an unreadable file, a missing match field is no failure: the file is reached and the
  // result simply names no record, though A1 would have matched before.
  ASSERT_TRUE(FindMatches(kDbHandle, kp::Record(p.base.records[0]), p.link, r));
  EXPECT_TRUE(r.record.empty());
}

// Three InDir blocks stand for three sessions: the path is corrected by hand, then found without
// asking, then given up.
TEST(LookupFile, FoundInItsRecordedDirectoryAfterItMoved) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {{{"Code", "A1"}}});
  mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(rename((dir / "parts.db").c_str(), (dir / "sub/parts.db").c_str()), 0);
  ASSERT_TRUE(fixture::Reopen(dir / "t.db"));
  {
    InDir in(dir);
    // Not found under its name; the panel takes the corrected path.
    for (char ch : std::string("sub/parts.db")) storage.keys.queued.push_back(ch);
    storage.keys.queued.push_back(key::Enter);
    Handle file = 0;
    ASSERT_TRUE(OpenLookupFile("parts", LookupAsk::Correct, file));
    EXPECT_TRUE(storage.keys.Saw("This lookup file was not found.  Correct and retry, or press Esc to ignore it."));
    char real[4096];
    ASSERT_TRUE(realpath((dir / "sub").c_str(), real));
    // The path was typed relative to the current directory, but the directory is recorded in
    // absolute form, hence the comparison with realpath.
    EXPECT_EQ(RecordedLookupDirectory("parts"), real);
  }
  {
    // A later session looks in the recorded directory first: no panel.
    InDir in(dir);
    // Prompts from the first session are cleared so that an empty list proves that no panel came
    // up. The Esc answer would also make the open fail if one did.
    storage.keys.prompts.clear();
    storage.keys.answer = key::Esc;
    Handle file = 0;
    EXPECT_TRUE(OpenLookupFile("parts", LookupAsk::Correct, file));
    EXPECT_TRUE(storage.keys.prompts.empty());
  }
  {
    // Esc on the panel gives the file up for the session.
    InDir in(dir);
    // The file now lies neither under its name nor in the recorded directory, so the panel has to
    // come up again.
    ASSERT_EQ(rename((dir / "sub/parts.db").c_str(), (dir / "gone.db").c_str()), 0);
    storage.keys.answer = key::Esc;
    Handle file = 0;
    EXPECT_FALSE(OpenLookupFile("parts", LookupAsk::Correct, file));
    storage.keys.prompts.clear();
    // The second try in the same session must fail quietly; the prompts were cleared after the
    // first so that only a new panel would show.
    EXPECT_FALSE(OpenLookupFile("parts", LookupAsk::Correct, file));
    EXPECT_TRUE(storage.keys.prompts.empty());
  }
  hbClose(kDbHandle);
}

// Checks which layout items are to be redrawn when a field changes. Price and Maker come through
// the link, so they depend on its trigger field Code.
TEST(ItemRefresh, LinkedItemsUnderTheirTriggersAndCalculationsUnderThemselves) {
  ScratchDir dir;
  fixture::StorageScope storage;
  auto p = MakePair(dir, {}, true);
  std::string calc = CreateField(kDbHandle, "Total", 4);
  LayoutRef lay{kDbHandle, p.base.layout};
  PutItem(lay, FieldItem(6, 21, 10, 4, calc));
  RebuildItemRefresh(kDbHandle, p.base.layout);
  // Only the field items at column 21 are listed; the labels at column 1 of the same lines never
  // change with the data.
  EXPECT_EQ(ItemsToRefresh(kDbHandle, p.base.field["Code"]),
            (std::vector<std::string>{ItemKey(4, 21), ItemKey(5, 21)}));
  EXPECT_EQ(ItemsToRefresh(kDbHandle, calc), std::vector<std::string>{ItemKey(6, 21)});
  // Qty is neither a trigger nor a calculation, so no item is listed for it.
  EXPECT_TRUE(ItemsToRefresh(kDbHandle, p.base.field["Qty"]).empty());
  hbClose(kDbHandle);
}

}  // namespace
