// EUC-JP: https://encoding.spec.whatwg.org/#euc-jp
#include "encoding/simd/ascii.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/east_asian_common.h"
#include "encoding/cjk_tables.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/codecs/two_byte_decoder.h"

namespace whatwg {

namespace {

bool in_row(unsigned byte) noexcept { return byte >= 0xA1 && byte <= 0xFE; }

// https://encoding.spec.whatwg.org/#euc-jp-decoder
// A sequence is 0x8E and a half-width katakana byte, 0x8F and two bytes of
// JIS X 0212, or two bytes of JIS X 0208.
struct EucJp {
  static bool leads(unsigned byte) noexcept { return byte == 0x8E || byte == 0x8F || in_row(byte); }

  // 0x8F followed by anything else is malformed.
  static char16_t pair(unsigned lead, unsigned trail) noexcept {
    if (lead == 0x8E) return trail >= 0xA1 && trail <= 0xDF ? static_cast<char16_t>(0xFF61 - 0xA1 + trail) : 0;
    return in_row(lead) && in_row(trail) ? tables::jis0208[(lead - 0xA1) * 94 + trail - 0xA1] : 0;
  }

  static bool longer(unsigned lead, unsigned next) noexcept { return lead == 0x8F && in_row(next); }

  // 0x8F and the two bytes of a JIS X 0212 pair.
  template <DecodeErrors E>
  static bool decode_longer(cjk::Decoding<E>& d, size_t start) noexcept {
    const unsigned row = d.in[d.i++];
    if (d.i == d.n) return d.cut_short(start);
    const unsigned cell = d.in[d.i];
    const char16_t unit = in_row(cell) ? tables::jis0212[(row - 0xA1) * 94 + cell - 0xA1] : 0;
    if (unit == 0) return d.broken_at(start, cell);
    ++d.i;
    d.put(unit);
    return false;
  }
};

}  // namespace

WHATWG_DEFINE_TWO_BYTE_DECODER(euc_jp, EucJp);

// https://encoding.spec.whatwg.org/#euc-jp-encoder
// tables::euc_jp_encode holds the bytes of steps 3 to 11 for every code point
// above ASCII that has some: 0x5C and 0x7E for U+00A5 and U+203E, 0x8E and a
// byte for half-width katakana, U+2212 as U+FF0D, and the two bytes of the
// index pointer in jis0208.
WHATWG_DEFINE_MAPPED_ENCODER(euc_jp, tables::euc_jp_encode);

}  // namespace whatwg
