// Chunked decoding and encoding against the whole-input calls: an input cut
// at any set of points, fed piece by piece through one state, gives what
// the whole input gives at once, for every encoding and both error modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoding/converter.h"
#include "encoding/streaming.h"
#include "test_support.h"

namespace {

using whatwg::DecodeErrors;
using whatwg::EncodeErrors;
using whatwg::Encoding;
using whatwg::EncodingId;

// The loops below count k from 0 to kEncodingCount - 1 and cast it to an id, so they rely on the
// ids being numbered without gaps from zero.
const Encoding& enc(size_t k) { return whatwg::encoding_of(static_cast<EncodingId>(k)); }

// Brings both storage forms to UTF-16 units so that they compare with chunked output. A Latin-1
// byte widens to the unit of the same value (0xE9 becomes U+00E9), and UTF-16 is copied unit for
// unit, lone surrogates included.
std::u16string units_of(const whatwg::TextView& t) {
  std::u16string s;
  if (t.form == whatwg::TextForm::Latin1) {
    for (size_t i = 0; i < t.length; ++i) s += static_cast<char16_t>(t.latin1_data()[i]);
  } else {
    s.assign(t.utf16_data(), t.length);
  }
  return s;
}

// Shared by both directions: decoding fills text, encoding fills bytes. In Replacement and Html
// mode failed means that something was replaced on the way, and the output is still complete. In
// Fatal mode the output ends at the error.
struct Result {
  std::u16string text;
  bool failed = false;
  uint64_t where = 0;  // Fatal: error offset (decode) or index (encode)
  // Set only when a Fatal encode stops.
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
  // Runs once more than there are cuts, so an empty list feeds the whole input as one last piece.
  // The cuts must be in ascending order and no larger than the input, or to - from wraps around.
  // Cuts {2, 2} on five bytes give pieces of 2, 0 and 3 bytes.
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : bytes.size();
    const bool last = k == cuts.size();
    // Asked again before each piece, because the answer depends on the state as well as on the
    // length: bytes held from earlier pieces may produce output now.
    const size_t room = whatwg::decode_chunk_capacity(s, to - from);
    // One unit more than the room asked for. It holds a marker that the decoder must leave alone,
    // which shows a write just past the end.
    std::vector<char16_t> out(room + 1, 0xBEEF);
    const whatwg::ChunkDecoded d = whatwg::decode_chunk(s, bytes.data() + from, to - from, last, errors, out.data());
    EXPECT_LE(d.written, room) << e.name;
    EXPECT_EQ(out[room], 0xBEEF) << e.name << ": wrote past the room it asked for";
    // EXPECT_LE does not stop the function, so the length is capped here to keep a wrong count
    // from reading past the buffer.
    r.text.append(out.data(), std::min(d.written, room));
    // Stays set once any piece reports an error; later pieces without one don't clear it.
    if (d.malformed) r.failed = true;
    if (errors == DecodeErrors::Fatal && d.malformed) {
      r.where = d.error_offset;
      return r;
    }
    from = to;
  }
  return r;
}

// The reference for text and for the failed flag. It leaves where at zero, so error offsets are
// compared with those of a one-piece run through decode_pieces instead.
Result decode_whole(const Encoding& e, const std::vector<uint8_t>& bytes, DecodeErrors errors) {
  whatwg::Decoded d = whatwg::decode_without_bom(e, bytes.data(), bytes.size(), errors);
  Result r;
  r.failed = d.malformed;
  if (!d.malformed) r.text = units_of(d.text.view());
  // In Replacement mode the text counts even when malformed is set, since the errors are already
  // U+FFFD in it. After a Fatal failure text stays empty, and callers must not compare it.
  if (errors == DecodeErrors::Replacement) r.text = units_of(d.text.view());
  return r;
}

