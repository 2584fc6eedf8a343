// Direct calls into the East Asian codec families for the tests: each run
// checks the sizing contract the converter relies on (a decoder writes at
// most one unit per byte, an encoder at most max_encoded bytes), that Fatal
// stops where Replacement or Html would first repair, and that Latin-1 and
// UTF-16 input encode alike.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/codecs/east_asian.h"
#include "test_support.h"

namespace cjk_test {

using whatwg::DecodeErrors;
using whatwg::DecodeOut;
using whatwg::EncodeErrors;
using whatwg::EncodeOut;

struct Family {
  const char* name;
  DecodeOut (*decode_fatal)(const uint8_t*, size_t, char16_t*);
  DecodeOut (*decode_replacement)(const uint8_t*, size_t, char16_t*);
  size_t (*max_encoded)(size_t, EncodeErrors);
  EncodeOut (*encode_fatal)(const char16_t*, size_t, uint8_t*);
  EncodeOut (*encode_html)(const char16_t*, size_t, uint8_t*);
  EncodeOut (*encode_fatal_latin1)(const uint8_t*, size_t, uint8_t*);
  EncodeOut (*encode_html_latin1)(const uint8_t*, size_t, uint8_t*);
};

#define CJK_TEST_FAMILY(label, decoder, encoder)                                                   \
  Family {                                                                                        \
    label, whatwg::decode_##decoder<DecodeErrors::Fatal>,                                         \
        whatwg::decode_##decoder<DecodeErrors::Replacement>, whatwg::max_encoded_##encoder,       \
        whatwg::encode_##encoder<EncodeErrors::Fatal, char16_t>,                                  \
        whatwg::encode_##encoder<EncodeErrors::Html, char16_t>,                                   \
        whatwg::encode_##encoder<EncodeErrors::Fatal, uint8_t>,                                   \
        whatwg::encode_##encoder<EncodeErrors::Html, uint8_t>                                     \
  }

inline const Family kShiftJis = CJK_TEST_FAMILY("Shift_JIS", shift_jis, shift_jis);
inline const Family kEucJp = CJK_TEST_FAMILY("EUC-JP", euc_jp, euc_jp);
inline const Family kIso2022Jp = CJK_TEST_FAMILY("ISO-2022-JP", iso_2022_jp, iso_2022_jp);
inline const Family kEucKr = CJK_TEST_FAMILY("EUC-KR", euc_kr, euc_kr);
inline const Family kBig5 = CJK_TEST_FAMILY("Big5", big5, big5);
inline const Family kGb18030 = CJK_TEST_FAMILY("gb18030", gb18030, gb18030);
inline const Family kGbk = CJK_TEST_FAMILY("GBK", gb18030, gbk);

#undef CJK_TEST_FAMILY

constexpr size_t kGuard = 16;
constexpr char16_t kUnitFill = 0xBEEF;
constexpr uint8_t kByteFill = 0xA5;

struct Decoded {
  std::u16string text;
  bool malformed;
};

// Decodes with Replacement (into exactly n units and a guard) and with Fatal.
inline Decoded decode(const Family& f, const std::vector<uint8_t>& in) {
  std::vector<char16_t> out(in.size() + kGuard, kUnitFill);
  DecodeOut r = f.decode_replacement(in.data(), in.size(), out.data());
  EXPECT_LE(r.written, in.size()) << f.name << ": more units than bytes";
  for (size_t k = in.size(); k < out.size(); ++k) {
    EXPECT_EQ(out[k], kUnitFill) << f.name << ": wrote past n units";
  }
  std::u16string text(out.data(), std::min(r.written, in.size()));

  std::vector<char16_t> fatal_out(in.size() + kGuard, kUnitFill);
  DecodeOut fatal = f.decode_fatal(in.data(), in.size(), fatal_out.data());
  EXPECT_EQ(fatal.malformed, r.malformed) << f.name;
  EXPECT_LE(fatal.written, r.written) << f.name;
  if (fatal.written <= r.written) {
    EXPECT_EQ(std::u16string(fatal_out.data(), fatal.written), text.substr(0, fatal.written))
        << f.name << ": Fatal output is not a prefix of the repaired output";
  }
  return {text, r.malformed};
}

struct Encoded {
  std::vector<uint8_t> bytes;
  bool unmappable;
};

inline Encoded run_encoder(EncodeOut (*encoder)(const char16_t*, size_t, uint8_t*),
                           EncodeOut (*encoder_latin1)(const uint8_t*, size_t, uint8_t*),
                           size_t max, const std::u16string& in, const char* name) {
  std::vector<uint8_t> out(max + kGuard, kByteFill);
  EncodeOut r = encoder(in.data(), in.size(), out.data());
  EXPECT_LE(r.written, max) << name << ": more bytes than max_encoded";
  for (size_t k = max; k < out.size(); ++k) EXPECT_EQ(out[k], kByteFill) << name << ": wrote past max_encoded";
  Encoded e{std::vector<uint8_t>(out.begin(), out.begin() + std::min(r.written, max)), r.unmappable};

  bool latin1 = true;
  for (char16_t u : in) latin1 = latin1 && u <= 0xFF;
  if (latin1) {
    std::vector<uint8_t> narrow(in.begin(), in.end());
    std::vector<uint8_t> out8(max + kGuard, kByteFill);
    EncodeOut r8 = encoder_latin1(narrow.data(), narrow.size(), out8.data());
    EXPECT_EQ(r8.unmappable, r.unmappable) << name << ": Latin-1 input";
    EXPECT_EQ(testing_support::to_hex(out8.data(), std::min(r8.written, max)),
              testing_support::to_hex(e.bytes.data(), e.bytes.size()))
        << name << ": Latin-1 input";
  }
  return e;
}

// Encodes with Html (the result) and with Fatal (checked against it).
inline Encoded encode(const Family& f, const std::u32string& text) {
  std::u16string in = testing_support::utf16(text);
  Encoded html = run_encoder(f.encode_html, f.encode_html_latin1, f.max_encoded(in.size(), EncodeErrors::Html),
                             in, f.name);
  Encoded fatal = run_encoder(f.encode_fatal, f.encode_fatal_latin1,
                              f.max_encoded(in.size(), EncodeErrors::Fatal), in, f.name);
  EXPECT_EQ(fatal.unmappable, html.unmappable) << f.name;
  if (!html.unmappable) {
    EXPECT_EQ(fatal.bytes, html.bytes) << f.name << ": Fatal and Html differ without an error";
  }
  return html;
}

inline std::string hex(const std::vector<uint8_t>& b) { return testing_support::to_hex(b.data(), b.size()); }

inline std::string show16(const std::u16string& s) {
  std::string out;
  char buf[16];
  for (char16_t c : s) {
    snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

}  // namespace cjk_test
