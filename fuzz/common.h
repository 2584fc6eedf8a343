// Shared by the fuzz targets: picking encodings from fuzz input, looking at
// converter text, and failing with a readable report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/converter.h"

namespace fuzz {

using whatwg::EncodingId;

// Reads the fuzz input from the front, giving zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() {
    uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  uint32_t u24() {
    uint32_t low = u16();
    return low | (static_cast<uint32_t>(byte()) << 16);
  }
  const uint8_t* rest() const { return data_ + pos_; }
  size_t rest_size() const { return size_ - pos_; }
  // The next `n` bytes (fewer at the end of the input).
  std::string_view take(size_t n) {
    n = n < size_ - pos_ ? n : size_ - pos_;
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The encodings a byte of fuzz input chooses among: all 40, or those named
// (by label, comma-separated) in WHATWG_FUZZ_ENCODINGS, so that a campaign
// can spend its time on one codec family.
inline const std::vector<EncodingId>& restricted_encodings() {
  static const std::vector<EncodingId> ids = [] {
    std::vector<EncodingId> out;
    const char* env = std::getenv("WHATWG_FUZZ_ENCODINGS");
    if (env == nullptr) return out;
    std::string_view list(env);
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view label = list.substr(0, comma);
      const whatwg::Encoding* e = whatwg::get_encoding(label);
      if (e == nullptr) {
        std::fprintf(stderr, "WHATWG_FUZZ_ENCODINGS: no encoding has the label '%.*s'\n",
                     static_cast<int>(label.size()), label.data());
        std::exit(2);
      }
      out.push_back(e->id);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return out;
  }();
  return ids;
}

// Bytes 0x00-0xDF pick among the encodings with codecs of their own, the
// ones with the most states twice; 0xE0-0xFF pick a single-byte encoding,
// which all share one codec. (fuzz/make-corpus.mjs writes the same mapping.)
inline constexpr EncodingId kWeighted[14] = {
    EncodingId::Utf8,    EncodingId::Utf8,      EncodingId::Gbk,       EncodingId::Gb18030,
    EncodingId::Big5,    EncodingId::EucJp,     EncodingId::Iso2022Jp, EncodingId::Iso2022Jp,
    EncodingId::ShiftJis, EncodingId::EucKr,    EncodingId::Utf16Be,   EncodingId::Utf16Le,
    EncodingId::XUserDefined, EncodingId::Replacement,
};

inline EncodingId pick_encoding(uint8_t b) {
  const auto& restricted = restricted_encodings();
  if (!restricted.empty()) return restricted[b % restricted.size()];
  if (b < 0xE0) return kWeighted[b % 14];
  return static_cast<EncodingId>(static_cast<int>(EncodingId::Ibm866) + (b - 0xE0) % 28);
}

inline std::string_view name_of(EncodingId id) { return whatwg::encoding_of(id).name; }

inline bool is_single_byte(EncodingId id) { return id >= EncodingId::Ibm866 && id <= EncodingId::XMacCyrillic; }

// Decoders that map each ASCII byte to itself whatever came before it and
// leave no state behind it, and encoders that write ASCII as itself.
inline bool is_ascii_compatible(EncodingId id) {
  return id != EncodingId::Iso2022Jp && id != EncodingId::Utf16Be && id != EncodingId::Utf16Le &&
         id != EncodingId::Replacement;
}

// The code points of converter text; a surrogate pair is joined, a lone
// surrogate stays as it is.
inline std::u32string code_points(const whatwg::TextView& t) {
  std::u32string out;
  out.reserve(t.length);
  if (t.form == whatwg::TextForm::Latin1) {
    for (size_t i = 0; i < t.length; ++i) out += static_cast<char32_t>(t.latin1_data()[i]);
    return out;
  }
  const char16_t* p = t.utf16_data();
  for (size_t i = 0; i < t.length; ++i) {
    char32_t u = p[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < t.length && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    }
    out += u;
  }
  return out;
}

inline bool has_lone_surrogate(const std::u32string& cps) {
  for (char32_t c : cps) {
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  return false;
}

inline std::u16string to_utf16(const std::u32string& cps) {
  std::u16string out;
  out.reserve(cps.size());
  for (char32_t c : cps) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

inline std::u16string units_of(const whatwg::TextView& t) {
  if (t.form == whatwg::TextForm::Utf16) return std::u16string(t.utf16_data(), t.length);
  std::u16string out(t.length, u'\0');
  for (size_t i = 0; i < t.length; ++i) out[i] = t.latin1_data()[i];
  return out;
}

inline std::string hex(const uint8_t* p, size_t n, size_t limit = 256) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n && i < limit; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  if (n > limit) s += " ...";
  return s;
}
inline std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }
inline std::string hex(std::string_view s) { return hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

inline std::string show(const std::u32string& s, size_t limit = 128) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < s.size() && i < limit; ++i) {
    std::snprintf(buf, sizeof buf, "%sU+%04X", i ? " " : "", static_cast<unsigned>(s[i]));
    out += buf;
  }
  if (s.size() > limit) out += " ...";
  return out;
}
inline std::string show(const std::u16string& s) {
  std::u32string cps(s.begin(), s.end());
  return show(cps);
}

inline std::vector<uint8_t> bytes_of(const whatwg::Bytes& b) {
  return std::vector<uint8_t>(b.data(), b.data() + b.size());
}

// Reports a broken property and aborts, which libFuzzer records as a crash
// with the input that caused it.
[[noreturn]] inline void fail(const char* file, int line, const char* property, const std::string& detail) {
  std::fprintf(stderr, "\n==== property failed at %s:%d\n  %s\n%s\n", file, line, property, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

// FUZZ_CHECK(condition, detail): `detail` (a std::string expression) is built
// only when the condition fails.
#define FUZZ_CHECK(cond, detail)                                \
  do {                                                          \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, detail); \
  } while (0)

