// Fuzz target: chunked conversion against whole-input conversion, for every
// codec.
//
// Input: one byte that picks the encoding (see fuzz/common.h), one byte of
// flags (bit 0: encode rather than decode; bit 1: the Fatal error mode;
// bit 2: Latin-1 text for encode; bits 3-5: how many cuts), two bytes for
// each cut (its position, modulo the length plus one), then the bytes to
// decode or the text to encode (two bytes a UTF-16 unit, or a byte a
// Latin-1 unit). The pieces between the cuts go through one stream state;
// the result must be the one the whole input gives at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding/streaming.h"
#include "fuzz/common.h"

namespace {

using whatwg::DecodeErrors;
using whatwg::EncodeErrors;
using whatwg::EncodingId;

std::vector<size_t> cuts_of(const std::vector<uint16_t>& raw, size_t n) {
  std::vector<size_t> cuts;
  for (uint16_t c : raw) cuts.push_back(c % (n + 1));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

struct Decoded {
  std::u16string text;
  bool malformed = false;
  uint64_t offset = 0;
};

Decoded decode_pieces(EncodingId id, const uint8_t* p, size_t n, const std::vector<size_t>& cuts,
                      DecodeErrors errors) {
  Decoded d;
  whatwg::DecoderState s = whatwg::make_decoder_state(whatwg::encoding_of(id));
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : n;
    const size_t room = whatwg::decode_chunk_capacity(s, to - from);
    // Exactly the room asked for, so that ASan sees a write past it.
    std::vector<char16_t> out(room);
    const whatwg::ChunkDecoded c = whatwg::decode_chunk(s, p + from, to - from, k == cuts.size(), errors, out.data());
    FUZZ_CHECK(c.written <= room, "wrote more units than decode_chunk_capacity");
    d.text.append(out.data(), c.written);
    d.malformed = d.malformed || c.malformed;
    if (errors == DecodeErrors::Fatal && c.malformed) {
      d.offset = c.error_offset;
      return d;
    }
    FUZZ_CHECK(s.pending_length <= 3, "more than three bytes pending");
    from = to;
  }
  return d;
}

void check_decode(EncodingId id, DecodeErrors errors, const uint8_t* p, size_t n, const std::vector<size_t>& cuts) {
  const std::string where = std::string(fuzz::name_of(id)) + " " + fuzz::hex(p, n);
  const whatwg::Decoded whole = whatwg::decode_without_bom(whatwg::encoding_of(id), p, n, errors);
  const Decoded once = decode_pieces(id, p, n, {}, errors);
  const Decoded pieces = decode_pieces(id, p, n, cuts, errors);
  FUZZ_CHECK(once.malformed == whole.malformed, where);
  FUZZ_CHECK(pieces.malformed == whole.malformed, where);
  if (errors == DecodeErrors::Fatal && whole.malformed) {
    FUZZ_CHECK(pieces.offset == once.offset, where + ": error offsets " + std::to_string(pieces.offset) +
                                                 " and " + std::to_string(once.offset));
    FUZZ_CHECK(once.offset < n, where);
    // What comes before the malformed sequence is no error while more may
    // follow.
    std::vector<char16_t> out(whatwg::decode_chunk_capacity(whatwg::make_decoder_state(whatwg::encoding_of(id)), n));
    whatwg::DecoderState s = whatwg::make_decoder_state(whatwg::encoding_of(id));
    FUZZ_CHECK(!whatwg::decode_chunk(s, p, once.offset, false, errors, out.data()).malformed,
               where + ": the bytes before the error offset are malformed");
    return;
  }
  const std::u16string text = fuzz::units_of(whole.text.view());
  FUZZ_CHECK(once.text == text, where + "\n  one chunk: " + fuzz::show(once.text) + "\n  whole:     " + fuzz::show(text));
  FUZZ_CHECK(pieces.text == text, where + "\n  pieces: " + fuzz::show(pieces.text) + "\n  whole:  " + fuzz::show(text));
}

struct Encoded {
  std::vector<uint8_t> bytes;
  bool unmappable = false;
  uint64_t index = 0;
  char32_t code_point = 0;
};

template <class Unit>
Encoded encode_pieces(EncodingId id, const std::basic_string<Unit>& text, const std::vector<size_t>& cuts,
                      EncodeErrors errors) {
  Encoded e;
  whatwg::EncoderState s = whatwg::make_encoder_state(whatwg::encoding_of(id));
  size_t from = 0;
  for (size_t k = 0; k <= cuts.size(); ++k) {
    const size_t to = k < cuts.size() ? cuts[k] : text.size();
    const size_t room = whatwg::encode_chunk_capacity(s, to - from, errors);
    std::vector<uint8_t> out(room);
    whatwg::TextView view;
    if constexpr (sizeof(Unit) == 1) {
      view = whatwg::TextView::latin1(reinterpret_cast<const uint8_t*>(text.data()) + from, to - from);
    } else {
      view = whatwg::TextView::utf16(text.data() + from, to - from);
    }
    const whatwg::ChunkEncoded c = whatwg::encode_chunk(s, view, k == cuts.size(), errors, out.data());
    FUZZ_CHECK(c.written <= room, "wrote more bytes than encode_chunk_capacity");
    e.bytes.insert(e.bytes.end(), out.begin(), out.begin() + c.written);
    e.unmappable = e.unmappable || c.unmappable;
    if (errors == EncodeErrors::Fatal && c.unmappable) {
      e.index = c.error_index;
      e.code_point = c.code_point;
      return e;
    }
    from = to;
  }
  return e;
}

template <class Unit>
void check_encode(EncodingId id, EncodeErrors errors, const std::basic_string<Unit>& text,
                  const std::vector<size_t>& cuts) {
  const std::string where = std::string(fuzz::name_of(id));
  const Encoded once = encode_pieces(id, text, {}, errors);
  const Encoded pieces = encode_pieces(id, text, cuts, errors);
  if (id != EncodingId::Utf16Be && id != EncodingId::Utf16Le) {
    // One chunk is encode() itself.
    whatwg::TextView view;
    if constexpr (sizeof(Unit) == 1) {
      view = whatwg::TextView::latin1(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    } else {
      view = whatwg::TextView::utf16(text.data(), text.size());
    }
    const whatwg::Encoded whole = whatwg::encode(whatwg::encoding_of(id), view, errors);
    FUZZ_CHECK(once.unmappable == whole.unmappable, where);
    if (!whole.unmappable || errors == EncodeErrors::Html) {
      FUZZ_CHECK(once.bytes == fuzz::bytes_of(whole.bytes),
                 where + "\n  one chunk: " + fuzz::hex(once.bytes) + "\n  whole:     " + fuzz::hex(fuzz::bytes_of(whole.bytes)));
    }
  }
  FUZZ_CHECK(pieces.unmappable == once.unmappable, where);
  if (errors == EncodeErrors::Fatal && once.unmappable) {
    FUZZ_CHECK(pieces.index == once.index && pieces.code_point == once.code_point, where);
    FUZZ_CHECK(once.index < text.size(), where);
    return;
  }
  FUZZ_CHECK(pieces.bytes == once.bytes,
             where + "\n  pieces:    " + fuzz::hex(pieces.bytes) + "\n  one chunk: " + fuzz::hex(once.bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const EncodingId id = fuzz::pick_encoding(in.byte());
  const uint8_t flags = in.byte();
  std::vector<uint16_t> raw_cuts((flags >> 3) & 7);
  for (uint16_t& c : raw_cuts) c = in.u16();
  const bool fatal = (flags & 2) != 0;
  if ((flags & 1) == 0) {
    check_decode(id, fatal ? DecodeErrors::Fatal : DecodeErrors::Replacement, in.rest(), in.rest_size(),
                 cuts_of(raw_cuts, in.rest_size()));
    return 0;
  }
  const EncodeErrors errors = fatal ? EncodeErrors::Fatal : EncodeErrors::Html;
  if ((flags & 4) != 0) {
    const std::string text(reinterpret_cast<const char*>(in.rest()), in.rest_size());
    check_encode(id, errors, text, cuts_of(raw_cuts, text.size()));
    return 0;
  }
  std::u16string text;
  while (in.rest_size() >= 2) text += static_cast<char16_t>(in.u16());
  check_encode(id, errors, text, cuts_of(raw_cuts, text.size()));
  return 0;
}
