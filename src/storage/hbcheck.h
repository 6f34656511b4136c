// Integrity check and dump of a database file, read block by block from the
// raw bytes, independently of the tree access method. The check proves the
// file's structure: every level a well-formed stream of groups with correct
// context prefixes and strictly ascending keys, one correct index entry per
// block, consistent level chains, a sound free list, the header words and the
// signature. Work is bounded on any input: no recursion, every chain walk
// stops at a block seen before. What the records, indexes and the sets
// built on them must agree on is checked on top of this walk by
// storage/reccheck.h, which also offers the whole check of --check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The problems a check found, as lines of text: at most 200 are kept; the
// ones past that are only counted, and Take adds "... and N more problems".
class CheckProblems {
 public:
  static constexpr size_t kMaxKept = 200;
  bool Full() const { return list_.size() >= kMaxKept; }
  void Add(std::string s) {
    if (!Full()) list_.push_back(std::move(s));
    else ++dropped_;
  }
  // Counts a problem whose text is not made, once the list is full.
  void Drop() { ++dropped_; }
  // The lines; the list is left empty.
  std::vector<std::string> Take() {
    if (dropped_) list_.push_back("... and " + std::to_string(dropped_) + " more problems");
    return std::move(list_);
  }

 private:
  std::vector<std::string> list_;
  size_t dropped_ = 0;
};

// Receives the entries of the leaf level in stream order while the check
// walks it: every entry of the top-level group and the groups inside it,
// without the signature entry and the top level's own group end. Keys and
// values are the entry's bytes, valid during the call only; block and pos
// locate the entry. The stream may be anything a damaged file holds: groups
// left open at the end, group ends without their begin, keys out of order.
class LeafSink {
 public:
  virtual ~LeafSink() = default;
  virtual void GroupBegin(std::string_view key, uint32_t block, int pos) = 0;
  virtual void GroupEnd() = 0;
  virtual void BareKey(std::string_view key, uint32_t block, int pos) = 0;
  virtual void Value(std::string_view key, std::string_view value, uint32_t block, int pos) = 0;
  // A damaged block broke the stream; it goes on inside the groups whose
  // keys are given, outermost first.
  virtual void Resume(const std::vector<std::string>& groups) = 0;
};

// Problems found in a file image (its bytes, block 1 first); empty when the
// image is sound. Each problem is one line of text. Zeroed blocks past
// lastBlock (an extension cut short) are no problem: notes, when given,
// receives a line about them. leaves, when given, is fed the leaf level.
std::vector<std::string> CheckImage(std::string_view image,
                                    std::vector<std::string>* notes = nullptr,
                                    LeafSink* leaves = nullptr);

// Reads the file and checks it; a file that cannot be read is one problem
// (and leaves is fed nothing).
std::vector<std::string> CheckFile(const std::string& path,
                                   std::vector<std::string>* notes = nullptr,
                                   LeafSink* leaves = nullptr);

// Rolls the file back from a journal left behind, as every open does (a file
// that cannot be written is left as it stands). False, with why, when the
// file must not be read now: not a regular file, open in another program,
// or a journal that is damaged or another file's.
bool RollBackFirst(const std::string& path, std::string& why,
                   std::vector<std::string>* notes = nullptr);

struct DumpOptions {
  // Every level from block 1 down, with a line at each block boundary,
  // instead of the data alone.
  bool blocks = false;
};

// Writes the tree as one line per entry, indented by depth: "(key) = value"
// for a value, "(key)" for a bare key, "(key)/" for a group whose members
// follow one step further in. Printable ASCII shows as text, other bytes (and
// '<') as hex runs such as <80 81>. An index token group (1)(field ID)(token)
// that is not a plain word also shows the token as text, "  ~ 12.5", read by
// the field's type from the dictionary. Damage is shown as a line starting
// "!!".
void DumpImage(std::string_view image, std::ostream& out, const DumpOptions& options = {});
// False when the file cannot be read.
bool DumpFile(const std::string& path, std::ostream& out, const DumpOptions& options = {});

// Readable form of a key or value, as the dump shows it.
std::string ShowBytes(std::string_view bytes);

// Command-line form of the dump, after RollBackFirst: returns 1 when the
// file cannot be read, 0 otherwise (the check's is in storage/reccheck.h).
int RunDumpCommand(const std::string& path);