// The encoding counterpart of decode_pieces, with the same rules for cuts. With latin1 set the
// pieces are passed as Latin-1 views, which is right only if no unit of text is above 0xFF.
Result encode_pieces(const Encoding& e, const std::u16string& text, const std::vector<size_t>& cuts,
                     EncodeErrors errors, bool latin1) {
  Result r;
  whatwg::EncoderState s = whatwg::make_encoder_state(e);
  // Built for either form but read only when latin1 is set; units above 0xFF lose their high byte
  // here.
  std::vector<uint8_t> narrow(text.begin(), text.end());
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : text.size();
    const bool last = k == cuts.size();
    // The room depends on the error mode too: Html writes a numeric character reference in place
    // of a character the encoding lacks, which takes more bytes than the character would.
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

// Cuts 1 to n - 1, which makes n pieces of one unit each. For n of 0 or 1 there are no cuts, and
// the input goes in as one piece.
std::vector<size_t> every_point(size_t n) {
  std::vector<size_t> cuts;
  for (size_t k = 1; k < n; ++k) cuts.push_back(k);
  return cuts;
}

// The points run from 0 to n inclusive, so the first or last piece may be empty too. Sorting is
// required: the piece loops subtract each cut from the next.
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
  // About one byte in four is any value at all; the rest come from the table. That makes valid and
  // nearly valid sequences far more frequent than uniform bytes would.
  for (auto& x : b) x = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : alphabet[rng() % sizeof alphabet];
  return b;
}

// After a Fatal failure only the offset is compared, as the whole-input call yields no partial
// text to hold the pieces against. An ASSERT here leaves this helper alone; the calling test goes
// on with its next cut.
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
  // A fixed seed: the generator yields the same sequence on each run, so a failure can be
  // repeated.
  std::mt19937 rng(13);
  for (size_t k = 0; k < whatwg::kEncodingCount; ++k) {
    const Encoding& e = enc(k);
    for (int round = 0; round < 60; ++round) {
      const std::vector<uint8_t> bytes = random_bytes(rng, 1 + rng() % 24);
      for (DecodeErrors errors : {DecodeErrors::Fatal, DecodeErrors::Replacement}) {
        const Result whole = decode_whole(e, bytes, errors);
        // The one-piece run is first checked against the whole-input call, then serves as the
        // reference for the offsets of the cut runs.
        const Result one_chunk = decode_pieces(e, bytes, {}, errors);
        ASSERT_EQ(one_chunk.failed, whole.failed) << e.name;
        if (!(errors == DecodeErrors::Fatal && whole.failed)) {
          ASSERT_EQ(one_chunk.text, whole.text) << e.name;
        }
        // Cuts at 0 and at the full length are included. They put an empty piece before the input,
        // or an empty last piece after it that has to end the stream.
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
    // Counted from the start of the stream, not of the piece in which the error shows.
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
    // The cut often parts the start of a sequence from the byte that proves it malformed. For 41
    // 42 E0 80 41 cut at 3, the second piece begins with the 80 that breaks the sequence, yet the
    // offset must be 2, where E0 stood in the first piece. The state therefore has to remember
    // positions across calls.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      const Result r = decode_pieces(e, bytes, {cut}, DecodeErrors::Fatal);
      EXPECT_TRUE(r.failed) << e.name << " " << c.bytes;
      EXPECT_EQ(r.where, c.offset) << e.name << " " << c.bytes << " cut at " << cut;
    }
  }
}

