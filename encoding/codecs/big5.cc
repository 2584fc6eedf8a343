// Big5: https://encoding.spec.whatwg.org/#big5
#include <algorithm>

#include "encoding/simd/ascii.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/east_asian_common.h"
#include "encoding/cjk_tables.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/codecs/two_byte_decoder.h"

namespace whatwg {

namespace {

// https://encoding.spec.whatwg.org/#big5-decoder
// tables::big5 numbers the entries that decode to two UTF-16 units (the four
// pointers that decode to two code points, and code points above the BMP)
// from 0xD800 on, into tables::big5_pairs.
struct Big5 {
  // 0x80 and 0xFF lead nothing.
  static bool leads(unsigned byte) noexcept { return byte != 0x80 && byte != 0xFF; }

  static char16_t pair(unsigned lead, unsigned trail) noexcept {
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE))) return 0;
    const unsigned offset = trail < 0x7F ? 0x40 : 0x62;
    return tables::big5[(lead - 0x81) * 157 + trail - offset];
  }

  static const char16_t* two_units(char16_t entry) noexcept {
    return entry >= 0xD800 && entry <= 0xDFFF ? tables::big5_pairs[entry - 0xD800] : nullptr;
  }
};

}  // namespace

WHATWG_DEFINE_TWO_BYTE_DECODER(big5, Big5);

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

WHATWG_DEFINE_TWO_BYTE_ENCODER(big5, tables::big5_encode);

}  // namespace whatwg
