// EUC-JP: https://encoding.spec.whatwg.org/#euc-jp
#include "encoding/ascii.h"
#include "encoding/cjk.h"
#include "encoding/cjk_codec.h"
#include "encoding/cjk_tables.h"
#include "encoding/from_utf8.h"

namespace whatwg {

namespace {

// The decoder's fast path: the pairs that decode to one code point straight
// from the index.
const cjk::PairTable& plain_pairs() {
  static const cjk::PairTable table([](unsigned leading, unsigned trail) -> char16_t {
    const unsigned row = leading - 0xA1u;
    const unsigned cell = trail - 0xA1u;
    if (row >= 94 || cell >= 94) return 0;
    return tables::jis0208[row * 94 + cell];
  });
  return table;
}

}  // namespace

// https://encoding.spec.whatwg.org/#euc-jp-decoder
// A sequence is decoded as a whole: 0x8E and a half-width katakana byte,
// 0x8F and two bytes of JIS X 0212, or two bytes of JIS X 0208. A byte that
// the handler would restore is not consumed.
template <DecodeErrors E>
DecodeOut decode_euc_jp(const uint8_t* in, size_t n, char16_t* out, bool last) {
  DecodeOut r;
  size_t i = 0;
  while (i < n) {
    // ASCII and pairs of bytes 0xA1-0xFE with a jis0208 code point;
    // everything else takes the steps below.
    i = cjk::decode_pairs(in, i, n, out, r.written, plain_pairs());
    if (i == n) break;
    const size_t start = i;
    const unsigned byte = in[i++];
    if (byte < 0x80) {
      out[r.written++] = static_cast<char16_t>(byte);
      continue;
    }
    // Steps 7 and 8: 0x8E, 0x8F and 0xA1 to 0xFE lead; any other byte is an
    // error.
    if (!(byte == 0x8E || byte == 0x8F || (byte >= 0xA1 && byte <= 0xFE))) {
      if (cjk::malformed<E>(r, out, start)) return r;
      continue;
    }
    unsigned leading = byte;
    // Step 1: the input ends with a leading byte pending.
    if (i == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    unsigned next = in[i];
    // Step 3: half-width katakana.
    if (leading == 0x8E && next >= 0xA1 && next <= 0xDF) {
      ++i;
      out[r.written++] = static_cast<char16_t>(0xFF61 - 0xA1 + next);
      continue;
    }
    // Step 4: 0x8F takes the next byte as the leading byte of JIS X 0212.
    bool jis0212 = false;
    if (leading == 0x8F && next >= 0xA1 && next <= 0xFE) {
      ++i;
      jis0212 = true;
      leading = next;
      if (i == n) {
        return cjk::cut_short<E>(r, out, start, n, last);
      }
      next = in[i];
    }
    // Step 5.
    char16_t code_point = 0;
    if (leading >= 0xA1 && leading <= 0xFE && next >= 0xA1 && next <= 0xFE) {
      const unsigned pointer = (leading - 0xA1) * 94 + next - 0xA1;
      code_point = jis0212 ? tables::jis0212[pointer] : tables::jis0208[pointer];
    }
    if (code_point != 0) {
      ++i;
      out[r.written++] = code_point;
      continue;
    }
    // An ASCII byte is restored: it is read again as itself.
    if (next >= 0x80) ++i;
    if (cjk::malformed<E>(r, out, start)) return r;
  }
  r.read = n;
  return r;
}

size_t max_encoded_euc_jp(size_t units, EncodeErrors errors) {
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 2);
}

// https://encoding.spec.whatwg.org/#euc-jp-encoder
// tables::euc_jp_encode holds the bytes of steps 3 to 11 for every code point
// above ASCII that has some: 0x5C and 0x7E for U+00A5 and U+203E, 0x8E and a
// byte for half-width katakana, U+2212 as U+FF0D, and the two bytes of the
// index pointer in jis0208.
template <EncodeErrors E, class Unit>
EncodeOut encode_euc_jp(const Unit* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) { return tables::euc_jp_encode(u); };
  return cjk::encode_mapped<E>(in, n, out, bytes_of, bytes_of);
}

size_t decode_euc_jp_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const cjk::Utf8PairTable pairs(plain_pairs());
  return cjk::decode_to_utf8(in, n, out, pairs, decode_euc_jp<DecodeErrors::Replacement>);
}

EncodeOut encode_euc_jp_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) -> unsigned { return tables::euc_jp_encode(u); };
  static const ThreeByteTable three_bytes(bytes_of);
  return encode_from_utf8(in, n, out, bytes_of, encode_euc_jp<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

template DecodeOut decode_euc_jp<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_euc_jp<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_euc_jp<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_euc_jp<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_euc_jp<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_euc_jp<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg
