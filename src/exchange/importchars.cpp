#include "exchange/importchars.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

int MemoryImportSource::Read(uint8_t* data, int n) {
  size_t k = std::min(static_cast<size_t>(n), bytes_.size() - pos_);
  std::memcpy(data, bytes_.data() + pos_, k);
  pos_ += k;
  return static_cast<int>(k);
}

bool ImportBytes::Next(uint8_t& b) {
  if (pos_ == len_) {
    if (ended_) return false;
    len_ = std::max(0, src_.Read(block_, kImportBlock));
    pos_ = 0;
    if (len_ == 0) {
      ended_ = true;
      return false;
    }
  }
  b = block_[pos_++];
  return true;
}

size_t ImportBytes::Take(size_t n, std::string& out) {
  out.clear();
  uint8_t b;
  while (out.size() < n && Next(b)) out.push_back(static_cast<char>(b));
  return out.size();
}

bool ImportChars::Raw(uint8_t& b) {
  if (backLen_ > 0) {
    b = back_[0];
    std::memmove(back_, back_ + 1, --backLen_);
    return true;
  }
  return bytes_.Next(b);
}

namespace {
int SequenceLength(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}
}  // namespace

// lead is above 127. Reads the rest of its sequence ahead: a well-formed one
// decides an undecided source for UTF-8, a broken one for the code page.
uint8_t ImportChars::Decode(uint8_t lead) {
  if (coding_ == Coding::CodePage) return lead;
  int len = SequenceLength(lead);
  uint8_t seq[4] = {lead};
  int have = 1;
  bool formed = len > 0;
  while (formed && have < len) {
    uint8_t b;
    if (!Raw(b)) {
      formed = false;
      break;
    }
    seq[have++] = b;
    if ((b & 0xC0) != 0x80) formed = false;
  }
  if (formed) {
    std::string_view s(reinterpret_cast<const char*>(seq), have);
    size_t i = 0;
    char32_t u = cp437::DecodeUtf8(s, i);
    formed = u != 0xFFFD && i == static_cast<size_t>(have);
  }
  if (!formed) {
    // The bytes after the lead go back to be read on their own.
    for (int k = have - 1; k >= 1; --k) {
      std::memmove(back_ + 1, back_, backLen_);
      back_[0] = seq[k];
      ++backLen_;
    }
    if (coding_ == Coding::Unknown) {
      coding_ = Coding::CodePage;
      return lead;
    }
    ++replaced_;
    return '?';
  }
  coding_ = Coding::Utf8;
  size_t i = 0;
  char32_t u = cp437::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(seq), have), i);
  uint8_t out = 0;
  // Code page forms below 128 are control characters' glyphs: taken as they
  // stand they would end lines, fields or the data.
  if (!cp437::FromUnicode(u, out) || out < 128) {
    ++replaced_;
    return '?';
  }
  return out;
}

void ImportChars::Advance() {
  if (end_) return;
  uint8_t b;
  if (!Raw(b)) {
    end_ = true;
    cur_ = kEndOfData;
    return;
  }
  if (!started_) {
    started_ = true;
    if (b == 0xEF) {
      uint8_t b2 = 0, b3 = 0;
      bool two = Raw(b2), three = two && Raw(b3);
      if (three && b2 == 0xBB && b3 == 0xBF) {
        coding_ = Coding::Utf8;
        return Advance();
      }
      // Not a mark: the bytes read ahead are taken in turn.
      if (three) back_[backLen_++] = b2, back_[backLen_++] = b3;
      else if (two) back_[backLen_++] = b2;
    }
  }
  if (b >= 128) b = Decode(b);
  if (b == kEndOfData) {
    end_ = true;
  }
  cur_ = b;
}