// A caller with nothing to add passes an empty chunk, which may come as a
// null pointer (an empty buffer has none). With a sequence pending, the
// state keeps it and the next chunk finishes it; an empty last chunk ends
// the stream with it.
TEST(Streaming, EmptyNullChunkKeepsWhatIsPending) {
  // head stops inside a sequence or an escape, and tail completes it. For UTF-8, E6 then 97 A5 is
  // U+65E5.
  struct Case {
    EncodingId id;
    const char* head;
    const char* tail;
  };
  const Case cases[] = {
      {EncodingId::Utf8, "E6", "97 A5"},
      {EncodingId::Utf16Le, "E5", "65"},
      {EncodingId::ShiftJis, "93", "FA"},
      {EncodingId::Gb18030, "81 30", "81 30"},
      {EncodingId::Iso2022Jp, "1B 24", "42 46 7C"},
  };
  for (const Case& c : cases) {
    const Encoding& e = whatwg::encoding_of(c.id);
    const std::vector<uint8_t> head = testing_support::hex(c.head);
    const std::vector<uint8_t> tail = testing_support::hex(c.tail);
    std::vector<uint8_t> whole = head;
    whole.insert(whole.end(), tail.begin(), tail.end());
    // The expected text comes from the same decoder given head and tail in one piece, so this test
    // checks the effect of the empty chunk, not the mapping itself.
    const Result expected = decode_pieces(e, whole, {}, DecodeErrors::Fatal);
    ASSERT_FALSE(expected.failed) << e.name;

    whatwg::DecoderState s = whatwg::make_decoder_state(e);
    std::vector<char16_t> out(16);
    std::u16string text;
    whatwg::ChunkDecoded d = whatwg::decode_chunk(s, head.data(), head.size(), false, DecodeErrors::Fatal, out.data());
    // Each call writes from the start of out again, so its units are collected before the next
    // call.
    text.append(out.data(), d.written);
    // Not the last chunk: it must neither report the pending bytes as malformed nor drop them.
    d = whatwg::decode_chunk(s, nullptr, 0, false, DecodeErrors::Fatal, out.data());
    EXPECT_FALSE(d.malformed) << e.name;
    text.append(out.data(), d.written);
    d = whatwg::decode_chunk(s, tail.data(), tail.size(), true, DecodeErrors::Fatal, out.data());
    EXPECT_FALSE(d.malformed) << e.name;
    text.append(out.data(), d.written);
    EXPECT_EQ(text, expected.text) << e.name;

    // The end of the stream as an empty chunk: what is pending is malformed.
    const Result cut_short = decode_pieces(e, head, {}, DecodeErrors::Replacement);
    // The earlier state has already been given its last chunk, so the second half starts from a
    // new one.
    s = whatwg::make_decoder_state(e);
    d = whatwg::decode_chunk(s, head.data(), head.size(), false, DecodeErrors::Replacement, out.data());
    text.assign(out.data(), d.written);
    // Has to match the one-piece run above, where the end of the stream arrives together with the
    // bytes of head.
    d = whatwg::decode_chunk(s, nullptr, 0, true, DecodeErrors::Replacement, out.data());
    EXPECT_TRUE(d.malformed) << e.name;
    text.append(out.data(), d.written);
    EXPECT_EQ(text, cut_short.text) << e.name;
  }
}

// UTF-16 text from every encoding's point of view: ASCII, Latin-1,
// characters most encodings lack, ESC/SO/SI, pairs and lone surrogates.
std::u16string random_text(std::mt19937& rng, size_t n) {
  // Some of these have rules of their own in the standard's encoders: ISO-2022-JP writes U+00A5
  // and U+203E in its Roman state, GB18030 refuses U+E5E5, and x-user-defined maps U+F780 to a
  // byte.
  static const char16_t alphabet[] = {u'A', u'\\', u'~', 0x1B, 0x0E, 0x0F, 0x00, 0xA5, 0xE9, 0xFF, 0x203E,
                                      0x20AC, 0x3042, 0x4E00, 0xAC00, 0xFF61, 0x2212, 0xE5E5, 0xD83D,
                                      0xDE00, 0xD800, 0xDFFF, 0xFFFD, 0xF780, 0x0416};
  std::u16string s(n, u'A');
  // Units are drawn one by one, so a surrogate pair forms only when a high half happens to be
  // followed by a low one. The other halves stay lone.
  for (auto& u : s) u = alphabet[rng() % std::size(alphabet)];
  return s;
}

// A Fatal stop must name the same index and the same code point however the text was cut. Bytes
// written before the stop are not compared; without a stop the full output is.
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
    // The two UTF-16 encodings are not compared with encode(). Here their cut runs are held only
    // against their own one-piece run; their actual bytes are checked in Utf16EncodersWriteUtf16.
    const bool utf16 = e.id == EncodingId::Utf16Le || e.id == EncodingId::Utf16Be;
    for (int round = 0; round < 60; ++round) {
      const std::u16string text = random_text(rng, 1 + rng() % 16);
      // Decides whether the text can also be passed as Latin-1, which must then give the same
      // bytes or the same error as the UTF-16 form.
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
        if (errors == EncodeErrors::Fatal && one_chunk.failed && !utf16) {
          // The index named is where the shortest failing start of the text
          // ends its last code point.
          size_t at = 0;
          // Finds the expected index without the streaming code, by encoding longer and longer
          // starts of the text. For A, D83D, DE00 in windows-1252, length 1 succeeds and sets at
          // to 1, length 2 is skipped as it would split the pair, and length 3 fails. The expected
          // index is then 1, the high half of the pair.
          for (size_t end = 1; end <= text.size(); ++end) {
            if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF && text[end] >= 0xDC00 &&
                text[end] <= 0xDFFF) {
              continue;  // inside a pair
            }
            if (whatwg::encode(e, whatwg::TextView::utf16(text.data(), end), errors).unmappable) break;
            at = end;
          }
          ASSERT_EQ(one_chunk.where, at) << e.name;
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
  // The literal is split before B because B is a hex digit and would otherwise be read as part of
  // the \xD800 escape. The text is seven units long: A, U+00E9, a pair, a lone high half, B and a
  // lone low half.
  const std::u16string text = u"A\u00E9\U0001F600\xD800" u"B\xDC00";
  struct Case {
    EncodingId id;
    const char* bytes;
  };
  // Each lone half comes out as U+FFFD, and the pair keeps both its units.
  const Case cases[] = {
      {EncodingId::Utf16Le, "41 00 E9 00 3D D8 00 DE FD FF 42 00 FD FF"},
      {EncodingId::Utf16Be, "00 41 00 E9 D8 3D DE 00 FF FD 00 42 FF FD"},
  };
  for (const Case& c : cases) {
    const Encoding& e = whatwg::encoding_of(c.id);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      // Cut at 3, the pair is split: the high half must be held back until the next piece shows
      // whether a low half follows. Even in Fatal mode lone halves are no error here, since they
      // are replaced with U+FFFD, which UTF-16 can write.
      const Result r = encode_pieces(e, text, {cut}, EncodeErrors::Fatal, false);
      EXPECT_FALSE(r.failed);
      EXPECT_EQ(testing_support::to_hex(r.bytes.data(), r.bytes.size()), c.bytes) << e.name << " cut at " << cut;
    }
  }
  // A high surrogate held at the end of a chunk is U+FFFD when the stream ends.
  const Result r = encode_pieces(whatwg::encoding_of(EncodingId::Utf16Le), u"A\xD83D", {2}, EncodeErrors::Fatal, false);
  // The cut at 2 is the full length, so the first piece holds all the text without ending the
  // stream, and the empty last piece has to release the held half as FD FF.
  EXPECT_EQ(testing_support::to_hex(r.bytes.data(), r.bytes.size()), "41 00 FD FF");
}

TEST(Streaming, Iso2022JpReturnsToAsciiOnlyAtTheEnd) {
  const Encoding& e = whatwg::encoding_of(EncodingId::Iso2022Jp);
  whatwg::EncoderState s = whatwg::make_encoder_state(e);
  const std::u16string text = u"\u3042";
  std::vector<uint8_t> out(whatwg::encode_chunk_capacity(s, 1, EncodeErrors::Fatal));
  whatwg::ChunkEncoded c =
      whatwg::encode_chunk(s, whatwg::TextView::utf16(text.data(), 1), false, EncodeErrors::Fatal, out.data());
  // The escape into the two-byte set, then the character's two bytes. No escape back to ASCII
  // follows, as more text could come in the same set.
  EXPECT_EQ(testing_support::to_hex(out.data(), c.written), "1B 24 42 24 22");
  // No text, but last is set: the encoder remembers the set it is in and writes just the escape
  // back to ASCII.
  c = whatwg::encode_chunk(s, whatwg::TextView::utf16(text.data(), 0), true, EncodeErrors::Fatal, out.data());
  EXPECT_EQ(testing_support::to_hex(out.data(), c.written), "1B 28 42");
}

TEST(Streaming, FatalEncodeNamesTheCodePointAndItsIndex) {
  const Encoding& e = whatwg::encoding_of(EncodingId::Windows1252);
  // Five UTF-16 units, with the pair at 2 and 3.
  const std::u16string text = u"ab\U0001F600c";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const Result r = encode_pieces(e, text, {cut}, EncodeErrors::Fatal, false);
    EXPECT_TRUE(r.failed);
    // The index counts units from the start of the stream and names the high half. Cut at 3, the
    // error can only be settled in the second piece, yet the index points back into the first.
    EXPECT_EQ(r.where, 2u) << "cut at " << cut;
    EXPECT_EQ(r.code_point, 0x1F600u) << "cut at " << cut;
  }
}

}  // namespace

