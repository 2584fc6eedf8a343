// The converter's entry points: BOM sniffing, decoding and encoding a whole
// input with the loops of the encoding's row in the codec table, looked up
// once per call.
#include <cstring>

#include "encoding/converter.h"

#include "encoding/codecs.h"
#include "encoding/codecs/from_utf8.h"
#include "encoding/simd/ascii.h"
#include "encoding/target.h"

namespace whatwg {
namespace {

Text latin1_view(const uint8_t* bytes, size_t length) noexcept {
  return Text{TextForm::Latin1, Block::view(bytes, length)};
}

// Where a decode writes its text: the stack text a caller lent (see StackText),
// or storage of its own.
class TextStorage {
 public:
  explicit TextStorage(StackText* stack_text) noexcept : stack_text_(stack_text) {}

  // `bytes` bytes to write into.
  uint8_t* take(size_t bytes) {
    if (stack_text_ != nullptr) return reinterpret_cast<uint8_t*>(stack_text_->units);
    block_ = Block::allocate(bytes);
    return block_.mutable_data();
  }
  // Lets go of what take() gave.
  void drop() noexcept { block_ = Block(); }
  // The first `bytes` bytes of what take() gave, as text.
  Text text(TextForm form, size_t bytes) noexcept {
    if (stack_text_ != nullptr) return Text{form, Block::view(stack_text_->units, bytes)};
    block_.truncate(bytes);
    return Text{form, std::move(block_)};
  }

