#include "encoding/bom.h"

#include <cstring>

#include "encoding/converter.h"
#include "encoding/streaming.h"

namespace whatwg {
namespace {

struct Mark {
  uint8_t bytes[3];
  size_t length;
  EncodingId encoding;
};

// In the order they are tested: the three-byte mark first.
constexpr Mark kMarks[] = {
    {{0xEF, 0xBB, 0xBF}, 3, EncodingId::Utf8},
    {{0xFE, 0xFF, 0x00}, 2, EncodingId::Utf16Be},
    {{0xFF, 0xFE, 0x00}, 2, EncodingId::Utf16Le},
};

bool has_mark(EncodingId id) noexcept {
  for (const Mark& m : kMarks) {
    if (m.encoding == id) return true;
  }
  return false;
}

}  // namespace

BomSniff bom_sniff(const uint8_t* bytes, size_t length) noexcept {
  for (const Mark& m : kMarks) {
    if (length >= m.length && std::memcmp(bytes, m.bytes, m.length) == 0) return {&encoding_of(m.encoding), m.length};
  }
  return {nullptr, 0};
}

StreamBomSniff bom_sniff_stream(const uint8_t* bytes, size_t length, bool last) noexcept {
  const BomSniff sniff = bom_sniff(bytes, length);
  if (sniff.encoding != nullptr || last) return {true, sniff};
  for (const Mark& m : kMarks) {
    if (length < m.length && (length == 0 || std::memcmp(bytes, m.bytes, length) == 0)) return {false, sniff};
  }
  return {true, sniff};
}

size_t own_bom_length(const Encoding& encoding, const uint8_t* bytes, size_t length) noexcept {
  const BomSniff sniff = bom_sniff(bytes, length);
  return sniff.encoding == &encoding ? sniff.length : 0;
}

size_t drop_own_bom(const DecoderState& before, char16_t* units, size_t n) noexcept {
  // Every byte a UTF-8 or UTF-16 decoder has taken gave at least one unit,
  // so no unit of the stream is out yet exactly while its offset is 0. (The
  // offset is tested first: past the start of a stream it alone decides.)
  if (before.offset != 0 || n == 0 || units[0] != 0xFEFF || !has_mark(before.encoding)) return n;
  std::memmove(units, units + 1, (n - 1) * sizeof(char16_t));
  return n - 1;
}

}  // namespace whatwg
