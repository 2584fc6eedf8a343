// The call frame: the native side of a call of one of the exported functions.
// It fetches the arguments, converts them to native form (strings into owned
// text, a Uint8Array into an in-place view), and delivers an operation's
// output as a Buffer or a string, or its failure as a thrown error.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "boundary/failure.h"
#include "boundary/js_string.h"
#include "encoding/text.h"
#include "transcode/operations.h"

namespace boundary {

// Fills `args` with the call's first N arguments; missing ones are undefined
// and further ones are never seen.
// (Inline: with the count known where it is called, the clearing is a few
// stores rather than a call into memset.)
inline std::optional<Failure> fetch_arguments(napi_env env, napi_callback_info info, napi_value* args,
                                              size_t count) {
  for (size_t i = 0; i < count; ++i) args[i] = nullptr;
  size_t argc = count;
  napi_status s = napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
  if (s != napi_ok) return Failure::from_call(s, "Failed to initialize napi function call.");
  return std::nullopt;
}

// Reads a label argument, as UTF-8 text, into `out`. (Filled in place: the
// bytes were just written one by one, and copying them as a whole right
// away would wait for those writes.)
std::optional<Failure> label_from_value(napi_env env, napi_value value, LabelText& out);

// The text argument of encode: first its length in UTF-16 units (the
// runtime's answer, with napi_ok when the value is a string), then, from
// that, the units. Fails as label_from_value does (a value that is not a
// string fails at the length, with the same message).
struct TextLength {
  napi_status status = napi_ok;
  size_t units = 0;
};
inline TextLength text_length(napi_env env, napi_value value) noexcept {
  TextLength length;
  length.status = napi_get_value_string_utf16(env, value, nullptr, 0, &length.units);
  return length;
}
Result<Utf16Text> utf16_text_from_value(napi_env env, napi_value value, TextLength length);

// The caller's Uint8Array, viewed in place for the call, or where the
// caller asks for it, for one over shared memory a copy of its bytes:
// another thread may write that memory while the converter reads it, and
// the converter reads some bytes more than once (a run checked, then handed
// on as a view of the input). A reference, when there is one, is let go of
// by release(), which the destructor calls if nobody did.
class ByteView {
 public:
  ByteView(napi_env env, napi_ref ref, const uint8_t* data, size_t length) noexcept
      : env_(env), ref_(ref), data_(data), length_(length) {}
  ByteView(ByteView&& other) noexcept
      : env_(other.env_),
        ref_(std::exchange(other.ref_, nullptr)),
        data_(other.data_),
        length_(other.length_),
        copy_(std::move(other.copy_)) {}
  ByteView& operator=(ByteView&&) = delete;
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;
  ~ByteView() { release(); }

  // A null data pointer (zero-length or detached array) is an empty range.
  transcode::ByteSpan span() const noexcept {
    return {length_ == 0 ? nullptr : data_, data_ == nullptr ? 0 : length_};
  }

  // Lets go of the array. Failures are thrown into the environment at once;
  // the call goes on, and the pending exception decides what the caller sees.
  void release() noexcept;

  // Views a copy of the bytes from here on.
  void copy_bytes() {
    if (data_ == nullptr || length_ == 0) return;
    copy_ = whatwg::Block::allocate(length_);
    std::memcpy(copy_.mutable_data(), data_, length_);
    data_ = copy_.data();
  }

