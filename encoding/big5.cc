// Big5: https://encoding.spec.whatwg.org/#big5
#include <algorithm>
#include <array>

#include "encoding/ascii.h"
#include "encoding/cjk.h"
#include "encoding/cjk_codec.h"
#include "encoding/cjk_tables.h"
#include "encoding/from_utf8.h"

namespace whatwg {

namespace {

// For the decoder's fast path: byte - offset for each trail byte (step 3.5).
constexpr uint8_t kNotTrail = 0xFF;
constexpr std::array<uint8_t, 256> kTrailOffset = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    bool trail = (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    t[b] = trail ? static_cast<uint8_t>(b - (b < 0x7F ? 0x40 : 0x62)) : kNotTrail;
  }
  return t;
}();

// The decoder's fast path: the pairs that decode to one code point straight
// from the index.
const cjk::PairTable& plain_pairs() {
  static const cjk::PairTable table([](unsigned leading, unsigned trail) -> char16_t {
    const unsigned row = leading - 0x81u;
    const unsigned cell = kTrailOffset[trail];
    if (row >= 126 || cell == kNotTrail) return 0;
    const char16_t entry = tables::big5[row * 157 + cell];
    return entry >= 0xD800 && entry <= 0xDFFF ? 0 : entry;
  });
  return table;
}

}  // namespace

// https://encoding.spec.whatwg.org/#big5-decoder
// A leading byte is decoded together with the byte after it; a byte that
// the handler would restore is not consumed. tables::big5 numbers the
// entries that decode to two UTF-16 units (the four pointers of step 3.6,
// and code points above the BMP) from 0xD800 on, into tables::big5_pairs.
template <DecodeErrors E>
DecodeOut decode_big5(const uint8_t* in, size_t n, char16_t* out, bool last) {
  DecodeOut r;
  size_t i = 0;
  while (i < n) {
    // ASCII and a leading and a trail byte with one BMP code point;
    // everything else takes the steps below.
    i = cjk::decode_pairs(in, i, n, out, r.written, plain_pairs());
    if (i == n) break;
    const size_t start = i;
    const unsigned byte = in[i++];
    if (byte < 0x80) {
      out[r.written++] = static_cast<char16_t>(byte);
      continue;
    }
    // Step 6: 0x80 and 0xFF are no leading bytes.
    if (byte == 0x80 || byte == 0xFF) {
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    // Step 5 sets Big5 leading; step 1: the input ends after it.
    const unsigned leading = byte;
    if (i == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    // Step 3, with the next byte.
    const unsigned trail = in[i];
    const unsigned offset = trail < 0x7F ? 0x40 : 0x62;
    if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE)) {
      const char16_t entry = tables::big5[(leading - 0x81) * 157 + (trail - offset)];
      if (entry >= 0xD800 && entry <= 0xDFFF) {
        ++i;
        const char16_t* pair = tables::big5_pairs[entry - 0xD800];
        out[r.written] = pair[0];
        out[r.written + 1] = pair[1];
        r.written += 2;
        continue;
      }
      if (entry != 0) {
        ++i;
        out[r.written++] = entry;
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

size_t max_encoded_big5(size_t units, EncodeErrors errors) {
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 2);
}

// https://encoding.spec.whatwg.org/#big5-encoder
// tables::big5_encode (BMP) and tables::big5_astral_encode (above it) hold
// the bytes of steps 5 to 8 for the index Big5 pointer of each code point:
// pointers below (0xA1 - 0x81) * 157 left out, the last pointer taken for
// U+2550, U+255E, U+2561, U+256A, U+5341 and U+5345.
static unsigned big5_bytes(char32_t code_point) noexcept {
  if (code_point < 0x10000) return tables::big5_encode(code_point);
  const tables::Big5Astral* first = tables::big5_astral_encode;
  const tables::Big5Astral* last = first + tables::kBig5AstralCount;
  const tables::Big5Astral* it = std::lower_bound(
      first, last, code_point,
      [](const tables::Big5Astral& e, char32_t cp) { return e.code_point < cp; });
  return it != last && it->code_point == code_point ? it->bytes : 0;
}

template <EncodeErrors E, class Unit>
EncodeOut encode_big5(const Unit* in, size_t n, uint8_t* out) {
  // Runs of BMP code points use the map alone; big5_bytes also finds the
  // code points above U+FFFF.
  return cjk::encode_mapped<E>(in, n, out, [](char32_t u) { return tables::big5_encode(u); }, big5_bytes);
}

size_t decode_big5_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const cjk::Utf8PairTable pairs(plain_pairs());
  return cjk::decode_to_utf8(in, n, out, pairs, decode_big5<DecodeErrors::Replacement>);
}

EncodeOut encode_big5_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) -> unsigned { return tables::big5_encode(u); };
  static const ThreeByteTable three_bytes(bytes_of);
  return encode_from_utf8(in, n, out, bytes_of, encode_big5<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

template DecodeOut decode_big5<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_big5<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_big5<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_big5<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_big5<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_big5<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg
