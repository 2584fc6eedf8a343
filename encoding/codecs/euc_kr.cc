// EUC-KR: https://encoding.spec.whatwg.org/#euc-kr
#include "encoding/simd/ascii.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/east_asian_common.h"
#include "encoding/cjk_tables.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/codecs/two_byte_decoder.h"

namespace whatwg {

namespace {

// https://encoding.spec.whatwg.org/#euc-kr-decoder
struct EucKr {
  // 0x80 and 0xFF lead nothing.
  static bool leads(unsigned byte) noexcept { return byte != 0x80 && byte != 0xFF; }

  // Only the trail is checked: lead must already be 0x81 to 0xFE, as a smaller one wraps the
  // unsigned subtraction.
  static char16_t pair(unsigned lead, unsigned trail) noexcept {
    // Each lead has 190 cells, so B0 A1 reads entry 47 * 190 + 96 = 9026.
    return trail >= 0x41 && trail <= 0xFE ? tables::euc_kr[(lead - 0x81) * 190 + trail - 0x41] : 0;
  }
};

}  // namespace

WHATWG_DEFINE_TWO_BYTE_DECODER(euc_kr, EucKr);

// https://encoding.spec.whatwg.org/#euc-kr-encoder
template <EncodeErrors E, class Unit>
EncodeOut encode_euc_kr(const Unit* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) -> unsigned { return tables::euc_kr_encode(u); };
  // Each instance of this template fills its own 128 KiB table, on its first call.
  static const cjk::FlatByteMap bmp(bytes_of);
  return cjk::encode_mapped<E>(in, n, out, cjk::FlatBytesOf{&bmp}, bytes_of);
}

// Must follow encode_euc_kr, which it instantiates; WHATWG_DEFINE_MAPPED_ENCODER would define that
// function itself, without the flat map.
WHATWG_DEFINE_TWO_BYTE_ENCODER(euc_kr, tables::euc_kr_encode);

}  // namespace whatwg