 private:
  napi_env env_;
  napi_ref ref_;
  const uint8_t* data_;
  size_t length_;
  whatwg::Block copy_;
};

// Bytes in shared memory, from `copy_shared_from` bytes on, are copied; the
// default copies none, for callers whose bytes are never shared.
inline constexpr size_t kCopySharedNever = static_cast<size_t>(-1);
Result<ByteView> byte_view_from_value(napi_env env, napi_value value, size_t copy_shared_from = kCopySharedNever);

// A Buffer holding `bytes`. A view, and owned bytes of up to 32 MiB, are
// copied into a Buffer of the runtime's (so the memory a view views must
// still be alive); longer owned bytes become an external Buffer over them,
// which frees them when it is finalized (they are copied instead where the
// runtime refuses external buffers).
Result<napi_value> buffer_from_bytes(napi_env env, whatwg::Bytes bytes);

// encode's way for ASCII text into an encoding that writes it unchanged, up
// to the length whose Buffer is a copy anyway: the text is narrowed straight
// into a Buffer of the runtime's, with no block of the converter's and no
// copy of it. Null where that does not apply or does not work out (the text
// is not ASCII after all, which leaves the Buffer made for it to the
// collector, or the runtime makes no Buffer): the general path then gives
// the result or the failure.
napi_value buffer_from_ascii(napi_env env, std::u16string_view units, std::string_view label);

// encode's way into UTF-8 (for a label transcode::encodes_utf8 accepts):
// text of up to kOnePassUtf8MaxUnits units encoded once into a block of the
// thread's and copied into the Buffer; longer text written straight into a
// Buffer of the runtime's of exactly the length of its UTF-8 form, with no
// block of the converter's and no copy of it.
inline constexpr size_t kOnePassUtf8MaxUnits = 4096;
Result<napi_value> buffer_from_utf8(napi_env env, std::u16string_view units);

// Whether encode tries encode_ascii_as_latin1 for text of `units` units:
// text longer than the scratch block, and long text where the runtime
// measures the length of a string's UTF-8 form with vector code (Node.js 26
// does; earlier majors walk the string, slower than reading it as UTF-16).
bool reads_ascii_as_latin1(napi_env env, size_t units) noexcept;

// encode's way for long ASCII text (`length`, its units, as
// reads_ascii_as_latin1 chooses) into an encoding that writes it unchanged.
// Read as UTF-16, such text takes two bytes a character, which costs more
// than all the rest of the call (and beyond the scratch block, a block of
// twice its length in fresh pages); instead the runtime writes the text as
// Latin-1 straight into the Buffer, once the length of its UTF-8 (which
// only ASCII text has equal to its own) shows every character to be ASCII. Returns nothing where that
// does not apply or does not work out (the text is not ASCII, or the
// label's encoding changes ASCII, or a call into the runtime fails): the
// general path then gives the result or the failure. Otherwise the Buffer,
// or null after throwing the label's failure: the label is read only once,
// since describing a label that is not a string runs JavaScript.
std::optional<napi_value> encode_ascii_as_latin1(napi_env env, napi_value text, size_t length, napi_value label);

// A JavaScript string with the text's code units; a view is copied, so the
// memory it views must still be alive.
Result<napi_value> string_from_text(napi_env env, whatwg::Text text);

// An operation's own failure.
inline Failure operation_failure(transcode::OperationError error) noexcept {
  return Failure(Status::InvalidArg, std::move(error.reason));
}

// Throws `failure`; the callback then returns null.
inline napi_value fail(napi_env env, Failure failure) noexcept {
  throw_error(env, std::move(failure));
  return nullptr;
}

// A function's value, or its failure thrown.
inline napi_value deliver(napi_env env, Result<napi_value>&& result) noexcept {
  if (!result.ok()) return fail(env, result.take_failure());
  return result.value();
}

// The frame of a function that takes `N` arguments: fetches them and runs
// `body(args)` so that no C++ exception leaves the callback: running out of
// memory becomes a thrown Error with the code GenericFailure. Objects the
// body holds (a byte view) are released while the exception unwinds, before
// the error is thrown. Both reasons fit the string's inline storage, so
// building them allocates nothing. Every exported function of both modules
// is one of these.
template <size_t N, class Body>
napi_value run_frame(napi_env env, napi_callback_info info, Body&& body) noexcept {
  try {
    napi_value args[N];
    if (std::optional<Failure> failure = fetch_arguments(env, info, args, N)) {
      return fail(env, std::move(*failure));
    }
    return body(args);
  } catch (const std::bad_alloc&) {
    return fail(env, Failure(Status::GenericFailure, "Out of memory"));
  } catch (...) {
    return fail(env, Failure(Status::GenericFailure, "Internal error"));
  }
}

}  // namespace boundary
