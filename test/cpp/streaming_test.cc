// Chunked decoding and encoding against the whole-input calls: an input cut
// at any set of points, fed piece by piece through one state, gives what
// the whole input gives at once, for every encoding and both error modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoding/encoding.h"
#include "encoding/streaming.h"
#include "test_support.h"

namespace {

using whatwg::DecodeErrors;
using whatwg::EncodeErrors;
using whatwg::Encoding;
using whatwg::EncodingId;

const Encoding& enc(size_t k) { return whatwg::encoding_of(static_cast<EncodingId>(k)); }

std::u16string units_of(const whatwg::TextView& t) {
  std::u16string s;
  if (t.form == whatwg::TextForm::Latin1) {
    for (size_t i = 0; i < t.length; ++i) s += static_cast<char16_t>(t.latin1_data()[i]);
  } else {
    s.assign(t.utf16_data(), t.length);
  }
  return s;
}

struct Result {
  std::u16string text;
  bool failed = false;
  uint64_t where = 0;  // Fatal: error offset (decode) or index (encode)
  char32_t code_point = 0;
  std::vector<uint8_t> bytes;
};

// Feeds bytes[cuts[k-1], cuts[k]) one piece after another; the last piece
// ends the stream.
Result decode_pieces(const Encoding& e, const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts,
                     DecodeErrors errors) {
  Result r;
  whatwg::DecoderState s = whatwg::make_decoder_state(e);
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : bytes.size();
    const bool last = k == cuts.size();
    const size_t room = whatwg::decode_chunk_capacity(s, to - from);
    std::vector<char16_t> out(room + 1, 0xBEEF);
    const whatwg::ChunkDecoded d = whatwg::decode_chunk(s, bytes.data() + from, to - from, last, errors, out.data());
    EXPECT_LE(d.written, room) << e.name;
    EXPECT_EQ(out[room], 0xBEEF) << e.name << ": wrote past the room it asked for";
    r.text.append(out.data(), std::min(d.written, room));
    if (d.malformed) r.failed = true;
    if (errors == DecodeErrors::Fatal && d.malformed) {
      r.where = d.error_offset;
      return r;
    }
    from = to;
  }
  return r;
}

Result decode_whole(const Encoding& e, const std::vector<uint8_t>& bytes, DecodeErrors errors) {
  whatwg::Decoded d = whatwg::decode_without_bom(e, bytes.data(), bytes.size(), errors);
  Result r;
  r.failed = d.malformed;
  if (!d.malformed) r.text = units_of(d.text.view());
  if (errors == DecodeErrors::Replacement) r.text = units_of(d.text.view());
  return r;
}

Result encode_pieces(const Encoding& e, const std::u16string& text, const std::vector<size_t>& cuts,
                     EncodeErrors errors, bool latin1) {
  Result r;
  whatwg::EncoderState s = whatwg::make_encoder_state(e);
  std::vector<uint8_t> narrow(text.begin(), text.end());
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : text.size();
    const bool last = k == cuts.size();
    const size_t room = whatwg::encode_chunk_capacity(s, to - from, errors);
    std::vector<uint8_t> out(room + 1, 0xA5);
    const whatwg::TextView view = latin1 ? whatwg::TextView::latin1(narrow.data() + from, to - from)
                                         : whatwg::TextView::utf16(text.data() + from, to - from);
    const whatwg::ChunkEncoded c = whatwg::encode_chunk(s, view, last, errors, out.data());
    EXPECT_LE(c.written, room) << e.name;
    EXPECT_EQ(out[room], 0xA5) << e.name << ": wrote past the room it asked for";
    r.bytes.insert(r.bytes.end(), out.begin(), out.begin() + std::min(c.written, room));
    if (c.unmappable) r.failed = true;
    if (errors == EncodeErrors::Fatal && c.unmappable) {
      r.where = c.error_index;
      r.code_point = c.code_point;
      return r;
    }
    from = to;
  }
  return r;
}

std::vector<size_t> every_point(size_t n) {
  std::vector<size_t> cuts;
  for (size_t k = 1; k < n; ++k) cuts.push_back(k);
  return cuts;
}

std::vector<size_t> random_cuts(std::mt19937& rng, size_t n, size_t count) {
  std::vector<size_t> cuts;
  if (n == 0) return cuts;
  for (size_t k = 0; k < count; ++k) cuts.push_back(rng() % (n + 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;  // repeated points make empty pieces, which must be harmless
}

// Bytes that matter to some decoder: ASCII, escape sequences, digits,
// lead and trail bytes, surrogate halves, byte order marks.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  static const uint8_t alphabet[] = {0x41, 0x1B, 0x24, 0x28, 0x42, 0x4A, 0x49, 0x40, 0x0E, 0x0F, 0x30, 0x39,
                                     0x5C, 0x7E, 0x21, 0x80, 0x81, 0x8E, 0x8F, 0xA1, 0xA4, 0xB0, 0xC2, 0xDF,
                                     0xE0, 0xED, 0xEF, 0xBB, 0xBF, 0xF0, 0xF4, 0xFE, 0xFF, 0xD8, 0xDC, 0x00};
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : alphabet[rng() % sizeof alphabet];
  return b;
}