namespace {

// Feeds `bytes` in pieces of the given sizes, round and round (0 means the
// rest at once), into one reused output buffer; returns the text, or where
// Fatal stopped.
Result decode_in_sizes(const Encoding& e, const std::vector<uint8_t>& bytes, const std::vector<size_t>& sizes,
                       DecodeErrors errors) {
  Result r;
  whatwg::DecoderState s = whatwg::make_decoder_state(e);
  std::vector<char16_t> out;
  size_t from = 0;
  for (size_t k = 0;; ++k) {
    // sizes must not be empty. The sizes repeat in order, and the final piece is cut to what is
    // left: ten bytes with {5, 1, 7} go in as 5, 1 and 4.
    const size_t want = sizes[k % sizes.size()];
    const size_t n = want == 0 || want > bytes.size() - from ? bytes.size() - from : want;
    // The piece that reaches the end is itself the last one, so no empty piece follows it, unlike
    // a cut at the full length in decode_pieces. Empty input still makes one call, which ends the
    // stream.
    const bool last = from + n == bytes.size();
    // Resized to exactly the room asked for, with no marker unit. The capacity may change from
    // piece to piece as the state does.
    out.resize(whatwg::decode_chunk_capacity(s, n));
    const whatwg::ChunkDecoded d = whatwg::decode_chunk(s, bytes.data() + from, n, last, errors, out.data());
    r.text.append(out.data(), d.written);
    r.failed = r.failed || d.malformed;
    if (errors == DecodeErrors::Fatal && d.malformed) {
      r.where = d.error_offset;
      return r;
    }
    from += n;
    if (last) return r;
  }
}

// Every pointer's bytes of an index, a run of ASCII long enough for the
// fast loops after every few of them.
struct Sequences {
  std::vector<uint8_t> bytes;
  // count belongs to the caller and counts calls, not bytes. After each 24th call 40 lowercase
  // letters follow. In the two-byte state of ISO-2022-JP these letters are read as character
  // bytes, and their even number keeps the pairs after them in step.
  void add(std::initializer_list<unsigned> b, size_t& count) {
    for (unsigned x : b) bytes.push_back(static_cast<uint8_t>(x));
    if (++count % 24 == 0) {
      for (int k = 0; k < 40; ++k) bytes.push_back(static_cast<uint8_t>('a' + k % 26));
    }
  }
};

// Turns pointers back into the bytes that a decoder would compute them from. Pointers are walked
// whether or not the index has an entry for them, so the result also holds sequences that are
// malformed.
std::vector<uint8_t> index_bytes(EncodingId id, const std::string& dir) {
  Sequences s;
  size_t count = 0;
  switch (id) {
    case EncodingId::ShiftJis:
      for (unsigned p = 0; p < 60 * 188; ++p) {
        // 60 leads by 188 trails. Leads run 81 to 9F, then jump to E0 to FC; trails skip 7F.
        // Pointer 31 * 188 = 5828 has lead 31 and trail 0, which gives E0 40.
        const unsigned lead = p / 188, trail = p % 188;
        s.add({lead < 0x1F ? lead + 0x81 : lead + 0xC1, trail < 0x3F ? trail + 0x40 : trail + 0x41}, count);
      }
      // The single-byte half-width katakana, which have no pointer of their own in this walk.
      for (unsigned b = 0xA1; b <= 0xDF; ++b) s.add({b}, count);
      break;
    case EncodingId::EucKr:
      for (unsigned p = 0; p < 126 * 190; ++p) s.add({p / 190 + 0x81, p % 190 + 0x41}, count);
      break;
    case EncodingId::Big5:
      for (unsigned p = 0; p < 126 * 157; ++p) {
        const unsigned trail = p % 157;
        // 157 trails in two runs, 40 to 7E and A1 to FE: trail 62 gives 7E and trail 63 gives A1.
        s.add({p / 157 + 0x81, trail < 0x3F ? trail + 0x40 : trail + 0x62}, count);
      }
      break;
    case EncodingId::Gbk:
    case EncodingId::Gb18030: {
      for (unsigned p = 0; p < 126 * 190; ++p) {
        const unsigned trail = p % 190;
        s.add({p / 190 + 0x81, trail < 0x3F ? trail + 0x40 : trail + 0x41}, count);
      }
      // Four bytes: the first and last pointer of every range, and past the
      // BMP.
      std::vector<uint32_t> pointers;
      auto ranges = testing_support::read_index(dir, "gb18030-ranges");
      for (size_t k = 0; k < ranges.size(); ++k) {
        pointers.push_back(ranges[k].first);
        // One below the start of a range is the last pointer of the range before it. Pointer 0 has
        // none before it, and subtracting would wrap around.
        if (ranges[k].first > 0) pointers.push_back(ranges[k].first - 1);
      }
      // Both sides of each limit: 39419 is the last four-byte pointer of the BMP, 189000 is
      // U+10000 and 1237575 is U+10FFFF. The pointers 39420, 189000 - 1 and 1237576 have no code
      // point.
      for (uint32_t p : {39419u, 39420u, 189000u, 189001u, 1237575u, 1237576u}) pointers.push_back(p);
      for (uint32_t p : pointers) {
        // Splits the pointer into digits of base 126, 10, 126 and 10, the last one lowest. 189000
        // gives 15, 0, 0, 0 and so 90 30 81 30.
        s.add({p / 12600 + 0x81, p / 1260 % 10 + 0x30, p / 10 % 126 + 0x81, p % 10 + 0x30}, count);
      }
      break;
    }
    case EncodingId::EucJp:
      for (unsigned p = 0; p < 94 * 94; ++p) s.add({p / 94 + 0xA1, p % 94 + 0xA1}, count);
      // The same rows again behind 8F, which selects the three-byte set; the 8E loop after it
      // covers half-width katakana.
      for (unsigned p = 0; p < 94 * 94; ++p) s.add({0x8F, p / 94 + 0xA1, p % 94 + 0xA1}, count);
      for (unsigned b = 0xA1; b <= 0xDF; ++b) s.add({0x8E, b}, count);
      break;
    case EncodingId::Iso2022Jp:
      // Escape sequences into each state, its characters, and back.
      s.add({0x1B, 0x24, 0x42}, count);
      for (unsigned p = 0; p < 94 * 94; ++p) {
        s.add({p / 94 + 0x21, p % 94 + 0x21}, count);
        // A detour through the Roman and katakana states with two characters in each. It must end
        // in an escape to a two-byte set, because the pairs that follow depend on that state.
        if (p % 500 == 0) s.add({0x1B, 0x28, 0x4A, 0x5C, 0x7E, 0x1B, 0x28, 0x49, 0x21, 0x5F, 0x1B, 0x24, 0x40}, count);
      }
      s.add({0x1B, 0x28, 0x42}, count);
      break;
    default:
      // One byte per value. UTF-8 and UTF-16 don't reach this, as the test builds their input with
      // unicode_bytes.
      for (unsigned b = 0; b < 256; ++b) s.add({b}, count);
      break;
  }
  return s.bytes;
}

// Every scalar value of the BMP and a sample above it, and malformed
// sequences between, in UTF-8 and both UTF-16 byte orders.
std::vector<uint8_t> unicode_bytes(EncodingId id) {
  std::u32string text;
  // Steps by 1 through the BMP and by 97 above it. Surrogates are skipped because they are not
  // scalar values and would not encode as themselves.
  for (char32_t c = 0; c < 0x110000; c += c < 0x10000 ? 1 : 97) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    text += c;
    if (c % 64 == 0) text += U"an ASCII run long enough for the fast loops";
  }
  std::vector<uint8_t> out;
  std::vector<uint8_t> junk;
  const std::u16string units = testing_support::utf16(text);
  if (id == EncodingId::Utf8) {
    whatwg::Encoded e = whatwg::encode(whatwg::encoding_of(id), whatwg::TextView::utf16(units.data(), units.size()),
                                       EncodeErrors::Fatal);
    out.assign(e.bytes.data(), e.bytes.data() + e.bytes.size());
    // Overlong, cut short, surrogate, bad trail and out-of-range forms, back to back, so that one
    // error often ends where the next begins.
    junk = testing_support::hex("E0 80 F0 9F 98 ED A0 80 C2 FF F4 90 80");
  } else {
    const bool be = id == EncodingId::Utf16Be;
    for (char16_t u : units) {
      out.push_back(static_cast<uint8_t>(be ? u >> 8 : u));
      out.push_back(static_cast<uint8_t>(be ? u : u >> 8));
    }
    // The same four units in either byte order: a lone high half, A, a lone low half, and a high
    // half whose fate depends on the text after it.
    junk = be ? testing_support::hex("D8 00 00 41 DC 00 D8 3D") : testing_support::hex("00 D8 41 00 00 DC 3D D8");
  }
  // Malformed sequences every so often, cut into by the pieces.
  std::vector<uint8_t> mixed;
  // 4099 is odd, so a slice can end inside a UTF-16 unit or a UTF-8 sequence, which the junk then
  // breaks. The UTF-16 junk is eight bytes long, an even number, so the slices after it keep their
  // byte alignment.
  for (size_t k = 0; k < out.size(); k += 4099) {
    mixed.insert(mixed.end(), out.begin() + k, out.begin() + std::min(out.size(), k + 4099));
    mixed.insert(mixed.end(), junk.begin(), junk.end());
  }
  return mixed;
}

void expect_chunked_as_whole(const Encoding& e, const std::vector<uint8_t>& bytes) {
  // Sizes are used in turn by decode_in_sizes, where 0 means the rest at once. Small ones split
  // sequences at each possible byte, while 64 and 4097 leave long runs with a short piece between
  // them.
  const std::vector<std::vector<size_t>> patterns = {{1}, {2}, {3}, {5, 1, 7}, {17}, {64, 3}, {4097, 1}, {0}};
  for (DecodeErrors errors : {DecodeErrors::Replacement, DecodeErrors::Fatal}) {
    const Result whole = decode_whole(e, bytes, errors);
    const Result at_once = decode_in_sizes(e, bytes, {0}, errors);
    ASSERT_EQ(at_once.failed, whole.failed) << e.name;
    for (const auto& sizes : patterns) {
      const Result got = decode_in_sizes(e, bytes, sizes, errors);
      ASSERT_EQ(got.failed, whole.failed) << e.name << " in pieces of " << sizes[0];
      if (errors == DecodeErrors::Fatal && whole.failed) {
        ASSERT_EQ(got.where, at_once.where) << e.name << " in pieces of " << sizes[0];
      } else {
        // Compared with == so that a failure doesn't print both of these very long texts.
        ASSERT_TRUE(got.text == whole.text) << e.name << " in pieces of " << sizes[0];
      }
    }
  }
}

