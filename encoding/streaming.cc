// Chunks of a stream through the converter's codecs. Every decoder but
// ISO-2022-JP holds nothing between characters, so a chunk is decoded up to
// the last sequence it ends inside, whose bytes wait in the state; the next
// chunk decodes them first, together with its own first few bytes, and
// then the rest of itself. ISO-2022-JP does the same and carries its
// state as well. Encoders hold a high surrogate at the end of a chunk.
#include "encoding/streaming.h"

#include <cstring>

#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/code_points.h"
#include "encoding/codecs/single_byte.h"
#include "encoding/codecs/unicode.h"

namespace whatwg {
namespace {

// How many of the next chunk's bytes go with the pending ones: enough for
// the decoder to finish the pending sequence and stop past it (no sequence
// is longer than four bytes, and at most three are left unread).
constexpr size_t kJoinedFromChunk = 8;

template <DecodeErrors E>
DecodeOut run_decoder(DecoderState& s, const uint8_t* in, size_t n, char16_t* out, bool last) {
  const EncodingId id = s.encoding;
  if (is_single_byte(id)) return decode_single_byte<E>(single_byte_index(id), in, n, out);
  switch (id) {
    case EncodingId::Utf8: return decode_utf8<E>(in, n, out, last);
    case EncodingId::Utf16Be: return decode_utf16<E, true>(in, n, out, last);
    case EncodingId::Utf16Le: return decode_utf16<E, false>(in, n, out, last);
    case EncodingId::XUserDefined: return decode_x_user_defined(in, n, out);
    case EncodingId::Gbk:
    case EncodingId::Gb18030: return decode_gb18030<E>(in, n, out, last);
    case EncodingId::Big5: return decode_big5<E>(in, n, out, last);
    case EncodingId::EucJp: return decode_euc_jp<E>(in, n, out, last);
    case EncodingId::ShiftJis: return decode_shift_jis<E>(in, n, out, last);
    case EncodingId::EucKr: return decode_euc_kr<E>(in, n, out, last);
    case EncodingId::Iso2022Jp: {
      Iso2022JpDecoderState carried{s.codec[0], s.codec[1], s.codec[2] != 0};
      DecodeOut r = decode_iso_2022_jp<E>(in, n, out, last, carried);
      s.codec[0] = carried.state;
      s.codec[1] = carried.output_state;
      s.codec[2] = carried.output ? 1 : 0;
      return r;
    }
    case EncodingId::Replacement: {
      // https://encoding.spec.whatwg.org/#replacement-decoder
      // One U+FFFD for the whole stream, at its first byte.
      DecodeOut r;
      r.read = n;
      if (n == 0 || s.codec[0] != 0) return r;
      s.codec[0] = 1;
      r.malformed = true;
      if constexpr (E == DecodeErrors::Fatal) r.read = 0;
      if constexpr (E == DecodeErrors::Replacement) out[r.written++] = static_cast<char16_t>(kReplacement);
      return r;
    }
    default: return {};
  }
}

template <DecodeErrors E>
ChunkDecoded decode_chunk_with(DecoderState& s, const uint8_t* in, size_t n, bool last, char16_t* out) {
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
    const DecodeOut r = run_decoder<E>(s, joined, p + taken, out, last && whole);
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
  const DecodeOut r = run_decoder<E>(s, in + from, n - from, out + d.written, last);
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

EncodingId stream_output(EncodingId id) noexcept {
  if (id == EncodingId::Utf16Be || id == EncodingId::Utf16Le) return id;
  return get_output_encoding(encoding_of(id)).id;
}

template <EncodeErrors E, class Unit>
EncodeOut run_encoder(EncoderState& s, const Unit* in, size_t n, uint8_t* out, bool last) {
  switch (s.encoding) {
    case EncodingId::Utf16Be: return encode_utf16<true>(in, n, out);
    case EncodingId::Utf16Le: return encode_utf16<false>(in, n, out);
    case EncodingId::Iso2022Jp: return encode_iso_2022_jp<E>(in, n, out, last, s.iso_2022_jp);
    default: return encode_units<E>(s.encoding, in, n, out);
  }
}

// Where the first unmappable code point of in[0, n) starts, given that
// encoding all of it from state `s` fails (Fatal). The encoders do not keep
// track (their loops are faster without), so this looks for the longest
// start that encodes: whether a start has an unmappable code point only
// grows with its length, as long as no cut falls inside a surrogate pair.
// Each try encodes into `scratch`, which has room for all n units. Only a
// failing stream, once, pays for the log n tries.
template <class Unit>
size_t first_unmappable(const EncoderState& s, const Unit* in, size_t n, uint8_t* scratch) {
  const auto fails = [&](size_t m) {
    EncoderState copy = s;
    return run_encoder<EncodeErrors::Fatal>(copy, in, m, scratch, false).unmappable;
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
bool take(ChunkEncoded& e, const EncodeOut& r, const EncoderState& before, const Unit* in, size_t n,
          uint8_t* out, uint64_t base) {
  e.written += r.written;
  if (!r.unmappable) return false;
  e.unmappable = true;
  if constexpr (E == EncodeErrors::Fatal) {
    const size_t at = first_unmappable(before, in, n, out);
    const Unit* p = in + at;
    e.code_point = next_code_point(p, in + n);
    e.error_index = base + at;
    return true;
  }
  return false;
}

template <EncodeErrors E, class Unit>
ChunkEncoded encode_chunk_with(EncoderState& s, const Unit* in, size_t n, bool last, uint8_t* out) {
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
      const EncodeOut r = run_encoder<E>(s, pair, units, out, last && from == n);
      if (take<E>(e, r, before, pair, units, out, s.offset)) return e;
      s.offset += units;
    }
    if (!last && n > from && is_lead_surrogate(in[n - 1])) {
      s.pending_high = in[n - 1];
      --n;
    }
  }
  const EncoderState before = s;
  const EncodeOut r = run_encoder<E>(s, in + from, n - from, out + e.written, last);
  if (take<E>(e, r, before, in + from, n - from, out, s.offset)) return e;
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
  const size_t bytes = n + state.pending_length;
  switch (state.encoding) {
    case EncodingId::Utf16Be:
    case EncodingId::Utf16Le: return bytes / 2 + 1;
    case EncodingId::Replacement: return 1;
    default: return bytes;
  }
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
  const size_t all = units + 2;
  switch (state.encoding) {
    case EncodingId::Utf16Be:
    case EncodingId::Utf16Le: return 2 * all;
    default: return max_encoded(state.encoding, TextView::utf16(nullptr, all), errors) + 16;
  }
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
