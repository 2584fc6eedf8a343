// The codec table: a row for each of the 40 encodings, in EncodingId order.
// Each family below adapts its loops to the table's entry points; the rows
// at the end put them together. This is the one place that knows which
// codec an encoding has.
#include "encoding/codecs.h"

#include "encoding/cjk_tables.h"
#include "encoding/codecs/code_points.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/single_byte.h"
#include "encoding/simd/ascii.h"

namespace whatwg {
namespace {

static_assert(static_cast<int>(DecodeErrors::Fatal) == 0 && static_cast<int>(DecodeErrors::Replacement) == 1);
static_assert(static_cast<int>(EncodeErrors::Fatal) == 0 && static_cast<int>(EncodeErrors::Html) == 1);

// Adapters ------------------------------------------------------------------

// Decoders with an end-of-stream flag and nothing else to carry.
using LastLoop = DecodeOut (*)(const uint8_t*, size_t, char16_t*, bool);
template <LastLoop F>
DecodeOut whole_of(const Codec&, const uint8_t* in, size_t n, char16_t* out) {
  return F(in, n, out, true);
}
template <LastLoop F>
DecodeOut chunk_of(const Codec&, const uint8_t* in, size_t n, char16_t* out, bool last, uint8_t*) {
  return F(in, n, out, last);
}
template <LastLoop Fatal, LastLoop Replacement>
constexpr Decoders decoders_with_last() {
  return {{whole_of<Fatal>, whole_of<Replacement>}, {chunk_of<Fatal>, chunk_of<Replacement>}};
}

// Decoders for which every byte is a character (single-byte,
// x-user-defined): no chunk ends inside a sequence, so the chunk form is
// the whole form.
template <DecodeWholeFn W>
DecodeOut chunk_from_whole(const Codec& c, const uint8_t* in, size_t n, char16_t* out, bool, uint8_t*) {
  return W(c, in, n, out);
}
template <DecodeWholeFn Fatal, DecodeWholeFn Replacement>
constexpr Decoders bytewise_decoders() {
  return {{Fatal, Replacement}, {chunk_from_whole<Fatal>, chunk_from_whole<Replacement>}};
}

template <class Unit>
using EncodeLoop = EncodeOut (*)(const Unit*, size_t, uint8_t*);
template <class Unit, EncodeLoop<Unit> F>
EncodeOut encode_whole_of(const Codec&, const Unit* in, size_t n, uint8_t* out) {
  return F(in, n, out);
}
template <class Unit, EncodeWholeFn<Unit> W>
EncodeOut encode_chunk_from_whole(const Codec& c, const Unit* in, size_t n, uint8_t* out, bool, uint8_t&) {
  return W(c, in, n, out);
}
// Encoders that carry nothing between chunks (all but ISO-2022-JP's): the
// chunk form is the whole form (a high surrogate at the end of a chunk is
// the streaming layer's to hold).
template <class Unit, EncodeWholeFn<Unit> Fatal, EncodeWholeFn<Unit> Html>
constexpr Encoders<Unit> stateless_encoders() {
  return {{Fatal, Html}, {encode_chunk_from_whole<Unit, Fatal>, encode_chunk_from_whole<Unit, Html>}};
}
// ... of a family `x` with encode_x<E, Unit>.
#define WHATWG_ENCODERS(Unit, x)                                                                       \
  stateless_encoders<Unit, encode_whole_of<Unit, x<EncodeErrors::Fatal, Unit>>,                        \
                     encode_whole_of<Unit, x<EncodeErrors::Html, Unit>>>()
// ... and of the Unicode encoders, which write the same in both modes:
// every code point has bytes.
template <class Unit, EncodeLoop<Unit> F>
constexpr Encoders<Unit> unicode_encoders() {
  return stateless_encoders<Unit, encode_whole_of<Unit, F>, encode_whole_of<Unit, F>>();
}

template <size_t (*F)(const uint8_t*, size_t, uint8_t*)>
size_t to_utf8_of(const Codec&, const uint8_t* in, size_t n, uint8_t* out) {
  return F(in, n, out);
}
template <EncodeOut (*F)(const uint8_t*, size_t, uint8_t*)>
EncodeOut from_utf8_of(const Codec&, const uint8_t* in, size_t n, uint8_t* out) {
  return F(in, n, out);
}
template <size_t (*F)(size_t, EncodeErrors)>
size_t max_encoded_by_errors(size_t units, TextForm, EncodeErrors errors) noexcept {
  return F(units, errors);
}

size_t max_decoded_unit_a_byte(size_t bytes) noexcept { return bytes; }

constexpr uint8_t kLegacy = kAsciiCompatible | kHasEncoder;

// A row with what most codecs share: its own output encoding, no state, a
// unit at most a byte, and no optional passes.
constexpr Codec row(EncodingId id, std::string_view name, uint8_t flags) {
  Codec c{};
  c.id = id;
  c.name = name;
  c.flags = flags;
  c.output = id;
  c.max_decoded = max_decoded_unit_a_byte;
  c.encode_spare = 16;
  return c;
}

// UTF-8 ---------------------------------------------------------------------

bool utf8_starts_above_latin1(uint8_t byte) noexcept {
  // Only C2 and C3 lead characters below U+0100; anything else is above it
  // or U+FFFD.
  return byte != 0xC2 && byte != 0xC3;
}

NarrowOut utf8_latin1(const Codec&, const uint8_t* in, size_t n, uint8_t* out) noexcept {
  return decode_utf8_latin1(in, n, out);
}

// The ASCII start goes straight into a block of the shortest length the
// output can have; only the rest, if any, is counted for its room (counting
// costs far less than the page faults of a block three times the size of
// the output). ASCII text then takes one pass.
void utf8_sized(const char16_t* units, size_t n, Block& out) {
  out = Block::allocate(n + 4);
  size_t written = ascii::narrow(units, n, out.mutable_data());
  if (written < n) {
    out.grow_to(written + utf8_capacity(units + written, n - written));
    written += encode_utf8(units + written, n - written, out.mutable_data() + written).written;
  }
  out.truncate(written);
}

size_t utf8_max_encoded(size_t units, TextForm form, EncodeErrors) noexcept { return max_encoded_utf8(units, form); }

constexpr Codec utf8_row() {
  Codec c = row(EncodingId::Utf8, "UTF-8", kLegacy | kUnicode);
  c.decode = decoders_with_last<decode_utf8<DecodeErrors::Fatal>, decode_utf8<DecodeErrors::Replacement>>();
  c.decode_latin1 = utf8_latin1;
  c.starts_above_latin1 = utf8_starts_above_latin1;
  c.max_encoded = utf8_max_encoded;
  c.encode_latin1 = unicode_encoders<uint8_t, encode_utf8<uint8_t>>();
  c.encode_utf16 = unicode_encoders<char16_t, encode_utf8<char16_t>>();
  c.encode_sized = utf8_sized;
  return c;
}

// UTF-16 --------------------------------------------------------------------
// Its encoders serve streams: encode() writes UTF-8 for UTF-16.

size_t utf16_max_decoded(size_t bytes) noexcept { return bytes / 2 + 1; }
size_t utf16_max_encoded(size_t units, TextForm, EncodeErrors) noexcept { return 2 * units; }

template <bool BigEndian>
constexpr Codec utf16_row(EncodingId id, std::string_view name) {
  Codec c = row(id, name, kUnicode | kHasEncoder | (BigEndian ? 0 : kUtf16LeUnits));
  c.output = EncodingId::Utf8;
  c.max_decoded = utf16_max_decoded;
  c.decode = decoders_with_last<decode_utf16<DecodeErrors::Fatal, BigEndian>,
                                decode_utf16<DecodeErrors::Replacement, BigEndian>>();
  c.max_encoded = utf16_max_encoded;
  c.encode_spare = 0;
  c.encode_latin1 = unicode_encoders<uint8_t, encode_utf16<BigEndian, uint8_t>>();
  c.encode_utf16 = unicode_encoders<char16_t, encode_utf16<BigEndian, char16_t>>();
  return c;
}

// Single-byte and x-user-defined --------------------------------------------

template <DecodeErrors E>
DecodeOut single_byte_decode(const Codec& c, const uint8_t* in, size_t n, char16_t* out) {
  return decode_single_byte<E>(*c.index, in, n, out);
}
NarrowOut single_byte_latin1(const Codec& c, const uint8_t* in, size_t n, uint8_t* out) noexcept {
  return decode_single_byte_latin1(*c.index, in, n, out);
}
size_t single_byte_to_utf8(const Codec& c, const uint8_t* in, size_t n, uint8_t* out) {
  return decode_single_byte_to_utf8(*c.index, in, n, out);
}
template <EncodeErrors E, class Unit>
EncodeOut single_byte_encode(const Codec& c, const Unit* in, size_t n, uint8_t* out) {
  return encode_single_byte<E>(*c.index, in, n, out);
}
EncodeOut single_byte_from_utf8(const Codec& c, const uint8_t* in, size_t n, uint8_t* out) {
  return encode_single_byte_from_utf8(*c.index, in, n, out);
}
size_t single_byte_max_encoded(size_t units, TextForm, EncodeErrors errors) noexcept {
  return max_encoded_single_byte(units, errors);
}
template <class Unit>
constexpr Encoders<Unit> single_byte_encoders() {
  return stateless_encoders<Unit, single_byte_encode<EncodeErrors::Fatal, Unit>,
                            single_byte_encode<EncodeErrors::Html, Unit>>();
}

constexpr Codec single_byte(EncodingId id, std::string_view name) {
  Codec c = row(id, name, kLegacy | kSingleByte);
  c.index = &tables::single_byte[static_cast<int>(id) - static_cast<int>(EncodingId::Ibm866)];
  c.decode = bytewise_decoders<single_byte_decode<DecodeErrors::Fatal>, single_byte_decode<DecodeErrors::Replacement>>();
  c.decode_latin1 = single_byte_latin1;
  c.decode_to_utf8 = single_byte_to_utf8;
  c.max_encoded = single_byte_max_encoded;
  c.encode_latin1 = single_byte_encoders<uint8_t>();
  c.encode_utf16 = single_byte_encoders<char16_t>();
  c.encode_from_utf8 = single_byte_from_utf8;
  return c;
}

DecodeOut x_user_defined_decode(const Codec&, const uint8_t* in, size_t n, char16_t* out) {
  return decode_x_user_defined(in, n, out);
}

constexpr Codec x_user_defined_row() {
  Codec c = row(EncodingId::XUserDefined, "x-user-defined", kLegacy);
  // Nothing is malformed in x-user-defined: one loop for both modes.
  c.decode = bytewise_decoders<x_user_defined_decode, x_user_defined_decode>();
  c.max_encoded = single_byte_max_encoded;
  c.encode_latin1 = WHATWG_ENCODERS(uint8_t, encode_x_user_defined);
  c.encode_utf16 = WHATWG_ENCODERS(char16_t, encode_x_user_defined);
  return c;
}

// East Asian ----------------------------------------------------------------

constexpr Codec east_asian(EncodingId id, std::string_view name, Decoders decode,
                           decltype(Codec::decode_to_utf8) to_utf8, decltype(Codec::max_encoded) max_encoded,
                           Encoders<uint8_t> latin1, Encoders<char16_t> utf16,
                           decltype(Codec::encode_from_utf8) from_utf8) {
  Codec c = row(id, name, kLegacy);
  c.decode = decode;
  c.decode_to_utf8 = to_utf8;
  c.max_encoded = max_encoded;
  c.encode_latin1 = latin1;
  c.encode_utf16 = utf16;
  c.encode_from_utf8 = from_utf8;
  return c;
}

// The bytes an East Asian encoder's map holds for a code point.
template <const auto& Map>
unsigned map_bytes_of(char32_t u) noexcept {
  return Map(u);
}
// GBK encodes with gb18030's map but writes the euro sign as one byte.
unsigned gbk_map_bytes(char32_t u) noexcept { return u == 0x20AC ? 0u : unsigned{tables::gb18030_encode(u)}; }

constexpr Codec with_map(Codec c, unsigned (*map_bytes)(char32_t) noexcept) {
  c.map_bytes = map_bytes;
  return c;
}

// The family with decoder `d` and encoder `e` (GBK decodes with gb18030's
// decoder and encodes with its own), and the map its encoder reads.
#define WHATWG_EAST_ASIAN(ID, NAME, d, e, map)                                                           \
  with_map(east_asian(EncodingId::ID, NAME,                                                              \
                      decoders_with_last<decode_##d<DecodeErrors::Fatal>,                                \
                                         decode_##d<DecodeErrors::Replacement>>(),                       \
                      to_utf8_of<decode_##d##_to_utf8>, max_encoded_by_errors<max_encoded_##e>,          \
                      WHATWG_ENCODERS(uint8_t, encode_##e), WHATWG_ENCODERS(char16_t, encode_##e),      \
                      from_utf8_of<encode_##e##_from_utf8>),                                            \
           map)

// ISO-2022-JP ---------------------------------------------------------------
// The decoder's state, output state and output flag are the chunk state's
// three bytes; the encoder's state is its one. Its whole forms start from
// the initial state, which they know at compile time.

template <DecodeErrors E>
DecodeOut iso_2022_jp_decode(const Codec&, const uint8_t* in, size_t n, char16_t* out) {
  return decode_iso_2022_jp<E>(in, n, out);
}
template <DecodeErrors E>
DecodeOut iso_2022_jp_chunk(const Codec&, const uint8_t* in, size_t n, char16_t* out, bool last, uint8_t* state) {
  Iso2022JpDecoderState carried{state[0], state[1], state[2] != 0};
  const DecodeOut r = decode_iso_2022_jp<E>(in, n, out, last, carried);
  state[0] = carried.state;
  state[1] = carried.output_state;
  state[2] = carried.output ? 1 : 0;
  return r;
}
template <EncodeErrors E, class Unit>
EncodeOut iso_2022_jp_encode(const Codec&, const Unit* in, size_t n, uint8_t* out) {
  return encode_iso_2022_jp<E>(in, n, out);
}
template <EncodeErrors E, class Unit>
EncodeOut iso_2022_jp_encode_chunk(const Codec&, const Unit* in, size_t n, uint8_t* out, bool last,
                                   uint8_t& state) {
  return encode_iso_2022_jp<E>(in, n, out, last, state);
}
template <class Unit>
constexpr Encoders<Unit> iso_2022_jp_encoders() {
  return {{iso_2022_jp_encode<EncodeErrors::Fatal, Unit>, iso_2022_jp_encode<EncodeErrors::Html, Unit>},
          {iso_2022_jp_encode_chunk<EncodeErrors::Fatal, Unit>, iso_2022_jp_encode_chunk<EncodeErrors::Html, Unit>}};
}

constexpr Codec iso_2022_jp_row() {
  Codec c = row(EncodingId::Iso2022Jp, "ISO-2022-JP", kHasEncoder);
  c.decoder_state_size = 3;
  c.encoder_state_size = 1;
  c.decode = {{iso_2022_jp_decode<DecodeErrors::Fatal>, iso_2022_jp_decode<DecodeErrors::Replacement>},
              {iso_2022_jp_chunk<DecodeErrors::Fatal>, iso_2022_jp_chunk<DecodeErrors::Replacement>}};
  c.max_encoded = max_encoded_by_errors<max_encoded_iso_2022_jp>;
  c.encode_latin1 = iso_2022_jp_encoders<uint8_t>();
  c.encode_utf16 = iso_2022_jp_encoders<char16_t>();
  return c;
}

// Replacement ---------------------------------------------------------------
// One U+FFFD for the whole of a non-empty stream, at its first byte; state
// byte 0 is 1 once it is out. No encoder: encode() writes UTF-8.

size_t replacement_max_decoded(size_t) noexcept { return 1; }

template <DecodeErrors E>
DecodeOut replacement_chunk(const Codec&, const uint8_t*, size_t n, char16_t* out, bool, uint8_t* state) {
  DecodeOut r;
  r.read = n;
  if (n == 0 || state[0] != 0) return r;
  state[0] = 1;
  r.malformed = true;
  if constexpr (E == DecodeErrors::Fatal) r.read = 0;
  if constexpr (E == DecodeErrors::Replacement) out[r.written++] = static_cast<char16_t>(kReplacement);
  return r;
}
template <DecodeErrors E>
DecodeOut replacement_decode(const Codec& c, const uint8_t* in, size_t n, char16_t* out) {
  uint8_t fresh[kCodecDecoderStateSize] = {};
  return replacement_chunk<E>(c, in, n, out, true, fresh);
}

constexpr Codec replacement_row() {
  Codec c = row(EncodingId::Replacement, "replacement", 0);
  c.output = EncodingId::Utf8;
  c.decoder_state_size = 1;
  c.max_decoded = replacement_max_decoded;
  c.decode = {{replacement_decode<DecodeErrors::Fatal>, replacement_decode<DecodeErrors::Replacement>},
              {replacement_chunk<DecodeErrors::Fatal>, replacement_chunk<DecodeErrors::Replacement>}};
  c.encode_spare = 0;
  return c;
}

}  // namespace

constexpr Codec kCodecs[kEncodingCount] = {
    utf8_row(),
    single_byte(EncodingId::Ibm866, "IBM866"),
    single_byte(EncodingId::Iso8859_2, "ISO-8859-2"),
    single_byte(EncodingId::Iso8859_3, "ISO-8859-3"),
    single_byte(EncodingId::Iso8859_4, "ISO-8859-4"),
    single_byte(EncodingId::Iso8859_5, "ISO-8859-5"),
    single_byte(EncodingId::Iso8859_6, "ISO-8859-6"),
    single_byte(EncodingId::Iso8859_7, "ISO-8859-7"),
    single_byte(EncodingId::Iso8859_8, "ISO-8859-8"),
    single_byte(EncodingId::Iso8859_8I, "ISO-8859-8-I"),
    single_byte(EncodingId::Iso8859_10, "ISO-8859-10"),
    single_byte(EncodingId::Iso8859_13, "ISO-8859-13"),
    single_byte(EncodingId::Iso8859_14, "ISO-8859-14"),
    single_byte(EncodingId::Iso8859_15, "ISO-8859-15"),
    single_byte(EncodingId::Iso8859_16, "ISO-8859-16"),
    single_byte(EncodingId::Koi8R, "KOI8-R"),
    single_byte(EncodingId::Koi8U, "KOI8-U"),
    single_byte(EncodingId::Macintosh, "macintosh"),
    single_byte(EncodingId::Windows874, "windows-874"),
    single_byte(EncodingId::Windows1250, "windows-1250"),
    single_byte(EncodingId::Windows1251, "windows-1251"),
    single_byte(EncodingId::Windows1252, "windows-1252"),
    single_byte(EncodingId::Windows1253, "windows-1253"),
    single_byte(EncodingId::Windows1254, "windows-1254"),
    single_byte(EncodingId::Windows1255, "windows-1255"),
    single_byte(EncodingId::Windows1256, "windows-1256"),
    single_byte(EncodingId::Windows1257, "windows-1257"),
    single_byte(EncodingId::Windows1258, "windows-1258"),
    single_byte(EncodingId::XMacCyrillic, "x-mac-cyrillic"),
    WHATWG_EAST_ASIAN(Gbk, "GBK", gb18030, gbk, gbk_map_bytes),
    WHATWG_EAST_ASIAN(Gb18030, "gb18030", gb18030, gb18030, map_bytes_of<tables::gb18030_encode>),
    WHATWG_EAST_ASIAN(Big5, "Big5", big5, big5, map_bytes_of<tables::big5_encode>),
    WHATWG_EAST_ASIAN(EucJp, "EUC-JP", euc_jp, euc_jp, map_bytes_of<tables::euc_jp_encode>),
    iso_2022_jp_row(),
    WHATWG_EAST_ASIAN(ShiftJis, "Shift_JIS", shift_jis, shift_jis, map_bytes_of<tables::shift_jis_encode>),
    WHATWG_EAST_ASIAN(EucKr, "EUC-KR", euc_kr, euc_kr, map_bytes_of<tables::euc_kr_encode>),
    replacement_row(),
    utf16_row<true>(EncodingId::Utf16Be, "UTF-16BE"),
    utf16_row<false>(EncodingId::Utf16Le, "UTF-16LE"),
    x_user_defined_row(),
};

#undef WHATWG_EAST_ASIAN
#undef WHATWG_ENCODERS

// Every row sits at its own id, and keeps no more chunk state than a
// stream's state has room for.
static_assert([] {
  for (size_t i = 0; i < kEncodingCount; ++i) {
    const Codec& c = kCodecs[i];
    if (static_cast<size_t>(c.id) != i || c.decoder_state_size > kCodecDecoderStateSize ||
        c.encoder_state_size > kCodecEncoderStateSize) {
      return false;
    }
  }
  return true;
}());

}  // namespace whatwg
