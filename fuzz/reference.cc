// The reference codecs: one handler per decoder and encoder of the WHATWG
// Encoding Standard, each following the steps of its algorithm in order,
// driven by a loop that does what "process a queue" does. Speed does not
// matter here; being easy to check against the standard does.
#include "fuzz/reference.h"

#include <unordered_map>

#include "fuzz/reference_tables.h"

namespace reference {
namespace {

constexpr int kEnd = -1;  // end-of-queue

// An I/O queue over a fixed input that items can be restored to (put back at
// the front, in order). Reading past the end keeps giving end-of-queue.
template <class Item>
class Queue {
 public:
  Queue(const Item* items, size_t n) : items_(items), n_(n) {}

  int64_t read() {
    if (!restored_.empty()) {
      int64_t item = restored_.back();
      restored_.pop_back();
      return item;
    }
    return i_ < n_ ? static_cast<int64_t>(items_[i_++]) : kEnd;
  }

  void restore(std::initializer_list<int64_t> items) {
    for (auto it = items.end(); it != items.begin();) restored_.push_back(*--it);
  }

 private:
  const Item* items_;
  size_t n_;
  size_t i_ = 0;
  std::vector<int64_t> restored_;  // the front of the queue is at the back
};

using ByteQueue = Queue<uint8_t>;
using CodePointQueue = Queue<char32_t>;

// What a handler returns.
struct Result {
  enum Kind { Finished, Items, Error, Continue } kind;
  uint32_t items[4] = {};
  int count = 0;
  uint32_t error_code_point = 0;  // encoders: the code point of an error

