// Decoding of terminal input bytes into key codes: the xterm and Linux
// console sequences, sequences named by the terminal description, UTF-8
// characters converted to code page 437, and the substitutes for keys that
// terminals do not send (F12 as a Ctrl prefix, F11 as Ctrl-PrtSc). Ctrl-C
// only empties the typed-ahead keys; F12 then c gives the Ctrl-C key.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "platform/keys.h"

class KeyDecoder {
 public:
  KeyDecoder();

  // Adds or replaces a sequence (from the terminal description).
  void Add(std::string_view seq, KeyCode code);

  enum class Status {
    Key,       // `out` holds a key; the bytes were consumed
    NeedMore,  // buf holds the start of a sequence; wait for more bytes
    Refused,   // the bytes were consumed but give no key (chime)
    Ignored,   // the bytes were consumed silently
    Break,     // Ctrl-C: the typed-ahead keys are to be emptied, no key
  };
  // Decodes the first key of buf and removes its bytes. `final` tells that no
  // further bytes arrived within the escape delay, so a lone Esc is Esc.
  Status Decode(std::string& buf, bool final, KeyCode& out);

 private:
  Status Apply(KeyCode k, KeyCode& out);
  Status DecodeCsi(std::string& buf, bool final, KeyCode& out);

  std::map<std::string, KeyCode, std::less<>> seqs_;
  bool ctrlPrefix_ = false;
};

// The Ctrl form of a key typed after the Ctrl prefix, key::None when it has none.
KeyCode CtrlFormOf(KeyCode k);
