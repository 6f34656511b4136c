/*
 * Runs the import screen: a list of two settings, the format and the source file, and a start menu
 * that begins the import. The settings belong to a layout and are stored in the database as soon
 * as they change. RunImport opens and checks the source, asking for another name until one is
 * accepted or the prompt is cancelled. It then joins the format's reader to an ImportWriter, and
 * at the end leaves the last record current and a status line on what went wrong.
 */
#include "exchange/importscreen.h"

#include <memory>
#include <optional>
#include <string>

#include "exchange/asctext.h"
#include "exchange/dbfread.h"
#include "exchange/difread.h"
#include "exchange/formats.h"
#include "exchange/importchars.h"
#include "exchange/importdb.h"
#include "exchange/importrec.h"
#include "output/layoutset.h"
#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/files.h"
#include "records/browse.h"
#include "shell/help.h"
#include "shell/keyboard.h"
#include "shell/menudrvr.h"
#include "shell/messages.h"
#include "shell/navlist.h"
#include "shell/screen.h"
#include "shell/showfile.h"
#include "shell/vectorlist.h"
#include "storage/keypath.h"

using namespace scr;

namespace {

constexpr int kStartMenu = 9, kFormatMenu = 23;
constexpr int kHelpTopic = 25;
constexpr int kListTop = 14;
constexpr int kListLeft = 15;    // the marker column; labels from column 17
constexpr int kValueCol = 37;    // after the 20-column label
constexpr int kSourceRow = 15;
constexpr int kMaxSourceName = 64;
constexpr const char* kSettingNote = "To change a setting, position the cursor, then press ◄──┘.";
constexpr const char* kTypeName = "Type the name of the source file, then press ◄──┘.  To cancel, press Esc.";
constexpr const char* kNoPath = "This path was not found.  Change the source filename, or press Esc to cancel.";
constexpr const char* kNotFound = "The source file was not found.  Use another file, or press Esc to cancel.";
constexpr const char* kSelfSource =
    "The source is the open file itself.  Use another file, or press Esc to cancel.";

struct Settings {
  ExchangeFormat type = ExchangeFormat::kCorvella;
  std::string source;
};

std::string Byte(int v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

// The settings of the layout, with the group and the missing values stored.
Settings ReadSettings(Handle db, const std::string& layout) {
  std::string group = kp::LayoutImport(layout);
  if (!hbIsGroup(db, group)) hbPutEmpty(db, Afresh(group));
  Settings s;
  std::string v;
  uint8_t kind = 0;
  if (hbGet(db, kp::LayoutImportSetting(layout, kp::kImportType), 255, v, &kind)) {
    // A value of another size or with an unknown code is read as kCorvella; the stored byte is
    // left as it is.
    if (kind == kKindValue && v.size() == 1)
      s.type = ExchangeFormatFromCode(static_cast<uint8_t>(v[0])).value_or(ExchangeFormat::kCorvella);
  } else {
    // 0 is the code of kCorvella, the same default that Settings starts with.
    hbPut(db, kp::LayoutImportSetting(layout, kp::kImportType), Byte(0));
  }
  if (hbGet(db, kp::LayoutImportSetting(layout, kp::kImportSource), 255, v, &kind)) {
    if (kind == kKindValue) s.source = v.substr(0, kMaxSourceName);
  } else {
    hbPut(db, kp::LayoutImportSetting(layout, kp::kImportSource), "");
  }
  return s;
}

// A platform file closed when it leaves scope.
struct OpenFile {
  PlatformFile f;
  ~OpenFile() {
    if (f.IsOpen()) FileClose(f);
  }
};

// The panel closed again however the screen ends.
struct PanelScope {
  PanelScope() { OpenPanel(); }
  ~PanelScope() { ClosePanel(); }
  PanelScope(const PanelScope&) = delete;
  PanelScope& operator=(const PanelScope&) = delete;
};

// The source of one run, opened and checked.
struct Source {
  ExchangeFormat type;
  OpenFile file;
  // chars and raw read through bytes, and bytes through file, so they are declared in this order:
  // members are destroyed in reverse, the readers before what they refer to. The dBASE formats use
  // raw, the other foreign formats chars, and kCorvella uses db alone.
  std::unique_ptr<FileImportSource> bytes;
  std::unique_ptr<ImportChars> chars;
  std::unique_ptr<ImportBytes> raw;
  std::vector<DbfField> dbf;
  // Passed to ReadDifHeader and from there to ReadDifData; it stays -1 for the other formats.
  int tuples = -1;
  CorvellaImportSource db;
};

class ImportScreen {
 public:
  ImportScreen(RecordScreens& rs, const FileStatusTexts* texts) : rs_(rs), texts_(texts) {}

  // Gives true only when an import ran to its end without an invalid record. Esc in the list, a
  // cancelled source prompt, a stopped run and invalid records all give false.
  bool Run() {
    ShowTitle("Import from File");
    SetHelpTopic(kHelpTopic);
    layout_ = rs_.layoutId;
    // When the record screens' layout does not exist, the first layout serves, and without one
    // CurrentLayoutId decides.
    if (!LayoutExists(rs_.db, layout_) && !FirstLayout(rs_.db, layout_)) layout_ = CurrentLayoutId(rs_.db);
    settings_ = ReadSettings(rs_.db, layout_);
    PanelScope panel;
    DrawList();
    int mode = kListStart;
    for (;;) {
      KeyCode k = NavigateList(mode, win_, rows_, Callback());
      mode = kListRedisplay;
      if (k == key::Esc) return false;
      if (k == key::F2) {
        int item = Menu(kStartMenu);
        // Only item 1 starts the import, and its result ends the screen. Any other answer returns
        // to the list.
        if (item == 1) return RunImport();
        DrawList();
        continue;
      }
      if (k == key::Enter || k == key::F10) {
        if (rows_.key == "1") ChooseType();
        else SourcePrompt("");
        DrawList();
        continue;
      }
      Chime();
      mode = kListNavigate;
    }
  }

 private:
  // The two settings rows, keyed "1" and "2".
  ListCallback Callback() {
    return VectorList({.count = [] { return size_t{2}; },
                       .text = [this](size_t i) { return RowText(static_cast<int>(i)); },
                       .key = [](size_t i) { return std::string(1, static_cast<char>('1' + i)); }});
  }

  std::string RowText(int i) const {
    std::string label = i == 0 ? "Import type:" : "Source file:";
    // The padding puts the value at column 37 (17 + 20), just where SourcePrompt opens its entry
    // field.
    label.resize(20, ' ');
    return label + (i == 0 ? std::string(ExchangeListName(settings_.type)) : settings_.source);
  }

  void DrawList() {
    ClearRows(13, 22, kAttrWork);
    ShowNote(T(kSettingNote));
    DrawMenuLine(kStartMenu);
    win_ = ListWindow{};
    win_.top = kListTop;
    win_.bottom = kListTop + 1;
    win_.left = kListLeft;
    // The key outlives a redraw, so the cursor returns to the row last used: key "2" gives row 14
    // + 1 = 15, which is kSourceRow.
    if (rows_.key.empty()) rows_.key = "1";
    win_.currentRow = kListTop + (rows_.key[0] - '1');
  }

  void ChooseType() {
    int item = Menu(kFormatMenu);
    // Menu items count from 1 and codes from 0: item 3 gives code 2, kDbase2. An answer outside
    // the menu keeps the present type, which is then stored again.
    int code = item >= 1 && item <= kExchangeFormats ? item - 1 : static_cast<int>(settings_.type);
    hbPut(rs_.db, kp::LayoutImportSetting(layout_, kp::kImportType), Byte(code));
    settings_.type = static_cast<ExchangeFormat>(code);
  }

  // The source file prompt, with the message handed in (empty: the plain
  // note); true when a name was accepted and stored.
  bool SourcePrompt(const std::string& message) {
    WriteChar(kAttrWork, kSourceRow, kValueCol, ' ', kCols - kValueCol);
    std::string check = settings_.source, bare;
    // Tried only to choose the note, on a copy of the name. A path that is not found takes
    // precedence over the message handed in.
    bool pathOk = EnterNameDirectory(kMaxSourceName, check, kMaxSourceName, bare);
    RestoreDirectory();
    ShowNote(T(!pathOk ? kNoPath : message.empty() ? kTypeName : message.c_str()));
    std::string name = settings_.source;
    if (!EnterFileName(kSourceRow, kValueCol, "", ImportExtension(settings_.type), false,
                       kMaxSourceName, name)) {
      // After a cancelled entry the name is taken from the database again, so settings_ and the
      // stored value agree.
      Settings stored = ReadSettings(rs_.db, layout_);
      settings_.source = stored.source;
      return false;
    }
    settings_.source = name.substr(0, kMaxSourceName);
    hbPut(rs_.db, kp::LayoutImportSetting(layout_, kp::kImportSource), settings_.source);
    return true;
  }

  // Opens and checks the source named in the settings; the message of a
  // failure, empty when the source is ready (or, with cancelled, when a
  // device error was cancelled without a message).
  std::optional<std::string> OpenSource(Source& src) {
    src.type = settings_.type;
    std::string name = settings_.source, bare;
    if (!EnterNameDirectory(kMaxSourceName, name, kMaxSourceName, bare)) {
      RestoreDirectory();
      if (src.type == ExchangeFormat::kCorvella) return StatusText(kStatusNoPath);
      return std::string(kNoPath);
    }
    // From here on each return, good or bad, puts the directory back; the return above does so
    // itself.
    struct Restore {
      ~Restore() { RestoreDirectory(); }
    } restore;
    if (bare.empty()) bare = name;
    if (src.type == ExchangeFormat::kCorvella) {
      uint8_t status = 0;
      // The soft device mode covers the open alone and ends with this lambda, before the result is
      // judged.
      bool open = [&] {
        SoftDeviceScope soft;
        return src.db.Open(bare, status);
      }();
      // No value means ready. An empty string is still a failure, one for which SourcePrompt shows
      // its plain note.
      if (open) return std::nullopt;
      if (status == kStatusSourceIsOpenFile) return std::string(kSelfSource);
      return StatusText(status);
    }
    // A device (the screen, a printer command) is no file to read from.
    if (!DeviceName(bare).empty()) return std::string(kNotFound);
    bool open = [&] {
      SoftDeviceScope soft;
      return FileOpen(src.file.f, bare, false);
    }();
    if (!open) return std::string(kNotFound);
    src.bytes = std::make_unique<FileImportSource>(src.file.f);
    bool valid = true;
    switch (src.type) {
      case ExchangeFormat::kDbase2:
      case ExchangeFormat::kDbase3:
        // The header is read through the same object that later delivers the records. It reads
        // blocks of 128 bytes, so a second reader on the file would miss what the first already
        // holds.
        src.raw = std::make_unique<ImportBytes>(*src.bytes);
        valid = src.type == ExchangeFormat::kDbase2 ? ReadDbase2Header(*src.raw, src.dbf)
                                                    : ReadDbase3Header(*src.raw, src.dbf);
        break;
      case ExchangeFormat::kDif:
        src.chars = std::make_unique<ImportChars>(*src.bytes);
        valid = ReadDifHeader(*src.chars, src.tuples);
        break;
      // ASCII, Merge and Tabwright have no header to check, so a file that opens is accepted.
      default:
        src.chars = std::make_unique<ImportChars>(*src.bytes);
        break;
    }
    if (valid) return std::nullopt;
    FileClose(src.file.f);
    return "Not a valid " + std::string(ExchangeMessageName(src.type)) +
           " file.  Type another filename, or press Esc to cancel.";
  }

  std::string StatusText(int status) const {
    if (status == kStatusDeviceError || !texts_) return {};
    return texts_->Text(status);
  }

  bool RunImport() {
    // Carries the outcome as well as the count: -1 for cancelled, 0 for a full run without invalid
    // records, above 0 the number of invalid ones.
    long invalid = 0;
    auto held = std::make_unique<Source>();
    for (;;) {
      std::optional<std::string> failure = OpenSource(*held);
      if (!failure) break;
      // Each attempt starts with a new Source, so no reader, field list or open file of the failed
      // one is carried over.
      held = std::make_unique<Source>();
      if (!SourcePrompt(*failure)) {
        invalid = -1;
        break;
      }
    }
    uint32_t replaced = 0;
    Source& src = *held;
    if (invalid == 0) {
      LayoutRef lay{rs_.db, layout_};
      // Declared before out, which keeps a reference to it and must be destroyed first.
      ImportFieldList fields(lay);
      ImportWriter out(lay, fields);
      WriteText(kAttrFrame, 0, 0, "Now importing record ");
      ShowMessage("Now importing records.  To cancel, press Esc.");
      ImportStop stop = [] { return CheckEscape(); };
      bool ended = true;
      switch (src.type) {
        case ExchangeFormat::kCorvella: ended = src.db.Read(out, fields.Size(), stop); break;
        case ExchangeFormat::kAscii: ended = ReadAscii(*src.chars, out, stop); break;
        case ExchangeFormat::kMerge: ended = ReadMerge(*src.chars, out, stop); break;
        case ExchangeFormat::kTabwright: ended = ReadTabwright(*src.chars, out, stop); break;
        case ExchangeFormat::kDif: ended = ReadDifData(*src.chars, src.tuples, out, stop); break;
        case ExchangeFormat::kDbase2:
        case ExchangeFormat::kDbase3: ended = ReadDbaseRecords(*src.raw, src.dbf, out, stop); break;
      }
      // Also reached after a stop, so the records completed before Esc are committed and kept.
      out.Finish();
      if (src.type == ExchangeFormat::kCorvella) {
        src.db.Close();
        RemoveXlate(rs_.db);
        hbCommit();
      }
      if (src.chars) replaced = src.chars->Replaced();
      invalid = out.Invalid();
      // A stopped run without invalid records becomes -1 and sets no status; with some, the count
      // stays and is reported.
      if (!ended && invalid == 0) invalid = -1;
      if (out.RecordsRead() > 0) rs_.current = out.LastRecord();
      // Released here rather than by the destructor, so that the commit below includes the removal
      // of the scratch group.
      fields.Release();
      hbCommit();
    }
    // One status is shown at most: invalid records take precedence over replaced characters.
    if (invalid > 0) {
      SetStatus(rs_, (invalid == 1 ? std::string("One record was invalid.")
                                   : std::to_string(invalid) + " records were invalid.") +
                         "  Select Invalid Records from the Find screen.");
    } else if (invalid == 0 && replaced > 0) {
      SetStatus(rs_, replaced == 1 ? std::string("One character had no form here and became \"?\".")
                                   : std::to_string(replaced) +
                                         " characters had no form here and became \"?\".");
    }
    WriteChar(kAttrFrame, 0, 0, ' ', 27);
    return invalid == 0;
  }

  RecordScreens& rs_;
  const FileStatusTexts* texts_;
  std::string layout_;
  Settings settings_;
  ListWindow win_;
  ListRows rows_;
};

}  // namespace

bool ScreenImporter::RunImportScreen(RecordScreens& rs) {
  ImportScreen screen(rs, texts_);
  return screen.Run();
}
