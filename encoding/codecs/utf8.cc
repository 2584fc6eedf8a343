// UTF-8.
#include <array>
#include <bit>
#include <cstring>

#include "encoding/codecs/code_points.h"
#include "encoding/codecs/unicode.h"
#include "encoding/converter.h"
#include "encoding/simd/ascii.h"
#include "encoding/simd/baseline.h"
#include "encoding/simd/utf8_vector.h"
#include "encoding/target.h"

namespace whatwg {
namespace {

// The bounds of the first continuation byte after a lead byte, and how many
// continuation bytes the lead needs; 0 needed for a byte that cannot lead.
struct Lead {
  uint8_t needed;
  uint8_t lower;
  uint8_t upper;
  uint8_t bits;
};

inline Lead lead_of(uint8_t b) noexcept {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, static_cast<uint8_t>(b & 0x1F)};
  if (b >= 0xE0 && b <= 0xEF) {
    return {2, static_cast<uint8_t>(b == 0xE0 ? 0xA0 : 0x80), static_cast<uint8_t>(b == 0xED ? 0x9F : 0xBF),
            static_cast<uint8_t>(b & 0x0F)};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {3, static_cast<uint8_t>(b == 0xF0 ? 0x90 : 0x80), static_cast<uint8_t>(b == 0xF4 ? 0x8F : 0xBF),
            static_cast<uint8_t>(b & 0x07)};
  }
  return {0, 0, 0, 0};
}

// How a lead byte shapes a well-formed sequence, for the branch-free path:
// the bits it contributes, the continuation-byte pattern of the following
// bytes (read as a little-endian word with the lead in the low byte), where
// the code point lands and its least value. A byte that cannot lead has a
// pattern no word matches.
struct Shape {
  uint8_t length;
  uint8_t lead_bits;
  uint8_t shift;
  uint32_t continuation_mask;
  uint32_t continuation_bits;
  uint32_t min;
};

constexpr Shape shape_of(int b) {
  if (b < 0x80) return {1, 0x7F, 18, 0, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x1F, 12, 0xC000, 0x8000, 0x80};
  if (b >= 0xE0 && b <= 0xEF) return {3, 0x0F, 6, 0xC0C000, 0x808000, 0x800};
  if (b >= 0xF0 && b <= 0xF4) return {4, 0x07, 0, 0xC0C0C000, 0x80808000, 0x10000};
  return {1, 0, 0, 0xFF, 0x100, 0};
}

constexpr auto kShapes = [] {
  std::array<Shape, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = shape_of(b);
  return t;
}();


// What a decoder run over a zero-padded copy of the m bytes at the end of the
// input gave: the units it wrote for those bytes are copied out, and the
// padding it went on into (a unit a byte) is dropped. Returns the input
// bytes taken.
inline size_t keep_unpadded(const char16_t* units, size_t taken, size_t written, size_t m, char16_t*& out) noexcept {
  if (taken > m) {
    written -= taken - m;
    taken = m;
  }
  std::memcpy(out, units, written * sizeof(char16_t));
  out += written;
  return taken;
}

// Below this many bytes a tail costs less a character at a time.
constexpr size_t kTailBlockMinBytes = 6;

// The block decoder over the last m (< 18) bytes of the input, which it
// cannot read in place: over a copy followed by zero bytes, into units of
// its own, so that it neither reads past the input nor stores past the room
// the caller has for m bytes. Zero bytes are ASCII, so a sequence the input
// ends inside stops the block before it just as the end would, and what the
// block takes past the m bytes is padding alone, a unit a byte, which is
// dropped. Returns the input bytes taken, as decode_utf8_block does.
inline size_t decode_utf8_tail_block(const uint8_t* p, size_t m, char16_t*& out) noexcept {
  uint8_t padded[32] = {};
  std::memcpy(padded, p, m);
  char16_t units[16];
  char16_t* u = units;
  const size_t taken = baseline::decode_utf8_block(padded, u);
  return keep_unpadded(units, taken, static_cast<size_t>(u - units), m, out);
}

// From this many bytes left on, the vector kernel reads the input in place;
// below it, down to kPaddedKernelMinBytes, it reads a copy padded to whole
// blocks of the widest kernel (sixty-four bytes, and two read past them).
constexpr size_t kPaddedKernelMaxBytes = 128;
// Short input reaches the kernel only through a padded copy: a decode of up
// to kReadOnceMaxLength bytes reads each of them once.
static_assert(kReadOnceMaxLength < kPaddedKernelMaxBytes);
constexpr size_t kPaddedKernelMinBytes = 16;
constexpr size_t kKernelBlockBytes = 64;
constexpr size_t kKernelPadding = kKernelBlockBytes + 2;

// The kernel over the m (< kPaddedKernelMaxBytes) bytes at p, as if they
// were followed by zero bytes, into units of its own that are then copied
// out: so it neither reads past the input nor writes past the caller's room
// (a unit a byte). Zero bytes are ASCII, a sequence of their own each: a
// sequence the input ends inside is malformed there, and the kernel stops
// before it just as at the end of the input; anything it takes past the m
// bytes is padding, a unit a byte, and is dropped. Returns the bytes taken.
size_t decode_utf8_padded(DecodeUtf8Kernel kernel, const uint8_t* p, size_t m, char16_t*& out) noexcept {
  alignas(64) uint8_t padded[kPaddedKernelMaxBytes + kKernelPadding];
  alignas(64) char16_t units[kPaddedKernelMaxBytes + kKernelPadding];
  // Whole blocks and the two bytes past them: a block of padding alone
  // would be decoded only to be dropped.
  const size_t length = (m + kKernelBlockBytes - 1) / kKernelBlockBytes * kKernelBlockBytes + 2;
  std::memcpy(padded, p, m);
  std::memset(padded + m, 0, length - m);
  const VectorRun run = kernel(padded, length, units);
  return keep_unpadded(units, run.read, run.written, m, out);
}

// How many bytes at the end of in[0, n) are a sequence cut short: a leading
// byte and the continuation bytes after it, each in its bounds, fewer than
// it needs.
size_t incomplete_end(const uint8_t* in, size_t n) noexcept {
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    const uint8_t b = in[n - k];
    if ((b & 0xC0) == 0x80) continue;
    const Lead lead = lead_of(b);
    if (lead.needed < k) return 0;  // ASCII, no leading byte, or complete
    for (size_t j = n - k + 1; j < n; ++j) {
      const uint8_t c = in[j];
      if (c < (j == n - k + 1 ? lead.lower : 0x80) || c > (j == n - k + 1 ? lead.upper : 0xBF)) return 0;
    }
    return k;
  }
  return 0;
}

}  // namespace

