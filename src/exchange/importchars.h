// The bytes of an import source and the character reader of the text formats.
//
// ImportBytes reads the source in blocks of 128 bytes and hands them out one
// at a time or as runs (the dBASE readers). ImportChars is the one-character
// look-ahead of the text formats (ASCII, Merge, Tabwright, DIF): Current() is
// the character under the reader, Advance() moves on; once a read returns
// nothing, or the character 26 (Ctrl-Z) is met, the reader is at the end and
// Current() is 26 from then on.
//
// Text is taken in the code page stored values use (437). A source that opens
// with the UTF-8 byte-order mark, or whose first byte above 127 begins a
// well-formed UTF-8 sequence, is read as UTF-8 and converted; a character
// without a form there (or a broken sequence) becomes "?" and is counted.
//
// Neither class owns its source; the source must outlive the reader.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

// Where the bytes come from: Read fills up to n bytes, 0 at the end.
class ImportSource {
 public:
  virtual ~ImportSource() = default;
  virtual int Read(uint8_t* data, int n) = 0;
};

// An open platform file (read in the soft device-error mode by the caller).
class FileImportSource : public ImportSource {
 public:
  explicit FileImportSource(PlatformFile& f) : f_(f) {}
  int Read(uint8_t* data, int n) override { return FileRead(f_, data, n); }

 private:
  PlatformFile& f_;
};

// Bytes in memory (tests and fuzzing); the view must outlive the source.
class MemoryImportSource : public ImportSource {
 public:
  explicit MemoryImportSource(std::string_view bytes) : bytes_(bytes) {}
  int Read(uint8_t* data, int n) override;

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

constexpr int kImportBlock = 128;

class ImportBytes {
 public:
  explicit ImportBytes(ImportSource& src) : src_(src) {}
  // The next byte; false at the end of the source.
  bool Next(uint8_t& b);
  // Up to n bytes into out (replacing it); returns how many were read.
  size_t Take(size_t n, std::string& out);
  ImportBytes(const ImportBytes&) = delete;
  ImportBytes& operator=(const ImportBytes&) = delete;

 private:
  ImportSource& src_;
  uint8_t block_[kImportBlock] = {};
  int len_ = 0, pos_ = 0;
  bool ended_ = false;
};

constexpr uint8_t kEndOfData = 26;

class ImportChars {
 public:
  explicit ImportChars(ImportSource& src) : bytes_(src) {}
  uint8_t Current() const { return cur_; }
  bool AtEnd() const { return end_; }
  void Advance();
  // Characters taken as "?" because they have no form in the code page.
  uint32_t Replaced() const { return replaced_; }
  ImportChars(const ImportChars&) = delete;
  ImportChars& operator=(const ImportChars&) = delete;

 private:
  bool Raw(uint8_t& b);
  uint8_t Decode(uint8_t lead);

  ImportBytes bytes_;
  uint8_t cur_ = 0;
  bool end_ = false;
  bool started_ = false;
  enum class Coding : uint8_t { Unknown, CodePage, Utf8 } coding_ = Coding::Unknown;
  uint8_t back_[4] = {};  // bytes read ahead while a sequence was looked at
  int backLen_ = 0;
  uint32_t replaced_ = 0;
};