void expect_same_decode(const Encoding& e, const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts,
                        DecodeErrors errors, const Result& whole, const Result& one_chunk) {
  const Result got = decode_pieces(e, bytes, cuts, errors);
  ASSERT_EQ(got.failed, whole.failed) << e.name << " " << testing_support::to_hex(bytes.data(), bytes.size());
  if (errors == DecodeErrors::Fatal && got.failed) {
    ASSERT_EQ(got.where, one_chunk.where) << e.name << " " << testing_support::to_hex(bytes.data(), bytes.size());
  } else {
    ASSERT_EQ(got.text, whole.text) << e.name << " " << testing_support::to_hex(bytes.data(), bytes.size());
  }
}

TEST(Streaming, DecodeRandomInputsCutAnywhere) {
  std::mt19937 rng(13);
  for (size_t k = 0; k < whatwg::kEncodingCount; ++k) {
    const Encoding& e = enc(k);
    for (int round = 0; round < 60; ++round) {
      const std::vector<uint8_t> bytes = random_bytes(rng, 1 + rng() % 24);
      for (DecodeErrors errors : {DecodeErrors::Fatal, DecodeErrors::Replacement}) {
        const Result whole = decode_whole(e, bytes, errors);
        const Result one_chunk = decode_pieces(e, bytes, {}, errors);
        ASSERT_EQ(one_chunk.failed, whole.failed) << e.name;
        if (!(errors == DecodeErrors::Fatal && whole.failed)) {
          ASSERT_EQ(one_chunk.text, whole.text) << e.name;
        }
        for (size_t cut = 0; cut <= bytes.size(); ++cut) expect_same_decode(e, bytes, {cut}, errors, whole, one_chunk);
        expect_same_decode(e, bytes, every_point(bytes.size()), errors, whole, one_chunk);
        for (int t = 0; t < 4; ++t) {
          expect_same_decode(e, bytes, random_cuts(rng, bytes.size(), 1 + rng() % 5), errors, whole, one_chunk);
        }
      }
    }
  }
}

// Where Fatal stops: the offset is where the first malformed sequence
// starts, and what comes before it decodes with no error.
TEST(Streaming, FatalOffsetIsWhereTheMalformedSequenceStarts) {
  struct Case {
    EncodingId id;
    const char* bytes;
    uint64_t offset;
  };
  const Case cases[] = {
      {EncodingId::Utf8, "41 42 E0 80 41", 2},       // E0 then a byte out of bounds
      {EncodingId::Utf8, "41 F0 9F 98", 1},          // cut short at the end
      {EncodingId::Utf16Le, "41 00 00 D8 41 00", 2},  // lone lead surrogate
      {EncodingId::Utf16Be, "00 41 00", 2},           // odd byte at the end
      {EncodingId::ShiftJis, "41 81 20", 1},          // lead with an ASCII trail
      {EncodingId::Gb18030, "41 42 81 30 81", 2},     // four-byte sequence cut short
      {EncodingId::EucJp, "8F A1", 0},
      {EncodingId::Iso2022Jp, "41 1B 28 42 1B 28 42", 4},  // two escapes in a row
      {EncodingId::Iso2022Jp, "41 1B 24", 1},
      {EncodingId::Windows874, "41 42 DB", 2},
      {EncodingId::Replacement, "41", 0},
  };
  for (const Case& c : cases) {
    const Encoding& e = whatwg::encoding_of(c.id);
    const std::vector<uint8_t> bytes = testing_support::hex(c.bytes);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      const Result r = decode_pieces(e, bytes, {cut}, DecodeErrors::Fatal);
      EXPECT_TRUE(r.failed) << e.name << " " << c.bytes;
      EXPECT_EQ(r.where, c.offset) << e.name << " " << c.bytes << " cut at " << cut;
    }
  }
}

// UTF-16 text from every encoding's point of view: ASCII, Latin-1,
// characters most encodings lack, ESC/SO/SI, pairs and lone surrogates.
std::u16string random_text(std::mt19937& rng, size_t n) {
  static const char16_t alphabet[] = {u'A', u'\\', u'~', 0x1B, 0x0E, 0x0F, 0x00, 0xA5, 0xE9, 0xFF, 0x203E,
                                      0x20AC, 0x3042, 0x4E00, 0xAC00, 0xFF61, 0x2212, 0xE5E5, 0xD83D,
                                      0xDE00, 0xD800, 0xDFFF, 0xFFFD, 0xF780, 0x0416};
  std::u16string s(n, u'A');
  for (auto& u : s) u = alphabet[rng() % std::size(alphabet)];
  return s;
}