  static Result finished() { return {Finished}; }
  static Result cont() { return {Continue}; }
  static Result error(uint32_t cp = 0) {
    Result r{Error};
    r.error_code_point = cp;
    return r;
  }
  static Result items_of(std::initializer_list<uint32_t> values) {
    Result r{Items};
    for (uint32_t v : values) r.items[r.count++] = v;
    return r;
  }
};

bool is_ascii_byte(int64_t b) { return b >= 0x00 && b <= 0x7F; }
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// https://encoding.spec.whatwg.org/#index-code-point (null as nullopt)
std::optional<uint32_t> index_code_point(const tables::Index& index, int64_t pointer) {
  if (pointer < 0 || static_cast<size_t>(pointer) >= index.size) return std::nullopt;
  uint32_t cp = index.code_points[pointer];
  if (cp == 0) return std::nullopt;
  return cp;
}

// The first (or, with `last`, the last) pointer of each code point in an
// index, over the pointers from `from` on and outside [skip_first, skip_last].
using PointerMap = std::unordered_map<uint32_t, uint32_t>;
PointerMap pointer_map(const tables::Index& index, size_t from = 0, int64_t skip_first = -1,
                       int64_t skip_last = -1) {
  PointerMap map;
  for (size_t p = from; p < index.size; ++p) {
    if (static_cast<int64_t>(p) >= skip_first && static_cast<int64_t>(p) <= skip_last) continue;
    uint32_t cp = index.code_points[p];
    if (cp != 0) map.emplace(cp, static_cast<uint32_t>(p));  // keeps the first
  }
  return map;
}

std::optional<uint32_t> lookup(const PointerMap& map, uint32_t cp) {
  auto it = map.find(cp);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// https://encoding.spec.whatwg.org/#index-pointer
std::optional<uint32_t> index_pointer(const tables::Index& index, uint32_t cp) {
  static std::unordered_map<const uint32_t*, PointerMap> maps;  // by the index's data
  auto it = maps.find(index.code_points);
  if (it == maps.end()) it = maps.emplace(index.code_points, pointer_map(index)).first;
  return lookup(it->second, cp);
}

// https://encoding.spec.whatwg.org/#index-shift_jis-pointer
std::optional<uint32_t> index_shift_jis_pointer(uint32_t cp) {
  static const PointerMap map = pointer_map(tables::jis0208, 0, 8272, 8835);
  return lookup(map, cp);
}

// https://encoding.spec.whatwg.org/#index-big5-pointer
std::optional<uint32_t> index_big5_pointer(uint32_t cp) {
  constexpr size_t kFirst = (0xA1 - 0x81) * 157;
  static const PointerMap first = pointer_map(tables::big5, kFirst);
  static const PointerMap last = [] {
    PointerMap map;
    for (size_t p = kFirst; p < tables::big5.size; ++p) {
      if (tables::big5.code_points[p] != 0) map[tables::big5.code_points[p]] = static_cast<uint32_t>(p);
    }
    return map;
  }();
  if (cp == 0x2550 || cp == 0x255E || cp == 0x2561 || cp == 0x256A || cp == 0x5341 || cp == 0x5345) {
    return lookup(last, cp);
  }
  return lookup(first, cp);
}

// https://encoding.spec.whatwg.org/#index-gb18030-ranges-code-point
std::optional<uint32_t> index_gb18030_ranges_code_point(int64_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return 0xE7C7;
  size_t k = 0;
  for (size_t i = 0; i < tables::kGb18030RangesSize; ++i) {
    if (tables::gb18030_ranges[i][0] <= pointer) k = i;
  }
  return static_cast<uint32_t>(tables::gb18030_ranges[k][1] + pointer - tables::gb18030_ranges[k][0]);
}

// https://encoding.spec.whatwg.org/#index-gb18030-ranges-pointer
uint32_t index_gb18030_ranges_pointer(uint32_t cp) {
  if (cp == 0xE7C7) return 7457;
  size_t k = 0;
  for (size_t i = 0; i < tables::kGb18030RangesSize; ++i) {
    if (tables::gb18030_ranges[i][1] <= cp) k = i;
  }
  return tables::gb18030_ranges[k][0] + cp - tables::gb18030_ranges[k][1];
}

// ---------------------------------------------------------------------------
// Decoders

// https://encoding.spec.whatwg.org/#utf-8-decoder
struct Utf8Decoder {
  uint32_t code_point = 0;
  int bytes_seen = 0, bytes_needed = 0;
  int lower = 0x80, upper = 0xBF;

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && bytes_needed != 0) {
      bytes_needed = 0;
      return Result::error();
    }
    if (byte == kEnd) return Result::finished();
    if (bytes_needed == 0) {
      if (in_range(byte, 0x00, 0x7F)) return Result::items_of({static_cast<uint32_t>(byte)});
      if (in_range(byte, 0xC2, 0xDF)) {
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (in_range(byte, 0xE0, 0xEF)) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xF;
      } else if (in_range(byte, 0xF0, 0xF4)) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7;
      } else {
        return Result::error();
      }
      return Result::cont();
    }
    if (!in_range(byte, lower, upper)) {
      code_point = 0;
      bytes_needed = 0;
      bytes_seen = 0;
      lower = 0x80;
      upper = 0xBF;
      q.restore({byte});
      return Result::error();
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
    ++bytes_seen;
    if (bytes_seen != bytes_needed) return Result::cont();
    uint32_t cp = code_point;
    code_point = 0;
    bytes_needed = 0;
    bytes_seen = 0;
    return Result::items_of({cp});
  }
};

// https://encoding.spec.whatwg.org/#single-byte-decoder
struct SingleByteDecoder {
  const uint32_t* index;  // 128 entries

  Result operator()(ByteQueue&, int64_t byte) {
    if (byte == kEnd) return Result::finished();
    if (is_ascii_byte(byte)) return Result::items_of({static_cast<uint32_t>(byte)});
    uint32_t cp = index[byte - 0x80];
    if (cp == 0) return Result::error();
    return Result::items_of({cp});
  }
};

// https://encoding.spec.whatwg.org/#gb18030-decoder
struct Gb18030Decoder {
  int64_t first = 0, second = 0, third = 0;

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && first == 0 && second == 0 && third == 0) return Result::finished();
    if (byte == kEnd) {
      first = second = third = 0;
      return Result::error();
    }
    if (third != 0) {
      if (!in_range(byte, 0x30, 0x39)) {
        q.restore({second, third, byte});
        first = second = third = 0;
        return Result::error();
      }
      auto cp = index_gb18030_ranges_code_point((first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                                                (third - 0x81) * 10 + byte - 0x30);
      first = second = third = 0;
      if (!cp) return Result::error();
      return Result::items_of({*cp});
    }
    if (second != 0) {
      if (in_range(byte, 0x81, 0xFE)) {
        third = byte;
        return Result::cont();
      }
      q.restore({second, byte});
      first = second = 0;
      return Result::error();
    }
    if (first != 0) {
      if (in_range(byte, 0x30, 0x39)) {
        second = byte;
        return Result::cont();
      }
      int64_t leading = first;
      first = 0;
      std::optional<int64_t> pointer;
      int64_t offset = byte < 0x7F ? 0x40 : 0x41;
      if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFE)) {
        pointer = (leading - 0x81) * 190 + (byte - offset);
      }
      auto cp = pointer ? index_code_point(tables::gb18030, *pointer) : std::nullopt;
      if (cp) return Result::items_of({*cp});
      if (is_ascii_byte(byte)) q.restore({byte});
      return Result::error();
    }
    if (is_ascii_byte(byte)) return Result::items_of({static_cast<uint32_t>(byte)});
    if (byte == 0x80) return Result::items_of({0x20AC});
    if (in_range(byte, 0x81, 0xFE)) {
      first = byte;
      return Result::cont();
    }
    return Result::error();
  }
};