TEST(Streaming, IndexDataInPiecesDecodesAsAWhole) {
  // Defines dir, or skips the whole test when the data files aren't found.
  REQUIRE_DATA_DIR(dir);
  const std::vector<uint8_t> utf8_bom = testing_support::hex("EF BB BF");
  for (size_t k = 0; k < whatwg::kEncodingCount; ++k) {
    const Encoding& e = enc(k);
    std::vector<uint8_t> bytes = e.id == EncodingId::Utf8 || e.id == EncodingId::Utf16Le ||
                                         e.id == EncodingId::Utf16Be
                                     ? unicode_bytes(e.id)
                                     : index_bytes(e.id, dir);
    expect_chunked_as_whole(e, bytes);
    // With a byte order mark in front: decoded here as any other bytes
    // (U+FEFF in the encodings that have one), for the caller to handle.
    std::vector<uint8_t> bom = e.id == EncodingId::Utf16Le   ? testing_support::hex("FF FE")
                               : e.id == EncodingId::Utf16Be ? testing_support::hex("FE FF")
                                                             : utf8_bom;
    // Neither side of the comparison strips the mark. In the legacy encodings EF BB BF is plain
    // data, and its last byte may pair with the first byte of what follows.
    bytes.insert(bytes.begin(), bom.begin(), bom.end());
    expect_chunked_as_whole(e, bytes);
  }
}

}  // namespace
