// The stateful module's functions (TextDecoder, the encoders, transcoding
// streams) as exports of the WebAssembly module, with the same numbers and
// flags as the native stream module takes. A stream's state lives in the
// glue's own array; the glue copies it into linear memory for a call and
// back afterwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "encoding/encoding.h"
#include "encoding/streaming.h"
#include "stream_addon/encoder.h"
#include "wasm/outcome.h"

namespace stream_addon {

// Never called: see wasm/shim/stream_addon/args.h.
napi_value number_value(napi_env, double) noexcept { return nullptr; }
napi_value bytes_result(napi_env, whatwg::Bytes, WritableBytes) { return nullptr; }

}  // namespace stream_addon

namespace {

using namespace wasm_module;

const whatwg::Encoding& encoding_of(uint32_t id) { return whatwg::encoding_of(static_cast<whatwg::EncodingId>(id)); }

// decodeWhole's flags.
constexpr uint32_t kWholeFatal = 1;
constexpr uint32_t kWholeDropBom = 2;
// decodeChunk's flags.
constexpr uint32_t kDecodeFatal = 1;
constexpr uint32_t kDecodeLast = 2;
constexpr uint32_t kDecodeFresh = 4;
// encodeChunk's and encodeInto's flags.
constexpr uint32_t kEncodeHtml = 1;
constexpr uint32_t kEncodeBom = 2;
constexpr uint32_t kEncodeLast = 4;
constexpr uint32_t kEncodeFresh = 8;
// transcodeChunk's flags.
constexpr uint32_t kTranscodeFatal = 1;
constexpr uint32_t kTranscodeHtml = 2;
constexpr uint32_t kTranscodeBom = 4;
constexpr uint32_t kTranscodeLast = 8;
constexpr uint32_t kTranscodeFresh = 16;

constexpr size_t kEncoderStateOffset = sizeof(whatwg::DecoderState);
// Input is transcoded this many bytes at a time; in fatal mode the first
// failure of a slice (malformed input before unmappable characters) is the
// one reported, as in the native module.
constexpr size_t kSliceBytes = 32 * 1024;

const uint8_t kNothing = 0;
const uint8_t* non_null(const uint8_t* p) { return p == nullptr ? &kNothing : p; }

}  // namespace

// decodeWhole(encoding | flags << 8, bytes): text, or kNull for malformed
// input in fatal mode.
WT_EXPORT(wt_decode_whole) void wt_decode_whole(uint32_t id, uint32_t flags, const uint8_t* bytes, size_t length) {
  const whatwg::Encoding& encoding = encoding_of(id);
  if (flags & kWholeDropBom) {
    const whatwg::BomSniff sniff = whatwg::bom_sniff(bytes, length);
    const size_t skip = sniff.encoding == &encoding ? sniff.length : 0;
    bytes += skip;
    length -= skip;
  }
  whatwg::Decoded decoded = whatwg::decode_without_bom(encoding, non_null(bytes), length, whatwg::DecodeErrors::Fatal);
  const bool fatal = (flags & kWholeFatal) != 0;
  if (decoded.malformed && !fatal) {
    decoded = whatwg::decode_without_bom(encoding, non_null(bytes), length, whatwg::DecodeErrors::Replacement);
  }
  if (decoded.malformed && fatal) {
    set_numbers(kNull, 0, 0);
    return;
  }
  set_text(std::move(decoded.text));
}

