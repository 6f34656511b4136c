// ncursesw renderer and keyboard reader.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstring>

#include "platform/cp437.h"
#include "platform/video.h"

// After the project headers: the terminal description header defines macros
// with common names.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

// Draws the screen buffer through curses and turns the bytes of standard input into a queue of key
// codes. Start must succeed before anything is drawn: it sets the terminal modes, fills the colour
// pairs and gives the decoder the terminal's own key sequences. Fill moves bytes through the
// decoder into keys_, which ReadKey, Peek and KeyWaiting share. Apart from the crash handler,
// signal handlers only set flags, and CheckSignals acts on them from within Fill.
volatile std::sig_atomic_t gTerminate = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gInterrupt = 0;
TerminalKeySource* gActive = nullptr;

// The cells as last drawn, used to skip those that have not changed. They mean nothing while
// gShownValid is false.
scr::Cell gShown[scr::kRows][scr::kCols];
bool gShownValid = false;

void OnTerminate(int) { gTerminate = 1; }
void OnResize(int) { gResized = 1; }
void OnInterrupt(int) { gInterrupt = 1; }

// A fatal signal must not leave the terminal in raw mode.
void OnCrash(int sig) {
  // After the terminal is restored, the default action is put back and the signal raised again, so
  // the process still ends by that signal.
  endwin();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// PC colour number to curses colour number.
short CursesColor(int pc, bool sixteen) {
  // The PC numbers blue 1 and red 4, curses the other way round. Bright red, 12, maps to 1 and
  // becomes 9 with sixteen colours, or stays 1 with eight.
  static const short kMap[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  short c = kMap[pc & 7];
  if (sixteen && (pc & 8)) c = static_cast<short>(c + 8);
  return c;
}

// Terminal description names of keys, with their key codes.
struct CapKey {
  const char* cap;
  KeyCode code;
};
constexpr CapKey kCapKeys[] = {
    {"kcuu1", key::Up},      {"kcud1", key::Down},    {"kcub1", key::Left},
    {"kcuf1", key::Right},   {"khome", key::Home},    {"kend", key::End},
    {"kpp", key::PgUp},      {"knp", key::PgDn},      {"kich1", key::Ins},
    {"kdch1", key::Del},     {"kcbt", key::BkTab},    {"kbs", key::BkSpc},     {"kf1", key::F1},
    {"kf2", key::F2},        {"kf3", key::F3},        {"kf4", key::F4},
    {"kf5", key::F5},        {"kf6", key::F6},        {"kf7", key::F7},
    {"kf8", key::F8},        {"kf9", key::F9},        {"kf10", key::F10},
    {"kUP5", key::CtrlUp},   {"kDN5", key::CtrlDown}, {"kLFT5", key::CtrlLeft},
    {"kRIT5", key::CtrlRight}, {"kHOM5", key::CtrlHome}, {"kEND5", key::CtrlEnd},
    {"kPRV5", key::CtrlPgUp}, {"kNXT5", key::CtrlPgDn}, {"kDC5", key::CtrlDel},
};

}  // namespace

// Stays true once a request has come, since nothing here clears the flag.
bool TerminationRequested() { return gTerminate != 0; }

void InstallTerminalSignals() {
  struct sigaction sa {};
  // The handlers are installed without SA_RESTART, so a signal breaks off a blocking call and its
  // flag is noticed soon.
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe returns an error instead of ending the process.
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
}

bool TerminalKeySource::Start() {
  if (started_) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // The locale has to be set before initscr, as curses takes the character encoding from it.
  std::setlocale(LC_ALL, "");
  if (!initscr()) return false;
  started_ = true;
  gActive = this;
  // In raw mode Ctrl-C arrives as byte 3 and not as a signal, and the decoder reports it as Break.
  raw();
  noecho();
  // Keeps Enter a carriage return, which the decoder tells apart from the line feed of Ctrl-J.
  nonl();
  // Fill reads the bytes itself and decoder_ interprets the escape sequences, so curses is told
  // not to.
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (has_colors()) {
    start_color();
    colors16_ = COLORS >= 16;
    // All 16 x 16 combinations need pairs 1 to 256, as pair 0 is reserved, so 256 pairs are one
    // too few. Yellow on blue, attribute 1Eh, is pair 1 * 16 + 14 + 1 = 31.
    pairs256_ = COLOR_PAIRS > 256;
    if (pairs256_) {
      for (int bg = 0; bg < 16; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(bg * 16 + fg + 1), CursesColor(fg, colors16_),
                    CursesColor(bg, colors16_));
    } else {
      // Eight by eight colours need pairs 1 to 64. Where COLOR_PAIRS is 64 the last one, white on
      // white, is left out and Redraw falls back to pair 0.
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          if (bg * 8 + fg + 1 < COLOR_PAIRS)
            init_pair(static_cast<short>(bg * 8 + fg + 1), CursesColor(fg, false),
                      CursesColor(bg, false));
    }
  }
  use_extended_names(TRUE);
  for (const auto& ck : kCapKeys) {
    char* s = tigetstr(const_cast<char*>(ck.cap));
    // tigetstr returns null for a capability the terminal lacks and -1 for a name that is not a
    // string capability.
    if (s && s != reinterpret_cast<char*>(-1)) decoder_.Add(s, ck.code);
  }
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  // Installed only now because OnCrash calls endwin, which needs curses to be running.
  sa.sa_handler = OnCrash;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  gShownValid = false;
  Redraw(true);
  return true;
}

void TerminalKeySource::Stop() {
  if (!started_) return;
  // Redraw may have hidden the cursor, and the shell needs it back.
  curs_set(1);
  endwin();
  started_ = false;
  if (gActive == this) gActive = nullptr;
}

void TerminalKeySource::CheckSignals() {
  if (gInterrupt) {
    // Ctrl-C and Ctrl-Break only empty the typed-ahead keys.
    gInterrupt = 0;
    Flush();
  }
  if (gTerminate) throw TerminateRequest{};
  if (gResized) {
    gResized = 0;
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    Redraw(true);
  }
}

void TerminalKeySource::Redraw(bool all) {
  if (!started_) return;
  if (LINES < scr::kRows || COLS < scr::kCols) {
    // Besides choosing the notice, this flag makes Fill refuse keys until a later redraw finds
    // enough room.
    tooSmall_ = true;
    erase();
    mvaddnstr(0, 0, "Corvella needs a terminal of at least 80 x 25.", COLS);
    refresh();
    return;
  }
  // After the notice or a resize the real screen no longer matches gShown, so every cell is drawn
  // anew.
  if (tooSmall_ || all) {
    tooSmall_ = false;
    erase();
    gShownValid = false;
  }
  for (int r = 0; r < scr::kRows; ++r) {
    for (int c = 0; c < scr::kCols; ++c) {
      const scr::Cell& cell = scr::gCells[r][c];
      if (gShownValid && gShown[r][c] == cell) continue;
      gShown[r][c] = cell;
      int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x0F;
      attr_t a = A_NORMAL;
      short pair = 0;
      wchar_t ch = static_cast<wchar_t>(cp437::ToUnicode(cell.ch));
      if (scr::gMonochrome) {
        // As a monochrome adapter shows attributes: 70h inverse, 00h
        // invisible, foreground 1 underlined, anything else normal; bit 3 bright.
        int low = cell.attr & 0x77;
        if (low == 0x70) a |= A_REVERSE;
        else if (low == 0) ch = L' ';
        else if ((cell.attr & 7) == 1) a |= A_UNDERLINE;
        if (fg & 8) a |= A_BOLD;
      } else if (pairs256_) {
        pair = static_cast<short>(bg * 16 + fg + 1);
        // With only eight colours bold stands for a bright foreground; a bright background loses
        // its brightness.
        if (!colors16_ && (fg & 8)) a |= A_BOLD;
      } else if (has_colors()) {
        pair = static_cast<short>((bg & 7) * 8 + (fg & 7) + 1);
        if (pair >= COLOR_PAIRS) pair = 0;
        if (fg & 8) a |= A_BOLD;
      } else {
        if (bg & 7) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
      }
      wchar_t wc[2] = {ch, 0};
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(r, c, &cc);
    }
  }
  gShownValid = true;
  int row, col;
  scr::GetCursorPos(row, col);
  int shape = scr::GetCursorShape();
  curs_set(shape == scr::kCursorHidden ? 0 : shape == scr::kCursorHalf ? 2 : 1);
  // Drawing cells moves the curses cursor, so it is placed last, just before the refresh.
  move(row, col);
  refresh();
}

void TerminalKeySource::Present() { Redraw(false); }

// Returns true as soon as a key is queued and false when the time runs out. A timeout of 0 only
// polls and a negative one waits without end; TerminateRequest can be thrown in every case.
bool TerminalKeySource::Fill(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    CheckSignals();
    if (!keys_.empty()) return true;
    int wait = -1;
    if (!bytes_.empty()) {
      // This applies even with a timeout of 0, so a mere poll can take about 40 ms while a lone
      // Esc is undecided.
      wait = 40;  // the rest of an escape sequence arrives at once
    } else if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    } else {
      wait = 250;  // wake up now and then for signals
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int n = poll(&p, 1, wait);
    if (n > 0) {
      char buf[256];
      ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got <= 0) throw TerminateRequest{};  // the terminal went away
      bytes_.append(buf, static_cast<size_t>(got));
    }
    CheckSignals();  // a resize that came with these bytes decides whether they count
    // Only a wait that passed without input ends a sequence. An interrupted poll returns -1 and
    // leaves the bytes pending.
    bool final = n == 0;
    while (!bytes_.empty()) {
      KeyCode k;
      auto st = decoder_.Decode(bytes_, final, k);
      if (st == KeyDecoder::Status::NeedMore) break;
      // While the notice hides the screen a key would act unseen: refused.
      if (st == KeyDecoder::Status::Key && tooSmall_) Bell();
      else if (st == KeyDecoder::Status::Key) keys_.push_back(k);
      else if (st == KeyDecoder::Status::Refused) Bell();
      else if (st == KeyDecoder::Status::Break) keys_.clear();  // Ctrl-C never stops the program
    }
    if (!keys_.empty()) return true;
    // Time is not called up while undecided bytes remain; they get their short wait first.
    if (n == 0 && bytes_.empty()) {
      if (timeoutMs == 0) return false;
      if (timeoutMs > 0 && std::chrono::steady_clock::now() >= deadline) return false;
    }
  }
}

bool TerminalKeySource::KeyWaiting() { return !keys_.empty() || Fill(0); }

KeyCode TerminalKeySource::Peek() { return KeyWaiting() ? keys_.front() : key::None; }

KeyCode TerminalKeySource::ReadKey(int idleMs) {
  // The screen is brought up to date before each wait, so callers need not present it themselves.
  Present();
  if (!Fill(idleMs > 0 ? idleMs : -1)) return key::None;
  KeyCode k = keys_.front();
  keys_.pop_front();
  return k;
}

// Clears the decoded keys, the undecoded bytes and what the system still holds for standard input.
// A Ctrl prefix already taken by the decoder stays pending.
void TerminalKeySource::Flush() {
  keys_.clear();
  bytes_.clear();
  if (started_) tcflush(STDIN_FILENO, TCIFLUSH);
}

void TerminalKeySource::Bell() {
  if (started_) beep();
}

void TerminalKeySource::Pause(int ms) {
  Present();
  napms(ms);
}
