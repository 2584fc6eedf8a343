#include "stream_addon/encoder.h"

#include <cstring>

namespace stream_addon {

Mark mark_of(const whatwg::EncoderState& state) noexcept {
  if (state.encoding == whatwg::EncodingId::Utf8) return {{0xef, 0xbb, 0xbf}, 3};
  if (state.encoding == whatwg::EncodingId::Utf16Le) return {{0xff, 0xfe}, 2};
  if (state.encoding == whatwg::EncodingId::Utf16Be) return {{0xfe, 0xff}, 2};
  return {{0, 0}, 0};
}

ChunkOutput::ChunkOutput(const whatwg::EncoderState& state, size_t units, whatwg::EncodeErrors errors, bool bom,
                         WritableBytes scratch)
    : scratch_(scratch) {
  if (bom) mark_ = mark_of(state);
  const size_t capacity = mark_.length + whatwg::encode_chunk_capacity(state, units, errors);
  if (capacity <= scratch.size) {
    out_ = scratch.data;
  } else {
    block_ = whatwg::Bytes::allocate(capacity);
    out_ = block_.mutable_data();
  }
}

whatwg::ChunkEncoded ChunkOutput::encode(whatwg::EncoderState& state, whatwg::TextView text, bool last,
                                         whatwg::EncodeErrors errors) {
  std::memcpy(out_, mark_.bytes, mark_.length);
  whatwg::ChunkEncoded encoded = whatwg::encode_chunk(state, text, last, errors, out_ + mark_.length);
  written_ = mark_.length + encoded.written;
  return encoded;
}

Result<napi_value> ChunkOutput::deliver(napi_env env) {
  if (!block_.owned()) return number_value(env, static_cast<double>(written_));
  block_.truncate(written_);
  return bytes_result(env, std::move(block_), scratch_);
}

namespace {

bool splits_pair(std::u16string_view units, size_t k) noexcept {
  return k > 0 && k < units.size() && (units[k - 1] & 0xfc00) == 0xd800 && (units[k] & 0xfc00) == 0xdc00;
}

}  // namespace

IntoResult encode_what_fits(const whatwg::Encoding& encoding, std::u16string_view units, whatwg::EncodeErrors errors,
                            bool bom, WritableBytes destination) {
  const whatwg::EncoderState fresh = whatwg::make_encoder_state(encoding);
  const Mark mark = bom ? mark_of(fresh) : Mark{{0, 0, 0}, 0};
  if (destination.size < mark.length) return {};
  std::memcpy(destination.data, mark.bytes, mark.length);
  // What the destination has left after the mark.
  uint8_t* const space = destination.data + mark.length;
  const size_t space_size = destination.size - mark.length;

  // The bytes of the first k units as one whole stream, into `out`.
  auto encode_start = [&](size_t k, uint8_t* out) {
    whatwg::EncoderState state = fresh;
    return whatwg::encode_chunk(state, whatwg::TextView::utf16(units.data(), k), true, errors, out);
  };

  const size_t capacity = whatwg::encode_chunk_capacity(fresh, units.size(), errors);
  if (capacity <= space_size) {
    // All of it fits, whatever it turns out to be.
    const whatwg::ChunkEncoded all = encode_start(units.size(), space);
    if (all.unmappable && errors == whatwg::EncodeErrors::Fatal) {
      return {static_cast<size_t>(all.error_index), 0, true, all.code_point};
    }
    return {units.size(), mark.length + all.written, false, 0};
  }

  whatwg::Bytes scratch = whatwg::Bytes::allocate(capacity);
  const whatwg::ChunkEncoded all = encode_start(units.size(), scratch.mutable_data());
  size_t limit = units.size();  // the start of this length does not fit (or does not encode)
  if (all.unmappable && errors == whatwg::EncodeErrors::Fatal) {
    limit = static_cast<size_t>(all.error_index);
    // The character is reached when everything before it fits.
    if (encode_start(limit, scratch.mutable_data()).written <= space_size) {
      return {limit, 0, true, all.code_point};
    }
  } else if (all.written <= space_size) {
    std::memcpy(space, scratch.data(), all.written);
    return {units.size(), mark.length + all.written, false, 0};
  }

  // Bytes grow with the units encoded: search for the longest start that
  // fits, below `limit`.
  size_t lo = 0;
  size_t hi = limit;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (splits_pair(units, mid)) {
      if (mid - 1 > lo) {
        mid -= 1;
      } else if (mid + 1 < hi) {
        mid += 1;
      } else {
        break;
      }
    }
    if (encode_start(mid, scratch.mutable_data()).written <= space_size) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const whatwg::ChunkEncoded fit = encode_start(lo, scratch.mutable_data());
  std::memcpy(space, scratch.data(), fit.written);
  return {lo, mark.length + fit.written, false, 0};
}

}  // namespace stream_addon
