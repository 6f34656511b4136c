// Key scripts: parsing of key names and the headless key source.
#include "platform/keyscript.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

// Parses a whole key script into a queue of items, then plays that queue back as a key source with
// no terminal behind it. The constructor does all the parsing, and an error leaves the queue
// empty. ReadKey and Exhausted first carry out screen dumps that have reached the front, while
// KeyWaiting and Peek look only at the front item and report it only when it was marked with '+'.
// Names and directives are lowered before they are compared, so their case does not matter.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Named {
  const char* name;
  KeyCode code;
};

// Names must be in lower case, since ParseKeyName lowers its input and compares exactly.
constexpr Named kNames[] = {
    {"enter", key::Enter},     {"esc", key::Esc},           {"tab", key::Tab},
    {"bktab", key::BkTab},     {"bkspc", key::BkSpc},       {"ins", key::Ins},
    {"del", key::Del},         {"home", key::Home},         {"end", key::End},
    {"pgup", key::PgUp},       {"pgdn", key::PgDn},         {"up", key::Up},
    {"down", key::Down},       {"left", key::Left},         {"right", key::Right},
    {"ctrl-up", key::CtrlUp},  {"ctrl-down", key::CtrlDown}, {"ctrl-left", key::CtrlLeft},
    {"ctrl-right", key::CtrlRight}, {"ctrl-home", key::CtrlHome}, {"ctrl-end", key::CtrlEnd},
    {"ctrl-pgup", key::CtrlPgUp}, {"ctrl-pgdn", key::CtrlPgDn}, {"ctrl-del", key::CtrlDel},
    {"ctrl-tab", key::CtrlTab}, {"ctrl-prtsc", key::CtrlPrtSc}, {"keypad+", key::KeypadPlus},
    {"ctrl-2", key::Ctrl2},    {"space", ' '},
};

}  // namespace