// https://encoding.spec.whatwg.org/#big5-decoder
struct Big5Decoder {
  int64_t leading = 0;

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && leading != 0) {
      leading = 0;
      return Result::error();
    }
    if (byte == kEnd) return Result::finished();
    if (leading != 0) {
      int64_t lead = leading;
      leading = 0;
      std::optional<int64_t> pointer;
      int64_t offset = byte < 0x7F ? 0x40 : 0x62;
      if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0xA1, 0xFE)) pointer = (lead - 0x81) * 157 + (byte - offset);
      if (pointer == 1133) return Result::items_of({0x00CA, 0x0304});
      if (pointer == 1135) return Result::items_of({0x00CA, 0x030C});
      if (pointer == 1164) return Result::items_of({0x00EA, 0x0304});
      if (pointer == 1166) return Result::items_of({0x00EA, 0x030C});
      auto cp = pointer ? index_code_point(tables::big5, *pointer) : std::nullopt;
      if (cp) return Result::items_of({*cp});
      if (is_ascii_byte(byte)) q.restore({byte});
      return Result::error();
    }
    if (is_ascii_byte(byte)) return Result::items_of({static_cast<uint32_t>(byte)});
    if (in_range(byte, 0x81, 0xFE)) {
      leading = byte;
      return Result::cont();
    }
    return Result::error();
  }
};

// https://encoding.spec.whatwg.org/#euc-jp-decoder
struct EucJpDecoder {
  bool jis0212 = false;
  int64_t leading = 0;

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && leading != 0) {
      leading = 0;
      return Result::error();
    }
    if (byte == kEnd) return Result::finished();
    if (leading == 0x8E && in_range(byte, 0xA1, 0xDF)) {
      leading = 0;
      return Result::items_of({static_cast<uint32_t>(0xFF61 - 0xA1 + byte)});
    }
    if (leading == 0x8F && in_range(byte, 0xA1, 0xFE)) {
      jis0212 = true;
      leading = byte;
      return Result::cont();
    }
    if (leading != 0) {
      int64_t lead = leading;
      leading = 0;
      std::optional<uint32_t> cp;
      if (in_range(lead, 0xA1, 0xFE) && in_range(byte, 0xA1, 0xFE)) {
        cp = index_code_point(jis0212 ? tables::jis0212 : tables::jis0208, (lead - 0xA1) * 94 + byte - 0xA1);
      }
      jis0212 = false;
      if (cp) return Result::items_of({*cp});
      if (is_ascii_byte(byte)) q.restore({byte});
      return Result::error();
    }
    if (is_ascii_byte(byte)) return Result::items_of({static_cast<uint32_t>(byte)});
    if (byte == 0x8E || byte == 0x8F || in_range(byte, 0xA1, 0xFE)) {
      leading = byte;
      return Result::cont();
    }
    return Result::error();
  }
};

// https://encoding.spec.whatwg.org/#iso-2022-jp-decoder
struct Iso2022JpDecoder {
  enum State { Ascii, Roman, Katakana, LeadingByte, TrailingByte, EscapeStart, Escape };
  State state = Ascii, output_state = Ascii;
  int64_t leading = 0;
  bool output = false;

