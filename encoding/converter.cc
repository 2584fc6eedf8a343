// The converter's entry points: BOM sniffing, decoding and encoding a whole
// input with one codec loop, chosen once per call.
#include <cstring>

#include "encoding/simd/ascii.h"
#include "encoding/codecs/east_asian.h"
#include "encoding/codecs/code_points.h"
#include "encoding/converter.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/codecs/single_byte.h"
#include "encoding/target.h"
#include "encoding/codecs/unicode.h"

namespace whatwg {
namespace {

// Encodings whose decoder maps every ASCII byte to itself and whose encoder
// writes every ASCII code point as itself. ISO-2022-JP is not one (ESC, SO
// and SI are special), nor are UTF-16 and replacement.
bool is_ascii_compatible(EncodingId id) noexcept {
  switch (id) {
    case EncodingId::Iso2022Jp:
    case EncodingId::Utf16Be:
    case EncodingId::Utf16Le:
    case EncodingId::Replacement:
      return false;
    default:
      return true;
  }
}

Text latin1_view(const uint8_t* bytes, size_t length) noexcept {
  return Text{TextForm::Latin1, Block::view(bytes, length)};
}

Text replacement_character() {
  Text t{TextForm::Utf16, Block::allocate(sizeof(char16_t))};
  char16_t fffd = static_cast<char16_t>(kReplacement);
  std::memcpy(t.block.mutable_data(), &fffd, sizeof fffd);
  return t;
}

// Where a decode writes its text: the room a caller lent (see TextRoom),
// or storage of its own.
class TextStorage {
 public:
  explicit TextStorage(TextRoom* room) noexcept : room_(room) {}

  // `bytes` bytes to write into.
  uint8_t* take(size_t bytes) {
    if (room_ != nullptr) return reinterpret_cast<uint8_t*>(room_->units);
    block_ = Block::allocate(bytes);
    return block_.mutable_data();
  }
  // Lets go of what take() gave.
  void drop() noexcept { block_ = Block(); }
  // The first `bytes` bytes of what take() gave, as text.
  Text text(TextForm form, size_t bytes) noexcept {
    if (room_ != nullptr) return Text{form, Block::view(room_->units, bytes)};
    block_.truncate(bytes);
    return Text{form, std::move(block_)};
  }

 private:
  TextRoom* room_;
  Block block_;
};

// Runs a decoder that writes UTF-16, after the ASCII prefix the caller has
// already found (`done` bytes, written out as `done` units).
// `capacity` is the most units the decoder can write for n bytes.
// The prefix is copied again by a copy that tests each word it copies, and
// the decoder goes on from where that copy stopped: a byte that is no longer
// ASCII (another thread writing the input) is decoded, never copied as it is.
template <class Loop>
Decoded decode_wide(const uint8_t* in, size_t n, size_t done, Loop loop, size_t capacity, TextStorage storage) {
  char16_t* out = reinterpret_cast<char16_t*>(storage.take(capacity * sizeof(char16_t)));
  size_t written = ascii::widen(in, done, out);
  DecodeOut r = loop(in + written, n - written, out + written, true);
  Decoded d;
  d.malformed = r.malformed;
  d.text = storage.text(TextForm::Utf16, (written + r.written) * sizeof(char16_t));
  return d;
}

// Decodes into Latin-1 as long as every code point is below U+0100, then
// widens what it has and lets the UTF-16 decoder finish the input.
// `narrow_block` is empty, or n bytes that already hold the ASCII start.
// With a room, both forms are written there, the UTF-16 over the Latin-1,
// and the room holds the ASCII start already.
template <class Narrow, class Wide>
Decoded decode_narrow_then_wide(const uint8_t* in, size_t n, size_t ascii_done, Block narrow_block,
                                Narrow narrow, Wide wide, TextRoom* room) {
  // With a room, the ASCII start is in it already (copied as it was
  // checked). One found by a check alone is copied by a copy that checks
  // again, and the narrow decoder goes on from where that copy stopped (see
  // decode_wide).
  uint8_t* narrow_out = nullptr;
  if (room != nullptr) {
    narrow_out = reinterpret_cast<uint8_t*>(room->units);
  } else {
    if (narrow_block.size() == 0) {
      narrow_block = Block::allocate(n);
      ascii_done = ascii::narrow(in, ascii_done, narrow_block.mutable_data());
    }
    narrow_out = narrow_block.mutable_data();
  }
  NarrowOut nr = narrow(in + ascii_done, n - ascii_done, narrow_out + ascii_done);
  size_t read = ascii_done + nr.read;
  size_t latin1 = ascii_done + nr.written;
  if (read == n) {
    if (room != nullptr) return Decoded{Text{TextForm::Latin1, Block::view(narrow_out, latin1)}, false};
    narrow_block.truncate(latin1);
    return Decoded{Text{TextForm::Latin1, std::move(narrow_block)}, false};
  }
  TextStorage storage(room);
  char16_t* out = reinterpret_cast<char16_t*>(storage.take((latin1 + (n - read)) * sizeof(char16_t)));
  // From the end down, so that in a room each byte is read before the unit
  // written over it.
  for (size_t i = latin1; i-- > 0;) out[i] = narrow_out[i];
  narrow_block = Block();
  DecodeOut r = wide(in + read, n - read, out + latin1, true);
  Decoded d;
  d.malformed = r.malformed;
  d.text = storage.text(TextForm::Utf16, (latin1 + r.written) * sizeof(char16_t));
  return d;
}

// The decoders that also decode straight into UTF-8; null for the others.
using Utf8Loop = size_t (*)(const uint8_t*, size_t, uint8_t*);
Utf8Loop utf8_loop(EncodingId id) noexcept {
  switch (id) {
    case EncodingId::Gbk:
    case EncodingId::Gb18030: return decode_gb18030_to_utf8;
    case EncodingId::Big5: return decode_big5_to_utf8;
    case EncodingId::EucJp: return decode_euc_jp_to_utf8;
    case EncodingId::ShiftJis: return decode_shift_jis_to_utf8;
    case EncodingId::EucKr: return decode_euc_kr_to_utf8;
    default: return nullptr;
  }
}

template <DecodeErrors E>
Decoded decode_with(const Encoding& encoding, const uint8_t* in, size_t n, TextRoom* room) {
  const EncodingId id = encoding.id;
  if (n == 0) return Decoded{latin1_view(in, 0), false};
  if (n > kTextRoomMaxLength) room = nullptr;

  if (id == EncodingId::Replacement) {
    // https://encoding.spec.whatwg.org/#replacement-decoder
    // One U+FFFD for the whole of a non-empty input, then the end.
    Decoded d;
    d.malformed = true;
    if constexpr (E == DecodeErrors::Replacement) d.text = replacement_character();
    return d;
  }

  if constexpr (target::kLittleEndian) {
    // Short UTF-16LE without surrogates, at an address a unit may have, is
    // its own text (for the caller to copy, as an ASCII view). With a room,
    // it is decoded there instead (see below).
    if (id == EncodingId::Utf16Le && room == nullptr && n < kOwnedTextMinLength && n % 2 == 0 &&
        reinterpret_cast<uintptr_t>(in) % alignof(char16_t) == 0 &&
        utf16le_units_without_surrogates(in, n / 2) == n / 2) {
      return Decoded{Text{TextForm::Utf16, Block::view(in, n)}, false};
    }
  }

  size_t ascii_done = 0;
  Block ascii_copy;
  if (is_ascii_compatible(id)) {
    if (room != nullptr) {
      // Into the room as it is checked: a caller that lends one gets text
      // for which each byte was read once, never a view of the input, so
      // that it may pass input that another thread writes meanwhile.
      uint8_t* latin1 = reinterpret_cast<uint8_t*>(room->units);
      ascii_done = ascii::narrow(in, n, latin1);
      if (ascii_done == n) return Decoded{Text{TextForm::Latin1, Block::view(latin1, n)}, false};
    } else if (n < kOwnedTextMinLength) {
      ascii_done = ascii::prefix(in, n);
      if (ascii_done == n) return Decoded{latin1_view(in, n), false};
    } else {
      // Copied as it is checked; the copy is the Latin-1 text the narrow
      // decoders go on writing. (The UTF-16 decoders below drop it: for
      // them it serves ASCII input only, which is all of it or a start that
      // is widened again.)
      ascii_copy = Block::allocate(n);
      ascii_done = ascii::narrow(in, n, ascii_copy.mutable_data());
      if (ascii_done == n) return Decoded{Text{TextForm::Latin1, std::move(ascii_copy)}, false};
    }
  }

  Decoded d;
  if (id == EncodingId::Utf8 && n < kOwnedTextMinLength && in[ascii_done] != 0xC2 && in[ascii_done] != 0xC3) {
    // Only C2 and C3 lead characters below U+0100 (anything else there is
    // above it or U+FFFD): such short text is UTF-16 from the start.
    d = decode_wide(in, n, ascii_done,
                    static_cast<DecodeOut (*)(const uint8_t*, size_t, char16_t*, bool)>(decode_utf8<E>), n,
                    TextStorage(room));
  } else if (id == EncodingId::Utf8) {
    d = decode_narrow_then_wide(in, n, ascii_done, std::move(ascii_copy), decode_utf8_latin1,
                                static_cast<DecodeOut (*)(const uint8_t*, size_t, char16_t*, bool)>(decode_utf8<E>),
                                room);
  } else if (is_single_byte(id)) {
    const tables::SingleByteIndex& index = single_byte_index(id);
    d = decode_narrow_then_wide(
        in, n, ascii_done, std::move(ascii_copy),
        [&index](const uint8_t* p, size_t k, uint8_t* out) { return decode_single_byte_latin1(index, p, k, out); },
        [&index](const uint8_t* p, size_t k, char16_t* out, bool) { return decode_single_byte<E>(index, p, k, out); },
        room);
  } else {
    // Each decoder's chunk form, called with the whole input as the last
    // chunk.
    DecodeOut (*loop)(const uint8_t*, size_t, char16_t*, bool) = nullptr;
    switch (id) {
      case EncodingId::Utf16Be: loop = decode_utf16<E, true>; break;
      case EncodingId::Utf16Le: loop = decode_utf16<E, false>; break;
      case EncodingId::XUserDefined:
        loop = [](const uint8_t* p, size_t k, char16_t* out, bool) { return decode_x_user_defined(p, k, out); };
        break;
      case EncodingId::Gbk:
      case EncodingId::Gb18030: loop = decode_gb18030<E>; break;
      case EncodingId::Big5: loop = decode_big5<E>; break;
      case EncodingId::EucJp: loop = decode_euc_jp<E>; break;
      case EncodingId::Iso2022Jp:
        loop = [](const uint8_t* p, size_t k, char16_t* out, bool) { return decode_iso_2022_jp<E>(p, k, out); };
        break;
      case EncodingId::ShiftJis: loop = decode_shift_jis<E>; break;
      case EncodingId::EucKr: loop = decode_euc_kr<E>; break;
      default: break;  // every other encoding was handled above
    }
    // UTF-16 writes a unit for every two bytes (and one for an odd byte at
    // the end); every other decoder at most a unit a byte.
    const bool utf16 = id == EncodingId::Utf16Be || id == EncodingId::Utf16Le;
    ascii_copy = Block();
    d = decode_wide(in, n, ascii_done, loop, utf16 ? n / 2 + 1 : n, TextStorage(room));
  }
  if constexpr (E == DecodeErrors::Fatal) {
    if (d.malformed) d.text = Text{};
  }
  return d;
}

template <EncodeErrors E, class Unit>
EncodeOut encode_in(EncodingId id, const Unit* in, size_t n, uint8_t* out) {
  if (id == EncodingId::Utf8) return encode_utf8(in, n, out);
  if (is_single_byte(id)) return encode_single_byte<E>(single_byte_index(id), in, n, out);
  switch (id) {
    case EncodingId::XUserDefined: return encode_x_user_defined<E>(in, n, out);
    case EncodingId::Gbk: return encode_gbk<E>(in, n, out);
    case EncodingId::Gb18030: return encode_gb18030<E>(in, n, out);
    case EncodingId::Big5: return encode_big5<E>(in, n, out);
    case EncodingId::EucJp: return encode_euc_jp<E>(in, n, out);
    case EncodingId::Iso2022Jp: return encode_iso_2022_jp<E>(in, n, out);
    case EncodingId::ShiftJis: return encode_shift_jis<E>(in, n, out);
    case EncodingId::EucKr: return encode_euc_kr<E>(in, n, out);
    default: return {};  // UTF-16 and replacement are never output encodings
  }
}

size_t room_for(EncodingId id, TextView text, EncodeErrors errors) {
  const size_t units = text.length;
  // (UTF-16 text into UTF-8 is measured by encode_with itself.)
  if (id == EncodingId::Utf8) return max_encoded_utf8(units, text.form);
  if (is_single_byte(id) || id == EncodingId::XUserDefined) return max_encoded_single_byte(units, errors);
  switch (id) {
    case EncodingId::Gbk: return max_encoded_gbk(units, errors);
    case EncodingId::Gb18030: return max_encoded_gb18030(units, errors);
    case EncodingId::Big5: return max_encoded_big5(units, errors);
    case EncodingId::EucJp: return max_encoded_euc_jp(units, errors);
    case EncodingId::Iso2022Jp: return max_encoded_iso_2022_jp(units, errors);
    case EncodingId::ShiftJis: return max_encoded_shift_jis(units, errors);
    case EncodingId::EucKr: return max_encoded_euc_kr(units, errors);
    default: return 0;
  }
}


template <EncodeErrors E>
Encoded encode_with(const Encoding& output, TextView text) {
  Encoded e;
  e.output = &output;
  const size_t n = text.length;
  if (n > kMaxTextUnits) fail_allocation();
  if (text.form == TextForm::Latin1 && is_ascii_compatible(output.id) &&
      ascii::prefix(text.latin1_data(), n) == n) {
    // ASCII text is its own encoding.
    e.bytes = Block::view(text.data, n);
    return e;
  }
  if (output.id == EncodingId::Utf8 && text.form == TextForm::Utf16) {
    // The ASCII start goes straight into a block of the shortest length the
    // output can have; only the rest, if any, is counted for its room
    // (counting costs far less than the page faults of a block three times
    // the size of the output). ASCII text then takes one pass.
    const char16_t* units = text.utf16_data();
    Block block = Block::allocate(n + 4);
    size_t written = ascii::narrow(units, n, block.mutable_data());
    if (written < n) {
      block.grow_to(written + utf8_capacity(units + written, n - written));
      written += encode_utf8(units + written, n - written, block.mutable_data() + written).written;
    }
    block.truncate(written);
    e.bytes = std::move(block);
    return e;
  }
  Block block = Block::allocate(room_for(output.id, text, E));
  EncodeOut r = text.form == TextForm::Latin1
                    ? encode_in<E>(output.id, text.latin1_data(), n, block.mutable_data())
                    : encode_in<E>(output.id, text.utf16_data(), n, block.mutable_data());
  e.unmappable = r.unmappable;
  if (E == EncodeErrors::Fatal && r.unmappable) return e;
  block.truncate(r.written);
  e.bytes = std::move(block);
  return e;
}

}  // namespace

BomSniff bom_sniff(const uint8_t* bytes, size_t length) noexcept {
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return {&encoding_of(EncodingId::Utf8), 3};
  }
  if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {&encoding_of(EncodingId::Utf16Be), 2};
  if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {&encoding_of(EncodingId::Utf16Le), 2};
  return {nullptr, 0};
}

Decoded decode_without_bom(const Encoding& encoding, const uint8_t* bytes, size_t length,
                           DecodeErrors errors, TextRoom* room) {
  return errors == DecodeErrors::Fatal ? decode_with<DecodeErrors::Fatal>(encoding, bytes, length, room)
                                       : decode_with<DecodeErrors::Replacement>(encoding, bytes, length, room);
}

DecodedWithBom decode(const Encoding& fallback, const uint8_t* bytes, size_t length, DecodeErrors errors,
                      TextRoom* room) {
  BomSniff bom = bom_sniff(bytes, length);
  const Encoding& used = bom.encoding ? *bom.encoding : fallback;
  return {decode_without_bom(used, bytes + bom.length, length - bom.length, errors, room), &used};
}

bool convert_directly(const Encoding& from, const Encoding& to, const uint8_t* bytes, size_t length, Bytes& out) {
  const bool single_byte = is_single_byte(from.id);
  const Utf8Loop loop = single_byte ? nullptr : utf8_loop(from.id);
  if (!single_byte && loop == nullptr) return false;
  if (get_output_encoding(to).id != EncodingId::Utf8) return false;
  if (bom_sniff(bytes, length).encoding != nullptr) return false;
  if (length > kMaxTextUnits) fail_allocation();
  const size_t ascii_done = ascii::prefix(bytes, length);
  if (ascii_done == length) {
    out = Block::view(bytes, length);
    return true;
  }
  // Every decoder here writes at most three bytes of UTF-8 an input byte.
  Block block = Block::allocate(length * 3 + 3);
  uint8_t* utf8 = block.mutable_data();
  // The ASCII start is its own UTF-8, and leaves the decoder holding
  // nothing. It is copied by a copy that checks each word it copies, and the
  // decoder goes on from where that copy stopped: the output is UTF-8 even
  // where another thread writes the input meanwhile.
  const size_t ascii_copied = ascii::narrow(bytes, ascii_done, utf8);
  const uint8_t* rest = bytes + ascii_copied;
  const size_t rest_length = length - ascii_copied;
  block.truncate(ascii_copied + (single_byte ? decode_single_byte_to_utf8(single_byte_index(from.id), rest,
                                                                          rest_length, utf8 + ascii_copied)
                                             : loop(rest, rest_length, utf8 + ascii_copied)));
  out = std::move(block);
  return true;
}

bool convert_from_utf8(const Encoding& to, const uint8_t* bytes, size_t length, Encoded& out) {
  const Encoding& output = get_output_encoding(to);
  const EncodingId id = output.id;
  using FromUtf8 = EncodeOut (*)(const uint8_t*, size_t, uint8_t*);
  FromUtf8 loop = nullptr;
  switch (id) {
    case EncodingId::Gbk: loop = encode_gbk_from_utf8; break;
    case EncodingId::Gb18030: loop = encode_gb18030_from_utf8; break;
    case EncodingId::Big5: loop = encode_big5_from_utf8; break;
    case EncodingId::EucJp: loop = encode_euc_jp_from_utf8; break;
    case EncodingId::ShiftJis: loop = encode_shift_jis_from_utf8; break;
    case EncodingId::EucKr: loop = encode_euc_kr_from_utf8; break;
    default:
      if (!is_single_byte(id)) return false;
  }
  const BomSniff bom = bom_sniff(bytes, length);
  if (bom.encoding != nullptr && bom.encoding->id != EncodingId::Utf8) return false;
  bytes += bom.length;
  length -= bom.length;
  if (length > kMaxTextUnits) fail_allocation();
  out.output = &output;
  const size_t ascii_found = ascii::prefix(bytes, length);
  if (ascii_found == length) {
    out.bytes = Block::view(bytes, length);
    return true;
  }
  Block block = Block::allocate(length * kFromUtf8BytesPerByte + kFromUtf8Spare);
  uint8_t* o = block.mutable_data();
  // The ASCII start, copied by a copy that checks again (as in
  // convert_directly).
  const size_t ascii_done = ascii::narrow(bytes, ascii_found, o);
  const uint8_t* rest = bytes + ascii_done;
  const size_t rest_length = length - ascii_done;
  const EncodeOut r = loop != nullptr ? loop(rest, rest_length, o + ascii_done)
                                      : encode_single_byte_from_utf8(single_byte_index(id), rest, rest_length,
                                                                     o + ascii_done);
  out.unmappable = r.unmappable;
  if (!r.unmappable) {
    block.truncate(ascii_done + r.written);
    out.bytes = std::move(block);
  }
  return true;
}

bool encodes_ascii_unchanged(const Encoding& encoding) noexcept {
  return is_ascii_compatible(get_output_encoding(encoding).id);
}

bool encodes_utf8(const Encoding& encoding) noexcept {
  return get_output_encoding(encoding).id == EncodingId::Utf8;
}

size_t utf8_length_of(const char16_t* text, size_t units) noexcept { return utf8_length(text, units); }

size_t encode_utf8_into(const char16_t* text, size_t units, uint8_t* out) noexcept {
  return encode_utf8_exact(text, units, out);
}

size_t encode_short_utf8(const char16_t* text, size_t units, uint8_t* block) noexcept {
  return encode_utf8(text, units, block).written;
}

Encoded encode(const Encoding& encoding, TextView text, EncodeErrors errors) {
  const Encoding& output = get_output_encoding(encoding);
  return errors == EncodeErrors::Fatal ? encode_with<EncodeErrors::Fatal>(output, text)
                                       : encode_with<EncodeErrors::Html>(output, text);
}

template <EncodeErrors E, class Unit>
EncodeOut encode_units(EncodingId id, const Unit* in, size_t n, uint8_t* out) {
  return encode_in<E>(id, in, n, out);
}
template EncodeOut encode_units<EncodeErrors::Fatal, uint8_t>(EncodingId, const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_units<EncodeErrors::Html, uint8_t>(EncodingId, const uint8_t*, size_t, uint8_t*);
template EncodeOut encode_units<EncodeErrors::Fatal, char16_t>(EncodingId, const char16_t*, size_t, uint8_t*);
template EncodeOut encode_units<EncodeErrors::Html, char16_t>(EncodingId, const char16_t*, size_t, uint8_t*);

size_t max_encoded(EncodingId id, TextView text, EncodeErrors errors) { return room_for(id, text, errors); }

}  // namespace whatwg
