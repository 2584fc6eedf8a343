// transcodeChunk(state, from, to, bytes, flags, scratch): the next chunk of
// a byte stream converted from one encoding into another inside the
// converter: decoded slice by slice into a bounded block of UTF-16 and
// encoded from there, with no JavaScript string in between. Returns the
// number of bytes written into `scratch` when they fit there, else a Buffer
// of them; in fatal mode [0, byteOffset] for malformed input and
// [1, byteOffset, codePoint] for a character the target cannot represent
// (offsets from the start of the stream's bytes). `state` is the stream's
// Uint8Array (a decoder's state, then an encoder's); `flags`: bit 0 fatal
// decoding (else U+FFFD), bit 1 html encoding (else fatal), bit 2 write a
// byte order mark at the start of a UTF-16 target, bit 3 last, bit 4 fresh.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "encoding/streaming.h"
#include "stream_addon/args.h"
#include "stream_addon/encoder.h"
#include "stream_addon/exports.h"

namespace stream_addon {

namespace {
constexpr uint32_t kFatal = 1;
constexpr uint32_t kHtml = 2;
constexpr uint32_t kBom = 4;
constexpr uint32_t kLast = 8;
constexpr uint32_t kFresh = 16;

constexpr size_t kEncoderStateOffset = sizeof(whatwg::DecoderState);

// Input is decoded this many bytes at a time, so that the UTF-16 in between
// stays in a block of bounded size, warm in the cache.
constexpr size_t kSliceBytes = 32 * 1024;

// Where, in the stream's bytes, the character that the `index`th unit
// decoded from this slice starts: the least number of the slice's bytes
// after which every character before it has been decoded. (Only on the way
// to an error: it decodes the slice again a few times.)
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

// Where a run of input that the converter can take in one pass may end: just
// after the last byte below 0x30. In every encoding convert_directly takes
// (single-byte, and East Asian but ISO-2022-JP), such a byte is never part
// of a multi-byte sequence, nor the trail of one (a lead byte before it is
// malformed, and the byte is read again as a character of its own), so the
// decoder holds nothing after it. 0 when there is no such byte.
size_t direct_run_end(const uint8_t* bytes, size_t n) noexcept {
  for (size_t i = n; i > 0; --i) {
    if (bytes[i - 1] < 0x30) return i;
  }
  return 0;
}

// U+FFFD in UTF-8. No table of those encodings maps a byte sequence to it,
// so in one-pass output it stands for malformed input.
bool has_replacement_character(const whatwg::Bytes& bytes) noexcept {
  static constexpr std::string_view kReplacement("\xEF\xBF\xBD", 3);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(kReplacement) !=
         std::string_view::npos;
}

}  // namespace

napi_value transcode_chunk(napi_env env, napi_callback_info info) {
  return addon::guard_frame(env, [&]() -> napi_value {
    napi_value args[6];
    if (std::optional<Failure> failure = addon::fetch_arguments(env, info, args, 6)) {
      return addon::fail(env, std::move(*failure));
    }
    Result<WritableBytes> state_bytes = writable_bytes(env, args[0], "the state");
    if (!state_bytes.ok()) return addon::fail(env, state_bytes.take_failure());
    if (state_bytes.value().size < kEncoderStateOffset + sizeof(whatwg::EncoderState)) {
      return addon::fail(env, Failure(addon::Status::InvalidArg, "The state array is too short"));
    }
    Result<const whatwg::Encoding*> from = encoding_from_value(env, args[1]);
    if (!from.ok()) return addon::fail(env, from.take_failure());
    Result<const whatwg::Encoding*> to = encoding_from_value(env, args[2]);
    if (!to.ok()) return addon::fail(env, to.take_failure());
    Result<uint32_t> flags = uint32_from_value(env, args[4], "the flags");
    if (!flags.ok()) return addon::fail(env, flags.take_failure());
    Result<WritableBytes> scratch = writable_bytes(env, args[5], "the scratch block");
    if (!scratch.ok()) return addon::fail(env, scratch.take_failure());
    Result<addon::ByteView> bytes = addon::byte_view_from_value(env, args[3]);
    if (!bytes.ok()) return addon::fail(env, bytes.take_failure());
    addon::ByteView& view = bytes.value();
    const transcode::ByteSpan span = non_null(view.span());

    const uint32_t f = flags.value();
    const bool fresh = (f & kFresh) != 0;
    const bool last = (f & kLast) != 0;
    const auto decode_errors = (f & kFatal) ? whatwg::DecodeErrors::Fatal : whatwg::DecodeErrors::Replacement;
    const auto encode_errors = (f & kHtml) ? whatwg::EncodeErrors::Html : whatwg::EncodeErrors::Fatal;
    whatwg::DecoderState decoder = fresh ? whatwg::make_decoder_state(*from.value())
                                         : load_state<whatwg::DecoderState>(state_bytes.value(), 0);
    whatwg::EncoderState encoder = fresh ? whatwg::make_encoder_state(*to.value())
                                         : load_state<whatwg::EncoderState>(state_bytes.value(), kEncoderStateOffset);

    const size_t slice = std::min(span.size, kSliceBytes);
    whatwg::Block units = whatwg::Block::allocate((whatwg::decode_chunk_capacity(decoder, slice) + 4) * sizeof(char16_t));
    const Mark mark = fresh && (f & kBom) ? mark_of(encoder) : Mark{{0, 0, 0}, 0};
    whatwg::Bytes out = whatwg::Bytes::allocate(mark.length + span.size + span.size / 2 + 16);
    std::memcpy(out.mutable_data(), mark.bytes, mark.length);
    size_t used = mark.length;

    // Into UTF-8, the converter has one-pass conversions for most sources
    // (no UTF-16 in between), as encodeWithBuffer() uses them: they take the
    // input up to the last place where the decoder holds nothing, and the
    // decoder goes on from there. (The encoder's unit count is not kept up
    // along such a run: it only serves to place characters UTF-8 cannot
    // write, and there are none.)
    bool direct = to.value()->id == whatwg::EncodingId::Utf8;
    size_t pos = 0;
    do {
      if (direct && decoder.pending_length == 0 && encoder.pending_high == 0) {
        const size_t run = last ? span.size - pos : direct_run_end(span.data + pos, span.size - pos);
        whatwg::Bytes converted;
        if (run == 0) {
          // Nothing to take in one pass here.
        } else if (!whatwg::convert_directly(*from.value(), *to.value(), span.data + pos, run, converted)) {
          direct = false;
        } else if (decode_errors == whatwg::DecodeErrors::Fatal && has_replacement_character(converted)) {
          direct = false;  // malformed input: the decoder finds where
        } else {
          out.grow_to(used + converted.size());
          if (converted.size() != 0) std::memcpy(out.mutable_data() + used, converted.data(), converted.size());
          used += converted.size();
          decoder.offset += run;
          pos += run;
          if (pos == span.size) break;
        }
      }
      const size_t n = std::min(span.size - pos, kSliceBytes);
      const bool slice_last = last && pos + n == span.size;
      const whatwg::DecoderState before = decoder;
      const size_t capacity = whatwg::decode_chunk_capacity(decoder, n) * sizeof(char16_t);
      if (capacity > units.size()) units = whatwg::Block::allocate(capacity);
      char16_t* text = reinterpret_cast<char16_t*>(units.mutable_data());
      const whatwg::ChunkDecoded decoded =
          whatwg::decode_chunk(decoder, span.data + pos, n, slice_last, decode_errors, text);
      if (decoded.malformed && decode_errors == whatwg::DecodeErrors::Fatal) {
        view.release();
        return array_value(env, {0, static_cast<double>(decoded.error_offset)});
      }
      const uint64_t units_before = encoder.offset + (encoder.pending_high != 0 ? 1 : 0);
      out.grow_to(used + whatwg::encode_chunk_capacity(encoder, decoded.written, encode_errors));
      const whatwg::ChunkEncoded encoded = whatwg::encode_chunk(
          encoder, whatwg::TextView::utf16(text, decoded.written), slice_last, encode_errors, out.mutable_data() + used);
      if (encoded.unmappable && encode_errors == whatwg::EncodeErrors::Fatal) {
        const size_t index = encoded.error_index >= units_before ? static_cast<size_t>(encoded.error_index - units_before) : 0;
        const uint64_t offset = byte_offset_of_unit(before, span.data + pos, n, index, decode_errors, text);
        view.release();
        return array_value(env, {1, static_cast<double>(offset), static_cast<double>(encoded.code_point)});
      }
      used += encoded.written;
      pos += n;
    } while (pos < span.size);
    view.release();
    store_state(state_bytes.value(), 0, decoder);
    store_state(state_bytes.value(), kEncoderStateOffset, encoder);

    out.truncate(used);
    Result<napi_value> result = bytes_result(env, std::move(out), scratch.value());
    if (!result.ok()) return addon::fail(env, result.take_failure());
    return result.value();
  });
}

}  // namespace stream_addon
