// Key codes (16 bits: class and code, as macros store them) and the source
// of raw keys that a renderer or a key script provides.
#pragma once
#include <cstdint>

using KeyCode = uint16_t;

namespace key {
constexpr KeyCode Enter = 0x101, Esc = 0x102, Tab = 0x103, BkSpc = 0x104;
constexpr KeyCode Copy = 0x105, Paste = 0x106;  // made only by macro playback
constexpr KeyCode CtrlUp = 0x10A, CtrlDown = 0x10B, CtrlDel = 0x10C, BkTab = 0x10F;
constexpr KeyCode AltQ = 0x110, AltM = 0x132;
constexpr KeyCode F1 = 0x13B, F2 = 0x13C, F3 = 0x13D, F4 = 0x13E, F5 = 0x13F,
                  F6 = 0x140, F7 = 0x141, F8 = 0x142, F9 = 0x143, F10 = 0x144;
constexpr KeyCode KeypadPlus = 0x144;
constexpr KeyCode Home = 0x147, Up = 0x148, PgUp = 0x149, Left = 0x14B, Right = 0x14D,
                  End = 0x14F, Down = 0x150, PgDn = 0x151, Ins = 0x152, Del = 0x153;
constexpr KeyCode ShiftF1 = 0x154, CtrlF1 = 0x15E, AltF1 = 0x168;
constexpr KeyCode CtrlPrtSc = 0x172, CtrlLeft = 0x173, CtrlRight = 0x174, CtrlEnd = 0x175,
                  CtrlPgDn = 0x176, CtrlHome = 0x177, CtrlPgUp = 0x184;
constexpr KeyCode CtrlTab = 0x0010, Ctrl2 = 0x0000;
constexpr KeyCode CtrlA = 0x201, CtrlZ = 0x21A;
constexpr KeyCode FieldDataBegin = 0x197, FieldDataEnd = 0x19F;
constexpr KeyCode MenuChoose1 = 0x1FD, MenuChoose2 = 0x1FF;  // inside the menu driver only
constexpr KeyCode None = 0xFFFF;  // internal: no key

inline bool IsChar(KeyCode k) { return (k >> 8) == 0; }
inline bool IsAltLetter(KeyCode k) {
  return (k >= 0x110 && k <= 0x119) || (k >= 0x11E && k <= 0x126) || (k >= 0x12C && k <= 0x132);
}
// Upper-case letter of an Alt-letter code, 0 if none.
char AltLetter(KeyCode k);
// Alt-letter code of a letter, 0 if none.
KeyCode AltCode(char letter);
}  // namespace key

// The source of raw keys (terminal or key script). Installed by the main line.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // True when a key is waiting; does not consume it.
  virtual bool KeyWaiting() = 0;
  // Waits for the next key; `idleMs` > 0 lets the source return key::None
  // after that long without a key (used for the idle flush).
  virtual KeyCode ReadKey(int idleMs) = 0;
  // The waiting key without consuming it; key::None when none waits.
  virtual KeyCode Peek() = 0;
  // Discards typed-ahead keys.
  virtual void Flush() {}
  // Shows the screen buffer (terminal) or does nothing (headless).
  virtual void Present() {}
  virtual void Bell() {}
  virtual void Pause(int ms) {}
  // True when the source has no more keys (end of a key script).
  virtual bool Exhausted() { return false; }
};
