// Input that another thread writes while the converter reads it. Whatever
// bytes each read sees, a byte must be tested and used from the same read:
// the output is then some input's valid output. A byte tested as ASCII and
// copied again later shows as a raw byte in UTF-8 output, or as a code
// point from U+0080 to U+00FF in text, which no decoder below writes for
// these inputs: 'A' with some bytes 80, D8 and FF among them, whose pairs
// decode to letters of other scripts or to U+FFFD.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "encoding/converter.h"
#include "test_support.h"

namespace {

using whatwg::EncodingId;

// Rewrites eight bytes of `bytes` at a time between 'A' and one of 80, FF,
// D8, in bursts and with pauses of varied length, until stopped: a decoder
// that finds a later one changed and then reads an earlier one again may
// see it changed too.
class Flipper {
 public:
  explicit Flipper(std::vector<uint8_t>& bytes) : bytes_(bytes), thread_([this] { run(); }) {}
  ~Flipper() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void run() {
    static constexpr uint8_t kValues[] = {0x80, 0xFF, 0xD8};
    static constexpr int kAtOnce = 8;
    // Within the bytes that the decoders read for every length but the
    // shortest.
    static constexpr size_t kWhere = 40 * 1024;
    uint32_t seed = 0x2545F491;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    volatile uint32_t sink = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      uint8_t* at[kAtOnce];
      for (uint8_t*& p : at) p = &bytes_[next() % std::min(bytes_.size(), kWhere)];
      const uint8_t value = kValues[next() % 3];
      auto set = [&](uint8_t v) {
        for (uint8_t* p : at) std::atomic_ref<uint8_t>(*p).store(v, std::memory_order_relaxed);
      };
      if (next() & 1) {
        for (int k = 0; k < 20000; ++k) {
          set(value);
          set('A');
        }
      } else {
        for (int k = 0; k < 40; ++k) {
          const uint32_t pause = next() % 4000;
          set(value);
          for (uint32_t j = 0; j < pause; ++j) sink = sink + j;
          set('A');
          for (uint32_t j = 0; j < pause; ++j) sink = sink - j;
        }
      }
    }
  }

  std::vector<uint8_t>& bytes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool is_utf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || (len == 2 && b < 0xC2) || i + len > n) return false;
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// The first fault in decoded text: a lone surrogate, or a code point from
// U+0080 to U+00FF.
std::string text_fault(const whatwg::Text& text) {
  const std::u32string cps = testing_support::code_points(text.view());
  for (char32_t c : cps) {
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0x80 && c <= 0xFF)) return testing_support::show(std::u32string(1, c));
  }
  return "";
}

// Lengths decoded into a caller's stack text, into storage allocated after a
// check, and into storage written as it is checked.
constexpr size_t kLengths[] = {100, 900, 40 * 1024, 96 * 1024};

// Calls `check(id, bytes, n)` for every encoding and length, over and over
// for a second and a half while a Flipper rewrites the bytes, until one
// returns a fault; returns that fault, or nothing.
template <class Check>
std::string hammer(std::initializer_list<EncodingId> ids, Check check) {
  std::vector<uint8_t> input(96 * 1024, 'A');
  Flipper flipper(input);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < deadline) {
    for (EncodingId id : ids) {
      for (size_t n : kLengths) {
        const std::string fault = check(whatwg::encoding_of(id), input.data(), n);
        if (!fault.empty()) return std::string(whatwg::encoding_of(id).name) + " " + std::to_string(n) + ": " + fault;
      }
    }
  }
  return "";
}

TEST(SharedInput, DecodedTextHoldsNoByteReadTwice) {
  const std::string fault = hammer(
      {EncodingId::Windows1251, EncodingId::Gbk, EncodingId::Big5, EncodingId::EucJp, EncodingId::Iso2022Jp,
       EncodingId::EucKr, EncodingId::Utf16Le, EncodingId::XUserDefined},
      [](const whatwg::Encoding& encoding, const uint8_t* bytes, size_t n) -> std::string {
        whatwg::StackText stack_text;
        const whatwg::Decoded d =
            whatwg::decode_without_bom(encoding, bytes, n, whatwg::DecodeErrors::Replacement, n <= 1024 ? &stack_text : nullptr);
        // Text that views the input is the caller's to copy (and, for
        // memory that may be shared, the caller copies the input first).
        const uint8_t* at = d.text.block.data();
        if (at >= bytes && at < bytes + n) return "";
        return text_fault(d.text);
      });
  EXPECT_EQ(fault, "");
}

// East Asian input into UTF-8 in one pass. (The single-byte pass reads the
// ASCII between other bytes twice, for speed; its callers copy input that
// another thread may write.)
TEST(SharedInput, DirectConversionsWriteUtf8) {
  const std::string fault = hammer(
      {EncodingId::Gbk, EncodingId::Gb18030, EncodingId::Big5, EncodingId::EucJp, EncodingId::ShiftJis,
       EncodingId::EucKr},
      [](const whatwg::Encoding& encoding, const uint8_t* bytes, size_t n) -> std::string {
        whatwg::Bytes out;
        if (!whatwg::convert_directly(encoding, whatwg::encoding_of(EncodingId::Utf8), bytes, n, out)) return "no pass";
        if (!out.owned()) return "";  // ASCII input, as a view of itself (see above)
        return is_utf8(out.data(), out.size()) ? "" : "bytes that are not UTF-8";
      });
  EXPECT_EQ(fault, "");
}

}  // namespace
