#include "transcode/operations.h"

#include <utility>

#include "encoding/simd/ascii.h"

namespace transcode {
namespace {

using whatwg::Bytes;
using whatwg::Encoding;
using whatwg::Text;

OperationError unsupported_label(std::string_view label) {
  std::string reason = "Unsupported encoding label: ";
  reason.append(label);
  return {std::move(reason)};
}

// Builds "<head><first><middle><second><tail>" without intermediate strings.
OperationError message(std::string_view head, std::string_view first, std::string_view middle = {},
                       std::string_view second = {}, std::string_view tail = {}) {
  std::string reason;
  reason.reserve(head.size() + first.size() + middle.size() + second.size() + tail.size());
  reason.append(head).append(first).append(middle).append(second).append(tail);
  return {std::move(reason)};
}

OperationError unmappable(std::string_view from_label, std::string_view to_label) {
  return message("Encoding from ", from_label, " to ", to_label, " had unmappable characters");
}

}  // namespace

bool encodes_ascii_unchanged(std::string_view label) noexcept {
  const Encoding* encoding = whatwg::get_encoding(label);
  return encoding != nullptr && whatwg::encodes_ascii_unchanged(*encoding);
}

bool looks_ascii(std::u16string_view text) noexcept {
  // Up to 32 units at the start, in the middle and at the end.
  const size_t n = text.size();
  const size_t k = n < 32 ? n : 32;
  char16_t any = 0;
  for (size_t at : {size_t{0}, (n - k) / 2, n - k}) {
    for (size_t i = 0; i < k; ++i) any |= text[at + i];
  }
  return n > 0 && any < 0x80;
}

bool encode_ascii(std::u16string_view text, uint8_t* out) noexcept {
  return whatwg::ascii::narrow(text.data(), text.size(), out) == text.size();
}

bool encodes_utf8(std::string_view label) noexcept {
  const Encoding* encoding = whatwg::get_encoding(label);
  return encoding != nullptr && whatwg::encodes_utf8(*encoding);
}

size_t utf8_length(std::u16string_view text) noexcept { return whatwg::utf8_length_of(text.data(), text.size()); }

void encode_utf8_into(std::u16string_view text, uint8_t* out) noexcept {
  whatwg::encode_utf8_into(text.data(), text.size(), out);
}

size_t encode_utf8_block(std::u16string_view text, uint8_t* block) noexcept {
  return whatwg::encode_utf8_block(text.data(), text.size(), block);
}

Outcome<Bytes> encode(std::u16string_view text, std::string_view label) {
  const Encoding* encoding = whatwg::get_encoding(label);
  if (encoding == nullptr) return unsupported_label(label);
  whatwg::Encoded encoded = whatwg::encode(*encoding, whatwg::TextView::utf16(text.data(), text.size()),
                                           whatwg::EncodeErrors::Fatal);
  if (encoded.unmappable) return message("Encoding UTF-8 to ", label, " had unmappable characters");
  return std::move(encoded.bytes);
}

Outcome<Text> decode(ByteSpan bytes, std::string_view label, whatwg::StackText* stack_text) {
  const Encoding* encoding = whatwg::get_encoding(label);
  if (encoding == nullptr) return unsupported_label(label);
  whatwg::DecodedWithBom result =
      whatwg::decode(*encoding, bytes.data, bytes.size, whatwg::DecodeErrors::Fatal, stack_text);
  if (result.decoded.malformed) return message("Decoding from ", label, " to UTF-8 had unmappable characters");
  return std::move(result.decoded.text);
}

Outcome<Bytes> encode_with_buffer(ByteSpan bytes, std::string_view from_label, std::string_view to_label) {
  const Encoding* from = whatwg::get_encoding(from_label);
  if (from == nullptr) return unsupported_label(from_label);
  const Encoding* to = whatwg::get_encoding(to_label);
  if (to == nullptr) return unsupported_label(to_label);
  // The same encoding on both sides: the bytes come back as they are, marks
  // and malformed sequences included.
  if (from == to) return Bytes::view(bytes.data, bytes.size);
  // Single-byte text into UTF-8 in one pass, where the converter has one.
  if (Bytes direct; whatwg::convert_directly(*from, *to, bytes.data, bytes.size, direct)) return direct;
  // UTF-8 into most encodings in one pass likewise.
  whatwg::Encoded direct;
  if (from->id == whatwg::EncodingId::Utf8 && whatwg::convert_from_utf8(*to, bytes.data, bytes.size, direct)) {
    if (direct.unmappable) return unmappable(from_label, to_label);
    return std::move(direct.bytes);
  }

  whatwg::DecodedWithBom decoded =
      whatwg::decode(*from, bytes.data, bytes.size, whatwg::DecodeErrors::Replacement);
  Text& text = decoded.decoded.text;
  whatwg::Encoded encoded = whatwg::encode(*to, text.view(), whatwg::EncodeErrors::Fatal);
  if (encoded.unmappable) return unmappable(from_label, to_label);
  // The encoder hands back the text's own bytes when they already are the
  // output; own them by taking over the text's storage when it has any.
  if (!encoded.bytes.owned() && text.block.owned()) return std::move(text.block);
  return std::move(encoded.bytes);
}

}  // namespace transcode
