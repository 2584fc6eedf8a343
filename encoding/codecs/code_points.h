// Reading code points out of converter text, and writing the pieces every
// encoder shares (numeric character references).
#pragma once

#include <cstddef>
#include <cstdint>

namespace whatwg {

inline constexpr char32_t kReplacement = 0xFFFD;

inline bool is_lead_surrogate(char32_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_trail_surrogate(char32_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool is_surrogate(char32_t u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }

// Reads one code point from Latin-1 text at p (p < end) and advances p.
inline char32_t next_code_point(const uint8_t*& p, const uint8_t* /*end*/) noexcept { return *p++; }

// Reads one code point from UTF-16 text at p (p < end) and advances p. A lone
// surrogate reads as U+FFFD, as the runtime's own UTF-8 conversion makes it.
inline char32_t next_code_point(const char16_t*& p, const char16_t* end) noexcept {
  char32_t u = *p++;
  if (!is_surrogate(u)) return u;
  if (is_lead_surrogate(u) && p < end && is_trail_surrogate(*p)) {
    char32_t t = *p++;
    return 0x10000 + ((u - 0xD800) << 10) + (t - 0xDC00);
  }
  return kReplacement;
}

// Writes a code point as UTF-16 at out; returns the units written (1 or 2).
inline size_t put_utf16(char16_t* out, char32_t cp) noexcept {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// The longest numeric character reference: "&#1114111;".
inline constexpr size_t kMaxNcrLength = 10;

// Writes "&#<decimal>;" for cp at out; returns the bytes written.
inline size_t put_ncr(uint8_t* out, char32_t cp) noexcept {
  char digits[8];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + cp % 10);
    cp /= 10;
  } while (cp != 0);
  size_t k = 0;
  out[k++] = '&';
  out[k++] = '#';
  while (n > 0) out[k++] = static_cast<uint8_t>(digits[--n]);
  out[k++] = ';';
  return k;
}

}  // namespace whatwg
