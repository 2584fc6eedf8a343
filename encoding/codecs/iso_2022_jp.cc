// ISO-2022-JP: https://encoding.spec.whatwg.org/#iso-2022-jp
#include <cstring>

#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/east_asian_common.h"
#include "encoding/cjk_tables.h"
#include "encoding/target.h"

namespace whatwg {

namespace {

enum class DecoderState : uint8_t { Ascii, Roman, Katakana, LeadingByte, TrailingByte, EscapeStart, Escape };

// Whether any byte of the word is `b` (exact: a borrow can only flag bytes
// above a byte that really matches).
inline bool has_byte(uint64_t w, uint8_t b) noexcept {
  const uint64_t v = w ^ (0x0101010101010101ull * b);
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Copies the leading bytes that the ASCII state passes through unchanged
// (below 0x80, other than SO, SI and ESC) into UTF-16 units; returns how many.
// Eight bytes are loaded once into a local block, tested there and copied
// from there: read again from the input, they could be other bytes than
// those tested, if another thread writes the input meanwhile.
size_t copy_ascii_state_run(const uint8_t* in, size_t n, char16_t* out) noexcept {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint8_t block[8];
    target::copy_once(block, in + i);
    uint64_t w;
    std::memcpy(&w, block, 8);
    if ((w & 0x8080808080808080ull) != 0 || has_byte(w, 0x0E) || has_byte(w, 0x0F) ||
        has_byte(w, 0x1B)) {
      break;
    }
    for (size_t k = 0; k < 8; ++k) out[i + k] = block[k];
  }
  for (; i < n; ++i) {
    const uint8_t b = in[i];
    if (b >= 0x80 || b == 0x0E || b == 0x0F || b == 0x1B) break;
    out[i] = b;
  }
  return i;
}

}  // namespace

namespace {

// https://encoding.spec.whatwg.org/#iso-2022-jp-decoder
// The handler, byte by byte, with end of input as one more step. Restoring
// bytes moves the read position back: the bytes restored are always the
// ones just read. Between characters the decoder is in the state an escape
// sequence last chose (its output state, one of the four that decode
// characters). Where a chunk ends in the middle of an escape sequence or a
// pair and more input may come, it leaves those one or two bytes unread and
// goes back to that state: the bytes of the sequence have written nothing
// and, read again, leave the output flag as they would have.
// kFresh starts from the initial state rather than from `carried`: for the
// whole-input call, whose loop the compiler lays out better when it knows
// where the decoder starts.
template <DecodeErrors E, bool kFresh>
DecodeOut decode_iso_2022_jp_from(const uint8_t* in, size_t n, char16_t* out, bool last,
                                  Iso2022JpDecoderState& carried) {
  DecodeOut r;
  DecoderState state = kFresh ? DecoderState::Ascii : static_cast<DecoderState>(carried.state);
  DecoderState output_state = kFresh ? DecoderState::Ascii : static_cast<DecoderState>(carried.output_state);
  unsigned leading = 0;
  bool output = kFresh ? false : carried.output;
  size_t i = 0;
  for (;;) {
    const bool end = i == n;
    // The end of the chunk between characters, or inside a sequence when
    // more input may come; only the end of the stream inside a sequence
    // takes the steps below.
    if (end && (state < DecoderState::TrailingByte || !last)) break;
    const unsigned byte = end ? 0 : in[i++];
    switch (state) {
      case DecoderState::Ascii:
        if (byte == 0x1B) {
          state = DecoderState::EscapeStart;
          continue;
        }
        output = false;
        if (byte < 0x80 && byte != 0x0E && byte != 0x0F) {
          out[r.written++] = static_cast<char16_t>(byte);
          size_t k = copy_ascii_state_run(in + i, n - i, out + r.written);
          i += k;
          r.written += k;
          continue;
        }
        if (cjk::malformed<E>(r, out, i - 1)) return r;
        continue;

      case DecoderState::Roman:
        if (byte == 0x1B) {
          state = DecoderState::EscapeStart;
          continue;
        }
        output = false;
        if (byte == 0x5C) {
          out[r.written++] = 0x00A5;
        } else if (byte == 0x7E) {
          out[r.written++] = 0x203E;
        } else if (byte < 0x80 && byte != 0x0E && byte != 0x0F) {
          out[r.written++] = static_cast<char16_t>(byte);
        } else if (cjk::malformed<E>(r, out, i - 1)) {
          return r;
        }
        continue;

      case DecoderState::Katakana:
        if (byte == 0x1B) {
          state = DecoderState::EscapeStart;
          continue;
        }
        output = false;
        if (byte >= 0x21 && byte <= 0x5F) {
          out[r.written++] = static_cast<char16_t>(0xFF61 - 0x21 + byte);
        } else if (cjk::malformed<E>(r, out, i - 1)) {
          return r;
        }
        continue;

      case DecoderState::LeadingByte:
        if (byte == 0x1B) {
          state = DecoderState::EscapeStart;
          continue;
        }
        output = false;
        if (byte >= 0x21 && byte <= 0x7E) {
          // A whole pair with a code point goes straight through, and so do
          // the pairs after it; anything else takes the trailing-byte state.
          // Each byte is loaded once: checked and used from the same load,
          // even where another thread writes the input meanwhile.
          const unsigned trail = i < n ? in[i] : 0;
          if (trail >= 0x21 && trail <= 0x7E) {
            const char16_t code_point = tables::jis0208[(byte - 0x21) * 94 + trail - 0x21];
            if (code_point != 0) {
              out[r.written++] = code_point;
              ++i;
              while (i + 1 < n) {
                const unsigned row = in[i] - 0x21u;
                const unsigned cell = in[i + 1] - 0x21u;
                if (row >= 94 || cell >= 94) break;
                const char16_t next = tables::jis0208[row * 94 + cell];
                if (next == 0) break;
                out[r.written++] = next;
                i += 2;
              }
              continue;
            }
          }
          leading = byte;
          state = DecoderState::TrailingByte;
          continue;
        }
        if (cjk::malformed<E>(r, out, i - 1)) return r;
        continue;

      case DecoderState::TrailingByte:
        if (!end && byte == 0x1B) {
          state = DecoderState::EscapeStart;
          if (cjk::malformed<E>(r, out, i - 2)) return r;
          continue;
        }
        state = DecoderState::LeadingByte;
        if (!end && byte >= 0x21 && byte <= 0x7E) {
          const char16_t code_point = tables::jis0208[(leading - 0x21) * 94 + byte - 0x21];
          if (code_point != 0) {
            out[r.written++] = code_point;
            continue;
          }
        }
        // End of input, an unmapped pair, or any other byte (consumed).
        if (cjk::malformed<E>(r, out, end ? i - 1 : i - 2)) return r;
        continue;

      case DecoderState::EscapeStart:
        if (!end && (byte == 0x24 || byte == 0x28)) {
          leading = byte;
          state = DecoderState::Escape;
          continue;
        }
        if (!end) --i;  // restore byte
        output = false;
        state = output_state;
        if (cjk::malformed<E>(r, out, i - 1)) return r;
        continue;

      case DecoderState::Escape: {
        const unsigned lead = leading;
        leading = 0;
        bool found = true;
        DecoderState next = DecoderState::Ascii;
        if (lead == 0x28 && byte == 0x42 && !end) {
          next = DecoderState::Ascii;
        } else if (lead == 0x28 && byte == 0x4A && !end) {
          next = DecoderState::Roman;
        } else if (lead == 0x28 && byte == 0x49 && !end) {
          next = DecoderState::Katakana;
        } else if (lead == 0x24 && (byte == 0x40 || byte == 0x42) && !end) {
          next = DecoderState::LeadingByte;
        } else {
          found = false;
        }
        if (found) {
          state = output_state = next;
          const bool previous = output;
          output = true;
          // Two escape sequences in a row are an error.
          if (previous && cjk::malformed<E>(r, out, i - 3)) return r;
          continue;
        }
        // Restore leading, and the byte unless the input ended.
        i -= end ? 1 : 2;
        output = false;
        state = output_state;
        if (cjk::malformed<E>(r, out, i - 1)) return r;
        continue;
      }
    }
  }
  // The escape sequence or pair the chunk ends inside: ESC, ESC and its
  // second byte, or a leading byte.
  r.read = n - (state == DecoderState::Escape ? 2 : state >= DecoderState::TrailingByte ? 1 : 0);
  if (state >= DecoderState::TrailingByte) state = output_state;
  carried.state = static_cast<uint8_t>(state);
  carried.output_state = static_cast<uint8_t>(output_state);
  carried.output = output;
  return r;
}

}  // namespace

template <DecodeErrors E>
DecodeOut decode_iso_2022_jp(const uint8_t* in, size_t n, char16_t* out, bool last,
                             Iso2022JpDecoderState& carried) {
  return decode_iso_2022_jp_from<E, false>(in, n, out, last, carried);
}

template <DecodeErrors E>
DecodeOut decode_iso_2022_jp(const uint8_t* in, size_t n, char16_t* out) {
  Iso2022JpDecoderState state;
  return decode_iso_2022_jp_from<E, true>(in, n, out, true, state);
}

size_t max_encoded_iso_2022_jp(size_t units, EncodeErrors errors) {
  // Worst per unit: an escape sequence (3 bytes) and then either a JIS X 0208
  // character (2 bytes) or, under Html, a reference. Plus the final ESC ( B.
  return units * (3 + (errors == EncodeErrors::Html ? cjk::kMaxNcrPerUnit : 2)) + 3;
}

// https://encoding.spec.whatwg.org/#iso-2022-jp-encoder
// Each code point goes through the handler until it yields bytes or an
// error; "restore code point" is another turn of that loop after writing
// an escape sequence. The state goes from chunk to chunk; only the end of
// the stream returns to ASCII.
// kFresh starts in ASCII rather than in `carried`, as the decoder's does.
namespace {
template <EncodeErrors E, bool kFresh, class Unit>
EncodeOut encode_iso_2022_jp_from(const Unit* in, size_t n, uint8_t* out, bool last, uint8_t& carried) {
  enum class State : uint8_t { Ascii, Roman, Jis0208 };
  EncodeOut r;
  State state = kFresh ? State::Ascii : static_cast<State>(carried);
  const Unit* p = in;
  const Unit* const end = in + n;
  auto escape = [&](unsigned b2, unsigned b3) {
    out[r.written] = 0x1B;
    out[r.written + 1] = static_cast<uint8_t>(b2);
    out[r.written + 2] = static_cast<uint8_t>(b3);
    r.written += 3;
  };
  while (p < end) {
    // Step 4 for a run of ASCII, or steps 10 to 15 for a run of JIS X 0208.
    if (state == State::Ascii) {
      while (p < end && *p < 0x80 && *p != 0x1B && (*p | 1) != 0x0F) {
        out[r.written++] = static_cast<uint8_t>(*p++);
      }
    } else if (state == State::Jis0208) {
      p = cjk::put_pairs(p, end, out, r, [](char32_t u) -> unsigned {
        // EUC-JP's pairs less 0x8080; not its single bytes or katakana.
        const unsigned bytes = tables::euc_jp_encode(u);
        return bytes >= 0xA100 ? bytes - 0x8080 : 0;
      });
    }
    if (p == end) break;
    const char32_t code_point = next_code_point(p, end);
    for (;;) {
      // Step 3: ESC, SO and SI never pass through.
      if (state != State::Jis0208 &&
          (code_point == 0x0E || code_point == 0x0F || code_point == 0x1B)) {
        if (cjk::unmappable<E>(r, out, kReplacement)) return r;
        break;
      }
      // Step 4.
      if (state == State::Ascii && code_point < 0x80) {
        cjk::put_byte(r, out, code_point);
        break;
      }
      // Step 5.
      if (state == State::Roman &&
          ((code_point < 0x80 && code_point != 0x5C && code_point != 0x7E) ||
           code_point == 0xA5 || code_point == 0x203E)) {
        cjk::put_byte(r, out, code_point == 0xA5 ? 0x5C : code_point == 0x203E ? 0x7E : code_point);
        break;
      }
      // Step 6.
      if (code_point < 0x80) {
        escape(0x28, 0x42);
        state = State::Ascii;
        continue;
      }
      // Step 7.
      if ((code_point == 0xA5 || code_point == 0x203E) && state != State::Roman) {
        escape(0x28, 0x4A);
        state = State::Roman;
        continue;
      }
      // Step 9 (for step 8, the map holds U+2212 as U+FF0D).
      char32_t c = code_point;
      if (c >= 0xFF61 && c <= 0xFF9F) c = tables::iso_2022_jp_katakana[c - 0xFF61];
      // Steps 10 and 11: EUC-JP's map has the index pointer in jis0208 as
      // two bytes 0xA1-0xFE (its other entries are for code points that
      // steps 5, 7 and 9 have dealt with).
      const unsigned bytes = tables::euc_jp_encode(c);
      if (bytes < 0xA100) {
        if (state == State::Jis0208) {
          escape(0x28, 0x42);
          state = State::Ascii;
          continue;
        }
        if (cjk::unmappable<E>(r, out, code_point)) return r;
        break;
      }
      // Step 12.
      if (state != State::Jis0208) {
        escape(0x24, 0x42);
        state = State::Jis0208;
        continue;
      }
      // Steps 13 to 15.
      cjk::put_bytes(r, out, (bytes >> 8) - 0x80, (bytes & 0xFF) - 0x80);
      break;
    }
  }
  // Step 1: end of input outside ASCII.
  if (last && state != State::Ascii) {
    escape(0x28, 0x42);
    state = State::Ascii;
  }
  carried = static_cast<uint8_t>(state);
  return r;
}
}  // namespace

template <EncodeErrors E, class Unit>
EncodeOut encode_iso_2022_jp(const Unit* in, size_t n, uint8_t* out, bool last, uint8_t& carried) {
  return encode_iso_2022_jp_from<E, false>(in, n, out, last, carried);
}

template <EncodeErrors E, class Unit>
EncodeOut encode_iso_2022_jp(const Unit* in, size_t n, uint8_t* out) {
  uint8_t state = 0;
  return encode_iso_2022_jp_from<E, true>(in, n, out, true, state);
}

template DecodeOut decode_iso_2022_jp<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_iso_2022_jp<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*);
template DecodeOut decode_iso_2022_jp<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool,
                                                          Iso2022JpDecoderState&);
template DecodeOut decode_iso_2022_jp<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool,
                                                                Iso2022JpDecoderState&);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*, bool, uint8_t&);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Fatal, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*, bool, uint8_t&);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Html, uint8_t>(const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*, bool, uint8_t&);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Fatal, char16_t>(const char16_t*, size_t, uint8_t*);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*, bool, uint8_t&);
template EncodeOut encode_iso_2022_jp<EncodeErrors::Html, char16_t>(const char16_t*, size_t, uint8_t*);

}  // namespace whatwg
