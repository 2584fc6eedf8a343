// Helpers shared by the C++ tests: hex byte strings, code point sequences,
// and the Encoding Standard's data files beside the repository.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "encoding/converter.h"

namespace testing_support {

// "EF BB BF 41" -> bytes.
inline std::vector<uint8_t> hex(const std::string& s) {
  std::vector<uint8_t> out;
  std::istringstream in(s);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The code points of converter text (surrogate pairs joined; a lone
// surrogate stays as it is, so a test can see it).
inline std::u32string code_points(const whatwg::TextView& t) {
  std::u32string out;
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

// Readable form of code points for failure messages: "U+0041 U+FFFD".
inline std::string show(const std::u32string& s) {
  std::string out;
  char buf[16];
  for (char32_t c : s) {
    snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

inline std::u16string utf16(const std::u32string& s) {
  std::u16string out;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Decodes without BOM handling; the text in code points and the flag.
struct DecodeResult {
  std::u32string text;
  bool malformed;
};
inline DecodeResult decode(whatwg::EncodingId id, const std::vector<uint8_t>& bytes,
                           whatwg::DecodeErrors errors = whatwg::DecodeErrors::Replacement) {
  whatwg::Decoded d = whatwg::decode_without_bom(whatwg::encoding_of(id), bytes.data(), bytes.size(), errors);
  return {code_points(d.text.view()), d.malformed};
}

// Encodes UTF-32 text; the bytes and the flag.
struct EncodeResult {
  std::vector<uint8_t> bytes;
  bool unmappable;
};
inline EncodeResult encode(whatwg::EncodingId id, const std::u32string& text,
                           whatwg::EncodeErrors errors = whatwg::EncodeErrors::Html) {
  std::u16string units = utf16(text);
  whatwg::Encoded e =
      whatwg::encode(whatwg::encoding_of(id), whatwg::TextView::utf16(units.data(), units.size()), errors);
  return {std::vector<uint8_t>(e.bytes.data(), e.bytes.data() + e.bytes.size()), e.unmappable};
}

// The directory of the Encoding Standard's data files, when it is there.
inline std::optional<std::string> data_dir() {
  std::string dir = WHATWG_DATA_DIR;
  std::ifstream probe(dir + "/encodings.json");
  if (!probe) return std::nullopt;
  return dir;
}

#define REQUIRE_DATA_DIR(var)                                                                    \
  auto var##_opt = ::testing_support::data_dir();                                                \
  if (!var##_opt) GTEST_SKIP() << "Encoding Standard data files not found at " WHATWG_DATA_DIR \
                                  " (they sit beside the repository in development); skipped"; \
  const std::string& var = *var##_opt

// Reads index-<name>.txt: (pointer, code point) pairs in file order.
inline std::vector<std::pair<uint32_t, char32_t>> read_index(const std::string& dir, const std::string& name) {
  std::vector<std::pair<uint32_t, char32_t>> out;
  std::ifstream in(dir + "/index-" + name + ".txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string pointer, cp;
    std::getline(fields, pointer, '\t');
    std::getline(fields, cp, '\t');
    out.emplace_back(static_cast<uint32_t>(std::stoul(pointer)), static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
  }
  return out;
}

// The decoder of the standard, step by step, with the whole input at hand:
// the reference for long inputs.
inline std::u32string reference_utf8(const std::vector<uint8_t>& in) {
  std::u32string out;
  char32_t cp = 0;
  int needed = 0, seen = 0;
  uint8_t lower = 0x80, upper = 0xBF;
  for (size_t i = 0; i < in.size();) {
    const uint8_t b = in[i];
    if (needed == 0) {
      ++i;
      if (b < 0x80) out += b;
      else if (b >= 0xC2 && b <= 0xDF) needed = 1, cp = b & 0x1F;
      else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2, cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3, cp = b & 0x07;
      } else {
        out += U'\uFFFD';
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is read again.
      cp = 0, needed = seen = 0, lower = 0x80, upper = 0xBF;
      out += U'\uFFFD';
      continue;
    }
    ++i;
    lower = 0x80, upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen == needed) out += cp, cp = 0, needed = seen = 0;
  }
  if (needed != 0) out += U'\uFFFD';
  return out;
}

}  // namespace testing_support