  Result operator()(ByteQueue& q, int64_t byte) {
    switch (state) {
      case Ascii:
        if (byte == 0x1B) {
          state = EscapeStart;
          return Result::cont();
        }
        if (in_range(byte, 0x00, 0x7F) && byte != 0x0E && byte != 0x0F) {
          output = false;
          return Result::items_of({static_cast<uint32_t>(byte)});
        }
        if (byte == kEnd) return Result::finished();
        output = false;
        return Result::error();
      case Roman:
        if (byte == 0x1B) {
          state = EscapeStart;
          return Result::cont();
        }
        if (byte == 0x5C) {
          output = false;
          return Result::items_of({0x00A5});
        }
        if (byte == 0x7E) {
          output = false;
          return Result::items_of({0x203E});
        }
        if (in_range(byte, 0x00, 0x7F) && byte != 0x0E && byte != 0x0F) {
          output = false;
          return Result::items_of({static_cast<uint32_t>(byte)});
        }
        if (byte == kEnd) return Result::finished();
        output = false;
        return Result::error();
      case Katakana:
        if (byte == 0x1B) {
          state = EscapeStart;
          return Result::cont();
        }
        if (in_range(byte, 0x21, 0x5F)) {
          output = false;
          return Result::items_of({static_cast<uint32_t>(0xFF61 - 0x21 + byte)});
        }
        if (byte == kEnd) return Result::finished();
        output = false;
        return Result::error();
      case LeadingByte:
        if (byte == 0x1B) {
          state = EscapeStart;
          return Result::cont();
        }
        if (in_range(byte, 0x21, 0x7E)) {
          output = false;
          leading = byte;
          state = TrailingByte;
          return Result::cont();
        }
        if (byte == kEnd) return Result::finished();
        output = false;
        return Result::error();
      case TrailingByte: {
        if (byte == 0x1B) {
          state = EscapeStart;
          return Result::error();
        }
        if (in_range(byte, 0x21, 0x7E)) {
          state = LeadingByte;
          auto cp = index_code_point(tables::jis0208, (leading - 0x21) * 94 + byte - 0x21);
          if (!cp) return Result::error();
          return Result::items_of({*cp});
        }
        // end-of-queue and every other byte
        state = LeadingByte;
        return Result::error();
      }
      case EscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          leading = byte;
          state = Escape;
          return Result::cont();
        }
        if (byte != kEnd) q.restore({byte});
        output = false;
        state = output_state;
        return Result::error();
      case Escape: {
        int64_t lead = leading;
        leading = 0;
        std::optional<State> next;
        if (lead == 0x28 && byte == 0x42) next = Ascii;
        if (lead == 0x28 && byte == 0x4A) next = Roman;
        if (lead == 0x28 && byte == 0x49) next = Katakana;
        if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) next = LeadingByte;
        if (next) {
          state = output_state = *next;
          bool was = output;
          output = true;
          return was ? Result::error() : Result::cont();
        }
        if (byte == kEnd) {
          q.restore({lead});
        } else {
          q.restore({lead, byte});
        }
        output = false;
        state = output_state;
        return Result::error();
      }
    }
    return Result::error();
  }
};

// https://encoding.spec.whatwg.org/#shift_jis-decoder
struct ShiftJisDecoder {
  int64_t leading = 0;

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && leading != 0) {
      leading = 0;
      return Result::error();
    }
    if (byte == kEnd) return Result::finished();
    if (leading != 0) {
      int64_t lead = leading;
      leading = 0;
      std::optional<int64_t> pointer;
      int64_t offset = byte < 0x7F ? 0x40 : 0x41;
      int64_t leading_offset = lead < 0xA0 ? 0x81 : 0xC1;
      if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFC)) {
        pointer = (lead - leading_offset) * 188 + byte - offset;
      }
      if (pointer && in_range(*pointer, 8836, 10715)) {
        return Result::items_of({static_cast<uint32_t>(0xE000 - 8836 + *pointer)});
      }
      auto cp = pointer ? index_code_point(tables::jis0208, *pointer) : std::nullopt;
      if (cp) return Result::items_of({*cp});
      if (is_ascii_byte(byte)) q.restore({byte});
      return Result::error();
    }
    if (is_ascii_byte(byte) || byte == 0x80) return Result::items_of({static_cast<uint32_t>(byte)});
    if (in_range(byte, 0xA1, 0xDF)) return Result::items_of({static_cast<uint32_t>(0xFF61 - 0xA1 + byte)});
    if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) {
      leading = byte;
      return Result::cont();
    }
    return Result::error();
  }
};

// https://encoding.spec.whatwg.org/#euc-kr-decoder
struct EucKrDecoder {
  int64_t leading = 0;

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && leading != 0) {
      leading = 0;
      return Result::error();
    }
    if (byte == kEnd) return Result::finished();
    if (leading != 0) {
      int64_t lead = leading;
      leading = 0;
      std::optional<int64_t> pointer;
      if (in_range(byte, 0x41, 0xFE)) pointer = (lead - 0x81) * 190 + (byte - 0x41);
      auto cp = pointer ? index_code_point(tables::euc_kr, *pointer) : std::nullopt;
      if (cp) return Result::items_of({*cp});
      if (is_ascii_byte(byte)) q.restore({byte});
      return Result::error();
    }
    if (is_ascii_byte(byte)) return Result::items_of({static_cast<uint32_t>(byte)});
    if (in_range(byte, 0x81, 0xFE)) {
      leading = byte;
      return Result::cont();
    }
    return Result::error();
  }
};

// https://encoding.spec.whatwg.org/#replacement-decoder
struct ReplacementDecoder {
  bool error_returned = false;

  Result operator()(ByteQueue&, int64_t byte) {
    if (byte == kEnd) return Result::finished();
    if (!error_returned) {
      error_returned = true;
      return Result::error();
    }
    return Result::finished();
  }
};

// https://encoding.spec.whatwg.org/#shared-utf-16-decoder
struct Utf16Decoder {
  bool big_endian;
  int64_t leading_byte = -1;       // -1: null
  int64_t leading_surrogate = -1;  // -1: null

  Result operator()(ByteQueue& q, int64_t byte) {
    if (byte == kEnd && (leading_byte != -1 || leading_surrogate != -1)) {
      leading_byte = leading_surrogate = -1;
      return Result::error();
    }
    if (byte == kEnd) return Result::finished();
    if (leading_byte == -1) {
      leading_byte = byte;
      return Result::cont();
    }
    int64_t unit = big_endian ? (leading_byte << 8) + byte : (byte << 8) + leading_byte;
    leading_byte = -1;
    if (leading_surrogate != -1) {
      int64_t lead = leading_surrogate;
      leading_surrogate = -1;
      if (in_range(unit, 0xDC00, 0xDFFF)) {
        return Result::items_of({static_cast<uint32_t>(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00))});
      }
      int64_t byte1 = unit >> 8, byte2 = unit & 0xFF;
      if (big_endian) {
        q.restore({byte1, byte2});
      } else {
        q.restore({byte2, byte1});
      }
      return Result::error();
    }
    if (in_range(unit, 0xD800, 0xDBFF)) {
      leading_surrogate = unit;
      return Result::cont();
    }
    if (in_range(unit, 0xDC00, 0xDFFF)) return Result::error();
    return Result::items_of({static_cast<uint32_t>(unit)});
  }
};

// https://encoding.spec.whatwg.org/#x-user-defined-decoder
struct XUserDefinedDecoder {
  Result operator()(ByteQueue&, int64_t byte) {
    if (byte == kEnd) return Result::finished();
    if (is_ascii_byte(byte)) return Result::items_of({static_cast<uint32_t>(byte)});
    return Result::items_of({static_cast<uint32_t>(0xF780 + byte - 0x80)});
  }
};

// "process a queue" for a decoder in replacement mode.
template <class Decoder>
Decoded run_decoder(Decoder decoder, const uint8_t* bytes, size_t length) {
  ByteQueue q(bytes, length);
  Decoded d;
  for (;;) {
    Result r = decoder(q, q.read());
    switch (r.kind) {
      case Result::Finished:
        return d;
      case Result::Items:
        for (int i = 0; i < r.count; ++i) d.text += static_cast<char32_t>(r.items[i]);
        break;
      case Result::Error:
        d.text += U'\uFFFD';
        d.malformed = true;
        break;
      case Result::Continue:
        break;
    }
  }
}

bool is_single_byte(EncodingId id) { return id >= EncodingId::Ibm866 && id <= EncodingId::XMacCyrillic; }

const uint32_t* single_byte_index(EncodingId id) {
  return tables::single_byte[static_cast<int>(id) - static_cast<int>(EncodingId::Ibm866)];
}

// ---------------------------------------------------------------------------
// Encoders

bool is_ascii_code_point(int64_t cp) { return cp >= 0 && cp <= 0x7F; }

// https://encoding.spec.whatwg.org/#utf-8-encoder
struct Utf8Encoder {
  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    int count;
    uint32_t offset;
    if (in_range(cp, 0x80, 0x7FF)) {
      count = 1;
      offset = 0xC0;
    } else if (in_range(cp, 0x800, 0xFFFF)) {
      count = 2;
      offset = 0xE0;
    } else {
      count = 3;
      offset = 0xF0;
    }
    Result r{Result::Items};
    r.items[r.count++] = static_cast<uint32_t>((cp >> (6 * count)) + offset);
    while (count > 0) {
      int64_t temp = cp >> (6 * (count - 1));
      r.items[r.count++] = static_cast<uint32_t>(0x80 | (temp & 0x3F));
      --count;
    }
    return r;
  }
};

// https://encoding.spec.whatwg.org/#single-byte-encoder
struct SingleByteEncoder {
  const uint32_t* index;

  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    auto pointer = index_pointer(tables::Index{index, 128}, static_cast<uint32_t>(cp));
    if (!pointer) return Result::error(static_cast<uint32_t>(cp));
    return Result::items_of({*pointer + 0x80});
  }
};

// https://encoding.spec.whatwg.org/#gb18030-encoder
struct Gb18030Encoder {
  bool is_gbk;

  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    if (cp == 0xE5E5) return Result::error(static_cast<uint32_t>(cp));
    if (is_gbk && cp == 0x20AC) return Result::items_of({0x80});
    for (const auto& row : kGb18030EncoderTable) {
      if (row[0] == cp) return Result::items_of({row[1], row[2]});
    }
    auto pointer = index_pointer(tables::gb18030, static_cast<uint32_t>(cp));
    if (pointer) {
      uint32_t leading = *pointer / 190 + 0x81;
      uint32_t trailing = *pointer % 190;
      uint32_t offset = trailing < 0x3F ? 0x40 : 0x41;
      return Result::items_of({leading, trailing + offset});
    }
    if (is_gbk) return Result::error(static_cast<uint32_t>(cp));
    uint32_t p = index_gb18030_ranges_pointer(static_cast<uint32_t>(cp));
    uint32_t byte1 = p / (10 * 126 * 10);
    p = p % (10 * 126 * 10);
    uint32_t byte2 = p / (10 * 126);
    p = p % (10 * 126);
    uint32_t byte3 = p / 10;
    uint32_t byte4 = p % 10;
    return Result::items_of({byte1 + 0x81, byte2 + 0x30, byte3 + 0x81, byte4 + 0x30});
  }
};

// https://encoding.spec.whatwg.org/#big5-encoder
struct Big5Encoder {
  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    auto pointer = index_big5_pointer(static_cast<uint32_t>(cp));
    if (!pointer) return Result::error(static_cast<uint32_t>(cp));
    uint32_t leading = *pointer / 157 + 0x81;
    uint32_t trailing = *pointer % 157;
    uint32_t offset = trailing < 0x3F ? 0x40 : 0x62;
    return Result::items_of({leading, trailing + offset});
  }
};

// https://encoding.spec.whatwg.org/#euc-jp-encoder
struct EucJpEncoder {
  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    if (cp == 0x00A5) return Result::items_of({0x5C});
    if (cp == 0x203E) return Result::items_of({0x7E});
    if (in_range(cp, 0xFF61, 0xFF9F)) return Result::items_of({0x8E, static_cast<uint32_t>(cp - 0xFF61 + 0xA1)});
    if (cp == 0x2212) cp = 0xFF0D;
    auto pointer = index_pointer(tables::jis0208, static_cast<uint32_t>(cp));
    if (!pointer) return Result::error(static_cast<uint32_t>(cp));
    return Result::items_of({*pointer / 94 + 0xA1, *pointer % 94 + 0xA1});
  }
};

// https://encoding.spec.whatwg.org/#iso-2022-jp-encoder
struct Iso2022JpEncoder {
  enum State { Ascii, Roman, Jis0208 };
  State state = Ascii;

