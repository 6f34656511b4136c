// Builds the help file from its text sources.
//
//   hlpbuild [--require LIST] OUTPUT SOURCE...
//
// LIST names the topics that must be present, as numbers and ranges
// ("1-12,14-43").
// A source holds topics, each begun by a marker line "@@ n  note" (n from 1
// to 255; the note is for the reader of the source only) and followed by
// the topic's lines in UTF-8. A topic has at most 21 lines of at most 60
// characters (code page 437); trailing blank lines do not count. A topic of
// 20 lines or fewer gets the closing line in the bright strip of line 21.
//
// The output is plain code page 437 text: topic n is the n-th block of 21
// lines, each 60 characters padded with blanks and ended by CR LF. Numbers
// without a topic are blank blocks. Any topic that does not fit, a number
// used twice, or a character without a code page 437 form fails the build.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int kLines = 21, kChars = 60, kMaxTopic = 255;
constexpr int kStripCol = 24, kStripWidth = 32;  // line 21, columns 25..56
const char* const kClosing = "To leave help, press Esc.";

struct Topic {
  std::string where;
  std::vector<std::string> lines;  // code page 437
};

bool Fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": error: " << what << "\n";
  return false;
}

// Converts a UTF-8 line; false when a character has no code page 437 form.
bool ToCp437(const std::string& utf8, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t u = cp437::DecodeUtf8(utf8, i);
    uint8_t c;
    if (u == U'\t' || u == 0xFFFD || u < 0x20 || !cp437::FromUnicode(u, c)) return false;
    out += static_cast<char>(c);
  }
  return true;
}

bool ReadSource(const std::string& path, std::map<int, Topic>& topics) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(path, "cannot be read");
  std::string line;
  int lineNo = 0;
  Topic* cur = nullptr;
  bool ok = true;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(lineNo);
    if (line.rfind("@@", 0) == 0) {
      std::istringstream ss(line.substr(2));
      int n = 0;
      if (!(ss >> n) || n < 1 || n > kMaxTopic) {
        ok = Fail(where, "a topic marker needs a number from 1 to 255");
        cur = nullptr;
        continue;
      }
      if (topics.count(n)) {
        ok = Fail(where, "topic " + std::to_string(n) + " is also defined at " + topics[n].where);
        cur = nullptr;
        continue;
      }
      cur = &topics[n];
      cur->where = where;
      continue;
    }
    if (!cur) {
      if (line.find_first_not_of(' ') != std::string::npos)
        ok = Fail(where, "text outside a topic");
      continue;
    }
    std::string cp;
    if (!ToCp437(line, cp)) {
      ok = Fail(where, "a character that the screen cannot show (tabs are not allowed)");
      continue;
    }
    while (!cp.empty() && cp.back() == ' ') cp.pop_back();
    if (static_cast<int>(cp.size()) > kChars)
      ok = Fail(where, "line of " + std::to_string(cp.size()) + " characters; at most 60 fit");
    cur->lines.push_back(cp);
  }
  return ok;
}

bool Layout(int n, Topic& t) {
  while (!t.lines.empty() && t.lines.back().empty()) t.lines.pop_back();
  if (t.lines.empty()) return Fail(t.where, "topic " + std::to_string(n) + " is empty");
  if (static_cast<int>(t.lines.size()) > kLines)
    return Fail(t.where, "topic " + std::to_string(n) + " has " + std::to_string(t.lines.size()) +
                             " lines; at most 21 fit");
  if (static_cast<int>(t.lines.size()) < kLines) {
    t.lines.resize(kLines - 1);
    std::string closing(kClosing);
    std::string last(kStripCol + (kStripWidth - static_cast<int>(closing.size())) / 2, ' ');
    t.lines.push_back(last + closing);
  }
  return true;
}

// Parses "1-12,14,20-22"; false when malformed.
bool ParseList(const std::string& s, std::vector<int>& out) {
  std::istringstream ss(s);
  std::string part;
  while (std::getline(ss, part, ',')) {
    int a = 0, b = 0;
    char dash = 0;
    std::istringstream ps(part);
    if (!(ps >> a)) return false;
    b = a;
    if (ps >> dash) {
      if (dash != '-' || !(ps >> b)) return false;
    }
    if (a < 1 || b > kMaxTopic || a > b) return false;
    for (int n = a; n <= b; ++n) out.push_back(n);
  }
  return !out.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> required;
  int first = 1;
  if (argc >= 3 && std::string(argv[1]) == "--require") {
    if (!ParseList(argv[2], required)) {
      std::cerr << "hlpbuild: bad topic list " << argv[2] << "\n";
      return 2;
    }
    first = 3;
  }
  if (argc < first + 2) {
    std::cerr << "usage: hlpbuild [--require LIST] OUTPUT SOURCE...\n";
    return 2;
  }
  const char* output = argv[first];
  std::map<int, Topic> topics;
  bool ok = true;
  for (int i = first + 1; i < argc; ++i) ok = ReadSource(argv[i], topics) && ok;
  for (auto& [n, t] : topics) ok = Layout(n, t) && ok;
  for (int n : required)
    if (!topics.count(n)) ok = Fail("hlpbuild", "topic " + std::to_string(n) + " is missing");
  if (!ok) return 1;
  if (topics.empty()) {
    std::cerr << "hlpbuild: no topics\n";
    return 1;
  }
  std::string out;
  const int last = topics.rbegin()->first;
  for (int n = 1; n <= last; ++n) {
    auto it = topics.find(n);
    for (int l = 0; l < kLines; ++l) {
      std::string line = it == topics.end() ? std::string() : it->second.lines[l];
      line.resize(kChars, ' ');
      out += line + "\r\n";
    }
  }
  const std::string tmp = std::string(output) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << out;
    if (!f.flush()) {
      std::cerr << "hlpbuild: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), output) != 0) {
    std::cerr << "hlpbuild: cannot write " << output << "\n";
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
