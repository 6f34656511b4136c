// A group handle walking the records group in key order: each record read
// whole by hbReadMember and its values put and deleted next to the handle's
// position, while the file handle splits, removes and rewrites blocks under
// it between the steps; and the walk over a damaged leaf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/strings.h"
#include "test_ui.h"

namespace {

using namespace std::string_literals;
using Event = TestStorageUi::Event;

std::string P(std::initializer_list<int> b) { return BytePath(b); }

// A record key of two bytes as one component.
std::string Key(int i) { return Comp(std::string{char(0x80 + i / 256), char(i % 256)}); }

// Record -> field byte -> value ("" for a bare key).
using Model = std::map<std::string, std::map<int, std::string>>;

// model_ mirrors the records group (path component 5) as long as changes go through Put, Drop and
// DropRecord. A direct hbPut bypasses it, which suits only data outside that group or data removed
// again before the next comparison.
class PositionedWalk : public testing::Test {
 public:
  void SetUp() override {
    setenv("CORVELLA_BUFFERS", "4096", 1);
    ui_.carryOn = false;
    SetStorageUi(&ui_);
    ASSERT_TRUE(WithCatchPoint([] { hbInit(); }));
    file_ = testing::TempDir() + "poswalk_" + std::to_string(getpid()) + ".db";
    unlink(file_.c_str());
  }
  void TearDown() override {
    WithCatchPoint([] {
      for (Handle h = 0; h < kHandleSlots; ++h)
        if (hbInUse(h)) hbClose(h);
    });
    SetStorageUi(nullptr);
    unlink(file_.c_str());
  }

