// The three operations behind the module's exports: encode, decode and
// encode_with_buffer. Plain C++ over the converter; the call frame converts
// JavaScript arguments into these inputs and delivers the outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "encoding/converter.h"

namespace transcode {

// An operation's own failure. Every one carries the status InvalidArg; the
// reason quotes the caller's labels exactly as passed.
struct OperationError {
  std::string reason;
};

template <class T>
using Outcome = std::variant<T, OperationError>;

// The caller's bytes, viewed in place for the duration of the call.
struct ByteSpan {
  const uint8_t* data = nullptr;  // may be null when size is 0
  size_t size = 0;
};

// encode(text, label): the text's bytes in the label's output encoding.
// `text` is UTF-16 as the runtime holds it; lone surrogates become U+FFFD.
// The bytes are always newly allocated.
Outcome<whatwg::Bytes> encode(std::u16string_view text, std::string_view label);

// encode for ASCII text, straight into the caller's storage: when `label`
// names an encoding that writes ASCII unchanged and every unit of `text` is
// ASCII, writes its bytes to `out` (room for text.size() bytes) and returns
// true. Otherwise returns false, with `out` partly written, and encode gives
// the result (or the failure). `looks_ascii` is the cheap look a caller
// takes before it makes room: whether the text is not empty and its units at
// the start, in the middle and at the end are ASCII.
bool encodes_ascii_unchanged(std::string_view label) noexcept;
bool looks_ascii(std::u16string_view text) noexcept;
bool encode_ascii(std::u16string_view text, uint8_t* out) noexcept;

// encode for UTF-8 output, straight into the caller's storage of the exact
// length. `encodes_utf8`: whether `label` names an encoding whose output is
// UTF-8 (otherwise encode gives the result or the failure). Then the length
// of the text's UTF-8 form, and the bytes, written into `out` (room for that
// length, and nothing is written past it); or the bytes in one pass into a
// block of utf8_block_room(text.size()) bytes (kShortUtf8Room for text of up
// to kShortUtf8Units units), which gives their length with no count before.
using whatwg::kShortUtf8Room;
using whatwg::kShortUtf8Units;
using whatwg::utf8_block_room;
bool encodes_utf8(std::string_view label) noexcept;
size_t utf8_length(std::u16string_view text) noexcept;
void encode_utf8_into(std::u16string_view text, uint8_t* out) noexcept;
size_t encode_utf8_block(std::u16string_view text, uint8_t* block) noexcept;

// decode(bytes, label): the bytes decoded into text, after BOM sniffing.
// The text may be a view of `bytes` (Latin-1 or UTF-16: the caller copies it
// before it lets go of the input) or newly allocated Latin-1 or UTF-16 text.
// With a stack text, the text of short input may be a view of it (see
// whatwg::StackText).
Outcome<whatwg::Text> decode(ByteSpan bytes, std::string_view label, whatwg::StackText* stack_text = nullptr);

// encode_with_buffer(bytes, fromLabel, toLabel): the bytes converted from one
// encoding into another; malformed input becomes U+FFFD. The result may be a
// view of `bytes` (same encoding on both sides, or output identical to the
// input), which the caller copies before it lets go of the input.
Outcome<whatwg::Bytes> encode_with_buffer(ByteSpan bytes, std::string_view from_label,
                                          std::string_view to_label);

}  // namespace transcode
