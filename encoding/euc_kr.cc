// EUC-KR: https://encoding.spec.whatwg.org/#euc-kr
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
    const unsigned row = leading - 0x81u;
    const unsigned cell = trail - 0x41u;
    if (row >= 126 || cell >= 190) return 0;
    return tables::euc_kr[row * 190 + cell];
  });
  return table;
}

}  // namespace

// https://encoding.spec.whatwg.org/#euc-kr-decoder
// A leading byte is decoded together with the byte after it; a byte that
// the handler would restore is not consumed.
template <DecodeErrors E>
DecodeOut decode_euc_kr(const uint8_t* in, size_t n, char16_t* out, bool last) {
  DecodeOut r;
  size_t i = 0;
  while (i < n) {
    // ASCII and pairs of a leading byte 0x81-0xFE and a trail byte 0x41-0xFE with a code point;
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
    // Step 5 sets EUC-KR leading; step 1: the input ends after it.
    const unsigned leading = byte;
    if (i == n) {
      return cjk::cut_short<E>(r, out, start, n, last);
    }
    // Step 3, with the next byte.
    const unsigned trail = in[i];
    if (trail >= 0x41 && trail <= 0xFE) {
      const char16_t code_point = tables::euc_kr[(leading - 0x81) * 190 + (trail - 0x41)];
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

size_t max_encoded_euc_kr(size_t units, EncodeErrors errors) {
  return units * (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 2);
}

// https://encoding.spec.whatwg.org/#euc-kr-encoder
template <EncodeErrors E, class Unit>
EncodeOut encode_euc_kr(const Unit* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) -> unsigned { return tables::euc_kr_encode(u); };
  static const cjk::FlatByteMap bmp(bytes_of);
  return cjk::encode_mapped<E>(in, n, out, cjk::FlatBytesOf{&bmp}, bytes_of);
}

size_t decode_euc_kr_to_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  static const cjk::Utf8PairTable pairs(plain_pairs());
  return cjk::decode_to_utf8(in, n, out, pairs, decode_euc_kr<DecodeErrors::Replacement>);
}

EncodeOut encode_euc_kr_from_utf8(const uint8_t* in, size_t n, uint8_t* out) {
  const auto bytes_of = [](char32_t u) -> unsigned { return tables::euc_kr_encode(u); };
  static const ThreeByteTable three_bytes(bytes_of);
  return encode_from_utf8(in, n, out, bytes_of, encode_euc_kr<EncodeErrors::Fatal, char16_t>, &three_bytes);
}

template DecodeOut decode_euc_kr<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_euc_kr<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_euc_kr<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_euc_kr<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_euc_kr<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_euc_kr<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg
