// The East Asian decoders (and the stateful ISO-2022-JP encoder) against a
// plain reference: the Encoding Standard's handlers written out step by
// step, one byte at a time over an I/O queue that bytes can be restored to,
// reading the index files themselves. Random inputs made of the bytes that
// matter to each decoder (leading bytes, trail bytes, digits, escapes, ASCII)
// must decode alike, flag included.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cjk_codecs.h"
#include "test_support.h"

namespace {

using namespace cjk_test;

constexpr int kEnd = -1;  // end-of-queue

// https://encoding.spec.whatwg.org/#concept-stream
class Queue {
 public:
  explicit Queue(const std::vector<uint8_t>& in) : in_(in) {}
  int read() {
    if (!restored_.empty()) {
      int b = restored_.back();
      restored_.pop_back();
      return b;
    }
    return pos_ < in_.size() ? in_[pos_++] : kEnd;
  }
  void restore(std::initializer_list<int> items) {
    for (auto it = items.end(); it != items.begin();) restored_.push_back(*--it);
  }

 private:
  const std::vector<uint8_t>& in_;
  size_t pos_ = 0;
  std::vector<int> restored_;
};

enum class Result { Continue, Finished, Error, Emitted };

struct Indexes {
  std::map<uint32_t, char32_t> jis0208, jis0212, euc_kr, gb18030, big5;
  std::vector<std::pair<uint32_t, char32_t>> ranges;
};

const Indexes* indexes() {
  static Indexes* cached = nullptr;
  static bool tried = false;
  if (tried) return cached;
  tried = true;
  auto dir = testing_support::data_dir();
  if (!dir) return nullptr;
  auto* x = new Indexes;
  auto load = [&](const char* name) {
    auto v = testing_support::read_index(*dir, name);
    return std::map<uint32_t, char32_t>(v.begin(), v.end());
  };
  x->jis0208 = load("jis0208");
  x->jis0212 = load("jis0212");
  x->euc_kr = load("euc-kr");
  x->gb18030 = load("gb18030");
  x->big5 = load("big5");
  x->ranges = testing_support::read_index(*dir, "gb18030-ranges");
  cached = x;
  return cached;
}

char32_t code_point(const std::map<uint32_t, char32_t>& index, long pointer) {
  if (pointer < 0) return 0;
  auto it = index.find(static_cast<uint32_t>(pointer));
  return it == index.end() ? 0 : it->second;
}

bool ascii(int b) { return b >= 0 && b < 0x80; }
bool in(int b, int lo, int hi) { return b >= lo && b <= hi; }

// Runs a handler over the whole input with the replacement error mode.
using Handler = std::function<Result(Queue&, int, std::u32string&)>;
Decoded run(const std::vector<uint8_t>& input, const Handler& handler) {
  Queue q(input);
  std::u32string out;
  bool malformed = false;
  for (;;) {
    Result r = handler(q, q.read(), out);
    if (r == Result::Finished) break;
    if (r == Result::Error) {
      out += U'\uFFFD';
      malformed = true;
    }
  }
  return {testing_support::utf16(out), malformed};
}

Result emit(std::u32string& out, std::initializer_list<char32_t> cps) {
  out += std::u32string(cps);
  return Result::Emitted;
}

// https://encoding.spec.whatwg.org/#shift_jis-decoder
Handler shift_jis(const Indexes& x) {
  return [&x, leading = 0](Queue& q, int byte, std::u32string& out) mutable {
    if (byte == kEnd && leading != 0) return leading = 0, Result::Error;
    if (byte == kEnd) return Result::Finished;
    if (leading != 0) {
      int lead = leading;
      leading = 0;
      long pointer = -1;
      int offset = byte < 0x7F ? 0x40 : 0x41;
      int leading_offset = lead < 0xA0 ? 0x81 : 0xC1;
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFC)) pointer = (lead - leading_offset) * 188 + byte - offset;
      if (in(pointer, 8836, 10715)) return emit(out, {static_cast<char32_t>(0xE000 - 8836 + pointer)});
      if (char32_t cp = code_point(x.jis0208, pointer)) return emit(out, {cp});
      if (ascii(byte)) q.restore({byte});
      return Result::Error;
    }
    if (ascii(byte) || byte == 0x80) return emit(out, {static_cast<char32_t>(byte)});
    if (in(byte, 0xA1, 0xDF)) return emit(out, {static_cast<char32_t>(0xFF61 - 0xA1 + byte)});
    if (in(byte, 0x81, 0x9F) || in(byte, 0xE0, 0xFC)) return leading = byte, Result::Continue;
    return Result::Error;
  };
}