  Result operator()(CodePointQueue& q, int64_t cp) {
    if (cp == kEnd && state != Ascii) {
      state = Ascii;
      return Result::items_of({0x1B, 0x28, 0x42});
    }
    if (cp == kEnd) return Result::finished();
    if ((state == Ascii || state == Roman) && (cp == 0x0E || cp == 0x0F || cp == 0x1B)) {
      return Result::error(0xFFFD);
    }
    if (state == Ascii && is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    if (state == Roman && ((is_ascii_code_point(cp) && cp != 0x5C && cp != 0x7E) || cp == 0x00A5 || cp == 0x203E)) {
      if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
      if (cp == 0x00A5) return Result::items_of({0x5C});
      if (cp == 0x203E) return Result::items_of({0x7E});
    }
    if (is_ascii_code_point(cp) && state != Ascii) {
      q.restore({cp});
      state = Ascii;
      return Result::items_of({0x1B, 0x28, 0x42});
    }
    if ((cp == 0x00A5 || cp == 0x203E) && state != Roman) {
      q.restore({cp});
      state = Roman;
      return Result::items_of({0x1B, 0x28, 0x4A});
    }
    if (cp == 0x2212) cp = 0xFF0D;
    if (in_range(cp, 0xFF61, 0xFF9F)) cp = *index_code_point(tables::iso_2022_jp_katakana, cp - 0xFF61);
    auto pointer = index_pointer(tables::jis0208, static_cast<uint32_t>(cp));
    if (!pointer) {
      if (state == Jis0208) {
        q.restore({cp});
        state = Ascii;
        return Result::items_of({0x1B, 0x28, 0x42});
      }
      return Result::error(static_cast<uint32_t>(cp));
    }
    if (state != Jis0208) {
      q.restore({cp});
      state = Jis0208;
      return Result::items_of({0x1B, 0x24, 0x42});
    }
    return Result::items_of({*pointer / 94 + 0x21, *pointer % 94 + 0x21});
  }
};

// https://encoding.spec.whatwg.org/#shift_jis-encoder
struct ShiftJisEncoder {
  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp) || cp == 0x80) return Result::items_of({static_cast<uint32_t>(cp)});
    if (cp == 0x00A5) return Result::items_of({0x5C});
    if (cp == 0x203E) return Result::items_of({0x7E});
    if (in_range(cp, 0xFF61, 0xFF9F)) return Result::items_of({static_cast<uint32_t>(cp - 0xFF61 + 0xA1)});
    if (cp == 0x2212) cp = 0xFF0D;
    auto pointer = index_shift_jis_pointer(static_cast<uint32_t>(cp));
    if (!pointer) return Result::error(static_cast<uint32_t>(cp));
    uint32_t leading = *pointer / 188;
    uint32_t leading_offset = leading < 0x1F ? 0x81 : 0xC1;
    uint32_t trailing = *pointer % 188;
    uint32_t offset = trailing < 0x3F ? 0x40 : 0x41;
    return Result::items_of({leading + leading_offset, trailing + offset});
  }
};

// https://encoding.spec.whatwg.org/#euc-kr-encoder
struct EucKrEncoder {
  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    auto pointer = index_pointer(tables::euc_kr, static_cast<uint32_t>(cp));
    if (!pointer) return Result::error(static_cast<uint32_t>(cp));
    return Result::items_of({*pointer / 190 + 0x81, *pointer % 190 + 0x41});
  }
};

// https://encoding.spec.whatwg.org/#x-user-defined-encoder
struct XUserDefinedEncoder {
  Result operator()(CodePointQueue&, int64_t cp) {
    if (cp == kEnd) return Result::finished();
    if (is_ascii_code_point(cp)) return Result::items_of({static_cast<uint32_t>(cp)});
    if (in_range(cp, 0xF780, 0xF7FF)) return Result::items_of({static_cast<uint32_t>(cp - 0xF780 + 0x80)});
    return Result::error(static_cast<uint32_t>(cp));
  }
};

