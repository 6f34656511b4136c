// The headless key source: keys read from a key script, screen dumps written
// to a stream. Syntax: text is typed as is (UTF-8), newlines are ignored,
// "<<" is a literal "<", <Name> is one key, <0x13C> a raw code, <dump> and
// <attrs> write the screen, <+Key> is a key that is "waiting" at the next poll.
#pragma once
#include <deque>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/keys.h"

// Key code of a key name as the script writes it (without brackets); false
// when the name is unknown.
bool ParseKeyName(std::string_view name, KeyCode& code);

class ScriptKeySource : public KeySource {
 public:
  // Parses the whole script; `error` (when given) receives a message for an
  // unknown key name, and the script is then empty.
  explicit ScriptKeySource(std::string_view script, std::ostream* out = nullptr,
                           std::string* error = nullptr);
  bool KeyWaiting() override;
  KeyCode Peek() override;
  KeyCode ReadKey(int idleMs) override;
  void Flush() override;
  bool Exhausted() override;
  // Keys not yet read (tests).
  size_t Remaining() const { return items_.size(); }

 private:
  enum class Kind { Key, WaitingKey, Dump, Attrs };
  struct Item {
    Kind kind;
    KeyCode code;
  };
  void RunDirectives();
  std::deque<Item> items_;
  std::ostream* out_;
};

// Thrown by ReadKey when the script has run out; the main line catches it and
// closes the open file the safe way.
struct ScriptExhausted {};