// https://encoding.spec.whatwg.org/#euc-jp-decoder
Handler euc_jp(const Indexes& x) {
  return [&x, jis0212 = false, leading = 0](Queue& q, int byte, std::u32string& out) mutable {
    if (byte == kEnd && leading != 0) return leading = 0, Result::Error;
    if (byte == kEnd) return Result::Finished;
    if (leading == 0x8E && in(byte, 0xA1, 0xDF)) {
      leading = 0;
      return emit(out, {static_cast<char32_t>(0xFF61 - 0xA1 + byte)});
    }
    if (leading == 0x8F && in(byte, 0xA1, 0xFE)) {
      jis0212 = true;
      leading = byte;
      return Result::Continue;
    }
    if (leading != 0) {
      int lead = leading;
      leading = 0;
      char32_t cp = 0;
      if (in(lead, 0xA1, 0xFE) && in(byte, 0xA1, 0xFE)) {
        cp = code_point(jis0212 ? x.jis0212 : x.jis0208, (lead - 0xA1) * 94 + byte - 0xA1);
      }
      jis0212 = false;
      if (cp) return emit(out, {cp});
      if (ascii(byte)) q.restore({byte});
      return Result::Error;
    }
    if (ascii(byte)) return emit(out, {static_cast<char32_t>(byte)});
    if (byte == 0x8E || byte == 0x8F || in(byte, 0xA1, 0xFE)) return leading = byte, Result::Continue;
    return Result::Error;
  };
}

// https://encoding.spec.whatwg.org/#iso-2022-jp-decoder
Handler iso_2022_jp(const Indexes& x) {
  enum S { Ascii, Roman, Katakana, Lead, Trail, EscStart, Esc };
  return [&x, state = Ascii, output_state = Ascii, leading = 0, output = false](
             Queue& q, int byte, std::u32string& out) mutable {
    switch (state) {
      case Ascii:
      case Roman:
        if (byte == 0x1B) return state = EscStart, Result::Continue;
        if (byte == kEnd) return Result::Finished;
        output = false;
        if (state == Roman && byte == 0x5C) return emit(out, {0xA5});
        if (state == Roman && byte == 0x7E) return emit(out, {0x203E});
        if (ascii(byte) && byte != 0x0E && byte != 0x0F) return emit(out, {static_cast<char32_t>(byte)});
        return Result::Error;
      case Katakana:
        if (byte == 0x1B) return state = EscStart, Result::Continue;
        if (byte == kEnd) return Result::Finished;
        output = false;
        if (in(byte, 0x21, 0x5F)) return emit(out, {static_cast<char32_t>(0xFF61 - 0x21 + byte)});
        return Result::Error;
      case Lead:
        if (byte == 0x1B) return state = EscStart, Result::Continue;
        if (byte == kEnd) return Result::Finished;
        output = false;
        if (in(byte, 0x21, 0x7E)) return leading = byte, state = Trail, Result::Continue;
        return Result::Error;
      case Trail:
        if (byte == 0x1B) return state = EscStart, Result::Error;
        state = Lead;
        if (in(byte, 0x21, 0x7E)) {
          if (char32_t cp = code_point(x.jis0208, (leading - 0x21) * 94 + byte - 0x21)) return emit(out, {cp});
        }
        return Result::Error;
      case EscStart:
        if (byte == 0x24 || byte == 0x28) return leading = byte, state = Esc, Result::Continue;
        if (byte != kEnd) q.restore({byte});
        output = false;
        state = output_state;
        return Result::Error;
      case Esc: {
        int lead = leading;
        leading = 0;
        int next = -1;
        if (lead == 0x28 && byte == 0x42) next = Ascii;
        if (lead == 0x28 && byte == 0x4A) next = Roman;
        if (lead == 0x28 && byte == 0x49) next = Katakana;
        if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) next = Lead;
        if (next >= 0) {
          state = output_state = static_cast<S>(next);
          bool previous = output;
          output = true;
          return previous ? Result::Error : Result::Continue;
        }
        if (byte == kEnd) {
          q.restore({lead});
        } else {
          q.restore({lead, byte});
        }
        output = false;
        state = output_state;
        return Result::Error;
      }
    }
    return Result::Error;
  };
}

