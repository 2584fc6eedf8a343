// Reading a JavaScript string into native storage: a length query, then one
// fill into a buffer one unit longer than that length.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "encoding/text.h"

namespace boundary {

// How a read went: the status of the failing call, and whether it was the
// fill (the second call) rather than the length query.
struct StringRead {
  napi_status status = napi_ok;
  bool during_fill = false;
};

// The string's UTF-8 form. The length, not a terminator, delimits the text,
// so NUL characters inside the string stay in it.
StringRead read_utf8(napi_env env, napi_value value, std::string& out);

// The text of a label argument: a short ASCII one kept in place, anything
// else as a string of its own. (Moving it copies a fixed number of bytes,
// where moving a short std::string goes through a call to memcpy.)
class LabelText {
 public:
  std::string_view view() const noexcept {
    return long_ ? std::string_view(text_) : std::string_view(small_, size_);
  }

 private:
  friend StringRead read_label(napi_env env, napi_value value, LabelText& out);
  static constexpr size_t kSmall = 64;
  char small_[kSmall];
  size_t size_ = 0;
  bool long_ = false;
  std::string text_;
};

// An encoding label: the same text as read_utf8 gives, and the same failure.
// Every label is ASCII, so a short ASCII string is read in one call in its
// UTF-16 form, which the runtime copies out of a one-byte string as it is,
// where its UTF-8 form is written character by character. Anything else (no
// string, a long one, or one whose UTF-8 form differs) is read by read_utf8.
StringRead read_label(napi_env env, napi_value value, LabelText& out);

// UTF-16 code units as the runtime holds them, without a round trip through
// UTF-8. The storage is the thread's scratch block when that is free (it is
// kept between calls, so that a call does not start from fresh pages), else
// a block of the text's own, from the process's spare blocks (for long
// text, so that its pages are warm too).
class Utf16Text {
 public:
  Utf16Text() noexcept = default;
  Utf16Text(Utf16Text&& other) noexcept;
  Utf16Text& operator=(Utf16Text&& other) noexcept;
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;
  ~Utf16Text();

  // Storage for `units` units, whose contents are left to the caller.
  char16_t* reserve(size_t units);
  void set_length(size_t length) noexcept { length_ = length; }
  std::u16string_view view() const noexcept { return {data_, length_}; }

 private:
  void release() noexcept;

  char16_t* data_ = nullptr;
  size_t length_ = 0;
  bool scratch_ = false;  // data_ is the thread's scratch block
  whatwg::Block own_;     // else data_ is this block's
};

// The string's UTF-16 units, once its length (from a query that succeeded)
// is known.
StringRead fill_utf16(napi_env env, napi_value value, size_t length, Utf16Text& out);

// The thread's output block, of at least `bytes` bytes, for output that is
// copied out of it before the call returns to JavaScript (nothing that runs
// in between may take it again). It stays mapped and warm from one call to
// the next. Null when it cannot grow to that size: the caller then takes a
// way that needs no block.
uint8_t* output_block(size_t bytes) noexcept;

// Text of up to this many units is read into the thread's scratch block,
// whose memory stays mapped and warm from one call to the next; longer text
// gets a block of its own, in fresh pages. (The test build that injects
// Node-API failures sets a smaller size, so that its tests reach what lies
// beyond with short texts.)
#ifndef WHATWG_SCRATCH_MAX_UNITS
#define WHATWG_SCRATCH_MAX_UNITS (size_t{8} << 20)
#endif
inline constexpr size_t kScratchMaxUnits = WHATWG_SCRATCH_MAX_UNITS;

}  // namespace boundary