// "process a queue" for an encoder in html mode.
template <class Encoder>
Encoded run_encoder(Encoder encoder, const std::u32string& text) {
  CodePointQueue q(text.data(), text.size());
  Encoded e;
  for (;;) {
    Result r = encoder(q, q.read());
    switch (r.kind) {
      case Result::Finished:
        return e;
      case Result::Items:
        for (int i = 0; i < r.count; ++i) e.bytes.push_back(static_cast<uint8_t>(r.items[i]));
        break;
      case Result::Error: {
        e.unmappable = true;
        std::string digits = std::to_string(r.error_code_point);
        e.bytes.push_back('&');
        e.bytes.push_back('#');
        e.bytes.insert(e.bytes.end(), digits.begin(), digits.end());
        e.bytes.push_back(';');
        break;
      }
      case Result::Continue:
        break;
    }
  }
}

}  // namespace

Decoded decode_without_bom(EncodingId id, const uint8_t* bytes, size_t length) {
  if (is_single_byte(id)) return run_decoder(SingleByteDecoder{single_byte_index(id)}, bytes, length);
  switch (id) {
    case EncodingId::Utf8: return run_decoder(Utf8Decoder{}, bytes, length);
    case EncodingId::Gbk:
    case EncodingId::Gb18030: return run_decoder(Gb18030Decoder{}, bytes, length);
    case EncodingId::Big5: return run_decoder(Big5Decoder{}, bytes, length);
    case EncodingId::EucJp: return run_decoder(EucJpDecoder{}, bytes, length);
    case EncodingId::Iso2022Jp: return run_decoder(Iso2022JpDecoder{}, bytes, length);
    case EncodingId::ShiftJis: return run_decoder(ShiftJisDecoder{}, bytes, length);
    case EncodingId::EucKr: return run_decoder(EucKrDecoder{}, bytes, length);
    case EncodingId::Replacement: return run_decoder(ReplacementDecoder{}, bytes, length);
    case EncodingId::Utf16Be: return run_decoder(Utf16Decoder{true}, bytes, length);
    case EncodingId::Utf16Le: return run_decoder(Utf16Decoder{false}, bytes, length);
    case EncodingId::XUserDefined: return run_decoder(XUserDefinedDecoder{}, bytes, length);
    default: break;
  }
  std::abort();
}

Bom bom_sniff(const uint8_t* bytes, size_t length) {
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return {EncodingId::Utf8, 3};
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {EncodingId::Utf16Be, 2};
  if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {EncodingId::Utf16Le, 2};
  return {};
}

EncodingId output_encoding(EncodingId id) {
  if (id == EncodingId::Replacement || id == EncodingId::Utf16Be || id == EncodingId::Utf16Le) {
    return EncodingId::Utf8;
  }
  return id;
}

Encoded encode_html(EncodingId output, const std::u32string& text) {
  if (is_single_byte(output)) return run_encoder(SingleByteEncoder{single_byte_index(output)}, text);
  switch (output) {
    case EncodingId::Utf8: return run_encoder(Utf8Encoder{}, text);
    case EncodingId::Gbk: return run_encoder(Gb18030Encoder{true}, text);
    case EncodingId::Gb18030: return run_encoder(Gb18030Encoder{false}, text);
    case EncodingId::Big5: return run_encoder(Big5Encoder{}, text);
    case EncodingId::EucJp: return run_encoder(EucJpEncoder{}, text);
    case EncodingId::Iso2022Jp: return run_encoder(Iso2022JpEncoder{}, text);
    case EncodingId::ShiftJis: return run_encoder(ShiftJisEncoder{}, text);
    case EncodingId::EucKr: return run_encoder(EucKrEncoder{}, text);
    case EncodingId::XUserDefined: return run_encoder(XUserDefinedEncoder{}, text);
    default: break;
  }
  std::abort();
}

std::u32string scalar_values(const std::u16string& units) {
  std::u32string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += U'\uFFFD';
    } else {
      out += u;
    }
  }
  return out;
}

char32_t iso_2022_jp_katakana(char32_t halfwidth) {
  return static_cast<char32_t>(*index_code_point(tables::iso_2022_jp_katakana, halfwidth - 0xFF61));
}

std::optional<EncodingId> get_encoding(std::string_view label) {
  auto is_ws = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (!label.empty() && is_ws(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ws(label.back())) label.remove_suffix(1);
  std::string lower(label);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  whatwg::LabelTable table = whatwg::all_labels();
  for (size_t i = 0; i < table.size; ++i) {
    if (table.entries[i].label == lower) return table.entries[i].encoding;
  }
  return std::nullopt;
}

}  // namespace reference
