// Byte order marks: EF BB BF (UTF-8), FE FF (UTF-16BE) and FF FE (UTF-16LE).
// Every rule about them is here, for the whole-input calls, the streams and
// the JavaScript classes alike:
//   - BOM sniffing (decode(), encodeWithBuffer, the decoding and transcoding
//     streams): a mark at the start names the encoding, whatever the label
//     said, and is skipped;
//   - TextDecoder's rule (unless ignoreBOM): in UTF-8, UTF-16LE and UTF-16BE
//     the encoding's own mark at the start is dropped, and a mark of another
//     encoding is text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace whatwg {

struct Encoding;
struct DecoderState;

// https://encoding.spec.whatwg.org/#bom-sniff
// The encoding a mark at the start of `bytes` names (null when there is
// none) and the length of that mark.
struct BomSniff {
  const Encoding* encoding;
  size_t length;
};
BomSniff bom_sniff(const uint8_t* bytes, size_t length) noexcept;

// BOM sniffing over the first bytes of a stream, of which more follow
// unless `last`: undecided while the bytes may still be the start of a mark
// (none yet, EF, EF BB, FE or FF), else as bom_sniff.
struct StreamBomSniff {
  bool decided;
  BomSniff sniff;
};
StreamBomSniff bom_sniff_stream(const uint8_t* bytes, size_t length, bool last) noexcept;

// TextDecoder's rule over a whole input: the length of `encoding`'s own mark
// at the start of the bytes, 0 when there is none or the encoding has no
// mark.
size_t own_bom_length(const Encoding& encoding, const uint8_t* bytes, size_t length) noexcept;

// TextDecoder's rule over a stream, on the n units a chunk decoded: drops
// the first character of the stream when it is U+FEFF and the stream's
// encoding has a mark (moving the other units down), and returns how many
// units are left. `before` is the stream's state before that chunk.
size_t drop_own_bom(const DecoderState& before, char16_t* units, size_t n) noexcept;

}  // namespace whatwg