// Tries the table first, then function keys, Ctrl-letters, Alt-letters and raw hexadecimal codes.
// On failure code is left unchanged.
bool ParseKeyName(std::string_view name, KeyCode& code) {
  std::string n = Lower(name);
  for (const auto& e : kNames)
    if (n == e.name) {
      code = e.code;
      return true;
    }
  // Accepts the prefix followed by a number from 1 to 10: "shift-f3" gives 0x154 + 2 = 0x156. The
  // limit of two digits keeps atoi within range.
  auto fkey = [&](std::string_view prefix, KeyCode first) {
    if (n.rfind(prefix, 0) != 0) return false;
    std::string rest = n.substr(prefix.size());
    if (rest.empty() || rest.size() > 2) return false;
    for (char c : rest)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int k = std::atoi(rest.c_str());
    if (k < 1 || k > 10) return false;
    code = static_cast<KeyCode>(first + k - 1);
    return true;
  };
  if (fkey("f", key::F1) || fkey("shift-f", key::ShiftF1) || fkey("ctrl-f", key::CtrlF1) ||
      fkey("alt-f", key::AltF1))
    return true;
  // The exact length admits a single letter only; longer names such as "ctrl-up" were found in the
  // table.
  if (n.size() == 6 && n.rfind("ctrl-", 0) == 0 && n[5] >= 'a' && n[5] <= 'z') {
    code = static_cast<KeyCode>(key::CtrlA + (n[5] - 'a'));
    return true;
  }
  if (n.size() == 5 && n.rfind("alt-", 0) == 0 && n[4] >= 'a' && n[4] <= 'z') {
    code = key::AltCode(n[4]);
    return true;
  }
  // At most four digits after 0x, so the value fits the 16 bits of a KeyCode.
  if (n.size() > 2 && n.rfind("0x", 0) == 0 && n.size() <= 6) {
    for (size_t i = 2; i < n.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
    code = static_cast<KeyCode>(std::strtol(n.c_str() + 2, nullptr, 16));
    return true;
  }
  return false;
}

ScriptKeySource::ScriptKeySource(std::string_view script, std::ostream* out, std::string* error)
    : out_(out ? out : &std::cout) {
  size_t i = 0;
  if (script.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte-order mark some editors write
  while (i < script.size()) {
    char c = script[i];
    // Line breaks only lay out the script; the Enter key has to be written as a name.
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '<') {
      if (i + 1 < script.size() && script[i + 1] == '<') {
        items_.push_back({Kind::Key, '<'});
        i += 2;
        continue;
      }
      size_t close = script.find('>', i + 1);
      if (close == std::string_view::npos) {
        if (error) *error = "unterminated key name at offset " + std::to_string(i);
        items_.clear();
        return;
      }
      std::string_view name = script.substr(i + 1, close - i - 1);
      i = close + 1;
      std::string lower = Lower(name);
      // Directives are compared with any '+' still in place, so <+dump> is no directive and ends
      // as an unknown key.
      if (lower == "dump") {
        items_.push_back({Kind::Dump, 0});
        continue;
      }
      if (lower == "attrs") {
        items_.push_back({Kind::Attrs, 0});
        continue;
      }
      bool waiting = false;
      if (!name.empty() && name.front() == '+') {
        waiting = true;
        name.remove_prefix(1);
      }
      KeyCode code;
      size_t used = 0;
      // A waiting key may be one bare character: <+a> uses the whole name, while <+f1> decodes one
      // byte of two and goes on to ParseKeyName. For <+> both lengths are 0, and the 0xFFFD set
      // here is what stops it from passing as a character.
      char32_t u = waiting && !name.empty() ? cp437::DecodeUtf8(name, used) : 0xFFFD;
      uint8_t b;
      if (waiting && used == name.size() && u != 0xFFFD && cp437::FromUnicode(u, b)) {
        code = b;  // one character typed while long work runs
      } else if (!ParseKeyName(name, code)) {
        if (error) *error = "unknown key <" + std::string(name) + ">";
        items_.clear();
        return;
      }
      items_.push_back({waiting ? Kind::WaitingKey : Kind::Key, code});
      continue;
    }
    // DecodeUtf8 advances i, so the start is kept for the error message.
    size_t at = i;
    char32_t u = cp437::DecodeUtf8(script, i);
    uint8_t b;
    if (u == 0xFFFD || !cp437::FromUnicode(u, b)) {
      // Typing a stand-in would put a wrong character into the file.
      if (error) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
        *error = u == 0xFFFD ? "invalid UTF-8 at offset " + std::to_string(at)
                             : std::string("character ") + hex + " at offset " + std::to_string(at) +
                                   " has no code page 437 form";
      }
      items_.clear();
      return;
    }
    items_.push_back({Kind::Key, b});
  }
}

void ScriptKeySource::RunDirectives() {
  // Directives wait in the queue among the keys, so a dump shows the screen as the keys before it
  // left it.
  while (!items_.empty() && (items_.front().kind == Kind::Dump || items_.front().kind == Kind::Attrs)) {
    *out_ << (items_.front().kind == Kind::Dump ? scr::DumpText() : scr::DumpAttrs());
    out_->flush();
    items_.pop_front();
  }
}

bool ScriptKeySource::KeyWaiting() {
  // Long work polls here: a termination request ends the run the safe way.
  if (TerminationRequested()) throw TerminateRequest{};
  // An ordinary key at the front does not count as waiting, and a dump there hides a waiting key
  // behind it.
  return !items_.empty() && items_.front().kind == Kind::WaitingKey;
}

KeyCode ScriptKeySource::Peek() { return KeyWaiting() ? items_.front().code : key::None; }

// The idle time is not used: the script supplies a key or ScriptExhausted is thrown. Directives
// run before the test for emptiness, so a dump at the end of the script is still written.
KeyCode ScriptKeySource::ReadKey(int /*idleMs*/) {
  if (TerminationRequested()) throw TerminateRequest{};
  RunDirectives();
  if (items_.empty()) throw ScriptExhausted{};
  KeyCode k = items_.front().code;
  items_.pop_front();
  return k;
}

// Stops at the first ordinary key or directive, so the rest of the script survives. KeyWaiting can
// throw TerminateRequest from here.
void ScriptKeySource::Flush() {
  // Typed-ahead keys are those marked as waiting.
  while (KeyWaiting()) items_.pop_front();
}

// Asking has a side effect: dumps at the front are written and removed first, so a script with
// only dumps left counts as finished.
bool ScriptKeySource::Exhausted() {
  RunDirectives();
  return items_.empty();
}
