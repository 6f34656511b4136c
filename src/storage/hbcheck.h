// Integrity check and dump of a database file, read block by block from the
// raw bytes, independently of the tree access method. The check proves the
// file's structure: every level a well-formed stream of groups with correct
// context prefixes and strictly ascending keys, one correct index entry per
// block, consistent level chains, a sound free list, the header words and the
// signature. Work is bounded on any input: no recursion, every chain walk
// stops at a block seen before.
#pragma once
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Problems found in a file image (its bytes, block 1 first); empty when the
// image is sound. Each problem is one line of text. Zeroed blocks past
// lastBlock (an extension cut short) are no problem: notes, when given,
// receives a line about them.
std::vector<std::string> CheckImage(std::string_view image,
                                    std::vector<std::string>* notes = nullptr);

// Reads the file and checks it; a file that cannot be read is one problem.
std::vector<std::string> CheckFile(const std::string& path,
                                   std::vector<std::string>* notes = nullptr);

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

// Command-line forms, after RollBackFirst: print each note ("note: ..."),
// then "ok" or each problem on its own line, and return 0 when sound, 1
// otherwise; the dump returns 1 when the file cannot be read.
int RunCheckCommand(const std::string& path);
int RunDumpCommand(const std::string& path);