// https://encoding.spec.whatwg.org/#euc-kr-decoder
Handler euc_kr(const Indexes& x) {
  return [&x, leading = 0](Queue& q, int byte, std::u32string& out) mutable {
    if (byte == kEnd && leading != 0) return leading = 0, Result::Error;
    if (byte == kEnd) return Result::Finished;
    if (leading != 0) {
      int lead = leading;
      leading = 0;
      long pointer = in(byte, 0x41, 0xFE) ? (lead - 0x81) * 190 + (byte - 0x41) : -1;
      if (char32_t cp = code_point(x.euc_kr, pointer)) return emit(out, {cp});
      if (ascii(byte)) q.restore({byte});
      return Result::Error;
    }
    if (ascii(byte)) return emit(out, {static_cast<char32_t>(byte)});
    if (in(byte, 0x81, 0xFE)) return leading = byte, Result::Continue;
    return Result::Error;
  };
}

// https://encoding.spec.whatwg.org/#big5-decoder
Handler big5(const Indexes& x) {
  return [&x, leading = 0](Queue& q, int byte, std::u32string& out) mutable {
    if (byte == kEnd && leading != 0) return leading = 0, Result::Error;
    if (byte == kEnd) return Result::Finished;
    if (leading != 0) {
      int lead = leading;
      leading = 0;
      long pointer = -1;
      int offset = byte < 0x7F ? 0x40 : 0x62;
      if (in(byte, 0x40, 0x7E) || in(byte, 0xA1, 0xFE)) pointer = (lead - 0x81) * 157 + (byte - offset);
      if (pointer == 1133) return emit(out, {0x00CA, 0x0304});
      if (pointer == 1135) return emit(out, {0x00CA, 0x030C});
      if (pointer == 1164) return emit(out, {0x00EA, 0x0304});
      if (pointer == 1166) return emit(out, {0x00EA, 0x030C});
      if (char32_t cp = code_point(x.big5, pointer)) return emit(out, {cp});
      if (ascii(byte)) q.restore({byte});
      return Result::Error;
    }
    if (ascii(byte)) return emit(out, {static_cast<char32_t>(byte)});
    if (in(byte, 0x81, 0xFE)) return leading = byte, Result::Continue;
    return Result::Error;
  };
}

// https://encoding.spec.whatwg.org/#gb18030-decoder
Handler gb18030(const Indexes& x) {
  auto ranges_code_point = [&x](long pointer) -> char32_t {
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    if (pointer == 7457) return 0xE7C7;
    std::pair<uint32_t, char32_t> last{0, 0};
    for (const auto& r : x.ranges) {
      if (r.first > pointer) break;
      last = r;
    }
    return static_cast<char32_t>(last.second + pointer - last.first);
  };
  return [&x, ranges_code_point, first = 0, second = 0, third = 0](Queue& q, int byte,
                                                                    std::u32string& out) mutable {
    if (byte == kEnd && first == 0 && second == 0 && third == 0) return Result::Finished;
    if (byte == kEnd) return first = second = third = 0, Result::Error;
    if (third != 0) {
      if (!in(byte, 0x30, 0x39)) {
        q.restore({second, third, byte});
        first = second = third = 0;
        return Result::Error;
      }
      char32_t cp = ranges_code_point((first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                                      (third - 0x81) * 10 + byte - 0x30);
      first = second = third = 0;
      if (cp == 0) return Result::Error;
      return emit(out, {cp});
    }
    if (second != 0) {
      if (in(byte, 0x81, 0xFE)) return third = byte, Result::Continue;
      q.restore({second, byte});
      first = second = 0;
      return Result::Error;
    }
    if (first != 0) {
      if (in(byte, 0x30, 0x39)) return second = byte, Result::Continue;
      int lead = first;
      first = 0;
      long pointer = -1;
      int offset = byte < 0x7F ? 0x40 : 0x41;
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFE)) pointer = (lead - 0x81) * 190 + (byte - offset);
      if (char32_t cp = code_point(x.gb18030, pointer)) return emit(out, {cp});
      if (ascii(byte)) q.restore({byte});
      return Result::Error;
    }
    if (ascii(byte)) return emit(out, {static_cast<char32_t>(byte)});
    if (byte == 0x80) return emit(out, {0x20AC});
    if (in(byte, 0x81, 0xFE)) return first = byte, Result::Continue;
    return Result::Error;
  };
}