  // The group handle stands inside component 5 already, so its path starts at the record key; only
  // the file handle needs the prefix. Either way the model gets the same entry, and a put to a
  // removed record creates it again.
  void Put(Handle h, int rec, int field, const std::string& v) {
    hbPut(h, (h == kDbHandle ? P({5}) : ""s) + Key(rec) + P({field}), v);
    model_[Key(rec)][field] = v;
  }
  void Drop(Handle h, int rec, int field) {
    hbDelete(h, (h == kDbHandle ? P({5}) : ""s) + Key(rec) + P({field}));
    auto it = model_.find(Key(rec));
    if (it == model_.end()) return;
    it->second.erase(field);
    // A record group left empty stays in the file.
  }
  void DropRecord(int rec) {
    hbDelete(kDbHandle, P({5}) + Key(rec));
    model_.erase(Key(rec));
  }
  // The record read through the handle, as the model holds it.
  std::map<int, std::string> ReadWhole(Handle g, int rec, bool& found) {
    MemberScan m;
    found = hbReadMember(g, Key(rec), P({1, 2, 3, 9}), m);
    std::map<int, std::string> got;
    if (!found) return got;
    EXPECT_EQ(m.kind, kKindGroup);
    // Same numbers in the same order as the path given to hbReadMember, because parts[i] answers
    // for the i-th field asked for. Fields not found stay out of the map, just as the model has no
    // entry for them.
    const int fields[] = {1, 2, 3, 9};
    for (size_t i = 0; i < m.parts.size(); ++i)
      if (m.parts[i].found) got[fields[i]] = m.parts[i].value;
    return got;
  }
  void ExpectModel() {
    for (const auto& [rec, fields] : model_) {
      for (const auto& [field, v] : fields) {
        std::string got;
        EXPECT_TRUE(hbGet(kDbHandle, P({5}) + rec + P({field}), 255, got)) << ShowBytes(rec);
        EXPECT_EQ(got, v) << ShowBytes(rec) << " field " << field;
      }
    }
    // The stream below reads the file on disk, so changes still held in the engine's buffers have
    // to be written first.
    hbFlushAll();
    std::ifstream in(file_, std::ios::binary);
    std::vector<std::string> problems =
        CheckImage(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
  }

  TestStorageUi ui_;
  std::string file_;
  Model model_;
};

// For each interference, a fresh file is walked from record 0 to 159: read through g, change the
// tree through the file handle, put and delete through g, read again. Comparing both reads with
// the model shows whether g still finds its place.
TEST_F(PositionedWalk, ReadsAndPutsFollowTheTreeThroughChangesUnderTheHandle) {
  constexpr int kRecords = 160;
  // What the file handle does between the handle's read of record i and its
  // puts there.
  const std::vector<std::pair<const char*, std::function<void(PositionedWalk&, int)>>> cases = {
      {"nothing", [](PositionedWalk&, int) {}},
      {"the block under the handle splits",
       [](PositionedWalk& t, int i) { t.Put(kDbHandle, i, 9, std::string(250, char('a' + i % 26))); }},
      {"the block ahead splits",
       [](PositionedWalk& t, int i) { t.Put(kDbHandle, i + 1, 9, std::string(240, 'n')); }},
      {"the record under the handle is removed", [](PositionedWalk& t, int i) { t.DropRecord(i); }},
      {"the next record is removed", [](PositionedWalk& t, int i) { t.DropRecord(i + 1); }},
      {"a record over several blocks is removed ahead",
       [](PositionedWalk& t, int i) {
         // Six values of 250 bytes make 1500, more than two 512-byte blocks can hold. They bypass
         // the model because DropRecord takes the whole record away at once.
         for (int f = 10; f < 16; ++f) hbPut(kDbHandle, P({5}) + Key(i + 2) + P({f}), std::string(250, 'r'));
         t.DropRecord(i + 2);
       }},
      {"a value under the handle is rewritten in place",
       [](PositionedWalk& t, int i) {
         auto it = t.model_.find(Key(i));
         if (it == t.model_.end() || !it->second.count(1)) return;
         std::string v = it->second[1];
         for (char& c : v) c = c == 'x' ? 'y' : 'x';
         t.Put(kDbHandle, i, 1, v);
       }},
      {"the root grows elsewhere",
       [](PositionedWalk&, int i) {
         if (i % 16) return;
         for (int k = 0; k < 30; ++k)
           hbPut(kDbHandle, P({6}) + Key(i * 30 + k), std::string(200, 'g'));
       }},
  };
  for (const auto& [what, interfere] : cases) {
    SCOPED_TRACE(what);
    unlink(file_.c_str());
    model_.clear();
    ASSERT_TRUE(hbCreate(file_, kDbHandle));
    for (int i = 0; i < kRecords; ++i) {
      Put(kDbHandle, i, 1, std::string(size_t(5 + i % 25), 'x'));
      Put(kDbHandle, i, 2, std::to_string(i * 37));
      if (i % 3) Put(kDbHandle, i, 3, std::string(size_t(1 + i % 60), 'z'));
    }
    hbCommit();
    Handle g = 30;
    hbOpenGroup(kDbHandle, P({5}), g);
    for (int i = 0; i < kRecords; ++i) {
      bool found = false;
      std::map<int, std::string> got = ReadWhole(g, i, found);
      auto it = model_.find(Key(i));
      // When the next record is removed each time, record 1 is already gone as the walk arrives:
      // both sides must say so, and the put further down creates it anew with field 2 alone.
      ASSERT_EQ(found, it != model_.end()) << i;
      if (found) {
        ASSERT_EQ(got, it->second) << i;
      }
      interfere(*this, i);
      // Next to the position: a value of another length, one removed.
      Put(g, i, 2, std::string(size_t(1 + (i * 7) % 90), char('0' + i % 10)));
      // Record 4 has a field 3 to lose; record 12, a multiple of 3, never had one, so the delete
      // also runs on a missing key.
      if (i % 4 == 0) Drop(g, i, 3);
      got = ReadWhole(g, i, found);
      ASSERT_TRUE(found) << i;
      // Looked up afresh, since the interference may have erased the entry that the iterator above
      // pointed to.
      ASSERT_EQ(got, model_[Key(i)]) << i;
    }
    // A record that is not there: false, and the walk goes on from it.
    bool found = true;
    EXPECT_TRUE(ReadWhole(g, kRecords + 5, found).empty());
    EXPECT_FALSE(found);
    hbClose(g);
    EXPECT_TRUE(ui_.events.empty());
    ExpectModel();
    hbClose(kDbHandle);
  }
}

TEST_F(PositionedWalk, AWalkOverADamagedLeafIsTheDamagedReport) {
  ASSERT_TRUE(hbCreate(file_, kDbHandle));
  for (int i = 0; i < 300; ++i) hbPut(kDbHandle, P({5}) + Key(i) + P({3}), std::string(80, 'd'));
  hbFlushAll();
  hbClose(kDbHandle);
  std::string img;
  {
    std::ifstream in(file_, std::ios::binary);
    img.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Each patch is a file offset and the bytes to put there. usedLen is two bytes, low byte first,
  // at offset 8 of a block: FF 01 is 511, more than the 502 bytes after the ten-byte header, and
  // 0C 00 is 12. The s suffix keeps the zero bytes in the strings.
  const std::vector<std::pair<const char*, std::pair<long, std::string>>> cases = {
      {"leaf usedLen past the area", {512 * 5 + 8, "\xFF\x01"s}},
      {"garbage leaf", {512 * 6, std::string(512, '\xC3')}},
      {"leaf chain ends early", {512 * 4 + 4, "\x00\x00"s}},
      {"entry running past usedLen", {512 * 5 + 8, "\x0C\x00"s}},
  };
  int opened = 0;
  for (const auto& [what, patch] : cases) {
    SCOPED_TRACE(what);
    {
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out.write(img.data(), long(img.size()));
      out.seekp(patch.first);
      out.write(patch.second.data(), long(patch.second.size()));
    }
    ui_.events.clear();
    if (!hbOpen(file_, kDbHandle)) continue;  // refused at the open checks
    ++opened;
    int read = 0;
    bool failed = false;
    // With carryOn off, a damage report abandons the block at that point; read lives outside it
    // and so keeps the count reached.
    WithCatchPoint([&] {
      Handle g = 30;
      hbOpenGroup(kDbHandle, P({5}), g);
      for (int i = 0; i < 300 && !failed; ++i) {
        MemberScan m;
        if (hbReadMember(g, Key(i), P({3}), m) && m.parts[0].found) ++read;
        else failed = true;
      }
    });
    EXPECT_LT(read, 300);
    EXPECT_TRUE(ui_.Saw(Event::Damaged) || ui_.Saw(Event::FileError));
    // The walk has no close for g, and the next case needs handle 30 and kDbHandle again.
    WithCatchPoint([] {
      for (Handle h = 0; h < kHandleSlots; ++h)
        if (hbInUse(h)) hbClose(h);
    });
  }
  // A file refused by hbOpen was skipped above, so this makes sure that each patch got as far as
  // the walk.
  EXPECT_EQ(opened, int(cases.size()));
}

}  // namespace
