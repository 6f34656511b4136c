// The Browse loop.
#include "records/browse.h"

#include <string>

#include "platform/cp437.h"
#include "shell/errors.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "storage/fpids.h"
#include "storage/hbam.h"

namespace {

std::string P1(uint8_t a) { return std::string{'\x01', static_cast<char>(a)}; }

// Whether the field dictionary holds any field.
bool HasFields() {
  std::string key;
  if (!hbExists(kDbHandle, P1(3) + P1(5))) return false;
  GroupHandle h;
  fpOpenGroup(kDbHandle, P1(3) + P1(5), h.id());
  return hbNextKey(h, 255, key);
}

// Number of records kept at (2)(4): a 5-byte value, the last four bytes the
// count, low byte first.
uint32_t RecordCount() {
  std::string v;
  if (!hbGet(kDbHandle, P1(2) + P1(4), 255, v) || v.size() < 5) return 0;
  uint32_t n = 0;
  for (int i = 4; i >= 1; --i) n = (n << 8) | static_cast<uint8_t>(v[i]);
  return n;
}

void DrawModeFrame(uint32_t count) {
  scr::WriteChar(scr::kAttrFrame, 0, 30, ' ', 43);
  scr::ShowTitle("Browse");
  std::string text = count == 1 ? "1 Record" : std::to_string(count) + " Records";
  scr::WriteText(scr::kAttrFrame, 0, 65 - static_cast<int>(text.size()), text);
  scr::ShowPageMarks(false, false);
}

void PrepareDisplay(uint32_t count) {
  scr::DrawFrame("");
  DrawModeFrame(count);
  SetHelpTopic(4);
  if (!HasFields()) {
    SetHelpTopic(2);
    SetStatus("To define fields for this file, press F2, then select Define.");
  }
}

}  // namespace

void SetStatus(std::string_view text) { ShowNote(text); }

void RunRecordScreens() {
  uint32_t count = RecordCount();
  PrepareDisplay(count);
  for (;;) {
    KeyCode k = ReadKey();
    ShowNote("");
    bool closing = false;
    if (!WithCatchPoint([&] {
          if (k == key::Esc) closing = true;
          else Chime();
        })) {
      PrepareDisplay(count);
      SetStatus("Operation cancelled.");
      continue;
    }
    if (closing) {
      if (AskContinue(T("To close this file, press ◄──┘.  To continue, press Esc."))) return;
      ShowMessage("");
      PrepareDisplay(count);
    }
  }
}