// Random inputs of up to 12 tokens (each a few bytes, written in hex), and
// now and then a random byte; then longer ones, up to 47 tokens, so that the
// decoders' sixteen-byte blocks meet every mix of characters and errors.
void compare(const Family& f, Handler (*reference)(const Indexes&), const std::vector<const char*>& tokens) {
  const Indexes* x = indexes();
  if (x == nullptr) GTEST_SKIP() << "Encoding Standard index files not found at " WHATWG_DATA_DIR "; skipped";
  std::vector<std::vector<uint8_t>> alphabet;
  for (const char* t : tokens) alphabet.push_back(testing_support::hex(t));
  std::mt19937 rng(20240918);
  size_t failures = 0;
  for (int n = 0; n < 40000 && failures < 5; ++n) {
    std::vector<uint8_t> input;
    for (size_t k = rng() % (n < 30000 ? 13 : 48); k > 0; --k) {
      if (rng() % 8 == 0) {
        input.push_back(static_cast<uint8_t>(rng()));
      } else {
        const auto& t = alphabet[rng() % alphabet.size()];
        input.insert(input.end(), t.begin(), t.end());
      }
    }
    Decoded want = run(input, reference(*x));
    Decoded got = decode(f, input);
    if (got.text != want.text || got.malformed != want.malformed) {
      ++failures;
      ADD_FAILURE() << f.name << " " << hex(input) << ": got " << show16(got.text) << (got.malformed ? " (malformed)" : "")
                    << ", the reference " << show16(want.text) << (want.malformed ? " (malformed)" : "");
    }
  }
}

TEST(CjkDifferential, ShiftJis) {
  compare(kShiftJis, shift_jis, {"41", "0A", "7F", "80", "81", "85", "93", "9F", "A0", "A1", "DF", "E0", "F0", "F9",
                                 "FC", "FD", "40", "7E", "FA", "FF", "93 FA", "F0 40", "81 40"});
}

TEST(CjkDifferential, EucJp) {
  compare(kEucJp, euc_jp, {"41", "80", "8E", "8F", "A1", "A2", "AF", "B0", "C6", "DF", "E0", "FC", "FE", "FF",
                           "C6 FC", "8E B1", "8F B0 A1"});
}

TEST(CjkDifferential, Iso2022Jp) {
  compare(kIso2022Jp, iso_2022_jp, {"1B 28 42", "1B 28 4A", "1B 28 49", "1B 24 42", "1B 24 40", "1B", "1B 28",
                                    "1B 24", "24", "28", "42", "21", "22", "46 7C", "46", "7C", "5C", "7E", "5F",
                                    "60", "0E", "0F", "0A", "41", "80"});
}

TEST(CjkDifferential, EucKr) {
  compare(kEucKr, euc_kr, {"40", "41", "5A", "7F", "80", "81", "A1", "B0", "C7", "C8", "FE", "FF", "B0 A1"});
}

TEST(CjkDifferential, Big5) {
  compare(kBig5, big5, {"40", "62", "64", "7E", "7F", "80", "81", "87", "88", "A0", "A1", "A3", "A4", "A5", "FE",
                        "FF", "A4 40", "88 62", "87 45"});
}

TEST(CjkDifferential, Gb18030) {
  compare(kGb18030, gb18030, {"30", "31", "35", "39", "40", "7F", "80", "81", "84", "90", "A1", "A4", "E3", "F4",
                              "FE", "FF", "41", "81 30", "81 30 81", "81 30 81 30", "84 31 A4 37", "E3 32 9A 35"});
}

