// Terminal input decoding.
#include "platform/keydecode.h"

#include <cstdlib>
#include <vector>

#include "platform/cp437.h"

namespace {

// Turns the bytes a terminal sends into key codes, one key per call, and removes the bytes it used
// from the caller's buffer. Decode tries the stored sequences first, then hands ESC [ and ESC O
// forms to DecodeCsi, then takes single bytes and UTF-8 characters; a key found on any of these
// paths goes out through Apply. Apply keeps the pending Ctrl prefix from one call to the next, so
// one decoder must serve the whole input stream. While a sequence is incomplete the buffer stays
// untouched, and the caller calls again with more bytes or with final set.
constexpr KeyCode kCtrlPrefix = 0xFFFE;  // F12: the next key in its Ctrl form
// Neither this code nor the prefix code reaches the caller: Apply turns the first into
// key::CtrlPrtSc and swallows the second.
constexpr KeyCode kF11 = 0x185;          // scan code of F11 (Ctrl-PrtSc substitute)

// Key of a CSI or SS3 final letter: arrows, Home, End, F1..F4, BkTab.
KeyCode LetterKey(char c) {
  switch (c) {
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return key::Right;
    case 'D': return key::Left;
    case 'H': return key::Home;
    case 'F': return key::End;
    case 'P': return key::F1;
    case 'Q': return key::F2;
    case 'R': return key::F3;
    case 'S': return key::F4;
    case 'Z': return key::BkTab;
    // Zero can mean "unknown" here although it is also the value of key::Ctrl2, because no letter
    // in this table gives Ctrl2.
    default: return 0;
  }
}

// Key of "CSI n ~".
KeyCode TildeKey(int n) {
  switch (n) {
    case 1: case 7: return key::Home;
    case 2: return key::Ins;
    case 3: return key::Del;
    case 4: case 8: return key::End;
    case 5: return key::PgUp;
    case 6: return key::PgDn;
    case 11: return key::F1;
    case 12: return key::F2;
    case 13: return key::F3;
    case 14: return key::F4;
    case 15: return key::F5;
    case 17: return key::F6;
    case 18: return key::F7;
    case 19: return key::F8;
    case 20: return key::F9;
    case 21: return key::F10;
    case 23: return kF11;
    case 24: return kCtrlPrefix;
    default: return 0;
  }
}

bool IsFunctionKey(KeyCode k) { return k >= key::F1 && k <= key::F10; }

// Applies an xterm modifier (2 Shift, 3 Alt, 5 Ctrl, combinations add) to a key.
KeyCode Modified(KeyCode k, int mod) {
  // The modifier is one more than a bit mask: 6 gives bits 5, which is Shift and Ctrl.
  int bits = mod - 1;
  bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
  if (IsFunctionKey(k)) {
    int n = k - key::F1;
    // A function key has one code per modifier, so with several held Ctrl wins over Alt and Alt
    // over Shift: F3 with modifier 6 gives 0x15E + 2 = 0x160.
    if (ctrl) return static_cast<KeyCode>(key::CtrlF1 + n);
    if (alt) return static_cast<KeyCode>(key::AltF1 + n);
    if (shift) return static_cast<KeyCode>(key::ShiftF1 + n);
    return k;
  }
  if (k == key::Tab && shift && !ctrl) return key::BkTab;
  if (ctrl) {
    KeyCode c = CtrlFormOf(k);
    // A key without a Ctrl form keeps its plain code here, whereas Apply refuses it after the
    // prefix.
    return c != key::None ? c : k;
  }
  return k;
}

}  // namespace

