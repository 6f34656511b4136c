// The head byte of a block entry: the one routine that reads it, and the
// heads of the forms written whole. The entry format as a whole is described
// at the top of storage/hbsubs.h.
#pragma once
#include <cstdint>

// Heads of the forms written whole.
constexpr uint8_t kHeadGroupEnd = 0xC0;
constexpr uint8_t kHeadGroupBegin = 0xC0;  // + key length 1 .. 63
constexpr uint8_t kHeadBareKey = 0x80;     // + key length
constexpr uint8_t kHeadShortKey = 0x40;    // + the key byte 0 .. 63
constexpr uint8_t kHeadValue = 0x00;       // + key length
constexpr uint8_t kMaxShortKey = 0x3F;

enum class HeadKind : uint8_t { Value, ShortKey, BareKey, GroupBegin, GroupEnd };

// What a head byte says: the kind, and the low six bits (the key length, or
// for a short key the key itself).
struct EntryHead {
  HeadKind kind;
  uint8_t low;
  // Key bytes that follow the head.
  constexpr int KeyBytes() const { return kind == HeadKind::ShortKey ? 0 : low; }
  // Whether a value (length byte and bytes) follows the key.
  constexpr bool HasValue() const { return kind == HeadKind::Value || kind == HeadKind::ShortKey; }
};

inline constexpr EntryHead DecodeHead(uint8_t head) {
  const uint8_t low = head & 0x3F;
  switch (head >> 6) {
    case 3:
      return {low == 0 ? HeadKind::GroupEnd : HeadKind::GroupBegin, low};
    case 2:
      return {HeadKind::BareKey, low};
    case 1:
      return {HeadKind::ShortKey, low};
    default:
      return {HeadKind::Value, low};
  }
}