// decodeChunk(state, encoding | flags << 8, bytes): text, or kPosition with
// the stream offset of the first malformed sequence in fatal mode.
WT_EXPORT(wt_decode_chunk)
void wt_decode_chunk(uint8_t* state_bytes, uint32_t id, uint32_t flags, const uint8_t* bytes, size_t length) {
  whatwg::DecoderState state;
  if (flags & kDecodeFresh) {
    state = whatwg::make_decoder_state(encoding_of(id));
  } else {
    std::memcpy(&state, state_bytes, sizeof state);
  }
  const auto errors = (flags & kDecodeFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
  whatwg::Text text{whatwg::TextForm::Utf16,
                    whatwg::Block::allocate(whatwg::decode_chunk_capacity(state, length) * sizeof(char16_t))};
  const whatwg::ChunkDecoded decoded = whatwg::decode_chunk(state, non_null(bytes), length, (flags & kDecodeLast) != 0,
                                                            errors, reinterpret_cast<char16_t*>(text.block.mutable_data()));
  std::memcpy(state_bytes, &state, sizeof state);
  if (decoded.malformed && errors == whatwg::DecodeErrors::Fatal) {
    set_numbers(kPosition, static_cast<double>(decoded.error_offset), 0);
    return;
  }
  text.block.truncate(decoded.written * sizeof(char16_t));
  set_text(std::move(text));
}

// encodeChunk(state, encoding | flags << 8, text): bytes, or kPosition with
// [index, codePoint] in fatal mode. `state` is null for a whole text.
WT_EXPORT(wt_encode_chunk)
void wt_encode_chunk(uint8_t* state_bytes, uint32_t id, uint32_t flags, const char16_t* units, size_t length) {
  const bool fresh = (flags & kEncodeFresh) != 0;
  const auto errors = (flags & kEncodeHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
  whatwg::EncoderState state;
  if (fresh || state_bytes == nullptr) {
    state = whatwg::make_encoder_state(encoding_of(id));
  } else {
    std::memcpy(&state, state_bytes, sizeof state);
  }
  const stream_addon::Mark mark = fresh && (flags & kEncodeBom) ? stream_addon::mark_of(state) : stream_addon::Mark{};
  whatwg::Bytes out = whatwg::Bytes::allocate(mark.length + whatwg::encode_chunk_capacity(state, length, errors));
  std::memcpy(out.mutable_data(), mark.bytes, mark.length);
  const whatwg::ChunkEncoded encoded = whatwg::encode_chunk(state, whatwg::TextView::utf16(units, length),
                                                            (flags & kEncodeLast) != 0, errors,
                                                            out.mutable_data() + mark.length);
  if (state_bytes != nullptr) std::memcpy(state_bytes, &state, sizeof state);
  if (encoded.unmappable && errors == whatwg::EncodeErrors::Fatal) {
    set_numbers(kPosition, static_cast<double>(encoded.error_index), static_cast<double>(encoded.code_point));
    return;
  }
  out.truncate(mark.length + encoded.written);
  set_bytes(std::move(out));
}

// encodeInto(encoding | flags << 8, text, destination): as much of the text
// as fits into the destination, written there; number and extra hold
// [read, written], or kPosition with [index, codePoint] in fatal mode.
WT_EXPORT(wt_encode_into)
void wt_encode_into(uint32_t id, uint32_t flags, const char16_t* units, size_t length, uint8_t* destination,
                    size_t room) {
  const auto errors = (flags & kEncodeHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
  const stream_addon::IntoResult into =
      stream_addon::encode_into_room(encoding_of(id), std::u16string_view(units, length), errors,
                                     (flags & kEncodeBom) != 0, {destination, room});
  if (into.unmappable) {
    set_numbers(kPosition, static_cast<double>(into.read), static_cast<double>(into.code_point));
  } else {
    set_numbers(kOk, static_cast<double>(into.read), static_cast<double>(into.written));
  }
}

namespace {

// Where, in the stream's bytes, the character that the `index`th unit
// decoded from this slice starts (only on the way to an error).
uint64_t byte_offset_of_unit(const whatwg::DecoderState& before, const uint8_t* bytes, size_t n, size_t index,
                             whatwg::DecodeErrors errors, char16_t* units) {
  size_t lo = 0;
  size_t hi = n;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    whatwg::DecoderState state = before;
    if (whatwg::decode_chunk(state, bytes, mid, false, errors, units).written >= index) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo == 0 ? before.offset : before.offset + before.pending_length + lo;
}

}  // namespace

// transcodeChunk(state, from, to, bytes, flags): bytes, or kPosition with
// the stream offset of the failure in number and, in extra, -1 for
// malformed input or the code point the target cannot represent.
WT_EXPORT(wt_transcode_chunk)
void wt_transcode_chunk(uint8_t* state_bytes, uint32_t from_id, uint32_t to_id, const uint8_t* bytes, size_t length,
                        uint32_t flags) {
  bytes = non_null(bytes);
  const bool fresh = (flags & kTranscodeFresh) != 0;
  const bool last = (flags & kTranscodeLast) != 0;
  const auto decode_errors =
      (flags & kTranscodeFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
  const auto encode_errors = (flags & kTranscodeHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
  whatwg::DecoderState decoder;
  whatwg::EncoderState encoder;
  if (fresh) {
    decoder = whatwg::make_decoder_state(encoding_of(from_id));
    encoder = whatwg::make_encoder_state(encoding_of(to_id));
  } else {
    std::memcpy(&decoder, state_bytes, sizeof decoder);
    std::memcpy(&encoder, state_bytes + kEncoderStateOffset, sizeof encoder);
  }
  const stream_addon::Mark mark =
      fresh && (flags & kTranscodeBom) ? stream_addon::mark_of(encoder) : stream_addon::Mark{};
  const size_t slice = std::min(length, kSliceBytes);
  whatwg::Block units = whatwg::Block::allocate((whatwg::decode_chunk_capacity(decoder, slice) + 4) * sizeof(char16_t));
  whatwg::Bytes out = whatwg::Bytes::allocate(mark.length + length + length / 2 + 16);
  std::memcpy(out.mutable_data(), mark.bytes, mark.length);
  size_t used = mark.length;
  size_t pos = 0;
  do {
    const size_t n = std::min(length - pos, kSliceBytes);
    const bool slice_last = last && pos + n == length;
    const whatwg::DecoderState before = decoder;
    const size_t capacity = whatwg::decode_chunk_capacity(decoder, n) * sizeof(char16_t);
    if (capacity > units.size()) units = whatwg::Block::allocate(capacity);
    char16_t* text = reinterpret_cast<char16_t*>(units.mutable_data());
    const whatwg::ChunkDecoded decoded = whatwg::decode_chunk(decoder, bytes + pos, n, slice_last, decode_errors, text);
    if (decoded.malformed && decode_errors == whatwg::DecodeErrors::Fatal) {
      set_numbers(kPosition, static_cast<double>(decoded.error_offset), -1);
      return;
    }
    const uint64_t units_before = encoder.offset + (encoder.pending_high != 0 ? 1 : 0);
    out.grow_to(used + whatwg::encode_chunk_capacity(encoder, decoded.written, encode_errors));
    const whatwg::ChunkEncoded encoded = whatwg::encode_chunk(encoder, whatwg::TextView::utf16(text, decoded.written),
                                                              slice_last, encode_errors, out.mutable_data() + used);
    if (encoded.unmappable && encode_errors == whatwg::EncodeErrors::Fatal) {
      const size_t index =
          encoded.error_index >= units_before ? static_cast<size_t>(encoded.error_index - units_before) : 0;
      const uint64_t offset = byte_offset_of_unit(before, bytes + pos, n, index, decode_errors, text);
      set_numbers(kPosition, static_cast<double>(offset), static_cast<double>(encoded.code_point));
      return;
    }
    used += encoded.written;
    pos += n;
  } while (pos < length);
  std::memcpy(state_bytes, &decoder, sizeof decoder);
  std::memcpy(state_bytes + kEncoderStateOffset, &encoder, sizeof encoder);
  out.truncate(used);
  set_bytes(std::move(out));
}
