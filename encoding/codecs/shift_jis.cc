// Shift_JIS: https://encoding.spec.whatwg.org/#shift_jis
#include "encoding/simd/ascii.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/east_asian_common.h"
#include "encoding/cjk_tables.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/codecs/two_byte_decoder.h"

namespace whatwg {

namespace {

// https://encoding.spec.whatwg.org/#shift_jis-decoder
struct ShiftJis {
  // 0x80 decodes to itself, 0xA1 to 0xDF to half-width katakana.
  static char16_t single(unsigned byte) noexcept {
    if (byte == 0x80) return 0x80;
    if (byte >= 0xA1 && byte <= 0xDF) return static_cast<char16_t>(0xFF61 - 0xA1 + byte);
    return 0;
  }

  // 0xA0 and 0xFD to 0xFF lead nothing.
  static bool leads(unsigned byte) noexcept {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }

  static char16_t pair(unsigned lead, unsigned trail) noexcept {
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) return 0;
    const unsigned offset = trail < 0x7F ? 0x40 : 0x41;
    const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
    const unsigned pointer = (lead - lead_offset) * 188 + trail - offset;
    // Pointers 8836 to 10715 are the Private Use Area (EUDC).
    if (pointer >= 8836 && pointer <= 10715) return static_cast<char16_t>(0xE000 - 8836 + pointer);
    return tables::jis0208[pointer];
  }
};

}  // namespace

WHATWG_DEFINE_TWO_BYTE_DECODER(shift_jis, ShiftJis);

// https://encoding.spec.whatwg.org/#shift_jis-encoder
// tables::shift_jis_encode holds the bytes of steps 2 to 13 for every code
// point above ASCII that has some: the single bytes of steps 2 to 5, U+2212
// as U+FF0D (step 6), and the two bytes of the index Shift_JIS pointer.
WHATWG_DEFINE_MAPPED_ENCODER(shift_jis, tables::shift_jis_encode);

}  // namespace whatwg
