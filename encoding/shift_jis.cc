// Shift_JIS: https://encoding.spec.whatwg.org/#shift_jis
#include <array>

#include "encoding/ascii.h"
#include "encoding/cjk.h"
#include "encoding/cjk_codec.h"
#include "encoding/cjk_tables.h"
#include "encoding/from_utf8.h"

namespace whatwg {

namespace {

// For the decoder's fast path: (leading - leadingOffset) * 188 for each
// leading byte, and byte - offset for each trail byte (step 3).
constexpr uint16_t kNotLeading = 0xFFFF;
constexpr uint8_t kNotTrail = 0xFF;
constexpr std::array<uint16_t, 256> kLeadingBase = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    bool leading = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    t[b] = leading ? static_cast<uint16_t>((b - (b < 0xA0 ? 0x81 : 0xC1)) * 188) : kNotLeading;
  }
  return t;
}();
constexpr std::array<uint8_t, 256> kTrailOffset = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    bool trail = (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    t[b] = trail ? static_cast<uint8_t>(b - (b < 0x7F ? 0x40 : 0x41)) : kNotTrail;
  }
  return t;
}();

// The decoder's fast path: the pairs that decode to one code point straight
// from the index.
const cjk::PairTable& plain_pairs() {
  static const cjk::PairTable table([](unsigned leading, unsigned trail) -> char16_t {
    const unsigned base = kLeadingBase[leading];
    const unsigned offset = kTrailOffset[trail];
    if (base == kNotLeading || offset == kNotTrail) return 0;
    const unsigned pointer = base + offset;
    if (pointer >= 8836 && pointer <= 10715) return 0;
    return tables::jis0208[pointer];
  });
  return table;
}

}  // namespace

// https://encoding.spec.whatwg.org/#shift_jis-decoder
// The whole input is at hand, so a leading byte is decoded together with the
// byte after it; a byte that the handler would restore is simply not
// consumed.
template <DecodeErrors E>
DecodeOut decode_shift_jis(const uint8_t* in, size_t n, char16_t* out, bool last) {
  DecodeOut r;
  size_t i = 0;
  while (i < n) {
    // ASCII and pairs of a leading and a trail byte with a jis0208 code point;
    // everything else takes the steps below.
    i = cjk::decode_pairs(in, i, n, out, r.written, plain_pairs());
    if (i == n) break;
    const size_t start = i;
    const unsigned byte = in[i++];
    if (byte < 0x80) {
      out[r.written++] = static_cast<char16_t>(byte);
      continue;
    }
    // Step 4: 0x80 decodes to itself.
    if (byte == 0x80) {
      out[r.written++] = 0x80;
      continue;
    }
    // Step 5: half-width katakana.
    if (byte >= 0xA1 && byte <= 0xDF) {
      out[r.written++] = static_cast<char16_t>(0xFF61 - 0xA1 + byte);
      continue;
    }
    // Step 7: 0xA0 and 0xFD to 0xFF are no leading bytes.
    if (!((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC))) {
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    // Step 6 sets Shift_JIS leading; step 1: the input ends after it.
    const unsigned leading = byte;
    if (i == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    // Step 3, with the next byte.
    const unsigned trail = in[i];
    const unsigned offset = trail < 0x7F ? 0x40 : 0x41;
    const unsigned leading_offset = leading < 0xA0 ? 0x81 : 0xC1;
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
      const unsigned pointer = (leading - leading_offset) * 188 + trail - offset;
      // Pointers 8836 to 10715 are the Private Use Area (EUDC).
      if (pointer >= 8836 && pointer <= 10715) {
        ++i;
        out[r.written++] = static_cast<char16_t>(0xE000 - 8836 + pointer);
        continue;
      }
      const char16_t code_point = tables::jis0208[pointer];
      if (code_point != 0) {
        ++i;
        out[r.written++] = code_point;
        continue;
      }
    }
    // An ASCII byte is restored: it is read again as itself.
    if (trail >= 0x80) ++i;
    if (cjk::malformed<E>(r, out, start)) return r;
  }
  r.read = n;
  return r;
}

size_t max_encoded_shift_jis(size_t units, EncodeErrors errors) {
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 2);
}

// https://encoding.spec.whatwg.org/#shift_jis-encoder
// tables::shift_jis_encode holds the bytes of steps 2 to 13 for every code
// point above ASCII that has some: the single bytes of steps 2 to 5, U+2212
// as U+FF0D (step 6), and the two bytes of the index Shift_JIS pointer.
template <EncodeErrors E, class Unit>
EncodeOut encode_shift_jis(const Unit* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) { return tables::shift_jis_encode(u); };
  return cjk::encode_mapped<E>(in, n, out, bytes_of, bytes_of);
}

size_t decode_shift_jis_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const cjk::Utf8PairTable pairs(plain_pairs());
  return cjk::decode_to_utf8(in, n, out, pairs, decode_shift_jis<DecodeErrors::Replacement>);
}

EncodeOut encode_shift_jis_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) -> unsigned { return tables::shift_jis_encode(u); };
  static const ThreeByteTable three_bytes(bytes_of);
  return encode_from_utf8(in, n, out, bytes_of, encode_shift_jis<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

template DecodeOut decode_shift_jis<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_shift_jis<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_shift_jis<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_shift_jis<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_shift_jis<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_shift_jis<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg
