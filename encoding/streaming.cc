// Chunks of a stream through the chunk entry points of the codec table, the
// encoding's row looked up once per chunk. Every decoder but
// ISO-2022-JP holds nothing between characters, so a chunk is decoded up to
// the last sequence it ends inside, whose bytes wait in the state; the next
// chunk decodes them first, together with its own first few bytes, and
// then the rest of itself. ISO-2022-JP does the same and carries its
// state as well. Encoders hold a high surrogate at the end of a chunk.
#include "encoding/streaming.h"

#include <cstring>

#include "encoding/codecs.h"
#include "encoding/codecs/code_points.h"

namespace whatwg {
namespace {

// How many of the next chunk's bytes go with the pending ones: enough for
// the decoder to finish the pending sequence and stop past it (no sequence
// is longer than four bytes, and at most three are left unread).
constexpr size_t kJoinedFromChunk = 8;

static_assert(sizeof(DecoderState::codec) == kCodecDecoderStateSize);
static_assert(sizeof(EncoderState::iso_2022_jp) == kCodecEncoderStateSize);

template <DecodeErrors E>
ChunkDecoded decode_chunk_with(DecoderState& s, const uint8_t* in, size_t n, bool last, char16_t* out) {
  const Codec& codec = codec_of(s.encoding);
  const DecodeChunkFn decode = codec.chunk_decoder<E>();
  ChunkDecoded d;
  size_t from = 0;  // where in the chunk the second step starts
  if (s.pending_length != 0) {
    // The pending bytes and the chunk's first few, decoded until past the
    // pending ones (or to the end of a short chunk).
    uint8_t joined[sizeof s.pending + kJoinedFromChunk];
    const size_t p = s.pending_length;
    const size_t taken = n < kJoinedFromChunk ? n : kJoinedFromChunk;
    std::memcpy(joined, s.pending, p);
    if (taken != 0) std::memcpy(joined + p, in, taken);
    const bool whole = taken == n;
    const DecodeOut r = decode(codec, joined, p + taken, out, last && whole, s.codec);
    d.written = r.written;
    d.malformed = r.malformed;
    if (E == DecodeErrors::Fatal && r.malformed) {
      d.error_offset = s.offset + r.read;
      return d;
    }
    if (r.read < p) {
      // A short chunk that still ends inside the pending sequence.
      const size_t left = p + taken - r.read;
      std::memmove(s.pending, joined + r.read, left);
      s.pending_length = static_cast<uint8_t>(left);
      s.offset += r.read;
      return d;
    }
    s.offset += r.read;
    s.pending_length = 0;
    from = r.read - p;
    if (whole) {
      const size_t left = n - from;
      if (left != 0) std::memcpy(s.pending, in + from, left);
      s.pending_length = static_cast<uint8_t>(left);
      return d;
    }
  }
  const DecodeOut r = decode(codec, in + from, n - from, out + d.written, last, s.codec);
  d.written += r.written;
  d.malformed = d.malformed || r.malformed;
  if (E == DecodeErrors::Fatal && r.malformed) {
    d.error_offset = s.offset + r.read;
    return d;
  }
  const size_t left = n - from - r.read;
  if (left != 0) std::memcpy(s.pending, in + from + r.read, left);
  s.pending_length = static_cast<uint8_t>(left);
  s.offset += r.read;
  return d;
}

// Streams encode into the encoding itself where it has an encoder (UTF-16
// included), else into its output encoding.
EncodingId stream_output(EncodingId id) noexcept {
  const Codec& codec = codec_of(id);
  return codec.has(kHasEncoder) ? id : codec.output;
}

// Where the first unmappable code point of in[0, n) starts, given that
// encoding all of it from state `s` fails (Fatal). The encoders do not keep
// track (their loops are faster without), so this looks for the longest
// start that encodes: whether a start has an unmappable code point only
// grows with its length, as long as no cut falls inside a surrogate pair.
// Each try encodes into `scratch`, which has room for all n units. Only a
// failing stream, once, pays for the log n tries.
template <class Unit>
size_t first_unmappable(const Codec& codec, const EncoderState& s, const Unit* in, size_t n, uint8_t* scratch) {
  const EncodeChunkFn<Unit> encode = codec.chunk_encoder<EncodeErrors::Fatal, Unit>();
  const auto fails = [&](size_t m) {
    uint8_t state = s.iso_2022_jp;
    return encode(codec, in, m, scratch, false, state).unmappable;
  };
  // A start of `lo` units encodes, one of `hi` units does not.
  size_t lo = 0;
  size_t hi = n;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if constexpr (sizeof(Unit) == 2) {
      // Not between the halves of a pair: one unit on, or one back.
      if (is_lead_surrogate(in[mid - 1]) && is_trail_surrogate(in[mid])) {
        if (mid + 1 < hi) {
          ++mid;
        } else if (mid - 1 > lo) {
          --mid;
        } else {
          break;  // lo and hi enclose just the pair
        }
      }
    }
    if (fails(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lo;
}

// Notes an encoder's result in the chunk's; true when encoding stops
// (Fatal and unmappable). `before` is the state the encoder started from.
template <EncodeErrors E, class Unit>
bool take(ChunkEncoded& e, const EncodeOut& r, const Codec& codec, const EncoderState& before, const Unit* in,
          size_t n, uint8_t* out, uint64_t base) {
  e.written += r.written;
  if (!r.unmappable) return false;
  e.unmappable = true;
  if constexpr (E == EncodeErrors::Fatal) {
    const size_t at = first_unmappable(codec, before, in, n, out);
    const Unit* p = in + at;
    e.code_point = next_code_point(p, in + n);
    e.error_index = base + at;
    return true;
  }
  return false;
}

template <EncodeErrors E, class Unit>
ChunkEncoded encode_chunk_with(EncoderState& s, const Unit* in, size_t n, bool last, uint8_t* out) {
  const Codec& codec = codec_of(s.encoding);
  const EncodeChunkFn<Unit> encode = codec.chunk_encoder<E, Unit>();
  ChunkEncoded e;
  size_t from = 0;
  if constexpr (sizeof(Unit) == 2) {
    if (s.pending_high != 0 && n == 0 && !last) return e;  // still held
    if (s.pending_high != 0) {
      // The held surrogate with its low surrogate, or alone (U+FFFD).
      const char16_t pair[2] = {s.pending_high, n != 0 ? in[0] : char16_t{0}};
      const size_t units = n != 0 && is_trail_surrogate(in[0]) ? 2 : 1;
      from = units - 1;
      s.pending_high = 0;
      const EncoderState before = s;
      const EncodeOut r = encode(codec, pair, units, out, last && from == n, s.iso_2022_jp);
      if (take<E>(e, r, codec, before, pair, units, out, s.offset)) return e;
      s.offset += units;
    }
    if (!last && n > from && is_lead_surrogate(in[n - 1])) {
      s.pending_high = in[n - 1];
      --n;
    }
  }
  const EncoderState before = s;
  const EncodeOut r = encode(codec, in + from, n - from, out + e.written, last, s.iso_2022_jp);
  if (take<E>(e, r, codec, before, in + from, n - from, out, s.offset)) return e;
  s.offset += n - from;
  return e;
}

}  // namespace

DecoderState make_decoder_state(const Encoding& encoding) noexcept {
  DecoderState s{};
  s.encoding = encoding.id;
  return s;
}

size_t decode_chunk_capacity(const DecoderState& state, size_t n) noexcept {
  return codec_of(state.encoding).max_decoded(n + state.pending_length);
}

ChunkDecoded decode_chunk(DecoderState& state, const uint8_t* bytes, size_t n, bool last, DecodeErrors errors,
                          char16_t* out) {
  return errors == DecodeErrors::Fatal ? decode_chunk_with<DecodeErrors::Fatal>(state, bytes, n, last, out)
                                       : decode_chunk_with<DecodeErrors::Replacement>(state, bytes, n, last, out);
}

EncoderState make_encoder_state(const Encoding& encoding) noexcept {
  EncoderState s{};
  s.encoding = stream_output(encoding.id);
  return s;
}

size_t encode_chunk_capacity(const EncoderState& state, size_t units, EncodeErrors errors) noexcept {
  // The held surrogate and its pair go through the encoder on their own, so
  // room for two more units, and for the few bytes some encoders store past
  // their last one.
  const Codec& codec = codec_of(state.encoding);
  return codec.max_encoded(units + 2, TextForm::Utf16, errors) + codec.encode_spare;
}

ChunkEncoded encode_chunk(EncoderState& state, TextView text, bool last, EncodeErrors errors, uint8_t* out) {
  if (text.form == TextForm::Latin1) {
    return errors == EncodeErrors::Fatal
               ? encode_chunk_with<EncodeErrors::Fatal>(state, text.latin1_data(), text.length, last, out)
               : encode_chunk_with<EncodeErrors::Html>(state, text.latin1_data(), text.length, last, out);
  }
  return errors == EncodeErrors::Fatal
             ? encode_chunk_with<EncodeErrors::Fatal>(state, text.utf16_data(), text.length, last, out)
             : encode_chunk_with<EncodeErrors::Html>(state, text.utf16_data(), text.length, last, out);
}

}  // namespace whatwg