// Every byte from 0x80 on with every byte after it, as the whole input and
// repeated past a sixteen-byte block: the hot loop's table of plain pairs
// (built from each decoder's rules) and the decoder's steps for the rest must
// both agree with the reference, for whichever of them takes the pair.
TEST(CjkDifferential, EveryTwoBytesAloneAndInABlock) {
  const Indexes* x = indexes();
  if (x == nullptr) GTEST_SKIP() << "Encoding Standard index files not found at " WHATWG_DATA_DIR "; skipped";
  const std::pair<const Family*, Handler (*)(const Indexes&)> families[] = {
      {&kShiftJis, shift_jis}, {&kEucJp, euc_jp}, {&kEucKr, euc_kr}, {&kBig5, big5}, {&kGb18030, gb18030}};
  for (const auto& [f, reference] : families) {
    size_t failures = 0;
    for (unsigned b0 = 0x80; b0 <= 0xFF && failures < 5; ++b0) {
      for (unsigned b1 = 0; b1 <= 0xFF && failures < 5; ++b1) {
        for (size_t times : {1, 9}) {
          std::vector<uint8_t> input;
          for (size_t k = 0; k < times; ++k) input.insert(input.end(), {uint8_t(b0), uint8_t(b1)});
          const Decoded want = run(input, reference(*x));
          const Decoded got = decode(*f, input);
          if (got.text != want.text || got.malformed != want.malformed) {
            ++failures;
            ADD_FAILURE() << f->name << " " << hex(input) << ": got " << show16(got.text)
                          << (got.malformed ? " (malformed)" : "") << ", the reference " << show16(want.text)
                          << (want.malformed ? " (malformed)" : "");
          }
        }
      }
    }
  }
}

// https://encoding.spec.whatwg.org/#iso-2022-jp-encoder, for whole texts:
// random sequences of the code points that move its state.
TEST(CjkDifferential, Iso2022JpEncoder) {
  const Indexes* x = indexes();
  if (x == nullptr) GTEST_SKIP() << "Encoding Standard index files not found at " WHATWG_DATA_DIR "; skipped";
  std::map<char32_t, uint32_t> first_pointer;
  for (auto [p, cp] : x->jis0208) first_pointer.emplace(cp, p);
  auto dir = testing_support::data_dir();
  auto katakana = testing_support::read_index(*dir, "iso-2022-jp-katakana");

  const std::vector<char32_t> alphabet = {U'a', U'\\', U'~', 0x1B, 0x0E, 0xA5, 0x203E, 0x65E5, 0xFF71,
                                          0x2212, 0xE9, 0x1F600, 0x2170, U' '};
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    std::u32string text;
    for (size_t k = rng() % 12; k > 0; --k) text += alphabet[rng() % alphabet.size()];

    // The handler, with "restore" as another turn for the same code point.
    enum { Ascii, Roman, Jis0208 } state = Ascii;
    std::string want;
    bool unmappable = false;
    auto error = [&](char32_t cp) {
      unmappable = true;
      want += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
    };
    for (char32_t cp : text) {
      for (;;) {
        if (state != Jis0208 && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) { error(0xFFFD); break; }
        if (state == Ascii && cp < 0x80) { want += static_cast<char>(cp); break; }
        if (state == Roman && ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
          want += cp < 0x80 ? static_cast<char>(cp) : cp == 0xA5 ? '\x5C' : '\x7E';
          break;
        }
        if (cp < 0x80) { want += "\x1B(B"; state = Ascii; continue; }
        if ((cp == 0xA5 || cp == 0x203E) && state != Roman) { want += "\x1B(J"; state = Roman; continue; }
        char32_t c = cp == 0x2212 ? 0xFF0D : cp;
        if (c >= 0xFF61 && c <= 0xFF9F) c = katakana[c - 0xFF61].second;
        auto it = first_pointer.find(c);
        if (it == first_pointer.end()) {
          if (state == Jis0208) { want += "\x1B(B"; state = Ascii; continue; }
          error(cp);
          break;
        }
        if (state != Jis0208) { want += "\x1B$B"; state = Jis0208; continue; }
        want += static_cast<char>(it->second / 94 + 0x21);
        want += static_cast<char>(it->second % 94 + 0x21);
        break;
      }
    }
    if (state != Ascii) want += "\x1B(B";

    Encoded got = encode(kIso2022Jp, text);
    std::vector<uint8_t> want_bytes(want.begin(), want.end());
    ASSERT_EQ(hex(got.bytes), hex(want_bytes)) << testing_support::show(text);
    ASSERT_EQ(got.unmappable, unmappable) << testing_support::show(text);
  }
}

}  // namespace