// https://encoding.spec.whatwg.org/#utf-8-decoder
// A malformed sequence is its maximal subpart: the lead and the continuation
// bytes that were in bounds. The byte that broke the sequence is decoded
// again as the start of the next one. A sequence the chunk ends inside,
// in bounds so far, is left unread when more input may come: it is found
// before the loop, which then decodes the rest as a whole stream (what comes
// before such a sequence decodes the same without it, since a leading byte
// never continues an earlier sequence), and so the loop carries no flag.
template <DecodeErrors E>
DecodeOut decode_utf8(const uint8_t* in, size_t n, char16_t* out, bool last) {
  if (!last) n -= incomplete_end(in, n);
  DecodeOut r;
  size_t i = 0;
  char16_t* o = out;
  // The baseline level's blocks, where it has them and they are not held
  // off (the portable level asked for at run time).
  constexpr bool kBlocks = baseline::kUtf8Blocks;
  // After a block that did not fit, the next bytes of its length go the
  // other way.
  size_t next_block = kBlocks && utf8_kernels().blocks ? 0 : n;
  size_t next_run = 0;
  const DecodeUtf8Kernel kernel = utf8_kernels().decode;
  while (i < n) {
    if (kernel != nullptr && i >= next_run && n - i < kPaddedKernelMaxBytes && n - i >= kPaddedKernelMinBytes &&
        (in[i] & 0xC0) != 0x80) {
      // What is left (all of a short input) is too short for the kernel's
      // blocks: it runs once over a padded copy.
      i += decode_utf8_padded(kernel, in + i, n - i, o);
      next_run = n;
      if (i == n) break;
    }
    if (kernel != nullptr && i >= next_run && n - i >= kDecodeKernelMinBytes && (in[i] & 0xC0) != 0x80) {
      // The widest level takes what it can in blocks of its own. It stops
      // at a block that holds a malformed sequence, or near the end: the
      // paths below take the next thirty-two bytes at least.
      const VectorRun run = kernel(in + i, n - i, o);
      i += run.read;
      o += run.written;
      if (i == n) break;
      // Stopped near the end, not at a malformed block: the rest takes one
      // more run over a padded copy, which costs less than the loops below
      // (about a third of a 256-byte input).
      if (run.read != 0 && n - i < kPaddedKernelMaxBytes && n - i >= kPaddedKernelMinBytes &&
          (in[i] & 0xC0) != 0x80) {
        continue;
      }
      next_run = i + 32;
    }
    // Eight ASCII bytes and what follows them go a word at a time.
    if (size_t k = ascii::widen_long_run(in + i, n - i, o)) {
      i += k;
      o += k;
      continue;
    }
    if (kBlocks && i >= next_block && (in[i] & 0xC0) != 0x80) {
      if (i + 18 > n) {
        // The last bytes: a short input's tail, or all of a short input,
        // is one more block rather than a loop a character at a time.
        const size_t k = n - i >= kTailBlockMinBytes ? decode_utf8_tail_block(in + i, n - i, o) : 0;
        i += k;
        if (i == n) break;
        next_block = n;
        continue;
      }
      const size_t k = baseline::decode_utf8_block(in + i, o);
      i += k;
      if (k >= 16) continue;
      // The sequence at i broke the block: it goes the other way, and when it
      // was the first, so do the next sixteen bytes (a run of characters
      // above the BMP, say).
      if (k == 0) next_block = i + 16;
    }
    uint8_t b = in[i];
    // A well-formed sequence of up to four bytes, decoded and checked
    // without branching on its length.
    if (i + 4 <= n) {
      uint32_t w;
      std::memcpy(&w, in + i, 4);
      if constexpr (target::kBigEndian) w = target::byteswap32(w);
      const Shape& s = kShapes[b];
      uint32_t cp = ((static_cast<uint32_t>(b & s.lead_bits) << 18) | ((w & 0x3F00) << 4) |
                     ((w >> 10) & 0xFC0) | ((w >> 24) & 0x3F)) >> s.shift;
      if ((w & s.continuation_mask) == s.continuation_bits && cp >= s.min && cp <= 0x10FFFF &&
          !is_surrogate(cp)) {
        if (cp < 0x10000) {
          *o++ = static_cast<char16_t>(cp);
        } else {
          o += put_utf16(o, cp);
        }
        i += s.length;
        continue;
      }
    }
    if (b < 0x80) {
      *o++ = b;
      ++i;
      continue;
    }
    // Anything else goes through the byte-by-byte algorithm, which finds the
    // maximal subpart of a malformed sequence.
    Lead lead = lead_of(b);
    size_t j = i + 1;
    char32_t cp = lead.bits;
    uint8_t lower = lead.lower, upper = lead.upper;
    size_t seen = 0;
    for (; seen < lead.needed && j < n; ++seen, ++j) {
      uint8_t c = in[j];
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    const size_t start = i;
    i = lead.needed == 0 ? i + 1 : j;
    if (lead.needed == 0 || seen < lead.needed) {
      r.malformed = true;
      if constexpr (E == DecodeErrors::Fatal) {
        r.written = static_cast<size_t>(o - out);
        r.read = start;
        return r;
      }
      *o++ = static_cast<char16_t>(kReplacement);
      continue;
    }
    o += put_utf16(o, cp);
  }
  r.written = static_cast<size_t>(o - out);
  r.read = i;
  return r;
}

NarrowOut decode_utf8_latin1(const uint8_t* in, size_t n, uint8_t* out) noexcept {
  NarrowOut r;
  while (r.read < n) {
    uint8_t b = in[r.read];
    if (b < 0x80) {
      size_t k = ascii::narrow(in + r.read, n - r.read, out + r.written);
      r.read += k;
      r.written += k;
      continue;
    }
    // Only C2 xx and C3 xx decode below U+0100.
    if ((b != 0xC2 && b != 0xC3) || r.read + 1 >= n) break;
    uint8_t c = in[r.read + 1];
    if (c < 0x80 || c > 0xBF) break;
    out[r.written++] = static_cast<uint8_t>(((b & 0x1F) << 6) | (c & 0x3F));
    r.read += 2;
  }
  return r;
}

size_t max_encoded_utf8(size_t units, TextForm form) noexcept {
  // Latin-1: at most two bytes a character. UTF-16: at most three bytes a
  // unit (a surrogate pair is four bytes for two units). The encoder writes
  // four bytes at a time, so it needs room for one more.
  return units * (form == TextForm::Latin1 ? 2 : 3) + 4;
}

namespace {
inline bool is_high_surrogate(char16_t u) noexcept { return (u & 0xFC00) == 0xD800; }
}  // namespace

size_t utf8_length(const char16_t* in, size_t n) noexcept {
  // One byte a unit, one more for each unit at or above U+0080 and another
  // for each at or above U+0800; a pair (a low surrogate right after a high
  // one) is four bytes for its two units, two less than that. A lone
  // surrogate counts as three, the length of U+FFFD.
  size_t bytes = n;
  size_t i = 0;
  if (const CountUtf8Kernel kernel = utf8_kernels().count; kernel != nullptr) {
    const VectorRun run = kernel(in, n);
    i = run.read;
    bytes += run.written;
  }
  // The baseline level's steps, unless the portable level is asked for;
  // the portable steps count the rest.
  if (baseline::kUtf8Blocks && utf8_kernels().blocks) {
    const VectorRun run = baseline::count_utf8(in + i, n - i, i > 0 && is_high_surrogate(in[i - 1]));
    i += run.read;
    bytes += run.written;
  }
  bytes += portable::count_utf8(in + i, n - i, i > 0 && is_high_surrogate(in[i - 1])).written;
  return bytes;
}

size_t utf8_capacity(const char16_t* in, size_t n) noexcept { return utf8_length(in, n) + 4; }

// https://encoding.spec.whatwg.org/#utf-8-encoder
// Units below U+D800 or above U+DFFF are written as one to three bytes
// chosen without branching, four bytes at a time (the buffer has room for
// the overshoot); surrogates take the careful path.
template <class Unit>
EncodeOut encode_utf8(const Unit* in, size_t n, uint8_t* out) noexcept {
  const Unit* p = in;
  const Unit* end = in + n;
  uint8_t* o = out;
  EncodeUtf8Kernel kernel = nullptr;
  if constexpr (sizeof(Unit) == 2) kernel = utf8_kernels().encode;
  const bool blocks = baseline::kUtf8Blocks && utf8_kernels().blocks;
  while (p < end) {
    if constexpr (sizeof(Unit) == 2) {
      // The widest level takes what it can in steps of its own; it stops at
      // a step that holds a lone surrogate (or near the end), which the
      // loop below takes eight units at a time.
      if (kernel != nullptr && static_cast<size_t>(end - p) >= kEncodeKernelMinUnits) {
        const VectorRun run = kernel(p, static_cast<size_t>(end - p), o);
        p += run.read;
        o += run.written;
      }
    }
    if (size_t k = ascii::narrow_long_run(p, static_cast<size_t>(end - p), o)) {
      p += k;
      o += k;
      continue;
    }
    if constexpr (sizeof(Unit) == 2) {
      // Blocks of eight units side by side, as long as no surrogate comes.
      bool surrogate = false;
      while (blocks && end - p >= 8) {
        const size_t written = baseline::encode_utf8_eight(p, o);
        if (written == 0) {
          surrogate = true;
          break;
        }
        p += 8;
        o += written;
        if (written == 8) break;  // ASCII: the fast copy may take a run
      }
      if (blocks && !surrogate && end - p >= 8) continue;
    }
    const Unit* stop = end - p > 8 ? p + 8 : end;
    while (p < stop) {
      uint32_t u = *p;
      if (is_surrogate(u)) break;
      ++p;
      uint32_t one = u;
      uint32_t two = (0xC0 | (u >> 6)) | ((0x80 | (u & 0x3F)) << 8);
      uint32_t three = (0xE0 | (u >> 12)) | ((0x80 | ((u >> 6) & 0x3F)) << 8) | ((0x80 | (u & 0x3F)) << 16);
      uint32_t ge80 = 0u - static_cast<uint32_t>(u >= 0x80);
      uint32_t ge800 = 0u - static_cast<uint32_t>(u >= 0x800);
      uint32_t bytes = (one & ~ge80) | (two & ge80 & ~ge800) | (three & ge800);
      size_t length = 1 + (ge80 & 1) + (ge800 & 1);
      if constexpr (target::kBigEndian) bytes = target::byteswap32(bytes);
      std::memcpy(o, &bytes, 4);
      o += length;
    }
    if (p < stop) {
      // A surrogate: a pair is one four-byte sequence, a lone one U+FFFD.
      char32_t cp = next_code_point(p, end);
      if (cp >= 0x10000) {
        *o++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      } else {
        *o++ = 0xEF;
        *o++ = 0xBF;
        *o++ = 0xBD;
      }
    }
  }
  return {static_cast<size_t>(o - out), false};
}

size_t encode_utf8_exact(const char16_t* in, size_t n, uint8_t* out) noexcept {
  // encode_utf8 writes no further than three bytes past the UTF-8 of the
  // units it is given (every store beyond what it keeps is covered by the
  // bytes of the units still to come, at least one a unit, or overshoots
  // by at most three). So all but the last eight units go straight into
  // `out`, whose last bytes they may scribble on, and the last eight (nine
  // where a pair would be split) through a block of their own, copied over
  // that. Short text goes through that block whole, in one call.
  constexpr size_t kTail = 8;
  constexpr size_t kShort = 64;
  size_t head = n > kShort ? n - kTail : 0;
  if (head > 0 && is_high_surrogate(in[head - 1])) --head;
  const size_t written = head > 0 ? encode_utf8(in, head, out).written : 0;
  uint8_t tail[kShort * 3 + 4];
  const size_t rest = encode_utf8(in + head, n - head, tail).written;
  std::memcpy(out + written, tail, rest);
  return written + rest;
}

template DecodeOut decode_utf8<DecodeErrors::Fatal>(const uint8_t*, size_t, char16_t*, bool);
template DecodeOut decode_utf8<DecodeErrors::Replacement>(const uint8_t*, size_t, char16_t*, bool);
template EncodeOut encode_utf8<uint8_t>(const uint8_t*, size_t, uint8_t*) noexcept;
template EncodeOut encode_utf8<char16_t>(const char16_t*, size_t, uint8_t*) noexcept;

}  // namespace whatwg