// Failure is key::None (0xFFFF) and not 0, since 0 is the valid result key::Ctrl2. Ins, Esc and
// BkSpc are among the keys that have no Ctrl form.
KeyCode CtrlFormOf(KeyCode k) {
  switch (k) {
    case key::Up: return key::CtrlUp;
    case key::Down: return key::CtrlDown;
    case key::Left: return key::CtrlLeft;
    case key::Right: return key::CtrlRight;
    case key::Home: return key::CtrlHome;
    case key::End: return key::CtrlEnd;
    case key::PgUp: return key::CtrlPgUp;
    case key::PgDn: return key::CtrlPgDn;
    case key::Del: return key::CtrlDel;
    case key::Tab: return key::CtrlTab;
    case '2': case '@': case ' ': return key::Ctrl2;
    default: break;
  }
  if (k >= key::F1 && k <= key::F10) return static_cast<KeyCode>(key::CtrlF1 + (k - key::F1));
  // Both cases of a letter share one code: 'c' and 'C' give 0x201 + 2 = 0x203.
  if (k >= 'a' && k <= 'z') return static_cast<KeyCode>(key::CtrlA + (k - 'a'));
  if (k >= 'A' && k <= 'Z') return static_cast<KeyCode>(key::CtrlA + (k - 'A'));
  if (k >= 1 && k <= 26) return static_cast<KeyCode>(key::CtrlA + (k - 1));
  // Keeping these codes lets the prefix be followed by a key that already arrived as a
  // Ctrl-letter.
  if (k >= key::CtrlA && k <= key::CtrlZ) return k;  // already a Ctrl-letter
  if (k == key::Enter) return key::CtrlA + ('m' - 'a');
  return key::None;
}

// The ESC [ [ forms have to be stored whole: DecodeCsi would take the second '[' as the final byte
// and leave the letter behind as typed text.
KeyDecoder::KeyDecoder() {
  // Linux console F1..F5.
  Add("\x1b[[A", key::F1);
  Add("\x1b[[B", key::F2);
  Add("\x1b[[C", key::F3);
  Add("\x1b[[D", key::F4);
  Add("\x1b[[E", key::F5);
  // Keypad + in application mode.
  Add("\x1bOk", key::KeypadPlus);
  // DecodeCsi knows no meaning for this final letter and would refuse it.
  Add("\x1bOM", key::Enter);
}

void KeyDecoder::Add(std::string_view seq, KeyCode code) {
  if (seq.empty()) return;
  seqs_[std::string(seq)] = code;
}

// Writes out only when it returns Key. The prefix serves one key and is cleared before the Ctrl
// form is looked up, so a refused key uses it up as well; pressing F12 twice just leaves it set.
KeyDecoder::Status KeyDecoder::Apply(KeyCode k, KeyCode& out) {
  if (k == kCtrlPrefix) {
    ctrlPrefix_ = true;
    return Status::Ignored;
  }
  if (ctrlPrefix_) {
    ctrlPrefix_ = false;
    KeyCode c = CtrlFormOf(k);
    if (c == key::None) return Status::Refused;
    k = c;
  }
  if (k == kF11) k = key::CtrlPrtSc;
  out = k;
  return Status::Key;
}