 private:
  StackText* stack_text_;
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
// With a stack text, both forms are written there, the UTF-16 over the Latin-1,
// and the stack text holds the ASCII start already.
template <class Narrow, class Wide>
Decoded decode_narrow_then_wide(const uint8_t* in, size_t n, size_t ascii_done, Block narrow_block,
                                Narrow narrow, Wide wide, StackText* stack_text) {
  // With a stack text, the ASCII start is in it already (copied as it was
  // checked). One found by a check alone is copied by a copy that checks
  // again, and the narrow decoder goes on from where that copy stopped (see
  // decode_wide).
  uint8_t* narrow_out = nullptr;
  if (stack_text != nullptr) {
    narrow_out = reinterpret_cast<uint8_t*>(stack_text->units);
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
    if (stack_text != nullptr) return Decoded{Text{TextForm::Latin1, Block::view(narrow_out, latin1)}, false};
    narrow_block.truncate(latin1);
    return Decoded{Text{TextForm::Latin1, std::move(narrow_block)}, false};
  }
  TextStorage storage(stack_text);
  char16_t* out = reinterpret_cast<char16_t*>(storage.take((latin1 + (n - read)) * sizeof(char16_t)));
  // From the end down, so that in a stack text each byte is read before the unit
  // written over it.
  for (size_t i = latin1; i-- > 0;) out[i] = narrow_out[i];
  narrow_block = Block();
  DecodeOut r = wide(in + read, n - read, out + latin1, true);
  Decoded d;
  d.malformed = r.malformed;
  d.text = storage.text(TextForm::Utf16, (latin1 + r.written) * sizeof(char16_t));
  return d;
}

template <DecodeErrors E>
Decoded decode_with(const Codec& codec, const uint8_t* in, size_t n, StackText* stack_text) {
  if (n == 0) return Decoded{latin1_view(in, 0), false};
  if (n > kStackTextMaxLength) stack_text = nullptr;

  if constexpr (target::kLittleEndian) {
    // Short UTF-16LE without surrogates, at an address a unit may have, is
    // its own text (for the caller to copy, as an ASCII view). With a stack text,
    // it is decoded there instead (see below).
    if (codec.has(kUtf16LeUnits) && stack_text == nullptr && n < kOwnedTextMinLength && n % 2 == 0 &&
        reinterpret_cast<uintptr_t>(in) % alignof(char16_t) == 0 &&
        utf16le_units_without_surrogates(in, n / 2) == n / 2) {
      return Decoded{Text{TextForm::Utf16, Block::view(in, n)}, false};
    }
  }

  size_t ascii_done = 0;
  Block ascii_copy;
  if (codec.has(kAsciiCompatible)) {
    if (stack_text != nullptr) {
      // Into the stack text as it is checked: a caller that lends one gets text
      // for which each byte was read once, never a view of the input, so
      // that it may pass input that another thread writes meanwhile.
      uint8_t* latin1 = reinterpret_cast<uint8_t*>(stack_text->units);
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

  const DecodeWholeFn decode = codec.decoder<E>();
  const auto wide = [&codec, decode](const uint8_t* p, size_t k, char16_t* out, bool) {
    return decode(codec, p, k, out);
  };
  Decoded d;
  if (codec.decode_latin1 != nullptr &&
      !(codec.starts_above_latin1 != nullptr && n < kOwnedTextMinLength && codec.starts_above_latin1(in[ascii_done]))) {
    const auto narrow = [&codec](const uint8_t* p, size_t k, uint8_t* out) { return codec.decode_latin1(codec, p, k, out); };
    d = decode_narrow_then_wide(in, n, ascii_done, std::move(ascii_copy), narrow, wide, stack_text);
  } else {
    // Short text whose first character is above U+00FF is UTF-16 from the
    // start, and so is the text of decoders without a Latin-1 pass.
    ascii_copy = Block();
    d = decode_wide(in, n, ascii_done, wide, codec.max_decoded(n), TextStorage(stack_text));
  }
  if constexpr (E == DecodeErrors::Fatal) {
    if (d.malformed) d.text = Text{};
  }
  return d;
}

template <EncodeErrors E>
Encoded encode_with(const Encoding& output, TextView text) {
  const Codec& codec = codec_of(output.id);
  Encoded e;
  e.output = &output;
  const size_t n = text.length;
  if (n > kMaxTextUnits) fail_allocation();
  if (text.form == TextForm::Latin1 && codec.has(kAsciiCompatible) && ascii::prefix(text.latin1_data(), n) == n) {
    // ASCII text is its own encoding.
    e.bytes = Block::view(text.data, n);
    return e;
  }
  if (codec.encode_sized != nullptr && text.form == TextForm::Utf16) {
    codec.encode_sized(text.utf16_data(), n, e.bytes);
    return e;
  }
  Block block = Block::allocate(codec.max_encoded(n, text.form, E));
  EncodeOut r = text.form == TextForm::Latin1
                    ? codec.encoder<E, uint8_t>()(codec, text.latin1_data(), n, block.mutable_data())
                    : codec.encoder<E, char16_t>()(codec, text.utf16_data(), n, block.mutable_data());
  e.unmappable = r.unmappable;
  if (E == EncodeErrors::Fatal && r.unmappable) return e;
  block.truncate(r.written);
  e.bytes = std::move(block);
  return e;
}

}  // namespace

Decoded decode_without_bom(const Encoding& encoding, const uint8_t* bytes, size_t length,
                           DecodeErrors errors, StackText* stack_text) {
  const Codec& codec = codec_of(encoding.id);
  return errors == DecodeErrors::Fatal ? decode_with<DecodeErrors::Fatal>(codec, bytes, length, stack_text)
                                       : decode_with<DecodeErrors::Replacement>(codec, bytes, length, stack_text);
}

DecodedWithBom decode(const Encoding& fallback, const uint8_t* bytes, size_t length, DecodeErrors errors,
                      StackText* stack_text) {
  BomSniff bom = bom_sniff(bytes, length);
  const Encoding& used = bom.encoding ? *bom.encoding : fallback;
  return {decode_without_bom(used, bytes + bom.length, length - bom.length, errors, stack_text), &used};
}

bool convert_directly(const Encoding& from, const Encoding& to, const uint8_t* bytes, size_t length, Bytes& out) {
  const Codec& codec = codec_of(from.id);
  if (codec.decode_to_utf8 == nullptr) return false;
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
  block.truncate(ascii_copied +
                 codec.decode_to_utf8(codec, bytes + ascii_copied, length - ascii_copied, utf8 + ascii_copied));
  out = std::move(block);
  return true;
}

bool convert_from_utf8(const Encoding& to, const uint8_t* bytes, size_t length, Encoded& out) {
  const Encoding& output = get_output_encoding(to);
  const Codec& codec = codec_of(output.id);
  if (codec.encode_from_utf8 == nullptr) return false;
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
  const EncodeOut r = codec.encode_from_utf8(codec, bytes + ascii_done, length - ascii_done, o + ascii_done);
  out.unmappable = r.unmappable;
  if (!r.unmappable) {
    block.truncate(ascii_done + r.written);
    out.bytes = std::move(block);
  }
  return true;
}

bool encodes_ascii_unchanged(const Encoding& encoding) noexcept {
  return codec_of(get_output_encoding(encoding).id).has(kAsciiCompatible);
}

bool encodes_utf8(const Encoding& encoding) noexcept {
  return get_output_encoding(encoding).id == EncodingId::Utf8;
}

size_t utf8_length_of(const char16_t* text, size_t units) noexcept { return utf8_length(text, units); }

size_t encode_utf8_into(const char16_t* text, size_t units, uint8_t* out) noexcept {
  return encode_utf8_exact(text, units, out);
}

size_t encode_utf8_block(const char16_t* text, size_t units, uint8_t* block) noexcept {
  return encode_utf8(text, units, block).written;
}

Encoded encode(const Encoding& encoding, TextView text, EncodeErrors errors) {
  const Encoding& output = get_output_encoding(encoding);
  return errors == EncodeErrors::Fatal ? encode_with<EncodeErrors::Fatal>(output, text)
                                       : encode_with<EncodeErrors::Html>(output, text);
}

}  // namespace whatwg
