// The three operations behind the module's exports: encode, decode and
// encode_with_buffer. Plain C++ over the converter; the call frame converts
// JavaScript arguments into these inputs and delivers the outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "encoding/encoding.h"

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

// The label of an encode, resolved once: its encoding (null when the label
// names none; encode then reports it) and the form in which encode wants the
// text: UTF-8 when the output encoding is UTF-8 (the text's UTF-8 form is
// then the result), UTF-16 otherwise.
enum class TextForm { Utf8, Utf16 };
struct EncodeTarget {
  const whatwg::Encoding* encoding = nullptr;
  TextForm form = TextForm::Utf16;
};
EncodeTarget encode_target(std::string_view label) noexcept;

// encode with the label already resolved; `label` is still the caller's
// text, for the messages.
Outcome<whatwg::Bytes> encode(EncodeTarget target, std::u16string_view text, std::string_view label);

// encode for text already in UTF-8, as read with lone surrogates as U+FFFD:
// where the output encoding is UTF-8 the text's own bytes become the result,
// without a copy; any other encoding is encoded as above after converting
// the text.
Outcome<whatwg::Bytes> encode_utf8(EncodeTarget target, whatwg::Bytes text, std::string_view label);

// decode(bytes, label): the bytes decoded into text, after BOM sniffing.
// The text may be a Latin-1 view of `bytes` (the caller copies it before it
// lets go of the input) or newly allocated Latin-1 or UTF-16 text.
Outcome<whatwg::Text> decode(ByteSpan bytes, std::string_view label);

// encode_with_buffer(bytes, fromLabel, toLabel): the bytes converted from one
// encoding into another; malformed input becomes U+FFFD. The result may be a
// view of `bytes` (same encoding on both sides, or output identical to the
// input), which the caller copies before it lets go of the input.
Outcome<whatwg::Bytes> encode_with_buffer(ByteSpan bytes, std::string_view from_label,
                                          std::string_view to_label);

}  // namespace transcode