// Needs at least three bytes in buf, which Decode makes sure of. The sequence is erased before its
// meaning is looked up, so an unknown one is dropped whole and refused.
KeyDecoder::Status KeyDecoder::DecodeCsi(std::string& buf, bool final, KeyCode& out) {
  // buf starts with ESC [ (or ESC O); parameters, then a final byte 0x40..0x7E.
  size_t i = 2;
  while (i < buf.size() && static_cast<unsigned char>(buf[i]) >= 0x20 &&
         static_cast<unsigned char>(buf[i]) < 0x40)
    ++i;
  // No final byte has come yet. Once the escape delay is over the unfinished sequence is thrown
  // away, so that its parameters are not typed as text.
  if (i >= buf.size()) {
    if (!final) return Status::NeedMore;
    buf.clear();
    return Status::Refused;
  }
  char fin = buf[i];
  bool ss3 = buf[1] == 'O';
  std::string params = buf.substr(2, i - 2);
  buf.erase(0, i + 1);
  std::vector<int> p;
  // Running while s <= size makes an empty list give one parameter 0, and "5;" give 5 and 0. ESC [
  // 1;5 A gives 1 and 5, so the modifier is 5 and Up becomes CtrlUp.
  for (size_t s = 0; s <= params.size();) {
    size_t e = params.find(';', s);
    if (e == std::string::npos) e = params.size();
    p.push_back(std::atoi(params.substr(s, e - s).c_str()));
    s = e + 1;
  }
  int mod = p.size() >= 2 ? p[1] : 1;
  KeyCode k = 0;
  if (fin == '^') {  // rxvt: "CSI n ^" is the Ctrl form of "CSI n ~"
    fin = '~';
    mod = 5;
  }
  if (fin == '~') {
    // The modifier is second and the character third: 27;5;99 is Ctrl with 'c' and gives 0x203.
    if (p.size() >= 3 && p[0] == 27) {  // modifyOtherKeys: CSI 27 ; mod ; char ~
      mod = p[1];
      int ch = p[2];
      k = ch == 9 ? key::Tab : ch == 13 ? key::Enter : ch == 27 ? key::Esc
          : ch == 127 ? key::BkSpc : static_cast<KeyCode>(ch & 0xFF);
      if ((mod - 1) & 4) {
        KeyCode c = CtrlFormOf(k);
        if (c != key::None) return Apply(c, out);
      }
      return Apply(Modified(k, mod), out);
    }
    k = TildeKey(p.empty() ? 0 : p[0]);
  } else if (fin == 'u') {  // CSI char ; mod u
    int ch = p.empty() ? 0 : p[0];
    k = ch == 9 ? key::Tab : ch == 13 ? key::Enter : ch == 27 ? key::Esc
        : ch == 127 ? key::BkSpc : static_cast<KeyCode>(ch & 0xFF);
    if ((mod - 1) & 4) {
      KeyCode c = CtrlFormOf(k);
      if (c != key::None) return Apply(c, out);
    }
    return Apply(k, out);
  } else {
    k = LetterKey(fin);
    // Lower-case finals count only after ESC O. The table follows the order of LetterKey's A to D:
    // up, down, right, left.
    if (ss3 && fin >= 'a' && fin <= 'd') {  // rxvt Ctrl-arrows
      static const KeyCode kCtrlArrows[] = {key::CtrlUp, key::CtrlDown, key::CtrlRight, key::CtrlLeft};
      return Apply(kCtrlArrows[fin - 'a'], out);
    }
    // The letters j to y index the 16 characters directly: 'p' is 6 places after 'j' and gives
    // '0', 'y' is 15 places after and gives '9'.
    if (ss3 && fin >= 'j' && fin <= 'y') {  // keypad keys in application mode
      static const char kPad[] = "*+,-./0123456789";
      char c = kPad[fin - 'j'];
      if (c == '+') return Apply(key::KeypadPlus, out);
      return Apply(static_cast<KeyCode>(c), out);
    }
  }
  if (!k) return Status::Refused;
  if (k == kCtrlPrefix || k == kF11) return Apply(k, out);
  return Apply(mod > 1 ? Modified(k, mod) : k, out);
}