void expect_same_encode(const Encoding& e, const std::u16string& text, const std::vector<size_t>& cuts,
                        EncodeErrors errors, bool latin1, const Result& one_chunk) {
  const Result got = encode_pieces(e, text, cuts, errors, latin1);
  ASSERT_EQ(got.failed, one_chunk.failed) << e.name;
  if (errors == EncodeErrors::Fatal && got.failed) {
    ASSERT_EQ(got.where, one_chunk.where) << e.name;
    ASSERT_EQ(got.code_point, one_chunk.code_point) << e.name;
  } else {
    ASSERT_EQ(got.bytes, one_chunk.bytes) << e.name;
  }
}

TEST(Streaming, EncodeRandomTextCutAnywhere) {
  std::mt19937 rng(31);
  for (size_t k = 0; k < whatwg::kEncodingCount; ++k) {
    const Encoding& e = enc(k);
    const bool utf16 = e.id == EncodingId::Utf16Le || e.id == EncodingId::Utf16Be;
    for (int round = 0; round < 60; ++round) {
      const std::u16string text = random_text(rng, 1 + rng() % 16);
      const bool latin1 = std::all_of(text.begin(), text.end(), [](char16_t u) { return u <= 0xFF; });
      for (EncodeErrors errors : {EncodeErrors::Fatal, EncodeErrors::Html}) {
        const Result one_chunk = encode_pieces(e, text, {}, errors, false);
        if (!utf16) {
          // One chunk is encode() itself.
          whatwg::Encoded whole = whatwg::encode(e, whatwg::TextView::utf16(text.data(), text.size()), errors);
          ASSERT_EQ(one_chunk.failed, whole.unmappable) << e.name;
          if (!whole.unmappable || errors == EncodeErrors::Html) {
            ASSERT_EQ(one_chunk.bytes,
                      std::vector<uint8_t>(whole.bytes.data(), whole.bytes.data() + whole.bytes.size()))
                << e.name;
          }
        }
        for (size_t cut = 0; cut <= text.size(); ++cut) expect_same_encode(e, text, {cut}, errors, false, one_chunk);
        expect_same_encode(e, text, every_point(text.size()), errors, false, one_chunk);
        for (int t = 0; t < 4; ++t) {
          expect_same_encode(e, text, random_cuts(rng, text.size(), 1 + rng() % 4), errors, false, one_chunk);
        }
        if (latin1) expect_same_encode(e, text, every_point(text.size()), errors, true, one_chunk);
      }
    }
  }
}

TEST(Streaming, Utf16EncodersWriteUtf16) {
  const std::u16string text = u"A\u00E9\U0001F600\xD800" u"B\xDC00";
  struct Case {
    EncodingId id;
    const char* bytes;
  };
  const Case cases[] = {
      {EncodingId::Utf16Le, "41 00 E9 00 3D D8 00 DE FD FF 42 00 FD FF"},
      {EncodingId::Utf16Be, "00 41 00 E9 D8 3D DE 00 FF FD 00 42 FF FD"},
  };
  for (const Case& c : cases) {
    const Encoding& e = whatwg::encoding_of(c.id);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const Result r = encode_pieces(e, text, {cut}, EncodeErrors::Fatal, false);
      EXPECT_FALSE(r.failed);
      EXPECT_EQ(testing_support::to_hex(r.bytes.data(), r.bytes.size()), c.bytes) << e.name << " cut at " << cut;
    }
  }
  // A high surrogate held at the end of a chunk is U+FFFD when the stream ends.
  const Result r = encode_pieces(whatwg::encoding_of(EncodingId::Utf16Le), u"A\xD83D", {2}, EncodeErrors::Fatal, false);
  EXPECT_EQ(testing_support::to_hex(r.bytes.data(), r.bytes.size()), "41 00 FD FF");
}

TEST(Streaming, Iso2022JpReturnsToAsciiOnlyAtTheEnd) {
  const Encoding& e = whatwg::encoding_of(EncodingId::Iso2022Jp);
  whatwg::EncoderState s = whatwg::make_encoder_state(e);
  const std::u16string text = u"\u3042";
  std::vector<uint8_t> out(whatwg::encode_chunk_capacity(s, 1, EncodeErrors::Fatal));
  whatwg::ChunkEncoded c =
      whatwg::encode_chunk(s, whatwg::TextView::utf16(text.data(), 1), false, EncodeErrors::Fatal, out.data());
  EXPECT_EQ(testing_support::to_hex(out.data(), c.written), "1B 24 42 24 22");
  c = whatwg::encode_chunk(s, whatwg::TextView::utf16(text.data(), 0), true, EncodeErrors::Fatal, out.data());
  EXPECT_EQ(testing_support::to_hex(out.data(), c.written), "1B 28 42");
}

TEST(Streaming, FatalEncodeNamesTheCodePointAndItsIndex) {
  const Encoding& e = whatwg::encoding_of(EncodingId::Windows1252);
  const std::u16string text = u"ab\U0001F600c";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const Result r = encode_pieces(e, text, {cut}, EncodeErrors::Fatal, false);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.where, 2u) << "cut at " << cut;
    EXPECT_EQ(r.code_point, 0x1F600u) << "cut at " << cut;
  }
}

}  // namespace
