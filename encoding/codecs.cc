// The codec table: a row for each of the 40 encodings, in EncodingId order.
// Each family below adapts its loops to the table's entry points; the rows
// at the end put them together. This is the one place that knows which
// codec an encoding has.
#include "encoding/codecs.h"

#include "encoding/codecs/code_points.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/single_byte.h"
#include "encoding/simd/ascii.h"

namespace whatwg {
namespace {

constexpr int kFatalDecode = static_cast<int>(DecodeErrors::Fatal);
constexpr int kReplacementDecode = static_cast<int>(DecodeErrors::Replacement);
static_assert(kFatalDecode == 0 && kReplacementDecode == 1);
static_assert(static_cast<int>(EncodeErrors::Fatal) == 0 && static_cast<int>(EncodeErrors::Html) == 1);

// Loops with an end-of-stream flag and nothing else to carry.
using LastLoop = DecodeOut (*)(const uint8_t*, size_t, char16_t*, bool);
template <LastLoop F>
DecodeOut whole_of(const Codec&, const uint8_t* in, size_t n, char16_t* out) {
  return F(in, n, out, true);
}
template <LastLoop F>
DecodeOut chunk_of(const Codec&, const uint8_t* in, size_t n, char16_t* out, bool last, uint8_t*) {
  return F(in, n, out, last);
}

// Encoders that carry nothing between chunks: both forms are the one loop.
template <class Unit, EncodeOut (*F)(const Unit*, size_t, uint8_t*)>
EncodeOut encode_whole_of(const Codec&, const Unit* in, size_t n, uint8_t* out) {
  return F(in, n, out);
}
template <class Unit, EncodeOut (*F)(const Unit*, size_t, uint8_t*)>
EncodeOut encode_chunk_of(const Codec&, const Unit* in, size_t n, uint8_t* out, bool, uint8_t&) {
  return F(in, n, out);
}

template <size_t (*F)(size_t, EncodeErrors)>
size_t max_encoded_by_errors(size_t units, TextForm, EncodeErrors errors) noexcept {
  return F(units, errors);
}

size_t max_decoded_unit_a_byte(size_t bytes) noexcept { return bytes; }

// UTF-8 --------------------------------------------------------------------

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
Block utf8_sized(const char16_t* units, size_t n) {
  Block block = Block::allocate(n + 4);
  size_t written = ascii::narrow(units, n, block.mutable_data());
  if (written < n) {
    block.grow_to(written + utf8_capacity(units + written, n - written));
    written += encode_utf8(units + written, n - written, block.mutable_data() + written).written;
  }
  block.truncate(written);
  return block;
}

size_t utf8_max_encoded(size_t units, TextForm form, EncodeErrors) noexcept { return max_encoded_utf8(units, form); }

// UTF-16 -------------------------------------------------------------------

size_t utf16_max_decoded(size_t bytes) noexcept { return bytes / 2 + 1; }
size_t utf16_max_encoded(size_t units, TextForm, EncodeErrors) noexcept { return 2 * units; }

// Single-byte and x-user-defined -------------------------------------------

template <DecodeErrors E>
DecodeOut single_byte_decode(const Codec& c, const uint8_t* in, size_t n, char16_t* out) {
  return decode_single_byte<E>(*c.index, in, n, out);
}
template <DecodeErrors E>
DecodeOut single_byte_chunk(const Codec& c, const uint8_t* in, size_t n, char16_t* out, bool, uint8_t*) {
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
template <EncodeErrors E, class Unit>
EncodeOut single_byte_encode_chunk(const Codec& c, const Unit* in, size_t n, uint8_t* out, bool, uint8_t&) {
  return encode_single_byte<E>(*c.index, in, n, out);
}
EncodeOut single_byte_from_utf8(const Codec& c, const uint8_t* in, size_t n, uint8_t* out) {
  return encode_single_byte_from_utf8(*c.index, in, n, out);
}
size_t single_byte_max_encoded(size_t units, TextForm, EncodeErrors errors) noexcept {
  return max_encoded_single_byte(units, errors);
}

DecodeOut x_user_defined_decode(const Codec&, const uint8_t* in, size_t n, char16_t* out) {
  return decode_x_user_defined(in, n, out);
}
DecodeOut x_user_defined_chunk(const Codec&, const uint8_t* in, size_t n, char16_t* out, bool, uint8_t*) {
  return decode_x_user_defined(in, n, out);
}

// ISO-2022-JP --------------------------------------------------------------
// The decoder's state, output state and output flag are the chunk state's
// three bytes; the encoder's state is its one.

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

// Replacement --------------------------------------------------------------
// One U+FFFD for the whole of a non-empty stream, at its first byte; state
// byte 0 is 1 once it is out.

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

// Rows ---------------------------------------------------------------------

constexpr uint8_t kLegacy = kAsciiCompatible | kHasEncoder;

// The encoder entries of a codec family `x` with encode_x<E, Unit>.
#define WHATWG_STATELESS_ENCODERS(x)                                                        \
  .encode_latin1 = {encode_whole_of<uint8_t, x<EncodeErrors::Fatal, uint8_t>>,               \
                    encode_whole_of<uint8_t, x<EncodeErrors::Html, uint8_t>>},               \
  .encode_utf16 = {encode_whole_of<char16_t, x<EncodeErrors::Fatal, char16_t>>,              \
                   encode_whole_of<char16_t, x<EncodeErrors::Html, char16_t>>},              \
  .encode_chunk_latin1 = {encode_chunk_of<uint8_t, x<EncodeErrors::Fatal, uint8_t>>,         \
                          encode_chunk_of<uint8_t, x<EncodeErrors::Html, uint8_t>>},         \
  .encode_chunk_utf16 = {encode_chunk_of<char16_t, x<EncodeErrors::Fatal, char16_t>>,        \
                         encode_chunk_of<char16_t, x<EncodeErrors::Html, char16_t>>}

constexpr Codec single_byte(EncodingId id, std::string_view name) {
  return Codec{
      .id = id,
      .name = name,
      .flags = kLegacy | kSingleByte,
      .output = id,
      .decoder_state_size = 0,
      .encoder_state_size = 0,
      .index = &tables::single_byte[static_cast<int>(id) - static_cast<int>(EncodingId::Ibm866)],
      .max_decoded = max_decoded_unit_a_byte,
      .decode = {single_byte_decode<DecodeErrors::Fatal>, single_byte_decode<DecodeErrors::Replacement>},
      .decode_chunk = {single_byte_chunk<DecodeErrors::Fatal>, single_byte_chunk<DecodeErrors::Replacement>},
      .decode_latin1 = single_byte_latin1,
      .starts_above_latin1 = nullptr,
      .decode_to_utf8 = single_byte_to_utf8,
      .max_encoded = single_byte_max_encoded,
      .encode_spare = 16,
      .encode_latin1 = {single_byte_encode<EncodeErrors::Fatal, uint8_t>,
                        single_byte_encode<EncodeErrors::Html, uint8_t>},
      .encode_utf16 = {single_byte_encode<EncodeErrors::Fatal, char16_t>,
                       single_byte_encode<EncodeErrors::Html, char16_t>},
      .encode_chunk_latin1 = {single_byte_encode_chunk<EncodeErrors::Fatal, uint8_t>,
                              single_byte_encode_chunk<EncodeErrors::Html, uint8_t>},
      .encode_chunk_utf16 = {single_byte_encode_chunk<EncodeErrors::Fatal, char16_t>,
                             single_byte_encode_chunk<EncodeErrors::Html, char16_t>},
      .encode_sized = nullptr,
      .encode_from_utf8 = single_byte_from_utf8,
  };
}

// An East Asian family: its decoder `d`, encoder `e` and the passes
// straight from and into UTF-8 (GBK decodes with gb18030's decoder).
#define WHATWG_EAST_ASIAN(ID, NAME, d, e)                                                           \
  Codec {                                                                                           \
    .id = EncodingId::ID, .name = NAME, .flags = kLegacy, .output = EncodingId::ID,                 \
    .decoder_state_size = 0, .encoder_state_size = 0, .index = nullptr,                             \
    .max_decoded = max_decoded_unit_a_byte,                                                         \
    .decode = {whole_of<decode_##d<DecodeErrors::Fatal>>, whole_of<decode_##d<DecodeErrors::Replacement>>}, \
    .decode_chunk = {chunk_of<decode_##d<DecodeErrors::Fatal>>,                                     \
                     chunk_of<decode_##d<DecodeErrors::Replacement>>},                              \
    .decode_latin1 = nullptr, .starts_above_latin1 = nullptr,                                       \
    .decode_to_utf8 = [](const Codec&, const uint8_t* in, size_t n, uint8_t* out) {                 \
      return decode_##d##_to_utf8(in, n, out);                                                      \
    },                                                                                              \
    .max_encoded = max_encoded_by_errors<max_encoded_##e>, .encode_spare = 16,                      \
    WHATWG_STATELESS_ENCODERS(encode_##e), .encode_sized = nullptr,                                 \
    .encode_from_utf8 = [](const Codec&, const uint8_t* in, size_t n, uint8_t* out) {               \
      return encode_##e##_from_utf8(in, n, out);                                                    \
    },                                                                                              \
  }

constexpr Codec utf8_row() {
  constexpr LastLoop fatal = decode_utf8<DecodeErrors::Fatal>;
  constexpr LastLoop replacement = decode_utf8<DecodeErrors::Replacement>;
  // Both error modes write the same: every code point has bytes.
  constexpr EncodeOut (*latin1)(const uint8_t*, size_t, uint8_t*) = encode_utf8<uint8_t>;
  constexpr EncodeOut (*utf16)(const char16_t*, size_t, uint8_t*) = encode_utf8<char16_t>;
  return Codec{
      .id = EncodingId::Utf8,
      .name = "UTF-8",
      .flags = kLegacy | kUnicode,
      .output = EncodingId::Utf8,
      .decoder_state_size = 0,
      .encoder_state_size = 0,
      .index = nullptr,
      .max_decoded = max_decoded_unit_a_byte,
      .decode = {whole_of<fatal>, whole_of<replacement>},
      .decode_chunk = {chunk_of<fatal>, chunk_of<replacement>},
      .decode_latin1 = utf8_latin1,
      .starts_above_latin1 = utf8_starts_above_latin1,
      .decode_to_utf8 = nullptr,
      .max_encoded = utf8_max_encoded,
      .encode_spare = 16,
      .encode_latin1 = {encode_whole_of<uint8_t, latin1>, encode_whole_of<uint8_t, latin1>},
      .encode_utf16 = {encode_whole_of<char16_t, utf16>, encode_whole_of<char16_t, utf16>},
      .encode_chunk_latin1 = {encode_chunk_of<uint8_t, latin1>, encode_chunk_of<uint8_t, latin1>},
      .encode_chunk_utf16 = {encode_chunk_of<char16_t, utf16>, encode_chunk_of<char16_t, utf16>},
      .encode_sized = utf8_sized,
      .encode_from_utf8 = nullptr,
  };
}

template <bool BigEndian>
constexpr Codec utf16_row(EncodingId id, std::string_view name) {
  constexpr LastLoop fatal = decode_utf16<DecodeErrors::Fatal, BigEndian>;
  constexpr LastLoop replacement = decode_utf16<DecodeErrors::Replacement, BigEndian>;
  // Both error modes write the same: every code point has bytes.
  constexpr EncodeOut (*latin1)(const uint8_t*, size_t, uint8_t*) = encode_utf16<BigEndian, uint8_t>;
  constexpr EncodeOut (*utf16)(const char16_t*, size_t, uint8_t*) = encode_utf16<BigEndian, char16_t>;
  return Codec{
      .id = id,
      .name = name,
      .flags = static_cast<uint8_t>(kUnicode | kHasEncoder | (BigEndian ? 0 : kUtf16LeUnits)),
      .output = EncodingId::Utf8,
      .decoder_state_size = 0,
      .encoder_state_size = 0,
      .index = nullptr,
      .max_decoded = utf16_max_decoded,
      .decode = {whole_of<fatal>, whole_of<replacement>},
      .decode_chunk = {chunk_of<fatal>, chunk_of<replacement>},
      .decode_latin1 = nullptr,
      .starts_above_latin1 = nullptr,
      .decode_to_utf8 = nullptr,
      .max_encoded = utf16_max_encoded,
      .encode_spare = 0,
      .encode_latin1 = {encode_whole_of<uint8_t, latin1>, encode_whole_of<uint8_t, latin1>},
      .encode_utf16 = {encode_whole_of<char16_t, utf16>, encode_whole_of<char16_t, utf16>},
      .encode_chunk_latin1 = {encode_chunk_of<uint8_t, latin1>, encode_chunk_of<uint8_t, latin1>},
      .encode_chunk_utf16 = {encode_chunk_of<char16_t, utf16>, encode_chunk_of<char16_t, utf16>},
      .encode_sized = nullptr,
      .encode_from_utf8 = nullptr,
  };
}

constexpr Codec iso_2022_jp_row() {
  return Codec{
      .id = EncodingId::Iso2022Jp,
      .name = "ISO-2022-JP",
      .flags = kHasEncoder,
      .output = EncodingId::Iso2022Jp,
      .decoder_state_size = 3,
      .encoder_state_size = 1,
      .index = nullptr,
      .max_decoded = max_decoded_unit_a_byte,
      .decode = {iso_2022_jp_decode<DecodeErrors::Fatal>, iso_2022_jp_decode<DecodeErrors::Replacement>},
      .decode_chunk = {iso_2022_jp_chunk<DecodeErrors::Fatal>, iso_2022_jp_chunk<DecodeErrors::Replacement>},
      .decode_latin1 = nullptr,
      .starts_above_latin1 = nullptr,
      .decode_to_utf8 = nullptr,
      .max_encoded = max_encoded_by_errors<max_encoded_iso_2022_jp>,
      .encode_spare = 16,
      .encode_latin1 = {iso_2022_jp_encode<EncodeErrors::Fatal, uint8_t>,
                        iso_2022_jp_encode<EncodeErrors::Html, uint8_t>},
      .encode_utf16 = {iso_2022_jp_encode<EncodeErrors::Fatal, char16_t>,
                       iso_2022_jp_encode<EncodeErrors::Html, char16_t>},
      .encode_chunk_latin1 = {iso_2022_jp_encode_chunk<EncodeErrors::Fatal, uint8_t>,
                              iso_2022_jp_encode_chunk<EncodeErrors::Html, uint8_t>},
      .encode_chunk_utf16 = {iso_2022_jp_encode_chunk<EncodeErrors::Fatal, char16_t>,
                             iso_2022_jp_encode_chunk<EncodeErrors::Html, char16_t>},
      .encode_sized = nullptr,
      .encode_from_utf8 = nullptr,
  };
}

constexpr Codec replacement_row() {
  return Codec{
      .id = EncodingId::Replacement,
      .name = "replacement",
      .flags = 0,
      .output = EncodingId::Utf8,
      .decoder_state_size = 1,
      .encoder_state_size = 0,
      .index = nullptr,
      .max_decoded = replacement_max_decoded,
      .decode = {replacement_decode<DecodeErrors::Fatal>, replacement_decode<DecodeErrors::Replacement>},
      .decode_chunk = {replacement_chunk<DecodeErrors::Fatal>, replacement_chunk<DecodeErrors::Replacement>},
      .decode_latin1 = nullptr,
      .starts_above_latin1 = nullptr,
      .decode_to_utf8 = nullptr,
      .max_encoded = nullptr,
      .encode_spare = 0,
      .encode_latin1 = {},
      .encode_utf16 = {},
      .encode_chunk_latin1 = {},
      .encode_chunk_utf16 = {},
      .encode_sized = nullptr,
      .encode_from_utf8 = nullptr,
  };
}

constexpr Codec x_user_defined_row() {
  return Codec{
      .id = EncodingId::XUserDefined,
      .name = "x-user-defined",
      .flags = kLegacy,
      .output = EncodingId::XUserDefined,
      .decoder_state_size = 0,
      .encoder_state_size = 0,
      .index = nullptr,
      .max_decoded = max_decoded_unit_a_byte,
      // Nothing is malformed in x-user-defined: one loop for both modes.
      .decode = {x_user_defined_decode, x_user_defined_decode},
      .decode_chunk = {x_user_defined_chunk, x_user_defined_chunk},
      .decode_latin1 = nullptr,
      .starts_above_latin1 = nullptr,
      .decode_to_utf8 = nullptr,
      .max_encoded = single_byte_max_encoded,
      .encode_spare = 16,
      WHATWG_STATELESS_ENCODERS(encode_x_user_defined),
      .encode_sized = nullptr,
      .encode_from_utf8 = nullptr,
  };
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
    WHATWG_EAST_ASIAN(Gbk, "GBK", gb18030, gbk),
    WHATWG_EAST_ASIAN(Gb18030, "gb18030", gb18030, gb18030),
    WHATWG_EAST_ASIAN(Big5, "Big5", big5, big5),
    WHATWG_EAST_ASIAN(EucJp, "EUC-JP", euc_jp, euc_jp),
    iso_2022_jp_row(),
    WHATWG_EAST_ASIAN(ShiftJis, "Shift_JIS", shift_jis, shift_jis),
    WHATWG_EAST_ASIAN(EucKr, "EUC-KR", euc_kr, euc_kr),
    replacement_row(),
    utf16_row<true>(EncodingId::Utf16Be, "UTF-16BE"),
    utf16_row<false>(EncodingId::Utf16Le, "UTF-16LE"),
    x_user_defined_row(),
};

#undef WHATWG_EAST_ASIAN
#undef WHATWG_STATELESS_ENCODERS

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