// The order of the tests matters: stored sequences come before the general rules, so the terminal
// description can override them.
KeyDecoder::Status KeyDecoder::Decode(std::string& buf, bool final, KeyCode& out) {
  if (buf.empty()) return Status::NeedMore;
  auto b0 = static_cast<unsigned char>(buf[0]);
  if (b0 == 0x1b) {
    // Known sequences first, longest match.
    std::string_view v(buf);
    bool prefixOfLonger = false;
    size_t bestLen = 0;
    KeyCode best = 0;
    // The map is sorted, so the sequences that begin with Esc lie together and the loop stops at
    // the first that does not.
    for (auto it = seqs_.lower_bound(v.substr(0, 1)); it != seqs_.end() && it->first[0] == 0x1b; ++it) {
      const std::string& s = it->first;
      if (s.size() <= v.size() && v.compare(0, s.size(), s) == 0) {
        if (s.size() > bestLen) {
          bestLen = s.size();
          best = it->second;
        }
      } else if (s.size() > v.size() && s.compare(0, v.size(), v) == 0) {
        prefixOfLonger = true;
      }
    }
    // A longer stored sequence may still be arriving: ESC [ [ waits for its letter. With final
    // set, the longest complete match is taken instead.
    if (prefixOfLonger && !final) return Status::NeedMore;
    if (bestLen) {
      buf.erase(0, bestLen);
      return Apply(best, out);
    }
    if (buf.size() == 1) {
      if (!final) return Status::NeedMore;
      buf.clear();
      return Apply(key::Esc, out);
    }
    auto b1 = static_cast<unsigned char>(buf[1]);
    if (b1 == '[' || b1 == 'O') {
      if (buf.size() == 2 && !final) return Status::NeedMore;
      if (buf.size() == 2) {  // Esc then '[' or 'O' typed slowly: Alt-O or '['
        buf.erase(0, 2);
        if (b1 == 'O') return Apply(key::AltCode('O'), out);
        return Apply(key::Esc, out);
      }
      return DecodeCsi(buf, final, out);
    }
    if (b1 == 0x1b) {
      // Esc Esc: Alt form of a function key that follows, else a lone Esc.
      std::string rest = buf.substr(1);
      KeyCode k;
      // The trial runs on copies of the buffer and the decoder, with no prefix pending, so giving
      // it up changes nothing here.
      KeyDecoder sub = *this;
      sub.ctrlPrefix_ = false;
      Status st = sub.Decode(rest, final, k);
      if (st == Status::NeedMore) return Status::NeedMore;
      if (st == Status::Key && IsFunctionKey(k)) {
        // Takes over the copy, from which both Esc and the function key are gone: Esc followed by
        // F1 gives 0x168.
        buf = rest;
        return Apply(static_cast<KeyCode>(key::AltF1 + (k - key::F1)), out);
      }
      // Removes only the first Esc; the second stays to begin the next key.
      buf.erase(0, 1);
      return Apply(key::Esc, out);
    }
    // Alt-letter arrives as Esc and the letter.
    if ((b1 >= 'a' && b1 <= 'z') || (b1 >= 'A' && b1 <= 'Z')) {
      buf.erase(0, 2);
      return Apply(key::AltCode(static_cast<char>(b1)), out);
    }
    buf.erase(0, 1);
    return Apply(key::Esc, out);
  }
  // Single bytes: the terminal description's own first (its Backspace may
  // be Ctrl-H), then the usual meanings.
  if (auto it = seqs_.find(std::string_view(buf).substr(0, 1)); it != seqs_.end()) {
    buf.erase(0, 1);
    return Apply(it->second, out);
  }
  if (b0 == '\r' || b0 == '\n') {
    buf.erase(0, 1);
    // Line feed is Ctrl-J (0x20A) and only carriage return is Enter, so the terminal must not
    // translate one into the other.
    if (b0 == '\n') return Apply(key::CtrlA + ('j' - 'a'), out);
    return Apply(key::Enter, out);
  }
  if (b0 == '\t') {
    buf.erase(0, 1);
    return Apply(key::Tab, out);
  }
  if (b0 == 0x7f) {
    buf.erase(0, 1);
    return Apply(key::BkSpc, out);
  }
  if (b0 == 0) {
    buf.erase(0, 1);
    return Apply(key::Ctrl2, out);
  }
  // With the prefix pending, byte 3 goes on to the control range below and becomes the key 0x203
  // rather than a break.
  if (b0 == 0x03 && !ctrlPrefix_) {
    buf.erase(0, 1);
    return Status::Break;
  }
  if (b0 < 0x20) {
    buf.erase(0, 1);
    if (b0 >= 1 && b0 <= 26) return Apply(static_cast<KeyCode>(key::CtrlA + b0 - 1), out);
    return Status::Refused;
  }
  // UTF-8 character.
  int need = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  if (static_cast<int>(buf.size()) < need) {
    if (!final) return Status::NeedMore;
    buf.clear();
    return Status::Refused;
  }
  size_t i = 0;
  char32_t u = cp437::DecodeUtf8(std::string_view(buf).substr(0, need), i);
  buf.erase(0, need);
  uint8_t c;
  // Characters that code page 437 lacks, and those it places below 0x20, give no key.
  if (u == 0xFFFD || !cp437::FromUnicode(u, c) || c < 0x20) return Status::Refused;
  return Apply(c, out);
}
