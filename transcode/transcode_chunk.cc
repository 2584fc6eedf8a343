#include "transcode/transcode_chunk.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace transcode {
namespace {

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

Transcoded transcode_chunk(whatwg::DecoderState& decoder, whatwg::EncoderState& encoder, const whatwg::Encoding& from,
                           const whatwg::Encoding& to, ByteSpan span, bool last, whatwg::DecodeErrors decode_errors,
                           whatwg::EncodeErrors encode_errors, const uint8_t* mark, size_t mark_length) {
  const size_t slice = std::min(span.size, kSliceBytes);
  whatwg::Block units = whatwg::Block::allocate((whatwg::decode_chunk_capacity(decoder, slice) + 4) * sizeof(char16_t));
  whatwg::Bytes out = whatwg::Bytes::allocate(mark_length + span.size + span.size / 2 + 16);
  std::memcpy(out.mutable_data(), mark, mark_length);
  size_t used = mark_length;

  // Into UTF-8, the converter has one-pass conversions for most sources
  // (no UTF-16 in between), as encodeWithBuffer() uses them: they take the
  // input up to the last place where the decoder holds nothing, and the
  // decoder goes on from there. (The encoder's unit count is not kept up
  // along such a run: it only serves to place characters UTF-8 cannot
  // write, and there are none.)
  bool direct = to.id == whatwg::EncodingId::Utf8;
  size_t pos = 0;
  do {
    if (direct && decoder.pending_length == 0 && encoder.pending_high == 0) {
      const size_t run = last ? span.size - pos : direct_run_end(span.data + pos, span.size - pos);
      whatwg::Bytes converted;
      if (run == 0) {
        // Nothing to take in one pass here.
      } else if (!whatwg::convert_directly(from, to, span.data + pos, run, converted)) {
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
      return {TranscodedKind::Malformed, decoded.error_offset, 0, {}};
    }
    const uint64_t units_before = encoder.offset + (encoder.pending_high != 0 ? 1 : 0);
    out.grow_to(used + whatwg::encode_chunk_capacity(encoder, decoded.written, encode_errors));
    const whatwg::ChunkEncoded encoded = whatwg::encode_chunk(
        encoder, whatwg::TextView::utf16(text, decoded.written), slice_last, encode_errors, out.mutable_data() + used);
    if (encoded.unmappable && encode_errors == whatwg::EncodeErrors::Fatal) {
      const size_t index = encoded.error_index >= units_before ? static_cast<size_t>(encoded.error_index - units_before) : 0;
      const uint64_t offset = byte_offset_of_unit(before, span.data + pos, n, index, decode_errors, text);
      return {TranscodedKind::Unmappable, offset, encoded.code_point, {}};
    }
    used += encoded.written;
    pos += n;
  } while (pos < span.size);
  out.truncate(used);
  return {TranscodedKind::Ok, 0, 0, std::move(out)};
}

}  // namespace transcode
